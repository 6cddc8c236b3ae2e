#!/usr/bin/env bash
# The Windows launcher's CPU use while it waits at the login screen under Wine, with the dialog
# (LarkLauncherUI.dll) on a virtual display and, for reference, with the console front-end
# (LarkLauncherUI-term.dll) in the same display: each runs for N seconds (default 10) in a
# temporary game root with no servers, and the user + system time of the launcher's process and of
# the Wine server is read from /proc/<pid>/stat. Reported as a share of one core.
# Usage: launcher-ui-win32/bench/idle_under_wine.sh [seconds]   (after building the windows preset's
# LarkLauncher, LarkLauncherUI and LarkLauncherUI-term)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-10}
build=$top/build/windows
for f in launcher/LarkLauncher.exe launcher/LarkLauncherUI.dll launcher/LarkLauncherUI-term.dll; do
  [ -f "$build/$f" ] || { echo "missing $build/$f: cmake --build build/windows --target LarkLauncher LarkLauncherUI LarkLauncherUI-term"; exit 1; }
done
root=$(mktemp -d -p "$build" idle-bench.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT
export WINEPREFIX=$build/wineprefix-window WINEDEBUG=-all
# Where scripts/wine-run keeps the Wine server's socket folder; the server is found there.
export TMPDIR=$build/wine-tmp
mkdir -p "$TMPDIR"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

run_one() {  # label, LARK_UI value
  local label=$1 ui=$2
  local bank=$root/$label/PatchClient/BankA
  mkdir -p "$bank"
  cp "$build/launcher/LarkLauncher.exe" "$build/launcher/LarkLauncherUI.dll" \
     "$build/launcher/LarkLauncherUI-term.dll" "$bank/"
  echo English > "$root/$label/Lang.txt"
  sed -e "s|<EulaURL path=\"[^\"]*\"/>|<EulaURL path=\"\"/>|" "$top/launcher/data/PatchConfig.xml" > "$bank/PatchConfig.xml"
  mkfifo "$root/$label/stdin"
  sleep $((seconds + 60)) > "$root/$label/stdin" &
  local holder=$!
  (cd "$bank" && LARK_UI=$ui "$top/scripts/wine-run" ./LarkLauncher.exe -r < "$root/$label/stdin" \
      > "$root/$label/out.txt" 2>&1) &
  local runner=$!
  local pid=""
  # The launcher's process is the one Wine runs it in (not the scripts that started it).
  for _ in $(seq 300); do
    for candidate in $(pgrep -f 'LarkLauncher.exe' || true); do
      case "$(readlink "/proc/$candidate/exe" 2>/dev/null)" in *wine*) pid=$candidate ;; esac
    done
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "$label: the launcher did not start"; cat "$root/$label/out.txt"; return 1; }
  sleep 5  # start-up is not part of the idle figure
  local server
  server=$(pgrep -n -x wineserver64 || pgrep -n -x wineserver || true)
  local b1 b2 a1 a2
  b1=$(cpu_ticks "$pid"); b2=$(cpu_ticks "$server")
  sleep "$seconds"
  a1=$(cpu_ticks "$pid"); a2=$(cpu_ticks "$server")
  kill "$pid" 2>/dev/null || true
  kill "$holder" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  awk -v b="$b1" -v a="$a1" -v sb="$b2" -v sa="$a2" -v t="$ticks_per_second" -v s="$seconds" -v l="$label" \
    'BEGIN { printf "%-34s launcher %6.2f%%   wineserver %6.2f%% of one core\n", l, 100 * (a - b) / t / s, 100 * (sa - sb) / t / s }'
}

echo "LarkLauncher.exe idle at the login screen under Wine, ${seconds} s:"
export -f run_one cpu_ticks
export root build top seconds ticks_per_second wineserver
"$top/launcher-ui/tests/run_on_display.sh" bash -c '
  run_one "dialog (LarkLauncherUI.dll)" graphical
  run_one "console (LarkLauncherUI-term.dll)" terminal
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true'
