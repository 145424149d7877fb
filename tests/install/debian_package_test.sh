#!/usr/bin/env bash
# The Debian packages as `cpack -G DEB` makes them, in a folder of their
# own: stripped binaries, each package's copyright (machine-readable) and
# changelog.gz (the same bytes for the same version), no maintainer script
# (lib/ondule is private: no ldconfig), the usual modes and owners, the
# libraries of the modules among the dependencies, and lintian with neither
# an error nor a warning.
#   debian_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
packages=(ondule)
[[ -x $build/bin/ondule-ripple ]] && packages+=(gimp-plugin-ondule)

for package in "${packages[@]}"; do
  deb=$work/${package}_${version}_amd64.deb
  [[ -f $deb ]] || { fail "$deb was not made"; continue; }
  root=$work/$package
  dpkg-deb -x "$deb" "$root"

  # Only the control file and the sums: no postinst, postrm, triggers or shlibs.
  control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
  [[ $control == "control md5sums " ]] || fail "$package: control files '$control', expected only control and md5sums"

  while IFS= read -r line; do
    read -r mode owner _ _ _ path <<<"$line"
    path=${path#./}
    if [[ $mode == d* ]]; then
      expected=drwxr-xr-x
    elif file -b "$root/$path" | grep -q 'ELF.*executable'; then
      expected=-rwxr-xr-x
    else
      expected=-rw-r--r--
    fi
    [[ $mode == "$expected" ]] || fail "$package: $path is $mode, expected $expected"
    [[ $owner == root/root ]] || fail "$package: $path belongs to $owner"
    if [[ $mode != d* ]] && file -b "$root/$path" | grep -q '^ELF'; then
      sections=$(readelf -S --wide "$root/$path")
      grep -qE ' \.(symtab|debug_info) ' <<<"$sections" && fail "$package: $path is not stripped"
    fi
  done < <(dpkg-deb -c "$deb")

  doc=$root/usr/share/doc/$package
  [[ $(head -n1 "$doc/copyright" 2>/dev/null) == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "$package: $doc/copyright is missing or not in the machine-readable format"
  if gzip -t "$doc/changelog.gz" 2>/dev/null; then
    # gzip -n: no file name (flag byte 0) and no time (bytes 4 to 7).
    header=$(head -c 8 "$doc/changelog.gz" | od -An -tx1 | tr -d ' \n')
    [[ ${header:6:10} == 0000000000 ]] || fail "$package: changelog.gz holds a name or a time ($header)"
    [[ $(zcat "$doc/changelog.gz" | head -n1) == "ondule ($version) unstable; urgency=medium" ]] ||
      fail "$package: changelog.gz does not start with version $version"
  else
    fail "$package: no $doc/changelog.gz"
  fi

  # The libraries that only the toolbox's modules link are still needed.
  if [[ $package == ondule ]]; then
    needed=(libfreetype6)
    [[ -f $build/bin/libtoolbox_window.so ]] && needed+=(libsdl2-2.0-0)
    depends=" $(dpkg-deb -f "$deb" Depends),"
    for library in "${needed[@]}"; do
      [[ $depends == *" $library "* || $depends == *" $library,"* ]] ||
        fail "$package: Depends lacks $library:$depends"
    done
  fi
done

# Info tags (hardening, the .comment section) are advice, not faults.
command -v lintian >/dev/null || fail "lintian is not installed (tools/packages.txt)"
findings=$(lintian --tag-display-limit 0 "$work"/*.deb 2>&1 | grep -E '^[EW]: ' || true)
[[ -z $findings ]] || fail "lintian: $findings"

exit $failed
