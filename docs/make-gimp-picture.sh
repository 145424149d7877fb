#!/usr/bin/env bash
# Makes the README's picture of the filter in GIMP: GIMP 2.10 on a private
# X server (Xvfb), in a GIMP folder of its own whose plug-in folder links
# the built bridge, with the test card open and an ellipse selected; the
# filter started from GIMP as from its menu (through a shortcut set in that
# folder), its dialog photographed over GIMP, then cancelled.
#   docs/make-gimp-picture.sh [BUILD_DIR]    (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}/bin" && pwd)
work=$(mktemp -d)
xvfb=
gimp=
cleanup() {
  [ -n "$gimp" ] && kill "$gimp" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home GIMP2_DIRECTORY=$work/gimp SDL_AUDIODRIVER=dummy
mkdir "$HOME"
# GIMP sets up its folder on a first run of its own; then the bridge and a
# key for the filter (F12) go in.
timeout 120 gimp-console-2.10 -i -d -f -n -b '(gimp-quit 0)' </dev/null >/dev/null 2>&1
mkdir "$GIMP2_DIRECTORY/plug-ins/ondule-ripple"
ln -s "$bin/ondule-ripple" "$GIMP2_DIRECTORY/plug-ins/ondule-ripple/ondule-ripple"
echo '(gtk_accel_path "<Actions>/plug-in/plug-in-ondule-ripple" "F12")' >>"$GIMP2_DIRECTORY/menurc"
"$bin/ondule" --quiet --amount 0 testcard: "$work/card.png"

for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || break
done
Xvfb ":$n" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$n"
for i in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

# The card at 640 x 480, so that GIMP shows round the filter's window.
timeout 300 gimp-2.10 -n -d -f -s -b "
(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \"$work/card.png\" \"card.png\")))
       (layer (car (gimp-image-get-active-drawable image))))
  (gimp-image-scale image 640 480)
  (gimp-context-set-feather TRUE)
  (gimp-context-set-feather-radius 40 40)
  (gimp-image-select-ellipse image CHANNEL-OP-REPLACE 120 60 400 360)
  (gimp-image-clean-all image)
  (gimp-display-new image))" >"$work/gimp.log" 2>&1 &
gimp=$!
window=$(timeout 60 xdotool search --sync --name ' 640x480 ' | head -n 1)
xdotool windowmove "$window" 0 0 windowsize "$window" 1440 900
sleep 3
xdotool windowfocus --sync "$window" key F12
filter=$(timeout 20 xdotool search --sync --class '^ondule-ripple$' | head -n 1)
# Over the middle of GIMP's canvas, as a window manager would put it.
eval "$(xdotool getwindowgeometry --shell "$filter")"
xdotool windowmove "$filter" $((710 - WIDTH / 2)) $((470 - HEIGHT / 2))
sleep 2
import -window root "$work/gimp.png"
xdotool key --window "$filter" Escape
convert-im6.q16 "$work/gimp.png" -resize 960x -strip -define png:compression-level=9 "$here/gimp.png"
