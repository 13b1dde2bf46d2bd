"""Sound primitives: sines, square and saw waves, seeded noise, envelopes and mixing into buffers of
floats at 22050 Hz (−1 … 1), and a few filters. Loop buffers wrap: mixing past the end continues at
the start, so a loop joins without a click.
"""
import math
import random

RATE = 22050
TAU = 2 * math.pi


def silence(seconds):
    return [0.0] * int(round(seconds * RATE))


def mix(into, sound, at=0.0, gain=1.0):
    """Adds sound into the buffer from `at` seconds on; a loop buffer wraps around."""
    start = int(round(at * RATE))
    n = len(into)
    for i, v in enumerate(sound):
        into[(start + i) % n] += v * gain


def envelope(n, attack, release, hold=None):
    """Linear attack, optional hold, exponential-ish release, in samples of n."""
    a = max(1, int(attack * RATE))
    out = []
    for i in range(n):
        if i < a:
            out.append(i / a)
        else:
            t = (i - a) / RATE
            out.append(math.exp(-t / release) if hold is None or t > hold else 1.0)
    return out


def tone(hz, seconds, wave_kind="sine", attack=0.005, release=0.15, vibrato=0.0):
    n = int(seconds * RATE)
    env = envelope(n, attack, release)
    out = []
    phase = 0.0
    for i in range(n):
        f = hz * (1 + vibrato * math.sin(TAU * 5.5 * i / RATE))
        phase += f / RATE
        p = phase % 1.0
        if wave_kind == "sine":
            v = math.sin(TAU * p)
        elif wave_kind == "square":
            v = 1.0 if p < 0.5 else -1.0
        elif wave_kind == "triangle":
            v = 4 * abs(p - 0.5) - 1
        else:  # saw
            v = 2 * p - 1
        out.append(v * env[i])
    return out


def noise(seconds, rng, cutoff=1.0):
    """White noise through a one-pole low-pass; cutoff 0…1 (1 = none)."""
    out, y = [], 0.0
    for _ in range(int(seconds * RATE)):
        y += cutoff * (rng.uniform(-1, 1) - y)
        out.append(y)
    return out


def note(name):
    """Hz of a note name like A4, C#5."""
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = names[name[0]] + (1 if "#" in name else 0) + 12 * (int(name[-1]) - 4)
    return 440.0 * 2 ** (semis / 12)


def normalise(buf, peak=0.85):
    m = max(1e-9, max(abs(v) for v in buf))
    return [v * peak / m for v in buf]


def fade_out(buf, seconds):
    n = min(len(buf), int(seconds * RATE))
    for i in range(n):
        buf[len(buf) - n + i] *= 1 - i / n
    return buf


# ---- filters and shapes -----------------------------------------------------------------------

def mix_at(into, sound, start, gain=1.0):
    """mix() at a sample index, by slices: the fast path for music."""
    n, m = len(into), len(sound)
    start %= n
    first = min(m, n - start)
    into[start:start + first] = [a + gain * b for a, b in zip(into[start:start + first], sound[:first])]
    done = first
    while done < m:  # past the end of a loop buffer: on from its start
        k = min(m - done, n)
        into[0:k] = [a + gain * b for a, b in zip(into[0:k], sound[done:done + k])]
        done += k
    return into


def lowpass(buf, hz):
    """One-pole low-pass at a fixed cutoff."""
    a = 1 - math.exp(-TAU * hz / RATE)
    out, y = [], 0.0
    for v in buf:
        y += a * (v - y)
        out.append(y)
    return out


def highpass(buf, hz):
    low = lowpass(buf, hz)
    return [v - l for v, l in zip(buf, low)]


def sweep_lowpass(buf, hz_from, hz_to):
    """One-pole low-pass whose cutoff moves exponentially from hz_from to hz_to over the buffer."""
    n = max(1, len(buf) - 1)
    out, y = [], 0.0
    for i, v in enumerate(buf):
        hz = hz_from * (hz_to / hz_from) ** (i / n)
        y += (1 - math.exp(-TAU * hz / RATE)) * (v - y)
        out.append(y)
    return out


def soft_clip(buf, drive):
    """tanh saturation: louder for its peak, as a crash wants."""
    k = math.tanh(drive)
    return [math.tanh(drive * v) / k for v in buf]


def shaped(buf, attack, release, hold=0.0):
    """buf under a linear attack, a hold and an exponential release (seconds), closed by a 4 ms fade so
    that a note cut off before it has died away does not click."""
    a, h = max(1, int(attack * RATE)), int(hold * RATE)
    n, close = len(buf), max(1, int(0.004 * RATE))
    out = []
    for i, v in enumerate(buf):
        if i < a:
            g = i / a
        elif i < a + h:
            g = 1.0
        else:
            g = math.exp(-(i - a - h) / (release * RATE))
        out.append(v * g * min(1.0, (n - i) / close))
    return out


def rms(buf):
    return math.sqrt(sum(v * v for v in buf) / max(1, len(buf)))


