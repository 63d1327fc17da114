#!/bin/bash
# Builds the shipped plug-ins (win32 preset) and writes the release package,
# dist/qvmodules-<version>.zip: the eight .qvm files, qvhost.exe, INSTALL.txt,
# the module reference of the built files (MODULES.md, from qvhost.exe info
# --markdown under wine), CHANGES.md and SHA256SUMS. The version is the one
# the files carry (VERSION plus the commit); all eight must agree.
#
#   scripts/release.sh [--no-build] [--build-dir DIR] [--out DIR]
#
#   --no-build     package what DIR already holds (the release test does this)
#   --build-dir    the win32 build tree (default: build/win32, or $QV_BUILD_ROOT/win32)
#   --out          where the zip goes (default: dist)
#   QV_JOBS        build parallelism, as for scripts/build.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build="${QV_BUILD_ROOT:-$root/build}/win32"
out="$root/dist"
build_first=1
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build_first=0; shift ;;
    --build-dir) build="${2:?--build-dir needs a folder}"; shift 2 ;;
    --out) out="${2:?--out needs a folder}"; shift 2 ;;
    *) echo "usage: $0 [--no-build] [--build-dir DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done
modules=(soundreel tapedeck delayline hall8 traverser changepulse mstovolt levelgrab)

if [ "$build_first" -eq 1 ]; then
  bash scripts/setup.sh
  cmake --preset win32 -B "$build" --log-level=WARNING >/dev/null
  # qvhost.exe depends on every product plug-in, and writes the reference.
  # The parallelism holds for the product sub-build too.
  export CMAKE_BUILD_PARALLEL_LEVEL="${QV_JOBS:-$(nproc)}"
  cmake --build "$build" --target qvhost -- --quiet
  if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    echo "release: the tree has uncommitted changes; the version says so (-dirty)" >&2
  fi
fi

qvhost="$build/tools/qvhost/qvhost.exe"
if [ ! -f "$qvhost" ]; then
  echo "release: $qvhost is not built" >&2
  exit 1
fi
files=()
plugins=()
for m in "${modules[@]}"; do
  if [ ! -f "$build/plugins/$m.qvm" ]; then
    echo "release: $build/plugins/$m.qvm is not built (a build narrowed by QV_MODULES?)" >&2
    exit 1
  fi
  files+=("$build/plugins/$m.qvm")
  plugins+=("Z:$build/plugins/$m.qvm")
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# qvhost.exe writes text with CR LF line ends; the package's text files use LF.
"$root/cmake/wine-run.sh" "$qvhost" info --markdown "${plugins[@]}" | tr -d '\r' >"$work/reference.md"
"$root/cmake/wine-run.sh" "$qvhost" info --json "${plugins[@]}" | tr -d '\r' >"$work/info.json"

timestamp="$(git log -1 --format=%ct 2>/dev/null || date +%s)"
python3 "$root/scripts/package-release.py" --out "$out" --timestamp "$timestamp" \
  --info "$work/info.json" --reference "$work/reference.md" --changes "$root/CHANGES.md" \
  --host "$qvhost" "${files[@]}"
