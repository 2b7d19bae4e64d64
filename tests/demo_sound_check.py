# Compares a capture of the sink monitor with the decoded music: both raw
# 16-bit little-endian stereo at the same rate. Exits non-zero when the capture
# is silent or does not hold the music's first seconds.
# The capture need not begin with the music's first sample: an output device that
# has just been opened (wine's, on a crowded machine) may swallow its first few
# hundred milliseconds, so where the capture's sound begins is looked up in the
# music's first seconds before the waveforms are compared.
import sys, math
from array import array

def load(path, max_frames=None):
    a = array("h")
    with open(path, "rb") as f:
        data = f.read() if max_frames is None else f.read(max_frames * 4)
    a.frombytes(data[: len(data) // 4 * 4])
    return a  # interleaved stereo

def onset(a, level=64):
    for i, s in enumerate(a):
        if abs(s) > level:
            return i // 2
    return None

def mono(a, start, n):
    return [(a[2 * i] + a[2 * i + 1]) / 2.0 for i in range(start, start + n)]

def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0

cap_path, ref_path, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
cap = load(cap_path, rate * 40)  # the loading and the first seconds
ref = load(ref_path, rate * 10)
print(f"read {len(cap) / 2 / rate:.1f} s of the capture")
c0, r0 = onset(cap), onset(ref)
if c0 is None:
    sys.exit("FAIL: the capture is silent")
print(f"music heard {c0 / rate:.2f} s into the capture")
win, span = rate // 10, rate // 100


def correlation(r, c):
    rr = math.sqrt(sum(v * v for v in r)) or 1.0
    cc = math.sqrt(sum(v * v for v in c)) or 1.0
    return sum(p * q for p, q in zip(r, c)) / (rr * cc)


def envelope(a, start, n, block):
    x = mono(a, start, n)
    e = [sum(abs(v) for v in x[k : k + block]) / block for k in range(0, n - block + 1, block)]
    m = sum(e) / len(e) if e else 0.0
    return [v - m for v in e]


# Where the capture's sound begins in the music: up to START_REACH of the music's
# beginning may be missing. The loudness envelopes in blocks of 1 ms give the
# candidates, the waveform over a longer window decides between them (a beat
# repeats, its waveform does not).
START_REACH = 3 * rate // 2
block, length, probe = rate // 1000, rate // 2, rate // 4
if (len(cap) // 2 - c0 - probe < 2 * rate or
        len(ref) // 2 - r0 - START_REACH - probe < length):
    sys.exit("FAIL: less than two seconds of music captured")
ce = envelope(cap, c0 + probe, length, block)
cn = math.sqrt(sum(v * v for v in ce)) or 1.0
re = envelope(ref, r0 + probe - span, START_REACH + span + length, block)
nb = len(ce)
scores = []
for k in range(len(re) - nb + 1):
    seg = re[k : k + nb]
    m = sum(seg) / nb
    seg = [v - m for v in seg]
    sn = math.sqrt(sum(v * v for v in seg)) or 1.0
    scores.append((sum(p * q for p, q in zip(seg, ce)) / (sn * cn), k * block - span))
scores.sort(reverse=True)
capw = mono(cap, c0 + probe, 2 * win)
skip, start_best = 0, -1.0
for _, guess in scores[:3]:
    for lag in range(max(-span, guess - block), guess + block + 1):
        value = correlation(mono(ref, r0 + probe + lag, 2 * win), capw)
        if value > start_best:
            start_best, skip = value, lag
print(f"the capture begins {1000.0 * skip / rate:.1f} ms into the music "
      f"(correlation {start_best:.3f})")
if start_best < 0.8:
    sys.exit("FAIL: the capture's beginning is not found in the music")
r0 += skip

secs = min(5, (len(ref) // 2 - r0) // rate, (len(cap) // 2 - c0) // rate)
if secs < 2:
    sys.exit("FAIL: less than two seconds of music captured")
cap_level = rms(mono(cap, c0, secs * rate))
ref_level = rms(mono(ref, r0, secs * rate))
print(f"level of the first {secs} s: {cap_level:.0f} captured, {ref_level:.0f} decoded")
if not (0.5 < cap_level / ref_level < 2.0):
    sys.exit("FAIL: the capture's level is not the music's")
# The waveforms themselves, at several points of the first seconds: normalised
# correlation at the best lag within 10 ms of that alignment. A capture on a
# crowded machine can lose a stretch of sound, which shifts what follows; there the
# lag is searched again within half a second (coarsely, then to the sample).


def best_lag(base, lags):
    r = mono(ref, r0 + base, win)
    best, where = -1.0, 0
    for lag in lags:
        start = c0 + base + lag
        if start < 0 or start + win > len(cap) // 2:
            continue
        value = correlation(r, mono(cap, start, win))
        if value > best:
            best, where = value, lag
    return best, where


def coarse_lag(base, reach):
    length = rate // 2
    r = envelope(ref, r0 + base, length, block)
    best, where = -2.0, 0
    for lag in range(-reach, reach + 1, block):
        start = c0 + base + lag
        if start < 0 or start + length > len(cap) // 2:
            continue
        value = correlation(r, envelope(cap, start, length, block))
        if value > best:
            best, where = value, lag
    return where


for at in (0.5, 1.5, secs - 0.5):
    base = int(at * rate)
    best, lag = best_lag(base, range(-span, span + 1))
    if best < 0.8:
        guess = coarse_lag(base, rate // 2)
        best, lag = best_lag(base, range(guess - rate // 500, guess + rate // 500 + 1))
        print(f"waveform at {at:.1f} s: found again {1000.0 * lag / rate:.1f} ms off")
    print(f"waveform at {at:.1f} s: correlation {best:.3f}")
    if best < 0.8:
        sys.exit("FAIL: the capture does not follow the music's waveform")
