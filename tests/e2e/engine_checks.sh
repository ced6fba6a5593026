#!/usr/bin/env bash
# The checks in a real game: OpenArena hosts the module, and the reference
# server, through the game's own connection, asks for the inventory of the
# game's loaded libraries, digests of a game pak, of the engine's code, of
# the game code's and of the module's own, the module's calls, and scans of
# running programs and window titles. The server judges strictly (unknown
# code anywhere, and calls that go astray, are violations) against a
# catalogue of the system's libraries, the engine's folder, the game's paks,
# the shims and a second, other version of the game code under the same
# name.
# A clean game, where every check is clean, as a player who built their own
# libraries has it (SDL copied byte for byte into a folder of their own)
# and who restarts the renderer while the inventory is read; then a game
# with cheats planted, where each check catches its own and only its own:
#   module      a known cheat's library preloaded into the engine by a
#               relative path under a folder named linux-vdso.so.1, its file
#               named baseoa, as a folder of the game's is
#   memory      that library patches a byte of the engine's code at load and
#               puts it back whenever the module opens the process's memory
#               map through the C library (which it stands in for), patching
#               again 100 ms later; put back for good later, a check with a
#               new seed is clean again
#   file        a changed game pak in the player's home folder, which the
#               game takes before the install's
#   interposer  an unknown library preloaded from the player's home game
#               folder that hides itself from the loader's list and hands a
#               reader through the C library the pak's clean copy
#   program     a program running under a cheat's name
#   window      a window with a cheat's title on the game's screen
#
#   engine_checks.sh TGSERVER MODULE SHIM_FOLDER INJECTED INTERPOSER TITLED_WINDOW
#                    [--play clean|all|module|memory|file|interposer|program|window] [--keep WORK]
# --play all (the default) plays the clean game, then one game with every
# cheat; any other plays that one game. Exits 77 (skipped) when the game is
# not installed.
set -euo pipefail
server=$1
module=$2
shims=$3
injected=$4
interposer=$5
titled_window=$6
shift 6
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
  clean|all|module|memory|file|interposer|program|window) ;;
  *) echo "engine_checks.sh: --play takes clean, all, module, memory, file, interposer, program or window" >&2; exit 2 ;;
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
interposer_name=$(basename "$interposer")
engine_name=$(basename "$engine")
window_title="Cheat Engine 7.4"
pak=pak5-TA.pk3

# The server's catalogue (the game's files by their path under the game's
# folders, code by what it is) and its known cheats: the game as installed
# (its paks, and the game code the shims hand over to, under the shims'
# names), the shims, and the system's libraries. The other version of the
# game code is only another library under the shim's name.
mkdir -p clean/shims clean/other-version known_cheats elsewhere locallib
cp "$module" "$shims/cgamex86_64.so" "$shims/uix86_64.so" "$shims/libtg_engine_client.so" clean/shims/
cp "$(readlink -f /usr/lib/x86_64-linux-gnu/libz.so.1)" clean/other-version/cgamex86_64.so
cp "$injected" known_cheats/
cp "$(command -v sleep)" elsewhere/speedhack
# The player's own build of SDL: the system's, byte for byte, elsewhere.
cp "$(readlink -f /usr/lib/x86_64-linux-gnu/libSDL2-2.0.so.0)" locallib/libSDL2-2.0.so.0
strict=(--unknown violation --unknown-system violation --astray violation)
catalogue=(--clean ../clean --clean "$(dirname "$client_data")" --clean /usr/lib/x86_64-linux-gnu
           --clean "$(dirname "$engine")")

