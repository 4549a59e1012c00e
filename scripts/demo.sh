#!/bin/bash
# Shows Pellorin at work: builds Pellorin.exe, makes the folder demo/ holding it
# and a QuarvelDB database "quarveldb.mdb" with deleted rows (written by the
# Windows jettool's generate, so no sample files are needed), and starts it there
# under Wine. With a display, use the window: Compact, then File, Quit. Without
# one, the program runs on a virtual display and demo_click.exe does the click:
# it presses Compact, prints the message, saves screenshots in demo/screenshots
# and presses OK; the database's size before and after is printed.
set -euo pipefail
pellorin_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$pellorin_root/scripts/packages.sh"
source "$pellorin_root/scripts/wine.sh"
source "$pellorin_root/scripts/build.sh"

demo="$pellorin_root/demo"

pellorin_install_packages
pellorin_build_win
rm -rf "$demo"
mkdir -p "$demo/screenshots"
cp "$pellorin_win_build/app/Pellorin.exe" "$demo/"

windows() { printf 'Z:%s' "$1" | tr / '\\'; }
size() { stat -c %s "$demo/quarveldb.mdb"; }
# A small used database: 2000 order lines written, half of them deleted again.
# Made once the display is settled, as Wine keeps the one its first program saw.
make_database() {
  wine "$pellorin_win_build/tools/jettool.exe" generate --rows 2000 --deleted 50 \
    "$(windows "$demo/quarveldb.mdb")" >/dev/null
  echo "demo: $demo/quarveldb.mdb is $(size) bytes"
}

if [ -n "${DISPLAY:-}" ]; then
  pellorin_use_prefix "$pellorin_win_build"
  make_database
  echo "demo: Pellorin is open on $DISPLAY; click Compact, then File, Quit"
  status=0
  (cd "$demo" && wine Pellorin.exe) || status=$?
  wineserver -w
  # Pellorin ends with the failure's number after a failure report.
  [ "$status" = 0 ] || echo "demo: Pellorin ended with code $status"
else
  pellorin_start_xvfb
  pellorin_use_prefix "$pellorin_win_build"
  make_database
  echo "demo: no display, so Pellorin runs on a virtual one ($DISPLAY)"
  wine "$pellorin_win_build/tests/wine/demo_click.exe" "$(windows "$demo/Pellorin.exe")" \
    "$(windows "$demo/screenshots")"
  for bmp in "$demo"/screenshots/*.bmp; do
    convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
  done
  echo "demo: screenshots: $(ls "$demo"/screenshots/*.png | tr '\n' ' ')"
fi
echo "demo: $demo/quarveldb.mdb is $(size) bytes"
ls -l "$demo"
