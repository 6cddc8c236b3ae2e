#!/usr/bin/env bash
# The Debian packages, as a player and an operator get them: made by scripts/package from this
# build, their contents and control data read back with dpkg-deb, checked by lintian (no errors),
# the desktop entries and AppStream metadata validated, the service's options checked, and the
# `larkspur` starter of the unpacked package run against game folders of its own.
# Usage: debian_packages_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/larkspur-packages.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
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

echo "=== scripts/package"
if ! LARKSPUR_BUILD=$build "$src/scripts/package" "$work/debs"; then
  echo "FAILED: scripts/package"
  exit 1
fi
deb() { ls "$work/debs/$1"_*.deb 2>/dev/null | head -n 1; }
larkspur=$(deb larkspur)
server=$(deb larkspur-server)
host=$(deb larkspur-host)
[ -n "$larkspur" ] && [ -n "$server" ] || { echo "FAILED: larkspur and larkspur-server were not made"; exit 1; }

# expect_files DEB PATH...: each path is in the package.
expect_files() {
  local pkg=$1
  shift
  local listing
  listing=$(dpkg-deb -c "$pkg" | awk '{ p = $6; sub(/^\.\//, "/", p); sub(/\/$/, "", p); print p }')
  local missing=0
  for path in "$@"; do
    grep -qxF "$path" <<<"$listing" || { fail "$(basename "$pkg") lacks $path"; missing=1; }
  done
  [ $missing -eq 0 ] && pass "$(basename "$pkg") holds its $# expected files"
  # Only the usual places: nothing of the build tree, nothing in /usr/local or /opt.
  local odd
  odd=$(grep -vE '^/(usr/(bin|lib|share)|etc|lib/systemd/system)(/|$)|^/$|^/usr$|^/lib$|^/lib/systemd$' <<<"$listing")
  [ -z "$odd" ] || fail "$(basename "$pkg") installs outside the usual places: $odd"
}

echo "=== contents (dpkg-deb -c)"
launcher_files=(LarkLauncher libLarkLauncherUI.so libLarkLauncherUI-term.so Root.wad
  fonts/LarkFancy.otf fonts/ComicNeue-Bold.otf resources/localnews.htm resources/icon.png)
icons=()
for size in 16 22 24 32 48 64 128; do
  icons+=("/usr/share/icons/hicolor/${size}x${size}/apps/com.halcyra.Larkspur.png")
done
expect_files "$larkspur" /usr/bin/larkspur /etc/larkspur/PatchConfig.xml \
  "${launcher_files[@]/#//usr/lib/larkspur/launcher/}" \
  /usr/share/applications/com.halcyra.Larkspur.desktop \
  /usr/share/metainfo/com.halcyra.Larkspur.metainfo.xml "${icons[@]}" \
  /usr/share/man/man1/larkspur.1.gz /usr/share/doc/larkspur/copyright \
  /usr/share/doc/larkspur/changelog.gz
if [ -d "$src/web" ] && [ -n "$(ls -A "$src/web")" ]; then
  expect_files "$larkspur" /usr/share/larkspur/web
fi
tools=(larkpublish larkserver larkwad larkpatch)
pages=()
for t in "${tools[@]}"; do pages+=("/usr/share/man/man1/$t.1.gz"); done
expect_files "$server" "${tools[@]/#//usr/bin/}" "${pages[@]}" \
  /lib/systemd/system/larkspur-server.service /etc/default/larkspur-server \
  /usr/share/larkspur-server/data/Root.wad /usr/share/doc/larkspur-server/copyright
