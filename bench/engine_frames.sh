#!/usr/bin/env bash
# The module's cost to a real game's frames: OpenArena with the module, its
# client host recording each game frame's time, its ca's time and its ca's
# CPU time on the game's thread (TG_ENGINE_FRAME_TIMES), for SECONDS of play
# in three sessions: busy (the game server runs every check once, the
# inventory last, and asks for a screenshot every 10 s), idle (the module
# on, asked for nothing) and off (TG_ENGINE_MODULE_OFF=1). Each session runs
# RUNS times (3 by default), the sessions taking turns, so that the
# machine's own drift falls on all three alike. Prints, per session, the
# median and the range over its runs of: ca's CPU time at p50, p99, p99.9
# and the longest; ca's wall time at p99 and the longest; the frame time at
# p50, p99 and p99.9; and for the busy runs the seconds from each check's
# request to its verdict and from each screenshot's request to the module's
# word that it is ready. Needs the linux preset's build and the game
# (scripts/setup.sh); not part of the tests.
#   bench/engine_frames.sh [SECONDS] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-120}
runs=${2:-3}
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
  local mode=$1 run=$2
  mkdir -p "$mode-$run" && cd "$mode-$run"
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
  echo "$mode, run $run: $(grep -c "" frames.txt) frames; $(grep -c "a screenshot is ready" server.txt || true)" \
    "screenshots ready; $(grep -c "<- check .*: clean" server.txt || true) checks clean"
  if [ "$mode" = on ]; then python3 "$here/check_times.py" server.txt >times.txt || true; fi
  cd ..
}
for run in $(seq 1 "$runs"); do
  session on "$run"
  session idle "$run"
  session off "$run"
done

python3 - "$runs" <<'PYTHON'
import glob, re, statistics, sys
runs = int(sys.argv[1])
def read(path):
    rows = [line.split() for line in open(path) if len(line.split()) == 3]
    return [[int(r[i]) for r in rows] for i in range(3)]
def at(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))] / 1000 if values else float("nan")
figures = [("ca CPU p50", 2, 0.5), ("ca CPU p99", 2, 0.99), ("ca CPU p99.9", 2, 0.999), ("ca CPU longest", 2, 1.0),
           ("ca wall p99", 1, 0.99), ("ca wall longest", 1, 1.0),
           ("frame p50", 0, 0.5), ("frame p99", 0, 0.99), ("frame p99.9", 0, 0.999)]
names = {"on": "busy", "idle": "idle", "off": "off"}
for mode in ("on", "idle", "off"):
    per_run = [read(f"{mode}-{run}/frames.txt") for run in range(1, runs + 1)]
    print(f"{names[mode]} ({', '.join(str(len(r[0])) for r in per_run)} frames):")
    for label, column, p in figures:
        if mode == "off" and column > 0:
            continue
        values = [at(r[column], p) for r in per_run]
        print(f"  {label:16s} median {statistics.median(values):7.3f} ms  range {min(values):7.3f} to {max(values):7.3f} ms"
              f"  ({', '.join(f'{v:.3f}' for v in values)})")
checks, shots = {}, []
for run in range(1, runs + 1):
    for line in open(f"on-{run}/times.txt"):
        m = re.match(r"check (.+): (\d+) s", line)
        if m:
            checks.setdefault(m.group(1), []).append(int(m.group(2)))
        m = re.match(r"screenshot \S+: ready (\d+) s", line)
        if m:
            shots.append(int(m.group(1)))
print("busy: seconds from each check's request (or the verdict before it) to its verdict, per run:")
for what, times in checks.items():
    print(f"  {what:40s} {', '.join(map(str, times))}")
if shots:
    print(f"busy: seconds from each screenshot's request to its being ready: {len(shots)} screenshots, "
          f"median {statistics.median(shots)}, longest {max(shots)}")
PYTHON
