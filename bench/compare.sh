#!/usr/bin/env bash
# Times `ondule` beside its peers on two 6000 x 4000 RGB photographs made for
# the purpose, a smooth one and a camera-like one with film grain (about
# 10 MB as a quality-92 JPEG), in each of the three styles, and prints the
# medians and the ratios against the goals.
#
#   bench/compare.sh [BUILD_DIR] [ROUNDS]       (defaults: build, 5; about two minutes)
#
# Whole processes: wall time from the shell's clock, peak memory from
# /usr/bin/time. Every round runs each command once, one after another, so
# that a drift of the machine's load falls on all of them alike; a ratio is
# the median of the rounds' ratios, pair by pair. ImageMagick and GEGL, which
# take seconds, run once.
#
# The peers:
#   djpeg           decoding the JPEG alone (libjpeg-turbo-progs)
#   png_decode      libpng decoding the PNG alone (bench/peers)
#   opencv_remap    cv::remap, bilinear, all cores, float maps built like the
#                   style's displacement, maps included (bench/peers; left
#                   out when OpenCV was not found at build time)
#   ImageMagick     -swirl and -wave, and a plain copy to take away
#   GEGL            gegl:waves
# The filter stage with the picture already in memory, the setting of
# cv::remap, comes from host_bench (Google Benchmark) on one thread and on
# all; --timing's filter figure of the command includes waiting for the
# decoder, which runs beside it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rounds=${2:-5}
bin=$build/bin
ondule=$bin/ondule
im=convert-im6.q16 # Debian's ImageMagick 6, whatever `convert` is first on the PATH
for tool in "$ondule" "$bin/png_decode" "$im" /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool not found" >&2; exit 1; }
done
have() { command -v "$1" >/dev/null 2>&1; }
have djpeg || echo "compare.sh: djpeg not found (package libjpeg-turbo-progs): its ratio is left out" >&2
have gegl || echo "compare.sh: gegl not found: its time is left out" >&2
[ -x "$bin/opencv_remap" ] || echo "compare.sh: $bin/opencv_remap not built (no OpenCV): its ratio is left out" >&2
[ -x "$bin/host_bench" ] || echo "compare.sh: $bin/host_bench not built: the filter stage is left out" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/ondule-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$EPOCHREALTIME
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Generating 6000x4000 RGB photographs (smooth, and with film grain) ..."
"$im" -seed 7 -size 6000x4000 plasma:fractal -quality 92 "$work/smooth.jpg"
"$im" -seed 7 -size 6000x4000 plasma:fractal -blur 0x2 -seed 11 -attenuate 0.3 +noise Gaussian \
  -quality 92 "$work/grain.jpg"
for name in smooth grain; do
  "$im" "$work/$name.jpg" -define png:compression-level=2 "$work/$name.png"
done
"$im" -size 64x64 plasma: "$work/tiny.png"
decoded_kb=$((6000 * 4000 * 3 / 1024))
photos=(grain smooth)
styles=(angular radial diagonal)

# run NAME COMMAND...: one timed run; appends its wall seconds and peak KB to
# $work/NAME.seconds and $work/NAME.kb.
run() {
  local name=$1 start end kb
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/kb" "$@" 2>"$work/stderr" >/dev/null ||
    { echo "compare.sh: $name failed: $(tail -1 "$work/stderr")" >&2; exit 1; }
  end=$EPOCHREALTIME
  read -r kb <"$work/kb"
  awk -v a="$start" -v b="$end" 'BEGIN{ printf "%.4f\n", b - a }' >>"$work/$name.seconds"
  echo "$kb" >>"$work/$name.kb"
}
median() {
  [ -s "$1" ] || { echo n/a; return; }
  sort -g "$1" | awk '{ v[NR] = $1 } END{ print v[int((NR + 1) / 2)] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a == "n/a" || b == "n/a" || b <= 0) print "n/a"; else printf "%.2f", a / b }'; }
# paired A B: the median of the rounds' ratios A/B.
paired() {
  [ -s "$work/$1.seconds" ] && [ -s "$work/$2.seconds" ] || { echo n/a; return; }
  paste "$work/$1.seconds" "$work/$2.seconds" | awk '$2 > 0 { print $1 / $2 }' >"$work/pairs"
  awk -v v="$(median "$work/pairs")" 'BEGIN{ if (v == "n/a") print v; else printf "%.2f", v }'
}
filter_args=(--quiet --interpolation bilinear --amount 30)

echo "Timing the commands, $rounds rounds ..."
for round in $(seq "$rounds"); do
  for name in "${photos[@]}"; do
    in=$work/$name
    have djpeg && run "$name.djpeg" djpeg -outfile /dev/null "$in.jpg"
    run "$name.png_decode" "$bin/png_decode" "$in.png"
    for style in "${styles[@]}"; do
      run "$name.$style.jpg" "$ondule" "${filter_args[@]}" --style "$style" "$in.jpg" "$work/o.jpg"
      run "$name.$style.png" "$ondule" "${filter_args[@]}" --style "$style" "$in.png" "$work/o.png"
    done
  done
