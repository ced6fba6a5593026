#!/usr/bin/env bash
# A real game server with three players: OpenArena's dedicated server with
# the server shim, and tgserver with a configuration. Alice plays clean and
# is checked at connect and again; Mallory's game has a changed pak in its
# home folder and is banned, the reason on her screen and in the server's
# log, and refused when she comes back; Nobody plays OpenArena's own client
# game, without the module, is reported "no module" and kicked as the
# configuration says, and never hears of the module. The map changes: Alice's link follows by itself.
# The store holds the three sessions, every verdict and the kicks.
#   engine_players.sh SERVER MODULE SHIM_FOLDER [--keep DIR]
set -euo pipefail
server=$1
module=$2
shims=$3
keep=
[ "${4:-}" = --keep ] && keep=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
. "$here/engine_lib.sh"
engine_require
command -v sqlite3 >/dev/null || { echo "SKIP: sqlite3 is not installed (scripts/setup.sh installs it)"; exit 77; }

work_folder "$keep"
trap 'end_test "$removed"' EXIT
exit_on_signals
cd "$work"
pak=pak5-TA.pk3

# The server's side: the dedicated server with the shim.
engine_prepare "$module" "$shims" with-relay
mkdir -p clean/shims shots
cp "$module" "$shims/cgamex86_64.so" "$shims/uix86_64.so" "$shims/libtg_engine_client.so" clean/shims/
tgserver_port=$(free_port)
cat >tgserver.conf <<CONF
[server]
port = $tgserver_port
shots = shots
[catalogue]
clean = clean
clean = $(dirname "$client_data")
[checks]
at_connect = own
files = baseoa/$pak
every_seconds = 40
[screenshots]
every_seconds = 0
[module]
required = yes
wait_seconds = 15
[outcomes]
violation = ban 10
no_module = kick
CONF
mkfifo server.fifo
timeout -k 5 600 "$server" --config tgserver.conf --stdin <server.fifo >server_raw.txt 2>&1 &
remember_group $!
exec 4>server.fifo
[ -n "$(listening_port server_raw.txt)" ] || { echo "FAIL: tgserver did not start" >&2; cat server_raw.txt; exit 1; }
dedicated_seconds=550
mkfifo dedicated.fifo
start_dedicated "127.0.0.1:$tgserver_port" dedicated.fifo
exec 8>dedicated.fifo
wait_for dedicated.txt "Server: oa_dm1" 60

