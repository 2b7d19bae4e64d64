#!/usr/bin/env bash
# The whole show, twice at once on private X screens: once with "-bmark" and its
# sound through a private PulseAudio server (the OSS wrapper library preloaded),
# once with no audio device at all. Both must end by themselves with exit code 0
# after the whole show; screenshots from outside show six different parts, the
# score text in benchmark mode, and the recorded sound holds the music.
BUILD="$1" SRC="$2"
source "$SRC/tests/demo_lib.sh"

rate=$(ogg_rate "$DATA/music.ogg")
[ "$rate" -gt 0 ] || fail "no sample rate in music.ogg"
pulse_start "$rate"
data_copy "$WORK/sound"
data_copy "$WORK/silent"
x_start sound; DISPLAY_SOUND=$XDISP
x_start silent; DISPLAY_SILENT=$XDISP

# The recording first: the monitor delivers only after a moment.
parec -d capture.monitor --rate="$rate" --channels=2 --format=s16le --raw >"$WORK/capture.raw" &
PIDS+=($!)
for i in $(seq 1 200); do [ -s "$WORK/capture.raw" ] && break; sleep 0.05; done
[ -s "$WORK/capture.raw" ] || fail "the sink's monitor records nothing"

t_start=$(date +%s.%N)
DISPLAY=$DISPLAY_SOUND LD_PRELOAD="$DSP_LIB" demo_run "$WORK/sound" -bmark &
run_sound=$!
DISPLAY=$DISPLAY_SILENT demo_run "$WORK/silent" &
run_silent=$!

# The music starts just before the show's start time: its stream marks the start.
# Without a device, "No music" comes right before it.
t_show="" t_show_silent=""
for i in $(seq 1 1200); do
  [ -z "$t_show" ] && [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && t_show=$(date +%s.%N)
  [ -z "$t_show_silent" ] && [ -s "$WORK/silent/out" ] && t_show_silent=$(date +%s.%N)
  [ -n "$t_show" ] && [ -n "$t_show_silent" ] && break
  kill -0 $run_sound 2>/dev/null || break
  sleep 0.02
done
[ -n "$t_show" ] || { cat "$WORK/sound/out" "$WORK/sound/err"; fail "the program's sound never reached the server"; }
[ -n "$t_show_silent" ] || fail "the silent run never reached its show"
pactl list sink-inputs >"$WORK/sink-inputs.txt"
load=$(echo "$t_show - $t_start" | bc)
echo "loading took about $load s"

# Middles of the six parts, in show seconds.
times=(7 27 52 80 105 122)
for k in 0 1 2 3 4 5; do
  target=$(echo "$t_show + ${times[$k]}" | bc)
  now=$(date +%s.%N)
  wait_s=$(echo "$target - $now" | bc)
  if [ "$(echo "$wait_s > 0" | bc)" = 1 ]; then sleep "$wait_s"; fi
  part=$((k + 1))
  DISPLAY=$DISPLAY_SOUND import -window root "$WORK/bmark-part$part.png" &
  shot_a=$!
  DISPLAY=$DISPLAY_SILENT import -window root "$WORK/part$part.png" &
  shot_b=$!
  wait $shot_a $shot_b || fail "screenshot of part $part failed"
done
# A run that outlives its show by far: show what it is doing, then wait on.
while kill -0 $run_sound 2>/dev/null; do
  if [ "$(echo "$(date +%s.%N) - $t_show > 145" | bc)" = 1 ]; then
    echo "the sound run is still alive 145 s after its start:"
    pactl list sink-inputs | grep -E 'Sample Spec|Latency|Corked' || true
    for p in $(pgrep -x demo_linux); do
      [ "$(tr '\0' '\n' </proc/$p/environ | grep -c "^DISPLAY=$DISPLAY_SOUND\$")" = 1 ] || continue
      if command -v gdb >/dev/null; then
        gdb -p "$p" -batch -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^#|^Thread' | grep -vE 'swrast|futex|pthread_cond|clone|start_thread' | head -80
      fi
    done
    break
  fi
  sleep 1
done
wait $run_sound $run_silent || true
t_end_sound=$(cat "$WORK/sound/end")
t_end=$(cat "$WORK/silent/end")

shots="$BUILD/show-screenshots"
mkdir -p "$shots"
cp "$WORK"/*.png "$shots/"

for run in sound silent; do
  echo "$run: exit $(cat "$WORK/$run/rc"), stdout:"; cat "$WORK/$run/out"
  [ "$(cat "$WORK/$run/rc")" = 0 ] || { cat "$WORK/$run/err"; fail "$run run ended with $(cat "$WORK/$run/rc")"; }
done
# Standard output: nothing when the music plays, "No music" once without a device.
[ ! -s "$WORK/sound/out" ] || fail "unexpected output with sound: $(cat "$WORK/sound/out")"
[ "$(cat "$WORK/silent/out")" = "No music" ] || fail "silent run wrote: $(cat "$WORK/silent/out")"

show_s=$(echo "$t_end_sound - $t_show" | bc)
echo "show ran $show_s s after its music started"
[ "$(echo "$show_s >= 131.4" | bc)" = 1 ] || fail "the show ended after $show_s s"
late "$show_s"
silent_s=$(echo "$t_end - $t_show_silent" | bc)
echo "silent show ran $silent_s s after \"No music\""
[ "$(echo "$silent_s >= 131.4" | bc)" = 1 ] || fail "the silent show ended after $silent_s s"
late "$silent_s"

# Six parts: not black, and each differs from the others.
for p in 1 2 3 4 5 6; do
  m=$(image_mean "$WORK/part$p.png")
  echo "part $p mean $m"
  [ "$(echo "$m > 0.01" | bc -l)" = 1 ] || fail "part $p is black"
done
for a in 1 2 3 4 5 6; do
  for b in 1 2 3 4 5 6; do
    [ $a -lt $b ] || continue
    d=$(image_diff "$WORK/part$a.png" "$WORK/part$b.png")
    [ "$(echo "$d > 0.02" | bc -l)" = 1 ] || fail "parts $a and $b look alike ($d)"
  done
done

# The score text: the cells of "Benchmark :  N points." in the top-left corner,
# 1024 / 160 by 768 / 80 pixels each, hold its light grey ink.
ink_cells() {
  identify -format '%[fx:mean]' "$1[150x10+0+0]"
}
text_frames=0
for p in 1 2 3 4 5 6; do
  with=$(ink_cells "$WORK/bmark-part$p.png")
  without=$(ink_cells "$WORK/part$p.png")
  echo "top-left corner, part $p: $with with -bmark, $without without"
  if [ "$(echo "$with - $without > 0.05" | bc -l)" = 1 ]; then text_frames=$((text_frames + 1)); fi
done
[ $text_frames -ge 5 ] || fail "the score text shows in only $text_frames of 6 frames"

# The sound: the stream ran at the music's rate and the capture holds it.
grep -q "${rate}Hz" "$WORK/sink-inputs.txt" || { cat "$WORK/sink-inputs.txt"; fail "stream not at ${rate} Hz"; }
oggdec -Q -R -b 16 -e 0 -s 1 -o "$WORK/music.raw" "$DATA/music.ogg"
python3 "$SRC/tests/demo_sound_check.py" "$WORK/capture.raw" "$WORK/music.raw" "$rate" || fail "the capture does not hold the music"
echo "PASS"
