#!/usr/bin/env bash
# Runs the model file fuzzers and the state document fuzzer for SECONDS each, seeded from
# SEED_DIR/std, SEED_DIR/pca and SEED_DIR/state. Any single input that takes longer than
# INPUT_SECONDS (2 by default) fails the run: a reader whose time grows with the square of a count
# shows up as a slow input long before it hangs a host. Builds and configures nothing; fails when
# a fuzzer finds a crash or a slow input.
#   fuzz/run-fuzzers.sh BUILD_DIR SEED_DIR SECONDS [INPUT_SECONDS]
set -euo pipefail
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 BUILD_DIR SEED_DIR SECONDS [INPUT_SECONDS]" >&2
  exit 2
fi
build=$1
seeds=$2
seconds=$3
input_seconds=${4:-2}

# run NAME BINARY SEED_SUBDIR OPTIONS...
run() {
  local name=$1 binary=$2 subdir=$3
  shift 3
  if [ ! -x "$binary" ]; then
    echo "missing $binary: build with -DTORVIK_BUILD_FUZZERS=ON" >&2
    exit 2
  fi
  local corpus="$build/fuzz/corpus-$name"
  local artifacts="$build/fuzz/artifacts-$name/"
  mkdir -p "$corpus" "$artifacts"
  local inputs=("$corpus")
  if [ -d "$seeds/$subdir" ]; then
    inputs+=("$seeds/$subdir")
  else
    echo "warning: no seeds in $seeds/$subdir" >&2
  fi
  echo "== $(basename "$binary") for $seconds s, at most $input_seconds s an input"
  "$binary" -max_total_time="$seconds" -timeout="$input_seconds" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$@" "${inputs[@]}"
}

# Any single allocation above 64 MB counts as a failure: reading a model file is meant to
# allocate in proportion to the input, and inputs stay below 64 KB.
for variant in std pca; do
  run "$variant" "$build/fuzz/fuzz_model_$variant" "$variant" -malloc_limit_mb=64
done
run state "$build/fuzz/processor/fuzz_state_document" state
