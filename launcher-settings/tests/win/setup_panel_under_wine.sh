#!/usr/bin/env bash
# SetupPanel.exe under Wine, as the Windows launcher starts it from its bank: the questions with
# the current values, answers taken from standard input and kept in the player's registry key, a
# bad answer asked again, and the end of the input changing nothing.
# Usage: setup_panel_under_wine.sh WINE-RUN SetupPanel.exe PatchConfig.xml
set -u
wine_run=$1 panel=$2 config=$3
[ -f "$panel" ] || { echo "SKIP: $panel is not built"; exit 125; }
root=$(mktemp -d /tmp/lark_setup_panel.XXXXXX)
# A registry key of the test's own: the other Windows tests share this Wine prefix.
key="Software\\Halcyra\\LarkspurSettingsTest$$"
cleanup() {
  "$wine_run" reg delete "HKCU\\$key" /f >/dev/null 2>&1
  rm -rf "$root"
}
trap cleanup EXIT
bank=$root/PatchClient/BankA
mkdir -p "$bank"
cp "$panel" "$bank/SetupPanel.exe"
sed "s|<GameSpecificRegistry registry=\"[^\"]*\"/>|<GameSpecificRegistry registry=\"${key//\\/\\\\}\"/>|" \
  "$config" >"$bank/PatchConfig.xml"
grep -qF "LarkspurSettingsTest" "$bank/PatchConfig.xml" || { echo "FAIL: no registry key in the sample"; exit 1; }
printf 'English\n' >"$root/Lang.txt"
cd "$bank"
fail() { echo "FAIL: $*"; exit 1; }

# Enter keeps the language; "lots" is no limit, so it is asked again; then 250 KB/s, 4 sessions
# and a full check on the next update.
out=$(printf '\nlots\n250\n4\ny\n' | "$wine_run" ./SetupPanel.exe 2>&1); rc=$?
[ $rc -eq 125 ] && { echo "SKIP: wine is not installed"; exit 125; }
[ $rc -eq 0 ] || fail "exit code $rc: $out"
grep -qF "Settings saved." <<<"$out" || fail "not saved: $out"
[ "$(grep -c "Download limit in KB/s" <<<"$out")" -eq 2 ] || fail "a bad limit was not asked again: $out"
grep -qF "Ctrl+Z" <<<"$out" || fail "the way out is not the console's: $out"

# The next start shows the answers as the current values, and Enter keeps each of them.
out=$(printf '\n\n\n\n' | "$wine_run" ./SetupPanel.exe 2>&1); rc=$?
grep -qF "[250]" <<<"$out" || fail "the limit was not kept: $out"
grep -qF "[4]" <<<"$out" || fail "the session count was not kept: $out"
grep -qF "[y]" <<<"$out" || fail "the full check was not kept: $out"
[ $rc -eq 0 ] || fail "exit code $rc when every value was kept: $out"
# The end of the input at the first question changes nothing.
out=$("$wine_run" ./SetupPanel.exe </dev/null 2>&1); rc=$?
[ $rc -eq 2 ] || fail "exit code $rc at the end of the input: $out"
grep -qF "Nothing was changed." <<<"$out" || fail "the end of the input: $out"
[ "$(cat "$root/Lang.txt")" = "English" ] || fail "the language file changed: $(cat "$root/Lang.txt")"
echo "ok: questions on the console, answers kept in the registry, a bad answer asked again, the end of the input changes nothing"
echo PASS
