#!/bin/bash
# Builds a release: Pellorin.exe and jettool.exe for 32-bit Windows, a README for
# the user who unpacks them beside QuarvelDB, and SHA256SUMS.txt, packed as
# pellorin-VERSION.zip (VERSION from resources/version.h, the file the version block
# is built from). The zip lands in the release folder beside the other builds
# ($PELLORIN_BUILD-release, or build-release/ in the tree); its path and SHA-256
# are printed last. Installs what is missing first, as test.sh does.
set -euo pipefail
pellorin_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$pellorin_root/scripts/packages.sh"
source "$pellorin_root/scripts/build.sh"

version=$(sed -n 's/^#define PELLORIN_VERSION_TEXT "\(.*\)"$/\1/p' "$pellorin_root/resources/version.h")
[ -n "$version" ] || { echo "release: no PELLORIN_VERSION_TEXT in resources/version.h" >&2; exit 1; }
name=pellorin-$version
release=$pellorin_build_prefix-release
stage=$release/$name

pellorin_install_packages
pellorin_build_win

rm -rf "$stage" "$release/$name.zip"
mkdir -p "$stage"
cp "$pellorin_win_build/app/Pellorin.exe" "$stage/"
i686-w64-mingw32-strip -o "$stage/jettool.exe" "$pellorin_win_build/tools/jettool.exe"
# Windows line ends, for every text editor a user may open it with.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$pellorin_root/docs/release-readme.txt" >"$stage/README.txt"
(cd "$stage" && sha256sum Pellorin.exe jettool.exe README.txt | sed 's/$/\r/' >SHA256SUMS.txt)

# The files carry the time of the last commit rather than of this build.
stamp=$(git -C "$pellorin_root" log -1 --format=%cd --date=iso 2>/dev/null || date -u '+%Y-%m-%d %H:%M:%S +0000')
(cd "$release" && cmake -E tar cf "$name.zip" --format=zip --mtime="$stamp" "$name")
echo "release: $release/$name.zip"
(cd "$release" && sha256sum "$name.zip")
