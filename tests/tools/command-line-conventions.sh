#!/usr/bin/env bash
# A tool keeps the shared command-line conventions:
#   command-line-conventions.sh TOOL VERSION BAD-ARGUMENT...
# --help: usage on standard output, nothing on standard error, exit 0; --version: the version,
# exit 0; the bad arguments: nothing on standard output, a message on standard error, exit 2.
set -u
tool=$1 version=$2
shift 2
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
fail() { echo "$(basename "$tool") $*"; exit 1; }

"$tool" --help >"$out" 2>"$err"; rc=$?
[ $rc -eq 0 ] || fail "--help exits $rc"
grep -q "Usage:" "$out" || fail "--help prints no usage on standard output"
[ -s "$err" ] && fail "--help writes to standard error"

"$tool" --version >"$out" 2>"$err"; rc=$?
[ $rc -eq 0 ] || fail "--version exits $rc"
grep -qF "$version" "$out" || fail "--version does not print $version"

"$tool" "$@" >"$out" 2>"$err" </dev/null; rc=$?
[ $rc -eq 2 ] || fail "$* exits $rc, not 2"
[ -s "$out" ] && fail "$* writes to standard output"
[ -s "$err" ] || fail "$* says nothing on standard error"
exit 0
