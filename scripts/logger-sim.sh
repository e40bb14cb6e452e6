# Sourced by scripts/demo.sh and bench/cli_footprint.sh: serves a simulated
# logger in the background while the script runs.
#   start_logger_sim PROGRAM DIR [OPTION]...  starts it with its output in DIR;
#                                             sets sim_pid and sim_port
#   stop_logger_sim                           SIGTERM, then waits; returns
#                                             its exit status
sim_pid=""
sim_port=""
sim_start_steps=100  # of 0.1 s; the simulator names its terminal at once

start_logger_sim() {
  local program=$1 dir=$2
  shift 2
  "$program" "$@" >"$dir/sim.out" 2>"$dir/sim.err" &
  sim_pid=$!
  local i
  for ((i = 0; i < sim_start_steps; ++i)); do
    sim_port=$(head -n 1 "$dir/sim.out" 2>/dev/null || true)
    [[ -n "$sim_port" ]] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the simulator did not start: $(cat "$dir/sim.err")" >&2
  return 1
}

stop_logger_sim() {
  [[ -n "$sim_pid" ]] || return 0
  local status=0
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" || status=$?
  sim_pid=""
  return "$status"
}
