#!/bin/bash
# Builds and runs the speed benchmarks of both platforms and prints, per
# platform, each row's cost beside its reference loop as a ratio, then both
# platforms side by side:
#   win32: the shipped .qvm files under wine (qvmbench, win32 preset), each
#          reference built by the same compiler with the same flags;
#   linux: the x86-64 plug-ins in qvbench (Google Benchmark, linux preset).
#
#   scripts/bench.sh [--win32-only|--linux-only] [--filter TEXT[,TEXT...]]
#                    [--processes N] [--rounds N] [--linux-rounds N]
#   --filter        rows whose "row / reference" contains any TEXT (delayline, hall8 idle, ...)
#   --processes     processes per platform, one after another (default 3)
#   --rounds        qvmbench rounds per row and process (default 31)
#   --linux-rounds  qvbench runs per process, each timing every row once (default 15)
#   QV_JOBS=<n>          build parallelism (default 6)
#   QV_BUILD_ROOT=<dir>  build trees go to <dir>/<preset> (default: build)
# Tables are also kept as TSV (and the comparison as Markdown) in <build root>/bench/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${QV_JOBS:-6}"
build_root="${QV_BUILD_ROOT:-$root/build}"

usage() { sed -n '8,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

win32=1 linux=1 filter="" processes=3 rounds=31 linux_rounds=15
while [ $# -gt 0 ]; do
  case "$1" in
    --win32-only) linux=0 ;;
    --linux-only) win32=0 ;;
    --filter) [ $# -ge 2 ] || usage; filter="$2"; shift ;;
    --processes) [ $# -ge 2 ] || usage; processes="$2"; shift ;;
    --rounds) [ $# -ge 2 ] || usage; rounds="$2"; shift ;;
    --linux-rounds) [ $# -ge 2 ] || usage; linux_rounds="$2"; shift ;;
    *) usage ;;
  esac
  shift
done

out="$build_root/bench"
mkdir -p "$out"
filter_args=()
[ -n "$filter" ] && filter_args=(--filter "$filter")

# Quiet builds: only compiler messages and failures show.
build() {
  local preset="$1" target="$2"
  shift 2
  cmake --preset "$preset" -B "$build_root/$preset" --log-level=WARNING "$@" >/dev/null
  cmake --build "$build_root/$preset" --parallel "$jobs" --target "$target" -- --quiet |
    sed '/^ninja: no work to do/d'
}

if [ "$win32" -eq 1 ]; then
  build win32 qvmbench -DQV_BUILD_BENCH=ON
  # Wine maps the Unix root to drive Z:.
  "$root/cmake/wine-run.sh" "$build_root/win32/bench/wine/qvmbench.exe" --processes "$processes" \
    --rounds "$rounds" "${filter_args[@]}" --tsv "Z:$out/win32.tsv"
  echo
fi
if [ "$linux" -eq 1 ]; then
  build linux qvbench
  python3 "$root/scripts/bench-table.py" linux "$build_root/linux/bench/qvbench" \
    --processes "$processes" --rounds "$linux_rounds" "${filter_args[@]}" --tsv "$out/linux.tsv"
  echo
fi
if [ "$win32" -eq 1 ] && [ "$linux" -eq 1 ]; then
  python3 "$root/scripts/bench-table.py" compare "$out/win32.tsv" "$out/linux.tsv" | tee "$out/compare.md"
fi
