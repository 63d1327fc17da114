#!/bin/bash
# Prints the README's table rows of the shipped plug-ins' sizes: each .qvm
# and its separate debug file, in KB (rounded).
#
#   scripts/plugin-sizes.sh [build-dir]     (default build/win32)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/win32}"

kb() {
  echo $(( ($(stat -c %s "$1") + 512) / 1024 ))
}

shopt -s nullglob
plugins=("$build"/plugins/*.qvm)
if [ "${#plugins[@]}" -eq 0 ]; then
  echo "plugin-sizes: no .qvm files in $build/plugins" >&2
  exit 1
fi
for plugin in "${plugins[@]}"; do
  debug="-"
  [ -e "$plugin.debug" ] && debug="$(kb "$plugin.debug") KB"
  printf '| `%s` | %d KB | %s |\n' "$(basename "$plugin")" "$(kb "$plugin")" "$debug"
done
