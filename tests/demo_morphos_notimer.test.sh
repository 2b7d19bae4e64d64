#!/usr/bin/env bash
# The MorphOS program with timer.device refusing to open: it writes "timer
# initialization error" and nothing else, plays the show on its fallback clock
# and ends by itself with exit code 0 no sooner than 131.5 s after the audio
# process started (just before the show's start time).
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"
DEMO="$BUILD/demo_morphos"
[ -x "$DEMO" ] || fail "missing $DEMO"
data_copy "$WORK/run"
x_start run
export DISPLAY=$XDISP

MORPHOS_REFUSE_OPEN=timer.device MORPHOS_LAYER_LOG="$WORK/run/layer.log" demo_run "$WORK/run" &
run=$!
audio_process_wait "$WORK/run/layer.log" 300 || { cat "$WORK/run/out" "$WORK/run/err"; fail "the show never started"; }
t_show=$(date +%s.%N)
# Ends by itself within a generous bound.
run_end_wait "$WORK/run" 400 || fail "the show did not end within 400 s"
wait $run || true
show_s=$(echo "$(cat "$WORK/run/end") - $t_show" | bc)
echo "exit $(cat "$WORK/run/rc") after $show_s s of show, stdout:"; cat "$WORK/run/out"
[ "$(cat "$WORK/run/rc")" = 0 ] || { cat "$WORK/run/err"; fail "exit code $(cat "$WORK/run/rc")"; }
[ "$(cat "$WORK/run/out")" = "timer initialization error" ] || fail "stdout is not the timer's message alone"
[ "$(echo "$show_s >= 131.4" | bc)" = 1 ] || fail "the show ended after $show_s s"
late "$show_s"
grep -q '^end process' "$WORK/run/layer.log" || fail "the audio process did not end"
echo "PASS"
