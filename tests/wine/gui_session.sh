#!/bin/sh
# A desktop for the Windows desktop program under Wine: an X server in
# memory (Xvfb) with a window manager (openbox), a Wine prefix of its own
# whose server runs on that display (the other tests' prefix is headless,
# and a Wine server keeps the display it started with), and a simulator
# broker that serves loggers as COM ports of that prefix. CTest runs "start"
# before the desktop tests and "stop" after them; "run" runs a Windows
# program there.
#   gui_session.sh start <state> <prefix> <broker program> <broker script>
#   gui_session.sh stop <state> <prefix> <broker program> <broker script>
#   gui_session.sh run <state> <prefix> <Qt DLL folder> <modem-line library> <program> [<argument>...]
set -eu
action=$1 state=$2 prefix=$3
shift 3

wine_env() {
  export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" DISPLAY="$(cat "$state/display")"
  export WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
}

stop() {
  if [ -f "$state/display" ]; then
    (wine_env && wineserver -k) >/dev/null 2>&1 || true
  fi
  for name in openbox xvfb; do
    if [ -f "$state/$name.pid" ]; then
      kill "$(cat "$state/$name.pid")" 2>/dev/null || true
      rm -f "$state/$name.pid"
    fi
  done
  rm -f "$state/display"
}

case $action in
start)
  broker=$1 broker_script=$2
  stop
  mkdir -p "$state"
  # A display number nobody uses.
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  tries=0
  until [ -e "/tmp/.X11-unix/X$n" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then
      echo "Xvfb did not start:" >&2
      cat "$state/xvfb.log" >&2
      stop
      exit 1
    fi
    sleep 0.1
  done
  echo ":$n" >"$state/display"
  DISPLAY=":$n" openbox </dev/null >"$state/openbox.log" 2>&1 &
  echo $! >"$state/openbox.pid"
  wine_env
  if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i </dev/null >"$state/wineboot.log" 2>&1 || true
    # The server that made the prefix is still running: one that stays
    # can only be started when it has gone.
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1
  sh "$broker_script" start "$broker" "$prefix" "$state/broker"
  echo "desktop on display $DISPLAY"
  ;;
stop)
  broker=$1 broker_script=$2
  sh "$broker_script" stop "$broker" "$prefix" "$state/broker"
  stop
  ;;
run)
  qt_bin=$1 modem_lines=$2
  shift 2
  wine_env
  export WINEPATH="Z:$qt_bin" LD_PRELOAD="$modem_lines" VORTEL_SIM_BROKER="Z:$state/broker/port"
  # As in wine-run: Wine's helper processes outlive the program and would
  # hold its output open, so the output goes through files.
  out=$(mktemp)
  err=$(mktemp)
  trap 'rm -f "$out" "$err"' EXIT
  status=0
  wine "$@" </dev/null >"$out" 2>"$err" || status=$?
  cat "$out"
  cat "$err" >&2
  exit $status
  ;;
*)
  echo "usage: $0 start|stop|run <state> <prefix> ..." >&2
  exit 2
  ;;
esac
