#!/usr/bin/env bash
# Makes the README's pictures with the command itself, on its test card,
# scaled to 512 pixels wide so that they stay small in the repository.
#   docs/make-pictures.sh [BUILD_DIR]    (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ondule=${1:-$here/../build}/bin/ondule
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

picture() {  # NAME OPTIONS...
  local name=$1; shift
  "$ondule" --quiet "$@" testcard: "$work/$name.png"
  convert-im6.q16 "$work/$name.png" -resize 512x -strip -colors 256 -define png:compression-level=9 "PNG8:$here/$name.png"
}

picture testcard --amount 0
picture angular --style angular --amount 20
picture radial --style radial --amount 100 --ridges 4
picture diagonal --style diagonal --amount 15
picture area --style angular --amount -40 --ridges 3 --area 512,0,512,384
