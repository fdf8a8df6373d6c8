# shellcheck shell=bash
# How long an end-to-end script waits for a state (sourced, not run). CTest passes the entry's
# limit as E2E_TIMEOUT; a wait gives up a minute before it, so that the script can still say
# what it waited for. The first script of a run sets E2E_DEADLINE (seconds since the epoch) and
# the programs it starts (such as the Python helpers) keep it.
if [ -z "${E2E_DEADLINE:-}" ]; then
  E2E_DEADLINE=$(($(date +%s) + ${E2E_TIMEOUT:-1200} - 60))
  export E2E_DEADLINE
fi

# wait_until DESCRIPTION COMMAND...: runs COMMAND every 10 ms until it succeeds; status 1 with a
# line naming DESCRIPTION once the deadline has passed.
wait_until() {
  local patience_description=$1
  shift
  wait_while_running "$patience_description" "" "$@"
}

# wait_while_running DESCRIPTION PID COMMAND...: as wait_until, and also gives up (status 1,
# with a line saying so) once the process PID has ended, as the state COMMAND looks for can no
# longer come; an empty PID watches no process. Its own variables have names of their own, so
# that COMMAND still sees the caller's (a `pid` of the script's, say).
wait_while_running() {
  local patience_description=$1 patience_pid=$2
  shift 2
  until "$@"; do
    if [ -n "$patience_pid" ] && ! process_lives "$patience_pid"; then
      echo "FAIL: gave up waiting for $patience_description: process $patience_pid ended first"
      return 1
    fi
    if [ "$(date +%s)" -ge "$E2E_DEADLINE" ]; then
      echo "FAIL: gave up waiting for $patience_description"
      return 1
    fi
    sleep 0.01
  done
}

# process_lives PID: the process runs (a zombie, ended but not yet collected, does not).
process_lives() {
  local state
  state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# run_processes TEXT...: the ids of the processes whose command line holds one of the TEXTs
# (plain text, such as a folder of this run only); status 1 when there is none.
run_processes() {
  local text pattern=
  for text in "$@"; do
    pattern+=${pattern:+|}$(printf '%s' "$text" | sed 's/[][\\.*^$+?(){}|]/\\&/g')
  done
  pgrep -f -- "$pattern"
}

# no_run_processes TEXT...: no process's command line holds one of the TEXTs.
no_run_processes() {
  ! run_processes "$@" >/dev/null
}
