#!/usr/bin/env bash
# Fails when a tracked .cpp or .h file is not what clang-format 14 makes of
# it with the committed .clang-format, and names each such file. Another
# clang-format version formats differently, so only 14 is used.
#   scripts/check-format.sh [source folder]          check
#   scripts/check-format.sh --fix [source folder]    format them in place
# Exit code 77 when clang-format 14 is missing (CTest reports it skipped).
set -euo pipefail
fix=0
if [ "${1:-}" = --fix ]; then
  fix=1
  shift
fi
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"

format=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q ' version 14\.'; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "check-format: clang-format 14 is not installed (Debian 12: apt-get install clang-format)" >&2
  exit 77
fi

files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' file; do files+=("$file"); done < <(git ls-files -z -- '*.cpp' '*.h')
else
  while IFS= read -r -d '' file; do files+=("${file#./}"); done < \
    <(find app ui tools engine transfer runtime platform tests \( -name '*.cpp' -o -name '*.h' \) -print0)
fi

if [ $fix -eq 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 "$format" -i
  exit 0
fi

# Any other failure (a .clang-format it cannot read, a file it cannot open)
# must not pass for "formatted": only an exit code of 0 does.
status=0
output=$(printf '%s\0' "${files[@]}" |
  xargs -0 "$format" --dry-run --Werror --ferror-limit=1 2>&1) || status=$?
if [ $status -eq 0 ]; then
  echo "check-format: all ${#files[@]} files formatted"
  exit 0
fi
unformatted=$(sed -nE 's/^(.+):[0-9]+:[0-9]+: (warning|error): code should be clang-formatted.*/\1/p' \
  <<< "$output" | sort -u)
if [ -z "$unformatted" ]; then
  echo "$output" >&2
  echo "check-format: $format failed (exit code $status)" >&2
  exit 1
fi
echo "$unformatted" | sed 's/^/not formatted: /' >&2
echo "check-format: $(echo "$unformatted" | wc -l) of ${#files[@]} files differ from what $format" \
  "makes of them; scripts/check-format.sh --fix formats them" >&2
exit 1
