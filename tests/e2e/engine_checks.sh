#!/usr/bin/env bash
# The checks in a real game: OpenArena hosts the module, and the reference
# server, through the game's own connection, asks for the inventory of the
# game's loaded libraries, digests of a game pak, of the engine's code and
# of the module's own, and scans of running programs and window titles.
# A clean game, where every check is clean; then a game with cheats planted,
# where each check catches its own and only its own:
#   module   a library preloaded into the engine (LD_PRELOAD)
#   memory   that library patches a byte of the engine's code at load; put
#            back later, a check with a new seed is clean again
#   file     one byte changed in the client's copy of a game pak
#   program  a program running under a cheat's name
#   window   a window with a cheat's title on the game's screen
#
#   engine_checks.sh TGSERVER MODULE SHIM_FOLDER INJECTED TITLED_WINDOW
#                    [--play clean|all|module|memory|file|program|window] [--keep WORK]
# --play all (the default) plays the clean game, then one game with every
# cheat; any other plays that one game. Exits 77 (skipped) when the game is
# not installed.
set -euo pipefail
server=$1
module=$2
shims=$3
injected=$4
titled_window=$5
shift 5
play_what=all
keep=
while [ $# -gt 0 ]; do
  case $1 in
    --play) play_what=$2; shift ;;
    --keep) keep=$2; shift ;;
    *) echo "engine_checks.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
case $play_what in
  clean|all|module|memory|file|program|window) ;;
  *) echo "engine_checks.sh: --play takes clean, all, module, memory, file, program or window" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
. "$here/engine_lib.sh"
engine_require

work_folder "$keep"
trap 'end_test "$removed"' EXIT
exit_on_signals
cd "$work"
injected_name=$(basename "$injected")
engine_name=$(basename "$engine")
window_title="Cheat Engine 7.4"
pak=pak5-TA.pk3

# The server's clean copies (the game's files by their path under the base
# path, the engine and the module by their names) and its known cheats.
mkdir -p clean/baseoa known_cheats elsewhere
ln -sf "$(readlink -f "$client_data/$pak")" clean/baseoa/$pak
cp "$engine" "$module" clean/
cp "$injected" known_cheats/
cp "$injected" elsewhere/
cp "$(command -v sleep)" elsewhere/speedhack

cat >scenario.txt <<SCENARIO
100 hello
300 check inventory
100 check file baseoa/$pak
100 check own
100 check image $engine_name code
100 check records program aimbot speedhack
100 check records window "Wallhack Menu" "$window_title"
100 check scan program
100 check scan window
0 await-checks 400000
100 say Checks are over
SCENARIO

