#!/bin/bash
# Builds and runs the speed benchmarks of both platforms and prints, per
# platform and instruction-set path, each row's cost beside its reference
# loops as ratios, then every table as Markdown:
#   win32: the .qvm files under wine (qvmbench, win32 preset);
#   linux: the x86-64 plug-ins in qvbench (Google Benchmark, linux preset).
# A path (sse2, avx2, avx512) times the plug-ins built pinned to it beside
# references built for it; shipped times the shipped files, which take the
# widest path the processor runs, beside that path's references. A path the
# processor cannot run is named, with the reason, and left out.
#
#   scripts/bench.sh [--win32-only|--linux-only] [--path PATH] [--filter TEXT[,TEXT...]]
#                    [--processes N] [--rounds N] [--linux-rounds N]
#   --path          sse2, avx2, avx512 or shipped (default: all four)
#   --filter        rows whose "row / reference" contains any TEXT (delayline, hall8 idle, ...)
#   --processes     processes per platform and path, one after another (default 3)
#   --rounds        qvmbench rounds per row and process (default 31)
#   --linux-rounds  qvbench runs per process, each timing every row of every path once (default 7)
#   QV_JOBS=<n>          build parallelism (default 6)
#   QV_BUILD_ROOT=<dir>  build trees go to <dir>/<preset> (default: build)
# Tables are also kept as TSV (<platform>-<path>.tsv) and Markdown
# (tables.md) in <build root>/bench/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${QV_JOBS:-6}"
build_root="${QV_BUILD_ROOT:-$root/build}"

usage() { sed -n '12,22p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

win32=1 linux=1 filter="" processes=3 rounds=31 linux_rounds=7
paths=(sse2 avx2 avx512 shipped)
while [ $# -gt 0 ]; do
  case "$1" in
    --win32-only) linux=0 ;;
    --linux-only) win32=0 ;;
    --path)
      [ $# -ge 2 ] || usage
      case "$2" in sse2|avx2|avx512|shipped) paths=("$2") ;; *) usage ;; esac
      shift ;;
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
rm -f "$out"/*.tsv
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

not_measured=()
if [ "$win32" -eq 1 ]; then
  build win32 qvmbench -DQV_BUILD_BENCH=ON
  for path in "${paths[@]}"; do
    # Wine maps the Unix root to drive Z:. Exit code 3: the processor cannot run the path.
    rc=0
    "$root/cmake/wine-run.sh" "$build_root/win32/bench/wine/qvmbench.exe" --path "$path" \
      --processes "$processes" --rounds "$rounds" "${filter_args[@]}" \
      --tsv "Z:$out/win32-$path.tsv" | tr -d '\r' | tee "$out/last.txt" || rc=$?
    if [ "$rc" -eq 3 ]; then
      not_measured+=("win32 $path")
    elif [ "$rc" -ne 0 ]; then
      exit "$rc"
    fi
    echo
  done
fi
if [ "$linux" -eq 1 ]; then
  build linux qvbench
  path_list="$(IFS=,; echo "${paths[*]}")"
  rc=0
  python3 "$root/scripts/bench-table.py" linux "$build_root/linux/bench/qvbench" --paths "$path_list" \
    --processes "$processes" --rounds "$linux_rounds" "${filter_args[@]}" --tsv-dir "$out" |
    tee "$out/last.txt" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 3 ] || exit "$rc"
  for path in "${paths[@]}"; do
    grep -q "path $path: not measured" "$out/last.txt" && not_measured+=("linux $path")
  done
fi
rm -f "$out/last.txt"

tables=()
for platform in win32 linux; do
  for path in sse2 avx2 avx512 shipped; do
    [ -f "$out/$platform-$path.tsv" ] && tables+=("$out/$platform-$path.tsv")
  done
done
if [ "${#tables[@]}" -gt 0 ]; then
  python3 "$root/scripts/bench-table.py" markdown "${tables[@]}" | tee "$out/tables.md"
fi
if [ "${#not_measured[@]}" -gt 0 ]; then
  echo "not measured on this processor: ${not_measured[*]}"
fi
