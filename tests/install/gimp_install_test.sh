#!/usr/bin/env bash
# The GIMP bridge installed under a prefix, then moved elsewhere: it lies in
# GIMP's folder-per-plug-in layout, alone in its folder, finds the toolbox
# library of the prefix (not the build folder's), and a GIMP whose plug-in
# folder links it registers the filter and runs it, loading the plug-in and
# its resources from the prefix, to the same pixels as the command.
#   gimp_install_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/gimp_run.sh"
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
mv "$work/prefix" "$work/moved"
folder=$work/moved/lib/gimp/2.0/plug-ins/ondule-ripple
bridge=$folder/ondule-ripple
[ -x "$bridge" ] || { echo "no executable $bridge" >&2; exit 1; }
# Alone in its folder: the plug-in and the toolbox come from lib/ondule,
# with no second copy beside the bridge to be loaded instead.
others=$(ls -A "$folder" | grep -vx ondule-ripple || true)
[ -z "$others" ] || { echo "$folder holds more than the bridge: $others" >&2; exit 1; }

# Every search path entry starts at the bridge's own folder.
paths=$(readelf -d "$bridge" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]$/\2/p')
IFS=: read -r -a entries <<<"$paths:"
for entry in "${entries[@]}"; do
  case $entry in
    '$ORIGIN'*) ;;
    *) echo "$bridge: search path entry '$entry' in [$paths] is not relative to it" >&2; exit 1 ;;
  esac
done
libraries=$(cd / && ldd "$bridge")
if grep -q 'not found' <<<"$libraries"; then
  echo "$bridge: unresolved libraries:" >&2
  echo "$libraries" >&2
  exit 1
fi
toolbox=$(sed -n 's/^\s*libtoolbox\.so => \(\S*\) .*/\1/p' <<<"$libraries")
if [ "$(realpath "$toolbox")" != "$work/moved/lib/ondule/libtoolbox.so" ]; then
  echo "$bridge: libtoolbox.so resolves to '$toolbox', not the prefix's lib/ondule" >&2
  exit 1
fi

"$work/moved/bin/ondule" --quiet --amount 0 testcard: "$work/card.png"
gimp_fresh_folder "$work/gimp"
ln -s "$folder" "$work/gimp/plug-ins/ondule-ripple"
gimp_batch "$work/gimp" "$work/run.log" "$(ripple_expression "$work/card.png" "$work/rippled.png")"
[ -s "$work/rippled.png" ] || { echo "GIMP wrote no $work/rippled.png:" >&2; cat "$work/run.log" >&2; exit 1; }
# The same pixels as the installed command's with the same parameters.
"$work/moved/bin/ondule" --quiet --amount 30 --ridges 5 --style diagonal \
  --interpolation bicubic --edge clamp testcard: "$work/command.png"
if ! differing=$(compare -metric AE "$work/command.png" "$work/rippled.png" null: 2>&1); then
  echo "the installed bridge's test card differs from the command's in $differing pixels" >&2
  exit 1
fi
echo "installed and moved: GIMP registers the bridge, which filters the test card as the command does"
