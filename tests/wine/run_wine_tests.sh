#!/bin/sh
# Runs the Wine test driver for ctest: passes the build's paths to it as Windows
# paths, lends it a drive letter mapped to an empty folder for the drive-root
# case, and turns the screenshots it saves into PNG files.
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
cleanup() {
  if [ -n "$letter" ]; then rm -f "$WINEPREFIX/dosdevices/$letter:"; fi
  rm -rf "$root"
}
trap cleanup EXIT

rm -rf "$screenshots"
mkdir -p "$screenshots"
status=0
wine "$driver" "--program=$(windows_path "$program")" "--jettool=$(windows_path "$jettool")" \
  "--fixtures=$(windows_path "$fixtures")" "--screenshots=$(windows_path "$screenshots")" \
  "--drive-root=${letter:+$(echo "$letter" | tr a-z A-Z):\\}" "$@" || status=$?

for bmp in "$screenshots"/*.bmp; do
  [ -e "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
exit $status
