#!/bin/bash
# Configures and builds CMake presets; keeps going past errors so one run
# shows every broken target. Exits 0 when all presets built, 2 when a
# configure step failed, 1 when only builds failed.
#
#   scripts/build.sh [preset...]     (default: linux linux-asan win32)
#   QV_JOBS=<n>          parallelism (default: number of CPUs)
#   QV_BUILD_ROOT=<dir>  build trees go to <dir>/<preset> (default: build)
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

presets=("$@")
if [ "${#presets[@]}" -eq 0 ]; then
  presets=(linux linux-asan win32)
fi
jobs="${QV_JOBS:-$(nproc)}"
# Also the parallelism of the win32 tree's product sub-build, a nested build.
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
build_root="${QV_BUILD_ROOT:-$root/build}"

failed=()
configure_failed=0
for preset in "${presets[@]}"; do
  start=$SECONDS
  dir="$build_root/$preset"
  if ! cmake --preset "$preset" -B "$dir" --log-level=WARNING >/dev/null; then
    echo "build $preset: configure FAILED"
    failed+=("$preset")
    configure_failed=1
    continue
  fi
  # --quiet: only compiler messages, no progress lines.
  if cmake --build "$dir" --parallel "$jobs" -- -k 0 --quiet; then
    echo "build $preset: ok ($((SECONDS - start)) s)"
  else
    echo "build $preset: FAILED ($((SECONDS - start)) s)"
    failed+=("$preset")
  fi
done

if [ "$configure_failed" -eq 1 ]; then
  exit 2
fi
[ "${#failed[@]}" -eq 0 ]
