#!/usr/bin/env bash
# The three packages installed on this machine as a player and an operator would use them, then
# purged: apt-get installs them; the operator adds an account and publishes a build into
# /var/lib/larkspur as the service's user and starts `larkserver serve` with the unit's own command
# line; a player runs `larkspur` through the terminal front-end (sign-in, self-update into BankB of
# the player's game root, game patch, the sample game started), runs it again and gets the
# launcher from the bank AppStart.dat names; the purge then leaves nothing of the packages outside
# the player's game root. Needs root (skipped otherwise) and the packages of scripts/package.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR [PACKAGE_FOLDER]
set -uo pipefail
src=$1
build=$2
debs=${3:-$build/packages}
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing the packages needs root; the install test was not run"
  exit 0
fi
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
passed_at=0
pass() {
  [ $failures -eq $passed_at ] && echo "ok: $*"
  passed_at=$failures
}
packages=(larkspur larkspur-server larkspur-host)
files=()
for p in "${packages[@]}"; do
  f=$(ls "$debs/${p}"_*.deb 2>/dev/null | head -n 1)
  [ -n "$f" ] || { echo "FAILED: no $p package in $debs (scripts/package)"; exit 1; }
  files+=("$(cd "$(dirname "$f")" && pwd)/$(basename "$f")")
done
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -q "$@"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }
for p in "${packages[@]}"; do
  if installed "$p"; then
    echo "FAILED: $p is installed already; this test installs and purges it, so it does not run here"
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/larkspur-install.XXXXXX")
chmod 0755 "$work"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  for p in "${packages[@]}"; do
    if installed "$p" || dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "config-files"; then
      apt_get purge "$p" >/dev/null 2>&1
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

echo "=== apt-get install ${files[*]##*/}"
if ! apt_get install --no-install-recommends "${files[@]}" >"$work/apt.log" 2>&1; then
  cat "$work/apt.log"
  echo "FAILED: apt-get install"
  exit 1
fi
for p in "${packages[@]}"; do dpkg -L "$p" >>"$work/owned.txt"; done
getent passwd larkspur >/dev/null || fail "no system user larkspur"
[ "$(stat -c %U /var/lib/larkspur 2>/dev/null)" = larkspur ] || fail "/var/lib/larkspur is not the service user's"
[ -x /usr/lib/larkspur/host/larkspur/lib/wine/wine64 ] || fail "larkspur-host's postinst did not copy Wine's loader"
/usr/lib/larkspur/host/larkspur/lib/wine/wine64 --version | grep -q '^wine-' || fail "the host's Wine loader does not run"
larkhost --help 2>&1 | grep -q '^usage: larkhost' || fail "larkhost --help"
command -v larkspur larkserver larkpublish larkwad larkpatch larkhost >/dev/null || fail "a command is not on the path"
if command -v systemd-analyze >/dev/null 2>&1; then
  out=$(systemd-analyze verify --man=no /lib/systemd/system/larkspur-server.service 2>&1) ||
    fail "systemd-analyze verify larkspur-server.service: $out"
  [ -z "$out" ] || echo "$out"
fi
pass "installed: commands on the path, the service user and its folder; the unit verified"

echo "=== the operator: an account, a published build, the servers"
game_build=$work/build
mkdir -p "$game_build/Launcher"
cp -r "$src/tools/larkpublish/sample/game/." "$game_build/"
larkwad pack "$src/data" "$game_build/Data/Root.wad" >/dev/null || fail "larkwad pack"
echo "Larkspur launcher notes, build 2" >"$game_build/Launcher/LauncherNotes.txt"
cp "$build/tools/larkgame/larkgame" "$game_build/Bin/LarkGame" || { echo "FAILED: no sample game (build larkgame)"; exit 1; }
cat >"$work/manifest.txt" <<'MANIFEST'
package PatchClient required
plain Launcher/LauncherNotes.txt LauncherNotes.txt
package Base required
plain Readme.txt
gzip  Bin/
gzip  Data/Strings.txt
wad   Data/Root.wad
MANIFEST
chmod -R a+rX "$work"
runuser -u larkspur -- larkpublish --build "$game_build" --manifest "$work/manifest.txt" \
  --repository /var/lib/larkspur/repository --data /usr/share/larkspur-server/data --locale English |
  tail -n 1 || fail "larkpublish as the service user"
echo "swordfish" | runuser -u larkspur -- larkserver add-account --accounts /var/lib/larkspur/accounts.txt \
  --name Rowan --id 4242 --paying 1 || fail "larkserver add-account as the service user"
# Free ports, set where an operator sets them; the unit's command line is run as the unit would.
cat >>/etc/default/larkspur-server <<'EOF'
LOGIN_PORT=0
PATCH_PORT=0
HTTP_PORT=0
EOF
unit=/lib/systemd/system/larkspur-server.service
execstart=$(sed -n '/^ExecStart=/,/[^\\]$/p' "$unit" | sed 's/^ExecStart=//; s/\\$//' | tr '\n' ' ')
(
  set -a
  eval "$(sed -n 's/^Environment=//p' "$unit")"
  . /etc/default/larkspur-server
  set +a
  cd /var/lib/larkspur || exit 1
  # shellcheck disable=SC2086
  eval "exec runuser -u larkspur -- $execstart"
) >"$work/server.out" 2>&1 &
server=$!
login_port="" patch_port=""
for _ in $(seq 100); do
  login_port=$(sed -n 's/^larkserver: login server listening on .*:\([0-9]*\)$/\1/p' "$work/server.out")
  patch_port=$(sed -n 's/^larkserver: patch server listening on .*:\([0-9]*\)$/\1/p' "$work/server.out")
  [ -n "$login_port" ] && [ -n "$patch_port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$login_port" ] || [ -z "$patch_port" ]; then
  cat "$work/server.out"
  echo "FAILED: the servers did not start"
  exit 1
