#!/usr/bin/env bash
# Pictures of the desktop program for a person to look at: builds the
# program's picture taker and the simulator, starts an X server in memory
# (Xvfb) with a window manager for the title bars, and saves PNGs of the
# idle main window in normal mode, the file mode with its report window, a
# run in progress, the message window after success and the overview after
# "File version" under build/screenshots/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/shots"
out="$root/build/screenshots"

"$root/scripts/deps.sh" screenshots

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORTEL_BUILD_SCREENSHOTS=ON >/dev/null
cmake --build "$build" --target vortel-fwupdate-shots vortel-logger-sim

# A display number nobody uses.
display=99
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

rm -rf "$out"
"$build/tests/ui/vortel-fwupdate-shots" "$out"
