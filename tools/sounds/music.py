"""The game's music: a race track per theme, the garage theme and the quiet music under the
level-complete panel. Each is a loop of whole bars mixed into a wrapping buffer (a note that rings past
the end goes on at the start), a whole number of ADPCM blocks long, so it joins without a click.
Melodies come from a seeded walk over the theme's scale, so a re-run writes the same notes.
"""
import random

from synth import (RATE, bass_note, bell, hat, kick, mix_at, note, pad, pluck, pulse_note, saw_note, snare,
                   to_rms, tom)
from wav import SAMPLES_PER_BLOCK


class Song:
    """A loop of `bars` bars of four beats at about `bpm`: the tempo is nudged so the loop is whole blocks."""

    def __init__(self, bpm, bars, seed):
        blocks = round(bars * 4 * 60 / bpm * RATE / SAMPLES_PER_BLOCK)
        self.frames = blocks * SAMPLES_PER_BLOCK
        self.beats = bars * 4
        self.beat = self.frames / self.beats  # samples per beat
        self.buf = [0.0] * self.frames
        self.rng = random.Random(seed)
        self.seed = seed
        self._cache = {}

    def seconds(self, beats):
        return beats * self.beat / RATE

    def sound(self, key, make):
        """A note rendered once and reused."""
        if key not in self._cache:
            self._cache[key] = make()
        return self._cache[key]

    def play(self, beat, sound, gain):
        mix_at(self.buf, sound, int(round(beat * self.beat)), gain)


def melody(song, bars, chords, scale, rhythm_choices, low="A3", high="E5"):
    """(beat, note name, beats long) for `bars` bars over `chords` (one per bar): a seeded walk that
    lands on a chord tone on the beat and steps along the scale between."""
    pool = [f"{n}{o}" for o in range(2, 7) for n in scale if note(low) <= note(f"{n}{o}") <= note(high)]
    out, k = [], len(pool) // 2
    for bar in range(bars):
        tones = [t[:-1] for t in chords[bar % len(chords)]]
        rhythm = song.rng.choice(rhythm_choices)
        for at, length in rhythm:
            if at == int(at):  # on the beat: the nearest chord tone
                near = sorted(range(len(pool)), key=lambda i: (abs(i - k), i))
                k = next((i for i in near if pool[i][:-1] in tones), k)
            else:
                k = max(0, min(len(pool) - 1, k + song.rng.choice([-2, -1, -1, 1, 1, 2])))
            out.append((bar * 4 + at, pool[k], length))
    return out


# Rhythms of one bar: (beat, beats long).
RIFFS = [
    [(0, 1), (1, 0.5), (1.5, 0.5), (2, 1.5), (3.5, 0.5)],
    [(0, 0.5), (0.5, 0.5), (1, 1), (2.5, 0.5), (3, 1)],
    [(0, 1.5), (1.5, 0.5), (2, 0.5), (2.5, 0.5), (3, 1)],
    [(0, 0.75), (0.75, 0.75), (1.5, 0.5), (2, 2)],
]
SPARSE = [[(0, 2), (2, 2)], [(0, 1), (1.5, 2.5)], [(0, 3), (3, 1)]]


