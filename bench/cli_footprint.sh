#!/usr/bin/env bash
# Footprint of vortel-fwupdate-cli during a full update of image 2.08 against
# the simulated logger paced as a 9600-baud line (about 2.5 minutes):
#   - peak resident memory (GNU time's "Maximum resident set size"), limit 20 MB;
#   - CPU time (user + system) as a share of the wall time, limit 2 %.
# Run by hand, never by CTest (a shared machine's timings). Exits 0 when both
# figures are within their limits.
# Usage: bench/cli_footprint.sh [build-dir]   (default build/footprint, Release)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${1:-$root/build/footprint}"
max_rss_kb=$((20 * 1024))
max_cpu_permille=20
baud=9600
# shellcheck source=../scripts/logger-sim.sh
source "$root/scripts/logger-sim.sh"

"$root/scripts/deps.sh" bench
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTEL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target vortel-fwupdate-cli vortel-logger-sim >/dev/null

work=$(mktemp -d)
trap 'stop_logger_sim || true; rm -rf "$work"' EXIT
start_logger_sim "$build/sim/vortel-logger-sim" "$work" --class 26117 --platform 11 --print 17 --baud "$baud"
port=$sim_port

echo "Updating the simulated logger at $baud baud on $port (about 2.5 minutes) ..."
status=0
/usr/bin/time -v -o "$work/time.txt" "$build/cli/vortel-fwupdate-cli" update --port "$port" --yes \
  >"$work/report.txt" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  tail -n 5 "$work/report.txt"
  echo "the update failed with exit status $status" >&2
  exit 1
fi

field() { grep -F "$1" "$work/time.txt" | sed 's/.*: //'; }
rss_kb=$(field "Maximum resident set size")
user_s=$(field "User time (seconds)")
sys_s=$(field "System time (seconds)")
wall=$(field "Elapsed (wall clock) time")
# The wall time reads h:mm:ss or m:ss.ss.
wall_s=$(awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; print s }' <<<"$wall")
cpu_permille=$(awk -v u="$user_s" -v s="$sys_s" -v w="$wall_s" 'BEGIN { printf "%d", (u + s) * 1000 / w }')

printf 'peak memory: %.1f MB (limit %d MB)\n' "$(awk -v k="$rss_kb" 'BEGIN { print k / 1024 }')" $((max_rss_kb / 1024))
printf 'CPU time:    %.2f s user + %.2f s system in %.1f s wall = %s %% (limit %d %%)\n' \
  "$user_s" "$sys_s" "$wall_s" "$(awk -v p="$cpu_permille" 'BEGIN { printf "%.1f", p / 10 }')" $((max_cpu_permille / 10))
ok=0
[[ $rss_kb -le $max_rss_kb ]] || { echo "FAIL: peak memory above the limit"; ok=1; }
[[ $cpu_permille -lt $max_cpu_permille ]] || { echo "FAIL: CPU time above the limit"; ok=1; }
[[ $ok -eq 0 ]] && echo "PASS"
exit $ok
