# The Wine side of running Pellorin.exe on Linux: a private Wine prefix made once
# without dialogs, and a virtual X display when there is no real one to use.
# Sourced by demo.sh and test.sh.

export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: Pellorin needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

pellorin_xvfb_pid=

# Starts Xvfb on a free display number, exports DISPLAY, and stops it when the
# calling script exits.
pellorin_start_xvfb() {
  local fifo display
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pellorin_xvfb_pid=$!
  trap pellorin_stop_xvfb EXIT
  read -r -t 20 display <"$fifo" || { echo "setup: Xvfb did not start" >&2; return 1; }
  rm -f "$fifo"
  export DISPLAY=":$display"
}

# Runs as the EXIT trap: nothing in it may fail the script that is ending.
pellorin_stop_xvfb() {
  [ -n "$pellorin_xvfb_pid" ] || return 0
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  kill "$pellorin_xvfb_pid" 2>/dev/null || true
  wait "$pellorin_xvfb_pid" 2>/dev/null || true
  pellorin_xvfb_pid=
}

# Uses the display the caller has, or a virtual one when DISPLAY is unset.
pellorin_use_display() {
  [ -n "${DISPLAY:-}" ] || pellorin_start_xvfb
}

# Makes (once) and exports a Wine prefix below the build folder $1: one for the
# virtual display, where Wine manages the windows itself ("Managed"=N: it draws
# Windows-style frames, and hiding a window does not wait two seconds for a
# window manager that is not there), and one with Wine's defaults for a desktop.
pellorin_use_prefix() {
  if [ -n "$pellorin_xvfb_pid" ]; then
    export WINEPREFIX=$1/wine-virtual-display
  else
    export WINEPREFIX=$1/wine-desktop
  fi
  [ -f "$WINEPREFIX/.pellorin-ready" ] && return 0
  mkdir -p "$WINEPREFIX"
  echo "setup: creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  # Debian's Wine does not read its own font folder: without Marlett the frames
  # it draws show letters for the caption buttons, and without Tahoma dialogs
  # take a stand-in font.
  cp /usr/share/wine/fonts/marlett.ttf /usr/share/wine/fonts/tahoma*.ttf \
    "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  if [ -n "$pellorin_xvfb_pid" ]; then
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  fi
  wineserver -w
  touch "$WINEPREFIX/.pellorin-ready"
}
