#!/bin/bash
# Runs a program on a virtual display of its own (Xvfb), with folders of its own for what the web
# engine and the graphics stack keep between runs (XDG_CACHE_HOME, XDG_DATA_HOME). It returns when
# the program, the processes it started and the display's server have all ended, and those folders
# are removed: nothing of the run stays behind, in /tmp or in the home folder. Without Xvfb the
# program runs as it is and its window tests skip.
if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi

# The screen is 1280x1024 pixels unless LARK_SCREEN names another size (WIDTHxHEIGHTxDEPTH).
# The server takes the first free display number and writes it to the pipe; parallel runs never
# race for a number.
exec 3< <(exec Xvfb -displayfd 1 -screen 0 "${LARK_SCREEN:-1280x1024x24}" -dpi 96 -nolisten tcp 2>/dev/null)
server=$!
if ! read -r -u 3 display; then
  echo "run_on_display.sh: Xvfb did not start" >&2
  exit 1
fi
scratch=$(mktemp -d) || { kill "$server"; wait "$server"; exit 1; }

# The program's output passes through a pipe that every process it starts inherits (the web
# engine's helpers among them), so the pipe ends only when the last of them has ended.
DISPLAY=:$display XDG_CACHE_HOME=$scratch/cache XDG_DATA_HOME=$scratch/data "$@" | cat
status=${PIPESTATUS[0]}

kill "$server"
wait "$server"  # the server removes its socket as it ends
rm -rf "$scratch"
exit "$status"
