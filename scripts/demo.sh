#!/usr/bin/env bash
# The demo: the reference game server and the host harness with the module
# play a session over loopback UDP. By default the real product,
# wc000000.dll, runs under Wine; with --native the Linux build runs instead;
# with --engine the Linux build runs in a real game, OpenArena on Debian's
# Quake III engine, headless, with tgserver behind its dedicated server.
#
#   demo.sh [--native | --engine [--cheat KIND]] [--home DIR]
#
# With --engine the game server's checks then run on the clean game and the
# demo prints their verdicts; --cheat KIND instead plays one game with a
# cheat planted for the checks to catch: module (a known cheat's library
# preloaded into the engine), memory (the engine's code patched by it), file
# (a changed game pak in the player's home folder), interposer (an unknown
# library that hides from the loader's list and stands in for the C
# library's file functions), program (a program under a cheat's name) or
# window (a window with a cheat's title).
#
# Every side waits for what it shows (each wait bounded, and reported when
# it runs out), and the demo ends by checking the outcomes it promises; it
# exits 1 when one is missing. Whatever way it ends, Ctrl-C included, it
# ends every program it started.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/process_groups.sh

original_args=("$@")
mode=wine
home=demo-home
cheat=
while [ $# -gt 0 ]; do
  case $1 in
    --native) mode=native ;;
    --engine) mode=engine ;;
    --cheat) cheat=${2:-}; shift ;;
    --home) home=$2; shift ;;
    *) echo "usage: demo.sh [--native | --engine [--cheat KIND]] [--home DIR]" >&2; exit 2 ;;
  esac
  shift
done
if [ -n "$cheat" ]; then
  case $cheat in
    module|memory|file|interposer|program|window) ;;
    *) echo "demo.sh: --cheat takes module, memory, file, interposer, program or window" >&2; exit 2 ;;
  esac
  [ "$mode" = engine ] || { echo "demo.sh: --cheat goes with --engine" >&2; exit 2; }
fi

echo "== checking the packages the demo needs (scripts/setup.sh installs what is missing)"
bash scripts/setup.sh

if [ "$mode" = engine ]; then
  echo "== building the Linux module, tgserver and the engine shims"
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j"$(nproc)" --target wc000000 tgserver tg_cgame_shim tg_ui_shim tg_qagame_shim \
    tginject tginterpose x_titled_window >/dev/null
  rm -rf "$home/engine" "$home/engine-checks"
  mkdir -p "$home"
  checks=(bash tests/e2e/engine_checks.sh "$PWD/build/linux/tools/tgserver" "$PWD/build/linux/wc000000.so"
          "$PWD/build/linux/tools" "$PWD/build/linux/tests/tginject.so" "$PWD/build/linux/tests/libtginterpose.so"
          "$PWD/build/linux/tests/x_titled_window")
  if [ -n "$cheat" ]; then
    echo "== OpenArena with a cheat planted ($cheat): the game server's checks catch it"
    "${checks[@]}" --play "$cheat" --keep "$(cd "$home" && pwd)/engine-checks"
    echo "== the logs: $home/engine-checks/${cheat}_cheat/client.txt, dedicated.txt, server.txt"
    if [ "$cheat" = memory ]; then
      # The patch comes from a preloaded library, which the inventory names too.
      echo "demo: the patched code was caught, and clean again once put back; the inventory names the library that patched it"
    else
      echo "demo: the cheat was caught, and every other check was clean"
    fi
    exit 0
  fi
  echo "== wc000000.so hosted by OpenArena, with tgserver behind the game server (all on loopback)"
  bash tests/e2e/engine_session.sh "$PWD/build/linux/tools/tgserver" "$PWD/build/linux/wc000000.so" \
    "$PWD/build/linux/tools" --keep "$(cd "$home" && pwd)/engine"
  echo "== the screenshot the server received: $home/engine/shots/tg000101.png"
  echo "== the game's own of the same moment: $home/engine/home/.oa/baseoa/screenshots/shot0000.tga"
  echo "== the logs: $home/engine/client.txt, dedicated.txt, server.txt"
  echo "== the game server's checks on the clean game (a minute or two: every library's code is digested)"
  "${checks[@]}" --play clean --keep "$(cd "$home" && pwd)/engine-checks"
  echo "== the logs: $home/engine-checks/clean_game/client.txt, dedicated.txt, server.txt"
  echo "== a game server with three players and tgserver's policy (docs/operating.md): Alice plays clean,"
  echo "   Mallory's pak is changed, Nobody has no module"
  rm -rf "$home/engine-players"
  bash tests/e2e/engine_players.sh "$PWD/build/linux/tools/tgserver" "$PWD/build/linux/wc000000.so" \
    "$PWD/build/linux/tools" --keep "$(cd "$home" && pwd)/engine-players"
  echo "== the store's verdicts per player ($home/engine-players/shots/tgserver.db)"
  sqlite3 -header -column "$home/engine-players/shots/tgserver.db" \
    "SELECT s.name AS player, v.result, count(*) AS verdicts, group_concat(DISTINCT v.check_name) AS checks
       FROM verdicts v JOIN sessions s ON v.session = s.id GROUP BY s.name, v.result ORDER BY s.name"
  echo "== and what was done about them"
  sqlite3 -header -column "$home/engine-players/shots/tgserver.db" \
    "SELECT s.name AS player, a.action, a.by, substr(a.reason, 1, 60) AS reason
       FROM actions a JOIN sessions s ON a.session = s.id ORDER BY a.id"
  echo "demo: every promised outcome was shown"
  exit 0
