#!/usr/bin/env python3
"""Damaged copies of the UI font, and the windowed game started once with each of them.

The copies: the font emptied or cut short, table directory entries sent far away or made too long,
directory bytes flipped, and bytes of glyf, loca, GPOS, cmap and hmtx overwritten or zeroed; the
same copies every run (a fixed seed). With --game, each copy replaces the font in a copy of the
content folder and the game runs offscreen for a few frames; a run that ends on a signal (or does
not end) is a crash; one that goes on says whether the font was refused (no text) or drawn.
Prints one line a copy and the counts.

    python3 tools/fonts/damaged_fonts.py --game build/release/app/turbolanes [--frames 30] [--keep DIR]
"""
import argparse
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FONT = "fonts/Comfortaa-Bold.ttf"


def tables(font):
    """Tag -> (directory record offset, table offset, table length)."""
    count = struct.unpack(">H", font[4:6])[0]
    out = {}
    for t in range(count):
        record = 12 + 16 * t
        tag = font[record:record + 4].decode("latin-1")
        offset, length = struct.unpack(">II", font[record + 8:record + 16])
        out[tag] = (record, offset, length)
    return out


def copies(good):
    """(name, bytes) of every damaged copy."""
    rng = random.Random(46)
    dirs = tables(good)
    out = [("empty", b""), ("one byte", good[:1]), ("header only", good[:12])]
    for k in range(1, 11):
        n = len(good) * k // 11
        out.append((f"cut at {k}/11", good[:n]))
    for tag in ("glyf", "loca", "GPOS", "hmtx", "cmap", "head", "hhea", "maxp"):
        record = dirs[tag][0]
        for field, name, value in ((8, "far away", 0xFFFFFF00), (12, "too long", 0x7FFFFFFF)):
            b = bytearray(good)
            b[record + field:record + field + 4] = struct.pack(">I", value)
            out.append((f"{tag} {name}", bytes(b)))
    end = 12 + 16 * len(dirs)
    for i in range(8):
        b = bytearray(good)
        for _ in range(6):
            b[rng.randrange(12, end)] = rng.randrange(256)
        out.append((f"directory flipped {i + 1}", bytes(b)))
    for tag in ("glyf", "loca", "GPOS"):
        _, offset, length = dirs[tag]
        for i in range(2):
            b = bytearray(good)
            for _ in range(64):
                b[offset + rng.randrange(length)] = rng.randrange(256)
            out.append((f"{tag} overwritten {i + 1}", bytes(b)))
    for tag in ("glyf", "loca", "GPOS", "cmap", "hmtx"):
        _, offset, length = dirs[tag]
        b = bytearray(good)
        b[offset:offset + length] = bytes(length)
        out.append((f"{tag} zeroed", bytes(b)))
    return out


def run(game, content, data, frames):
    """'drawn' or 'refused' (the run went on without text), 'exit N', or the signal that ended it."""
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="null")
    cmd = [str(game), "--vsync", "off", "--frame-time", "0.0166667", "--frames", str(frames), "--content",
           str(content), "--data-dir", str(data)]
    try:
        done = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
        code = done.returncode
    except subprocess.TimeoutExpired:
        return "hang"
    if code < 0:
        return signal.Signals(-code).name
    if code >= 128:  # a sanitizer's or a shell's report of a signal
        return f"exit {code} (signal)"
    if code != 0:
        return f"exit {code}"
    return "refused" if b"text will not show" in done.stderr else "drawn"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", type=Path, help="the game to start with each copy")
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--content", type=Path, default=ROOT / "content")
    parser.add_argument("--keep", type=Path, help="also write the copies into this folder")
    args = parser.parse_args()
    good = (args.content / FONT).read_bytes()
    all_copies = copies(good)
    if args.keep:
        args.keep.mkdir(parents=True, exist_ok=True)
        for name, b in all_copies:
            (args.keep / (name.replace(" ", "-").replace("/", "of") + ".ttf")).write_bytes(b)
    if not args.game:
        print(f"{len(all_copies)} copies")
        return 0
    work = Path(tempfile.mkdtemp(prefix="tl-damaged-fonts-"))
    try:
        content = work / "content"
        (content / "fonts").mkdir(parents=True)
        for entry in args.content.iterdir():
            if entry.name != "fonts":
                (content / entry.name).symlink_to(entry.resolve())
        crashed = 0
        counts = {}
        for i, (name, b) in enumerate(all_copies):
            (content / FONT).write_bytes(b)
            result = run(args.game, content, work / f"data-{i}", args.frames)
            crashed += result == "hang" or result.startswith("SIG") or result.endswith("(signal)")
            counts[result] = counts.get(result, 0) + 1
            print(f"{name:24} {len(b):7} bytes  {result}")
        print(f"{crashed} of {len(all_copies)} copies crashed the game; "
              + ", ".join(f"{v} {k}" for k, v in sorted(counts.items())))
        return 1 if crashed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
