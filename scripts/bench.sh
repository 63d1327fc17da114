#!/bin/bash
# Builds and runs the speed benchmarks: the shipped .qvm files under wine
# (qvmbench, win32 preset), each row beside a reference loop built with the
# same compiler and flags and timed in the same process.
#
#   scripts/bench.sh [qvmbench options]    e.g. --filter delayline --rounds 11 --processes 1
#   QV_JOBS=<n>          build parallelism (default 6)
#   QV_BUILD_ROOT=<dir>  build trees go to <dir>/<preset> (default: build)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${QV_JOBS:-6}"
build_root="${QV_BUILD_ROOT:-$root/build}"

# Quiet builds: only compiler messages and failures show.
cmake --preset win32 -B "$build_root/win32" -DQV_BUILD_BENCH=ON --log-level=WARNING >/dev/null
cmake --build "$build_root/win32" --parallel "$jobs" --target qvmbench -- --quiet | sed "/^ninja: no work to do/d"
"$root/cmake/wine-run.sh" "$build_root/win32/bench/wine/qvmbench.exe" "$@"