fi

preset=win32
[ "$mode" = native ] && preset=linux
wine_home=
cleanup() {
  local status=$?
  end_groups || status=1
  if [ -n "$wine_home" ]; then
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$wine_home"
  fi
  exit "$status"
}
trap cleanup EXIT
exit_on_signals
# Under Wine the server and the harness share one X display: the harness
# shows its game window there, and the module reads it through DirectDraw.
if [ "$preset" != linux ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  trap - EXIT
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" ${original_args[@]+"${original_args[@]}"}
fi
if [ "$preset" != linux ]; then
  # The demo's Wine prefix lives in a temporary folder, removed at the end
  # (a test run hands the demo the prefix it already has).
  if [ -z "${WINEPREFIX:-}" ]; then
    wine_home=$(mktemp -d)
    export WINEPREFIX=$wine_home/wine-prefix
  fi
  if ! bash scripts/can-run-32bit.sh; then
    echo "== this machine runs no 32-bit programs: the demo uses the module built as a 64-bit DLL"
    preset=win64
  fi
fi
echo "== building the $preset module and tools (a minute or two the first time)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)" --target wc000000 tghost tgserver tgmaster tgagent1301 tgpackage >/dev/null

port=27970
rm -rf "$home"
mkdir -p "$home"
if [ "$preset" != linux ]; then
  echo "== starting Wine (its first start makes a prefix, about half a minute)"
  bash scripts/wine-run.sh --init
  run=(scripts/wine-run.sh)
  display=(scripts/with-display.sh)  # the harness's game window needs an X display
  harness=build/$preset/tools/tghost.exe
  server=build/$preset/tools/tgserver.exe
  master=build/$preset/tools/tgmaster.exe
  packager=build/$preset/tools/tgpackage.exe
  agent=build/$preset/tools/tgagent1301.dll
  letter=w
  module="Z:$(pwd -P | sed 's|/|\\|g')\\build\\$preset\\wc000000.dll"
  echo "== wc000000.dll ($preset) under Wine, with the reference server on 127.0.0.1:$port"
else
  run=()
  display=()
  harness=build/linux/tools/tghost
  server=build/linux/tools/tgserver
  master=build/linux/tools/tgmaster
  packager=build/linux/tools/tgpackage
  agent=build/linux/tools/tgagent1301.so
  letter=l
  module=build/linux/wc000000.so
  echo "== wc000000.so, with the reference server on 127.0.0.1:$port"
fi

mkdir -p "$home/server-shots" "$home/tg"
# The module's master table points at the reference master on 127.0.0.1:16567
# (four entries, so the first query goes to it whichever slot comes first).
for id in 7 8 9 10; do printf '<p> S %s 127.0.0.1 16567 0\r\n' "$id"; done >"$home/tg/tgcl.db"
# What the master sends: its database text, a module file that compresses
# (one block is left out, so the module asks for it again), a name cache.
python3 -c 'import random, sys; random.seed(7); sys.stdout.write("".join("line %04d %016x\n" % (n, random.getrandbits(64)) for n in range(400)))' \
  >"$home/master-module.bin"
# A newer agent (the reference agent at version 1301) as the update package
# the server streams; the master table lists it, as tg_Security wants.
listing=$("${run[@]}" "$packager" "$agent" "$home/server-update.htm" | tr -d '\r' | sed -n 's/^listing: //p')
[ -n "$listing" ] || { echo "demo: tgpackage failed" >&2; exit 1; }
printf '<p> F A %s 1301 %s\r\n' "${letter^^}" "$listing" >>"$home/tg/tgcl.db"
# The server's scenario ends by asking for agent 1301: the module reports it
# cannot load it, the server streams the package (one chunk left out, asked
# for again) and repeats its hello until the module has installed and
# loaded the agent and acknowledges the link. Then it waits for every
# screenshot it asked for before its last word.
hello_1301="1092 1276 1301 1001 77 154 2767692 A1B2C3D4E5F60718293A4B5C6D7E8F90"
{
  cat tools/server/demo_scenario.txt
  echo "1000 hello $hello_1301"
  echo "1500 update $home/server-update.htm ${letter}a001301.htm 3"
  echo "1000 relink 120000 $hello_1301"
  echo "500 say Your agent is up to date."
  echo "0 await-shots"
  echo "0 say That is all from the server: every screenshot it asked for has come to its end."
} >"$home/server-scenario.txt"
echo "== the reference master on 127.0.0.1:16567"
timeout -k 5 900 "${run[@]}" "$master" --port 16567 --database tools/master/demo_database.txt \
  --file "$home/master-module.bin=dll\\tgdemo.dll" --cache master1.tallyguard.invalid=127.0.0.1 --compress \
  --drop 1 --answers 1 --duration-ms 600000 > >(sed -u 's/\r$//' | tee "$home/master.txt") &
master_pid=$!
remember_group "$master_pid"
timeout -k 5 900 "${run[@]}" "$server" --port "$port" --scenario "$home/server-scenario.txt" \
  --shots "$home/server-shots" > >(sed -u 's/\r$//' | tee "$home/server.txt") &
server_pid=$!
remember_group "$server_pid"
# The harness waits on the module's lines (tools/host/demo_session.txt), each
# wait bounded; it plays until the server's last word.
"${display[@]}" "${run[@]}" "$harness" --module "$module" --script tools/host/demo_session.txt --home "$home" \
  --connect "127.0.0.1:$port" | sed -u 's/\r$//' | tee "$home/harness.txt" || true
wait "$server_pid" || true
wait "$master_pid" || true
# Their last lines pass through sed and tee on the way to the files.
for _ in $(seq 1 100); do
  grep -qE '^\[server\] [0-9:]+ done' "$home/server.txt" && grep -q '^\[master\] done' "$home/master.txt" && break
  sleep 0.1
done

echo
echo "== files under $home (the module's in tg/, the server's screenshots in server-shots/)"
find "$home" | sort
echo
echo "== $home/tg/tgcl.db (the master table after the master's answer)"
tr -d '\r' <"$home/tg/tgcl.db"
if [ -f "$home/tg/tgsslog.htm" ]; then
  echo
  echo "== $home/tg/tgsslog.htm"
  tr -d '\r' <"$home/tg/tgsslog.htm"
fi

echo
echo "== what the demo promised"
missing=0
promise() {
  if eval "$2"; then echo "   shown: $1"; else echo "   MISSING: $1"; missing=$((missing + 1)); fi
}
has() { grep -qE -- "$2" "$home/$1" 2>/dev/null; }
promise "the server's screenshot arrived and its MD5 matches" \
  'has server.txt "screenshot tg000101\.png complete: [0-9]+ bytes, MD5 matches" && [ -s "$home/server-shots/tg000101.png" ]'
promise "no screenshot the server asked for was given up" 'has server.txt "[0-9]+ screenshots? received, 0 bad, 0 given up"'
promise "the player's screenshot, its page and its log line" \
  'ls "$home"/tg/scrnshot/*.png >/dev/null 2>&1 && ls "$home"/tg/scrnshot/*.htm >/dev/null 2>&1 && has tg/tgsslog.htm "Local Screenshot"'
promise "the master's database merged into tgcl.db (its alternate host)" 'has tg/tgcl.db "^<p> M 127\.0\.0\.2 16567"'
promise "the master's module file stored whole after a restart" \
  'has master.txt "restart of transfer" && cmp -s "$home/master-module.bin" "$home/tg/dll/tgdemo.dll"'
promise "the agent 1301 installed and loaded (tg_Ver shows A1301)" 'has harness.txt "\(v1\.276 \| A1301\) Enabled"'
promise "every wait of the harness ended in what it waited for" '! has harness.txt "WAIT RAN OUT"'
if [ "$missing" -gt 0 ]; then
  echo "demo: $missing promised outcome(s) missing" >&2
  exit 1
fi
echo "demo: every promised outcome was shown"