# A player in folder $1 named $2: module (the shims and the module), cheat
# (the same, a changed pak in the home folder) or plain (OpenArena's own
# client game). The console is fd $3.
start_player() {
  local folder=$1 name=$2 kind=$3 fd=$4
  mkdir -p "$folder/client/baseoa" "$folder/home/.oa/baseoa"
  local file
  for file in "$client_data"/*.pk3; do ln -sf "$(readlink -f "$file")" "$folder/client/baseoa/"; done
  if [ "$kind" = plain ]; then
    for file in "$client_data"/*.so; do ln -sf "$(readlink -f "$file")" "$folder/client/baseoa/"; done
  else
    cp "$shims/cgamex86_64.so" "$shims/uix86_64.so" "$shims/libtg_engine_client.so" "$folder/client/baseoa/"
    cp "$module" "$folder/client/baseoa/wc000000.so"
  fi
  [ "$kind" = cheat ] && plant_changed_pak "$pak" "$folder/home/.oa/baseoa/$pak"
  mkfifo "$folder/console.fifo"
  # timeout leads a process group of its own, which the test's end ends.
  pushd "$folder" >/dev/null
  env -u TG_STAND_IN_DISPLAY HOME="$PWD/home" TG_ENGINE_REAL_DIR=$client_data SDL_AUDIODRIVER=dummy \
    timeout -k 5 550 xvfb-run -a -s "-screen 0 640x480x24" "$engine" "${common[@]}" +set fs_basepath "$PWD/client" \
    +set net_port "$(free_port)" +set cl_motd 0 +set vm_cgame 0 +set vm_ui 0 +set s_initsound 0 +set com_maxfps 30 \
    +set r_mode -1 +set r_customwidth 320 +set r_customheight 240 +set r_fullscreen 0 +set name "$name" \
    <console.fifo >client.txt 2>&1 &
  remember_group $!
  popd >/dev/null
  eval "exec $fd>$folder/console.fifo"
}
say_to() { echo "$2" >&"$1"; }

start_player alice Alice module 5
start_player mallory Mallory cheat 6
start_player nobody Nobody plain 7
for player in alice mallory nobody; do wait_for "$player/client.txt" "execing" 60; done
for fd in 5 6 7; do say_to "$fd" "connect 127.0.0.1:$game_port"; done
for player in alice mallory nobody; do wait_for "$player/client.txt" "entered the game" 90; done
say_to 5 "tg_cl_Enable"
say_to 6 "tg_cl_Enable"

wait_for server_raw.txt "Alice" 60
wait_for server_raw.txt "Nobody" 60
wait_for server_raw.txt "Mallory" 60
# Mallory's pak is found changed; she is banned and kicked with the reason,
# and refused when she comes back.
wait_for server_raw.txt "check file baseoa/$pak: VIOLATION digest" 240
wait_for server_raw.txt "BANNED for 10 minutes (policy): Tallyguard: check file baseoa/$pak: VIOLATION" 5
wait_for server_raw.txt "KICKED (policy): banned for 10 minutes: Tallyguard: check file baseoa/$pak: VIOLATION" 5
wait_for mallory/client.txt "banned for 10 minutes: Tallyguard: check file baseoa/$pak: VIOLATION" 60
wait_for dedicated.txt "kicked: banned for 10 minutes: Tallyguard: check file baseoa/$pak: VIOLATION" 10
say_to 6 "reconnect"
wait_for mallory/client.txt "Banned by this server's anti-cheat (Tallyguard)" 60
# Nobody has no module: reported, and kicked as the configuration says.
wait_for server_raw.txt "no module: nothing from the module" 60
wait_for nobody/client.txt "Tallyguard: no module" 60
# Alice is checked at connect and again, and plays on.
until [ "$(grep -c ' Alice [^] ]*\] <- check [a-z]* *[^ ]*: clean' server_raw.txt)" -ge 4 ]; do
  sleep 1
  [ $SECONDS -lt 500 ] || { echo "FAIL: Alice was not checked again" >&2; tail -30 server_raw.txt >&2; exit 1; }
done
# A new map: the engine loads the server's code again and connects Alice
# again; her link moves to the shim's new socket and a check asked just
# before is answered (asked again if its answer was lost on the way).
clean_before=$(grep -c ' Alice [^] ]*\] <- check [a-z]* *[^ ]*: clean' server_raw.txt)
echo "check 0 file baseoa/$pak" >&4
echo "map oa_dm2" >&8
wait_for dedicated.txt "Server: oa_dm2" 120
wait_for server_raw.txt "link moved to" 120
until [ "$(grep -c ' Alice [^] ]*\] <- check [a-z]* *[^ ]*: clean' server_raw.txt)" -gt "$clean_before" ]; do
  sleep 1
  [ $SECONDS -lt 560 ] || { echo "FAIL: Alice's check across the new map was not answered" >&2; exit 1; }
done
echo "players" >&4
wait_for server_raw.txt "Alice" 10
echo "quit" >&4
wait_for server_raw.txt " good frame" 60
server_lines server_raw.txt >server.txt
echo "--- tgserver"; grep -v "cvar rules" server_raw.txt | tr -d '\r'

# The server stops: the shim puts the operator's flood protection back, and
# the server's configuration keeps it.
echo "quit" >&8
wait "$dedicated_pid" || true
expect_line home/.oa/baseoa/q3config_server.cfg 'seta sv_floodProtect "1"'

# Alice is still in the game, with nothing said against her.
if grep -q "Alice.*\(KICKED\|warned\|VIOLATION\|quiet\)" server_raw.txt; then
  echo "FAIL: the clean player was acted against" >&2; exit 1
fi
grep -q "Alice.* answering" server_raw.txt || { echo "FAIL: Alice is not answering at the end" >&2; exit 1; }
# Nobody's console never heard of the module.
if grep -q "Unknown client game command" nobody/client.txt; then
  echo "FAIL: a plain client was sent the module's commands" >&2; exit 1
fi
# The store.
db=shots/tgserver.db
sessions=$(sqlite3 "$db" "SELECT count(DISTINCT name) FROM sessions WHERE name IN ('Alice', 'Mallory', 'Nobody')")
[ "$sessions" -eq 3 ] || { echo "FAIL: the store holds $sessions of the three players' sessions" >&2; exit 1; }
verdict() { sqlite3 "$db" "SELECT count(*) FROM verdicts v JOIN sessions s ON v.session = s.id WHERE s.name = '$1' AND v.result = '$2'"; }
[ "$(verdict Alice clean)" -ge 4 ] || { echo "FAIL: the store lacks Alice's clean verdicts" >&2; exit 1; }
[ "$(verdict Alice violation)" -eq 0 ] || { echo "FAIL: the store has a violation of Alice's" >&2; exit 1; }
[ "$(verdict Mallory violation)" -ge 1 ] || { echo "FAIL: the store lacks Mallory's violation" >&2; exit 1; }
[ "$(sqlite3 "$db" "SELECT count(*) FROM bans WHERE name = 'Mallory'")" -eq 1 ] \
  || { echo "FAIL: the store lacks Mallory's ban" >&2; exit 1; }
[ "$(verdict Nobody 'no module')" -eq 1 ] || { echo "FAIL: the store lacks Nobody's verdict" >&2; exit 1; }
kicks=$(sqlite3 "$db" "SELECT count(*) FROM actions a JOIN sessions s ON a.session = s.id WHERE a.action = 'kick' AND s.name IN ('Mallory', 'Nobody')")
[ "$kicks" -eq 2 ] || { echo "FAIL: the store holds $kicks kicks, not 2" >&2; exit 1; }
echo "--- the store"
sqlite3 -header "$db" "SELECT s.slot, s.name, v.check_name, v.result FROM verdicts v JOIN sessions s ON v.session = s.id ORDER BY v.id"
echo "engine_players: Alice checked and playing, Mallory banned for her pak, Nobody kicked without the module"
