#!/usr/bin/env python3
"""How hard the game plays: the autoplay bot plays from a fresh start once per seed (ads declined,
headless), and this writes the per-level table and its picture.

    python3 tools/balance/balance.py [--seeds 25] [--levels 20] [--out bench/results/balance]

Each seed's run goes on until the bot has left level --levels behind (a lost race is retried, as a
player would), so every level is played at least once per seed. Won means first over the line,
lost means last (the level is retried). Writes, in --out:
  table.md      the per-level table (places, race time, crashes and their causes, NOS, coins, ads),
                per theme and for the levels past --levels that the runs reached
  balance.json  the table's figures and every crash spot, the input of the picture
  balance.png   won and lost by level, crashes per race, crash spots on each track's map (the
                player's, and the opponents' as small violet dots)
"""
import argparse
import collections
import concurrent.futures
import json
import statistics
import subprocess
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
THEMES = {"GamePlaySea": "sea", "GamePlayMetaVerse": "meta", "DesertGamePlay": "desert", "GamePlayCloudy": "cloud"}
HARD = {"Rock", "Barrier"}


def run(binary, content, seed, plays, ads):
    with tempfile.TemporaryDirectory(prefix=f"tl-balance-{seed}-") as work:
        report = Path(work) / "report.json"
        subprocess.run([binary, "--headless", "--quiet", "--autoplay", "--levels", str(plays), "--ads", ads,
                        "--seed", str(seed), "--data-dir", str(Path(work) / "data"), "--report-file", str(report),
                        "--content", str(content)],
                       check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return json.loads(report.read_text())["levels"]


def row(label, theme, races):
    n = len(races)
    finished = [r for r in races if r["result"] == "finished"]
    spots = [s for r in races for s in r["crash_spots"]]
    return {
        "label": label, "theme": theme, "races": n,
        "win": sum(r["result"] == "finished" and r["place"] == 1 for r in races) / n,
        "lost": sum(r["result"] == "failed" for r in races) / n,
        "place": statistics.mean(r["place"] for r in races),
        "time": statistics.median(r["race_time"] for r in finished) if finished else 0,
        "lead": statistics.median(r["lead"] for r in races),
        "crashes": sum(r["crashes"] for r in races) / n,
        "obstacle": sum(s["cause"] in HARD for s in spots) / n,
        "road": sum(s["cause"] not in HARD for s in spots) / n,
        "rivals": sum(r["opponent_crashes"] for r in races) / n,
        "nos": sum(r["nos_used"] for r in races) / n,
        "nos_left": sum(r["nos_left"] for r in races) / n,
        "coins": sum(r["coins_after"] - r["coins_before"] for r in races) / n,
        "ads": sum(r["ads_shown"] for r in races) / n,
    }


def table(rows, title):
    out = [f"## {title}", "",
           "| level | theme | races | won | lost | mean place | race s (median) | lead (median) | crashes | "
           "on obstacles | road lost | opponents' crashes | NOS used | NOS left | coins | ads |",
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        out.append(f"| {r['label']} | {r['theme']} | {r['races']} | {r['win']:.0%} | {r['lost']:.0%} | "
                   f"{r['place']:.2f} | {r['time']:.1f} | {r['lead']:+.0f} | {r['crashes']:.2f} | "
                   f"{r['obstacle']:.2f} | {r['road']:.2f} | {r['rivals']:.2f} | {r['nos']:.2f} | {r['nos_left']:.1f} | {r['coins']:.0f} | {r['ads']:.2f} |")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seeds", type=int, default=25)
    ap.add_argument("--levels", type=int, default=20, help="levels every run plays through")
    ap.add_argument("--plays", type=int, default=0, help="races per run (default: twice --levels)")
    ap.add_argument("--ads", default="decline", choices=["decline", "accept"])
    ap.add_argument("--bin", default=str(ROOT / "build/release/app/turbolanes"))
    ap.add_argument("--picture-bin", default=str(ROOT / "build/release/tools/balance-picture"))
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--out", default=str(ROOT / "bench/results/balance"))
    ap.add_argument("--title", default="")
    ap.add_argument("--content", default=str(ROOT / "content"), help="content folder the game reads")
    args = ap.parse_args()
    plays = args.plays or 2 * args.levels
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        runs = list(ex.map(lambda s: run(args.bin, args.content, s, plays, args.ads), range(1, args.seeds + 1)))
    by_level = collections.defaultdict(list)
    beyond = []
    short = 0
    for races in runs:
        cut = [r for r in races if r["result"] in ("finished", "failed")]
        if not any(r["level"] == args.levels and r["result"] == "finished" for r in cut):
            short += 1
        for r in cut:
            (by_level[r["level"]] if r["level"] <= args.levels else beyond).append(r)

    levels = []
    for lv in sorted(by_level):
        races = by_level[lv]
        levels.append(row(str(lv), THEMES.get(races[0]["scene"], "?"), races))
    themes = []
    for scene, key in THEMES.items():
        races = [r for lv in by_level for r in by_level[lv] if r["scene"] == scene]
        if races:
            themes.append(row(key, key, races))
    extra = [row(f"{args.levels + 1}+", "mixed", beyond)] if beyond else []

    title = args.title or f"{args.seeds} seeds, ads {args.ads}"
    md = [f"# Balance: {title}", "",
          f"The bot from a fresh start, seeds 1 … {args.seeds}, `--ads {args.ads}`, {plays} races per run; "
          f"won = first over the line, lost = last (retried). {short} runs did not get past level {args.levels}.",
          "", table(levels, "By level"), table(themes, "By theme")]
    if extra:
        md.append(table(extra, f"Past level {args.levels} (the levels the runs reached)"))
    (out / "table.md").write_text("\n".join(md))

    spots, rivals = collections.defaultdict(list), collections.defaultdict(list)
    counts = collections.Counter()
    for lv in by_level:
        for r in by_level[lv]:
            counts[r["track_file"]] += 1
            for s in r["crash_spots"]:
                spots[r["track_file"]].append([s["at"], s["x"], 1 if s["cause"] in HARD else 0])
            for s in r["opponent_crash_spots"]:
                rivals[r["track_file"]].append([s["at"], s["x"], 1 if s["cause"] == "obstacle" else 0])
    tracks = []
    for lv in levels:
        races = by_level[int(lv["label"])]
        f = races[0]["track_file"]
        if any(t["file"] == f for t in tracks):
            continue
        tracks.append({"file": f, "title": f"{lv['label']}  {Path(f).stem}",
                       "note": f"{len(spots[f])} in {counts[f]}", "spots": spots[f], "rivals": rivals[f]})
    doc = {"title": f"Balance: {title}", "levels": levels + extra, "themes": themes, "tracks": tracks}
    (out / "balance.json").write_text(json.dumps(doc, indent=1) + "\n")
    subprocess.run([args.picture_bin, str(out / "balance.json"), str(out / "balance.png"),
                    "--font", str(ROOT / "content/fonts/Comfortaa-Bold.ttf"), "--content", args.content],
                   check=True)
    print(table(themes, "By theme"))
    print(f"wrote {out}/table.md, balance.json, balance.png")


if __name__ == "__main__":
    main()
