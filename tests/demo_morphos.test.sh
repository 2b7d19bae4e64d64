#!/usr/bin/env bash
# The MorphOS program's whole show, twice at once on private X screens: once with
# its sound through a private PulseAudio server (the OSS wrapper library preloaded,
# so its ahi.device plays into "/dev/dsp"), once without music.ogg. Both must end
# by themselves with exit code 0 after the whole show and write nothing; frames
# taken from outside are not black, the silent run's "-bmark" score shows in the
# top-left corner, and the recorded sound is not silence.
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"
DEMO="$BUILD/demo_morphos"
[ -x "$DEMO" ] || fail "missing $DEMO"

pulse_start 44100
data_copy "$WORK/sound"
data_copy "$WORK/silent" music.ogg
x_start sound; DISPLAY_SOUND=$XDISP
x_start silent; DISPLAY_SILENT=$XDISP

parec -d capture.monitor --rate=44100 --channels=2 --format=s16le --raw >"$WORK/capture.raw" &
PIDS+=($!)
for i in $(seq 1 200); do [ -s "$WORK/capture.raw" ] && break; sleep 0.05; done
[ -s "$WORK/capture.raw" ] || fail "the sink's monitor records nothing"

t_start=$(date +%s.%N)
DISPLAY=$DISPLAY_SOUND LD_PRELOAD="$DSP_LIB" demo_run "$WORK/sound" &
run_sound=$!
DISPLAY=$DISPLAY_SILENT demo_run "$WORK/silent" -bmark &
run_silent=$!

# The audio process starts just before the show's start time: its stream marks it.
t_show=""
for i in $(seq 1 1200); do
  if [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; then
    t_show=$(date +%s.%N)
    break
  fi
  kill -0 $run_sound 2>/dev/null || break
  sleep 0.05
done
[ -n "$t_show" ] || { cat "$WORK/sound/out" "$WORK/sound/err"; fail "the program's sound never reached the server"; }
pactl list sink-inputs >"$WORK/sink-inputs.txt"
capture_from=$(stat -c %s "$WORK/capture.raw")
echo "loading took about $(echo "$t_show - $t_start" | bc) s"

for t in 27 80; do
  target=$(echo "$t_show + $t" | bc)
  wait_s=$(echo "$target - $(date +%s.%N)" | bc)
  if [ "$(echo "$wait_s > 0" | bc)" = 1 ]; then sleep "$wait_s"; fi
  DISPLAY=$DISPLAY_SOUND import -window root "$WORK/sound-$t.png" &
  a=$!
  DISPLAY=$DISPLAY_SILENT import -window root "$WORK/silent-$t.png" &
  b=$!
  wait $a $b || fail "screenshot at $t s failed"
done
capture_to=$(stat -c %s "$WORK/capture.raw")
wait $run_sound || true
t_end_sound=$(date +%s.%N)
wait $run_silent || true
t_end=$(date +%s.%N)

shots="$BUILD/morphos-screenshots"
mkdir -p "$shots"
cp "$WORK"/*.png "$shots/"

for run in sound silent; do
  echo "$run: exit $(cat "$WORK/$run/rc"), stdout:"; cat "$WORK/$run/out"
  [ "$(cat "$WORK/$run/rc")" = 0 ] || { cat "$WORK/$run/err"; fail "$run run ended with $(cat "$WORK/$run/rc")"; }
  # No "No music" line, nor any other: a missing music file is silent.
  [ ! -s "$WORK/$run/out" ] || fail "$run run wrote: $(cat "$WORK/$run/out")"
done

show_s=$(echo "$t_end_sound - $t_show" | bc)
echo "show ran $show_s s after its sound started"
[ "$(echo "$show_s >= 131.4" | bc)" = 1 ] || fail "the show ended after $show_s s"
[ "$(echo "$show_s < 150" | bc)" = 1 ] || fail "the show did not end in time ($show_s s)"
total=$(echo "$t_end - $t_start" | bc)
[ "$(echo "$total >= 131.5" | bc)" = 1 ] || fail "the silent run ended after $total s"

for f in "$WORK"/*.png; do
  m=$(image_mean "$f")
  echo "$(basename "$f") mean $m"
  [ "$(echo "$m > 0.01" | bc -l)" = 1 ] || fail "$(basename "$f") is black"
done

# The score text's cells, 1024 / 160 by 768 / 80 pixels each, hold light grey ink.
for t in 27 80; do
  with=$(identify -format '%[fx:mean]' "$WORK/silent-$t.png[150x10+0+0]")
  without=$(identify -format '%[fx:mean]' "$WORK/sound-$t.png[150x10+0+0]")
  echo "top-left corner at $t s: $with with -bmark, $without without"
  [ "$(echo "$with - $without > 0.05" | bc -l)" = 1 ] || fail "no score text at $t s"
done

# The stream plays at the rate the device was asked for, and carries sound.
grep -q "44100Hz" "$WORK/sink-inputs.txt" || { cat "$WORK/sink-inputs.txt"; fail "stream not at 44100 Hz"; }
python3 - "$WORK/capture.raw" "$capture_from" "$capture_to" <<'PY' || fail "the recorded sound is silence"
import array, math, sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]) & ~3:int(sys.argv[3]) & ~3]
s = array.array("h", data)
rms = math.sqrt(sum(x * x for x in s[::7]) / max(1, len(s[::7])))
print("recorded %.1f s, rms %.0f" % (len(s) / 88200.0, rms))
sys.exit(0 if len(s) > 88200 * 30 and rms > 200 else 1)
PY
echo "PASS"
