#!/usr/bin/env bash
# The Windows stage alone: builds Qt for Windows from Debian's source once
# (scripts/qt-windows.sh, cached), cross-compiles the core, both front ends
# and their tests with MinGW-w64 (build/windows), builds what the tests need
# on the Linux side (the simulator, its broker and the modem-line library,
# in build/windows/host), runs both programs' --version under Wine and then
# the tests under Wine, CTest's summary last: the desktop program's own
# window on an X server among them, and the installer (when NSIS is there).
# The Wine prefix lives in the build tree (build/windows/wineprefix); one
# Wine server serves the whole run and is ended with it.
# VORTEL_JOBS sets the build's and CTest's parallel jobs (default: all
# cores); Qt's build takes at most 8.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/windows"
jobs=${VORTEL_JOBS:-$(nproc)}
started=$SECONDS

"$root/scripts/deps.sh" test

echo "== Windows: Qt for Windows from Debian's source (built once, then cached)"
qt_started=$SECONDS
qt=$("$root/scripts/qt-windows.sh" | tail -n 1)
echo "Qt for Windows ready in $((SECONDS - qt_started)) s: $qt"

echo "== Windows: core, front ends and tests cross-built with MinGW-w64, run under Wine"
# No optimisation and no debug information: the quickest build to test
# (there is no debugger under Wine here). A test build: its installer may
# carry the placeholder images (and its name then says so).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DVORTEL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVORTEL_QT_WINDOWS="$qt" \
  -DVORTEL_ALLOW_PLACEHOLDER_IMAGES=ON >/dev/null

# The same settings as the tests' wrapper (build/windows/wine-run): headless,
# quiet, no input.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d'
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  made=$SECONDS
  wineboot -i </dev/null >/dev/null 2>&1
  echo "Wine prefix made in $((SECONDS - made)) s"
fi
# Without a server that stays, every test would start Wine anew (seconds
# each); its helper processes start here, not inside the first test.
wineserver -k >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
"$build/wine-run" cmd.exe /c exit >/dev/null

cmake --build "$build" -j "$jobs"
# Both programs start on Windows: their versions.
for program in ui/vortel-fwupdate.exe cli/vortel-fwupdate-cli.exe; do
  version=$("$build/wine-run" "$build/$program" --version | tr -d '\r')
  echo "$program --version: $version"
  [[ "$version" == vortel-fwupdate* ]] || { echo "$program gave no version" >&2; exit 1; }
done
echo "Windows build: $((SECONDS - started)) s; the tests under Wine:"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
