#!/usr/bin/env bash
# A bench of N simulated loggers at 9600 baud, updated at once, against one
# logger's update in the same run:
#   - wall time of the N updates at once against one alone, target at most
#     1.05 times;
#   - CPU time (user + system) of all our processes (the bench and its N
#     update processes, not the simulators) against the wall time, in all
#     and per update;
#   - memory per logger as proportional set size (PSS: the update processes
#     share their libraries and program, which resident size counts in full
#     for each), the largest sum over the bench and its updates divided by
#     N, sampled every second;
#   - each update's peak resident memory, target at most 20 MB, as one
#     update alone.
# The N ports are listed through a fake sysfs tree and opened through the
# port map (the test hooks VORTEL_SYSFS_ROOT and VORTEL_PORT_MAP), and updated
# with "update --all", the bench the station runs on. Run by hand, never by
# CTest (a shared machine's timings); about 5.5 minutes whatever N is.
# Usage: bench/station.sh N [build-dir]   (default build/footprint, Release)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
count="${1:?usage: bench/station.sh N [build-dir]}"
build="${2:-$root/build/footprint}"
[[ "$count" =~ ^[1-9][0-9]*$ ]] || { echo "N must be a number from 1 up, not '$count'" >&2; exit 2; }
max_ratio_permille=1050
max_rss_kb=$((20 * 1024))
baud=9600
sample_pause=1

"$root/scripts/deps.sh" bench
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORTEL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target vortel-fwupdate-cli vortel-logger-sim >/dev/null
cli="$build/cli/vortel-fwupdate-cli"
sim="$build/sim/vortel-logger-sim"

