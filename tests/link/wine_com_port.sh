#!/bin/sh
# Gives the Windows port tests a COM port under Wine: a pseudo-terminal, held
# open by script(1) in the background, linked into the Wine prefix as that
# port. CTest runs "start" before the port tests and "stop" after them; the
# holder ends by itself after a quarter of an hour in any case.
#   wine_com_port.sh start|stop <wine prefix> <port, e.g. COM33> <state folder>
set -eu
action=$1 prefix=$2 port=$3 state=$4
link="$prefix/dosdevices/$(printf '%s' "$port" | tr 'A-Z' 'a-z')"

stop() {
  if [ -f "$state/pid" ]; then
    kill "$(cat "$state/pid")" 2>/dev/null || true
    rm -f "$state/pid"
  fi
  rm -f "$link" "$state/tty"
}

case $action in
start)
  stop
  mkdir -p "$state" "$prefix/dosdevices"
  # Holds the terminal's master side; its child names the terminal.
  script -qfc "tty > '$state/tty.part' && mv '$state/tty.part' '$state/tty'; exec sleep 900" /dev/null \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$state/pid"
  tries=0
  until [ -s "$state/tty" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then
      echo "no pseudo-terminal for $port" >&2
      stop
      exit 1
    fi
    sleep 0.1
  done
  ln -sfn "$(cat "$state/tty")" "$link"
  echo "$port is $(cat "$state/tty")"
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start|stop <wine prefix> <port> <state folder>" >&2
  exit 2
  ;;
esac
