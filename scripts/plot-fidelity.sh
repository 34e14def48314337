#!/usr/bin/env bash
# Measures the network chain against the exact chain over every supported running rate for both
# tube families and draws the result: scripts/plot-fidelity.sh MODEL_DIR OUT.png [README]
# With README, the summary table between its "fidelity table" markers is written anew from the
# measurement. Fails when a cell misses its target, after drawing the picture and the table.
set -euo pipefail
models=$1
out=$2
readme=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
missed=0
bash "$here/measure-fidelity.sh" "$models" "$work/cells" || { status=$?; [ "$status" -eq 1 ] || exit "$status"; missed=1; }
if [ -n "${KEEP_TABLES:-}" ]; then
  for family in fresh aged; do cp "$work/cells-$family.txt" "$KEEP_TABLES-$family.txt"; done
fi
gnuplot -e "fresh='$work/cells-fresh.dat'; aged='$work/cells-aged.dat'; out='$out'" "$here/plot-fidelity.gp"
echo "wrote $out"
if [ -n "$readme" ]; then
  python3 "$here/fidelity-table.py" "$work/cells-fresh.dat" "$work/cells-aged.dat" "$readme"
  echo "wrote the fidelity table into $readme"
fi
if [ "$missed" -ne 0 ]; then
  echo "some cells miss their fidelity target (see the tables above and the picture)" >&2
  exit 1
fi
