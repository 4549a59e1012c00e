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

pellorin_stop_xvfb() {
  [ -n "$pellorin_xvfb_pid" ] || return 0
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  kill "$pellorin_xvfb_pid" 2>/dev/null
  wait "$pellorin_xvfb_pid" 2>/dev/null
  pellorin_xvfb_pid=
}

# Uses the display the caller has, or a virtual one when DISPLAY is unset.
pellorin_use_display() {
  [ -n "${DISPLAY:-}" ] || pellorin_start_xvfb
}

# Makes (once) and exports the Wine prefix $1. Wine draws its own Windows-style
# frames ("Decorated"=N), so windows look the same with or without a window manager
# and screenshots of a bare virtual display show title bars and borders.
pellorin_use_prefix() {
  export WINEPREFIX=$1
  [ -f "$WINEPREFIX/.pellorin-ready" ] && return 0
  mkdir -p "$WINEPREFIX"
  echo "setup: creating the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.pellorin-ready"
}
