#!/usr/bin/env bash
# Fails when a folder of Driver/ includes a header of a folder above it. The layers, top first:
#
#   setup      ConfigDSN and its dialog: uses the ODBC layer to test a login
#   core       the ODBC layer: handles, entry points, fetch and conversion
#   client     the server client: requests, answers read into result sets
#   common     what the layers above share: log, text routines, the result-set record, the stored
#              data-source settings
#   platform   the Linux stand-ins for the facilities the driver was written against
#   resources  export list, dialog templates, type information
#
# A file may include headers of its own folder and of any folder below it.
set -euo pipefail
cd "$(dirname "$0")/../Driver"

layers=(resources platform common client core setup)
rank() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

status=0
for folder in */; do
  folder=${folder%/}
  own=$(rank "$folder")
  if [ "$own" -lt 0 ]; then
    echo "Driver/$folder is not a known layer: add it to tools/check-layers.sh" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line header; do
    target=${header%%/*}
    if [ "$target" = "$header" ]; then
      echo "$file:$line: \"$header\" names no folder" >&2
      status=1
    elif [ "$(rank "$target")" -lt 0 ] || [ "$(rank "$target")" -gt "$own" ]; then
      echo "$file:$line: $folder includes \"$header\", a layer above it" >&2
      status=1
    fi
  done < <(grep -Hno '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' -r "$folder" --include='*.h' --include='*.cpp' |
           sed -E 's/^([^:]*):([0-9]*):.*"([^"]*)"$/Driver\/\1:\2:\3/')
done
[ "$status" -eq 0 ] && echo "layers: every include points down"
exit "$status"
