#!/usr/bin/env bash
# A full game server's worth of players through one tgserver with a
# configuration: 64 game clients (the host harness, each with the module,
# each its own GUID and name), four of them with a changed game file. Every
# player is checked at connect and again; the changed files are violations
# and their players are kicked; seven players leave as soon as they have
# joined, their checks answered or still in flight, four saying so as their
# game ends, three killed outright and reported gone; tgserver is killed mid-session and started
# again, and takes up the players still there without their reconnecting;
# sixteen more join after the restart. The store is read to show it.
#   players_session.sh SERVER HARNESS MODULE
set -euo pipefail
server=$1
harness=$2
module=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
. "$here/engine_lib.sh"
command -v sqlite3 >/dev/null || { echo "SKIP: sqlite3 is not installed (scripts/setup.sh installs it)"; exit 77; }
# TG_KEEP=DIR keeps the work folder there to look at.
work_folder "${TG_KEEP:-}"
trap 'end_test "$removed"' EXIT
exit_on_signals
cd "$work"

mkdir -p game/baseq cheat/baseq clean/baseq shots
head -c 300000 /dev/urandom >game/baseq/pak0.pk3
cp game/baseq/pak0.pk3 clean/baseq/
cp game/baseq/pak0.pk3 cheat/baseq/
# One byte of the cheaters' copy flipped (never the same byte again).
python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(4096); b = f.read(1); f.seek(4096); f.write(bytes([b[0] ^ 0xFF]))' \
  cheat/baseq/pak0.pk3
cp "$module" "$harness" clean/
port=$(free_port)
cat >tgserver.conf <<CONF
[server]
port = $port
shots = shots
[catalogue]
clean = clean
[checks]
at_connect = own
files = baseq/pak0.pk3
every_seconds = 12
jitter_percent = 20
[screenshots]
every_seconds = 0
[module]
quiet_seconds = 20
[outcomes]
violation = kick
quiet = log
CONF

start_server() {
  timeout -k 5 400 "$server" --config tgserver.conf --duration-ms 380000 >>server_raw.txt 2>&1 &
  server_pid=$!
  remember_group "$server_pid"
}

guid() { printf 'player%s' "$1" | md5sum | cut -c1-32 | tr a-f A-F; }
cheater() { [ $(($1 % 16)) -eq 0 ]; }
leaver() { [ "$1" -ge 41 ] && [ "$1" -le 47 ]; }
killed() { [ "$1" -ge 45 ] && [ "$1" -le 47 ]; }
# Player N: the harness with its own home, GUID and name; a cheater's game
# folder holds the changed file; a leaver ends after a few seconds.
start_player() {
  local n=$1 folder=game script=stay.txt
  cheater "$n" && folder=cheat
  leaver "$n" && ! killed "$n" && script=leave.txt
  timeout -k 5 300 "$harness" --module "$module" --script "$script" --home "home$n" --connect "127.0.0.1:$port" \
    --game-folder "$work/$folder" --game-folder "$(dirname "$harness")" --game-folder "$(dirname "$module")" \
    --set "cl_guid=$(guid "$n")" --set "name=player$n" --frame-ms 50 --after-ms 200 >"host$n.txt" 2>&1 &
  player_group[$n]=$!
  remember_group $!
}
declare -a player_group
printf 'tg_cl_Enable\n@until 280000 nothing says this\n' >stay.txt
# A leaver goes at the server's hello, its checks answered or still in
# flight (the two take a frame or two).
printf 'tg_cl_Enable\n@until 120000 TG Server S v\n@until 20 nothing says this\n' >leave.txt
# Verdicts in the store of the players given, of a result, since a time.
verdicts_of() {
  sqlite3 shots/tgserver.db "SELECT count(*) FROM verdicts WHERE guid = '$1' AND result = '$2' AND time >= ${3:-0}"
}
count() { sqlite3 shots/tgserver.db "$1"; }
# Waits up to $2 seconds until the query $1 gives at least $3.
wait_count() {
  for _ in $(seq 1 $(($2 * 2))); do
    [ "$(count "$1" 2>/dev/null || echo 0)" -ge "$3" ] && return 0
    sleep 0.5
  done
  echo "FAIL: waited $2 s for $3 of: $1 (got $(count "$1" 2>/dev/null))" >&2
  tail -40 server_raw.txt >&2
  exit 1
}

