#!/usr/bin/env bash
# No OpenGL at all: on an X screen without GLX there is no pixel format and no
# context. The program still loads, plays its music (which reaches the sound server)
# and runs its unseen show to its end, then ends by itself with exit code 0.
BUILD="$1"
DATA="$2"
source "$(dirname "$0")/wine_lib.sh"
XVFB_ARGS="-extension GLX" program_test_start
! xdpyinfo 2>/dev/null | grep -q GLX || fail "the X screen has GLX"
parec -d capture.monitor --rate=44100 --channels=2 --format=s16le --raw >"$WORK/capture.raw" &
PIDS+=($!)
for i in $(seq 1 200); do [ -s "$WORK/capture.raw" ] && break; sleep 0.05; done
[ -s "$WORK/capture.raw" ] || fail "the sink's monitor records nothing"
data_copy "$WORK/show"
start=$(date +%s.%N)
demo_start "$WORK/show"
demo_wait "$WORK/show" 400
end=$(date +%s.%N)
rc=$(cat "$WORK/show/rc")
took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
echo "exit code $rc after $took s"
[ "$rc" = 0 ] || fail "exit code $rc"
awk -v t="$took" 'BEGIN { exit !(t >= 131.5) }' || fail "ended after $took s, before the show's end"
! xdotool search --name '^Error$' >/dev/null 2>&1 || fail "an error box"
[ ! -s "$WORK/show/out" ] || { cat "$WORK/show/out"; fail "unexpected output"; }
oggdec -Q -R -b 16 -e 0 -s 1 -o "$WORK/music.raw" "$DATA/music.ogg"
python3 "$(dirname "$0")/../demo_sound_check.py" "$WORK/capture.raw" "$WORK/music.raw" 44100 ||
  fail "the capture does not hold the music"
echo "1 passed, 0 failed"
