#!/usr/bin/env bash
# The operator's guide, run as it stands: the blocks of docs/operating.md
# marked "operating:NAME" are taken from the guide and run unchanged (the
# build block is left to the build that ran this test), each terminal in
# the background with its standard input from a pipe the test types into;
# the verbs block is typed at tgserver's console line by line. A player
# joins, is checked by the configuration's policy, is warned, checked and
# kicked from the console, and the store's blocks show it all. It uses the
# guide's fixed ports, so it runs alone. Exits 77 (skipped) when the game
# is not installed.
#   operating.sh PROJECT_ROOT
set -euo pipefail
root=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
. "$here/engine_lib.sh"
engine_require
command -v sqlite3 >/dev/null || { echo "SKIP: sqlite3 is not installed (scripts/setup.sh installs it)"; exit 77; }
[ -x "$root/build/linux/tools/tgserver" ] || { echo "SKIP: build/linux is not built"; exit 77; }

work=$(mktemp -d)
trap 'end_test "$work"' EXIT
exit_on_signals
for name in build prepare config tgserver dedicated player verbs store; do
  doc_block "$root/docs/operating.md" operating "$name" >"$work/$name.sh"
done
echo "--- the guide's blocks"
cat "$work"/{prepare,config,tgserver,dedicated,player,verbs,store}.sh

cd "$work"
ln -s "$root/build" build
mkdir -p home
export HOME=$work/home
bash prepare.sh
bash config.sh

mkfifo tgserver.fifo client.fifo
timeout -k 5 400 bash tgserver.sh <tgserver.fifo >tgserver.txt 2>&1 &
remember_group $!
exec 4>tgserver.fifo
wait_for tgserver.txt "listening on 127.0.0.1:27970" 60
timeout -k 5 400 bash dedicated.sh </dev/null >dedicated.txt 2>&1 &
remember_group $!
wait_for dedicated.txt "Server: oa_dm1" 120
timeout -k 5 400 xvfb-run -a -s "-screen 0 640x480x24" bash player.sh <client.fifo >client.txt 2>&1 &
remember_group $!
exec 3>client.fifo
wait_for client.txt "entered the game" 120
wait_for tgserver.txt "Alice" 60
echo "tg_cl_Enable" >&3
# The policy: the hello with the cvar rule, then the checks at connect.
wait_for tgserver.txt "-> hello: the link is started" 120
wait_for tgserver.txt "<- check own: clean" 120
wait_for tgserver.txt "<- check file baseoa/pak5-TA.pk3: clean" 240
while read -r verb; do
  echo "$verb" >&4
  sleep 1
done <verbs.sh
wait_for tgserver.txt "Alice" 1
wait_for tgserver.txt "warned (console): Welcome to the server" 30
wait_for client.txt "Welcome to the server" 60
wait_for tgserver.txt "KICKED (console): Thanks for trying the guide" 60
wait_for client.txt "Thanks for trying the guide" 60
wait_for tgserver.txt "leaves: left the game" 60
bash store.sh >store.txt
echo "--- the store's blocks"; cat store.txt
expect_text store.txt "|Alice|own|clean|"
expect_text store.txt "|Alice|file baseoa/pak5-TA.pk3|clean|"
expect_line store.txt "kick|Thanks for trying the guide|console"
expect_line store.txt "warn|Welcome to the server|console"
echo "quit" >&4
wait_for tgserver.txt " good frame" 60
echo "--- tgserver"; server_lines tgserver.txt
echo "PASS: the operator's guide"
