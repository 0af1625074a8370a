#!/usr/bin/env bash
# Publishing speed: vellacor-publish against `find | xargs md5sum` on one
# folder of 20,000 files and 1 GiB, both in this one run. Each is run once to
# warm the page cache, then the two take turns; the median of each counts.
#
#   tools/bench/publish_bench.sh [path/to/vellacor-publish]
#   FILES=... BYTES=... ROUNDS=... change the folder and the number of turns.
set -euo pipefail

tool=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/vellacor-publish}
files=${FILES:-20000}
total=${BYTES:-1073741824}
rounds=${ROUNDS:-3}
folders=20

[[ -x $tool ]] || { echo "no vellacor-publish at $tool" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/publish-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
release=$work/release

# Random content in 20 folders; the last few bytes go to the first file so the
# folder holds exactly $total bytes.
size=$((total / files))
per=$((files / folders))
for ((d = 0; d < folders; d++)); do
  mkdir -p "$release/d$d"
  head -c $((per * size)) /dev/urandom | split -b "$size" -a 4 -d - "$release/d$d/f"
done
head -c $((total - files * size)) /dev/urandom >>"$release/d0/f0000"
count=$(find "$release" -type f | wc -l)
bytes=$(find "$release" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

now() { date +%s%N; }
run_publish() { "$tool" "$release" 2>/dev/null; rm -f "$release/Update.txt"; }
run_md5sum() { find "$release" -type f -print0 | xargs -0 md5sum >/dev/null; }
timed() { local t0; t0=$(now); "$@"; echo $(($(now) - t0)); }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

run_publish
run_md5sum
publish_ns=()
md5sum_ns=()
for ((r = 0; r < rounds; r++)); do
  publish_ns+=("$(timed run_publish)")
  md5sum_ns+=("$(timed run_md5sum)")
done
p=$(median "${publish_ns[@]}")
m=$(median "${md5sum_ns[@]}")

mib() { awk -v b="$bytes" -v ns="$1" 'BEGIN {printf "%.0f", b / 1048576 / (ns / 1e9)}'; }
echo "folder: $count files, $bytes bytes; cores: $(nproc); rounds: $rounds (median)"
echo "vellacor-publish: $(mib "$p") MiB/s ($((p / 1000000)) ms; runs: ${publish_ns[*]} ns)"
echo "find | xargs md5sum: $(mib "$m") MiB/s ($((m / 1000000)) ms; runs: ${md5sum_ns[*]} ns)"
awk -v p="$p" -v m="$m" 'BEGIN {printf "ratio (publish / md5sum throughput): %.2f\n", m / p}'