if [ -n "$host" ]; then
  hroot=/usr/lib/larkspur/host/larkspur
  expect_files "$host" /usr/bin/larkhost "$hroot/lib/wine/larkhost" "$hroot/lib/wine/wine64-preloader" \
    "$hroot/bin/launcher" "$hroot/bin/ptstart" "$hroot/lib/wine/x86_64-unix/ntdll.so" \
    "$hroot/lib/wine/wineserver" "$hroot/share/wine" "$hroot/windows/Root.wad" \
    /usr/lib/larkspur/host/lib/python/ptutils.py /usr/share/applications/larkspur.desktop \
    /etc/larkspur/PatchConfig-windows.xml /usr/share/man/man1/larkhost.1.gz
  windows=$(sed -n 's/^LARKSPUR_WINDOWS_BUILD:PATH=//p' "$build/CMakeCache.txt")
  if [ -f "$windows/launcher/LarkLauncher.exe" ]; then
    expect_files "$host" "$hroot/windows/LarkLauncher.exe" "$hroot/windows/LarkLauncherUI.dll" \
      "$hroot/windows/SetupPanel.exe"
  else
    echo "note: no Windows build in $windows, so larkspur-host holds no LarkLauncher.exe"
  fi
  # The installed host is not a portable copy: it never offers to move itself.
  dpkg-deb -c "$host" | grep -q 'larkspur-portable' && fail "larkspur-host ships the portable marker"
  dpkg-deb -f "$host" Depends | grep -q 'wine64' || fail "larkspur-host does not depend on wine64"
  dpkg-deb -I "$host" triggers >/dev/null 2>&1 || fail "larkspur-host has no trigger for Wine upgrades"
else
  echo "note: larkhost is not part of this build, so there is no larkspur-host"
fi

echo "=== control data"
dpkg-deb -I "$larkspur" conffiles | grep -qx /etc/larkspur/PatchConfig.xml ||
  fail "/etc/larkspur/PatchConfig.xml is not a conffile"
dpkg-deb -I "$server" conffiles | grep -qx /etc/default/larkspur-server ||
  fail "/etc/default/larkspur-server is not a conffile"
dpkg-deb -f "$server" Depends | grep -q adduser || fail "larkspur-server does not depend on adduser"
postrm=$(dpkg-deb -I "$server" postrm)
# Purge (and only purge) removes the state, the logs and the user.
purge_part=$(awk '/"\$1" = purge/,/^fi$/' <<<"$postrm")
for needle in "rm -rf /var/lib/larkspur" "deluser --system" "deb-systemd-helper purge"; do
  grep -qF "$needle" <<<"$purge_part" || fail "the server's postrm does not '$needle' on purge"
done
grep -F "rm -rf /var/lib/larkspur" <<<"$postrm" | wc -l | grep -qx 1 ||
  fail "the server's postrm removes /var/lib/larkspur outside purge"
pass "conffiles, dependencies and purge handling"

echo "=== unpacked"
x=$work/root
for pkg in "$larkspur" "$server" ${host:+"$host"}; do dpkg-deb -x "$pkg" "$x"; done
for t in "${tools[@]}"; do
  "$x/usr/bin/$t" --version | grep -qx "$t (Larkspur) [0-9.]*" || fail "$t --version"
done
"$x/usr/bin/larkspur" --version | grep -qx "larkspur (Larkspur) [0-9.]*" || fail "larkspur --version"
if readelf -d "$x/usr/lib/larkspur/launcher/LarkLauncher" | grep -qE 'R(UN)?PATH'; then
  fail "the installed launcher keeps a build RPATH"
fi
file -L "$x/usr/bin/larkserver" | grep -q 'not stripped' && fail "larkserver is not stripped"
pass "versions, no build paths, stripped"

