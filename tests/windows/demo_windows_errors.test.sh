#!/usr/bin/env bash
# A data file that cannot be opened: the loaders end the program at the open with the
# run-time error report in a message box titled "Error", and write no file name.
BUILD="$1"
DATA="$2"
source "$(dirname "$0")/wine_lib.sh"
program_test_start

missing() {
  local file="$1"
  data_copy "$WORK/$file" "$file"
  demo_start "$WORK/$file"
  window_wait Error 60 >/dev/null || fail "$file: no box titled Error"
  [ ! -s "$WORK/$file/rc" ] || fail "$file: ended before the box was closed"
  xdotool key Return
  demo_wait "$WORK/$file" 20
  local rc; rc=$(cat "$WORK/$file/rc")
  [ "$rc" = 2 ] || fail "$file: exit code $rc"
  grep -q "^Runtime error 2" "$WORK/$file/out" || fail "$file: no report on standard output"
  ! grep -q "${file%.*}" "$WORK/$file/out" || fail "$file: the name was written"
  echo "$file: box, report and exit code 2"
}
missing loadbg.raw    # a texture of the loading layer
missing greets.ife    # an interface-layer file
echo "2 passed, 0 failed"