# Plays one game in folder $1 with the cheats named after it planted
# (none: a clean game); leaves its server.txt and client.txt there.
play() {
  local folder=$1
  shift
  local cheats=" $* "
  mkdir -p "$folder"
  cd "$folder"
  engine_prepare "$module" "$shims" with-relay
  if [[ $cheats == *" file "* ]]; then
    # A byte inside a sound of the pak: the game, without sound here, never
    # reads it, and the pak still opens.
    rm client/baseoa/$pak
    cp "$(readlink -f "$client_data/$pak")" client/baseoa/$pak
    python3 - client/baseoa/$pak <<'PYTHON'
import sys, zipfile
path = sys.argv[1]
sound = next(i for i in zipfile.ZipFile(path).infolist() if i.filename.endswith(".wav") and i.compress_size > 4000)
with open(path, "r+b") as pak:
    pak.seek(sound.header_offset + 2000)
    byte = pak.read(1)
    pak.seek(sound.header_offset + 2000)
    pak.write(bytes([byte[0] ^ 0xFF]))
PYTHON
  fi
  local program_pid=
  if [[ $cheats == *" program "* ]]; then
    timeout -k 5 590 ../elsewhere/speedhack 580 &
    program_pid=$!
    remember_group "$program_pid"
  fi
  # What the engine runs under on its screen: the cheat's window beside it,
  # the cheat's library preloaded into it.
  client_prefix=(sh -c '[ "$0" = none ] || "$0" "Cheat Engine 7.4" >window.txt &
                        exec "$@"')
  if [[ $cheats == *" window "* ]]; then client_prefix+=("$titled_window"); else client_prefix+=(none); fi
  client_prefix+=(env)
  if [[ $cheats == *" module "* || $cheats == *" memory "* ]]; then client_prefix+=(LD_PRELOAD="$work/elsewhere/$injected_name"); fi
  if [[ $cheats == *" memory "* ]]; then client_prefix+=(TG_INJECTED_PATCH=1 TG_INJECTED_RESTORE="$PWD/restore"); fi

  mkfifo server.fifo
  timeout -k 5 600 "$server" --port 0 --scenario ../scenario.txt --stdin --clean ../clean --cheats ../known_cheats \
    <server.fifo >server_raw.txt 2>&1 &
  local server_pid=$!
  remember_group "$server_pid"
  exec 4>server.fifo
  local port
  port=$(listening_port server_raw.txt)
  [ -n "$port" ] || { echo "FAIL: tgserver did not start" >&2; cat server_raw.txt; exit 1; }
  dedicated_seconds=550
  start_dedicated "127.0.0.1:$port"
  client_seconds=550
  start_client
  join_game
  type_line "tg_cl_Enable"
  wait_for client.txt ") Enabled" 60
  # The module's cycles as often as it allows: the inventory digests the
  # code of every library in the game (about 100 MB with the software
  # renderer's), 128 KiB a main-work cycle.
  type_line "tg_Sleep 20"
  wait_for client.txt "Checks are over" 480
  if [[ $cheats == *" memory "* ]]; then
    # The cheat puts the byte back: a new check, with a new seed, is clean.
    touch restore
    wait_for client.txt "tginject: restored the program's code" 30
    echo "check image $engine_name code" >&4
    wait_for server_raw.txt "check image $engine_name code: clean" 120
  fi
  echo quit >&4
  wait_for server_raw.txt "[server] done" 60
  quit_client || { echo "FAIL: the client did not end well" >&2; exit 1; }
  wait "$server_pid" || true
  exec 4>&-
  stop_engines
  tr -d '\r' <server_raw.txt >server.txt
  echo "--- $folder ($*): the server's verdicts"
  grep -F "[server] <- check " server.txt || true
  grep -F "[server] checks: " server.txt || true
  cd ..
}

# The verdicts of a game in folder $1 with the cheats named after it.
judge() {
  local game=$1 verdicts=$1/server.txt
  shift
  local cheats=" $* " violations=0 checks=6
  [[ $cheats != *" memory "* ]] || checks=7  # the engine's code once more, put back
  if [[ $cheats == *" module "* || $cheats == *" memory "* ]]; then
    # The library, and with the patch the engine whose code it changed.
    local inventory
    inventory=$(grep -F "[server] <- check inventory: VIOLATION " "$verdicts" || true)
    [[ $inventory == *"; $injected_name is the known cheat $injected_name"* ||
       $inventory == *" VIOLATION $injected_name is the known cheat $injected_name"* ]] \
      || { echo "FAIL: the inventory did not name $injected_name: $inventory" >&2; exit 1; }
    if [[ $cheats == *" memory "* ]]; then
      [[ $inventory == *"$engine_name (system) differs from its clean copy"* ]] \
        || { echo "FAIL: the inventory did not flag the patched $engine_name: $inventory" >&2; exit 1; }
    else
      [[ $inventory != *"differs"* ]] || { echo "FAIL: the inventory flagged more: $inventory" >&2; exit 1; }
    fi
    violations=$((violations + 1))
  else
    expect_text "$verdicts" "[server] <- check inventory: clean ("
  fi
  if [[ $cheats == *" file "* ]]; then
    expect_text "$verdicts" "[server] <- check file baseoa/$pak: VIOLATION digest "
    violations=$((violations + 1))
  else
    expect_line "$verdicts" "[server] <- check file baseoa/$pak: clean"
  fi
  expect_line "$verdicts" "[server] <- check own: clean"
  if [[ $cheats == *" memory "* ]]; then
    expect_text "$game/client.txt" "tginject: patched the program's code at "
    expect_text "$verdicts" "[server] <- check image $engine_name code: VIOLATION digest "
    violations=$((violations + 1))
  fi
  # Clean, or clean again once the byte is back.
  expect_line "$verdicts" "[server] <- check image $engine_name code: clean"
  if [[ $cheats == *" program "* ]]; then
    expect_text "$verdicts" "[server] <- check scan program: VIOLATION record 2 (speedhack) of "
    violations=$((violations + 1))
  else
    expect_text "$verdicts" "[server] <- check scan program: clean ("
  fi
  if [[ $cheats == *" window "* ]]; then
    expect_line "$game/window.txt" "shown"
    expect_text "$verdicts" "[server] <- check scan window: VIOLATION record 2 ($window_title) of "
    violations=$((violations + 1))
  else
    expect_text "$verdicts" "[server] <- check scan window: clean ("
  fi
  local plural=s
  [ "$violations" != 1 ] || plural=
  expect_line "$verdicts" "[server] checks: $((checks - violations)) clean, $violations violation$plural"
}

case $play_what in
  all)
    play clean_game
    judge clean_game
    play cheating_game module memory file program window
    judge cheating_game module memory file program window
    ;;
  clean)
    play clean_game
    judge clean_game
    ;;
  *)
    play "${play_what}_cheat" "$play_what"
    judge "${play_what}_cheat" "$play_what"
    ;;
esac
echo "PASS: engine checks ($play_what)"
