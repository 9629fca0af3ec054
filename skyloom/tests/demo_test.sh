#!/usr/bin/env bash
# tools/demo end to end on its own X server, checking what the glasses'
# monitor (RIGHT) showed: LEFT's screen, 6 x 3.375 at the origin seen from
# (0, 0, 5) with a vertical field of view of pi/4, covers RIGHT's middle,
# its quadrants centred about (569, 320), (1351, 320), (569, 760) and
# (1351, 760), upright; the clear colour around it; and the second picture
# following LEFT's change.
#
#   demo_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2

out=$("$source_dir/tools/demo" --built "$build_dir")
echo "$out"
mapfile -t shots < <(sed -n 's/^screenshot: //p' <<<"$out")
if [ ${#shots[@]} -ne 2 ]; then
  echo "demo_test: expected two screenshots, got ${#shots[@]}" >&2
  exit 1
fi

failures=0
# expect PNG X Y R G B WHAT: the pixel within 12 of (R, G, B) in each channel.
expect() {
  local png=$1 x=$2 y=$3 r=$4 g=$5 b=$6 what=$7 actual
  actual=$(convert "$png" -crop "1x1+$x+$y" +repage -depth 8 txt:- |
    sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p')
  read -r ar ag ab <<<"$actual"
  for pair in "$ar $r" "$ag $g" "$ab $b"; do
    read -r a e <<<"$pair"
    if [ -z "$a" ] || [ $((a > e ? a - e : e - a)) -gt 12 ]; then
      echo "demo_test: $(basename "$png") at ($x, $y), $what: ($actual), want ($r $g $b)" >&2
      failures=$((failures + 1))
      return
    fi
  done
}

red="220 40 40" green="40 200 60" blue="40 80 220" yellow="240 220 40" clear="43 44 47"
quadrants() {
  local png=$1
  # shellcheck disable=SC2086 # three channels each
  {
    expect "$png" 569 320 $2 "top left"
    expect "$png" 1351 320 $3 "top right"
    expect "$png" 1351 760 $4 "bottom right"
    expect "$png" 569 760 $5 "bottom left"
    for corner in "20 20" "1900 20" "20 1060" "1900 1060"; do
      expect "$png" $corner $clear "near a corner"
    done
  }
}
quadrants "${shots[0]}" "$red" "$green" "$blue" "$yellow"
# LEFT's picture turned: each quadrant took the next one's colour.
quadrants "${shots[1]}" "$green" "$blue" "$yellow" "$red"

if [ "$failures" -gt 0 ]; then
  exit 1
fi
rm -rf "$(dirname "${shots[0]}")"
