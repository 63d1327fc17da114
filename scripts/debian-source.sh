#!/bin/bash
# Fetches Debian source packages and unpacks each into DEST/<package>.
#
#   scripts/debian-source.sh DEST PACKAGE...
#
# apt runs with a sources list, package lists and cache of its own under
# DEST/apt, so the machine's own apt state is never read or changed. The
# list names this release's deb-src entries, signed by Debian's archive key:
# apt checks every file it fetches against Debian's signed indexes. A package
# already unpacked is left as it is, so a second run needs no network.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 DEST PACKAGE..." >&2
  exit 2
fi
dest="$1"
shift

wanted=()
for pkg in "$@"; do
  [ -f "$dest/$pkg/.unpacked" ] || wanted+=("$pkg")
done
[ "${#wanted[@]}" -eq 0 ] && exit 0

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
if [ -z "$codename" ]; then
  echo "debian-source: cannot tell the Debian release from /etc/os-release" >&2
  exit 1
fi
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if [ ! -f "$keyring" ]; then
  echo "debian-source: $keyring is missing (package debian-archive-keyring)" >&2
  exit 1
fi

state="$dest/apt"
mkdir -p "$state/etc" "$state/lists/partial" "$state/cache/archives/partial" "$state/download"
cat >"$state/etc/sources.list" <<EOF
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main
deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename-updates main
deb-src [signed-by=$keyring] http://deb.debian.org/debian-security $codename-security main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$state/etc/sources.list" -o Dir::Etc::SourceParts=-
  -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=-
  -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache"
)
# apt downloads as the unprivileged _apt user where that user may write.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$state/lists/partial" "$state/cache/archives/partial" "$state/download"
fi

# Output only when a step fails.
quiet() {
  local log
  log="$(mktemp)"
  if ! "$@" >"$log" 2>&1 </dev/null; then
    echo "debian-source: failed: $*" >&2
    tail -n 30 "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

quiet apt-get "${apt_options[@]}" -q update
(cd "$state/download" && quiet apt-get "${apt_options[@]}" -q source --download-only "${wanted[@]}")
for pkg in "${wanted[@]}"; do
  dsc="$(find "$state/download" -maxdepth 1 -name "${pkg}_*.dsc" | sort -V | tail -n 1)"
  if [ -z "$dsc" ]; then
    echo "debian-source: no source package $pkg was fetched" >&2
    exit 1
  fi
  rm -rf "$dest/$pkg"
  quiet dpkg-source --no-copy -x "$dsc" "$dest/$pkg"
  basename "$dsc" .dsc >"$dest/$pkg/.unpacked"
  echo "debian-source: $(cat "$dest/$pkg/.unpacked")"
done
