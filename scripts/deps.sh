#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those missing.
# Usage: scripts/deps.sh [build|package|test|bench|screenshots|icons]
#   package adds what CPack needs for a Debian package; test adds the same,
#   the checks of a package (lintian, desktop-file-validate, appstreamcli,
#   man), the cross compiler with the GoogleTest sources it builds for
#   Windows and Wine to run those tests, Clang with the runtimes of its
#   sanitizers and libFuzzer, which libclang-rt-dev brings and clang itself
#   does not, systemd for systemd-analyze and systemd-sysusers, which
#   check the station's unit and system user, and clang-format and
#   clang-tidy for scripts/check-format.sh and scripts/tidy.sh, Xvfb and a
#   window manager for the desktop program under Wine, NSIS for its Windows
#   installer, and dpkg-dev's dpkg-source for Qt's source (scripts/qt-windows.sh);
#   bench adds GNU time; screenshots adds Xvfb and a window
#   manager; icons adds the SVG renderer of scripts/render-icons.sh)
set -euo pipefail

# qt6-base-dev: Qt 6 Core for the command line, Widgets for the desktop;
# libudev-dev: the desktop program hears of serial ports coming and going;
# python3: the checks on the source tree (layers, Markdown links).
want=(cmake ninja-build g++ pkg-config libgtest-dev qt6-base-dev libudev-dev python3)
# dpkg-dev: dpkg-shlibdeps, which CPack asks for the package's dependencies
# (it finds the programs with file).
if [[ "${1:-build}" == package || "${1:-build}" == test ]]; then
  want+=(dpkg-dev file)
fi
if [[ "${1:-build}" == test ]]; then
  want+=(g++-mingw-w64-x86-64-posix googletest wine64 wine clang libclang-rt-dev clang-format clang-tidy lintian desktop-file-utils appstream man-db
         systemd xvfb openbox nsis)
fi
if [[ "${1:-build}" == icons ]]; then
  want+=(librsvg2-bin)
fi
if [[ "${1:-build}" == bench ]]; then
  want+=(time)
fi
# An X server in memory and a window manager for the title bars, for the
# pictures of the desktop program (scripts/screenshots.sh).
if [[ "${1:-build}" == screenshots ]]; then
  want+=(xvfb openbox)
fi

missing=()
for pkg in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "deps.sh: these Debian packages are missing: ${missing[*]}" >&2
    echo "deps.sh: installing them needs root or sudo; run this as root, or install them first." >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
