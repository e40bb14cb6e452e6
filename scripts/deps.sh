#!/usr/bin/env bash
# Installs the Debian packages the build needs, and only those missing.
# Usage: scripts/deps.sh [build|test]   (test adds the cross compiler, and
# Clang with the runtimes of its sanitizers and libFuzzer, which libclang-rt-dev
# brings and clang itself does not)
set -euo pipefail

want=(cmake ninja-build g++ make pkg-config libgtest-dev)
if [[ "${1:-build}" == test ]]; then
  want+=(g++-mingw-w64-x86-64 clang libclang-rt-dev)
fi

missing=()
for pkg in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
