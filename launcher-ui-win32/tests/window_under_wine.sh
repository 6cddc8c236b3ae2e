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
export -f run
export wine_run program wineserver
"$display_runner" bash -c 'cd "$(dirname "$program")" && run "$@"' run "$@"