if command -v desktop-file-validate >/dev/null; then
  for d in "$x"/usr/share/applications/*.desktop; do
    out=$(desktop-file-validate "$d" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate $(basename "$d"): $out"
  done
  grep -qx 'Name=Larkspur' "$x/usr/share/applications/com.halcyra.Larkspur.desktop" ||
    fail "the native entry is not named Larkspur"
  [ -z "$host" ] || grep -qx 'Name=Larkspur (Windows version)' "$x/usr/share/applications/larkspur.desktop" ||
    fail "the host's entry is not named 'Larkspur (Windows version)'"
  pass "desktop entries"
else
  fail "desktop-file-validate is not installed (scripts/deps)"
fi
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net --explain "$x/usr/share/metainfo/com.halcyra.Larkspur.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $out"
  pass "AppStream metadata"
else
  fail "appstreamcli is not installed (scripts/deps)"
fi

unit=$x/lib/systemd/system/larkspur-server.service
for option in "User=larkspur" "ProtectSystem=strict" "NoNewPrivileges=yes" "ProtectHome=yes" \
  "PrivateTmp=yes" "StateDirectory=larkspur" "EnvironmentFile=-/etc/default/larkspur-server" \
  "CapabilityBoundingSet="; do
  grep -qxF "$option" "$unit" || fail "the unit lacks $option"
done
grep -q '^ExecStart=/usr/bin/larkserver serve ' "$unit" || fail "the unit does not run larkserver serve"
grep -q -- '--repository /var/lib/larkspur/repository' "$unit" || fail "the repository is not under /var/lib/larkspur"
# Every variable the unit reads is offered, commented, in the example file.
for var in $(grep -o '\${[A-Z_]*}\|\$[A-Z_]*' "$unit" | tr -d '${}' | sort -u); do
  grep -q "^#$var=" "$x/etc/default/larkspur-server" || fail "/etc/default/larkspur-server does not offer $var"
done
# systemd's own measure of the hardening: 0 (locked down) to 10 (exposed). The unit itself is
# verified with systemd-analyze verify by install_test.sh, once its program is installed.
if command -v systemd-analyze >/dev/null; then
  exposure=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1 |
    sed -n 's/.*Overall exposure level for larkspur-server.service: \([0-9.]*\).*/\1/p')
  echo "systemd-analyze security: exposure $exposure"
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e + 0 <= 2.0) }' ||
    fail "the service's exposure level is '$exposure', above 2.0"
fi
pass "the service unit"

if command -v lintian >/dev/null; then
  echo "=== lintian"
  for pkg in "$larkspur" "$server" ${host:+"$host"}; do
    # lintian keeps its caches in TMPDIR: the test's own folder, so that none is left in /tmp.
    out=$(TMPDIR="$work" lintian --allow-root --suppress-tags-from-file "$src/packaging/lintian-kept-warnings" "$pkg" 2>&1)
    [ -n "$out" ] && echo "$out"
    grep -q '^E: ' <<<"$out" && fail "lintian reports errors for $(basename "$pkg")"
  done
  pass "lintian: no errors"
else
  echo "note: lintian is not installed, so the packages were not checked by it"
fi

echo "=== the larkspur starter"
# The unpacked package stands for the installed one; its launcher is replaced by a stand-in that
# says how it was started, so the starter's choices can be seen.
pkgroot=$work/pkg
mkdir -p "$pkgroot"
dpkg-deb -x "$larkspur" "$pkgroot"
stand_in() {
  printf '#!/bin/sh\necho "started %s $0 $* in $(pwd)"\n' "$1" >"$2"
  chmod 0755 "$2"
}
stand_in packaged "$pkgroot/usr/lib/larkspur/launcher/LarkLauncher"
starter() { LARKSPUR_PACKAGE_ROOT=$pkgroot XDG_DATA_HOME=$1 "$pkgroot/usr/bin/larkspur"; }
data=$work/player/data
game=$data/Larkspur/Game

# No operator settings: said with the path, non-zero, nothing laid out.
mv "$pkgroot/etc/larkspur/PatchConfig.xml" "$work/PatchConfig.xml"
out=$(starter "$data" 2>&1) && fail "the starter succeeded without /etc/larkspur/PatchConfig.xml"
grep -q "$pkgroot/etc/larkspur/PatchConfig.xml does not exist" <<<"$out" ||
  fail "the starter did not name the missing settings file: $out"
