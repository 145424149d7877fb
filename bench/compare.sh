#!/usr/bin/env bash
# Times `ondule` against ImageMagick and GEGL on one 6000 x 4000 RGB JPEG,
# whole processes, JPEG in and JPEG out, and prints the ratios and the peak
# memory of each run.
#
#   bench/compare.sh [BUILD_DIR]        (default: build)
#
# Each command runs three times; the fastest run counts. The filter stage of
# ondule is what it reports with --timing (Prepare to Finish); ImageMagick's
# is its command with -swirl less the same command without it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
ondule=$build/bin/ondule
im=convert-im6.q16  # Debian's ImageMagick 6, whatever `convert` is first on the PATH
for tool in "$ondule" "$im" gegl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool not found" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ondule-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
input=$work/input.jpg
echo "Generating a 6000x4000 RGB JPEG ..."
"$im" -seed 7 -size 6000x4000 plasma:fractal -quality 92 "$input"
decoded_mb=$((6000 * 4000 * 3 / 1000000))

# best_of NAME COMMAND...: runs it three times; sets seconds and peak_mb of
# the fastest run, and keeps its stderr in $work/NAME.err.
best_of() {
  local name=$1; shift
  seconds=""; peak_mb=""
  for _ in 1 2 3; do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" 2>"$work/stderr" >/dev/null
    read -r s kb <"$work/time"
    if [ -z "$seconds" ] || awk -v a="$s" -v b="$seconds" 'BEGIN{exit !(a<b)}'; then
      seconds=$s; peak_mb=$((kb / 1024)); cp "$work/stderr" "$work/$name.err"
    fi
  done
  printf '  %-34s %7.2f s  %6d MB\n' "$name" "$seconds" "$peak_mb"
}

echo "Whole commands (best of 3), peak resident memory:"
best_of ondule_bilinear "$ondule" --quiet --timing --interpolation bilinear --amount 30 "$input" "$work/o.jpg"
ondule_s=$seconds; ondule_mb=$peak_mb
ondule_filter=$(sed -n 's/.*filter \([0-9.]*\) s.*/\1/p' "$work/ondule_bilinear.err")
best_of ondule_bicubic "$ondule" --quiet --timing --amount 30 "$input" "$work/o.jpg"
ondule_bicubic_filter=$(sed -n 's/.*filter \([0-9.]*\) s.*/\1/p' "$work/ondule_bicubic.err")
best_of im_copy "$im" "$input" -quality 92 "$work/m.jpg"
im_copy_s=$seconds
best_of im_swirl "$im" "$input" -interpolate bilinear -swirl 60 -quality 92 "$work/m.jpg"
im_swirl_s=$seconds; im_swirl_mb=$peak_mb
best_of im_wave "$im" "$input" -interpolate bilinear -wave 10x100 -quality 92 "$work/m.jpg"
im_wave_s=$seconds
best_of gegl_waves gegl "$input" -o "$work/g.jpg" -- gegl:waves sampler-type=linear
gegl_s=$seconds; gegl_mb=$peak_mb

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b <= 0) print "n/a"; else printf "%.1f", a / b }'; }
im_swirl_filter=$(awk -v a="$im_swirl_s" -v b="$im_copy_s" 'BEGIN{printf "%.2f", a - b}')
im_wave_filter=$(awk -v a="$im_wave_s" -v b="$im_copy_s" 'BEGIN{printf "%.2f", a - b}')

echo
echo "Filter stage:"
printf '  ondule (bilinear, --timing)        %7.3f s   (bicubic %.3f s)\n' "$ondule_filter" "$ondule_bicubic_filter"
printf '  ImageMagick -swirl (less a copy)   %7.2f s\n' "$im_swirl_filter"
printf '  ImageMagick -wave (less a copy)    %7.2f s\n' "$im_wave_filter"
echo
echo "Ratios (how many times faster ondule is):"
echo "  filter stage vs -swirl:   $(ratio "$im_swirl_filter" "$ondule_filter")x   (target >= 10)"
echo "  filter stage vs -wave:    $(ratio "$im_wave_filter" "$ondule_filter")x"
echo "  whole command vs -swirl:  $(ratio "$im_swirl_s" "$ondule_s")x   (target >= 5)"
echo "  whole command vs -wave:   $(ratio "$im_wave_s" "$ondule_s")x"
echo "  whole command vs GEGL:    $(ratio "$gegl_s" "$ondule_s")x"
echo
echo "Peak memory: ondule $ondule_mb MB = $(ratio "$ondule_mb" "$decoded_mb") x the decoded image ($decoded_mb MB; target <= 2.5);"
echo "             ImageMagick -swirl $im_swirl_mb MB, GEGL $gegl_mb MB"
