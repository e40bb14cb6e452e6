#!/usr/bin/env bash
# Builds the Debian package of vortel-fwupdate, vortel-fwupdate-cli and
# vortel-logger-sim: installs what the build lacks (scripts/deps.sh), builds
# the three programs in Release in build/package/ with Debian's hardening
# flags, packs them with CPack from the project's install rules, and prints
# the path of the .deb as its last line.
#   scripts/package.sh                with the firmware images in firmware/images/;
#                                     refused while they are placeholders
#   scripts/package.sh --placeholder  lets placeholder images in, for trying the
#                                     package out (version ...~placeholder)
#   scripts/package.sh --build-only   builds the programs in that tree with
#                                     warnings as errors and makes no package
#                                     (the test command's Release stage; a
#                                     package made after it builds only what
#                                     differs)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/package"

build_only=false
case "${1:-}" in
  "") allow=OFF ;;
  --placeholder) allow=ON ;;
  --build-only) allow=OFF; build_only=true ;;
  *) echo "usage: $0 [--placeholder | --build-only]" >&2; exit 2 ;;
esac

"$root/scripts/deps.sh" package

# The last commit's time dates the manual pages, the changelog and the
# metainfo, so that the same sources make the same package.
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
# The compiler and linker flags Debian builds its packages with. CMake does
# not read CPPFLAGS (_FORTIFY_SOURCE), so they go with the compiler flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

werror=()
if $build_only; then
  werror=(-DVORTEL_WERROR=ON)
fi
echo "== Building the programs (Release) in $build" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTEL_BUILD_TESTS=OFF "${werror[@]}" \
  -DVORTEL_ALLOW_PLACEHOLDER_IMAGES="$allow" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$(nproc)" \
  --target vortel-fwupdate vortel-fwupdate-cli vortel-logger-sim vortel_package_docs >&2
if $build_only; then
  exit 0
fi

echo "== Packing with CPack" >&2
log="$build/cpack.log"
if ! (cd "$build" && cpack -G DEB) >"$log" 2>&1; then
  # A refused install says why; the rest of CPack's words add nothing then.
  if grep -q "Not installing" "$log"; then
    sed -n '/CMake Error/,/Call Stack/p' "$log" | sed '1d;$d' >&2
  else
    cat "$log" >&2
  fi
  echo "package.sh: no package made" >&2
  exit 1
fi
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$log" | tail -n 1)
if [[ -z $deb || ! -f $deb ]]; then
  cat "$log" >&2
  echo "package.sh: CPack named no package" >&2
  exit 1
fi
echo "$deb"
