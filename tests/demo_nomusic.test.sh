#!/usr/bin/env bash
# A missing and a damaged music.ogg, both with an audio device (a private PulseAudio
# server behind the preloaded OSS wrapper): "No music" once, then the whole show.
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"

pulse_start
data_copy "$WORK/missing" music.ogg
data_copy "$WORK/damaged" music.ogg
head -c 20000 /dev/urandom >"$WORK/damaged/data/music.ogg"
x_start missing; DISPLAY_MISSING=$XDISP
x_start damaged; DISPLAY_DAMAGED=$XDISP

t_start=$(date +%s.%N)
DISPLAY=$DISPLAY_MISSING LD_PRELOAD="$DSP_LIB" demo_run "$WORK/missing" &
run_missing=$!
DISPLAY=$DISPLAY_DAMAGED LD_PRELOAD="$DSP_LIB" demo_run "$WORK/damaged" -bmark &
run_damaged=$!
# "No music" comes right before the show's start time.
t_show_missing="" t_show_damaged=""
for i in $(seq 1 1200); do
  [ -z "$t_show_missing" ] && [ -s "$WORK/missing/out" ] && t_show_missing=$(date +%s.%N)
  [ -z "$t_show_damaged" ] && [ -s "$WORK/damaged/out" ] && t_show_damaged=$(date +%s.%N)
  [ -n "$t_show_missing" ] && [ -n "$t_show_damaged" ] && break
  sleep 0.05
done
echo "loading took $(echo "$t_show_missing - $t_start" | bc) s and $(echo "$t_show_damaged - $t_start" | bc) s"
wait $run_missing $run_damaged || true
t_end_missing=$(cat "$WORK/missing/end")
t_end_damaged=$(cat "$WORK/damaged/end")
for run in missing damaged; do
  echo "$run: exit $(cat "$WORK/$run/rc"), stdout:"; cat "$WORK/$run/out"
  [ "$(cat "$WORK/$run/rc")" = 0 ] || { cat "$WORK/$run/err"; fail "$run: exit code $(cat "$WORK/$run/rc")"; }
  [ "$(cat "$WORK/$run/out")" = "No music" ] || fail "$run: stdout is not one \"No music\" line"
done
for run in missing damaged; do
  eval "show=\$(echo \"\$t_end_$run - \$t_show_$run\" | bc)"
  echo "$run: the show ran $show s"
  [ "$(echo "$show >= 131.4" | bc)" = 1 ] || fail "$run: the show ended after $show s"
  late "$show"
done
[ -z "$(pactl list short sink-inputs)" ] || fail "a stream reached the server"
echo "PASS"
