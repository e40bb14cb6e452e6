#!/usr/bin/env bash
# Pictures of the desktop program for a person to look at: builds the
# program's picture taker and the simulator, starts an X server in memory
# (Xvfb) with a window manager for the title bars, and saves PNGs under
# docs/screenshots/ (or the folder given): the idle main window in normal
# mode, the file mode with its report window, a run in progress, the
# message window after success, the overview after "File version", a
# cancel while the image goes out, a logger that does not answer; then, on
# a second server of 1280 x 800 at QT_SCALE_FACTOR=2, the file mode and the
# overview, failing if a window is off the screen.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/shots"
out="${1:-$root/docs/screenshots}"

"$root/scripts/deps.sh" screenshots

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTEL_BUILD_SCREENSHOTS=ON >/dev/null
cmake --build "$build" -j 5 --target vortel-fwupdate-shots vortel-logger-sim

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Starts an X server of this size on a display number nobody uses, with the
# window manager; DISPLAY names it afterwards.
start_display() {
  local display=99
  while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}

rm -rf "$out"
start_display 1024x768x24
"$build/tests/ui/vortel-fwupdate-shots" "$out"
start_display 1280x800x24
QT_SCALE_FACTOR=2 "$build/tests/ui/vortel-fwupdate-shots" "$out" --small-screen
