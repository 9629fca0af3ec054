#!/bin/sh
# Checks that a shared library's dynamic symbol table defines exactly the
# symbols of a list (one a line, '#' lines ignored).
set -eu
library=$1
list=$2
expected=$(grep -v '^#' "$list" | sort)
defined=$(nm -D --defined-only "$library" | awk '{print $NF}' | sort)
if [ "$expected" != "$defined" ]; then
  echo "the library's defined dynamic symbols differ from $list:"
  printf '%s\n' "$expected" >"${TMPDIR:-/tmp}/expected.$$"
  printf '%s\n' "$defined" | diff "${TMPDIR:-/tmp}/expected.$$" - || true
  rm -f "${TMPDIR:-/tmp}/expected.$$"
  exit 1
fi
echo "$(printf '%s\n' "$defined" | wc -l) entries, as listed"
