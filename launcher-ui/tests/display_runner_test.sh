#!/bin/sh
# The display runner leaves nothing behind: when it returns, its X server's socket and lock file
# are gone from /tmp, and so is the folder the program was given for the web engine's cache and
# data, even when a process that the program started writes there after the program has ended
# (as the web engine's helper processes do).
runner=$1
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

out=$("$runner" sh -c '
  echo "${DISPLAY#:} ${XDG_CACHE_HOME:-none} ${XDG_DATA_HOME:-none}"
  # Never write into the user'"'"'s own folders.
  case "$XDG_CACHE_HOME$XDG_DATA_HOME" in "" | "$HOME"/*) exit 0 ;; esac
  (sleep 1; mkdir -p "$XDG_CACHE_HOME/late" "$XDG_DATA_HOME/late") &
')
set -- $out
display=$1 cache=$2 data=$3

[ -n "$display" ] || fail "the program had no display"
[ ! -e "/tmp/.X11-unix/X$display" ] || fail "the display's socket is left: /tmp/.X11-unix/X$display"
[ ! -e "/tmp/.X$display-lock" ] || fail "the display's lock file is left: /tmp/.X$display-lock"
for folder in "$cache" "$data"; do
  case "$folder" in
    none | "$HOME"/*) fail "the web engine keeps its files in the user's own folders" ;;
    *) [ ! -e "$folder" ] && [ ! -e "${folder%/*}" ] || fail "left: ${folder%/*}" ;;
  esac
done
[ $status -ne 0 ] || echo "nothing left behind (display :$display, $cache, $data)"
exit $status
