#!/bin/sh
# Starts and stops the simulator broker for the Windows tests under Wine
# (sim_broker.cpp): CTest runs "start" before the tests that reach a
# simulated logger through a COM port and "stop" after them. The broker runs
# in the background, its output in <state>/broker.log; it ends by itself
# after a quarter of an hour without connections in any case.
#   sim_broker.sh start|stop <broker program> <wine prefix> <state folder>
set -eu
action=$1 broker=$2 prefix=$3 state=$4

# SIGTERM, then a moment for the broker to end the simulators it serves.
stop() {
  if [ -f "$state/pid" ]; then
    pid=$(cat "$state/pid")
    kill "$pid" 2>/dev/null || true
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 100 ]; do
      tries=$((tries + 1))
      sleep 0.1
    done
    rm -f "$state/pid"
  fi
  rm -f "$state/port"
}

case $action in
start)
  stop
  mkdir -p "$state"
  "$broker" "$prefix" "$state" </dev/null >"$state/broker.log" 2>&1 &
  echo $! >"$state/pid"
  tries=0
  until [ -s "$state/port" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$(cat "$state/pid")" 2>/dev/null; then
      echo "the simulator broker did not start:" >&2
      cat "$state/broker.log" >&2
      stop
      exit 1
    fi
    sleep 0.1
  done
  echo "simulator broker on port $(cat "$state/port")"
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop <broker program> <wine prefix> <state folder>" >&2
  exit 2
  ;;
esac
