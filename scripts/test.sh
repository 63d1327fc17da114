#!/bin/bash
# Full test run: setup, then for each preset configure, build, ctest and the
# export check of its plug-ins. Ends with one line
# "N passed, M failed" summing up every CTest result; a setup, configure or
# build failure, a failed export check, or a ctest run that fails without
# failing a test (no tests found, say) counts as one more failure. The exit
# code is 0 exactly when M is 0.
#
#   scripts/test.sh [preset...]     (default: linux linux-asan linux-tsan win32 fuzz)
#   QV_JOBS, QV_BUILD_ROOT: as for scripts/build.sh
#
# The fuzz preset has no CTest suite: scripts/fuzz.sh runs each fuzz target
# for a bounded time (QV_FUZZ_SECONDS), and each target counts as one result.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

presets=("$@")
if [ "${#presets[@]}" -eq 0 ]; then
  presets=(linux linux-asan linux-tsan win32 fuzz)
fi
jobs="${QV_JOBS:-$(nproc)}"
build_root="${QV_BUILD_ROOT:-$root/build}"

total_passed=0
total_failed=0
summary=()

finish() {
  echo
  echo "== summary"
  local line
  for line in "${summary[@]}"; do
    echo "$line"
  done
  echo "$total_passed passed, $total_failed failed"
  [ "$total_failed" -eq 0 ]
  exit
}

if ! bash scripts/setup.sh; then
  total_failed=1
  summary+=("setup: FAILED")
  finish
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT

for preset in "${presets[@]}"; do
  echo
  echo "== $preset"
  start=$SECONDS
  dir="$build_root/$preset"
  notes=""
  passed=0
  failed=0

  bash scripts/build.sh "$preset"
  build_rc=$?
  if [ "$build_rc" -eq 2 ]; then
    failed=1
    notes=" (configure failed)"
  elif [ "$build_rc" -ne 0 ]; then
    failed=1
    notes=" (build failed)"
  fi

  if [ "$build_rc" -ne 2 ] && [ "$preset" = fuzz ]; then
    bash scripts/fuzz.sh "$dir" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    counts="$(sed -n -E 's/^([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$log" | tail -n 1)"
    fuzz_failed=1
    [ -n "$counts" ] && read -r passed fuzz_failed <<<"$counts"
    [ "$rc" -ne 0 ] && [ "$fuzz_failed" -eq 0 ] && fuzz_failed=1
    failed=$((failed + fuzz_failed))
  elif [ "$build_rc" -ne 2 ] && [ -f "$dir/CTestTestfile.cmake" ]; then
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --no-tests=error 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    counts="$(sed -n -E 's/.*tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log" | tail -n 1)"
    ctest_failed=0
    if [ -n "$counts" ]; then
      read -r ctest_failed ctest_total <<<"$counts"
      passed=$((ctest_total - ctest_failed))
    fi
    if [ "$rc" -ne 0 ] && [ "$ctest_failed" -eq 0 ]; then
      ctest_failed=1
      notes="$notes (ctest failed: exit $rc)"
    fi
    failed=$((failed + ctest_failed))
  else
    [ "$build_rc" -eq 2 ] || notes="$notes (no tests run)"
  fi

  # Fuzz builds carry instrumentation symbols; they are no product.
  if [ "$build_rc" -ne 2 ] && [ "$preset" != fuzz ]; then
    echo
    if ! bash scripts/check-exports.sh "$dir"; then
      failed=$((failed + 1))
      notes="$notes (export check failed)"
    fi
  fi

  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  summary+=("$(printf '%-10s passed %d, failed %d, %d s%s' "$preset" "$passed" "$failed" $((SECONDS - start)) "$notes")")
done

finish
