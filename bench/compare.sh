#!/usr/bin/env bash
# Times `ondule` beside its peers on two 6000 x 4000 RGB photographs made for
# the purpose: a smooth one and a camera-like one with film grain (about
# 10 MB as a quality-92 JPEG), and prints the medians and the ratios.
#
#   bench/compare.sh [BUILD_DIR] [ROUNDS]       (defaults: build, 5)
#
# Whole processes, timed with /usr/bin/time. Every round runs each command
# once, the commands one after another, so that a drift of the machine's
# load falls on all of them alike; the median of the rounds counts
# (ImageMagick and GEGL, which take seconds, run three rounds at most).
#
# The peers:
#   djpeg           decoding the JPEG alone (libjpeg-turbo-progs)
#   png_decode      libpng decoding the PNG alone (bench/peers)
#   opencv_remap    cv::remap, bilinear, all cores, float maps built like the
#                   filter's displacement, maps included (bench/peers; left
#                   out when OpenCV was not found at build time)
#   ImageMagick     -swirl and -wave, and a plain copy to take away
#   GEGL            gegl:waves
# The filter stage with the image already in memory, the setting of
# cv::remap, comes from host_bench (Google Benchmark) on one thread and on
# all; --timing's filter figure of the command includes waiting for the
# decoder, which runs beside it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rounds=${2:-5}
slow_rounds=$((rounds < 3 ? rounds : 3))
bin=$build/bin
ondule=$bin/ondule
im=convert-im6.q16  # Debian's ImageMagick 6, whatever `convert` is first on the PATH
for tool in "$ondule" "$im" gegl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool not found" >&2; exit 1; }
done
have() { command -v "$1" >/dev/null 2>&1; }
have djpeg || echo "compare.sh: djpeg not found (package libjpeg-turbo-progs): its ratio is left out" >&2
[ -x "$bin/opencv_remap" ] || echo "compare.sh: $bin/opencv_remap not built (no OpenCV): its ratio is left out" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/ondule-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Generating 6000x4000 RGB photographs (smooth, and with film grain) ..."
"$im" -seed 7 -size 6000x4000 plasma:fractal -quality 92 "$work/smooth.jpg"
"$im" -seed 7 -size 6000x4000 plasma:fractal -blur 0x2 -seed 11 -attenuate 0.3 +noise Gaussian \
  -quality 92 "$work/grain.jpg"
for name in smooth grain; do
  "$im" "$work/$name.jpg" -define png:compression-level=2 "$work/$name.png"
done
decoded_kb=$((6000 * 4000 * 3 / 1024))

# run NAME COMMAND...: one timed run; appends its seconds, peak KB and, for
# ondule, --timing's filter seconds to $work/NAME.*.
run() {
  local name=$1; shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" 2>"$work/stderr" >/dev/null
  read -r s kb <"$work/time"
  echo "$s" >>"$work/$name.seconds"
  echo "$kb" >>"$work/$name.kb"
  sed -n 's/.*filter \([0-9.]*\) s.*/\1/p' "$work/stderr" >>"$work/$name.filter"
}
median() { sort -g "$1" | awk '{v[NR]=$1} END{ if (NR == 0) print "n/a"; else print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (a == "n/a" || b == "n/a" || b <= 0) print "n/a"; else printf "%.2f", a / b }'; }
filter_args=(--quiet --timing --interpolation bilinear --amount 30)

for name in smooth grain; do
  in=$work/$name
  echo "Timing on the $name photograph ($(($(stat -c %s "$in.jpg") / 1000000)) MB as JPEG, $(($(stat -c %s "$in.png") / 1000000)) MB as PNG), $rounds rounds ..."
  for round in $(seq "$rounds"); do
    run "$name.ondule_jpg" "$ondule" "${filter_args[@]}" "$in.jpg" "$work/o.jpg"
    have djpeg && run "$name.djpeg" djpeg -outfile /dev/null "$in.jpg"
    run "$name.ondule_png" "$ondule" "${filter_args[@]}" "$in.png" "$work/o.png"
    run "$name.png_decode" "$bin/png_decode" "$in.png"
    run "$name.ondule_jpg_1thread" "$ondule" "${filter_args[@]}" --threads 1 "$in.jpg" "$work/o.jpg"
    if [ "$round" -le "$slow_rounds" ]; then
      run "$name.im_copy" "$im" "$in.jpg" -quality 92 "$work/m.jpg"
      run "$name.im_swirl" "$im" "$in.jpg" -interpolate bilinear -swirl 60 -quality 92 "$work/m.jpg"
      run "$name.im_wave" "$im" "$in.jpg" -interpolate bilinear -wave 10x100 -quality 92 "$work/m.jpg"
      run "$name.gegl_waves" gegl "$in.jpg" -o "$work/g.jpg" -- gegl:waves sampler-type=linear
    fi
  done
