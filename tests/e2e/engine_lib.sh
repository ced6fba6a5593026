# Shared by the scripts that run the module in the real game (sourced, not
# run): Debian's build of the Quake III engine with OpenArena, the dedicated
# server and the client on loopback, the client on a virtual X screen. The
# player's lines go to the client's standard input (console.fifo, fd 3),
# the way a console is typed.

engine=/usr/lib/ioquake3/ioquake3
dedicated=/usr/lib/ioquake3/ioq3ded
client_data=/usr/lib/openarena/baseoa
server_data=/usr/lib/openarena-server/baseoa

# Exits 77 (skipped) when the game is not installed.
engine_require() {
  local need
  for need in "$engine" "$dedicated" "$client_data/pak0.pk3" "$server_data/qagamex86_64.so"; do
    [ -e "$need" ] || { echo "SKIP: $need is not installed (scripts/setup.sh installs the game)"; exit 77; }
  done
  command -v xvfb-run >/dev/null || { echo "SKIP: xvfb-run is not installed"; exit 77; }
}

free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The engine loads game code only from its base path: each side gets one of
# its own in the current folder, the game's data linked in and the shims
# beside it.
#   engine_prepare MODULE SHIM_FOLDER with-relay|without-relay
engine_prepare() {
  local pak
  mkdir -p client/baseoa server/baseoa home/.oa/baseoa
  for pak in "$client_data"/*.pk3; do ln -sf "$(readlink -f "$pak")" client/baseoa/; done
  for pak in "$server_data"/*.pk3; do ln -sf "$(readlink -f "$pak")" server/baseoa/; done
  cp "$2/cgamex86_64.so" "$2/uix86_64.so" "$2/libtg_engine_client.so" client/baseoa/
  [ -e "$1" ] && cp "$1" client/baseoa/wc000000.so
  # The engine's flood protection would drop a command typed soon after
  # joining; with the relay the shim itself switches it off (and says so).
  if [ "$3" = with-relay ]; then
    cp "$2/qagamex86_64.so" server/baseoa/
    flood_protect=1
  else
    ln -s "$server_data/qagamex86_64.so" server/baseoa/
    flood_protect=0
  fi
  game_port=$(free_port)
  client_port=$(free_port)
  common=(+set com_basegame baseoa +set com_homepath .oa +set com_protocol 71 +set com_legacyprotocol 71
          +set net_enabled 1 +set net_ip 127.0.0.1 +set sv_pure 0 +set ttycon 0)
}

# A changed copy of the game's pak $1 at $2: a byte inside a sound of the
# pak flipped. The game, without sound here, never reads it, and the pak
# still opens.
plant_changed_pak() {
  cp "$(readlink -f "$client_data/$1")" "$2"
  python3 - "$2" <<'PYTHON'
import sys, zipfile
path = sys.argv[1]
sound = next(i for i in zipfile.ZipFile(path).infolist() if i.filename.endswith(".wav") and i.compress_size > 4000)
with open(path, "r+b") as pak:
    pak.seek(sound.header_offset + 2000)
    byte = pak.read(1)
    pak.seek(sound.header_offset + 2000)
    pak.write(bytes([byte[0] ^ 0xFF]))
PYTHON
}

# The dedicated server on $game_port, its relay pointed at $1; its console
# reads $2 (default: nothing).
dedicated_seconds=200  # the most it may run
start_dedicated() {
  HOME=$PWD/home TG_ENGINE_SERVER=$1 TG_ENGINE_REAL_DIR=$server_data \
    timeout -k 5 "$dedicated_seconds" "$dedicated" "${common[@]}" +set fs_basepath "$PWD/server" +set net_port "$game_port" \
    +set sv_master1 "" +set vm_game 0 +set sv_floodProtect "$flood_protect" +set dedicated 1 +map oa_dm1 \
    <"${2:-/dev/null}" >dedicated.txt 2>&1 &
  dedicated_pid=$!
  remember_group "$dedicated_pid"
}

# The client, its console on fd 3; extra arguments are engine settings.
# client_prefix, when set, is a command the engine is run through, on the
# client's own screen (an environment for it, a program beside it).
client_prefix=()
client_seconds=200  # the most the client may run
start_client() {
  mkfifo console.fifo
  env -u TG_STAND_IN_DISPLAY HOME="$PWD/home" TG_ENGINE_REAL_DIR=$client_data SDL_AUDIODRIVER=dummy \
    timeout -k 5 "$client_seconds" xvfb-run -a -s "-screen 0 640x480x24" "${client_prefix[@]}" "$engine" "${common[@]}" +set fs_basepath "$PWD/client" \
    +set net_port "$client_port" +set cl_motd 0 +set vm_cgame 0 +set vm_ui 0 +set s_initsound 0 \
    +set r_mode -1 +set r_customwidth 640 +set r_customheight 480 +set r_fullscreen 0 "$@" \
    <console.fifo >client.txt 2>&1 &
  client_pid=$!
  remember_group "$client_pid"
  exec 3>console.fifo
}
type_line() { echo "$1" >&3; }

# Waits up to $3 seconds for a line of file $1 to hold $2. The bounds are
# generous: a loaded machine takes its time, and the wait ends as soon as
# the line is there.
wait_for() {
  for _ in $(seq 1 $(($3 * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL: $1 never showed: $2" >&2
  grep -v GL_EXTENSIONS "$1" | tail -30 >&2
  return 1
}

# Both engines up and the player in the game.
join_game() {
  wait_for dedicated.txt "Server: oa_dm1" 60
  wait_for client.txt "execing" 60
  type_line "connect 127.0.0.1:$game_port"
  wait_for client.txt "entered the game" 60
}

# Quits the client (it exits by itself) and waits for it.
quit_client() {
  type_line "quit"
  local status=0
  wait "$client_pid" || status=$?
  client_pid=
  exec 3>&-
  return "$status"
}

# Ends the engines and everything else the script started (a grace, then
# SIGKILL: the client ignores SIGTERM); 1 when something outlived it.
stop_engines() {
  { exec 3>&-; } 2>/dev/null || true
  end_groups
}
