#!/usr/bin/env bash
# The Debian package of a build: made with cpack, its dependencies checked
# against the machine's installed packages, unpacked in a scratch root with
# dpkg -x, and the programs from that root run: --version, a small package
# made by the installed pack and extracted by the installed extractor, and
# the bash completions.
#
#   tests/install/deb_test.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
work=$build/deb-test
rm -rf "$work"
mkdir -p "$work"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/package/*.deb)

# Every dependency the package states is satisfied here, libbz2's among them.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in *libbz2*) ;; *) echo "no libbz2 dependency" >&2; exit 1 ;; esac
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
  name=$(echo "$entry" | sed -E 's/^ *([^ (|]+).*/\1/')
  # One line per architecture installed.
  dpkg-query -W -f='${Status}\n' "$name" 2>/dev/null | grep -qx 'install ok installed' ||
    { echo "dependency $name is not installed" >&2; exit 1; }
done

dpkg -x "$deb" "$work/root"
root=$work/root
for path in usr/bin/extractor usr/bin/pack usr/share/man/man1/extractor.1 usr/share/man/man1/pack.1 \
  usr/share/bash-completion/completions/extractor usr/share/bash-completion/completions/pack; do
  [ -e "$root/$path" ] || { echo "missing from the package: $path" >&2; exit 1; }
done

version=$("$root/usr/bin/extractor" --version)
[[ $version == "extractor "* ]] || { echo "unexpected version: $version" >&2; exit 1; }

mkdir -p "$work/tree/sub"
printf 'installed\n' >"$work/tree/sub/a.txt"
printf 'pw\n' >"$work/pw"
"$root/usr/bin/pack" --password-file "$work/pw" "$work/tree" "$work/tree.pkg"
"$root/usr/bin/extractor" --batch -q -p "$work/pw" -d "$work/out/new" "$work/tree.pkg"
cmp "$work/tree/sub/a.txt" "$work/out/new/sub/a.txt"

# The completions offer options and their values.
completions=$(bash -c '
  source "$1/usr/share/bash-completion/completions/extractor"
  COMP_WORDS=(extractor --over); COMP_CWORD=1; _extractor; echo "${COMPREPLY[*]}"
  source "$1/usr/share/bash-completion/completions/pack"
  COMP_WORDS=(pack --mode c); COMP_CWORD=2; _pack; echo "${COMPREPLY[*]}"' _ "$root")
[ "$completions" = $'--overwrite\ncbc cfb' ] || { echo "unexpected completions: $completions" >&2; exit 1; }
echo "package $(basename "$deb") installs and runs"
