#!/usr/bin/env python3
"""The loudness of every clip in content/sounds/ and of the race's mix, as the scenes play them.

For each clip: length, format, size, RMS and peak (dBFS), the loudest 300 ms (RMS, dBFS) and, for a
loop, how the step across its join ranks among the clip's own steps between samples (a percentile: 100
would be a jump bigger than any in the music, a click). Then the race mix: the
race music and the engine loop at the volumes the scenes and car templates give their sources, and
how far the crash and the other effects stand above it (their loudest 300 ms against the mix's RMS).

    python3 tools/sounds/loudness.py [--out tools/sounds/loudness.md] [--sounds DIR]
"""
import argparse
import bisect
import json
import math
from pathlib import Path

from wav import read

ROOT = Path(__file__).resolve().parents[2]
WINDOW = 0.3  # seconds: about how long a hit takes to register as loud
LOOPS = {"engine_loop", "race_music", "race_sea", "race_meta", "race_desert", "race_cloud", "garage_music",
         "race_complete"}


def db(v):
    return 20 * math.log10(max(v, 1e-9))


def rms(buf):
    return math.sqrt(sum(v * v for v in buf) / max(1, len(buf)))


def loudest(buf, rate):
    n = int(WINDOW * rate)
    if len(buf) <= n:
        return rms(buf)
    sq = [v * v for v in buf]
    acc = sum(sq[:n])
    best = acc
    for i in range(n, len(buf)):
        acc += sq[i] - sq[i - n]
        best = max(best, acc)
    return math.sqrt(best / n)


def source_volume(obj_list, path):
    """The volume of the AudioSource at `path` (object names) in a scene's object list."""
    head, _, rest = path.partition("/")
    o = next(o for o in obj_list if o.get("name") == head)
    if rest:
        return source_volume(o.get("children", []), rest)
    return next(c for c in o["components"] if c["type"] == "AudioSource").get("volume", 1.0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sounds", default=str(ROOT / "content/sounds"))
    ap.add_argument("--content", default=str(ROOT / "content"))
    ap.add_argument("--out", default=str(Path(__file__).with_name("loudness.md")))
    ap.add_argument("--title", default="content/sounds")
    args = ap.parse_args()
    clips = {}
    rows = ["| clip | seconds | format | KiB | RMS dBFS | peak dBFS | loudest 300 ms dBFS | loop join (percentile of steps) |",
            "|---|---|---|---|---|---|---|---|"]
    for f in sorted(Path(args.sounds).glob("*.wav")):
        buf, rate, kind, loop = read(f)
        clips[f.stem] = buf
        join = "-"
        if f.stem in LOOPS:
            start = loop or 0
            steps = sorted(abs(buf[i + 1] - buf[i]) for i in range(start, len(buf) - 1))
            rank = 100 * bisect.bisect(steps, abs(buf[start] - buf[-1])) / len(steps)
            join = f"{rank:.0f}" + (f" (loops from {start / rate:.2f} s)" if loop else "")
        rows.append(f"| {f.stem} | {len(buf) / rate:.2f} | {kind} | {f.stat().st_size // 1024} | {db(rms(buf)):.1f} | "
                    f"{db(max(abs(v) for v in buf)):.1f} | {db(loudest(buf, rate)):.1f} | {join} |")
    total = sum(f.stat().st_size for f in Path(args.sounds).glob("*.wav"))

    out = [f"# Loudness: {args.title}", "", "Made by `python3 tools/sounds/loudness.py`.", "", *rows, "",
           f"All clips: {total / 1024:.0f} KiB.", ""]
    content = Path(args.content)
    scene = json.loads((content / "scenes/GamePlaySea.json").read_text())["objects"]
    car = json.loads((content / "templates/cars/rookie.json").read_text())
    music_vol = source_volume(scene, "SoundManager/Music")
    fx_vol = source_volume(scene, "SoundManager/Effects")
    engine_vol = next(c for c in car["components"] if c["type"] == "AudioSource").get("volume", 1.0)
    try:
        nos_vol = source_volume(car["children"], "NosEffects/Whoosh")
    except StopIteration:
        nos_vol = fx_vol
    music = next((clips[k] for k in ("race_sea", "race_music") if k in clips), None)
    if music and "engine_loop" in clips:
        mix_rms = math.sqrt((rms(music) * music_vol) ** 2 + (rms(clips["engine_loop"]) * engine_vol) ** 2)
        out += ["## The race mix", "",
                f"Sources as the scenes set them: music {music_vol:g}, engine loop {engine_vol:g}, effects {fx_vol:g}, "
                f"NOS {nos_vol:g}. "
                f"The mix (race music and engine loop, summed in power) is {db(mix_rms):.1f} dBFS RMS.", "",
                "| effect | loudest 300 ms over the mix, dB |", "|---|---|"]
        for k in ("crash", "collision", "crowd_cheer", "nos_whoosh"):
            if k in clips:
                vol = nos_vol if k == "nos_whoosh" else fx_vol
                out.append(f"| {k} | {db(loudest(clips[k], 22050) * vol) - db(mix_rms):+.1f} |")
        out.append("")
    Path(args.out).write_text("\n".join(out))
    print("\n".join(out))


if __name__ == "__main__":
    main()
