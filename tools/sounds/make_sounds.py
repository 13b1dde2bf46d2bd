#!/usr/bin/env python3
"""Synthesises the game's sounds into content/sounds/ (mono, 22050 Hz WAV).

Every sound is made from sines, square and saw waves, plucked strings and seeded noise, so a re-run
writes the same bytes. Effects are 16-bit PCM; music is 4-bit IMA ADPCM (a quarter of the size, and
the game's loader decodes it) in loops of whole blocks that join without a click. The finish clip is
the fanfare, once, then the quieter panel music, which its sampler loop repeats.

    python3 tools/sounds/make_sounds.py
    python3 tools/sounds/loudness.py      # the loudness table, tools/sounds/loudness.md
"""
import math
import random
from pathlib import Path

import music
from synth import (RATE, TAU, envelope, fade_out, highpass, lowpass, mix, noise, normalise, note,
                   shaped, silence, soft_clip, sweep_lowpass, tone)
from wav import SAMPLES_PER_BLOCK, write_adpcm, write_pcm

OUT = Path(__file__).resolve().parents[2] / "content" / "sounds"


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


def fanfare():
    """A short fanfare: two pick-up notes, then a held major chord, faded out by its end."""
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


def crash():
    """A hit that cuts through the race: a low boom, crunching metal, glass, then debris; saturated so
    that it stands well above the music and the engine."""
    rng = random.Random(3)
    buf = silence(1.4)
    boom = [math.sin(TAU * (38 + 90 * math.exp(-i / (0.05 * RATE))) * i / RATE) for i in range(int(0.7 * RATE))]
    mix(buf, shaped(boom, 0.001, 0.22), 0, 1.0)
    body = sweep_lowpass(noise(1.0, rng, 1.0), 6000, 400)
    mix(buf, shaped(body, 0.001, 0.18, 0.04), 0, 0.9)
    crunch = [0.0] * int(0.5 * RATE)
    for hz, g in ((311, 0.5), (523, 0.4), (877, 0.35), (1423, 0.3), (2251, 0.22)):  # bent panels
        for i in range(len(crunch)):
            crunch[i] += g * math.sin(TAU * hz * i / RATE + 3 * math.sin(TAU * 37 * i / RATE))
    mix(buf, shaped(soft_clip(crunch, 3.0), 0.002, 0.12), 0.01, 0.45)
    glass = random.Random(4)
    for _ in range(14):  # glass and trim shards
        at = glass.uniform(0.02, 0.45)
        shard = shaped(highpass(noise(0.05, glass, 1.0), 3500), 0.0005, 0.012)
        mix(buf, shard, at, glass.uniform(0.2, 0.45))
    debris = random.Random(5)
    for _ in range(10):  # bits bouncing after the hit
        at = debris.uniform(0.35, 1.2)
        bit = shaped(lowpass(noise(0.05, debris, 1.0), 2500), 0.0008, 0.015)
        mix(buf, bit, at, debris.uniform(0.15, 0.3))
    return fade_out(normalise(soft_clip(normalise(buf, 1.0), 3.2), 0.97), 0.15)


def nos_whoosh():
    """NOS: a pop and a rush of air that rises and opens up, with a whistle climbing under it."""
    rng = random.Random(21)
    seconds = 1.3
    buf = silence(seconds)
    air = noise(seconds, rng, 1.0)
    n = len(air)
    rush = sweep_lowpass(air, 500, 7000)
    swell = [min(1.0, i / (0.12 * RATE)) * (1 if i < 0.6 * RATE else math.exp(-(i - 0.6 * RATE) / (0.25 * RATE)))
             for i in range(n)]
    mix(buf, [r * s for r, s in zip(rush, swell)], 0, 1.0)
    whistle, phase = [], 0.0
    for i in range(n):
        phase += (420 + 900 * (i / n) ** 0.7) / RATE
        whistle.append(math.sin(TAU * phase) * swell[i])
    mix(buf, whistle, 0, 0.12)
    mix(buf, shaped(lowpass(noise(0.08, rng, 1.0), 1500), 0.0005, 0.02), 0, 0.8)  # the valve's pop
    mix(buf, shaped([math.sin(TAU * 70 * i / RATE) for i in range(int(0.2 * RATE))], 0.002, 0.06), 0, 0.6)
    return fade_out(normalise(buf, 0.9), 0.2)


def splash_sting():
    """The title's sting: a whoosh into a rising run and a bright held chord, over in the splash's 3 s."""
    rng = random.Random(31)
    buf = silence(2.7)
    mix(buf, [v * min(1.0, i / (0.3 * RATE)) for i, v in enumerate(sweep_lowpass(noise(0.45, rng, 1.0), 300, 5000))],
        0, 0.35)
    for k, name in enumerate(("E4", "G#4", "B4", "E5", "G#5")):
        mix(buf, tone(note(name), 0.35, "square", 0.003, 0.08), 0.35 + 0.07 * k, 0.13)
    for name in ("E3", "B3", "E4", "G#4", "B4"):
        mix(buf, tone(note(name), 1.9, "saw", 0.02, 0.6, vibrato=0.004), 0.72, 0.12)
    mix(buf, music.bell(note("E6"), 1.6, 2.0, 2.0, 0.7), 0.72, 0.25)
    mix(buf, shaped([math.sin(TAU * 55 * i / RATE) for i in range(int(0.6 * RATE))], 0.003, 0.25), 0.72, 0.5)
    return fade_out(normalise(buf, 0.8), 0.4)


def race_complete():
    """The fanfare once, then the panel music: the sampler loop starts where the fanfare has ended."""
    intro = fanfare()
    blocks = -(-len(intro) // SAMPLES_PER_BLOCK)
    intro = intro + [0.0] * (blocks * SAMPLES_PER_BLOCK - len(intro))
    return intro + music.panel_loop(), len(intro)


MUSIC = {f"race_{key}": (lambda k=key: music.race_song(k)) for key in music.THEMES}
MUSIC["garage_music"] = music.garage_song
EFFECTS = {"engine_loop": engine_loop, "collision": collision, "crash": crash, "crowd_cheer": crowd_cheer,
           "level_start": level_start, "ui_click": ui_click, "coin_tick": coin_tick, "nos_whoosh": nos_whoosh,
           "splash_sting": splash_sting}


def report(name, frames, size):
    print(f"{name}.wav {frames / RATE:.2f} s, {size // 1024} KiB")


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, make in EFFECTS.items():
        buf = make()
        report(name, len(buf), write_pcm(OUT / f"{name}.wav", buf))
    for name, make in MUSIC.items():
        buf = make()
        report(name, len(buf), write_adpcm(OUT / f"{name}.wav", buf))
    buf, loop = race_complete()
    report("race_complete", len(buf), write_adpcm(OUT / "race_complete.wav", buf, loop_start=loop))


if __name__ == "__main__":
    main()
