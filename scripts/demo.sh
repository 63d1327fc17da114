#!/bin/bash
# Demo: builds the Linux preset and runs `qvhost demo`, which writes its
# results under build/demo. Until the demo command exists it lists every
# built plug-in with `qvhost info`. QV_BUILD_ROOT: as for scripts/build.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh --linux-only
build_ok=1
bash scripts/build.sh linux || build_ok=0

build_root="${QV_BUILD_ROOT:-$root/build}"
linux="$build_root/linux"
qvhost="$linux/tools/qvhost/qvhost"
if [ ! -x "$qvhost" ]; then
  echo "demo: $qvhost is not built yet, nothing to show" >&2
  exit 1
fi
if [ "$build_ok" -eq 0 ]; then
  echo "demo: the build had errors; showing what was built" >&2
fi

if "$qvhost" demo --help >/dev/null 2>&1; then
  "$qvhost" demo --out "$build_root/demo"
else
  shopt -s nullglob
  plugins=("$linux"/plugins/*.so)
  if [ "${#plugins[@]}" -eq 0 ]; then
    echo "demo: no plug-ins built yet" >&2
    exit 1
  fi
  for plugin in "${plugins[@]}"; do
    echo "== $(basename "$plugin" .so)"
    "$qvhost" info "$plugin"
  done
fi
[ "$build_ok" -eq 1 ]
