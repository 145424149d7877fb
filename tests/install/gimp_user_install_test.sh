#!/usr/bin/env bash
# tools/install-gimp-plugin in a new HOME whose GIMP has never run: it lets
# GIMP set up its folder, installs the filter there (twice, as after a
# rebuild), and the filter keeps working once the build folder is gone;
# --uninstall removes it and leaves the rest of GIMP's folder. A build
# folder without the bridge is refused and installs nothing.
#   gimp_user_install_test.sh TOOL BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/gimp_run.sh"
tool=$1
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
unset GIMP2_DIRECTORY XDG_CONFIG_HOME
mkdir "$HOME"
folder=$HOME/.config/GIMP/2.10/plug-ins/ondule-ripple

mkdir -p "$work/empty/bin"
if "$tool" "$work/empty" >"$work/refused.log" 2>&1; then
  echo "$tool installed from a build folder without the bridge" >&2
  exit 1
fi
grep -q "$work/empty/bin/ondule-ripple: not found" "$work/refused.log" ||
  { echo "unexpected refusal:" >&2; cat "$work/refused.log" >&2; exit 1; }
[ ! -e "$HOME/.config" ] || { echo "a refused install left $HOME/.config" >&2; exit 1; }

# A copy of the build's files, removed once installed.
mkdir -p "$work/build/bin"
cp "$build"/bin/{ondule-ripple,libondule.so,ondule.rsrc,libtoolbox.so,libtoolbox_font.so} "$work/build/bin/"
[ ! -f "$build/bin/libtoolbox_window.so" ] || cp "$build/bin/libtoolbox_window.so" "$work/build/bin/"
"$tool" "$work/build" >/dev/null
"$tool" "$work/build" >/dev/null
rm -rf "$work/build"
[ -x "$folder/ondule-ripple" ] || { echo "no executable $folder/ondule-ripple" >&2; exit 1; }
leftovers=$(ls -A "$folder/.." | grep -vx ondule-ripple || true)
[ -z "$leftovers" ] || { echo "the install left $leftovers in $folder/.." >&2; exit 1; }

"$build/bin/ondule" --quiet --amount 0 testcard: "$work/card.png"
# GIMP's own folder, found from HOME as GIMP finds it.
gimp_batch "" "$work/run.log" "$(ripple_expression "$work/card.png" "$work/rippled.png")"
[ -s "$work/rippled.png" ] || { echo "GIMP wrote no $work/rippled.png:" >&2; cat "$work/run.log" >&2; exit 1; }
"$build/bin/ondule" --quiet --amount 30 --ridges 5 --style diagonal \
  --interpolation bicubic --edge clamp testcard: "$work/command.png"
if ! differing=$(compare -metric AE "$work/command.png" "$work/rippled.png" null: 2>&1); then
  echo "the user's filter's test card differs from the command's in $differing pixels" >&2
  exit 1
fi

"$tool" --uninstall >/dev/null
[ ! -e "$folder" ] || { echo "--uninstall left $folder" >&2; exit 1; }
[ -d "$HOME/.config/GIMP/2.10/plug-ins" ] || { echo "--uninstall removed GIMP's plug-in folder" >&2; exit 1; }
echo "installed for one user, twice, without the build folder; then uninstalled"
