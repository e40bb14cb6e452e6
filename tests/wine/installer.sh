#!/bin/sh
# The Windows installer under Wine: makes it with CPack (NSIS), installs it
# silently (/S), runs both installed programs' --version with nothing but
# the install folder to load their DLLs from, checks the Start-menu entry,
# uninstalls silently and checks that nothing is left: no folder, no entry,
# no registry key.
#   installer.sh <build tree> <cpack> <wine prefix>
set -eu
build=$1 cpack=$2 prefix=$3
out="$build/installer"
title="VORTEL Firmware Update"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Wine for the installed programs: the build tree's prefix, headless, and
# no search path of Qt's DLLs, so the install must hold them.
wine_quiet() {
  WINEPREFIX="$prefix" WINEDEBUG=-all DISPLAY= WINEPATH= WINEDLLOVERRIDES='mscoree,mshtml=;winedbg.exe=d' \
    wine "$@" </dev/null >"$out/wine.out" 2>"$out/wine.err"
}

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && "$cpack" -G NSIS -B "$out" >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; fail "cpack"; }
setup=$(ls "$out"/vortel-fwupdate-*-win64.exe)
echo "installer: $(basename "$setup"), $(du -k "$setup" | cut -f1) KiB"

folder="$prefix/drive_c/Program Files/$title"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$title"
# What an earlier run that failed half-way may have left.
rm -rf "$folder" "$menu"
wine_quiet reg delete "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$title" /f || true
wine_quiet "$setup" /S || fail "the silent install ended with status $?"
for program in vortel-fwupdate vortel-fwupdate-cli; do
  [ -f "$folder/$program.exe" ] || fail "$program.exe not installed"
  wine_quiet "C:\\Program Files\\$title\\$program.exe" --version || fail "$program --version: status $?"
  version=$(tr -d '\r' <"$out/wine.out")
  echo "installed $program --version: $version"
  case $version in "$program "*) ;; *) fail "$program --version said \"$version\"" ;; esac
done
for file in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll licenses/qt/LGPL-3.0-only.txt Uninstall.exe; do
  [ -f "$folder/$file" ] || fail "$file not installed"
done
[ -f "$menu/$title.lnk" ] || fail "no Start-menu entry: $menu/$title.lnk"
wine_quiet reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$title" ||
  fail "no uninstall entry in the registry"

# The uninstaller copies itself away and runs from there; it is done when
# the folder is gone.
wine_quiet "C:\\Program Files\\$title\\Uninstall.exe" /S || fail "the silent uninstall ended with status $?"
tries=0
while [ -e "$folder" ] && [ $tries -lt 300 ]; do
  tries=$((tries + 1))
  sleep 0.1
done
[ ! -e "$folder" ] || fail "left after the uninstall: $(cd "$folder" && find . | head -20)"
[ ! -e "$menu" ] || fail "Start-menu folder left after the uninstall"
if wine_quiet reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$title"; then
  fail "uninstall entry left in the registry"
fi
if wine_quiet reg query "HKLM\\Software\\VORTEL\\$title"; then
  fail "the program's registry key left"
fi
echo "installed, run and uninstalled without a trace"
