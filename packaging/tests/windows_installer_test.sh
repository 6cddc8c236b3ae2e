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
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
cleanup() {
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

echo "=== the shortcut's program starts the bank AppStart.dat names"
# The launcher writes its log in its own folder as soon as it starts; without a player at the
# terminal it then closes. BankB holds a copy, as after a self-update.
mkdir -p "$game/PatchClient/BankB"
cp "$bank"/* "$game/PatchClient/BankB/"
printf './PatchClient/BankB/LarkLauncher.exe -r -s' >"$game/AppStart.dat"
rm -f "$bank/LarkLauncher.Log.txt"
wine_run "$game/LarkStart.exe" </dev/null >/dev/null 2>&1 || fail "LarkStart.exe ended with $?"
for _ in $(seq 150); do
  [ -f "$game/PatchClient/BankB/LarkLauncher.Log.txt" ] && break
  sleep 0.2
done
[ -f "$game/PatchClient/BankB/LarkLauncher.Log.txt" ] || fail "the launcher in BankB did not start"
[ -f "$bank/LarkLauncher.Log.txt" ] && fail "the launcher in BankA started although AppStart.dat names BankB"
settle
# AppStart.dat pointing outside the game folder is not followed: BankA starts.
printf './../../windows/system32/notepad.exe -r' >"$game/AppStart.dat"
rm -f "$game/PatchClient/BankB/LarkLauncher.Log.txt"
wine_run "$game/LarkStart.exe" </dev/null >/dev/null 2>&1 || fail "LarkStart.exe ended with $?"
for _ in $(seq 150); do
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
