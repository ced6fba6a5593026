#!/usr/bin/env bash
# The real game when the module's side is missing or broken: the game goes
# on, with one message for each fault.
#   1. No module file, and a game server without the relay: the client says
#      once that the module cannot be loaded, and once that the server does
#      not carry frames (a piece typed at the console is refused by the
#      server's game code, whose answer the shim takes out); the player
#      plays on and quits.
#   2. The relay is there but tgserver is not: the module runs, answers its
#      console words, and the game goes on. The player is named like the
#      server's refusal ("Unknown command tgc x"): the server's lines with
#      the name in them do not stop the relay.
#   engine_faults.sh MODULE SHIM_FOLDER
# Exits 77 (skipped) when the game is not installed.
set -euo pipefail
module=$1
shims=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/e2e_lib.sh"
. "$here/engine_lib.sh"
engine_require

root=$(mktemp -d)
trap 'end_test "$root"' EXIT
exit_on_signals

echo "--- no module, no relay"
mkdir "$root/first" && cd "$root/first"
engine_prepare "$root/missing/wc000000.so" "$shims" without-relay
start_dedicated "127.0.0.1:1"
start_client
join_game
type_line "tgc 1 0 1 00"
wait_for client.txt "does not carry the module's frames" 30
type_line "echo still-playing"
wait_for client.txt "still-playing" 30
quit_client || { echo "FAIL: the client did not end well" >&2; exit 1; }
stop_engines
grep -E "Tallyguard|tallyguard|Unknown command" client.txt || true
[ "$(grep -c 'cannot load .*wc000000.so; the game goes on without it' client.txt)" -eq 1 ] \
  || { echo "FAIL: the missing module was not reported once" >&2; exit 1; }
[ "$(grep -c "does not carry the module's frames" client.txt)" -eq 1 ] \
  || { echo "FAIL: the missing relay was not reported once" >&2; exit 1; }
if grep -q "Unknown command tgc" client.txt; then echo "FAIL: the server's refusal reached the console" >&2; exit 1; fi

echo "--- relay without tgserver"
mkdir "$root/second" && cd "$root/second"
engine_prepare "$module" "$shims" with-relay
echo 'seta name "Unknown command tgc x"' >home/.oa/baseoa/autoexec.cfg
start_dedicated "127.0.0.1:$(free_port)"
start_client
join_game
expect_text client.txt "Unknown command tgc x"
type_line "tg_cl_Enable"
wait_for client.txt ") Enabled" 30
type_line "tg_Ver"
wait_for client.txt "Game Version [ioq3 " 30
type_line "echo still-playing"
wait_for client.txt "still-playing" 30
quit_client || { echo "FAIL: the client did not end well" >&2; exit 1; }
stop_engines
grep -E "Tallyguard" client.txt || true
if grep -q "tallyguard shim: cannot" dedicated.txt; then echo "FAIL: the server's game code did not load" >&2; exit 1; fi
if grep -q "does not carry the module's frames" client.txt; then
  echo "FAIL: a player's name was taken for the server's refusal" >&2
  exit 1
fi
echo "PASS: engine faults"