def drums(song, style, bars_quiet=()):
    rng = random.Random(song.seed + 1)
    k, sn, ht, oh = kick(), snare(rng), hat(rng), hat(rng, open_=True)
    clap = snare(rng, 0.3, 240)
    toms = {hz: tom(hz) for hz in (90, 130, 180)}
    for bar in range(song.beats // 4):
        b = bar * 4
        quiet = bar in bars_quiet
        last = bar == song.beats // 4 - 1
        if style == "pop":
            for at in (0, 2) if not quiet else (0,):
                song.play(b + at, k, 0.9)
            if not quiet:
                song.play(b + 2.5, k, 0.5)
                for at in (1, 3):
                    song.play(b + at, sn, 0.55)
            for e in range(8):
                song.play(b + e / 2, ht, 0.18 if e % 2 else 0.26)
            if bar % 4 == 3:
                song.play(b + 3.5, oh, 0.2)
        elif style == "synth":
            for at in range(4):
                song.play(b + at, k, 0.85 if not quiet or at == 0 else 0.0)
            if not quiet:
                for at in (1, 3):
                    song.play(b + at, clap, 0.5)
            for e in range(16):
                song.play(b + e / 4, ht, 0.1 if e % 2 else 0.16)
        elif style == "desert":
            song.play(b, k, 0.9)
            song.play(b + 2, k, 0.7)
            if not quiet:
                for at, hz, g in ((0.75, 180, 0.35), (1.5, 130, 0.45), (2.5, 130, 0.35), (3, 90, 0.5),
                                  (3.5, 90, 0.4)):
                    song.play(b + at, toms[hz], g)
                for at in (1, 3):
                    song.play(b + at, clap, 0.35)
            for e in range(16):
                song.play(b + e / 4, ht, 0.08 if e % 2 else 0.13)
        elif style == "cloud":
            for at in range(4):
                song.play(b + at, k, 0.75 if not quiet or at % 2 == 0 else 0.0)
            if not quiet:
                for at in (1, 3):
                    song.play(b + at, clap, 0.3)
            for at in range(4):
                song.play(b + at + 0.5, oh, 0.14)
        elif style == "garage":
            song.play(b, k, 0.6)
            song.play(b + 2.5, k, 0.4)
            for at in (1, 3):
                song.play(b + at, sn, 0.22)
            for e in range(8):  # swung eighths
                song.play(b + e // 2 + (0.66 if e % 2 else 0), ht, 0.08 if e % 2 else 0.12)
        if last and style != "garage":  # a fill into the top of the loop
            for e in range(4):
                song.play(b + 3 + e / 4, sn, 0.2 + 0.1 * e)


# The themes: tempo, the chords of the A and B sections (one per bar: bass root, then the chord),
# the melody's scale and voice, the arpeggio's voice and the drums.
THEMES = {
    "sea": {"bpm": 124, "scale": "A C D E G".split(), "lead": "pulse", "arp": "pluck", "drums": "pop",
            "a": [("A2", ["A3", "C4", "E4"]), ("F2", ["F3", "A3", "C4"]), ("C3", ["C4", "E4", "G4"]),
                  ("G2", ["G3", "B3", "D4"])],
            "b": [("F2", ["F3", "A3", "C4"]), ("G2", ["G3", "B3", "D4"]), ("A2", ["A3", "C4", "E4"]),
                  ("E2", ["E3", "G#3", "B3"])]},
    "meta": {"bpm": 112, "scale": "F# G# A B C# E".split(), "lead": "saw", "arp": "pulse", "drums": "synth",
             "a": [("F#2", ["F#3", "A3", "C#4"]), ("D2", ["D3", "F#3", "A3"]), ("A2", ["A3", "C#4", "E4"]),
                   ("E2", ["E3", "G#3", "B3"])],
             "b": [("B1", ["B2", "D3", "F#3"]), ("D2", ["D3", "F#3", "A3"]), ("E2", ["E3", "G#3", "B3"]),
                   ("C#2", ["C#3", "F3", "G#3"])]},
    "desert": {"bpm": 120, "scale": "D D# F# G A A# C".split(), "lead": "pluck", "arp": "pluck", "drums": "desert",
               "a": [("D2", ["D3", "F#3", "A3"]), ("D#2", ["D#3", "G3", "A#3"]), ("D2", ["D3", "F#3", "A3"]),
                     ("C2", ["C3", "D#3", "G3"])],
               "b": [("G2", ["G3", "A#3", "D4"]), ("D#2", ["D#3", "G3", "A#3"]), ("D2", ["D3", "F#3", "A3"]),
                     ("D2", ["D3", "F#3", "A3"])]},
    "cloud": {"bpm": 126, "scale": "E F# G# B C#".split(), "lead": "bell", "arp": "bell", "drums": "cloud",
              "a": [("E2", ["E3", "G#3", "B3"]), ("B1", ["B2", "D#3", "F#3"]), ("C#2", ["C#3", "E3", "G#3"]),
                    ("A1", ["A2", "C#3", "E3"])],
              "b": [("A1", ["A2", "C#3", "E3"]), ("B1", ["B2", "D#3", "F#3"]), ("G#1", ["G#2", "C3", "D#3"]),
                    ("C#2", ["C#3", "E3", "G#3"])]},
}


def voice(song, kind, name, beats):
    hz = note(name)
    seconds = song.seconds(beats)
    if kind == "pulse":
        return song.sound(("pulse", name, beats), lambda: pulse_note(hz, seconds, 0.3, 2800, release=seconds * 0.5))
    if kind == "saw":
        return song.sound(("saw", name, beats), lambda: saw_note(hz, seconds, 2400, 0.01, seconds * 0.5, 0.0, 0.004))
    if kind == "pluck":
        return song.sound(("pluck", name, beats), lambda: pluck(hz, max(seconds, 0.35), sum(map(ord, name)), 0.997))
    return song.sound(("bell", name, beats), lambda: bell(hz, max(seconds, 0.6), 2.0, 2.0, max(seconds, 0.5)))


def race_song(key):
    """16 bars: A with arpeggios, A with the tune, B with the tune and a pad, then a quieter A that
    builds back into the top."""
    t = THEMES[key]
    song = Song(t["bpm"], 16, sum(map(ord, key)))
    sections = [t["a"], t["a"], t["b"], t["a"]]
    chords = [c for s in sections for c in s]
    for bar, (root, chord) in enumerate(chords):
        b = bar * 4
        quiet = bar >= 12
        # Bass: eighths on the root, the octave on the off-beats.
        for e in range(8):
            name = root if e % 2 == 0 else root[:-1] + str(int(root[-1]) + 1)
            s = song.sound(("bass", name), lambda n=name: bass_note(note(n), song.seconds(0.5)))
            song.play(b + e / 2, s, (0.5 if e % 2 == 0 else 0.32) * (0.7 if quiet else 1))
        # Arpeggio: sixteenths up and down the chord, an octave up on every fourth.
        for s16 in range(16):
            if quiet and s16 % 2:
                continue
            name = chord[[0, 1, 2, 1][s16 % 4]]
            if s16 % 4 == 3:
                name = name[:-1] + str(int(name[-1]) + 1)
            song.play(b + s16 / 4, voice(song, t["arp"], name, 0.25), 0.14)
        if bar >= 8:
            song.play(b, song.sound(("pad", bar % 4, key), lambda c=chord: pad([note(n) for n in c],
                                                                                song.seconds(4))), 0.22)
    tune = melody(song, 4, [c for _, c in t["a"]], t["scale"], RIFFS)
    answer = melody(song, 4, [c for _, c in t["b"]], t["scale"], RIFFS)
    for start, line in ((16, tune), (32, answer)):
        for beat, name, length in line:
            song.play(start + beat, voice(song, t["lead"], name, length), 0.3)
    drums(song, t["drums"], bars_quiet=range(12, 15))
    return to_rms(song.buf, -17, 0.9)


def garage_song():
    """The garage: a slow, warm loop of seventh chords under a bell tune, light drums."""
    song = Song(92, 12, 7)
    chords = [("C2", ["C3", "E3", "G3", "B3"]), ("A1", ["A2", "C3", "E3", "G3"]), ("D2", ["D3", "F3", "A3", "C4"]),
              ("G1", ["G2", "B2", "D3", "F3"])]
    for bar in range(12):
        root, chord = chords[bar % 4]
        b = bar * 4
        bass = song.sound(("bass", root), lambda r=root: bass_note(note(r), song.seconds(1.5)))
        song.play(b, bass, 0.45)
        song.play(b + 2.5, bass, 0.3)
        for at in (0, 1.5, 2.5):  # the chord, struck like an electric piano
            for n in chord:
                s = song.sound(("key", n), lambda h=note(n): bell(h, song.seconds(1.5), 1.0, 0.8, 0.5))
                song.play(b + at, s, 0.07)
    tune = melody(song, 8, [c for _, c in chords], "C D E G A".split(), SPARSE, "E4", "A5")
    for beat, name, length in tune:
        s = song.sound(("lead", name, length), lambda h=note(name), l=length: bell(h, song.seconds(l), 3.0, 1.5, 0.8))
        song.play(16 + beat, s, 0.16)
    drums(song, "garage")
    return to_rms(song.buf, -20, 0.85)


def panel_loop():
    """Under the level-complete panel: soft chords and a bell line in the fanfare's key, no drums."""
    song = Song(100, 8, 11)
    chords = [("C2", ["C3", "E3", "G3"]), ("A1", ["A2", "C3", "E3"]), ("F1", ["F2", "A2", "C3"]),
              ("G1", ["G2", "B2", "D3"])]
    for bar in range(8):
        root, chord = chords[bar % 4]
        b = bar * 4
        song.play(b, song.sound(("pad", bar % 4), lambda c=chord: pad([note(n) * 2 for n in c], song.seconds(4), 900,
                                                                       0.6, 0.9)), 0.3)
        song.play(b, song.sound(("bass", root), lambda r=root: bass_note(note(r), song.seconds(3))), 0.25)
        for q in range(4):
            n = chord[q % 3]
            n = n[:-1] + str(int(n[-1]) + 2)
            song.play(b + q, song.sound(("bell", n), lambda h=note(n): bell(h, song.seconds(1.2), 2.0, 1.2, 0.6)), 0.1)
    return to_rms(song.buf, -25, 0.6)
