#!/usr/bin/env bash
# Qt 6 for Windows (MinGW-w64), built from Debian's own qt6-base source of
# the host Qt's version, for the cross build of the front ends.
#
# Prints the installed Qt's prefix on its last line of standard output; the
# rest goes to standard error. The prefix is a cache keyed by the Debian
# version, this script's own hash and the cross compiler's version, under
# ${XDG_CACHE_HOME:-~/.cache}/vortel/qt-windows: Qt is built only on a miss.
#
# The source comes through apt with a private source list and private state
# (the URIs and suites of the machine's own Debian source list, as deb-src),
# so the system's apt set-up is never changed.
#
# What is built: Core, Gui, Widgets, Test and the windows platform plugin,
# as DLLs (shipped beside the program; see docs/WINDOWS.md for why shared),
# each with the MinGW runtime linked in, so that the DLLs and the programs
# import Windows' own DLLs and each other only.
#
# Usage: scripts/qt-windows.sh [--jobs N]   (default: at most 8)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(($(nproc) < 8 ? $(nproc) : 8))
if [[ "${1:-}" == --jobs ]]; then jobs=$2; fi

log() { echo "qt-windows: $*" >&2; }

version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [[ -z "$version" ]]; then
  log "qt6-base-dev is not installed (scripts/deps.sh test installs it)"
  exit 1
fi
cxx=x86_64-w64-mingw32-g++-posix
compiler=$("$cxx" -dumpfullversion 2>/dev/null || true)
if [[ -z "$compiler" ]]; then
  log "$cxx is missing (scripts/deps.sh test installs it)"
  exit 1
fi
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
script_hash=$(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-12)
key="${version//[^A-Za-z0-9.+-]/_}-gcc$compiler-$script_hash"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/vortel/qt-windows"
prefix="$cache/$key"

if [[ -f "$prefix/.complete" ]]; then
  log "cached: $prefix"
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
# One build at a time; a second caller waits and then finds the cache.
exec 9>"$cache/.lock"
flock 9
if [[ -f "$prefix/.complete" ]]; then
  echo "$prefix"
  exit 0
fi

started=$SECONDS
work="$cache/work-$key"
rm -rf "$work" "$prefix"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src"

# The private deb-src list: the machine's own Debian URIs and suites.
sources="$work/apt/sources.list"
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  # Each suite of a stanza on a line of its own.
  awk '
    /^[ \t]*$/ { flush(); next }
    $1 == "URIs:" { uris = $2 }
    $1 == "Suites:" { suites = ""; for (i = 2; i <= NF; i++) suites = suites " " $i }
    $1 == "Components:" { comps = ""; for (i = 2; i <= NF; i++) comps = comps " " $i }
    $1 == "Signed-By:" { opts = "[signed-by=" $2 "] " }
    function flush(   s, k, n) {
      if (uris != "") { n = split(suites, s, " "); for (k = 1; k <= n; k++) printf "deb-src %s%s %s%s\n", opts, uris, s[k], comps }
      uris = suites = comps = opts = ""
    }
    END { flush() }
  ' /etc/apt/sources.list.d/debian.sources >"$sources"
else
  : >"$sources"
fi
if [[ -f /etc/apt/sources.list ]]; then
  sed -n 's/^[ \t]*deb[ \t]\+\(\[[^]]*\][ \t]\+\)\?\(https\?:[^ \t]*debian[^ \t]*\)/deb-src \2/p' /etc/apt/sources.list >>"$sources"
fi
if [[ ! -s "$sources" ]]; then
  log "no Debian source list found in /etc/apt"
  exit 1
fi
apt_opts=(-o "Dir::Etc::SourceList=$sources" -o "Dir::Etc::SourceParts=$work/apt/parts"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
          -o "APT::Sandbox::User=$(id -un)" -qq)
log "fetching Debian's qt6-base $version source"
apt-get "${apt_opts[@]}" update >&2
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only "qt6-base=$version" >&2)
dsc=$(ls "$work"/src/qt6-base_*.dsc)
dpkg-source --no-check -x "$dsc" "$work/src/qtbase" >&2
fetched=$((SECONDS - started))

# The project's toolchain, with Qt's own packages found in the cross root
# only (not the host's Qt).
cat >"$work/toolchain.cmake" <<EOF
include("$toolchain")
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Everything the front ends do not use is off, and Qt's bundled third-party
# code is used, none of the system's (there is none for MinGW). Debian's
# source has no wintab, so tablet events and Direct2D are off, and with
# Direct2D DirectWrite 3 (the GDI font database remains).
off=(opengl vulkan dbus network sql printsupport concurrent xml freetype fontconfig icu glib zstd jpeg gif
     pkg_config tabletevent direct2d directwrite3 sql_sqlite
     system_zlib system_pcre2 system_png system_harfbuzz system_doubleconversion system_freetype system_jpeg
     system_libb2 system_textmarkdownreader system_sqlite)
features=()
for f in "${off[@]}"; do features+=("-DFEATURE_$f=OFF"); done

log "configuring (the build takes about 5 min on 8 cores, 17 min on 2)"
# -static on a DLL's link puts the MinGW runtime (libstdc++, libgcc,
# winpthread) into the DLL.
cmake -S "$work/src/qtbase" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_MODULE_LINKER_FLAGS=-static \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DINPUT_opengl=no -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON -DFEATURE_png=ON \
  "${features[@]}" >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -20 "$work/install.log" >&2; exit 1; }
# Qt's licences (LGPL 3 among them) and Debian's account of the source go
# with Qt's DLLs into the installer.
mkdir -p "$prefix/licenses"
cp -r "$work/src/qtbase/LICENSES/." "$prefix/licenses/"
cp "$work/src/qtbase/debian/copyright" "$prefix/licenses/debian-copyright"
echo "$version $compiler $script_hash" >"$prefix/.complete"
rm -rf "$work"
log "built in $((SECONDS - started)) s (source fetched in $fetched s): $prefix"
echo "$prefix"
