#!/bin/bash
# Checks the export table of every built .qvm: a first-generation plug-in
# exports exactly `main`, a second-generation one exactly `getModuleProperties`
# and `makeModule`. Also rejects a plug-in that needs the mingw runtime DLLs,
# which the host machine does not have.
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

# Names listed under "[Ordinal/Name Pointer] Table", sorted, on one line.
exported_names() {
  # awk reads to the end: leaving early would kill objdump with SIGPIPE.
  "$objdump" -p "$1" | awk '
    /^\[Ordinal\/Name Pointer\] Table/ { state = 1; next }
    state == 1 && /^[ \t]+\[ *[0-9]+\]/ { print $NF; next }
    state == 1 { state = 2 }' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

runtime_dlls() {
  "$objdump" -p "$1" | awk '/DLL Name:/ { print $3 }' |
    grep -i -E '^(libstdc\+\+|libgcc_s|libwinpthread)' | tr '\n' ' ' | sed 's/ $//' || true
}

shopt -s nullglob
plugins=("$build"/plugins/*.qvm)
if [ "${#plugins[@]}" -eq 0 ]; then
  echo "check-exports: no plug-ins in $build/plugins" >&2
  exit 1
fi

failed=0
for qvm in "${plugins[@]}"; do
  name="$(basename "$qvm" .qvm)"
  if ! want="$(expected_exports "$name")"; then
    echo "FAIL $name: not a known plug-in, generation unknown"
    failed=$((failed + 1))
    continue
  fi
  got="$(exported_names "$qvm")"
  dlls="$(runtime_dlls "$qvm")"
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: exports [$got], expected [$want]"
    failed=$((failed + 1))
  elif [ -n "$dlls" ]; then
    echo "FAIL $name: needs runtime DLLs [$dlls]; link them statically"
    failed=$((failed + 1))
  else
    echo "ok   $name: $got"
  fi
done

for name in soundreel tapedeck delayline hall8 traverser changepulse mstovolt levelgrab; do
  [ -f "$build/plugins/$name.qvm" ] || echo "note $name.qvm not built"
done

echo "check-exports: $(( ${#plugins[@]} - failed )) ok, $failed failed"
[ "$failed" -eq 0 ]