[ -e "$game/PatchClient/BankA" ] && fail "a bank was laid out without settings"
mv "$work/PatchConfig.xml" "$pkgroot/etc/larkspur/PatchConfig.xml"

# First run: the game root is made, BankA holds the packaged files and the operator's settings,
# and the launcher starts from BankA with -r in the game root.
out=$(starter "$data" 2>&1) || fail "first run failed: $out"
[ "$out" = "started packaged ./PatchClient/BankA/LarkLauncher -r in $game" ] ||
  fail "first run started: $out"
for f in "${launcher_files[@]}"; do
  cmp -s "$pkgroot/usr/lib/larkspur/launcher/$f" "$game/PatchClient/BankA/$f" ||
    fail "first run did not lay $f into BankA"
done
cmp -s "$pkgroot/etc/larkspur/PatchConfig.xml" "$game/PatchClient/BankA/PatchConfig.xml" ||
  fail "PatchConfig.xml in BankA is not the operator's"
compgen -G "$game/PatchClient/.BankA.*" >/dev/null && fail "a staging folder was left behind"
pass "first run"

# The launcher updated itself into BankB: AppStart.dat names it, with its options.
mkdir -p "$game/PatchClient/BankB"
stand_in updated "$game/PatchClient/BankB/LarkLauncher"
printf './PatchClient/BankB/LarkLauncher -r -1 -s' >"$game/AppStart.dat"
# A newer package changes only /usr: the player's banks stay as the launcher left them.
stand_in newer-package "$pkgroot/usr/lib/larkspur/launcher/LarkLauncher"
out=$(starter "$data" 2>&1)
[ "$out" = "started updated ./PatchClient/BankB/LarkLauncher -r -1 -s in $game" ] ||
  fail "AppStart.dat's command was not run: $out"
grep -q 'started packaged' "$game/PatchClient/BankA/LarkLauncher" ||
  fail "BankA was laid out again although the game root had a launcher"
pass "AppStart.dat names the current bank; an upgrade does not touch the banks"

# AppStart.dat that leaves the game root, carries shell text or names a missing program is not
# run: BankA starts instead, and the player is told why.
for text in '../../../bin/sh -c id' '/bin/sh -r' './PatchClient/BankB/LarkLauncher -r;id' \
  './PatchClient/BankB/LarkLauncher $(id)' './PatchClient/BankC/LarkLauncher -r' \
  './PatchClient/../../x/LarkLauncher -r'; do
  printf '%s' "$text" >"$game/AppStart.dat"
  out=$(starter "$data" 2>/dev/null)
  [ "$out" = "started packaged ./PatchClient/BankA/LarkLauncher -r in $game" ] ||
    fail "AppStart.dat '$text' gave: $out"
  starter "$data" 2>&1 >/dev/null | grep -q 'AppStart.dat' || fail "no word on AppStart.dat '$text'"
done
pass "unusable AppStart.dat falls back on BankA"

# A game root with no launcher at all gets the packaged one again (the newer package's now).
rm -rf "$game/PatchClient/BankA" "$game/PatchClient/BankB" "$game/AppStart.dat"
out=$(starter "$data" 2>&1)
[ "$out" = "started newer-package ./PatchClient/BankA/LarkLauncher -r in $game" ] ||
  fail "a game root without launcher was not laid out again: $out"
pass "laid out again when no launcher is left"

# Two first runs at once: both start the launcher, one bank is laid out, no staging is left.
data2=$work/player2/data
starter "$data2" >"$work/run1.out" 2>&1 &
first=$!
starter "$data2" >"$work/run2.out" 2>&1 &
second=$!
wait $first || fail "the first of two concurrent first runs failed: $(cat "$work/run1.out")"
wait $second || fail "the second of two concurrent first runs failed: $(cat "$work/run2.out")"
cat "$work/run1.out" "$work/run2.out" | grep -c '^started newer-package ./PatchClient/BankA/LarkLauncher -r' |
  grep -qx 2 || fail "concurrent first runs: $(cat "$work/run1.out" "$work/run2.out")"
