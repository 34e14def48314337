#!/usr/bin/env bash
# Measures a model folder's network chain against the exact chain over every supported running
# rate, for both tube families: scripts/measure-fidelity.sh MODEL_DIR OUT_PREFIX
# Writes OUT_PREFIX-fresh.txt and OUT_PREFIX-aged.txt (torvik-fidelity's tables) and
# OUT_PREFIX-fresh.dat and OUT_PREFIX-aged.dat (one cell a line: rate, gain, ESR dB). Exits 1 when
# a cell misses its target (after measuring both), 2 or more when it cannot measure.
set -euo pipefail
models=$1
prefix=$2
here=$(cd "$(dirname "$0")" && pwd)
fidelity=${FIDELITY:-$here/../build/tools/torvik-fidelity}
rates=22050,24000,32000,64000,88200,96000,128000,176400,192000,256000,352800,384000,512000,705600,768000,1411200,1536000,2822400,3072000
missed=0
for family in fresh aged; do
  echo "fidelity of the $family set in $models..."
  # Exit 1 means cells missed their targets: the table still holds every cell. Anything else is
  # a failure to measure.
  status=0
  "$fidelity" --models "$models" --family "$family" --rates "$rates" > "$prefix-$family.txt" || status=$?
  if [ "$status" -eq 1 ]; then
    missed=1
    tail -n 2 "$prefix-$family.txt"
  elif [ "$status" -ne 0 ]; then
    echo "torvik-fidelity failed ($status) for the $family set" >&2
    exit 2
  fi
  awk 'NR > 1 && $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ { print $1, $2, $(NF-1) }' "$prefix-$family.txt" > "$prefix-$family.dat"
done
exit "$missed"
