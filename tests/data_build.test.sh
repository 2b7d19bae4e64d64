#!/usr/bin/env bash
# The data-set builder writes the same bytes on every run, the same as the build's
# own data set, and takes seconds. Arguments: build directory, source directory.
set -euo pipefail
BUILD="$1"
TOOL="$BUILD/tools/mkdata"
[ -x "$TOOL" ] || { echo "missing $TOOL"; exit 1; }
WORK=$(mktemp -d /tmp/korvdata.XXXXXX)
trap 'rm -rf "$WORK"' EXIT

start=$(date +%s%N)
"$TOOL" "$WORK/a" >/dev/null
end=$(date +%s%N)
"$TOOL" "$WORK/b" >/dev/null
echo "one build of the data set: $(( (end - start) / 1000000 )) ms"

diff -r "$WORK/a" "$WORK/b" || { echo "FAIL: two runs differ"; exit 1; }
diff -r "$WORK/a" "$BUILD/data" || { echo "FAIL: differs from $BUILD/data"; exit 1; }
count() { find "$WORK/a" -name "$1" | wc -l; }
[ "$(count '*.ife')" = 15 ] || { echo "FAIL: $(count '*.ife') layer files"; exit 1; }
[ "$(count '*.krv')" = 6 ] || { echo "FAIL: $(count '*.krv') scene files"; exit 1; }
[ -s "$WORK/a/music.ogg" ] || { echo "FAIL: no music"; exit 1; }
# A second run into a folder that already holds a data set replaces it cleanly.
"$TOOL" "$WORK/a" >/dev/null
diff -r "$WORK/a" "$WORK/b" || { echo "FAIL: a rebuild over an old data set differs"; exit 1; }
echo "PASS"
