#!/usr/bin/env bash
# The main job, end to end on this machine: installs what the build needs,
# builds the command-line updater and the simulated logger, serves a logger
# (class 26117, SD controller platform 11, print 17) on a pseudo-terminal,
# updates it with vortel-fwupdate-cli as a user would (progress bar and
# report lines), then stops the simulator and compares the flash it dumped
# with the firmware image 2.08. Prints PASS or FAIL; exits 0 or 1.
# Usage: scripts/demo.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/demo"
image="$root/firmware/images/VORTEL_V2_08_PF11_PR17_BL2_1.hex"
device=(--class 26117 --platform 11 --print 17)
# shellcheck source=logger-sim.sh
source "$root/scripts/logger-sim.sh"

"$root/scripts/deps.sh"

echo "== Building vortel-fwupdate-cli and vortel-logger-sim (Release) in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vortel-fwupdate-cli vortel-logger-sim -j "$(nproc)" >/dev/null
cli="$build/cli/vortel-fwupdate-cli"
sim="$build/sim/vortel-logger-sim"

work=$(mktemp -d)
trap 'stop_logger_sim || true; rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

echo "== Starting the simulated logger: ${device[*]}"
start_logger_sim "$sim" "$work" "${device[@]}" --dump "$work/flash.hex" || fail "no simulated logger"
port=$sim_port
echo "   serving on $port"

echo "== vortel-fwupdate-cli update --port $port --yes"
status=0
"$cli" update --port "$port" --yes || status=$?

sim_status=0
stop_logger_sim || sim_status=$?

[[ $status -eq 0 ]] || fail "the update ended with exit status $status"
[[ $sim_status -eq 0 ]] || fail "the simulator ended with exit status $sim_status: $(cat "$work/sim.err")"
[[ -s "$work/flash.hex" ]] || fail "the simulator wrote no flash dump"

# The image file: eight header lines and a remark (key=value), then the HEX
# lines. The dump: the programmed records in address order and the
# end-of-file record. Both with CR LF.
grep -v '=' "$image" | tr -d '\r' >"$work/image-lines.hex"
tr -d '\r' <"$work/flash.hex" >"$work/flash-lines.hex"
if ! cmp -s "$work/image-lines.hex" "$work/flash-lines.hex"; then
  diff "$work/image-lines.hex" "$work/flash-lines.hex" >"$work/diff.txt" || true
  head -n 10 "$work/diff.txt"
  fail "the flash differs from the image"
fi
echo "PASS: the simulated flash holds image 2.08 byte for byte ($(wc -l <"$work/flash-lines.hex") lines)"
