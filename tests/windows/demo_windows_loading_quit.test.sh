#!/usr/bin/env bash
# Esc during loading: the window goes at once, the rest loads out of sight with no
# OpenGL context, the music starts and stops, and the program ends with exit code 0
# and no error box. The test holds the program (SIGSTOP) and lets it run in short
# slices, reading the loading step from the bar on the screen, so that Esc comes at a
# chosen loading frame: the first, and some way into the loading; several runs each.
BUILD="$1"
DATA="$2"
source "$(dirname "$0")/wine_lib.sh"
program_test_start

# The loading step on the screen: the bar's lit part of its track (row 292 of the
# 640 x 480 window, x 70 to 570) grows by 0.037 of its length per step.
loading_step() {
  local f
  import -window root "$WORK/step.png" 2>/dev/null || { echo 0; return; }
  f=$(convert "$WORK/step.png" -crop 500x1+70+292 -colorspace gray -threshold 35% \
    -format '%[fx:mean]' info:)
  awk -v f="$f" 'BEGIN { printf "%d", f / 0.037 + 0.5 }'
}

# Runs the program held in slices until loading step TARGET is on the screen, then
# presses Esc; ESC_STEP is the step it was pressed at. Returns 1 when one slice took
# the loading past its last step (a crowded machine lets the program run longer than
# the slice): that run is ended with Esc and does not count.
esc_at() {
  local dir="$1" target="$2" sh pid step=0 seen=0 i
  demo_start "$dir"
  sh=$!
  window_wait qor 60 >/dev/null || fail "$dir: no window"
  pid=$(pgrep -P "$sh")
  [ -n "$pid" ] || fail "$dir: no program process"
  kill -STOP "$pid"
  for i in $(seq 1 2000); do
    kill -CONT "$pid"
    sleep 0.01
    kill -STOP "$pid"
    step=$(loading_step)
    [ "$step" -gt 0 ] && seen=1
    [ "$step" -ge "$target" ] && break
    if [ $seen = 1 ] && [ "$step" = 0 ]; then
      kill -CONT "$pid"
      fail "$dir: the loading ended before step $target was seen"
    fi
  done
  [ "$step" -ge "$target" ] || { kill -CONT "$pid"; fail "$dir: step $step"; }
  if [ "$step" -ge 27 ]; then
    kill -CONT "$pid"
    xdotool key Escape
    demo_wait "$dir" 120
    echo "$dir: the loading passed its last step within one slice; again"
    return 1
  fi
  xdotool key Escape
  sleep 0.2
  kill -CONT "$pid"
  ESC_STEP=$step
}

passed=0
for target in 1 5 14 24; do
  for run in 1 2 3; do
    tag="step$target-$run"
    for try in 1 2 3 4 5; do
      rm -rf "${WORK:?}/$tag"
      data_copy "$WORK/$tag"
      esc_at "$WORK/$tag" "$target" && break
      [ "$try" -lt 5 ] || fail "$tag: the loading passed its last step within one slice in every try"
    done
    for i in $(seq 1 100); do
      xdotool search --name '^qor$' >/dev/null 2>&1 || break
      sleep 0.1
    done
    ! xdotool search --name '^qor$' >/dev/null 2>&1 || fail "$tag: the window stayed"
    demo_wait "$WORK/$tag" 120
    ! xdotool search --name '^Error$' >/dev/null 2>&1 || fail "$tag: an error box"
    rc=$(cat "$WORK/$tag/rc")
    [ "$rc" = 0 ] || fail "$tag: exit code $rc"
    [ ! -s "$WORK/$tag/out" ] || { cat "$WORK/$tag/out"; fail "$tag: unexpected output"; }
    echo "$tag: Esc at loading step $ESC_STEP, exit code 0"
    passed=$((passed + 1))
  done
done
echo "$passed passed, 0 failed"
