#!/usr/bin/env bash
# The window closed by the window manager's close request (WM_DELETE_WINDOW), once
# during loading and at several moments of the show, with the music playing through
# a private PulseAudio server: every run ends by itself with exit code 0, and the
# OSS wrapper's log shows the music stopped first, the device drained, reset and
# closed, whatever the decode thread was doing at the close. The runs marked
# "nothread" refuse the program its decode thread (tests/helpers/nothread.cpp): the
# close then stops a player that never had one, with the same end.
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"

pulse_start "$(ogg_rate "$DATA/music.ogg")"
data_copy "$WORK/run"
x_start run
export DISPLAY=$XDISP
export PADSP_DEBUG=1  # the OSS wrapper logs the device calls to standard error

# Seconds into the show at which the window is closed, each a run of its own;
# "loading": while the program is held at its second layer file.
moments=(loading 0 0 0.05 0.3 1 1 2.5 6 nothread:0 nothread:0.3 nothread:1 nothread:2.5)
NOTHREAD_LIB="$BUILD/tests/libnothread.so"
[ -f "$NOTHREAD_LIB" ] || fail "missing $NOTHREAD_LIB"
n=0
for at in "${moments[@]}"; do
  n=$((n + 1))
  what="run $n (closed at $at)"
  rm -f "$WORK/run/rc" "$WORK/run/out" "$WORK/run/err" "$WORK/nothread.log"
  preload=$DSP_LIB
  if [ "${at#nothread:}" != "$at" ]; then
    at=${at#nothread:}
    preload="$DSP_LIB $NOTHREAD_LIB"
  fi
  if [ "$at" = loading ]; then
    held_run "$WORK/run" "$DSP_LIB"
    run=$RUN
    close_window "$what"
    touch "$WORK/release"
  else
    KORV_NOTHREAD_LOG="$WORK/nothread.log" LD_PRELOAD="$preload" demo_run "$WORK/run" &
    run=$!
    # The music's stream opens just before the show's start time; without a decode
    # thread nothing is written to it, and the refused thread marks that moment.
    started=0
    for i in $(seq 1 1200); do
      if [ "$preload" = "$DSP_LIB" ]; then
        [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && { started=1; break; }
      else
        [ -s "$WORK/nothread.log" ] && { started=1; break; }
      fi
      kill -0 $run 2>/dev/null || break
      sleep 0.02
    done
    [ $started = 1 ] || { cat "$WORK/run/out" "$WORK/run/err"; fail "$what: the music never started"; }
    sleep "$at"
    close_window "$what"
  fi
  # Ends by itself, well before the show would have.
  run_end_wait "$WORK/run" 60 || fail "$what: still running 60 s after the close request"
  wait $run || true
  rc=$(cat "$WORK/run/rc")
  steps=$(grep -oE 'SNDCTL_DSP_SYNC|SNDCTL_DSP_RESET|freeing fd info' "$WORK/run/err" | uniq | tr '\n' ',' || true)
  echo "$what: exit code $rc, device: $steps"
  [ "$rc" = 0 ] || { cat "$WORK/run/err"; fail "$what: exit code $rc"; }
  [ ! -s "$WORK/run/out" ] || { cat "$WORK/run/out"; fail "$what: the program wrote to standard output"; }
  if [ "$preload" != "$DSP_LIB" ]; then
    grep -q "pthread_create refused" "$WORK/nothread.log" 2>/dev/null ||
      fail "$what: the decode thread was not refused"
  fi
  [ "$steps" = "SNDCTL_DSP_SYNC,SNDCTL_DSP_RESET,freeing fd info," ] ||
    fail "$what: the music was not stopped before the end (device saw: $steps)"
  # The stream is gone before the next run looks for its own.
  for i in $(seq 1 200); do
    [ -z "$(pactl list short sink-inputs 2>/dev/null)" ] && break
    sleep 0.05
  done
done
echo "PASS"
