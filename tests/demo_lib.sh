# Shared by the demo's shell tests: a private X screen, a private PulseAudio server
# with a null sink, copies of the data set, and the program's run under them.
# Sourced with BUILD and SRC set.
set -euo pipefail
DEMO="$BUILD/demo_linux"
DATA="$BUILD/data"
[ -x "$DEMO" ] || { echo "missing $DEMO"; exit 1; }
[ -d "$DATA" ] || { echo "missing $DATA (the build makes the data set)"; exit 1; }
WORK=$(mktemp -d /tmp/korvdemo.XXXXXX)
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/pulse_lib.sh"

# The end test runs on the first frame at or after 131.5 s. On a machine crowded
# with other runs a software-rendered frame can take long: a late end is reported,
# and a show that runs more than three times its length fails.
late() {
  if [ "$(echo "$1 > 150" | bc)" = 1 ]; then
    echo "WARNING: the show ended $1 s after its start: one frame took that much longer"
  fi
  [ "$(echo "$1 < 400" | bc)" = 1 ] || fail "the show did not end ($1 s)"
}

# A directory DIR holding data/ with links to every file of the data set but those named.
data_copy() {
  local dir="$1"; shift
  mkdir -p "$dir/data"
  local f
  for f in "$DATA"/*; do
    local name; name=$(basename "$f")
    local skip=0 s
    for s in "$@"; do [ "$name" = "$s" ] && skip=1; done
    [ $skip = 1 ] || ln -s "$f" "$dir/data/$name"
  done
}

# The OSS wrapper library of PulseAudio, preloaded by the runs that play sound.
DSP_LIB=$(ls /usr/lib/*/pulseaudio/libpulsedsp.so /usr/lib/pulseaudio/libpulsedsp.so 2>/dev/null | head -n 1 || true)

# A PulseAudio server of our own: private runtime directory, no system config,
# one null sink whose monitor the tests record.
pulse_start() {
  [ -n "$DSP_LIB" ] || fail "libpulsedsp.so not found"
  pulse_server "${1:-48000}" 300
}

# A private X screen of 1024 x 768 x 24 on a free display; its name goes to XDISP.
# It is not reset when its last client leaves, so short-lived clients (xwininfo) may
# come and go before the program connects.
x_start() {
  local tag="$1"
  local fifo="$WORK/display-$tag"
  : >"$fifo"
  Xvfb -displayfd 7 -screen 0 1024x768x24 -nolisten tcp -noreset 7>"$fifo" >"$WORK/xvfb-$tag.log" 2>&1 &
  PIDS+=($!)
  local i
  for i in $(seq 1 100); do
    [ -s "$fifo" ] && break
    sleep 0.1
  done
  [ -s "$fifo" ] || fail "Xvfb did not start"
  XDISP=":$(head -n 1 "$fifo")"
}

# Runs the program in DIR (args after DIR): its process id to DIR/pid, stdout to
# DIR/out, exit code to DIR/rc, the moment it ended to DIR/end. Mesa's software
# rasteriser starts a thread per core in every process; on a machine busy with
# other runs a frame then waits seconds for a descheduled one, so the runs here
# get a few threads each.
demo_run() {
  local dir="$1"; shift
  ( set +e; cd "$dir" && {
    LP_NUM_THREADS="${LP_NUM_THREADS:-4}" "$DEMO" "$@" >out 2>err &
    echo $! >pid
    wait $!; echo $? >rc; date +%s.%N >end; } )
}

# held_run DIR [PRELOAD]: demo_run DIR in the background (its pid in RUN), held by
# the preload of tests/helpers/holdopen.cpp at the opening of data/part2.ife, the
# first file after the first loading frame, until $WORK/release exists. Returns once
# the program is held; $WORK/release.held then holds its process id.
HOLD_LIB="$BUILD/tests/libholdopen.so"
held_run() {
  local dir="$1" preload="${2:-}"
  [ -f "$HOLD_LIB" ] || fail "missing $HOLD_LIB"
  rm -f "$WORK/release" "$WORK/release.held"
  KORV_HOLD_NAME=data/part2.ife KORV_HOLD_RELEASE="$WORK/release" \
    LD_PRELOAD="$HOLD_LIB${preload:+ $preload}" demo_run "$dir" &
  RUN=$!
  local i
  for i in $(seq 1 1200); do
    if [ -e "$WORK/release.held" ]; then
      PIDS+=("$(cat "$WORK/release.held")")  # a failed test leaves no program held
      return 0
    fi
    kill -0 $RUN 2>/dev/null || break
    sleep 0.1
  done
  cat "$dir/out" "$dir/err"
  fail "the program was never held after its first loading frame"
}

# Sample rate of an Ogg Vorbis file, from its identification header.
ogg_rate() {
  python3 -c 'import sys,struct
d=open(sys.argv[1],"rb").read(4096); i=d.find(b"\x01vorbis")
print(struct.unpack("<I",d[i+12:i+16])[0] if i>=0 else 0)' "$1"
}

# Mean grey level (0..1) of an image or of its CROP (WxH+X+Y).
image_mean() {
  local img="$1" crop="${2:-}"
  if [ -n "$crop" ]; then
    identify -format '%[fx:mean]' "$img[$crop]"
  else
    identify -format '%[fx:mean]' "$img"
  fi
}
# Normalised RMS difference (0..1) of two images of the same size.
image_diff() {
  compare -metric RMSE "$1" "$2" null: 2>&1 | sed -E 's/.*\((.*)\).*/\1/' || true
}

# The window manager's close request to the window named RI-DA1, sent by the
# helper tests/helpers/xclose.cpp; WHAT names the run in the messages.
XCLOSE="$BUILD/tests/xclose"
close_window() {
  [ -x "$XCLOSE" ] || fail "missing $XCLOSE"
  local id
  id=$(xwininfo -name RI-DA1 | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$id" ] || fail "$1: no window named RI-DA1"
  "$XCLOSE" "$id" || fail "$1: the close request could not be sent"
}
# Runs COMMAND every 0.05 s until it succeeds, for up to SECONDS; false when it never does.
wait_until() {
  local steps=$(( $1 * 20 )) i
  shift
  for i in $(seq 1 $steps); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
window_shown() { xwininfo -name RI-DA1 >/dev/null 2>&1; }
# Up to SECONDS for: the window named RI-DA1; the run in DIR to end (DIR/rc
# written); the MorphOS layer's log LOG to show the audio process started (just
# before the show's start time). Each false when it does not come.
window_wait() { wait_until "$1" window_shown; }
run_end_wait() { wait_until "$2" test -s "$1/rc"; }
audio_process_wait() { wait_until "$2" grep -qs '^start process' "$1"; }
