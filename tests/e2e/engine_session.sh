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
. "$here/engine_lib.sh"
engine_require

work_folder "$keep"
trap 'end_test "$removed"' EXIT
exit_on_signals
cd "$work"

mkdir -p shots
engine_prepare "$module" "$shims" with-relay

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
timeout -k 5 400 "$server" --port 0 --scenario scenario.txt --stdin --shots shots \
  <server.fifo >server_raw.txt 2>&1 &
server_pid=$!
remember_group "$server_pid"
exec 4>server.fifo
port=$(listening_port server_raw.txt)
[ -n "$port" ] || { echo "FAIL: tgserver did not start" >&2; cat server_raw.txt; exit 1; }

start_dedicated "127.0.0.1:$port"
# The client on its own virtual screen, where the module reads the game; a
# setting out of the server's rule.
start_client +set sensitivity 9
join_game
type_line "tg_cl_Enable"
wait_for client.txt ") Enabled" 60
type_line "tg_Ver"
wait_for server_raw.txt "-> shot" 120
# The engine's own screenshot of the same moment, to compare with the module's.
type_line "screenshot"
# The upload goes a piece a second through the game's paced connection; the
# server gives up a stalled one by itself and says so.
wait_for server_raw.txt "screenshot tg000101.png" 120
until grep -qE "screenshot tg000101.png (complete|was)" server_raw.txt; do
  [ -n "$(group_members "$server_pid")" ] || break
  sleep 0.5
done
wait_for server_raw.txt "screenshot tg000101.png complete" 1
wait_for client.txt "That is all" 60
echo quit >&4
wait_for server_raw.txt " good frame" 60
quit_client || { echo "FAIL: the client did not end well" >&2; exit 1; }
wait "$server_pid" || true
server_pid=

server_lines server_raw.txt >server.txt
sed 's/^\[skipnotify\]//' client.txt >client_clean.txt
echo "--- client"; grep -E "Tallyguard|WARNING|tallyguard" client_clean.txt || true
echo "--- server"; cat server.txt

expect_line server.txt '[server] <- link acknowledged, client version 1276'
# The server's shim took flood protection out of the relay's way, and said so.
expect_text dedicated.txt 'tallyguard shim: sv_floodProtect set to 0'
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
grep -q '^\[server\] done: [0-9]* good frames, 0 bad; 1 screenshot received, 0 bad, 0 given up$' server.txt \
  || { echo "FAIL: the server did not end with every frame and the screenshot good" >&2; exit 1; }
engine_shot=$(ls home/.oa/baseoa/screenshots/shot*.tga 2>/dev/null | head -1)
[ -n "$engine_shot" ] || { echo "FAIL: the engine wrote no screenshot" >&2; exit 1; }
python3 "$here/check_engine_shot.py" shots/tg000101.png "$engine_shot" \
  || { echo "FAIL: the module's screenshot does not show the game" >&2; exit 1; }
echo "PASS: engine session"
