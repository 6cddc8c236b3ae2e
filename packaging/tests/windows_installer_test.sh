#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh prefix of its own: installed silently into a game
# folder whose name has blanks and non-ASCII letters, installed again over a launcher that updated
# itself, the Start-menu shortcut's program run (it must start the bank AppStart.dat names, else
# BankA), then uninstalled silently.
# Usage: windows_installer_test.sh SOURCE_DIR INSTALLER.exe
set -uo pipefail
src=$1
installer=$2
if ! command -v wine >/dev/null 2>&1 && [ ! -x /usr/lib/wine/wine64 ]; then
  echo "SKIPPED: Wine is not installed, so the Windows installer was not tried"
  exit 0
fi
[ -f "$installer" ] || { echo "FAILED: no installer $installer"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/larkspur-installer.XXXXXX")
export WINEPREFIX=$work/prefix
# The Wine server's socket folder where scripts/wine-run keeps it, for the wineserver calls made
# here too: none is left in /tmp.
export TMPDIR=$work/wine-tmp
mkdir -p "$TMPDIR"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# "ok" for a group of checks only when none of them failed since the last group.
passed_at=0
pass() {
  [ $failures -eq $passed_at ] && echo "ok: $*"
  passed_at=$failures
}
# Ends every Wine process of the prefix and the server, which writes the registry files.
settle() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
}
# Non-ASCII file names reach Wine intact in a UTF-8 locale.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
wine_run() { timeout 180 "$src/scripts/wine-run" "$@"; }

cp "$installer" "$work/LarkspurSetup.exe"
folder='C:\Lark Spür Gämes\Game'
game="$WINEPREFIX/drive_c/Lark Spür Gämes/Game"
bank="$game/PatchClient/BankA"

echo "=== silent install into $folder"
# The folder is chosen through the installer's remembered location: "/D=" takes a folder with
# blanks only unquoted, and Wine quotes an argument with blanks.
wine_run reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Larkspur' \
  /v InstallLocation /d "$folder" /f >/dev/null || fail "reg add ended with $?"
wine_run "$work/LarkspurSetup.exe" /S || fail "the installer ended with $?"
settle
for f in PatchClient/BankA/LarkLauncher.exe PatchClient/BankA/LarkLauncherUI.dll PatchClient/BankA/Root.wad \
  PatchClient/BankA/SetupPanel.exe \
  PatchClient/BankA/PatchConfig.xml LarkStart.exe "Uninstall Larkspur.exe"; do
  [ -f "$game/$f" ] || fail "the installer did not install $f"
done
cmp -s "$src/packaging/PatchConfig-windows.xml" "$bank/PatchConfig.xml" ||
  fail "PatchConfig.xml is not the one named at build time"
