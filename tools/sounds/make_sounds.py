#!/usr/bin/env python3
"""Synthesises the game's sounds into content/sounds/ (mono, 22050 Hz, 16-bit PCM WAV).

Every sound is made from sines, square and saw waves and seeded noise, so a re-run writes the
same bytes. Loops (engine_loop, race_music) use only frequencies that fit a whole number of
cycles into the loop, so they join without a click.

    python3 tools/sounds/make_sounds.py
"""
import math
import random
import struct
import wave
from pathlib import Path

RATE = 22050
OUT = Path(__file__).resolve().parents[2] / "content" / "sounds"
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


def write(name, buf):
    OUT.mkdir(parents=True, exist_ok=True)
    data = b"".join(struct.pack("<h", max(-32767, min(32767, int(round(v * 32767))))) for v in buf)
    with wave.open(str(OUT / f"{name}.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data)
    print(f"{name}.wav {len(buf) / RATE:.2f} s, {len(data) // 1024} KiB")


# ---- the sounds ------------------------------------------------------------------------------

def engine_loop():
    """A 1 s idle-to-cruise engine hum: a 60 Hz saw with firing pulses, all whole cycles."""
    seconds = 1.0
    n = int(seconds * RATE)
    rng = random.Random(1)
    # Noise is not periodic: fold the tail past the loop onto its start so the ends join.
    k = int(0.05 * RATE)
    grit = noise(seconds + k / RATE, rng, 0.3)
    for i in range(k):
        w = i / k
        grit[i] = grit[i] * w + grit[n + i] * (1 - w)
    out = []
    for i in range(n):
        t = i / RATE
        saw = sum(math.sin(TAU * 60 * h * t) / h for h in range(1, 9))
        pulse = 0.5 + 0.5 * math.sin(TAU * 30 * t)  # firing order at half the fundamental
        out.append(0.6 * saw * (0.6 + 0.4 * pulse) + 0.25 * grit[i] * pulse)
    return normalise(out, 0.7)


def collision():
    rng = random.Random(2)
    buf = silence(0.35)
    thump = tone(90, 0.35, "sine", 0.002, 0.06)
    hit = noise(0.35, rng, 0.5)
    env = envelope(len(hit), 0.001, 0.04)
    mix(buf, thump, 0, 0.9)
    mix(buf, [h * e for h, e in zip(hit, env)], 0, 0.7)
    return normalise(buf)


def crash():
    rng = random.Random(3)
    buf = silence(1.3)
    body = noise(1.3, rng, 0.25)
    env = envelope(len(body), 0.002, 0.35)
    mix(buf, [b * e for b, e in zip(body, env)], 0, 1.0)
    mix(buf, tone(55, 0.6, "sine", 0.002, 0.12), 0, 0.9)
    for hz, at in ((1130, 0.0), (1710, 0.03), (2390, 0.08), (870, 0.2)):  # loose metal rings
        mix(buf, tone(hz, 0.9, "sine", 0.001, 0.25), at, 0.18)
    debris = random.Random(4)
    for _ in range(9):  # bits bouncing after the hit
        at = debris.uniform(0.3, 1.1)
        mix(buf, [v * e for v, e in zip(noise(0.04, debris, 0.7), envelope(int(0.04 * RATE), 0.001, 0.01))],
            at, 0.3)
    return fade_out(normalise(buf), 0.1)


def crowd_cheer():
    rng = random.Random(5)
    seconds = 2.5
    buf = silence(seconds)
    roar = noise(seconds, rng, 0.12)
    n = len(roar)
    for i in range(n):
        t = i / RATE
        swell = min(1.0, t / 0.4) * (1 if t < 1.8 else max(0.0, 1 - (t - 1.8) / 0.7))
        buf[i] += roar[i] * swell * (0.8 + 0.2 * math.sin(TAU * 3.1 * t))
    voices = random.Random(6)
    for _ in range(14):  # single shouts over the roar
        hz = voices.uniform(300, 750)
        at = voices.uniform(0.1, 1.6)
        mix(buf, tone(hz, 0.5, "saw", 0.05, 0.15, vibrato=0.03), at, 0.06)
    return fade_out(normalise(buf), 0.2)


def level_start():
    """A rising four-note jingle with a final chord."""
    buf = silence(1.4)
    for k, (name, at) in enumerate((("C5", 0.0), ("E5", 0.14), ("G5", 0.28), ("C6", 0.42))):
        mix(buf, tone(note(name), 0.3, "square", 0.004, 0.08), at, 0.25)
        mix(buf, tone(note(name) / 2, 0.3, "triangle", 0.004, 0.1), at, 0.3)
    for name in ("C5", "E5", "G5", "C6"):
        mix(buf, tone(note(name), 0.9, "triangle", 0.01, 0.35, vibrato=0.004), 0.56, 0.25)
    return fade_out(normalise(buf), 0.1)


def race_music():
    """A 4 s loop at 120 beats a minute: bass, arpeggio, kick and hats (two bars)."""
    seconds = 4.0
    beat = 0.5
    buf = silence(seconds)
    rng = random.Random(7)
    bass = ["A2", "A2", "F2", "F2", "C3", "C3", "G2", "G2"]
    for b, name in enumerate(bass):
        mix(buf, tone(note(name), beat * 0.9, "saw", 0.005, 0.2), b * beat, 0.35)
        mix(buf, tone(note(name), beat * 0.45, "saw", 0.005, 0.1), b * beat + beat / 2, 0.25)
    chords = [("A4", "C5", "E5"), ("F4", "A4", "C5"), ("C5", "E5", "G5"), ("G4", "B4", "D5")]
    for c, chord in enumerate(chords):
        for s in range(8):  # sixteenths across two beats
            mix(buf, tone(note(chord[s % 3]) * (2 if s % 4 == 3 else 1), 0.12, "square", 0.002, 0.04),
                c * 2 * beat + s * beat / 4, 0.09)
    for b in range(8):
        kick = [math.sin(TAU * (50 + 90 * math.exp(-i / (0.02 * RATE))) * i / RATE) * math.exp(-i / (0.09 * RATE))
                for i in range(int(0.25 * RATE))]
        mix(buf, kick, b * beat, 0.7)
        hat = noise(0.05, rng, 1.0)
        hat = [h - p for h, p in zip(hat, [0.0] + hat[:-1])]  # a crude high-pass
        mix(buf, [h * e for h, e in zip(hat, envelope(len(hat), 0.001, 0.012))], b * beat + beat / 2, 0.25)
    return normalise(buf, 0.8)


def race_complete():
    """A short fanfare: two pick-up notes, then a held major chord."""
    buf = silence(3.0)
    for name, at, length in (("G4", 0.0, 0.15), ("G4", 0.18, 0.15), ("C5", 0.36, 0.3), ("E5", 0.7, 0.2),
                             ("G5", 0.92, 0.25)):
        mix(buf, tone(note(name), length + 0.2, "saw", 0.01, 0.12, vibrato=0.003), at, 0.25)
        mix(buf, tone(note(name), length + 0.2, "square", 0.01, 0.12), at, 0.08)
    for name in ("C4", "E4", "G4", "C5", "E5"):
        mix(buf, tone(note(name), 1.8, "saw", 0.03, 0.7, vibrato=0.005), 1.2, 0.15)
    mix(buf, tone(note("C2"), 1.8, "triangle", 0.01, 0.6), 1.2, 0.5)
    return fade_out(normalise(buf), 0.3)


def ui_click():
    rng = random.Random(8)
    buf = silence(0.06)
    mix(buf, tone(1800, 0.06, "sine", 0.0005, 0.008), 0, 0.7)
    mix(buf, [v * e for v, e in zip(noise(0.02, rng, 0.8), envelope(int(0.02 * RATE), 0.0005, 0.003))], 0, 0.4)
    return normalise(buf, 0.6)


def coin_tick():
    buf = silence(0.16)
    mix(buf, tone(note("B5"), 0.06, "square", 0.001, 0.02), 0, 0.3)
    mix(buf, tone(note("E6"), 0.12, "square", 0.001, 0.04), 0.045, 0.3)
    mix(buf, tone(note("E6") * 2, 0.1, "sine", 0.001, 0.03), 0.045, 0.2)
    return normalise(buf, 0.6)


SOUNDS = {"engine_loop": engine_loop, "collision": collision, "crash": crash, "crowd_cheer": crowd_cheer,
          "level_start": level_start, "race_music": race_music, "race_complete": race_complete,
          "ui_click": ui_click, "coin_tick": coin_tick}


def main():
    for name, make in SOUNDS.items():
        write(name, make())


if __name__ == "__main__":
    main()
