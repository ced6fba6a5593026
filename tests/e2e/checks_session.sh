#!/usr/bin/env bash
# The checks end to end: the reference server asks the module, through the
# harness, for digests of a game file, of loaded images and of its own code,
# and judges each answer against clean copies. A clean game is clean; a
# changed game file, a library injected into the game, a byte of the
# game's code patched in memory, and a running program and a window with
# names on the server's list are each caught, and nothing else is.
#   checks_session.sh SERVER HARNESS MODULE INJECTED native|wine [TITLED_WINDOW|none]
# Natively, TITLED_WINDOW is a program that shows an X window with a title;
# the test then runs on a virtual X screen of its own.
set -euo pipefail
server=$1
harness=$2
module=$3
injected=$4
mode=$5
titled_window=${6:-none}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
if [ "$mode" = wine ]; then
  start_wine_session "$0" "$@"
elif [ "$titled_window" != none ] && [ -z "${TG_CHECKS_ON_XVFB:-}" ]; then
  # The module reads this screen's windows, not the stand-in display.
  TG_CHECKS_ON_XVFB=1 exec env -u TG_STAND_IN_DISPLAY xvfb-run -a -s "-screen 0 640x480x24" bash "$0" "$@"
fi
work=$(mktemp -d)
trap 'end_test "$work"' EXIT
exit_on_signals
cd "$work"

# The game's folder as the player has it, and the server's clean copies.
mkdir -p game/baseq clean/baseq
head -c 700000 /dev/urandom >game/baseq/pak0.pk3
printf 'seta cg_fov 90\n' >game/baseq/autoexec.cfg
cp game/baseq/pak0.pk3 clean/baseq/
printf 'seta cg_fov 130\n' >clean/baseq/autoexec.cfg  # the player's copy was changed
cp "$module" "$harness" clean/
mkdir -p cheats elsewhere
cp "$injected" cheats/
# The cheat comes from a folder of its own, outside the game's.
cp "$injected" elsewhere/
injected=$work/elsewhere/$(basename "$injected")
harness_name=$(basename "$harness")
injected_name=$(basename "$injected")
# A system library the game has loaded, and its clean copy.
if [ "$mode" = wine ]; then
  if file -b "$module" | grep -q "PE32+"; then system_dir=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows; else system_dir=/usr/lib/i386-linux-gnu/wine/i386-windows; fi
  system_name=kernel32.dll
  cp "$system_dir/$system_name" clean/
  harness_dir=$(dirname "$harness")
  module_dir=$(dirname "$module")
  game_folders=(--game-folder "Z:${work//\//\\}\\game" --game-folder "Z:${harness_dir//\//\\}"
                --game-folder "Z:${module_dir//\//\\}")
  run=("$here/../../scripts/wine-run.sh")
  module_arg="Z:${module//\//\\}"
  injected_arg="Z:${injected//\//\\}"
else
  # Named as the file the system maps (libz.so.1 is a link to it).
  system_path=$(readlink -f "$(ldd "$module" | sed -n "s/.*libz.so.1 => \([^ ]*\).*/\1/p")")
  system_name=$(basename "$system_path")
  cp "$system_path" clean/
  game_folders=(--game-folder "$work/game" --game-folder "$(dirname "$harness")" --game-folder "$(dirname "$module")")
  run=()
  module_arg=$module
  injected_arg=$injected
fi