work=$(mktemp -d)
sim_pids=()
cleanup() {
  local pid
  for pid in "${sim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"

# Serves logger number i; sets logger_port to its terminal.
logger_port=""
start_logger() {
  local i=$1 port="" step
  "$sim" --class 26117 --platform 11 --print 17 --baud "$baud" \
    >"$work/sim$i.out" 2>"$work/sim$i.err" &
  sim_pids+=($!)
  for ((step = 0; step < 100; ++step)); do
    port=$(head -n 1 "$work/sim$i.out" 2>/dev/null || true)
    [[ -n "$port" ]] && break
    sleep 0.1
  done
  [[ -n "$port" ]] || { echo "the simulator did not start: $(cat "$work/sim$i.err")" >&2; exit 1; }
  logger_port=$port
}

# A USB port ttyUSBi in the fake sysfs tree, opened as the terminal.
plug() {
  local i=$1 port=$2 name="ttyUSB$1"
  local dev="$work/sys/devices/pci0000:00/0000:00:14.0/usb1/1-$i/1-$i:1.0/$name/tty/$name"
  mkdir -p "$dev" "$work/sys/class/tty" "$work/map"
  ln -s ../.. "$dev/device"
  ln -s "../../devices/pci0000:00/0000:00:14.0/usb1/1-$i/1-$i:1.0/$name/tty/$name" "$work/sys/class/tty/$name"
  ln -s "$port" "$work/map/$name"
}

# Runs the command under GNU time; while it runs, samples the peak memory
# (VmHWM) of each of its child processes into $work/peaks.<tag>, and the sum
# of the proportional set sizes of the main process and its children (one
# awk for all of them, so that sampling costs little) into $work/pss.<tag>.
timed() {
  local tag=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time.$tag" "$@" >"$work/out.$tag" 2>"$work/err.$tag" &
  local timer=$! main="" ticks=0 pss_sum=0 pss_main=0 pss_max=0
  declare -A peak=()
  while kill -0 "$timer" 2>/dev/null; do
    [[ -n "$main" ]] || main=$(cat "/proc/$timer/task/$timer/children" 2>/dev/null | awk '{print $1}')
    if [[ -n "$main" ]]; then
      local pid hwm now pids sample
      # The main process's own CPU ticks (user + system), its children not
      # counted; the last sample before its end.
      now=$(awk '{ print $14 + $15 }' "/proc/$main/stat" 2>/dev/null || true)
      [[ -n "$now" ]] && ticks=$now
      pids=("$main" $(cat /proc/"$main"/task/*/children 2>/dev/null))
      # "pid hwm pss" for each process still there.
      sample=$(awk '
        FNR == 1 { split(FILENAME, part, "/"); pid = part[3] }
        /^VmHWM:/ { hwm[pid] = $2 } /^Pss:/ { pss[pid] = $2 }
        END { for (p in hwm) print p, hwm[p], pss[p] + 0 }' \
        $(for pid in "${pids[@]}"; do echo "/proc/$pid/status /proc/$pid/smaps_rollup"; done) 2>/dev/null || true)
      local sum=0 main_pss=0 max_pss=0 p h k
      while read -r p h k; do
        [[ -n "$p" ]] || continue
        ((h > ${peak[$p]:-0})) && peak[$p]=$h
        ((sum += k))
        if [[ $p == "$main" ]]; then main_pss=$k; elif ((k > max_pss)); then max_pss=$k; fi
      done <<<"$sample"
      if ((sum > pss_sum)); then pss_sum=$sum pss_main=$main_pss; fi
      ((max_pss > pss_max)) && pss_max=$max_pss
    fi
    sleep "$sample_pause"
  done
  if ! wait "$timer"; then
    tail -n 5 "$work/out.$tag" "$work/err.$tag" "$work"/sim*.err
    local gone=0 pid
    for pid in "${sim_pids[@]}"; do kill -0 "$pid" 2>/dev/null || ((++gone)); done
    echo "the $tag run failed ($gone of ${#sim_pids[@]} simulators had ended)" >&2
    exit 1
  fi
  local pid
  for pid in "${!peak[@]}"; do
    [[ "$pid" == "$main" ]] && echo "bench ${peak[$pid]}" || echo "update ${peak[$pid]}"
  done >"$work/peaks.$tag"
  echo "$ticks" >"$work/ticks.$tag"
  echo "$pss_sum $pss_main $pss_max" >"$work/pss.$tag"
}

for ((i = 0; i < count; ++i)); do
  start_logger "$i"
  plug "$i" "$logger_port"
done
start_logger alone
alone_port=$logger_port

echo "One logger alone at $baud baud (about 2.6 minutes) ..."
timed alone "$cli" update --port "$alone_port" --yes
echo "$count loggers at once at $baud baud (about 2.6 minutes) ..."
VORTEL_SYSFS_ROOT="$work/sys" VORTEL_PORT_MAP="$work/map" timed bench \
  "$cli" update --all --yes --record "$work/record.jsonl"

read -r alone_s alone_user alone_sys _ <"$work/time.alone"
read -r bench_s bench_user bench_sys bench_rss <"$work/time.bench"
completed=$(grep -c '"result":0,' "$work/record.jsonl" || true)
ratio_permille=$(awk -v b="$bench_s" -v a="$alone_s" 'BEGIN { printf "%d", b * 1000 / a }')
update_rss_kb=$(awk '$1 == "update" && $2 > m { m = $2 } END { print m + 0 }' "$work/peaks.bench")
bench_rss_kb=$(awk '$1 == "bench" { print $2 }' "$work/peaks.bench")
alone_rss_kb=$(awk '$1 == "bench" { print $2 }' "$work/peaks.alone")

printf 'updates completed:  %d of %d\n' "$completed" "$count"
printf 'wall time:          %.1f s for %d at once, %.1f s for one alone: %.3f times (target at most %.2f)\n' \
  "$bench_s" "$count" "$alone_s" "$(awk -v p="$ratio_permille" 'BEGIN { print p / 1000 }')" \
  "$(awk -v p="$max_ratio_permille" 'BEGIN { print p / 1000 }')"
printf 'CPU time:           %.2f s user + %.2f s system in %.1f s = %.2f %% of one core, %.2f %% per update\n' \
  "$bench_user" "$bench_sys" "$bench_s" "$(awk -v u="$bench_user" -v s="$bench_sys" -v w="$bench_s" \
  'BEGIN { print (u + s) * 100 / w }')" "$(awk -v u="$bench_user" -v s="$bench_sys" -v w="$bench_s" -v n="$count" \
  'BEGIN { print (u + s) * 100 / w / n }')"
printf '  the bench itself: %.2f s (its own process, without the updates)\n' \
  "$(awk -v t="$(cat "$work/ticks.bench")" -v hz="$(getconf CLK_TCK)" 'BEGIN { print t / hz }')"
printf '  one alone:        %.2f s user + %.2f s system in %.1f s = %.2f %%\n' "$alone_user" "$alone_sys" \
  "$alone_s" "$(awk -v u="$alone_user" -v s="$alone_sys" -v w="$alone_s" 'BEGIN { print (u + s) * 100 / w }')"
printf 'peak memory:        each update at most %.1f MB (one alone: %.1f MB; target %d MB), the bench %.1f MB\n' \
  "$(awk -v k="$update_rss_kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$alone_rss_kb" 'BEGIN { print k / 1024 }')" \
  $((max_rss_kb / 1024)) "$(awk -v k="${bench_rss_kb:-0}" 'BEGIN { print k / 1024 }')"
echo "  every update (kB): $(awk '$1 == "update" { printf "%s ", $2 }' "$work/peaks.bench")"
read -r pss_sum pss_main pss_max <"$work/pss.bench"
read -r alone_pss_sum _ _ <"$work/pss.alone"
printf 'memory (PSS):       %.1f MB per logger (%.1f MB for all %d and the bench at most, the bench %.1f MB of it);\n' \
  "$(awk -v k="$pss_sum" -v n="$count" 'BEGIN { print k / n / 1024 }')" "$(awk -v k="$pss_sum" 'BEGIN { print k / 1024 }')" \
  "$count" "$(awk -v k="$pss_main" 'BEGIN { print k / 1024 }')"
printf '                    each update at most %.1f MB; one update alone %.1f MB\n' \
  "$(awk -v k="$pss_max" 'BEGIN { print k / 1024 }')" "$(awk -v k="$alone_pss_sum" 'BEGIN { print k / 1024 }')"
echo "  load average at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)"

ok=0
[[ $completed -eq $count ]] || { echo "FAIL: not every update completed"; ok=1; }
[[ $ratio_permille -le $max_ratio_permille ]] || { echo "FAIL: wall time above the target"; ok=1; }
[[ $update_rss_kb -le $max_rss_kb ]] || { echo "FAIL: peak memory above the target"; ok=1; }
[[ $ok -eq 0 ]] && echo "PASS"
exit $ok
