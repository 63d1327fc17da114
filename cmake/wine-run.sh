#!/bin/bash
# Test emulator of the win32 build: runs one cross-built program under wine,
# headless and quiet, in a prefix kept warm by a persistent wineserver.
#
# Wine's background services (services.exe, winedevice.exe, ...) start with
# the first program of a wineserver session, inherit its stderr and, with a
# persistent server, never exit. Were that stderr CTest's pipe, CTest would
# wait on it for good; so the program's stderr goes to a file that is
# replayed once the program has exited, and no other descriptor is handed on.
set -u

export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine}"
# No Mono/Gecko installer when a prefix is created: console programs need neither.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY

if [ $# -eq 0 ]; then
  echo "usage: wine-run.sh <program.exe> [args...]" >&2
  exit 2
fi

for fd in /proc/self/fd/*; do
  fd="${fd##*/}"
  if [ "$fd" -gt 2 ] && [ "$fd" -ne 255 ]; then
    eval "exec $fd>&-"
  fi
done

# Parallel tests must not create one prefix twice or race to start the server.
# The daemons started under the lock must not inherit it (9>&-) or they hold it forever.
lock="${TMPDIR:-/tmp}/qv-wine-$(id -u)-$(printf '%s' "$WINEPREFIX" | cksum | cut -d' ' -f1).lock"
{
  flock 9
  mkdir -p "$WINEPREFIX"
  # Answers 2 when a server already runs for this prefix.
  wineserver -p </dev/null >/dev/null 2>&1 9>&- || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
  fi
} 9>"$lock"

errlog="$(mktemp "${TMPDIR:-/tmp}/qv-wine-stderr.XXXXXX")"
# A background job would otherwise get /dev/null as stdin.
exec 3<&0
wine "$@" <&3 3<&- 2>"$errlog" &
pid=$!
exec 3<&-
trap 'kill -TERM "$pid" 2>/dev/null' TERM INT HUP
while :; do
  wait "$pid"
  rc=$?
  kill -0 "$pid" 2>/dev/null || break
done
cat "$errlog" >&2
rm -f "$errlog"
exit "$rc"