compgen -G "$data2/Larkspur/Game/PatchClient/.BankA.*" >/dev/null && fail "concurrent first runs left a staging folder"
pass "two first runs at once"

# A data folder that cannot hold the game: a clear message and a non-zero status.
: >"$work/not-a-folder"
out=$(starter "$work/not-a-folder" 2>&1) && fail "the starter succeeded without a writable game folder"
grep -q 'cannot make the game folder' <<<"$out" || fail "no clear word on an unusable game folder: $out"
out=$(LARKSPUR_PACKAGE_ROOT=$pkgroot XDG_DATA_HOME=relative/path "$pkgroot/usr/bin/larkspur" 2>&1) &&
  fail "a relative XDG_DATA_HOME was accepted"
pass "unusable game folders are refused with a message"

if [ -n "$host" ]; then
  echo "=== the host's primary task (bin/launcher of larkspur-host)"
  # The packaged script in a root of its own, whose ptstart says what it was asked to start.
  hr=$work/hostroot
  mkdir -p "$hr/bin" "$hr/windows"
  cp "$x/usr/lib/larkspur/host/larkspur/bin/launcher" "$hr/bin/"
  printf '#!/bin/sh\necho "ptstart $*"\n' >"$hr/bin/ptstart"
  chmod 0755 "$hr/bin/ptstart"
  echo "windows launcher" >"$hr/windows/LarkLauncher.exe"
  echo "window library" >"$hr/windows/LarkLauncherUI.dll"
  hostrun() { PT_ROOT=$hr LARKSPUR_PACKAGE_ROOT=$x PT_BOTTLE_PATH=$work/bottles "$hr/bin/launcher"; }
  hgame=$work/bottles/Larkspur/drive_c/Larkspur
  common="--bottle default --wait-children --enable-alt-loader macdrv --workdir $hgame --"
  out=$(hostrun 2>&1)
  [ "$out" = "ptstart $common $hgame/PatchClient/BankA/LarkLauncher.exe -r" ] ||
    fail "the host's first run started: $out"
  cmp -s "$x/etc/larkspur/PatchConfig-windows.xml" "$hgame/PatchClient/BankA/PatchConfig.xml" &&
    cmp -s "$hr/windows/LarkLauncherUI.dll" "$hgame/PatchClient/BankA/LarkLauncherUI.dll" ||
    fail "the host did not lay the Windows launcher into the bottle's game folder"
  mkdir -p "$hgame/PatchClient/BankB"
  echo "updated" >"$hgame/PatchClient/BankB/LarkLauncher.exe"
  printf './PatchClient/BankB/LarkLauncher.exe -r -s' >"$hgame/AppStart.dat"
  echo "newer package" >"$hr/windows/LarkLauncher.exe"
  out=$(hostrun 2>&1)
  [ "$out" = "ptstart $common $hgame/PatchClient/BankB/LarkLauncher.exe -r -s" ] ||
    fail "the host did not run AppStart.dat's command: $out"
  grep -q "windows launcher" "$hgame/PatchClient/BankA/LarkLauncher.exe" ||
    fail "the host laid BankA out again although the bottle's game folder had a launcher"
  printf './PatchClient/BankB/LarkLauncher.exe -r;id' >"$hgame/AppStart.dat"
  out=$(hostrun 2>/dev/null)
  [ "$out" = "ptstart $common $hgame/PatchClient/BankA/LarkLauncher.exe -r" ] ||
    fail "the host ran an unusable AppStart.dat: $out"
  rm "$hr/windows/LarkLauncher.exe" && rm -rf "$hgame"
  out=$(hostrun 2>&1) && fail "the host started without an installed Windows launcher"
  grep -q "has no Windows launcher" <<<"$out" || fail "no clear word on the missing Windows launcher: $out"
  pass "the host lays the Windows launcher into the bottle and follows AppStart.dat"
fi

echo
if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all packaging checks passed"
