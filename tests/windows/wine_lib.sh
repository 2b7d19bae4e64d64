# Shared by the Windows tests: a wine prefix of its own per test (a copy of the
# booted template in the build tree), a private X screen, a private PulseAudio
# server with a null sink, and the data set. Sourced with BUILD set.
set -euo pipefail
export WINEDEBUG=-all
TEMPLATE="$BUILD/wine-template"
WORK=$(mktemp -d /tmp/korvwin.XXXXXX)
PIDS=()
cleanup() {
  local p
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1 || true
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/../pulse_lib.sh"

# Boots the template prefix once; later builds keep it.
wine_template() {
  if [ ! -f "$TEMPLATE/system.reg" ]; then
    rm -rf "$TEMPLATE.new"
    WINEPREFIX="$TEMPLATE.new" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$TEMPLATE.new" wineserver -w
    [ -f "$TEMPLATE.new/system.reg" ] || fail "wineboot made no prefix"
    rm -rf "$TEMPLATE"
    mv "$TEMPLATE.new" "$TEMPLATE"
  fi
}

# This test's own prefix, so that its wine server sees only its own display.
wine_prefix() {
  [ -f "$TEMPLATE/system.reg" ] || fail "no wine template (the wine_template test makes it)"
  cp -a "$TEMPLATE" "$WORK/prefix"
  export WINEPREFIX="$WORK/prefix"
}

# A PulseAudio server of our own with one null sink, where wine's sound goes.
pulse_start() { pulse_server 44100 -1; }

# No sound server at all: wine finds no output device.
pulse_none() {
  export XDG_RUNTIME_DIR="$WORK/run"
  export HOME="$WORK/home"
  mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  export PULSE_SERVER="unix:$WORK/no-such-socket"
}

# A private X screen of 1024 x 768 x 24 (XVFB_ARGS: more options); DISPLAY names it.
x_start() {
  local fifo="$WORK/display"
  : >"$fifo"
  Xvfb -displayfd 7 -screen 0 ${XSCREEN:-1024x768x24} -nolisten tcp ${XVFB_ARGS:-} 7>"$fifo" >"$WORK/xvfb.log" 2>&1 &
  PIDS+=($!)
  local i
  for i in $(seq 1 100); do
    [ -s "$fifo" ] && break
    sleep 0.1
  done
  [ -s "$fifo" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n 1 "$fifo")"
}

# DIR/data: links to every file of the data set but those named.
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

# The program and its DLLs in DIR, started in the background under wine with
# stdout to DIR/out and its exit code to DIR/rc when it ends.
demo_start() {
  local dir="$1"; shift
  cp "$BUILD/demo_windows.exe" "$BUILD/bass.dll" "$BUILD/z.dll" "$dir/"
  ( cd "$dir" && { code=0; wine ./demo_windows.exe "$@" >out 2>err || code=$?; echo $code >rc; } ) &
}

# Waits up to SECONDS for DIR/rc; fails when it does not come.
demo_wait() {
  local dir="$1" seconds="$2" i
  for i in $(seq 1 $((seconds * 10))); do
    [ -s "$dir/rc" ] && return 0
    sleep 0.1
  done
  fail "the program did not end within $seconds s"
}

# Waits up to SECONDS for a window named NAME; prints its id.
window_wait() {
  local name="$1" seconds="$2" i id
  for i in $(seq 1 $((seconds * 10))); do
    id=$(xdotool search --name "^$name\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Mean grey level (0..1) of a screenshot of the whole screen, saved as FILE.
screen_mean() {
  local file="$1"
  import -window root "$file" 2>/dev/null
  identify -format '%[fx:mean]' "$file"
}

# The program's own tests start alike: the data set (skipped without it, failed in CI),
# a prefix of their own, a sound server and an X screen.
program_test_start() {
  [ -d "$DATA" ] || { echo "no data set at $DATA"; [ -z "${CI:-}" ] || exit 1; exit 77; }
  wine_prefix
  pulse_start
  x_start
}
