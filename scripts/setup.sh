#!/bin/bash
# Installs what the builds and tests need on Debian 12 and readies wine.
# Safe to run again: when every package is present apt is not touched.
#
#   scripts/setup.sh              everything (linux, linux-asan, win32)
#   scripts/setup.sh --linux-only only what the Linux build needs, no wine
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

linux_only=0
case "${1:-}" in
  --linux-only) linux_only=1 ;;
  "") ;;
  *) echo "usage: $0 [--linux-only]" >&2; exit 2 ;;
esac

linux_packages=(
  g++ cmake ninja-build python3 sox
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev sndfile-programs libcli11-dev nlohmann-json3-dev libcairo2-dev libfftw3-dev
  clang libclang-rt-14-dev
)
# The win32 tree also builds libsndfile and its codecs from Debian's source
# packages (scripts/debian-source.sh): dpkg-source unpacks them, make builds Opus.
win32_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 mingw-w64-i686-dev wine wine32:i386
  dpkg-dev make debian-archive-keyring)

wanted=("${linux_packages[@]}")
if [ "$linux_only" -eq 0 ]; then
  wanted+=("${win32_packages[@]}")
fi

missing=()
for pkg in "${wanted[@]}"; do
  status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
  if [ "$status" != "install ok installed" ]; then
    missing+=("$pkg")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup: need root to run: $*" >&2
    return 1
  fi
}

# Runs a command quietly; its output is shown only when it fails.
quiet() {
  local log
  log="$(mktemp)"
  if ! "$@" >"$log" 2>&1 </dev/null; then
    echo "setup: failed: $*" >&2
    tail -n 40 "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ "$linux_only" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  quiet as_root apt-get update -q
  quiet as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi

if [ "$linux_only" -eq 0 ]; then
  # Creates the prefix on first use and leaves a persistent wineserver behind,
  # so every later wine start takes a fraction of a second.
  start=$SECONDS
  if ! "$root/cmake/wine-run.sh" cmd /c exit 0 >/dev/null; then
    echo "setup: wine does not start (prefix ${WINEPREFIX:-$HOME/.wine})" >&2
    exit 1
  fi
  echo "setup: wine ready in $((SECONDS - start)) s (prefix ${WINEPREFIX:-$HOME/.wine})"
fi
