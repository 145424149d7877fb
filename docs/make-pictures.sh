#!/usr/bin/env bash
# Makes the README's pictures with the command itself, on its test card,
# scaled to 512 pixels wide so that they stay small in the repository; and
# the preview dialog as the command shows it, in a window on a private X
# server (Xvfb), one picture per style.
#   docs/make-pictures.sh [BUILD_DIR]    (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ondule=${1:-$here/../build}/bin/ondule
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

picture() {  # NAME OPTIONS...
  local name=$1; shift
  "$ondule" --quiet "$@" testcard: "$work/$name.png"
  convert-im6.q16 "$work/$name.png" -resize 512x -strip -colors 256 -define png:compression-level=9 "PNG8:$here/$name.png"
}

# The dialog over the document window: the window is the 1024 x 768
# screen, where the dialog, 458 x 326 with its title bar, lies at (281, 138).
dialog_picture() {  # NAME OPTIONS...
  local name=$1; shift
  XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy \
    "$ondule" --quiet --dialog preview "$@" testcard: "$work/$name-out.png" &
  local command=$!
  local window
  window=$(timeout 20 xdotool search --sync --name '^ondule: ' | head -n 1)
  sleep 1.5
  import -window "$window" -crop 462x350+281+136 +repage "$work/$name.png"
  xdotool key --window "$window" Escape
  wait "$command" || true
  convert-im6.q16 "$work/$name.png" -strip -define png:compression-level=9 "$here/$name.png"
}

picture testcard --amount 0
picture angular --style angular --amount 20
picture radial --style radial --amount 100 --ridges 4
picture diagonal --style diagonal --amount 15
picture area --style angular --amount -40 --ridges 3 --area 512,0,512,384

for n in $(seq 90 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || break
done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=":$n"
for i in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
dialog_picture dialog-angular --style angular --amount 40 --ridges 5
dialog_picture dialog-radial --style radial --amount 70 --ridges 8
dialog_picture dialog-diagonal --style diagonal --amount -60 --ridges 12