start_server
[ -n "$(listening_port server_raw.txt)" ] || { echo "FAIL: tgserver did not start" >&2; cat server_raw.txt; exit 1; }
for n in $(seq 1 48); do start_player "$n"; done
# Three players' games end without a word, while they are being checked.
for n in 45 46 47; do
  wait_for "host$n.txt" "TG Server S v" 120
  kill -KILL -- "-${player_group[$n]}" 2>/dev/null || true
done
# The first round: both checks of the 40 clean players who stay.
wait_count "SELECT count(*) FROM verdicts WHERE result = 'clean'" 150 80
wait_count "SELECT count(*) FROM actions WHERE action = 'kick'" 60 3
# The players who said they leave are gone at once (before tgserver is
# killed: their word goes to the tgserver that runs as their games end).
polite=$(for n in 41 42 43 44; do printf "'%s'," "$(guid "$n")"; done)
wait_count "SELECT count(*) FROM sessions WHERE guid IN (${polite%,}) AND end_reason = 'left the game'" 60 4

# tgserver is killed outright and started again on the same store.
kill -KILL -- "-$server_pid" 2>/dev/null || true
wait "$server_pid" 2>/dev/null || true
restarted=$(date +%s)
sleep 1
start_server
wait_for server_raw.txt "taken up again from the store" 30
for n in $(seq 49 64); do start_player "$n"; done
# Every clean player still there is checked after the restart: the 40 of
# before in the sessions they had, the 15 clean newcomers in new ones.
for n in $(seq 1 64); do
  cheater "$n" || leaver "$n" && continue
  g=$(guid "$n")
  wait_count "SELECT count(*) FROM verdicts WHERE guid = '$g' AND result = 'clean' AND time >= $restarted" 150 2
done
# The players who left are still recorded so; those killed are reported
# gone.
wait_count "SELECT count(*) FROM sessions WHERE guid IN (${polite%,}) AND end_reason = 'left the game'" 60 4
wait_count "SELECT count(*) FROM verdicts WHERE result = 'quiet' AND line LIKE '%gone%'" 120 3
server_lines server_raw.txt >server.txt

for n in $(seq 1 64); do
  g=$(guid "$n")
  if cheater "$n"; then
    [ "$(verdicts_of "$g" violation)" -ge 1 ] || { echo "FAIL: player $n's changed file was not found" >&2; exit 1; }
    [ "$(count "SELECT count(*) FROM actions WHERE guid = '$g' AND action = 'kick'")" -ge 1 ] \
      || { echo "FAIL: player $n was not kicked" >&2; exit 1; }
    expect_text "host$n.txt" "[host] the game server drops us: Tallyguard: check file baseq/pak0.pk3: VIOLATION digest"
  else
    [ "$(verdicts_of "$g" violation)" -eq 0 ] || { echo "FAIL: clean player $n has a violation" >&2; exit 1; }
    leaver "$n" || [ "$(verdicts_of "$g" clean)" -ge 2 ] || { echo "FAIL: clean player $n was not checked" >&2; exit 1; }
  fi
  leaver "$n" || cheater "$n" || [ "$n" -gt 48 ] || [ "$(count "SELECT count(*) FROM sessions WHERE guid = '$g'")" -eq 1 ] \
    || { echo "FAIL: player $n got a new session at the restart" >&2; exit 1; }
done
for bad in "BAD frame" "answer not understood" "STORE FAULT"; do
  if grep -qF "$bad" server.txt; then echo "FAIL: tgserver said: $(grep -F "$bad" server.txt | head -3)" >&2; exit 1; fi
done
echo "--- verdicts by result"
count "SELECT result, count(*) FROM verdicts GROUP BY result"
echo "--- actions"
count "SELECT action, count(*) FROM actions GROUP BY action"
echo "players_session: 64 players checked on their own, 4 cheaters kicked, 7 leavers gone, picked up after a restart"
