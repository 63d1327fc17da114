#!/bin/bash
# Demo: builds the Linux preset and runs `qvhost demo`, which plays a patch of
# all eight modules and writes every output as WAV, a picture (demo.png), the
# callback log and the patch under build/demo, then prints a summary per
# instance. QV_BUILD_ROOT: as for scripts/build.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/setup.sh --linux-only
build_ok=1
bash scripts/build.sh linux || build_ok=0

build_root="${QV_BUILD_ROOT:-$root/build}"
qvhost="$build_root/linux/tools/qvhost/qvhost"
if [ ! -x "$qvhost" ]; then
  echo "demo: $qvhost is not built" >&2
  exit 1
fi
if [ "$build_ok" -eq 0 ]; then
  echo "demo: the build had errors; running what was built" >&2
fi

"$qvhost" demo --out "$build_root/demo"
[ "$build_ok" -eq 1 ]