fi
[ -f /var/log/larkspur/LarkServer.Log.txt ] || fail "the server does not log into /var/log/larkspur"
sed -i -e "s|<PatchServerPort port=\"[0-9]*\"/>|<PatchServerPort port=\"$patch_port\"/>|" \
  -e "s|<LoginPort port=\"[0-9]*\"/>|<LoginPort port=\"$login_port\"/>|" \
  -e "s|<EulaURL path=\"[^\"]*\"/>|<EulaURL path=\"\"/>|" /etc/larkspur/PatchConfig.xml
pass "servers up on login port $login_port and patch port $patch_port"

echo "=== the player: larkspur through the terminal front-end"
player=$work/player
mkdir -p "$player/home"
game=$player/data/Larkspur/Game
# play OUTPUT: runs larkspur with the player's input: the account and password, then Enter once
# the game is ready. The input stays open until then: its end would close the window.
play() {
  local out=$1
  rm -f "$player/stdin"
  mkfifo "$player/stdin"
  env -i PATH=/usr/bin:/bin HOME="$player/home" XDG_DATA_HOME="$player/data" \
    XDG_CONFIG_HOME="$player/config" LARK_UI=terminal HY_HOSTNAME=localhost LANG=C.UTF-8 \
    timeout 120 larkspur <"$player/stdin" >"$out" 2>&1 &
  local run=$!
  exec 4>"$player/stdin"
  printf 'Rowan\nswordfish\n' >&4
  for _ in $(seq 600); do
    grep -q 'Press Enter to play' "$out" && break
    kill -0 $run 2>/dev/null || break
    sleep 0.1
  done
  printf '\n' >&4
  wait $run
  exec 4>&-
}
play "$work/first.out"
[ "$(cat "$game/PatchClient/BankB/LauncherNotes.txt" 2>/dev/null)" = "Larkspur launcher notes, build 2" ] ||
  fail "the launcher did not update itself into BankB"
for f in Readme.txt Bin/LarkGame Data/Strings.txt Data/Root.wad; do
  cmp -s "$game_build/$f" "$game/$f" || fail "the launcher did not patch $f"
done
grep -q '^larkgame: ' "$work/first.out" || fail "the sample game did not start"
appstart=$(cat "$game/AppStart.dat" 2>/dev/null)
[ "$appstart" = "./PatchClient/BankB/LarkLauncher -r -s" ] || fail "AppStart.dat holds '$appstart'"
[ $failures -eq 0 ] || { echo "--- the player's terminal:"; cat "$work/first.out"; }
pass "first run: signed in, updated into BankB, patched, played"

echo "=== the player again: the launcher AppStart.dat names"
touch -d '2001-01-01' "$game/PatchClient/BankA/LarkLauncher.Log.txt" "$game/PatchClient/BankB/LarkLauncher.Log.txt"
play "$work/second.out"
[ "$(stat -c %Y "$game/PatchClient/BankB/LarkLauncher.Log.txt")" -gt 978307200 ] ||
  fail "the second run did not start the launcher in BankB"
[ "$(stat -c %Y "$game/PatchClient/BankA/LarkLauncher.Log.txt")" -le 978307200 ] ||
  fail "the second run started the launcher in BankA"
grep -q '^larkgame: ' "$work/second.out" || fail "the second run did not start the game"
[ $failures -eq $passed_at ] || { echo "--- the player's terminal:"; cat "$work/second.out"; }
pass "second run: BankB, as AppStart.dat says"

echo "=== apt-get purge"
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
server=""
apt_get purge "${packages[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get purge"; }
left=""
while read -r path; do
  case "$path" in /.|/etc|/lib|/usr|/usr/bin|/usr/lib|/usr/share) continue ;; esac
  if [ -L "$path" ] || [ -f "$path" ]; then
    left="$left $path"
  elif [ -d "$path" ] && [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1; then
    left="$left $path"  # an empty folder only these packages had
  fi
done <"$work/owned.txt"
[ -z "$left" ] || fail "the purge left package files:$left"
for path in /var/lib/larkspur /var/log/larkspur /etc/larkspur /etc/default/larkspur-server \
  /usr/lib/larkspur /etc/systemd/system/multi-user.target.wants/larkspur-server.service; do
  [ -e "$path" ] && fail "the purge left $path"
done
getent passwd larkspur >/dev/null && fail "the purge left the user larkspur"
getent group larkspur >/dev/null && fail "the purge left the group larkspur"
[ -x "$game/PatchClient/BankB/LarkLauncher" ] || fail "the purge touched the player's game folder"
pass "purged: nothing left outside the player's game folder, which stays"

echo
if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all install checks passed"
