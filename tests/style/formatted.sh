#!/usr/bin/env bash
# Every C++ source is laid out as .clang-format says: clang-format 14 would change nothing.
#   formatted.sh SOURCE-ROOT
# Lists the files it would change and fails. Other clang-format versions lay some constructs out
# differently, so the check insists on 14, which scripts/install-deps.sh installs.
set -u
cd "$1" || exit 2
format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "clang-format 14 is not installed (scripts/install-deps.sh installs it)"
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.inc')
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) \
    -print | sed 's|^\./||' | sort)
fi
existing=()
for file in "${files[@]}"; do [ -f "$file" ] && existing+=("$file"); done
report=$("$format" --style=file --dry-run --Werror "${existing[@]}" 2>&1)
status=$?
if [ $status -ne 0 ]; then
  differing=$(printf '%s\n' "$report" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u)
  if [ -z "$differing" ]; then
    echo "$format failed:"
    echo "$report"
    exit 1
  fi
  echo "$(printf '%s\n' "$differing" | wc -l) of ${#existing[@]} C++ files differ from the house style:"
  printf '%s\n' "$differing" | sed 's/^/  /'
  echo "format them with: $format -i FILE...  (or git clang-format for a change)"
  exit 1
fi
echo "all ${#existing[@]} C++ files are formatted"
exit 0
