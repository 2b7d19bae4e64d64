#!/usr/bin/env bash
# Missing data files end the program during loading with the run-time error
# report: a layer file writes its name first, a texture the name it was requested
# by (extension as requested), a scene file ends with 103.
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"
x_start missing; export DISPLAY=$XDISP

# Runs the show on a copy of the data set without FILE; checks exit code and stdout.
expect_end() {
  local file="$1" name_line="$2" code="$3"
  local dir="$WORK/no-$file"
  data_copy "$dir" "$file"
  demo_run "$dir"
  local rc; rc=$(cat "$dir/rc")
  echo "without $file: exit $rc, stdout:"; cat "$dir/out"
  local expected=""
  [ -n "$name_line" ] && expected="$name_line"$'\n'
  expected+="Runtime error $code"
  [ "$rc" = "$code" ] || fail "without $file: exit code $rc, not $code"
  [ "$(head -n "$([ -n "$name_line" ] && echo 2 || echo 1)" "$dir/out")" = "$expected" ] ||
    fail "without $file: stdout does not start with the expected lines"
  # Nothing after the report: no later loader ran and the music never started.
  ! grep -q "No music" "$dir/out" || fail "without $file: loading went on"
}

expect_end part2.ife "data/part2.ife" 103
expect_end loading.ife "data/loading.ife" 103
expect_end hipoly.krv "" 103

# A texture named by a layer file: the name as the layer requests it.
tex=""
for raw in "$DATA"/*.raw; do
  base=$(basename "$raw" .raw)
  req=$(grep -ohE "(^|[[:space:]])$base\.[A-Za-z0-9]+" "$DATA"/*.ife 2>/dev/null | head -n 1 | tr -d '[:space:]' || true)
  if [ -n "$req" ] && [ "${req##*.}" != raw ]; then tex="$base.raw"; break; fi
done
[ -n "$tex" ] || fail "no layer texture found in the data set"
expect_end "$tex" "data/$req" 103
echo "PASS"
