#!/usr/bin/env bash
# The whole show under wine: it plays its music, draws non-black frames and ends by
# itself with exit code 0 once 131.5 s of show have passed.
BUILD="$1"
DATA="$2"
source "$(dirname "$0")/wine_lib.sh"
program_test_start
data_copy "$WORK/show"
start=$(date +%s)
demo_start "$WORK/show"
window_wait qor 60 >/dev/null || fail "no window"
sleep 30
streams=$(pactl list short sink-inputs | wc -l)
[ "$streams" -ge 1 ] || fail "no sound stream reached the sound server"
for at in 30 75; do
  mean=$(screen_mean "$WORK/shot$at.png")
  echo "screen mean at ${at}s: $mean"
  awk -v m="$mean" 'BEGIN { exit !(m > 0.02) }' || fail "black screen at ${at}s"
  sleep 45
done
demo_wait "$WORK/show" 300
end=$(date +%s)
rc=$(cat "$WORK/show/rc")
echo "exit code $rc after $((end - start)) s"
[ "$rc" = 0 ] || fail "exit code $rc"
[ $((end - start)) -ge 131 ] || fail "ended after $((end - start)) s, before the show's end"
[ ! -s "$WORK/show/out" ] || { cat "$WORK/show/out"; fail "unexpected output"; }
echo "1 passed, 0 failed"
