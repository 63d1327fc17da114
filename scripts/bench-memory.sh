#!/bin/bash
# Memory benchmark of the stand-in host: the peak resident memory of long
# renders beside one-minute ones, which should be the same within a few
# percent (nothing the host keeps grows with the length of a run).
#
#   scripts/bench-memory.sh           one minute against one and three hours
#   scripts/bench-memory.sh --quick   one minute against ten minutes
#
# Cases: Hall-8 alone at block 16 (the most blocks per second of audio), the
# demo's patch of all eight modules at block 64 without its output files,
# and the same with the callback log written. Builds the linux preset when
# qvhost is missing (QV_BUILD_ROOT as for scripts/build.sh). The peak is GNU
# time's (`apt-get install time`): a run started from this script's own
# interpreter would carry the interpreter's peak in its count.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [ ! -x /usr/bin/time ]; then
  echo "bench-memory: needs GNU time (/usr/bin/time; apt-get install time)" >&2
  exit 2
fi
lengths="3600s 10800s"
if [ "${1:-}" = "--quick" ]; then
  lengths="600s"
elif [ $# -gt 0 ]; then
  echo "usage: scripts/bench-memory.sh [--quick]" >&2
  exit 2
fi

build_root="${QV_BUILD_ROOT:-$root/build}"
qvhost="$build_root/linux/tools/qvhost/qvhost"
if [ ! -x "$qvhost" ]; then
  bash scripts/build.sh linux
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$qvhost" demo --out "$work/demo" --quiet

python3 - "$qvhost" "$work" $lengths <<'EOF'
import json
import os
import subprocess
import sys

qvhost, work, *lengths = sys.argv[1:]

# The demo's patch without its output files: what runs is the eight modules.
patch = json.load(open(os.path.join(work, "demo", "demo-patch.json")))
for instance in patch["instances"].values():
    instance.pop("out", None)
patch_file = os.path.join(work, "demo", "long-patch.json")
json.dump(patch, open(patch_file, "w"))

cases = [
    ("hall8, noise, block 16", ["render", "hall8", "--in", "Input=noise", "--block", "16"]),
    ("demo patch, block 64", ["run", patch_file, "--block", "64"]),
    ("demo patch, block 64, --log", ["run", patch_file, "--block", "64", "--log", os.path.join(work, "log.txt")]),
]


def peak_kib(arguments):
    """Peak resident memory of one run, in KiB."""
    run = subprocess.run(["/usr/bin/time", "-f", "%M", qvhost] + arguments + ["--quiet"],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        sys.exit("bench-memory: qvhost " + " ".join(arguments) + " failed: " + run.stderr)
    return int(run.stderr.split()[-1])


def hours(length):
    seconds = float(length.rstrip("s"))
    return "%g min" % (seconds / 60) if seconds < 3600 else "%g h" % (seconds / 3600)


print("| run | length | peak memory | against 1 min |")
print("|---|---|---|---|")
for name, arguments in cases:
    base = peak_kib(arguments + ["--length", "60s"])
    print("| %s | 1 min | %.1f MB | - |" % (name, base / 1024), flush=True)
    for length in lengths:
        peak = peak_kib(arguments + ["--length", length])
        print("| %s | %s | %.1f MB | %+.1f %% |" % (name, hours(length), peak / 1024, 100.0 * (peak - base) / base),
              flush=True)
EOF
