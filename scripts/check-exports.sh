#!/bin/bash
# Checks the exports of every built plug-in: a first-generation plug-in
# exports exactly `main`, a second-generation one exactly `getModuleProperties`
# and `makeModule`. A .qvm must also import from KERNEL32.dll and msvcrt.dll
# only (the host machine has no mingw runtime DLLs), must not import
# AddVectoredExceptionHandler or GetTickCount64 (a threads runtime the modules
# do not use, absent before Vista), and must carry no .debug_* section (the
# shipped file is stripped). qvhost.exe, shipped beside them, must import
# from Windows' own DLLs only and carry no .debug_* section either. Works on
# .qvm (win32) and .so (Linux) trees.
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

allowed_dlls='^(KERNEL32|msvcrt)\.dll$'
forbidden_imports='^(AddVectoredExceptionHandler|GetTickCount64)$'

# What a .qvm takes from outside itself that it must not: imported DLLs off
# the allow-list, forbidden imported functions, debug sections. Empty when fine.
qvm_faults() {
  local dump dlls functions sections
  dump="$("$objdump" -p -h "$1")"
  dlls="$(awk '/DLL Name:/ { print $3 }' <<<"$dump" |
    { grep -v -i -E "$allowed_dlls" || true; } | one_line)"
  # Import lines: hint, name; only inside the import tables.
  functions="$(awk '/DLL Name:/ { state = 1; next }
    state == 1 && /^[ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_]/ { print $NF; next }
    state == 1 && /^$/ { state = 0 }' <<<"$dump" |
    { grep -E "$forbidden_imports" || true; } | one_line)"
  sections="$(awk '$2 ~ /^\.debug_/ { print $2 }' <<<"$dump" | one_line)"
  [ -z "$dlls" ] || echo "imports DLLs [$dlls]; only KERNEL32.dll and msvcrt.dll are allowed"
  [ -z "$functions" ] || echo "imports [$functions]"
  [ -z "$sections" ] || echo "has debug sections [$sections]; strip it"
}

shopt -s nullglob
plugins=("$build"/plugins/*.qvm "$build"/plugins/*.so)
if [ "${#plugins[@]}" -eq 0 ]; then
  echo "check-exports: no plug-ins in $build/plugins" >&2
  exit 1
fi

failed=0
checked=${#plugins[@]}
for plugin in "${plugins[@]}"; do
  file="$(basename "$plugin")"
  name="${file%.*}"
  if ! want="$(expected_exports "$name")"; then
    echo "FAIL $file: not a known plug-in, generation unknown"
    failed=$((failed + 1))
    continue
  fi
  got="$(exported_names "$plugin")"
  faults=""
  case "$plugin" in *.qvm) faults="$(qvm_faults "$plugin" | paste -s -d '|' | sed 's/|/; /g')" ;; esac
  if [ "$got" != "$want" ]; then
    echo "FAIL $file: exports [$got], expected [$want]"
    failed=$((failed + 1))
  elif [ -n "$faults" ]; then
    echo "FAIL $file: $faults"
    failed=$((failed + 1))
  else
    echo "ok   $file: $got"
  fi
done

# The program links the C++ and threads runtimes statically: a user's
# Windows has no mingw runtime DLL.
host_exe="$build/tools/qvhost/qvhost.exe"
if [ -e "$host_exe" ]; then
  checked=$((checked + 1))
  dump="$("$objdump" -p -h "$host_exe")"
  dlls="$(awk '/DLL Name:/ { print $3 }' <<<"$dump" |
    { grep -v -i -E '^(KERNEL32|ADVAPI32|msvcrt)\.dll$' || true; } | one_line)"
  sections="$(awk '$2 ~ /^\.debug_/ { print $2 }' <<<"$dump" | one_line)"
  if [ -n "$dlls" ] || [ -n "$sections" ]; then
    echo "FAIL qvhost.exe: imports [$dlls] beside KERNEL32, ADVAPI32 and msvcrt; debug sections [$sections]"
    failed=$((failed + 1))
  else
    echo "ok   qvhost.exe: Windows system DLLs only, stripped"
  fi
fi

for name in soundreel tapedeck delayline hall8 traverser changepulse mstovolt levelgrab; do
  [ -e "$build/plugins/$name.qvm" ] || [ -e "$build/plugins/$name.so" ] || echo "note $name not built"
done

echo "check-exports: $((checked - failed)) ok, $failed failed"
[ "$failed" -eq 0 ]
