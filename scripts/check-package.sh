#!/usr/bin/env bash
# Checks a Debian package made by scripts/package.sh as Debian's tools and a
# user see it: lintian (no errors; every tag is shown), the control fields,
# the desktop entry (desktop-file-validate) and the metainfo (appstreamcli),
# the icon and the bash completion, the packaged programs run from the
# unpacked package (Qt from the system, no display), man renders every
# manual page without a warning, and the station service: its unit passes
# systemd-analyze verify, its exposure (systemd-analyze security) is 2.0 or
# lower and is printed with what keeps it there, its system user is made by
# systemd-sysusers, the drivers of its serial devices load at boot, and the
# package enables nothing. Ends with the line
# "package: N passed, M failed" and exit status 1 on any failure.
#   scripts/check-package.sh [--placeholder] FILE.deb
#   --placeholder: the package must be one with placeholder images.
set -uo pipefail
app_id=org.vortel.FirmwareUpdate
programs=(vortel-fwupdate vortel-fwupdate-cli vortel-logger-sim)

placeholder=false
if [[ ${1:-} == --placeholder ]]; then
  placeholder=true
  shift
fi
if [[ $# -ne 1 || ! -f $1 ]]; then
  echo "usage: $0 [--placeholder] FILE.deb" >&2
  exit 2
fi
deb=$1

passed=0
failed=0
# Runs a check; its output is shown only when it fails.
check() {  # what, command...
  local what=$1 out line
  shift
  if out=$("$@" 2>&1); then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
    [[ -z $out ]] || while IFS= read -r line; do echo "    $line"; done <<<"$out"
  fi
}
no_display() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
# man's warnings about a page go to standard error; the page is dropped.
renders_cleanly() {  # page
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)
  [[ -z $warnings ]] || { echo "$warnings"; return 1; }
}
# Succeeds when the command succeeds and prints nothing.
silent() {
  local out
  out=$("$@" 2>&1) || { echo "$out"; return 1; }
  [[ -z $out ]] || { echo "$out"; return 1; }
}

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
usr="$unpacked/usr"
version=$(dpkg-deb -f "$deb" Version)
description=$(dpkg-deb -f "$deb" Description)
program_version=$("$usr/bin/vortel-fwupdate-cli" --version | sed -n 's/^vortel-fwupdate-cli //p')

echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, installed $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "-- lintian"
lintian_out=$(lintian --fail-on error --display-info "$deb" 2>&1)
lintian_status=$?
grep -v "running with root privileges" <<<"$lintian_out" | sed 's/^/    /'
check "lintian finds no errors" test "$lintian_status" -eq 0

echo "-- the package"
expected_version=$program_version
$placeholder && expected_version+="~placeholder"
check "version $version is the programs' ($expected_version)" test "$version" = "$expected_version"
if [[ $version == *~placeholder ]]; then
  check "the description warns of the placeholder images" grep -q "must not be used on real loggers" <<<"$description"
fi
check "depends on the system's Qt (from shlibdeps)" grep -q "libqt6core6" <(dpkg-deb -f "$deb" Depends)

echo "-- desktop integration"
desktop="$usr/share/applications/$app_id.desktop"
check "desktop-file-validate passes $app_id.desktop" silent desktop-file-validate "$desktop"
check "appstreamcli validates the metainfo" appstreamcli validate --no-net "$usr/share/metainfo/$app_id.metainfo.xml"
check "the desktop entry names the icon $app_id" grep -qx "Icon=$app_id" "$desktop"
check "the icon is in hicolor (SVG and 48x48)" test -f "$usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
  -a -f "$usr/share/icons/hicolor/48x48/apps/$app_id.png"
# shellcheck disable=SC2016  # $1 is the inner shell's
check "the bash completion registers vortel-fwupdate-cli" \
  bash -c 'source "$1" && complete -p vortel-fwupdate-cli' _ "$usr/share/bash-completion/completions/vortel-fwupdate-cli"

echo "-- the packaged programs, without a display"
for program in "${programs[@]}"; do
  check "$program --version" test "$(no_display "$usr/bin/$program" --version 2>&1)" = "$program $program_version"
done
# shellcheck disable=SC2016  # $1 is the inner shell's
check "vortel-fwupdate-cli firmware lists the images" bash -c 'out=$("$1" firmware) && test -n "$out"' _ \
  "$usr/bin/vortel-fwupdate-cli"

echo "-- the station service"
units=("$usr"/lib/systemd/system/*.service)
check "one systemd unit in usr/lib/systemd/system" test "${#units[@]}" -eq 1 -a -f "${units[0]}"
unit=${units[0]}
unit_name=$(basename "$unit")
# systemd-analyze looks at the unit inside a root that holds the package and
# the system's own units (their targets), with the package's manual pages.
verify_unit() {
  local root
  root=$(mktemp -d)
  cp -a "$unpacked/." "$root/"
  cp -rn /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
  MANPATH="$unpacked/usr/share/man" systemd-analyze verify --root="$root" "/usr/lib/systemd/system/$unit_name"
  local status=$?
  rm -rf "$root"
  return $status
}
check "systemd-analyze verify passes $unit_name" verify_unit
security=$(systemd-analyze security --offline=true "$unit" 2>&1)
echo "    what keeps the exposure above 0 (systemd-analyze security):"
grep '✗' <<<"$security" | sed -E 's/ {2,}/  /g; s/^/      /'
echo "    $(grep 'Overall exposure level' <<<"$security" | sed 's/→ //')"
check "its exposure is 2.0 or lower" systemd-analyze security --offline=true --threshold=20 "$unit"
state_dir=$(sed -n 's/^StateDirectory=//p' "$unit")
check "it records into its state folder /var/lib/$state_dir" grep -qE "^ExecStart=.* --record /var/lib/$state_dir/" "$unit"
service_user=$(sed -n 's/^User=//p' "$unit")
sysusers_conf="$usr/lib/sysusers.d/$service_user.conf"
# shellcheck disable=SC2016  # $1 and $2 are the inner shell's
check "systemd-sysusers makes its user $service_user without a login" bash -c \
  'root=$(mktemp -d) && trap "rm -rf $root" EXIT && mkdir "$root/etc" &&
   out=$(systemd-sysusers --root="$root" --dry-run "$1" 2>&1) &&
   grep -q "Creating user .$2." <<<"$out" && grep -qE "^u $2 .* /usr/sbin/nologin$" "$1"' _ "$sysusers_conf" "$service_user"
# shellcheck disable=SC2016  # $1 is the inner shell's
check "the serial drivers of its DeviceAllow= load at boot" bash -c \
  'grep -qx usbserial "$1" && grep -qx cdc_acm "$1"' _ "$usr/lib/modules-load.d/$service_user.conf"
check "the package enables and starts nothing" bash -c '! dpkg-deb -c "$1" | grep -q "/etc/systemd/" &&
  ! dpkg-deb --ctrl-tarfile "$1" | tar -xO ./postinst |
    grep -vE "^ *#" | grep -qE "(systemctl|deb-systemd-helper|deb-systemd-invoke)( +--?[a-z-]+)* +(enable|start)"' _ "$deb"

echo "-- manual pages"
for program in "${programs[@]}"; do
  page="$usr/share/man/man1/$program.1.gz"
  check "man renders $program(1) without a warning" renders_cleanly "$page"
done

echo "package: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