# The system's libraries are taken as they are: only the game's own code
# and the system library below are in the catalogue.
server_options=(--cheat-name speedhack.dll --unknown-system accept)
# Plays one session: the server's scenario against the harness with the
# given extra options; leaves server.txt and host.txt.
play() {
  local scenario=$1
  shift
  timeout -k 5 300 "${run[@]}" "$server" --port 0 --scenario "$scenario" --clean clean "${server_options[@]}" \
    >server_raw.txt 2>&1 &
  local server_pid=$!
  remember_group "$server_pid"
  local port
  port=$(listening_port server_raw.txt)
  [ -n "$port" ] || { echo "FAIL: the server did not start" >&2; cat server_raw.txt; exit 1; }
  printf 'tg_cl_Enable\n@until 60000 Game server\n@until 240000 Checks are over\n' >session.txt
  timeout -k 5 300 "${run[@]}" "$harness" --module "$module_arg" --script session.txt --home home \
    --connect "127.0.0.1:$port" "${game_folders[@]}" --after-ms 1000 "$@" >host_raw.txt 2>&1 \
    || { cat host_raw.txt server_raw.txt; exit 1; }
  local status=0
  wait "$server_pid" || status=$?
  tr -d '\r' <host_raw.txt >host.txt
  server_lines server_raw.txt >server.txt
  echo "--- host"; cat host.txt
  echo "--- server"; cat server.txt
  [ "$status" -eq 0 ] || { echo "FAIL: server exited with $status" >&2; exit 1; }
}

# A clean game: its own images, the system's and the module, each known.
cat >clean.txt <<SCENARIO
50 hello 1092 1276 0 1001 77 154 2767692 A1B2C3D4E5F60718293A4B5C6D7E8F90
100 check inventory
100 check file baseq/pak0.pk3
100 check file baseq/pak0.pk3 4096 100000
100 check own
100 check image $harness_name code
100 check image $system_name code
100 check image $system_name rodata
100 check file ../../outside.cfg
0 await-checks 200000
100 check file baseq/autoexec.cfg
0 await-checks 60000
100 say Checks are over
SCENARIO
play clean.txt
expect_text server.txt '[server] <- check inventory: clean ('
expect_line server.txt '[server] <- check file baseq/pak0.pk3: clean'
expect_line server.txt '[server] <- check file baseq/pak0.pk3 4096 100000: clean'
expect_line server.txt '[server] <- check own: clean'
expect_line server.txt "[server] <- check image $harness_name code: clean"
expect_line server.txt "[server] <- check image $system_name code: clean"
expect_line server.txt "[server] <- check image $system_name rodata: clean"
expect_line server.txt '[server] <- check file ../../outside.cfg: VIOLATION refused: bad-path'
expect_text server.txt '[server] <- check file baseq/autoexec.cfg: VIOLATION digest '
expect_line server.txt '[server] checks: 7 clean, 2 violations'

# A library injected into the game: the inventory names it, as unknown code
# (a violation where the operator's policy says so) and, once the server
# has its file, as the known cheat it is. Its code reads as its file holds
# it wherever the loader put it.
cat >injected.txt <<SCENARIO
50 hello 1092 1276 0 1001 77 154 2767692 A1B2C3D4E5F60718293A4B5C6D7E8F90
100 check inventory
0 await-checks 200000
100 check image $injected_name code
0 await-checks 60000
100 say Checks are over
SCENARIO
play injected.txt --inject "$injected_arg"
expect_line host.txt "[host] injected $injected_arg"
expect_line server.txt "[server] <- check inventory: unknown ($injected_name (other) is unknown code)"
expect_text server.txt "[server] <- check image $injected_name code: unknown (no clean copy of $injected_name)"
server_options=(--unknown-system accept --unknown violation)
play injected.txt --inject "$injected_arg"
expect_line server.txt "[server] <- check inventory: VIOLATION $injected_name (other) is unknown code"
cp cheats/"$injected_name" clean/
server_options=(--unknown-system accept --cheats cheats)
play injected.txt --inject "$injected_arg"
expect_line server.txt "[server] <- check inventory: VIOLATION $injected_name is the known cheat $injected_name"
expect_line server.txt "[server] <- check image $injected_name code: clean"

# Under Windows, a library that takes itself out of the loader's lists and
# points one of the module's imports at itself: the image regions still show
# it, and the calls check follows the import to where it lands.
if [ "$mode" = wine ]; then
  cat >hidden.txt <<SCENARIO
