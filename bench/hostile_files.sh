#!/usr/bin/env bash
# Times `ondule` and its peak memory on the three tiny memory-bomb files the
# tests make, against the same command on a well-formed 16 x 16 PNG (the
# cost of starting the process, loading the plug-in and refusing nothing).
#
#   bench/hostile_files.sh [BUILD_DIR] [ONDULE]   (default: build, its ondule)
#
# ONDULE_AS_LIMIT (in KB) caps each run's address space, for measuring an
# older command that would otherwise take most of the machine's memory.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
ondule=${2:-$build/bin/ondule}
work=$(mktemp -d "${TMPDIR:-/tmp}/ondule-hostile-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/bin/make_hostile_files" "$work"
"$ondule" --quiet testcard: "$work/full.png" >/dev/null 2>&1
convert-im6.q16 "$work/full.png" -resize 16x16! "$work/small.png" 2>/dev/null ||
  cp "$work/full.png" "$work/small.png"

# measure FILE: prints seconds, peak MB, status and the command's message.
measure() {
  local input=$1 limit=${ONDULE_AS_LIMIT:-unlimited}
  rm -f "$work/out.png"
  ( ulimit -v "$limit"; /usr/bin/time -v "$ondule" --quiet "$input" "$work/out.png" ) \
    >/dev/null 2>"$work/err" && status=0 || status=$?
  seconds=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/err" |
            awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/err")
  message=$(grep '^ondule:' "$work/err" | head -1 || true)
  printf '%-10s %8.3f s %8.1f MB  status %-3s %s\n' "$(basename "$input")" "$seconds" "$((kb))e-3" \
    "$status" "${message:0:110}"
  echo "$seconds $kb" > "$work/last"
}

measure "$work/small.png"
read -r peer_s peer_kb < "$work/last"
for f in bomb.png bomb.jpg bomb.tif; do
  measure "$work/$f"
  read -r s kb < "$work/last"
  awk -v s="$s" -v kb="$kb" -v ps="$peer_s" -v pk="$peer_kb" \
    'BEGIN { printf "           time %.2fx, peak memory %.2fx the 16 x 16 PNG\n", s / (ps > 0 ? ps : 0.001), kb / pk }'
done
