#!/bin/bash
# Runs every fuzz target of a fuzz build for a bounded time on its corpus:
# the committed seeds (fuzz/corpus/<target>/) plus, for the WAV targets,
# sound files made with sox now. Inputs the fuzzer finds go to the build
# tree, not the source tree. A crash leaves its input in
# <build>/fuzz-artifacts/<target>/; commit it to fuzz/corpus/<target>/ as a
# regression case once the fault is mended. Ends with "N passed, M failed"
# (one per target); the exit code is 0 exactly when M is 0.
#
#   scripts/fuzz.sh [build-dir]    (default build/fuzz; configure with --preset fuzz)
#   QV_FUZZ_SECONDS: seconds per target (default 20)
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/fuzz}"
seconds="${QV_FUZZ_SECONDS:-20}"

shopt -s nullglob
targets=("$build"/fuzz/fuzz_*)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "fuzz: no fuzz targets in $build/fuzz (cmake --preset fuzz, then build)"
  echo "0 passed, 1 failed"
  exit 1
fi

# Real files for the targets that read WAV files.
make_sound_files() {
  local dir="$1"
  command -v sox >/dev/null || return 0
  sox -n -r 44100 -b 16 -c 1 "$dir/sox-mono.wav" synth 0.02 sine 440 2>/dev/null
  sox -n -r 22050 -b 16 -c 2 "$dir/sox-stereo.wav" synth 0.03 square 300 sine 500 2>/dev/null
  sox -n -r 48000 -b 24 -c 2 "$dir/sox-24bit.wav" synth 0.01 sine 1000 2>/dev/null
  sox -n -r 8000 -b 8 -c 1 "$dir/sox-8bit.wav" synth 0.01 noise 2>/dev/null
  sox -n -r 96000 -e floating-point -b 32 -c 1 "$dir/sox-float.wav" synth 0.005 sine 200 2>/dev/null
  sox -n -r 44100 -b 16 -c 4 "$dir/sox-quad.wav" synth 0.005 sine 100 2>/dev/null
  return 0
}

passed=0
failed=0
for bin in "${targets[@]}"; do
  name="$(basename "$bin")"
  target="${name#fuzz_}"
  corpus="$build/fuzz-corpus/$target"
  artifacts="$build/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  if [ -d "$root/fuzz/corpus/$target" ]; then
    cp -n "$root/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null
  fi
  case "$target" in
    wave_reader|sample_window) make_sound_files "$corpus" ;;
    # The fuzz build's own plug-ins are ELF seeds; a PE seed is committed.
    version_strings) cp -n "$build"/plugins/*.so "$corpus"/ 2>/dev/null ;;
  esac
  log="$artifacts/log.txt"
  start=$SECONDS
  # The committed corpus is replayed first: every old crash is a regression case.
  if "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
    runs="$(sed -n -E 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n 1)"
    echo "fuzz $target: ok, ${runs:-?} inputs in $((SECONDS - start)) s"
    passed=$((passed + 1))
  else
    echo "fuzz $target: FAILED after $((SECONDS - start)) s (log and input in $artifacts)"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -n 8 | sed 's/^/  /'
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
