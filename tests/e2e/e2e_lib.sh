# Shared by the end-to-end scripts (sourced, not run).

. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/process_groups.sh"

# The work folder of a test that can keep it (--keep DIR): DIR when given,
# kept afterwards; otherwise a fresh one that end_test removes. Sets work
# (absolute) and removed (what end_test is to remove).
#   work_folder "$keep"; trap 'end_test "$removed"' EXIT
work_folder() {
  work=${1:-$(mktemp -d)}
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  removed=$work
  [ -z "${1:-}" ] || removed=
}

# The EXIT trap of a test that starts programs: closes the pipes it types
# into (3 and 4), ends every process group it started (the test fails when
# one outlives SIGKILL), removes the work folder named (if any) and a Wine
# session of its own (start_wine_session), and keeps the test's exit status.
#   trap 'end_test "$work"' EXIT; exit_on_signals
end_test() {
  local status=$? ended=0
  { exec 3>&- 4>&-; } 2>/dev/null || true
  end_groups || ended=1
  wait 2>/dev/null || true
  [ -z "${1:-}" ] || rm -rf "$1"
  end_wine_session
  [ "$ended" = 0 ] || { echo "FAIL: a process outlived the test" >&2; exit 1; }
  exit "$status"
}

# The port a tool says it listens on ("listening on 127.0.0.1:PORT" in its
# output file), waiting up to 30 s for the line; empty when it never came.
listening_port() {
  local port=
  for _ in $(seq 1 300); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1" 2>/dev/null | head -1)
    [ -n "$port" ] && break
    sleep 0.1
  done
  echo "$port"
}

# Under Wine the harness shows its game window on an X display. Called with
# one (scripts/test.sh gives every Windows test the same), the test runs in
# the run's Wine prefix. Run alone without a display, it starts a virtual one
# and, since a prefix's desktop keeps to the display it first opened, a
# prefix of its own, which end_wine_session removes.
#   start_wine_session "$0" "$@"
start_wine_session() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    TG_E2E_OWN_PREFIX=$(mktemp -d) exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$@"
  fi
  if [ -n "${TG_E2E_OWN_PREFIX:-}" ]; then export WINEPREFIX=$TG_E2E_OWN_PREFIX/wine-prefix; fi
}
end_wine_session() {
  [ -n "${TG_E2E_OWN_PREFIX:-}" ] || return 0
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$TG_E2E_OWN_PREFIX"
}

# Ends the test unless FILE holds TEXT as a whole line (expect_line) or
# anywhere (expect_text).
expect_line() {
  grep -qxF -- "$2" "$1" || { echo "FAIL: $1 lacks the line: $2" >&2; exit 1; }
}
expect_text() {
  grep -qF -- "$2" "$1" || { echo "FAIL: $1 lacks: $2" >&2; exit 1; }
}

# tgserver's lines as the tests read them: each line's time and player tag
# ("[server] 12:34:56 [0 Name A1B2C3D4] <- ...") left out.
#   server_lines RAW >PLAIN
server_lines() {
  tr -d '\r' <"$1" | sed -E 's/^\[server\] [0-9-]{2}:[0-9-]{2}:[0-9-]{2} (\[[^]]*\] )?/[server] /'
}

# The block of a guide that follows the marker "<!-- KIND:NAME -->", as the
# guide has it.
#   doc_block GUIDE KIND NAME >FILE
doc_block() {
  python3 - "$1" "$2" "$3" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
match = re.search(r"<!-- %s:%s -->\s*```(?:sh|ini)\n(.*?)```" % (re.escape(sys.argv[2]), re.escape(sys.argv[3])), text, re.S)
if not match:
    sys.exit("%s has no %s:%s block" % (sys.argv[1], sys.argv[2], sys.argv[3]))
sys.stdout.write(match.group(1))
PY
}
