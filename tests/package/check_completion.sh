#!/usr/bin/env bash
# The bash completion of vortel-fwupdate-cli as a user meets it: commands,
# the options of each command, the ports the program lists after --port
# (from a fake sysfs tree with two USB serial ports and a built-in one), file
# names after --file and --record and as the record file of "records", the
# words of --result, and nothing to offer after --max-repeats or --since.
#   check_completion.sh PROGRAM COMPLETION_SCRIPT
set -uo pipefail
program=$1
script=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# As the kernel lays out a tty: its device folder, and a link in class/tty.
add_tty() {  # device folder below devices/, name
  local dir="$work/sysfs/devices/$1/tty/$2"
  mkdir -p "$dir" "$work/sysfs/class/tty"
  ln -s ../.. "$dir/device"
  ln -s "../../devices/$1/tty/$2" "$work/sysfs/class/tty/$2"
}
add_tty pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0 ttyUSB0
add_tty pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0 ttyACM1
add_tty platform/serial8250 ttyS0
# ttyUSB0 on an adapter whose descriptors and latency timer the port list
# shows after the name: only the name is offered.
echo 0403 >"$work/sysfs/devices/pci0000:00/0000:00:14.0/usb1/1-2/idVendor"
echo 6001 >"$work/sysfs/devices/pci0000:00/0000:00:14.0/usb1/1-2/idProduct"
echo 16 >"$work/sysfs/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/latency_timer"
export VORTEL_SYSFS_ROOT="$work/sysfs"
mkdir -p "$work/files"
touch "$work/files/image-2.hex" "$work/files/image-1.hex" "$work/files/notes.txt"

# shellcheck source=/dev/null
source "$script"
complete -p vortel-fwupdate-cli >/dev/null || { echo "FAIL: the script registers no completion"; exit 1; }

failed=0
# The words typed so far, the last being the one completed; the offers are
# compared sorted.
expect() {  # expected offers, words...
  local expected=$1
  shift
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _vortel_fwupdate_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  if [[ $got == "$expected" ]]; then
    echo "ok: [$*] -> $got"
  else
    echo "FAIL: [$*] offers '$got', not '$expected'"
    failed=1
  fi
}

expect "firmware ports records station update" ""
expect "update" "up"
expect "--help --version" "-"
expect "--file --help" "firmware" "-"
expect "station" "st"
expect "--all --clears-memory --file --help --json --max-repeats --no-class-check --port --read-info-only --record --yes" \
  "update" "--"
expect "--clears-memory --help --json --max-repeats --record --yes" "station" "--"
expect "--record" "update" "--port" "/dev/ttyUSB0" "--port" "/dev/ttyACM1" "--rec"
expect "--all" "update" "--yes" "--a"
expect "--max-repeats" "update" "--yes" "--m"
expect "/dev/ttyACM1 /dev/ttyUSB0" "update" "--port" ""
expect "/dev/ttyUSB0" "update" "--port" "/dev/ttyU"
expect "/dev/ttyACM1 /dev/ttyUSB0" "update" "--port" "=" ""
expect "$work/files/image-1.hex $work/files/image-2.hex" "update" "--file" "$work/files/im"
expect "$work/files/image-1.hex $work/files/image-2.hex" "update" "--all" "--record" "$work/files/im"
expect "$work/files/notes.txt" "station" "--yes" "--record" "$work/files/n"
expect "$work/files/notes.txt" "station" "--record" "=" "$work/files/n"
expect "" "update" "--max-repeats" ""
expect "" "station" "--max-repeats" ""
expect "--help --json" "ports" "-"
expect "--help --json --last --result --since --until --usb-serial" "records" "--"
expect "completed failed" "records" "--result" ""
expect "failed" "records" "--since" "2024-05-06" "--result" "f"
expect "$work/files/notes.txt" "records" "$work/files/n"
expect "$work/files/image-1.hex $work/files/image-2.hex" "records" "--last" "5" "$work/files/im"
expect "" "records" "--since" ""
exit $failed
