# Shared by the shell tests: a PulseAudio server of our own with a private runtime
# directory, no system config and one null sink ("capture") whose monitor the
# tests record. Needs WORK, PIDS and fail from the sourcing script.
# Usage: pulse_server RATE IDLE_SECONDS (-1: never exits when idle)
pulse_server() {
  local rate="$1" idle="$2"
  export XDG_RUNTIME_DIR="$WORK/run"
  export HOME="$WORK/home"
  mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset PULSE_SERVER
  pulseaudio -n --daemonize=no --exit-idle-time="$idle" --use-pid-file=no --disable-shm=yes \
    --log-target=file:"$WORK/pulse.log" \
    --load="module-native-protocol-unix" \
    --load="module-null-sink sink_name=capture rate=$rate" \
    --load="module-always-sink" >/dev/null 2>&1 &
  PIDS+=($!)
  local i
  for i in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || { cat "$WORK/pulse.log"; fail "PulseAudio did not start"; }
  pactl set-default-sink capture
}