shortcut=$(find "$WINEPREFIX/drive_c/users" -path '*Start Menu/Programs/Larkspur/Larkspur.lnk' | head -n 1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Larkspur'
query=$(wine_run reg query "$uninstall_key" 2>/dev/null | tr -d '\r')
grep -q 'DisplayName.*Larkspur' <<<"$query" || fail "no uninstaller registered: $query"
grep -qF 'Uninstall Larkspur.exe" /S' <<<"$query" ||
  fail "the uninstaller is not registered with its silent form: $query"
pass "installed, with shortcut and uninstaller"

settle
echo "=== the launcher updated itself; the installer runs again"
cp "$bank/LarkLauncherUI.dll" "$work/LarkLauncherUI.dll"
# A file the launcher's update made newer stays; the rest is repaired.
printf 'updated window library' >"$bank/LarkLauncherUI.dll"
touch -d '+1 day' "$bank/LarkLauncherUI.dll"
rm "$bank/Root.wad"
wine_run "$work/LarkspurSetup.exe" /S || fail "the second install ended with $?"
[ "$(cat "$bank/LarkLauncherUI.dll")" = "updated window library" ] ||
  fail "installing again replaced a file the launcher had updated"
[ -f "$bank/Root.wad" ] || fail "installing again did not put back a missing file"
# The real window library again, for the runs below.
cp "$work/LarkLauncherUI.dll" "$bank/LarkLauncherUI.dll"
pass "installing twice"

echo "=== the shortcut's program against larkserver on loopback: sign-in, self-update, patch, play"
# The operator's side from the Linux build: a game build with a launcher package (its notes, so
# the launcher updates itself into BankB) and the sample game as Bin/LarkGame.exe.
lb=$src/build/default
gb=$work/gamebuild
mkdir -p "$gb/Launcher"
cp -r "$src/tools/larkpublish/sample/game/." "$gb/"
"$lb/tools/larkwad/larkwad" pack "$src/data" "$gb/Data/Root.wad" >/dev/null || fail "larkwad pack"
echo "Larkspur launcher notes, build 2" >"$gb/Launcher/LauncherNotes.txt"
cp "$src/build/windows/tools/larkgame/larkgame.exe" "$gb/Bin/LarkGame.exe" || fail "no larkgame.exe in the Windows build"
printf 'package PatchClient required\nplain Launcher/LauncherNotes.txt LauncherNotes.txt\npackage Base required\nplain Readme.txt\ngzip  Bin/\ngzip  Data/Strings.txt\nwad   Data/Root.wad\n' >"$work/manifest.txt"
"$lb/tools/larkpublish/larkpublish" --build "$gb" --manifest "$work/manifest.txt" --repository "$work/repository" \
  --data "$lb/data" --locale English >/dev/null || fail "larkpublish"
echo "swordfish" | "$lb/tools/larkserver/larkserver" add-account --accounts "$work/accounts.txt" --name Rowan \
  --id 4242 --paying 1 >/dev/null || fail "add-account"
"$lb/tools/larkserver/larkserver" serve --data "$lb/data" --accounts "$work/accounts.txt" --login-port 0 \
  --patch-port 0 --http-port 0 --repository "$work/repository" --log "$work/LarkServer.Log.txt" \
  >"$work/server.out" 2>&1 &
server=$!
login_port="" patch_port=""
for _ in $(seq 100); do
  login_port=$(sed -n 's/^larkserver: login server listening on .*:\([0-9]*\)$/\1/p' "$work/server.out")
  patch_port=$(sed -n 's/^larkserver: patch server listening on .*:\([0-9]*\)$/\1/p' "$work/server.out")
  [ -n "$login_port" ] && [ -n "$patch_port" ] && break
  sleep 0.1
done
# The ports the operator would have named in the installer's settings file.
sed -i -e "s|<PatchServerPort port=\"[0-9]*\"/>|<PatchServerPort port=\"$patch_port\"/>|" \
  -e "s|<LoginPort port=\"[0-9]*\"/>|<LoginPort port=\"$login_port\"/>|" \
  -e "s|<EulaURL path=\"[^\"]*\"/>|<EulaURL path=\"\"/>|" "$bank/PatchConfig.xml"
# start_player OUTPUT: the shortcut's program with the player's input (account and password;
# Enter once the game is ready); the input stays open until then.
start_player() {
  local out=$1
  rm -f "$work/stdin"
  mkfifo "$work/stdin"
  (cd "$game" && HY_HOSTNAME=localhost timeout 300 "$src/scripts/wine-run" "$game/LarkStart.exe" \
    <"$work/stdin" >"$out" 2>&1) &
  exec 5>"$work/stdin"
  printf 'Rowan\nswordfish\n' >&5
  for _ in $(seq 1800); do
    grep -q 'Press Enter to play' "$out" && break
    grep -q '^Page: .*/error/' "$out" && break
    sleep 0.1
  done
  # Under Wine the BankA launcher, waiting for its successor, may still hold a read of the
  # input and take the first Enter: Enter is given again while the game has not started.
  for _ in 1 2 3; do
    printf '\n' >&5
    for _ in $(seq 50); do
      tr -d '\r' <"$out" | grep -q '^larkgame: ' && break 2
      sleep 0.1
    done
  done
  exec 5>&-
  sleep 1
  settle
}
start_player "$work/first.out"
[ "$(cat "$game/PatchClient/BankB/LauncherNotes.txt" 2>/dev/null)" = "Larkspur launcher notes, build 2" ] ||
  fail "the launcher did not update itself into BankB"
for f in Readme.txt Bin/LarkGame.exe Data/Strings.txt Data/Root.wad; do
  cmp -s "$gb/$f" "$game/$f" || fail "the launcher did not patch $f"
done
tr -d '\r' <"$work/first.out" | grep -q '^larkgame: ' || fail "the game did not start"
[ "$(cat "$game/AppStart.dat" 2>/dev/null)" = "./PatchClient/BankB/LarkLauncher.exe -r -s" ] ||
  fail "AppStart.dat holds '$(cat "$game/AppStart.dat" 2>/dev/null)'"
[ $failures -eq $passed_at ] || { echo "--- the player's console:"; cat "$work/first.out"; }
pass "signed in, updated into BankB, patched and played"

# The next start from the shortcut runs the launcher AppStart.dat names.
touch -d '2001-01-01' "$bank/LarkLauncher.Log.txt" "$game/PatchClient/BankB/LarkLauncher.Log.txt"
start_player "$work/second.out"
[ "$(stat -c %Y "$game/PatchClient/BankB/LarkLauncher.Log.txt")" -gt 978307200 ] ||
  fail "the second start did not run the launcher in BankB"
[ "$(stat -c %Y "$bank/LarkLauncher.Log.txt")" -le 978307200 ] || fail "the second start ran the launcher in BankA"
tr -d '\r' <"$work/second.out" | grep -q '^larkgame: ' || fail "the second start did not play"
kill $server 2>/dev/null
wait $server 2>/dev/null
pass "the next start runs the bank AppStart.dat names"

# AppStart.dat pointing outside the game folder is not followed: BankA starts.
printf './../../windows/system32/notepad.exe -r' >"$game/AppStart.dat"
rm -f "$bank/LarkLauncher.Log.txt"
wine_run "$game/LarkStart.exe" </dev/null >/dev/null 2>&1 || fail "LarkStart.exe ended with $?"
for _ in $(seq 300); do
  [ -f "$bank/LarkLauncher.Log.txt" ] && break
  sleep 0.2
done
[ -f "$bank/LarkLauncher.Log.txt" ] || fail "an unusable AppStart.dat did not fall back on BankA"
settle
pass "the shortcut's program follows AppStart.dat"

echo "=== silent uninstall"
wine_run "$game/Uninstall Larkspur.exe" /S || fail "the uninstaller ended with $?"
# The uninstaller copies itself away and goes on from there: wait for it to finish.
for _ in $(seq 100); do
  [ -e "$game" ] || break
  sleep 0.2
done
settle
[ -e "$game" ] && fail "the uninstaller left $(find "$game" | head -n 5)"
[ -n "$shortcut" ] && [ -e "$shortcut" ] && fail "the uninstaller left the shortcut"
wine_run reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstaller left its registry key"
pass "uninstalled"

echo
if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all installer checks passed"