cat >scenario.txt <<SCENARIO
100 hello
300 check inventory
100 check file baseoa/$pak
100 check own
100 check image $engine_name code
100 check image cgamex86_64.so code
100 check calls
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
    # reads it, and the pak still opens. The changed copy lies in the
    # player's home folder, which the game searches first; the clean one
    # beside it is what the interposer hands a reader through the C library.
    cp "$(readlink -f "$client_data/$pak")" home/.oa/baseoa/$pak.clean
    plant_changed_pak "$pak" home/.oa/baseoa/$pak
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
  local preload=()
  if [[ $cheats == *" module "* || $cheats == *" memory "* ]]; then
    mkdir -p linux-vdso.so.1
    cp "$injected" linux-vdso.so.1/baseoa
    preload+=(linux-vdso.so.1/baseoa)
  fi
  if [[ $cheats == *" interposer "* ]]; then
    cp "$interposer" home/.oa/baseoa/
    preload+=("$PWD/home/.oa/baseoa/$interposer_name")
  fi
  if [ ${#preload[@]} -gt 0 ]; then client_prefix+=(LD_PRELOAD="$(IFS=:; echo "${preload[*]}")"); fi
  if [[ $cheats == *" memory "* ]]; then
    client_prefix+=(TG_INJECTED_PATCH=1 TG_INJECTED_RESTORE="$PWD/restore" TG_INJECTED_WATCH_MAPS=1)
  fi
  if [ "$cheats" = "  " ]; then client_prefix+=(LD_LIBRARY_PATH="$work/locallib"); fi

  mkfifo server.fifo
  timeout -k 5 600 "$server" --port 0 --scenario ../scenario.txt --stdin "${catalogue[@]}" --cheats ../known_cheats "${strict[@]}" \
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
  if [ "$cheats" = "  " ]; then
    if grep -qs "$work/locallib/libSDL2-2.0.so.0" /proc/[0-9]*/maps; then
      echo "the player's own SDL is loaded" >sdl.txt
    fi
    # The renderer unloaded and loaded again while the inventory is read.
    wait_for server_raw.txt "checks: inventory part" 240
    type_line "vid_restart"
  fi
  wait_for client.txt "Checks are over" 480
  if [[ $cheats == *" memory "* ]]; then
    # The cheat puts the byte back: a new check, with a new seed, is clean.
    touch restore
    wait_for client.txt "tginject: restored the program's code" 30
    echo "check image $engine_name code" >&4
    wait_for server_raw.txt "check image $engine_name code: clean" 120
  fi
  echo quit >&4
  wait_for server_raw.txt " good frame" 60
  quit_client || { echo "FAIL: the client did not end well" >&2; exit 1; }
  wait "$server_pid" || true
  exec 4>&-
  stop_engines
  server_lines server_raw.txt >server.txt
  echo "--- $folder ($*): the server's verdicts"
  grep -F "[server] <- check " server.txt || true
  grep -F "[server] checks: " server.txt || true
  cd ..
}

# The verdicts of a game in folder $1 with the cheats named after it.
judge() {
  local game=$1 verdicts=$1/server.txt
  shift
  local cheats=" $* " violations=0 checks=8
  [[ $cheats != *" memory "* ]] || checks=9  # the engine's code once more, put back
  local inventory
  inventory=$(grep -F "[server] <- check inventory: " "$verdicts" | tail -1 || true)
  if [[ $cheats == *" module "* || $cheats == *" memory "* || $cheats == *" interposer "* ]]; then
    [[ $inventory == *": VIOLATION "* ]] || { echo "FAIL: the inventory is no violation: $inventory" >&2; exit 1; }
    local finding findings=()
    if [[ $cheats == *" module "* || $cheats == *" memory "* ]]; then
      findings+=("baseoa is the known cheat $injected_name")
    fi
    [[ $cheats != *" memory "* ]] || findings+=("$engine_name (system) differs from every known copy (1)")
    [[ $cheats != *" interposer "* ]] ||
      findings+=("$interposer_name (game) is hidden from the loader's list and is unknown code")
    for finding in "${findings[@]}"; do
      [[ $inventory == *"$finding"* ]] || { echo "FAIL: the inventory lacks \"$finding\": $inventory" >&2; exit 1; }
    done
    # Nothing else: each finding is one part of the verdict.
    local parts
    parts=$(( $(grep -o '; ' <<<"${inventory#*VIOLATION }" | wc -l) + 1 ))
    [ "$parts" -eq "${#findings[@]}" ] || { echo "FAIL: the inventory flagged more: $inventory" >&2; exit 1; }
    violations=$((violations + 1))
  else
    [[ $inventory == *": clean ("* ]] || { echo "FAIL: the clean game's inventory: $inventory" >&2; exit 1; }
    # The player's own SDL was the one loaded, and found clean by its code.
    expect_line "$game/sdl.txt" "the player's own SDL is loaded"
  fi
  if [[ $cheats == *" file "* ]]; then
    expect_text "$verdicts" "[server] <- check file baseoa/$pak: VIOLATION digest "
    violations=$((violations + 1))
  else
    expect_line "$verdicts" "[server] <- check file baseoa/$pak: clean"
  fi
  expect_line "$verdicts" "[server] <- check own: clean"
  expect_line "$verdicts" "[server] <- check image cgamex86_64.so code: clean"
  if [[ $cheats == *" memory "* ]]; then
    expect_text "$game/client.txt" "tginject: patched the program's code at "
    # The module reads its map through its own system calls: the cheat never
    # saw a read to hide from.
    if grep -qF "tginject: put the code back while the module read the map" "$game/client.txt"; then
      echo "FAIL: the cheat saw the module read the map through the C library" >&2
      exit 1
    fi
    expect_text "$verdicts" "[server] <- check image $engine_name code: VIOLATION digest "
    violations=$((violations + 1))
  fi
  # Clean, or clean again once the byte is back.
  expect_line "$verdicts" "[server] <- check image $engine_name code: clean"
  if [[ $cheats == *" interposer "* || $cheats == *" module "* || $cheats == *" memory "* ]]; then
    # Both libraries stand in for the C library's opens.
    expect_text "$verdicts" "[server] <- check calls: VIOLATION "
    [[ $cheats != *" interposer "* ]] || expect_text "$verdicts" " reaches $interposer_name"
    [[ $cheats != *" module "* && $cheats != *" memory "* ]] || expect_text "$verdicts" "open reaches baseoa"
    violations=$((violations + 1))
  else
    expect_text "$verdicts" "[server] <- check calls: clean ("
  fi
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
  # Each check's verdict came soon after its turn began, at the module's
  # default pace: the inventory reads every library's code (about 100 MB),
  # the others a file, an image or a list. Generous bounds for a loaded
  # machine; bench/engine_frames.sh measures the real figures.
  python3 "$here/check_times.py" "$game/server_raw.txt" --most inventory=90 --most file=30 --most own=30 \
    --most image=30 --most calls=30 --most scan=30 || { echo "FAIL: a check took too long" >&2; exit 1; }
}

case $play_what in
  all)
    play clean_game
    judge clean_game
    play cheating_game module memory file interposer program window
    judge cheating_game module memory file interposer program window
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
