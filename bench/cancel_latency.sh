#!/usr/bin/env bash
# How long `ondule` takes to stop when Ctrl-C comes while it encodes: a
# 6000 x 4000 image through a mask (so that encoding follows the filter),
# zlib level 9, SIGINT once the encoder has written its first bytes.
#
#   bench/cancel_latency.sh [BUILD_DIR] [ONDULE...]   (default: build's ondule)
#
# Several commands (an older build, say) are measured in the same run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
shift || true
commands=("$@")
[ ${#commands[@]} -gt 0 ] || commands=("$build/bin/ondule")
work=$(mktemp -d "${TMPDIR:-/tmp}/ondule-cancel-XXXXXX")
trap 'rm -rf "$work"' EXIT
convert-im6.q16 -size 6000x4000 gradient:red-blue -depth 8 -define png:compression-level=0 "$work/big.png"
convert-im6.q16 -size 6000x4000 xc:white -colorspace Gray -depth 8 -define png:color-type=0 "$work/mask.png"

for ondule in "${commands[@]}"; do
  for format in png tif jpg; do
    out=$work/out; rm -rf "$out"; mkdir "$out"
    "$ondule" --quiet --compression 9 --mask "$work/mask.png" "$work/big.png" "$out/big.$format" 2>/dev/null &
    pid=$!
    until f=$(ls -A "$out" | head -1) && [ -n "$f" ] && [ -s "$out/$f" ]; do sleep 0.002; done
    start=$(date +%s.%N)
    kill -INT $pid
    status=0; wait $pid || status=$?
    end=$(date +%s.%N)
    printf '%-40s %s: stopped %.3f s after Ctrl-C, status %s, %s files left\n' "$ondule" "$format" \
      "$(echo "$end - $start" | bc)" "$status" "$(ls -A "$out" | wc -l)"
  done
done
