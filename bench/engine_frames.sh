#!/usr/bin/env bash
# The module's cost to a real game's frames: OpenArena with the module, its
# client host recording each game frame's time and its ca's time
# (TG_ENGINE_FRAME_TIMES), for SECONDS of play in which the game server runs
# every check once and asks for a screenshot every 10 s; then the same
# session with the module on but asked for nothing (idle), and with the
# module off (TG_ENGINE_MODULE_OFF=1). Prints the module's ca time at p50,
# p99, p99.9 and the longest, and the game's frame time, in each. Needs the linux preset's build and the game
# (scripts/setup.sh); not part of the tests.
#   bench/engine_frames.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
build=$root/build/linux
here=$root/tests/e2e
. "$here/e2e_lib.sh"
. "$here/engine_lib.sh"
engine_require
work=$(mktemp -d)
trap 'end_test "$work"' EXIT
exit_on_signals
cd "$work"

shots=$((seconds / 10))
{
  echo "100 hello"
  echo "1000 check file baseoa/pak5-TA.pk3"
  echo "100 check own"
  echo "100 check image ioquake3 code"
  echo "100 check records program aimbot"
  echo "100 check scan program"
  echo '100 check records window "Wallhack Menu"'
  echo "100 check scan window"
  echo "100 check inventory"
  for _ in $(seq 1 "$shots"); do echo "10000 shot 640 480 0 0 4"; done
} >busy.txt
echo "100 hello" >idle.txt

session() {
  local mode=$1
  mkdir -p "$mode" && cd "$mode"
  mkdir -p shots
  engine_prepare "$build/wc000000.so" "$build/tools" with-relay
  mkfifo server.fifo
  local scenario=../busy.txt
  [ "$mode" != idle ] || scenario=../idle.txt
  timeout -k 5 $((seconds + 300)) "$build/tools/tgserver" --port 0 --scenario "$scenario" --stdin --shots shots \
    <server.fifo >server.txt 2>&1 &
  remember_group $!
  exec 4>server.fifo
  local port
  port=$(listening_port server.txt)
  [ -n "$port" ] || { echo "FAIL: tgserver did not start" >&2; exit 1; }
  dedicated_seconds=$((seconds + 300))
  start_dedicated "127.0.0.1:$port"
  client_seconds=$((seconds + 300))
  client_prefix=(env TG_ENGINE_FRAME_TIMES="$PWD/frames.txt")
  [ "$mode" != off ] || client_prefix+=(TG_ENGINE_MODULE_OFF=1)
  start_client
  join_game
  if [ "$mode" != off ]; then
    type_line "tg_cl_Enable"
    wait_for client.txt ") Enabled" 60
  fi
  # A measurement over a fixed time of play.
  sleep "$seconds"
  echo quit >&4
  quit_client || true
  exec 4>&-
  stop_engines
  echo "$mode: $(grep -c "" frames.txt) frames; $(grep -c "screenshot tg.*complete" server.txt || true) screenshots," \
    "$(grep -c "<- check .*: clean" server.txt || true) checks clean"
  cd ..
}
session on
session idle
session off

python3 - on/frames.txt idle/frames.txt off/frames.txt <<'PYTHON'
import sys
def read(path):
    rows = [line.split() for line in open(path)]
    return [int(r[0]) for r in rows], [int(r[1]) for r in rows]
def show(name, values):
    values = sorted(values)
    at = lambda p: values[min(len(values) - 1, int(p * len(values)))]
    print(f"{name:28s} p50 {at(0.5) / 1000:7.3f} ms  p99 {at(0.99) / 1000:7.3f} ms  "
          f"p99.9 {at(0.999) / 1000:7.3f} ms  longest {values[-1] / 1000:7.3f} ms  ({len(values)} frames)")
on_frames, on_ca = read(sys.argv[1])
idle_frames, idle_ca = read(sys.argv[2])
off_frames, _ = read(sys.argv[3])
show("ca, module on", on_ca)
# The longest calls, and when in the session they came.
at, when = 0, []
for frame, ca in zip(on_frames, on_ca):
    at += frame
    when.append((ca, at))
print("longest ca calls: " + ", ".join(f"{ca / 1000:.1f} ms at {t / 1e6:.0f} s" for ca, t in sorted(when)[-8:][::-1]))
show("ca, module idle", idle_ca)
show("frame time, module on", on_frames)
show("frame time, module idle", idle_frames)
show("frame time, module off", off_frames)
PYTHON
