#!/usr/bin/env bash
# A real game hosts the module: Debian's build of the Quake III engine with
# OpenArena, a dedicated server with the server game's shim and a client
# with the client game's and user interface's shims, on a virtual X display,
# all on loopback. The reference server talks to the module through the
# game's own connection; the player's lines go to the client's standard
# input, the way a console is typed.
#   engine_session.sh TGSERVER MODULE SHIM_FOLDER [--keep WORK]
# SHIM_FOLDER holds cgamex86_64.so, uix86_64.so, libtg_engine_client.so and
# qagamex86_64.so. Exits 77 (skipped) when the game is not installed.
set -euo pipefail
server=$1
module=$2
shims=$3
shift 3
keep=
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=$2; shift ;;
  esac
  shift
done
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"

engine=/usr/lib/ioquake3/ioquake3
dedicated=/usr/lib/ioquake3/ioq3ded
client_data=/usr/lib/openarena/baseoa
server_data=/usr/lib/openarena-server/baseoa
for need in "$engine" "$dedicated" "$client_data/pak0.pk3" "$server_data/qagamex86_64.so"; do
  [ -e "$need" ] || { echo "SKIP: $need is not installed (scripts/setup.sh installs the game)"; exit 77; }
done
command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed"; exit 77; }

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  for pid in ${client_pid:-} ${dedicated_pid:-} ${server_pid:-}; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$keep" ] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# The engine loads game code only from its base path: each side gets one of
# its own, the game's data linked in and the shims beside it.
mkdir -p client/baseoa server/baseoa home/.oa/baseoa shots
for pak in "$client_data"/*.pk3; do ln -sf "$(readlink -f "$pak")" client/baseoa/; done
for pak in "$server_data"/*.pk3; do ln -sf "$(readlink -f "$pak")" server/baseoa/; done
cp "$shims/cgamex86_64.so" "$shims/uix86_64.so" "$shims/libtg_engine_client.so" "$module" client/baseoa/
cp "$shims/qagamex86_64.so" server/baseoa/

free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
game_port=$(free_port)
client_port=$(free_port)
common=(+set com_basegame baseoa +set com_homepath .oa +set com_protocol 71 +set com_legacyprotocol 71
        +set net_enabled 1 +set net_ip 127.0.0.1 +set sv_pure 0 +set ttycon 0)

cat >scenario.txt <<'SCENARIO'
100 hello
300 say Welcome to the engine session
300 rules 1 r_picmip in 0 3\n1 sensitivity in 1 4\n2
300 ask A sensitivity
300 ask E +attack
300 ask A com_maxfps
300 shot 640 480 0 0 4
2000 say That is all
SCENARIO
# The server plays the scenario and takes "quit" on its standard input once
# the screenshot is in.
mkfifo server.fifo
timeout 150 "$server" --port 0 --scenario scenario.txt --stdin --duration-ms 140000 --shots shots \
  <server.fifo >server_raw.txt 2>&1 &
server_pid=$!
exec 4>server.fifo
port=$(listening_port server_raw.txt)
[ -n "$port" ] || { echo "FAIL: tgserver did not start" >&2; cat server_raw.txt; exit 1; }

HOME=$work/home TG_ENGINE_SERVER=127.0.0.1:$port TG_ENGINE_REAL_DIR=$server_data \
  timeout 150 "$dedicated" "${common[@]}" +set fs_basepath "$work/server" +set net_port "$game_port" \
  +set sv_master1 "" +set vm_game 0 +set sv_floodProtect 0 +set dedicated 1 +map oa_dm1 \
  </dev/null >dedicated.txt 2>&1 &
dedicated_pid=$!

# The client on its own virtual screen, where the module reads the game.
mkfifo console.fifo
env -u TG_STAND_IN_DISPLAY HOME="$work/home" TG_ENGINE_REAL_DIR=$client_data SDL_AUDIODRIVER=dummy \
  timeout 150 xvfb-run -a -s "-screen 0 640x480x24" "$engine" "${common[@]}" +set fs_basepath "$work/client" \
  +set net_port "$client_port" +set cl_motd 0 +set vm_cgame 0 +set vm_ui 0 +set s_initsound 0 \
  +set r_mode -1 +set r_customwidth 640 +set r_customheight 480 +set r_fullscreen 0 +set sensitivity 9 \
  <console.fifo >client.txt 2>&1 &
client_pid=$!
exec 3>console.fifo

# Waits up to $3 seconds for a line of file $1 to hold $2.
wait_for() {
  for _ in $(seq 1 $(($3 * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL: $1 never showed: $2" >&2
  grep -v GL_EXTENSIONS "$1" | tail -30 >&2
  return 1
}
type_line() { echo "$1" >&3; }

wait_for dedicated.txt "Hunk_Clear" 30 || wait_for dedicated.txt "AAS initialized" 30
wait_for client.txt "execing" 30
type_line "connect 127.0.0.1:$game_port"
wait_for client.txt "entered the game" 60
type_line "tg_cl_Enable"
wait_for client.txt ") Enabled" 30
type_line "tg_Ver"
wait_for server_raw.txt "-> shot" 60
# The engine's own screenshot of the same moment, to compare with the module's.
type_line "screenshot"
wait_for server_raw.txt "screenshot tg000101.png complete" 100
wait_for client.txt "That is all" 30
echo quit >&4
wait_for server_raw.txt "[server] done" 30
type_line "quit"
wait "$client_pid" || true
client_pid=
wait "$server_pid" || true
server_pid=

tr -d '\r' <server_raw.txt >server.txt
sed 's/^\[skipnotify\]//' client.txt >client_clean.txt
echo "--- client"; grep -E "Tallyguard|WARNING|tallyguard" client_clean.txt || true
echo "--- server"; cat server.txt

expect_line server.txt '[server] <- link acknowledged, client version 1276'
# Queries answered from the real game: a cvar set on its command line, the
# default bindings of +attack, and a variable of the engine.
expect_line server.txt '[server] <- cvar value (M): sensitivity = "9"'
expect_line server.txt '[server] <- key bindings / console line: [CTRL = +attack] [MOUSE1 = +attack] [2 key binding matches found]'
grep -q '^\[server\] <- cvar value (M): com_maxfps = "[0-9][0-9]*"$' server.txt \
  || { echo "FAIL: the engine's com_maxfps was not read" >&2; exit 1; }
expect_line client_clean.txt 'Tallyguard Client: Welcome to the engine session'
expect_line client_clean.txt 'Tallyguard Client: sensitivity = "9" : must be INSIDE 1 to 4 (VIOLATION)'
expect_line client_clean.txt '*WARNING*: Cvar sensitivity = 9 must be 1 to 4'
grep -q '^Tallyguard Client: Game Version \[ioq3 ' client_clean.txt \
  || { echo "FAIL: tg_Ver did not show the engine's version" >&2; exit 1; }
grep -q '^\[server\] done: [0-9]* good frames, 0 bad; 1 screenshot received, 0 bad$' server.txt \
  || { echo "FAIL: the server did not end with every frame and the screenshot good" >&2; exit 1; }
engine_shot=$(ls home/.oa/baseoa/screenshots/shot*.tga 2>/dev/null | head -1)
[ -n "$engine_shot" ] || { echo "FAIL: the engine wrote no screenshot" >&2; exit 1; }
python3 "$here/check_engine_shot.py" shots/tg000101.png "$engine_shot" \
  || { echo "FAIL: the module's screenshot does not show the game" >&2; exit 1; }
echo "PASS: engine session"
