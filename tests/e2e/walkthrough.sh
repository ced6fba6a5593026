#!/usr/bin/env bash
# The guide's by-hand walk-through, run as it stands: the blocks of
# docs/integrating.md marked "walkthrough:NAME" are taken from the guide and
# run unchanged, each "terminal" in the background with its standard input
# from a pipe the test types into. The build block is left to the build
# that ran this test; the client runs under xvfb-run, as the guide says for
# a machine without a screen. It uses the guide's fixed ports, so it runs
# alone. Exits 77 (skipped) when the game is not installed.
#   walkthrough.sh PROJECT_ROOT
set -euo pipefail
root=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
. "$here/engine_lib.sh"
engine_require
[ -x "$root/build/linux/tools/tgserver" ] || { echo "SKIP: build/linux is not built"; exit 77; }

work=$(mktemp -d)
trap 'end_test "$work"' EXIT
exit_on_signals

for name in build prepare tgserver dedicated client; do
  doc_block "$root/docs/integrating.md" walkthrough "$name" >"$work/$name.sh"
done
echo "--- the walk-through's blocks"
cat "$work"/{prepare,tgserver,dedicated,client}.sh

cd "$work"
ln -s "$root/build" build
mkdir -p home
export HOME=$work/home
bash prepare.sh

mkfifo tgserver.fifo client.fifo
timeout -k 5 400 bash tgserver.sh <tgserver.fifo >tgserver.txt 2>&1 &
remember_group $!
exec 4>tgserver.fifo
wait_for tgserver.txt "listening on 127.0.0.1:27970" 60
timeout -k 5 400 bash dedicated.sh </dev/null >dedicated.txt 2>&1 &
remember_group $!
wait_for dedicated.txt "Server: oa_dm1" 120
timeout -k 5 400 xvfb-run -a -s "-screen 0 1024x768x24" bash client.sh <client.fifo >client.txt 2>&1 &
remember_group $!
exec 3>client.fifo
wait_for client.txt "entered the game" 120
echo "tg_cl_Enable" >&3
wait_for client.txt ") Enabled" 60
echo "tg_Ver" >&3
wait_for tgserver.txt "ident announcement" 120
echo "hello" >&4
wait_for tgserver.txt "link acknowledged" 120
echo "ask A sensitivity" >&4
wait_for tgserver.txt "cvar value (M): sensitivity = " 120
echo "say The walk-through works" >&4
wait_for client.txt "The walk-through works" 60
echo "quit" >&3
echo "quit" >&4
wait_for tgserver.txt " good frame" 60
expect_text dedicated.txt "tallyguard shim: sv_floodProtect"
echo "--- tgserver"; server_lines tgserver.txt
echo "PASS: the guide's walk-through"
