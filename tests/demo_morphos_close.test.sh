#!/usr/bin/env bash
# The MorphOS program's window closed by the window manager's close request at
# several moments (during loading, as the show starts, early and later in the
# show), each twice: the program ends by itself with exit code 0 and writes
# nothing, and the layer's log shows the audio process ended before the first
# library or device was closed, with no process running at any close.
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"
DEMO="$BUILD/demo_morphos"
[ -x "$DEMO" ] || fail "missing $DEMO"

# One run: close at MOMENT (loading, or seconds after the audio process started).
close_run() {
  local tag="$1" moment="$2" dir="$WORK/$1"
  export DISPLAY="$3"
  data_copy "$dir"
  MORPHOS_LAYER_LOG="$dir/layer.log" LP_NUM_THREADS=2 demo_run "$dir" &
  local run=$!
  # A failed run leaves no program behind, held still or not.
  trap "[ -e '$dir/rc' ] || { kill -CONT \$(cat '$dir/pid'); kill \$(cat '$dir/pid'); } 2>/dev/null" EXIT
  window_wait 120 || { cat "$dir/err"; fail "$tag: no window"; }
  if [ "$moment" = loading ]; then
    # Held still while the request is sent, so it comes during the loading.
    kill -STOP "$(cat "$dir/pid")"
    grep -q '^start process' "$dir/layer.log" 2>/dev/null && echo "WARNING: $tag: the loading was over before the close request"
    close_window "$tag"
    kill -CONT "$(cat "$dir/pid")"
  else
    audio_process_wait "$dir/layer.log" 300 || fail "$tag: the audio process never started"
    sleep "$moment"
    [ ! -e "$dir/rc" ] || fail "$tag: the program had ended before the close request"
    close_window "$tag"
  fi
  run_end_wait "$dir" 60 || fail "$tag: still running 60 s after the close request"
  wait $run || true
  echo "$tag (closed at $moment): exit $(cat "$dir/rc")"
  sed 's/^/  /' "$dir/layer.log"
  [ "$(cat "$dir/rc")" = 0 ] || { cat "$dir/err"; fail "$tag: exit code $(cat "$dir/rc")"; }
  [ ! -s "$dir/out" ] || fail "$tag: wrote $(cat "$dir/out")"
  local first_close end
  first_close=$(grep -n '^close ' "$dir/layer.log" | head -n 1 | cut -d: -f1 || true)
  end=$(grep -n '^end process Tidewell Audio Subsystem$' "$dir/layer.log" | head -n 1 | cut -d: -f1 || true)
  [ -n "$end" ] || fail "$tag: the audio process never ended"
  [ -n "$first_close" ] && [ "$end" -lt "$first_close" ] || fail "$tag: a close came before the audio process ended"
  ! grep '^close ' "$dir/layer.log" | grep -qv 'running processes: 0$' || fail "$tag: closed while a process ran"
}

moments=(loading 0 2 12)
for round in 1 2; do
  runs=()
  for m in "${moments[@]}"; do
    x_start "r$round-$m"
    ( close_run "r$round-$m" "$m" "$XDISP" ) &
    runs+=($!)
  done
  status=0
  for r in "${runs[@]}"; do wait "$r" || status=1; done
  [ $status = 0 ] || fail "round $round"
done
echo "PASS"
