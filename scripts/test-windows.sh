#!/usr/bin/env bash
# The Windows stage alone: cross-compiles the core and its tests with
# MinGW-w64 (build/windows), compiles every front-end source for Windows
# (syntax only, against the host's Qt headers), builds what the tests need
# on the Linux side (the simulator, its broker and the modem-line library,
# in build/windows/host) and runs the tests under Wine, CTest's summary
# last. The Wine prefix lives in the build tree (build/windows/wineprefix);
# one Wine server serves the whole run and is ended with it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/windows"
jobs=$(nproc)
started=$SECONDS

"$root/scripts/deps.sh" test

echo "== Windows: core and tests cross-built with MinGW-w64, run under Wine; front ends compiled"
# No optimisation and no debug information: the quickest build to test
# (there is no debugger under Wine here).
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= -DVORTEL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null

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
echo "Windows build: $((SECONDS - started)) s; the tests under Wine:"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