50 hello 1092 1276 0 1001 77 154 2767692 A1B2C3D4E5F60718293A4B5C6D7E8F90
100 check inventory
100 check calls
0 await-checks 200000
100 say Checks are over
SCENARIO
  rm clean/"$injected_name"
  server_options=(--unknown-system accept --astray violation)
  TG_INJECTED_HIDE=1 play hidden.txt --inject "$injected_arg"
  expect_line host.txt "tginject: hidden from the loader's lists"
  expect_line host.txt "tginject: the module's GetTickCount now reaches tginject"
  expect_line server.txt "[server] <- check inventory: VIOLATION $injected_name (other) is hidden from the loader's list and is unknown code"
  expect_text server.txt "[server] <- check calls: VIOLATION 1 of "
  expect_text server.txt " calls go astray: GetTickCount reaches $injected_name"
fi

# The game's code patched in memory: that image's check fails, and only it.
cat >patched.txt <<SCENARIO
50 hello 1092 1276 0 1001 77 154 2767692 A1B2C3D4E5F60718293A4B5C6D7E8F90
100 check image $harness_name code
100 check own
100 check file baseq/pak0.pk3 0 4096
0 await-checks 200000
100 say Checks are over
SCENARIO
play patched.txt --patch-code
expect_line host.txt "[host] patched a byte of the game's code"
expect_text server.txt "[server] <- check image $harness_name code: VIOLATION digest "
expect_line server.txt '[server] <- check own: clean'
expect_line server.txt '[server] checks: 2 clean, 1 violation'
# A program and a window with names on the server's list: the scans give
# their record numbers, and nothing of what else runs.
cp "$injected" cheats/
if [ "$mode" = wine ]; then
  # A Windows program named as the cheat, in the same Wine session.
  cp "$server" elsewhere/speedhack.exe
  timeout -k 5 290 "${run[@]}" elsewhere/speedhack.exe --port 0 --duration-ms 280000 >cheat_program.txt 2>&1 &
  remember_group $!
  [ -n "$(listening_port cheat_program.txt)" ] || { echo "FAIL: the cheat program did not start" >&2; exit 1; }
  window_title="tghost game"  # the harness's own game window stands for the cheat's
else
  cp "$(command -v sleep)" elsewhere/speedhack.exe
  timeout -k 5 290 elsewhere/speedhack.exe 280 &
  remember_group $!
  window_title="Cheat Engine 7.4"
  if [ "$titled_window" != none ]; then
    timeout -k 5 290 "$titled_window" "$window_title" >window.txt &
    remember_group $!
    for _ in $(seq 1 100); do grep -q shown window.txt 2>/dev/null && break; sleep 0.1; done
    grep -q shown window.txt || { echo "FAIL: the cheat's window did not show" >&2; exit 1; }
  fi
fi
cat >programs.txt <<SCENARIO
50 hello 1092 1276 0 1001 77 154 2767692 A1B2C3D4E5F60718293A4B5C6D7E8F90
100 check records program aimbot.exe SpeedHack.exe wallhack.exe
100 check records window "Wallhack Menu" "$window_title"
100 check scan program
100 check scan window
0 await-checks 200000
100 check records program aimbot.exe wallhack.exe
100 check scan program
0 await-checks 200000
100 say Checks are over
SCENARIO
server_options=(--unknown-system accept)
play programs.txt
expect_text server.txt "[server] <- check scan program: VIOLATION record 2 (SpeedHack.exe) of "
expect_text server.txt "[server] <- check scan program: clean ("
if [ "$mode" = wine ] || [ "$titled_window" != none ]; then
  expect_text server.txt "[server] <- check scan window: VIOLATION record 2 ($window_title) of "
  expect_line server.txt '[server] checks: 1 clean, 2 violations'
else
  expect_line server.txt "[server] <- check scan window: not checked (no such list on the player's system)"
  expect_line server.txt '[server] checks: 1 clean, 1 violation'
fi
echo "PASS: checks session ($mode)"