done
echo "Timing the start-up on a 64x64 image, 21 runs ..."
# Without /usr/bin/time, whose own start would count at this scale.
for i in $(seq 21); do
  start=$EPOCHREALTIME
  "$ondule" --quiet "$work/tiny.png" "$work/t.png"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN{ printf "%.5f\n", b - a }' >>"$work/tiny.seconds"
done
echo "Timing ImageMagick and GEGL once on the grain photograph ..."
run im_copy "$im" "$work/grain.jpg" -quality 92 "$work/m.jpg"
run im_swirl "$im" "$work/grain.jpg" -interpolate bilinear -swirl 60 -quality 92 "$work/m.jpg"
run im_wave "$im" "$work/grain.jpg" -interpolate bilinear -wave 10x100 -quality 92 "$work/m.jpg"
have gegl && run gegl_waves gegl "$work/grain.jpg" -o "$work/g.jpg" -- gegl:waves sampler-type=linear

# The filter stage with the picture in memory (host_bench, the median of the
# repetitions, in seconds), and OpenCV's maps plus remap of it.
echo "Timing the filter stage in memory and cv::remap ..."
stage() {
  local threads=$1
  awk -F, -v name="\"FilterStage/interp:2/threads:$threads/real_time_median\"" \
    '$1 == name { printf "%.4f", $3 / 1000; found = 1 } END{ if (!found) print "n/a" }' "$work/stage.csv"
}
repetitions=$((rounds < 3 ? 3 : rounds)) # medians need three
for name in "${photos[@]}"; do
  for style in "${styles[@]}"; do
    all=n/a one=n/a remap=n/a
    if [ -x "$bin/host_bench" ]; then
      ONDULE_BENCH_IMAGE=$work/$name.jpg ONDULE_BENCH_STYLE=$style "$bin/host_bench" \
        --benchmark_filter='FilterStage/interp:2/threads:(1|0)/' --benchmark_min_time=0.5 \
        --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_format=csv >"$work/stage.csv" 2>/dev/null
      all=$(stage 0) one=$(stage 1)
    fi
    if [ -x "$bin/opencv_remap" ]; then
      remap=$("$bin/opencv_remap" "$work/$name.jpg" 9 "$style" | sed -n 's/.*total \([0-9.]*\) s.*/\1/p')
    fi
    echo "$all $one $remap" >"$work/$name.$style.stage"
  done
done

echo
echo "Medians of $rounds rounds; ratios pair by pair, round by round; the goals in brackets."
echo "Filter stage: the image in memory; whole commands: bilinear, --amount 30, all cores."
row() { printf '%-7s %-9s %7s %7s %7s %7s %7s | %6s %7s | %6s %7s | %5s %5s\n' "$@"; }
row photo style "stage s" "1 thr s" speedup "remap s" /remap "jpeg s" /djpeg "png s" /libpng "mem J" "mem P"
row "" "" "" "" "(>=8)" "" "(<=1.2)" "" "(<=1.1)" "" "(<=0.8)" "(2.2)" "(2.2)"
for name in "${photos[@]}"; do
  for style in "${styles[@]}"; do
    read -r all one remap <"$work/$name.$style.stage"
    row "$name" "$style" "$all" "$one" "$(ratio "$one" "$all")" "$remap" "$(ratio "$all" "$remap")" \
      "$(median "$work/$name.$style.jpg.seconds")" "$(paired "$name.$style.jpg" "$name.djpeg")" \
      "$(median "$work/$name.$style.png.seconds")" "$(paired "$name.$style.png" "$name.png_decode")" \
      "$(ratio "$(median "$work/$name.$style.jpg.kb")" "$decoded_kb")" \
      "$(ratio "$(median "$work/$name.$style.png.kb")" "$decoded_kb")"
  done
done
echo
for name in "${photos[@]}"; do
  echo "Peers on the $name photograph: djpeg $(median "$work/$name.djpeg.seconds") s, $(($(median "$work/$name.djpeg.kb") / 1024)) MB;" \
    "libpng $(median "$work/$name.png_decode.seconds") s, $(($(median "$work/$name.png_decode.kb") / 1024)) MB" \
    "($(($(stat -c %s "$work/$name.jpg") / 1000000)) MB as JPEG, $(($(stat -c %s "$work/$name.png") / 1000000)) MB as PNG)"
done
echo "Start-up, 64x64 PNG to PNG: $(awk -v s="$(median "$work/tiny.seconds")" 'BEGIN{ printf "%.1f", s * 1000 }') ms, median of 21 (goal <= 5 ms)"
echo "Peak memory is against the decoded image, $((decoded_kb / 1024)) MiB."
swirl_filter=$(awk -v a="$(median "$work/im_swirl.seconds")" -v b="$(median "$work/im_copy.seconds")" 'BEGIN{ printf "%.2f", a - b }')
jpg=$(median "$work/grain.diagonal.jpg.seconds")
echo "Against the whole JPEG command (grain, diagonal, $jpg s): ImageMagick -swirl $(ratio "$(median "$work/im_swirl.seconds")" "$jpg") x slower" \
  "(its filter alone, less a copy: $swirl_filter s), -wave $(ratio "$(median "$work/im_wave.seconds")" "$jpg") x," \
  "GEGL waves $(ratio "$(median "$work/gegl_waves.seconds")" "$jpg") x"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN{ printf "%.0f", b - a }') s in all"
