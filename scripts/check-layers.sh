#!/usr/bin/env bash
# Fails when a source folder includes a header of a folder above it or beside
# it: the floors link only downwards, and an include that runs up would tie a
# lower library to a higher one that its other users never link.
#   scripts/check-layers.sh [source folder]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# Top to bottom, as target_link_libraries links them. A folder includes its
# own headers and those of the lines below it; the folders of one line (the
# window and the publisher) include neither each other nor anything above.
levels=("app" "ui tools" "engine" "transfer" "runtime" "platform")

declare -A rank
for i in "${!levels[@]}"; do
  for folder in ${levels[$i]}; do rank[$folder]=$i; done
done

order=
for level in "${levels[@]}"; do order+="${order:+ > }${level// /, }"; done
failures=0
for folder in "${!rank[@]}"; do
  [ -d "$root/$folder" ] || continue
  while IFS=: read -r file line included; do
    target=${included%%/*}
    [ -n "${rank[$target]+set}" ] || continue  # not one of the floors
    [ "$target" = "$folder" ] && continue
    if [ "${rank[$target]}" -le "${rank[$folder]}" ]; then
      echo "${file#"$root"/}:$line: $folder/ must not include \"$included\": $target/ is not below $folder/ (floors: $order)" >&2
      failures=$((failures + 1))
    fi
  done < <(grep -rnoE --include='*.cpp' --include='*.h' --include='*.c' --include='*.in' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$root/$folder" |
           sed -E 's/^([^:]+):([0-9]+):.*"([^"]+)"$/\1:\2:\3/')
done

if [ "$failures" -ne 0 ]; then
  echo "check-layers: $failures include(s) run up the floors" >&2
  exit 1
fi
echo "check-layers: every include runs down the floors"
