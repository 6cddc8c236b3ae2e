#!/usr/bin/env bash
# A configuration the Windows launcher cannot read, under Wine on a display of its own: the problem
# is shown in a message box as well as on standard error, the launcher waits for the player to
# close it (Enter), and then ends with 1.
# Usage: startup_box_under_wine.sh RUN-ON-DISPLAY WINE-RUN LarkLauncher.exe
set -u
display_runner=$1 wine_run=$2 launcher=$3
[ -f "$launcher" ] || { echo "SKIP: $launcher is not built"; exit 125; }
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed"; exit 125; }
command -v xdotool >/dev/null 2>&1 || { echo "SKIP: xdotool is not installed"; exit 125; }
root=$(mktemp -d /tmp/lark_wine_box.XXXXXX)
trap 'rm -rf "$root"' EXIT
bank=$root/PatchClient/BankA
mkdir -p "$bank"
name=LarkLauncher_$(basename "$root" | cut -d. -f2).exe
cp "$launcher" "$bank/$name"
printf '<PatchConfig><broken' >"$bank/PatchConfig.xml"
# A Wine prefix of its own: Wine's desktop process holds the display it first saw, so
# its server is ended before this display goes (as the window tests do with theirs).
build=$(cd "$(dirname "$launcher")/.." && pwd)
export WINEPREFIX=$build/wineprefix-window TMPDIR=$build/wine-tmp
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
export wine_run name bank wineserver
"$display_runner" bash -c '
  fail() { echo "FAIL: $*"; exit 1; }
  cd "$bank"
  env -u LARK_NO_MESSAGE_BOX "$wine_run" "./$name" >out.txt 2>&1 &
  launcher=$!
  box=""
  for _ in $(seq 600); do
    box=$(xdotool search --name "^Larkspur launcher\$" 2>/dev/null | head -1)
    [ -n "$box" ] && break
    kill -0 $launcher 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$box" ] || { kill $launcher 2>/dev/null; "$wineserver" -k; fail "no message box: $(cat out.txt)"; }
  sleep 1
  kill -0 $launcher 2>/dev/null || fail "the launcher did not wait for the box to be closed"
  xdotool windowactivate --sync "$box" >/dev/null 2>&1
  xdotool key --window "$box" Return
  for _ in $(seq 300); do kill -0 $launcher 2>/dev/null || break; sleep 0.1; done
  kill -0 $launcher 2>/dev/null && { kill $launcher; "$wineserver" -k; fail "Enter did not close the box"; }
  wait $launcher
  rc=$?
  [ $rc -eq 1 ] || fail "exit code $rc after the box"
  "$wineserver" -k >/dev/null 2>&1
  "$wineserver" -w >/dev/null 2>&1
  grep -qF "\\BankA\\PatchConfig.xml is not valid XML" out.txt || fail "the problem is not on standard error: $(cat out.txt)"
  echo "ok: the box shows the problem, waits for Enter, and the launcher ends with 1"
'
status=$?
[ $status -eq 0 ] && echo PASS
exit $status
