#!/usr/bin/env bash
# What tgserver costs a game server: 64 players (the host harness, each with
# the module) under tgserver's default policy with a screenshot of each
# every 5 minutes, for MINUTES minutes, players leaving and joining all the
# while: each player stays from one to ten minutes, then leaves, and a new
# one takes its place. Beside it, OpenArena's dedicated server runs a map
# with bots, for its own figures. Every 30 s it samples each process's CPU
# time and resident memory; at the end it prints the CPU share of one core
# and the memory, first and last sample, and the peak.
#   bench/players_load.sh [MINUTES (5)]
set -euo pipefail
minutes=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/linux
here=$root/tests/e2e
. "$here/e2e_lib.sh"
. "$here/engine_lib.sh"
[ -x "$build/tools/tgserver" ] && [ -x "$build/tools/tghost" ] || { echo "build/linux first" >&2; exit 2; }
work=$(mktemp -d)
trap 'end_test "$work"' EXIT
exit_on_signals
cd "$work"

mkdir -p game/baseq clean/baseq shots
head -c 2000000 /dev/urandom >game/baseq/pak0.pk3
cp game/baseq/pak0.pk3 clean/baseq/
cp "$build/wc000000.so" "$build/tools/tghost" clean/
port=$(free_port)
# The defaults of docs/operating.md, with the inventory's system libraries
# accepted (the catalogue here holds only the game's own code).
cat >tgserver.conf <<CONF
[server]
port = $port
shots = shots
[catalogue]
clean = clean
[checks]
files = baseq/pak0.pk3
unknown_system = accept
[screenshots]
every_seconds = 300
CONF
timeout -k 5 $((minutes * 60 + 120)) "$build/tools/tgserver" --config tgserver.conf >tgserver.txt 2>&1 &
remember_group $!
[ -n "$(listening_port tgserver.txt)" ] || { echo "tgserver did not start" >&2; exit 1; }
tgserver_pid=$(pgrep -n -f "tgserver --config tgserver.conf")

# The dedicated server, with bots playing, for comparison (when installed).
dedicated_pid=
if [ -x "$dedicated" ] && [ -e "$server_data/pak0.pk3" ]; then
  mkdir -p server/baseoa home
  for pak in "$server_data"/*.pk3; do ln -sf "$(readlink -f "$pak")" server/baseoa/; done
  ln -sf "$server_data/qagamex86_64.so" server/baseoa/
  HOME=$PWD/home timeout -k 5 $((minutes * 60 + 120)) "$dedicated" +set fs_basepath "$PWD/server" \
    +set com_basegame baseoa +set vm_game 0 +set sv_pure 0 +set net_ip 127.0.0.1 +set net_port "$(free_port)" +set sv_master1 "" \
    +set dedicated 1 +set bot_enable 1 +set bot_minplayers 8 +set sv_maxclients 16 +map oa_dm1 \
    </dev/null >dedicated.txt 2>&1 &
  remember_group $!
  for _ in $(seq 1 100); do dedicated_pid=$(pgrep -n -x ioq3ded || true); [ -n "$dedicated_pid" ] && break; sleep 0.1; done
fi

# Player N (a new one each time: its own GUID and home), staying 1 to 10
# minutes.
joined=0
start_player() {
  joined=$((joined + 1))
  printf 'tg_cl_Enable\n@until %d nothing says this\n' $((60000 + (RANDOM * 32768 + RANDOM) % 540000)) >"stay$joined.txt"
  timeout -k 5 $((minutes * 60 + 90)) "$build/tools/tghost" --module "$build/wc000000.so" --script "stay$joined.txt" \
    --home "home$1" --connect "127.0.0.1:$port" --game-folder "$work/game" --game-folder "$build/tools" \
    --game-folder "$build" --set "cl_guid=$(printf 'bench%s' "$joined" | md5sum | cut -c1-32)" --frame-ms 50 \
    --after-ms 200 >/dev/null 2>&1 &
  player_pid[$1]=$!
  remember_group $!
}
declare -a player_pid
for n in $(seq 1 64); do start_player "$n"; done

ticks=$(getconf CLK_TCK)
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
hwm() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
echo "second tgserver_cpu_ticks tgserver_rss_kb dedicated_cpu_ticks dedicated_rss_kb" >samples.txt
start=$(date +%s)
while [ $(($(date +%s) - start)) -lt $((minutes * 60)) ]; do
  now=$(date +%s)
  # A player that left is replaced by a new one.
  for n in $(seq 1 64); do kill -0 "${player_pid[$n]}" 2>/dev/null || start_player "$n"; done
  if [ $(((now - start) % 30)) -eq 0 ]; then
    echo "$((now - start)) $(cpu "$tgserver_pid") $(rss "$tgserver_pid") ${dedicated_pid:+$(cpu "$dedicated_pid") $(rss "$dedicated_pid")}" >>samples.txt
  fi
  sleep 1
done
elapsed=$(($(date +%s) - start))
tg_cpu=$(cpu "$tgserver_pid")
tg_hwm=$(hwm "$tgserver_pid")
echo "players_load: $minutes min, 64 players at a time, $((joined - 64)) left and were replaced, a screenshot each every 5 min"
awk -v ticks="$ticks" -v elapsed="$elapsed" -v cpu="$tg_cpu" -v hwm="$tg_hwm" 'NR == 2 { first = $3 } NR > 1 { last = $3 }
  END { printf "tgserver:  CPU %.2f%% of one core, resident %d KB at the first sample, %d KB at the last, peak %d KB\n",
        100 * cpu / ticks / elapsed, first, last, hwm }' samples.txt
if [ -n "$dedicated_pid" ]; then
  awk -v ticks="$ticks" -v elapsed="$elapsed" -v cpu="$(cpu "$dedicated_pid")" -v hwm="$(hwm "$dedicated_pid")" '
    NR == 2 { first = $5 } NR > 1 { last = $5 }
    END { printf "dedicated: CPU %.2f%% of one core, resident %d KB at the first sample, %d KB at the last, peak %d KB (8 bots)\n",
          100 * cpu / ticks / elapsed, first, last, hwm }' samples.txt
fi
echo "verdicts: $(grep -c '<- check' tgserver.txt) checks judged, $(grep -c 'complete:.*saved' tgserver.txt) screenshots saved, $(grep -c 'VIOLATION' tgserver.txt) violations"
echo "samples (second, tgserver CPU ticks, RSS KB, dedicated CPU ticks, RSS KB):"
cat samples.txt
