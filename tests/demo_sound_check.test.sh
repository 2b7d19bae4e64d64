#!/usr/bin/env bash
# The sound check that the show tests run on their recordings, on made-up captures
# of a made-up music: it takes the music however much of its beginning the output
# device swallowed and with a stretch lost later, and refuses what is not the music.
SRC="$2"
set -euo pipefail
WORK=$(mktemp -d /tmp/korvcheck.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
CHECK="$SRC/tests/demo_sound_check.py"

# music.raw: 8 s of noise under a loudness that changes every few milliseconds (so
# that neither waveform nor envelope repeats), after 10 ms of silence; then the
# captures, each after 1.5 s of silence, as a device and a recorder would deliver it.
python3 - "$WORK" <<'EOF'
import random, struct, sys
rate, work = 44100, sys.argv[1]
def music(seed, n):
    rnd = random.Random(seed)
    out, level = [], 0.0
    for i in range(n):
        if i % 300 == 0:
            level = rnd.uniform(500, 6000)
        out.append(int(rnd.gauss(0, 1) * level) if i >= rate // 100 else 0)
    return out
def write(name, frames):
    frames = [max(-32768, min(32767, v)) for v in frames]
    with open(f"{work}/{name}.raw", "wb") as f:
        f.write(struct.pack(f"<{2 * len(frames)}h", *[v for v in frames for _ in (0, 1)]))
m = music(1, 8 * rate)
lead = [0] * (rate * 3 // 2)
write("music", m)
write("whole", lead + m)
write("start_swallowed", lead + m[int(0.7 * rate):])
write("stretch_lost", lead + m[int(0.2 * rate):2 * rate] + m[int(2.15 * rate):])
write("other_music", lead + music(2, 8 * rate))
write("silent", lead + [0] * (8 * rate))
write("too_quiet", lead + [v // 4 for v in m])
EOF

passed=0
for c in whole:0 start_swallowed:0 stretch_lost:0 other_music:1 silent:1 too_quiet:1; do
  name=${c%:*} want=${c#*:}
  got=0
  python3 "$CHECK" "$WORK/$name.raw" "$WORK/music.raw" 44100 >"$WORK/$name.out" 2>&1 || got=1
  if [ "$got" != "$want" ]; then
    cat "$WORK/$name.out"
    echo "FAIL: $name: check ended with $got, expected $want"
    exit 1
  fi
  echo "$name: $(tail -n 1 "$WORK/$name.out")"
  passed=$((passed + 1))
done
echo "$passed passed, 0 failed"
