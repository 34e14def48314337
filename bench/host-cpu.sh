#!/usr/bin/env bash
# CPU of the plug-in in a real host beside guitarix's amplifier, measured in one run: headless
# Ardour 7 exports a stereo track through each plug-in (freewheel), and the export's CPU minus a
# run without the plug-in is the plug-in's cost. Writes docs/host-cpu.md, puts the same table into
# the README between its "host cpu table" markers, and prints it.
#
#   bash bench/host-cpu.sh [--table | --check] [HARNESS] [-- extra harness options]
#
# --table writes the table again from the last measurement (docs/host-cpu.rows) without measuring;
# --check only compares it with the README's and fails when they differ (the tests run this).
# HARNESS is the timing harness (run_perf.sh; default ../shared/perf/run_perf.sh beside the
# project). Needs Ardour 7 and guitarix-lv2 (apt-get install ardour guitarix-lv2) and the VST3 in
# build/. Takes about 20 minutes; run it on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
TABLE_ONLY="" CHECK_ONLY=""
[ "${1:-}" = "--table" ] && { TABLE_ONLY=1; shift; }
[ "${1:-}" = "--check" ] && { TABLE_ONLY=1 CHECK_ONLY=1; shift; }
HARNESS=${1:-../shared/perf/run_perf.sh}
shift || true
[ "${1:-}" = "--" ] && shift
EXTRA=("$@")
REPS=${REPS:-3}
SECS=${SECS:-30}
RATES=${RATES:-"44100 48000 96000"}
FACTORS=${FACTORS:-"1 4 16"}
VST3=build/plugin/TorvikPreamp_artefacts/Release/VST3/TorvikPreamp.vst3
GUITARIX="http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX"
[ -n "$TABLE_ONLY" ] || [ -x "$HARNESS" ] || { echo "host-cpu: no timing harness at $HARNESS" >&2; exit 2; }
[ -n "$TABLE_ONLY" ] || [ -d "$VST3" ] || { echo "host-cpu: build the plug-in first (bash scripts/run.sh)" >&2; exit 2; }
[ -n "$TABLE_ONLY" ] || [ -d /usr/lib/lv2/gx_amp.lv2 ] || { echo "host-cpu: guitarix-lv2 is not installed" >&2; exit 2; }

# The oversampling parameter's host value for a factor: 1x 0, 2x 0.25, ... 16x 1.
host_value() { case $1 in 1) echo 0;; 2) echo 0.25;; 4) echo 0.5;; 8) echo 0.75;; 16) echo 1;; esac; }

# One harness run; prints the cost per channel in ms of CPU per second of audio. Each run gets a
# fresh Ardour configuration and plug-in cache (the harness keeps them under TMPDIR): a search
# path left by an earlier run could hold another build of this plug-in, which Ardour would load
# in place of this one.
measure() {
  local log scratch
  scratch=$(mktemp -d)
  log=$(TMPDIR=$scratch "$HARNESS" -n "$REPS" -s "$SECS" "${EXTRA[@]}" "$@" 2>&1) || { rm -rf "$scratch"; echo "$log" >&2; return 1; }
  rm -rf "$scratch"
  echo "$log" >&2
  echo "$log" | sed -n 's/^  per channel: \([-0-9.]*\) ms\/s.*/\1/p'
}

# One line a measurement: host rate, stereo (1) or mono (0), factor, ours, guitarix. Kept beside
# the table, so `bash bench/host-cpu.sh --table` writes it again without measuring.
ROWS=docs/host-cpu.rows
if [ -z "$TABLE_ONLY" ]; then
  : > "$ROWS.new"
  for rate in $RATES; do
    echo "== $rate Hz: guitarix GxAmplifier-X" >&2
    gx=$(measure -r "$rate" "$GUITARIX" LV2)
    for mode in 0 1; do
      for factor in $FACTORS; do
        echo "== $rate Hz: TORVIK, $([ $mode = 1 ] && echo stereo || echo mono), ${factor}x" >&2
        ours=$(measure -r "$rate" -P "$VST3" -p "Mono/Stereo=$mode,Oversampling=$(host_value "$factor")" "TORVIK Preamp v1.3" VST3)
        echo "$rate $mode $factor $ours $gx" >> "$ROWS.new"
      done
    done
  done
  {
    echo "# Measured $(date -u +%Y-%m-%d) (build $(git rev-parse --short HEAD)) on $(grep -m1 "model name" /proc/cpuinfo | sed 's/.*: //') ($(nproc) cores),"
    echo "# ${SECS} s stereo exports, medians of ${REPS} runs"
    cat "$ROWS.new"
  } > "$ROWS"
  rm -f "$ROWS.new"
fi

TABLE=$(mktemp)
trap 'rm -f "$TABLE"' EXIT
{
  sed -n 's/^# //p' "$ROWS" | tr '\n' ' ' | sed 's/ $//; s/,$//'
  echo ", by \`bash bench/host-cpu.sh\`. A mono track runs one chain for both of its channels; its"
  echo "figure is the track's cost divided between its two channels, as for the others."
  echo
  echo "| host rate | processing | factor | ms CPU per audio second per channel | against guitarix GxAmplifier-X in the same run |"
  echo "|---|---|---|---|---|"
  grep -v '^#' "$ROWS" | while read -r rate mode factor ours gx; do
    ratio=$(python3 -c "print(f'{$ours / $gx:.2f}x' if $gx > 0 else 'n/a')")
    echo "| $rate Hz | $([ "$mode" = 1 ] && echo stereo || echo mono) | ${factor}x | $ours | $ratio (guitarix: $gx) |"
  done
} > "$TABLE"
python3 - "$TABLE" README.md "$CHECK_ONLY" <<'EOF_PY'
import sys
table, readme, check = open(sys.argv[1]).read(), sys.argv[2], sys.argv[3] == "1"
text = open(readme).read()
begin, end = "<!-- host cpu table -->\n", "<!-- end host cpu table -->"
if begin not in text or end not in text:
    sys.exit(f"host-cpu: {readme} has no host cpu table markers")
head, rest = text.split(begin, 1)
if check:
    if rest[:rest.index(end)] != table:
        sys.exit(f"host-cpu: the table in {readme} is not the one docs/host-cpu.rows gives (bash bench/host-cpu.sh --table)")
else:
    open(readme, "w").write(head + begin + table + rest[rest.index(end):])
EOF_PY
if [ -n "$CHECK_ONLY" ]; then
  cmp -s "$TABLE" docs/host-cpu.md || { echo "host-cpu: docs/host-cpu.md is not the table docs/host-cpu.rows gives" >&2; exit 1; }
  echo "host-cpu: the README's table is the recorded measurement's"
  exit 0
fi
cp "$TABLE" docs/host-cpu.md
cat docs/host-cpu.md
