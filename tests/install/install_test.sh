#!/usr/bin/env bash
# The command installed under a prefix, then moved elsewhere, still finds
# its plug-in, its toolbox library and its resources, and filters the test
# card; so do the four files copied together. No search path is absolute.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
(cd / && "$work/moved/bin/ondule" --quiet --amount 30 testcard: "$work/installed.png")
# The modules from lib/ondule: a JPEG's metadata, and TIFF.
(cd / && "$work/moved/bin/ondule" --quiet testcard: "$work/card.jpg" &&
  "$work/moved/bin/ondule" --quiet "$work/card.jpg" "$work/card.tif")

mkdir "$work/copied"
cp "$build"/bin/{ondule,libondule.so,libtoolbox.so,ondule.rsrc} "$work/copied/"
(cd / && "$work/copied/ondule" --quiet --amount 30 testcard: "$work/copied.png")
cmp "$work/installed.png" "$work/copied.png"

# Every entry of every search path starts at the file's own folder: no
# absolute path into a build folder, no empty entry (the current folder).
for file in "$work"/moved/bin/ondule "$work"/moved/lib/ondule/*.so; do
  paths=$(readelf -d "$file" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]$/\2/p')
  IFS=: read -r -a entries <<<"$paths:"
  for entry in "${entries[@]}"; do
    case $entry in
      '$ORIGIN'*) ;;
      *) echo "$file: search path entry '$entry' in [$paths] is not relative to the file" >&2; exit 1 ;;
    esac
  done
done
echo "installed, moved and copied: the test card filtered alike"
