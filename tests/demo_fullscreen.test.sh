#!/usr/bin/env bash
# The loading screen fills the screen from its first frame on, in the Linux and
# then the MorphOS program: each is held (a preloaded fopen wrapper) at the file
# it opens right after the first loading frame, and then its window must lie at
# the screen's corner with the screen's size, and a screenshot must show that
# frame reaching every edge of the screen.
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"
[ -x "$BUILD/demo_morphos" ] || fail "missing $BUILD/demo_morphos"

data_copy "$WORK/run"
x_start run
export DISPLAY=$XDISP
export MORPHOS_LAYER_LOG="$WORK/run/layer.log"

field() { sed -n "s/^ *$1: *//p" "$2"; }
# The show has begun: the Linux program writes "No music" (there is no sound
# device here), the MorphOS layer logs the start of the audio process.
show_started() {
  [ "$(cat "$WORK/run/out" 2>/dev/null)" = "No music" ] || grep -q '^start process' "$MORPHOS_LAYER_LOG" 2>/dev/null
}

# The program $DEMO, named TAG in the messages.
fullscreen_check() {
  local tag="$1" i
  rm -f "$WORK/run/out" "$WORK/run/rc" "$MORPHOS_LAYER_LOG"
  held_run "$WORK/run"
  local run=$RUN

  xwininfo -root >"$WORK/root.txt"
  xwininfo -name RI-DA1 >"$WORK/window.txt" || fail "$tag: no window named RI-DA1"
  local screen window corner
  screen="$(field Width "$WORK/root.txt")x$(field Height "$WORK/root.txt")"
  window="$(field Width "$WORK/window.txt")x$(field Height "$WORK/window.txt")"
  corner="$(field 'Absolute upper-left X' "$WORK/window.txt"),$(field 'Absolute upper-left Y' "$WORK/window.txt")"
  echo "$tag at the first loading frame: window $window at $corner, screen $screen"
  import -window root "$WORK/loading.png" || fail "$tag: screenshot failed"
  touch "$WORK/release"
  cp "$WORK/loading.png" "$BUILD/loading-frame-$tag.png"

  [ "$window" = "$screen" ] || fail "$tag: the window is $window, the screen $screen"
  [ "$corner" = "0,0" ] || fail "$tag: the window's corner is at $corner"
  # The loading frame is drawn over the whole window: no edge of the screen is black.
  local w h crop m
  read -r w h <<<"$(identify -format '%w %h' "$WORK/loading.png")"
  for crop in "1x$h+0+0" "${w}x1+0+0" "1x$h+$((w - 1))+0" "${w}x1+0+$((h - 1))"; do
    m=$(image_mean "$WORK/loading.png" "$crop")
    echo "$tag edge $crop mean $m"
    [ "$(echo "$m > 0.01" | bc -l)" = 1 ] || fail "$tag: the loading frame does not reach the edge $crop"
  done

  # Loading goes on once released; the show's window has the screen's size too.
  for i in $(seq 1 1200); do
    show_started && break
    kill -0 $run 2>/dev/null || break
    sleep 0.1
  done
  show_started || { cat "$WORK/run/out" "$WORK/run/err"; fail "$tag: the show did not start"; }
  xwininfo -name RI-DA1 >"$WORK/show.txt"
  [ "$(field Width "$WORK/show.txt")x$(field Height "$WORK/show.txt")" = "$screen" ] ||
    fail "$tag: the show's window lost the screen's size"
  kill "$(cat "$WORK/release.held")"
  wait $run || true
}

DEMO="$BUILD/demo_linux"
fullscreen_check linux
DEMO="$BUILD/demo_morphos"
fullscreen_check morphos
echo "PASS"
