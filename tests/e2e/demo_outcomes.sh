#!/usr/bin/env bash
# The README's demo, run as a person runs it, in a home folder of its own:
# the demo checks every outcome it promises and says so in its last line.
#   demo_outcomes.sh [--native | --engine]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0
bash "$here/../../scripts/demo.sh" "$@" --home "$home/demo-home" >"$home/demo.txt" 2>&1 || status=$?
cat "$home/demo.txt"
[ "$status" -eq 0 ] || { echo "FAIL: the demo ended with $status" >&2; exit 1; }
tail -1 "$home/demo.txt" | grep -qxF 'demo: every promised outcome was shown' \
  || { echo "FAIL: the demo did not show every outcome it promises" >&2; exit 1; }
# Nothing the demo started is left: no harness, server, master, engine.
left=$(pgrep -f -- "$home/demo-home" || true)
[ -z "$left" ] || { echo "FAIL: left running: $(ps -o args= -p $left)" >&2; exit 1; }
echo "PASS: demo $*"
