# Ending what a script started, whatever way the script ends (sourced, not
# run). Start each long-running program as its own process group, under
# `timeout -k` so that it ends even when the script is killed outright:
#
#   timeout -k 5 SECONDS program ... &   # timeout leads a group of its own
#   remember_group $!
#
# and the script's exit (pass, fail, interrupt) ends every group with
# SIGTERM, a grace of a few seconds, then SIGKILL, and says so when one is
# still there after that. Some games ignore SIGTERM.

started_groups=()
remember_group() { started_groups+=("$1"); }

# The processes of group $1 that still run (not zombies), one pid a line.
group_members() {
  ps -e -o pgid=,pid=,stat= | awk -v g="$1" '$1 == g && $3 !~ /^Z/ { print $2 }'
}

# Ends the groups named (default: every remembered one); 1 when a process
# of one outlived SIGKILL.
end_groups() {
  local groups=("$@") pgid alive _
  [ ${#groups[@]} -gt 0 ] || groups=(${started_groups[@]+"${started_groups[@]}"})
  [ ${#groups[@]} -gt 0 ] || return 0
  for pgid in "${groups[@]}"; do kill -TERM -- "-$pgid" 2>/dev/null || true; done
  for _ in $(seq 1 50); do
    alive=
    for pgid in "${groups[@]}"; do [ -n "$(group_members "$pgid")" ] && alive+=" $pgid"; done
    [ -z "$alive" ] && return 0
    sleep 0.1
  done
  for pgid in $alive; do kill -KILL -- "-$pgid" 2>/dev/null || true; done
  for _ in $(seq 1 20); do
    local left=
    for pgid in $alive; do [ -n "$(group_members "$pgid")" ] && left+=" $pgid"; done
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  for pgid in $left; do echo "LEFT RUNNING after SIGKILL: $(ps -o pid=,args= -g "$pgid" 2>/dev/null | head -3)" >&2; done
  return 1
}

# Turns SIGINT and SIGTERM into an ordinary exit, so that the EXIT trap
# (which ends the groups) runs on Ctrl-C too.
exit_on_signals() {
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
