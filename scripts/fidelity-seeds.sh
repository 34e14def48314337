#!/usr/bin/env bash
# Shows that the model set's figures are its own and not one lucky draw of the fits: measures two
# sets built with different seeds and writes both side by side into the README between its "seed
# table" markers. Fails when the worst cell of a family differs by more than 2 dB between them.
#   bash scripts/fidelity-seeds.sh MODELS_A SEED_A MODELS_B SEED_B README.md
# The run command builds the set with seed 1 (build/modelset/files); a second one:
#   ./build/tools/torvik-modelbuilder --seed 2 --out build/modelset-seed2
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for set in a b; do
  models=$1 seed=$2
  shift 2
  # A missed target is the fidelity table's business; here only the two sets' difference counts.
  bash "$here/measure-fidelity.sh" "$models" "$work/$set" || [ $? -eq 1 ]
  echo "$seed" > "$work/$set.seed"
done
python3 "$here/fidelity-seeds.py" "$(cat "$work/a.seed")" "$work/a-fresh.dat" "$work/a-aged.dat" \
  "$(cat "$work/b.seed")" "$work/b-fresh.dat" "$work/b-aged.dat" "$1"
echo "wrote the seed table into $1"
