#!/bin/sh
# Runs the Wine test driver for ctest: passes the build's paths to it as Windows
# paths, lends it a drive letter mapped to an empty folder for the drive-root
# case and a small file system for the disk-full cases, and turns the
# screenshots it saves into PNG files.
# Needs WINEPREFIX and DISPLAY, as scripts/test.sh sets them.
# Usage: run_wine_tests.sh DRIVER PROGRAM JETTOOL FIXTURES SCREENSHOTS [gtest flags]
set -eu
driver=$1 program=$2 jettool=$3 fixtures=$4 screenshots=$5
shift 5
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "WINEPREFIX or DISPLAY unset: run the Wine tests through scripts/test.sh" >&2
  exit 1
fi

# Wine's drive Z: is the Unix root.
windows_path() {
  [ -z "$1" ] || printf 'Z:%s' "$1" | tr / '\\'
}

root=$(mktemp -d)
letter=
for candidate in q r s t u v w; do
  # A letter whose link dangles counts as taken: -e follows links, -L does not.
  if [ ! -e "$WINEPREFIX/dosdevices/$candidate:" ] && [ ! -L "$WINEPREFIX/dosdevices/$candidate:" ]; then
    letter=$candidate
    ln -s "$root" "$WINEPREFIX/dosdevices/$letter:"
    break
  fi
done
# A small file system of its own for the disk-full cases, where the machine lets
# us mount one (root); elsewhere those cases skip and say why.
small=$(mktemp -d)
small_disk=
if mount -t tmpfs -o size=16m pellorin-small-disk "$small" 2>/dev/null; then
  small_disk=$(windows_path "$small")
else
  echo "run_wine_tests: mounting a small file system was refused; the disk-full cases skip" >&2
fi
cleanup() {
  if [ -n "$letter" ]; then rm -f "$WINEPREFIX/dosdevices/$letter:"; fi
  rm -rf "$root"
  if [ -n "$small_disk" ]; then umount "$small" || true; fi
  rmdir "$small" 2>/dev/null || true
}
trap cleanup EXIT

rm -rf "$screenshots"
mkdir -p "$screenshots"
status=0
wine "$driver" "--program=$(windows_path "$program")" "--jettool=$(windows_path "$jettool")" \
  "--fixtures=$(windows_path "$fixtures")" "--screenshots=$(windows_path "$screenshots")" \
  "--drive-root=${letter:+$(echo "$letter" | tr a-z A-Z):\\}" "--small-disk=$small_disk" "$@" || status=$?

for bmp in "$screenshots"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
exit $status
