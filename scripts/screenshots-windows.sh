#!/usr/bin/env bash
# Pictures of the Windows desktop program under Wine, for docs/images/: the
# main window, the question, a run under way and the message window of a
# whole update, taken by the program's window driver (tests/wine/gui_update.cpp)
# on an X server with a window manager. Needs the Windows stage's build
# (scripts/test-windows.sh makes build/windows).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/windows"
out="$root/docs/images"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  echo "screenshots-windows.sh: no Windows build; run scripts/test-windows.sh first" >&2
  exit 1
fi
cmake --build "$build" -j "${VORTEL_JOBS:-$(nproc)}" --target wine_gui_update
qt=$(sed -n 's/^VORTEL_QT_WINDOWS:PATH=//p' "$build/CMakeCache.txt")
session="sh $root/tests/wine/gui_session.sh"
state="$build/screenshots-session"
prefix="$build/wineprefix-gui"
broker=("$build/host/tests/wine/vortel-sim-broker" "$root/tests/wine/sim_broker.sh")
trap '$session stop "$state" "$prefix" "${broker[@]}" >/dev/null 2>&1 || true' EXIT
$session start "$state" "$prefix" "${broker[@]}"
mkdir -p "$out"
$session run "$state" "$prefix" "$qt/bin" "$build/host/tests/wine/libvortel_modem_lines.so" \
  "$build/tests/wine/wine_gui_update.exe" update "Z:$out"
ls -l "$out"/windows-*.png
