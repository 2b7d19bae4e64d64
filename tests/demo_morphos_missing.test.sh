#!/usr/bin/env bash
# The MorphOS program and missing data files: a layer file or a texture ends the
# program at its open with the report for error 2 and no name before it; a scene
# file ends at its first read with 103. Nothing else is written.
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"
DEMO="$BUILD/demo_morphos"
[ -x "$DEMO" ] || fail "missing $DEMO"
x_start missing; export DISPLAY=$XDISP

expect_end() {
  local file="$1" code="$2"
  local dir="$WORK/no-$file"
  data_copy "$dir" "$file"
  ( set +e; cd "$dir"; "$DEMO" >out 2>err; echo $? >rc )
  local rc; rc=$(cat "$dir/rc")
  echo "without $file: exit $rc, stdout:"; cat "$dir/out"
  [ "$rc" = "$code" ] || fail "without $file: exit code $rc, not $code"
  [ "$(cat "$dir/out")" = "Runtime error $code" ] || fail "without $file: stdout is not the report alone"
}

expect_end loading.ife 2
expect_end part2.ife 2
expect_end loadbg.raw 2
expect_end hipoly.krv 103
echo "PASS"
