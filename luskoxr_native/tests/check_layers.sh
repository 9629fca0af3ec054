#!/bin/sh
# Checks that every include under src/api/ points down the interface's
# layers: a file of a layer includes files of its own layer or of the layers
# below it, never above.
set -eu
api=$1
# Lowest first.
layers="records codec runtime ar_bridge_handlers services functions entries"

rank() {
  i=0
  for layer in $layers; do
    if [ "$layer" = "$1" ]; then echo "$i"; return; fi
    i=$((i + 1))
  done
  echo none
}

status=0
for folder in "$api"/*/; do
  layer=$(basename "$folder")
  own=$(rank "$layer")
  if [ "$own" = none ]; then
    echo "$layer/ is not a layer: add it to $0"
    status=1
    continue
  fi
  for file in "$folder"*; do
    for included in $(sed -n 's|^#include "api/\([a-z_]*\)/.*|\1|p' "$file"); do
      theirs=$(rank "$included")
      if [ "$theirs" = none ] || [ "$theirs" -gt "$own" ]; then
        echo "${file#"$api"/} includes api/$included/, a higher layer"
        status=1
      fi
    done
  done
done
[ "$status" -eq 0 ] && echo "every include points down: $layers"
exit "$status"
