#!/usr/bin/env python3
"""Hold-only races: a player who holds the screen from the start button on and never steers,
on every level 1 … 20, once per seed, headless. Prints the losses, the crashes per race and the
races that kept crashing (where a crashed car could not get going again), each with the travelled
distances of its crashes.

    python3 bench/autoplay/hold_only.py [--seeds 50] [--bin build/release/app/turbolanes]
"""
import argparse
import concurrent.futures
import json
import shutil
import subprocess
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SAMPLE = 0.25  # seconds between reads: a reset lasts about 2 s, so none is missed
LIMIT = 150    # seconds of racing


def race(binary, level, seed):
    work = Path(tempfile.mkdtemp(prefix=f"tl-hold-{level}-{seed}-"))
    steps = [{"set": {"pref": "Level", "value": level}}, {"wait": 3.5},
             {"click": "Canvas/SwipeUI/StartButton"}, {"hold": True}]
    for _ in range(int(LIMIT / SAMPLE)):
        steps += [{"wait": SAMPLE},
                  {"read": {"object": "FollowerTarget", "component": "FollowerController", "field": "crashed"}},
                  {"read": {"object": "FollowerTarget", "component": "splineMove", "field": "distTravelled"}}]
    steps += [{"read": {"state": "gameFinished"}}, {"read": {"state": "gameFailed"}}]
    (work / "script.json").write_text(json.dumps(steps))
    subprocess.run([binary, "--headless", "--quiet", "--seed", str(seed), "--data-dir", str(work / "data"),
                    "--trace", str(work / "trace.jsonl"), "--script", str(work / "script.json")],
                   check=True, stderr=subprocess.DEVNULL)
    reads = [json.loads(l)["value"] for l in (work / "trace.jsonl").read_text().splitlines() if '"kind":"read"' in l]
    shutil.rmtree(work)
    crashed, dist = reads[:-2:2], reads[1:-2:2]
    at = [round(dist[i]) for i in range(len(crashed)) if crashed[i] and (i == 0 or not crashed[i - 1])]
    return {"level": level, "seed": seed, "finished": reads[-2], "failed": reads[-1], "crashes": at}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seeds", type=int, default=50)
    ap.add_argument("--bin", default=str(ROOT / "build/release/app/turbolanes"))
    ap.add_argument("--jobs", type=int, default=6)
    args = ap.parse_args()
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        runs = list(ex.map(lambda a: race(args.bin, *a),
                           [(l, s) for l in range(1, 21) for s in range(1, args.seeds + 1)]))
    crashes = sum(len(r["crashes"]) for r in runs)
    lost = [r for r in runs if r["failed"]]
    stuck = [r for r in runs if len(r["crashes"]) >= 12 or not (r["finished"] or r["failed"])]
    print(f"{len(runs)} races: {len(lost)} lost, {sum(1 for r in runs if not (r['finished'] or r['failed']))} "
          f"neither finished nor lost in {LIMIT} s, {crashes / len(runs):.2f} crashes per race, "
          f"{len(stuck)} with 12 crashes or more")
    for r in lost + [r for r in stuck if r not in lost]:
        print(f"  level {r['level']} seed {r['seed']}: {'lost' if r['failed'] else 'finished' if r['finished'] else 'neither'}, "
              f"{len(r['crashes'])} crashes at {r['crashes']}")


if __name__ == "__main__":
    main()
