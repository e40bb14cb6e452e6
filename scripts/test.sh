#!/usr/bin/env bash
# Sets up what is missing, then checks the sources and builds and runs every
# test:
#   1. every C++ source formatted as .clang-format says
#      (scripts/check-format.sh);
#   2. the core and its tests cross-compiled for Windows (MinGW-w64) and run
#      under Wine (scripts/test-windows.sh);
#   3. the programs built in Release with warnings as errors, as a user
#      builds them (the optimiser's warnings show only there), in the
#      package's tree with Debian's flags (scripts/package.sh --build-only);
#   4. the worker's tests under ThreadSanitizer;
#   5. the firmware file reader and the HEX codec under libFuzzer (Clang),
#      each for a short while, and the fault campaign's schedules (the
#      test labelled faults of that tree); beside them clang-tidy over the
#      core and the front ends from the Release stage's compile database
#      (scripts/tidy.sh), which must find nothing;
#   6. all tests under AddressSanitizer with UndefinedBehaviorSanitizer
#      (the fault campaign's seeds and the checks on the source tree among
#      them);
#   7. the Debian package: refused while the firmware images are
#      placeholders, then made with them (Release, the packaged programs
#      only, already built in stage 3) and checked by scripts/check-package.sh
#      (lintian, desktop entry, metainfo, the programs run from the unpacked
#      package, manual pages).
# Build trees go to build/ below the project.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
jobs=$(nproc)

"$root/scripts/deps.sh" test

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORTEL_WERROR=ON "$@" >/dev/null
}

# How long each stage took, printed as the next one starts and at the end.
stage_name=""
stage_start=$SECONDS
stage() {
  [[ -n "$stage_name" ]] && echo "-- $stage_name took $((SECONDS - stage_start)) s"
  stage_name=$1
  stage_start=$SECONDS
}

stage "source checks"
echo "== Format (scripts/check-format.sh)"
"$root/scripts/check-format.sh"

stage "Windows stage"
"$root/scripts/test-windows.sh"

stage "Release stage"
echo "== The programs built in Release with warnings as errors, in the package's tree"
"$root/scripts/package.sh" --build-only

stage "ThreadSanitizer stage"
echo "== Worker tests under ThreadSanitizer"
configure "$build/tsan" -DVORTEL_TSAN=ON
# Only what this stage runs: the tests labelled worker.
cmake --build "$build/tsan" -j "$jobs" --target test_comm_thread test_sd_comm_thread test_run_control
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$build/tsan" -L worker --output-on-failure -j "$jobs"

stage "fuzzing stage"
echo "== Fuzzing the firmware file header, the HEX codec and fault schedules (libFuzzer)"
fuzz="$build/fuzz"
fuzz_seconds=20
configure "$fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORTEL_FUZZ=ON -DVORTEL_BUILD_TESTS=OFF
cmake --build "$fuzz" -j "$jobs" --target fuzz_header fuzz_hexline fuzz_fault_schedule
# clang-tidy over the core and the front ends, from the Release stage's
# compile database, beside the fuzzers, which use one core at a time.
echo "== clang-tidy over the core and the front ends (scripts/tidy.sh), beside the fuzzers"
tidy_log="$build/tidy.log"
tidy_start=$SECONDS
"$root/scripts/tidy.sh" "$build/package" >"$tidy_log" 2>&1 &
tidy_pid=$!
trap 'kill "$tidy_pid" 2>/dev/null || true' EXIT
for target in header hexline; do
  # New inputs go to the build tree; the committed seeds stay as they are.
  corpus="$fuzz/corpus/$target"
  mkdir -p "$corpus"
  options=(-max_total_time="$fuzz_seconds" -artifact_prefix="$fuzz/fuzz_$target-")
  if [[ -f "$root/tests/fuzz/$target.dict" ]]; then
    options+=(-dict="$root/tests/fuzz/$target.dict")
  fi
  log="$fuzz/fuzz_$target.log"
  if ! "$fuzz/tests/fuzz/fuzz_$target" "${options[@]}" "$corpus" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target found a failure; the input is in $fuzz/fuzz_$target-*" >&2
    exit 1
  fi
  echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$log")"
done
# Whole updates under fault schedules led by coverage; a violation prints
# the case with its schedule and leaves the input in the build tree.
ctest --test-dir "$fuzz" -L faults --output-on-failure
if ! wait "$tidy_pid"; then
  cat "$tidy_log"
  echo "scripts/tidy.sh found warnings (above)" >&2
  exit 1
fi
trap - EXIT
echo "$(tail -n 1 "$tidy_log") (took $((SECONDS - tidy_start)) s)"

stage "sanitizer stage"
echo "== All tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure "$build/asan" -DVORTEL_ASAN=ON
cmake --build "$build/asan" -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  ctest --test-dir "$build/asan" --output-on-failure -j "$jobs"

stage "package stage"
echo "== Debian package (scripts/package.sh, scripts/check-package.sh)"
package_log="$build/package.log"
if grep -qs '^remark=placeholder' "$root"/firmware/images/*.hex; then
  # Without the option a package of placeholder images is refused, saying why.
  if "$root/scripts/package.sh" >"$package_log" 2>&1; then
    echo "scripts/package.sh made a package of placeholder images" >&2
    exit 1
  fi
  if ! grep -q "Not installing" "$package_log"; then
    cat "$package_log" >&2
    exit 1
  fi
  echo "refused without --placeholder, saying why"
  package_options=(--placeholder)
else
  package_options=()
fi
if ! deb=$("$root/scripts/package.sh" "${package_options[@]}" 2>"$package_log" | tail -n 1); then
  cat "$package_log" >&2
  exit 1
fi
"$root/scripts/check-package.sh" "${package_options[@]}" "$deb"
stage ""
echo "-- the whole test command took $SECONDS s"
