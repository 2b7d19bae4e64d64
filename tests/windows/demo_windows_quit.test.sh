#!/usr/bin/env bash
# Ending the show early: Esc and the system's close (Alt+F4) end it with exit code 0,
# also without music; with no sound output the program ends at once, silently.
BUILD="$1"
DATA="$2"
source "$(dirname "$0")/wine_lib.sh"
program_test_start

# KEY pressed 8 s into the show of a copy of the data set without the files named.
quit_with() {
  local tag="$1" key="$2"; shift 2
  data_copy "$WORK/$tag" "$@"
  demo_start "$WORK/$tag"
  local id
  id=$(window_wait qor 60) || fail "$tag: no window"
  sleep 8
  [ ! -s "$WORK/$tag/rc" ] || fail "$tag: ended before the key"
  xdotool key "$key"
  demo_wait "$WORK/$tag" 20
  [ "$(cat "$WORK/$tag/rc")" = 0 ] || fail "$tag: exit code $(cat "$WORK/$tag/rc")"
  ! xdotool search --name '^qor$' >/dev/null 2>&1 || fail "$tag: the window is still there"
  echo "$tag: ended with exit code 0"
}
quit_with escape Escape
quit_with alt-f4 alt+F4
quit_with silent Escape music.ogg

# No sound server: the audio library cannot start, the program ends with 0 at once.
pactl exit >/dev/null 2>&1 || true
pulse_none
data_copy "$WORK/nosound"
start=$(date +%s)
demo_start "$WORK/nosound"
demo_wait "$WORK/nosound" 60
[ "$(cat "$WORK/nosound/rc")" = 0 ] || fail "no sound: exit code $(cat "$WORK/nosound/rc")"
[ $(($(date +%s) - start)) -lt 60 ] || fail "no sound: the show ran"
echo "no sound: ended at once with exit code 0"
echo "4 passed, 0 failed"
