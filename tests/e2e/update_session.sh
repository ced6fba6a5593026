#!/usr/bin/env bash
# The reference server asks for agent 1301 and streams its update package
# with a chunk left out; the module reports the version it cannot load,
# asks for the missing chunks, and at the next hello installs the package
# (its listing in "tgcl.db", as tg_Security wants) and loads the agent. The
# agent hands over its records for the checks' scans: a program running
# under the name of one is reported as the agent's record.
#   update_session.sh SERVER HARNESS PACKAGER AGENT MODULE native|wine
set -euo pipefail
server=$1
harness=$2
packager=$3
agent=$4
module=$5
mode=$6
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
letter=l
if [ "$mode" = wine ]; then
  letter=w
  start_wine_session "$0" "$@"
fi
work=$(mktemp -d)
trap 'end_test "$work"' EXIT
exit_on_signals
cd "$work"
run=()
[ "$mode" = wine ] && run=("$here/../../scripts/wine-run.sh")

# A program under the name of one of the agent's records.
if [ "$mode" = wine ]; then
  cp "$server" speedhack.exe
  timeout -k 5 290 "${run[@]}" ./speedhack.exe --port 0 --duration-ms 280000 >cheat_program.txt 2>&1 &
  remember_group $!
  [ -n "$(listening_port cheat_program.txt)" ] || { echo "FAIL: the cheat program did not start" >&2; exit 1; }
  agent_record=2  # speedhack.exe
else
  cp "$(command -v sleep)" speedhack
  timeout -k 5 290 ./speedhack 280 &
  remember_group $!
  agent_record=1  # speedhack
fi

cp "$agent" agent.bin
listing=$("${run[@]}" "$packager" agent.bin package.htm | tr -d '\r' | sed -n 's/^listing: //p')
[ -n "$listing" ] || { echo "FAIL: tgpackage gave no listing" >&2; exit 1; }
mkdir -p home/tg
printf '<p> S 2 master.tallyguard.invalid 16567 0\r\n<p> F A %s 1301 %s\r\n' "${letter^^}" "$listing" >home/tg/tgcl.db

# The server repeats its hello until the module has installed the agent
# and acknowledges the link, then says so.
values="1092 1276 1301 1001 77 154 2767692 A1B2C3D4E5F60718293A4B5C6D7E8F90"
cat >scenario.txt <<SCENARIO
50 hello $values
1500 update package.htm ${letter}a001301.htm 3
1000 relink 240000 $values
0 say The agent is in
1000 check scan program
0 await-checks 60000
100 say Scans are over
SCENARIO
timeout -k 5 300 "${run[@]}" "$server" --port 0 --scenario scenario.txt >server_raw.txt 2>&1 &
server_pid=$!
remember_group "$server_pid"
port=$(listening_port server_raw.txt)
[ -n "$port" ] || { echo "FAIL: the server did not start" >&2; cat server_raw.txt; exit 1; }
printf 'tg_cl_Enable\n@until 270000 The agent is in\ntg_Ver\n@until 60000 Scans are over\n' >session.txt
module_arg=$module
[ "$mode" = wine ] && module_arg="Z:${module//\//\\}"
timeout -k 5 300 "${run[@]}" "$harness" --module "$module_arg" --script session.txt --home home \
  --connect "127.0.0.1:$port" --after-ms 500 >host_raw.txt 2>&1 || { cat host_raw.txt server_raw.txt; exit 1; }
wait "$server_pid" || true
server_pid=
tr -d '\r' <host_raw.txt >host.txt
server_lines server_raw.txt >server.txt
echo "--- host"; cat host.txt
echo "--- server"; cat server.txt

expect_text server.txt "[server] <- payload: E$letter 1301 0"
expect_text server.txt '[server] <- update request: chunks from 3 again'
expect_text host.txt 'Tallyguard Client: Tallyguard Client (v1.276 | A1301) Enabled'
cmp package.htm "home/tg/htm/${letter}a001301.htm" || { echo "FAIL: the download is not the package" >&2; exit 1; }
cmp agent.bin home/tg/tgag.dll || { echo "FAIL: tgag.dll is not the agent" >&2; exit 1; }
expect_text server.txt "[server] <- check scan program: VIOLATION agent record $agent_record of "
echo "update session: ok"
