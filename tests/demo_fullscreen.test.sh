#!/usr/bin/env bash
# The loading screen fills the screen from its first frame on: the program is held
# (a preloaded fopen wrapper) at the file it opens right after the first loading
# frame, and then its window must lie at the screen's corner with the screen's
# size, and a screenshot must show that frame reaching every edge of the screen.
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"

data_copy "$WORK/run"
x_start run
export DISPLAY=$XDISP

held_run "$WORK/run"
run=$RUN

xwininfo -root >"$WORK/root.txt"
xwininfo -name RI-DA1 >"$WORK/window.txt" || fail "no window named RI-DA1"
field() { sed -n "s/^ *$1: *//p" "$2"; }
screen="$(field Width "$WORK/root.txt")x$(field Height "$WORK/root.txt")"
window="$(field Width "$WORK/window.txt")x$(field Height "$WORK/window.txt")"
corner="$(field 'Absolute upper-left X' "$WORK/window.txt"),$(field 'Absolute upper-left Y' "$WORK/window.txt")"
echo "at the first loading frame: window $window at $corner, screen $screen"
import -window root "$WORK/loading.png" || fail "screenshot failed"
touch "$WORK/release"
cp "$WORK/loading.png" "$BUILD/loading-frame.png"

[ "$window" = "$screen" ] || fail "the window is $window, the screen $screen"
[ "$corner" = "0,0" ] || fail "the window's corner is at $corner"
# The loading frame is drawn over the whole window: no edge of the screen is black.
read -r w h <<<"$(identify -format '%w %h' "$WORK/loading.png")"
for crop in "1x$h+0+0" "${w}x1+0+0" "1x$h+$((w - 1))+0" "${w}x1+0+$((h - 1))"; do
  m=$(image_mean "$WORK/loading.png" "$crop")
  echo "edge $crop mean $m"
  [ "$(echo "$m > 0.01" | bc -l)" = 1 ] || fail "the loading frame does not reach the edge $crop"
done

# Loading goes on once released; the show's window has the screen's size too.
for i in $(seq 1 1200); do
  [ -s "$WORK/run/out" ] && break
  kill -0 $run 2>/dev/null || break
  sleep 0.1
done
[ "$(cat "$WORK/run/out" 2>/dev/null)" = "No music" ] || { cat "$WORK/run/err"; fail "the show did not start"; }
xwininfo -name RI-DA1 >"$WORK/show.txt"
[ "$(field Width "$WORK/show.txt")x$(field Height "$WORK/show.txt")" = "$screen" ] || fail "the show's window lost the screen's size"
kill "$(cat "$WORK/release.held")"
wait $run || true
echo "PASS"