done

# The filter stage with the picture in memory, and OpenCV's remap of it.
# The median row when there were repetitions, the only row otherwise.
stage() {
  grep "FilterStage/interp:2/threads:$1/style:2/real_time" "$work/stages.csv" | grep -v -e _mean -e _stddev -e _cv |
    sort -r | head -1 | cut -d, -f3
}
if [ -x "$bin/host_bench" ]; then
  ONDULE_BENCH_IMAGE=$work/grain.jpg "$bin/host_bench" --benchmark_filter='FilterStage/interp:2/threads:(1|0)/style:2/' \
    --benchmark_repetitions="$rounds" --benchmark_report_aggregates_only=true --benchmark_format=csv \
    >"$work/stages.csv" 2>/dev/null
  stage_all=$(awk -v v="$(stage 0)" 'BEGIN{printf "%.4f", v / 1000}')
  stage_one=$(awk -v v="$(stage 1)" 'BEGIN{printf "%.4f", v / 1000}')
else
  stage_all=n/a; stage_one=n/a
fi
remap=n/a
if [ -x "$bin/opencv_remap" ]; then
  "$bin/opencv_remap" "$work/grain.jpg" 9 >"$work/remap.txt"
  remap=$(sed -n 's/.*total \([0-9.]*\) s.*/\1/p' "$work/remap.txt")
fi

echo
printf '%-28s %10s %10s %10s %10s\n' "" "grain s" "grain MB" "smooth s" "smooth MB"
for cmd in ondule_jpg ondule_jpg_1thread djpeg ondule_png png_decode im_copy im_swirl im_wave gegl_waves; do
  [ -f "$work/grain.$cmd.seconds" ] || continue
  printf '%-28s %10s %10s %10s %10s\n' "$cmd" \
    "$(median "$work/grain.$cmd.seconds")" "$(($(median "$work/grain.$cmd.kb") / 1024))" \
    "$(median "$work/smooth.$cmd.seconds")" "$(($(median "$work/smooth.$cmd.kb") / 1024))"
done
echo
m() { median "$work/$1.seconds"; }
for name in grain smooth; do
  echo "Ratios on the $name photograph (medians):"
  echo "  JPEG to JPEG, whole command / djpeg decoding alone:   $(ratio "$(m $name.ondule_jpg)" "$([ -f "$work/$name.djpeg.seconds" ] && m $name.djpeg || echo n/a)")   (target <= 1.15)"
  echo "  PNG to PNG, whole command / libpng decoding alone:    $(ratio "$(m $name.ondule_png)" "$(m $name.png_decode)")   (target <= 1.3)"
  echo "  peak memory, JPEG to JPEG / decoded image:            $(ratio "$(median "$work/$name.ondule_jpg.kb")" "$decoded_kb")   (target <= 2.2)"
  echo "  peak memory, PNG to PNG / decoded image:              $(ratio "$(median "$work/$name.ondule_png.kb")" "$decoded_kb")"
  echo "  --timing filter, all cores / one (decoding beside it): $(median "$work/$name.ondule_jpg.filter") s / $(median "$work/$name.ondule_jpg_1thread.filter") s"
  swirl_filter=$(awk -v a="$(m $name.im_swirl)" -v b="$(m $name.im_copy)" 'BEGIN{printf "%.2f", a - b}')
  echo "  ImageMagick -swirl / whole command:                   $(ratio "$(m $name.im_swirl)" "$(m $name.ondule_jpg)") x slower  (its filter alone, less a copy: $swirl_filter s)"
  echo "  ImageMagick -wave / whole command:                    $(ratio "$(m $name.im_wave)" "$(m $name.ondule_jpg)") x slower"
  echo "  GEGL waves / whole command:                           $(ratio "$(m $name.gegl_waves)" "$(m $name.ondule_jpg)") x slower"
done
echo
echo "Filter stage, grain photograph in memory (host_bench, median of $rounds; bilinear):"
echo "  all cores $stage_all s, one thread $stage_one s: speed-up $(ratio "$stage_one" "$stage_all")   (target >= 8)"
echo "  OpenCV maps + remap on all cores: $remap s; filter stage / remap: $(ratio "$stage_all" "$remap")   (target <= 1.5)"
[ -f "$work/remap.txt" ] && echo "  ($(cat "$work/remap.txt"))"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
