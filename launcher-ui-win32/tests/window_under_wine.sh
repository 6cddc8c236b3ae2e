#!/usr/bin/env bash
# Runs the Win32 window's test program under Wine on a virtual display of its own.
# Usage: window_under_wine.sh RUN-ON-DISPLAY WINE-RUN PROGRAM.exe [ARGS]
# The window tests use a Wine prefix of their own, whose server (and Wine's desktop process, which
# holds the display) is ended before the display goes: a later run on another display starts anew.
set -u
display_runner=$1 wine_run=$2 program=$3
shift 3
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed"; exit 125; }
build=$(cd "$(dirname "$program")/.." && pwd)
export WINEPREFIX=$build/wineprefix-window
# Where scripts/wine-run keeps the Wine server's socket folder; the server is found there.
export TMPDIR=$build/wine-tmp
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
run() {
  "$wine_run" "$program" "$@"
  status=$?
  "$wineserver" -k >/dev/null 2>&1
  "$wineserver" -w >/dev/null 2>&1
  return $status
}
# Where xdotool is installed it types into the window for the test that asks for it (the test
# writes the marker file once the window is up).
typist() {
  for _ in $(seq 3000); do [ -f "$LARK_XDOTOOL_MARKER" ] && break; sleep 0.1; done
  [ -f "$LARK_XDOTOOL_MARKER" ] || return 0
  local window
  window=$(xdotool search --name '^Larkspur$' | head -1)
  [ -n "$window" ] || return 0
  xdotool windowfocus --sync "$window" type --delay 40 'x do'
  xdotool key Return
}
export LARK_XDOTOOL_MARKER=""
if command -v xdotool >/dev/null 2>&1; then
  LARK_XDOTOOL_MARKER=$build/xdotool-ready.$$
  rm -f "$LARK_XDOTOOL_MARKER"
fi
export -f run typist
export wine_run program wineserver
"$display_runner" bash -c '
  [ -n "$LARK_XDOTOOL_MARKER" ] && { typist & }
  cd "$(dirname "$program")" && run "$@"
  status=$?
  [ -n "$LARK_XDOTOOL_MARKER" ] && touch "$LARK_XDOTOOL_MARKER"  # the typist ends at once
  wait
  exit $status' run "$@"
status=$?
[ -n "$LARK_XDOTOOL_MARKER" ] && rm -f "$LARK_XDOTOOL_MARKER"
exit $status
