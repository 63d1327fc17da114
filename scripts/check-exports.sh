#!/bin/bash
# Checks the exports of every built plug-in: a first-generation plug-in
# exports exactly `main`, a second-generation one exactly `getModuleProperties`
# and `makeModule`. A .qvm must also not need the mingw runtime DLLs, which
# the host machine does not have. Works on .qvm (win32) and .so (Linux) trees.
#
#   scripts/check-exports.sh [build-dir]     (default build/win32)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/win32}"
objdump=i686-w64-mingw32-objdump

expected_exports() {
  case "$1" in
    changepulse|mstovolt) echo "main" ;;
    soundreel|tapedeck|delayline|hall8|traverser|levelgrab) echo "getModuleProperties makeModule" ;;
    *) return 1 ;;
  esac
}

one_line() {
  LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

# Names under objdump's "[Ordinal/Name Pointer] Table", or the .so's defined
# dynamic symbols.
exported_names() {
  case "$1" in
    *.qvm)
      # awk reads to the end: leaving early would kill objdump with SIGPIPE.
      "$objdump" -p "$1" | awk '
        /^\[Ordinal\/Name Pointer\] Table/ { state = 1; next }
        state == 1 && /^[ \t]+\[ *[0-9]+\]/ { print $NF; next }
        state == 1 { state = 2 }' | one_line ;;
    *.so)
      nm -D --defined-only "$1" | awk '{ print $NF }' | one_line ;;
  esac
}

runtime_dlls() {
  case "$1" in
    *.qvm)
      "$objdump" -p "$1" | awk '/DLL Name:/ { print $3 }' |
        { grep -i -E '^(libstdc\+\+|libgcc_s|libwinpthread)' || true; } | one_line ;;
  esac
}

shopt -s nullglob
plugins=("$build"/plugins/*.qvm "$build"/plugins/*.so)
if [ "${#plugins[@]}" -eq 0 ]; then
  echo "check-exports: no plug-ins in $build/plugins" >&2
  exit 1
fi

failed=0
for plugin in "${plugins[@]}"; do
  file="$(basename "$plugin")"
  name="${file%.*}"
  if ! want="$(expected_exports "$name")"; then
    echo "FAIL $file: not a known plug-in, generation unknown"
    failed=$((failed + 1))
    continue
  fi
  got="$(exported_names "$plugin")"
  dlls="$(runtime_dlls "$plugin")"
  if [ "$got" != "$want" ]; then
    echo "FAIL $file: exports [$got], expected [$want]"
    failed=$((failed + 1))
  elif [ -n "$dlls" ]; then
    echo "FAIL $file: needs runtime DLLs [$dlls]; link them statically"
    failed=$((failed + 1))
  else
    echo "ok   $file: $got"
  fi
done

for name in soundreel tapedeck delayline hall8 traverser changepulse mstovolt levelgrab; do
  [ -e "$build/plugins/$name.qvm" ] || [ -e "$build/plugins/$name.so" ] || echo "note $name not built"
done

echo "check-exports: $(( ${#plugins[@]} - failed )) ok, $failed failed"
[ "$failed" -eq 0 ]