def to_rms(buf, dbfs, peak_limit=0.95):
    """Scales buf to an RMS level (dBFS), then soft-limits any peak above peak_limit."""
    g = 10 ** (dbfs / 20) / max(1e-9, rms(buf))
    out = [v * g for v in buf]
    p = max(abs(v) for v in out)
    if p > peak_limit:
        out = [peak_limit * math.tanh(v / peak_limit) for v in out]
    return out


# ---- instruments ------------------------------------------------------------------------------
# Each returns a finished note; the songs cache them, since a song plays the same note many times.

def saw_note(hz, seconds, cutoff=1800, attack=0.005, release=0.2, hold=0.0, detune=0.0):
    n = int(seconds * RATE)
    out, p1, p2 = [], 0.0, 0.37
    for _ in range(n):
        p1 = (p1 + hz / RATE) % 1.0
        v = 2 * p1 - 1
        if detune:
            p2 = (p2 + hz * (1 + detune) / RATE) % 1.0
            v = 0.5 * (v + 2 * p2 - 1)
        out.append(v)
    return shaped(lowpass(out, cutoff), attack, release, hold)


def bass_note(hz, seconds):
    """A plucked synth bass: saw with a closing filter over a sine an octave down."""
    n = int(seconds * RATE)
    saw, p = [], 0.0
    for i in range(n):
        p = (p + hz / RATE) % 1.0
        saw.append(0.6 * (2 * p - 1) + 0.7 * math.sin(TAU * hz / 2 * i / RATE))
    return shaped(sweep_lowpass(saw, 2200, 300), 0.004, seconds * 0.45, seconds * 0.3)


def pluck(hz, seconds, seed, damping=0.996, bright=0.5):
    """A plucked string (a delay line of seeded noise, averaged as it circulates)."""
    rng = random.Random(seed)
    period = max(2, int(round(RATE / hz)))
    line = [rng.uniform(-1, 1) for _ in range(period)]
    line = lowpass(line, 2000 + 6000 * bright)
    out = []
    for i in range(int(seconds * RATE)):
        k = i % period
        v = line[k]
        line[k] = damping * 0.5 * (v + line[(k + 1) % period])
        out.append(v)
    return shaped(out, 0.002, seconds * 0.6, 0.0)


def pulse_note(hz, seconds, duty=0.3, cutoff=3000, vibrato=0.004, attack=0.01, release=0.15, hold=0.0):
    n = int(seconds * RATE)
    out, p = [], 0.0
    for i in range(n):
        f = hz * (1 + vibrato * math.sin(TAU * 5.2 * i / RATE) * min(1.0, i / (0.15 * RATE)))
        p = (p + f / RATE) % 1.0
        out.append(1.0 if p < duty else -1.0)
    return shaped(lowpass(out, cutoff), attack, release, hold)


def bell(hz, seconds, ratio=2.0, index=2.5, release=0.5):
    """FM bell: a sine whose phase is pushed by another at `ratio` × the pitch, brightest at the strike."""
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        m = index * math.exp(-t / (0.25 * release + 0.05)) * math.sin(TAU * hz * ratio * t)
        out.append(math.sin(TAU * hz * t + m))
    return shaped(out, 0.002, release, 0.0)


def pad(hzs, seconds, cutoff=1200, attack=0.4, release=0.6):
    """A soft chord of detuned saws."""
    n = int(seconds * RATE)
    out = [0.0] * n
    for k, hz in enumerate(hzs):
        note = saw_note(hz, seconds, cutoff, attack, release, seconds - attack - release, detune=0.006 + 0.002 * k)
        out = [a + b / len(hzs) for a, b in zip(out, note)]
    return out


def kick(seconds=0.28, punch=1.0):
    n = int(seconds * RATE)
    out, phase = [], 0.0
    for i in range(n):
        f = 48 + 110 * math.exp(-i / (0.025 * RATE))
        phase += f / RATE
        out.append(math.sin(TAU * phase) * math.exp(-i / ((0.08 + 0.04 * punch) * RATE)))
    return out


def snare(rng, seconds=0.22, tone=185):
    n = int(seconds * RATE)
    body = [math.sin(TAU * tone * i / RATE) * math.exp(-i / (0.03 * RATE)) for i in range(n)]
    hiss = highpass([rng.uniform(-1, 1) for _ in range(n)], 1500)
    hiss = shaped(hiss, 0.001, 0.06)
    return [0.6 * b + 0.8 * h for b, h in zip(body, hiss)]


def hat(rng, seconds=0.05, open_=False):
    n = int((0.22 if open_ else seconds) * RATE)
    hiss = highpass(highpass([rng.uniform(-1, 1) for _ in range(n)], 5000), 5000)
    return shaped(hiss, 0.0005, 0.07 if open_ else 0.012)


def tom(hz, seconds=0.3):
    n = int(seconds * RATE)
    out, phase = [], 0.0
    for i in range(n):
        f = hz * (1 + 0.6 * math.exp(-i / (0.04 * RATE)))
        phase += f / RATE
        out.append(math.sin(TAU * phase) * math.exp(-i / (0.12 * RATE)))
    return out
