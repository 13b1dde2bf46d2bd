#!/usr/bin/env python3
"""Writes the four gameplay scenes, their track descriptions, materials, meshes and templates.

The scenes share the race rig (race_rig.json: level manager, roster, player carrier, cameras,
sound manager, HUD); each adds its theme (atmosphere, ground, scenery) and five tracks under
Levels, built by TrackBuilder from content/tracks/<theme><n>.json. The tracks come from seeded
recipes that grow harder theme by theme (tools/balance/balance.py measures how the bot fares); re-running
rewrites every file it owns, byte for byte. Once tools/sounds/make_sounds.py has made the sounds, it also
binds them: the race's clips and mix here, the garage's music and the splash's sting in place in those
hand-made scenes.

    python3 tools/scenes/make_gameplay_content.py
"""
import copy
import json
import math
import random
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CONTENT = ROOT / "content"


def write(rel, data):
    path = CONTENT / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(data, indent=1) + "\n")


def material(name, color, shader="standard"):
    write(f"materials/{name}.json", {"shader": shader, "color": color})
    return f"materials/{name}.json"


def mesh(name, desc):
    write(f"meshes/{name}.json", desc)
    return f"meshes/{name}.json"


def part(name, mesh_path, mat, position=(0, 0, 0), scale=None):
    o = {"name": name, "position": list(position),
         "components": [{"type": "MeshRenderer", "mesh": mesh_path, "materials": [mat], "castShadows": False}]}
    if scale is not None:
        o["scale"] = scale
    return o


# ---- shared track props ---------------------------------------------------------------------

def props():
    cone_m = mesh("track_cone", {"cylinder": {"radius": 0.25, "height": 0.8, "segments": 10}})
    box1 = mesh("track_box", {"box": [1, 1, 1]})
    write("templates/track/cone.json", {
        "name": "Cone", "tag": "Obstacle",
        "components": [{"type": "Rigidbody", "isKinematic": True, "mass": 2},
                       {"type": "BoxCollider", "center": [0, 0.4, 0], "size": [0.6, 0.8, 0.6]},
                       {"type": "Obstacle"}],
        "children": [part("Model", cone_m, material("track_cone", "#ff7a1a"), (0, 0.4, 0))]})
    write("templates/track/crate.json", {
        "name": "Crate", "tag": "Obstacle",
        "components": [{"type": "Rigidbody", "isKinematic": True, "mass": 8},
                       {"type": "BoxCollider", "center": [0, 0.5, 0], "size": [1, 1, 1]},
                       {"type": "Obstacle"}],
        "children": [part("Model", box1, material("track_crate", "#a8743c"), (0, 0.5, 0))]})
    write("templates/track/rock.json", {
        "name": "Rock", "tag": "HardObstacle",
        "components": [{"type": "BoxCollider", "center": [0, 0.6, 0], "size": [1.6, 1.2, 1.6]}],
        "children": [part("Model", box1, material("track_rock", "#6f6a64"), (0, 0.6, 0), [1.6, 1.2, 1.6])]})
    write("templates/track/barrier.json", {
        "name": "Barrier", "tag": "HardObstacle",
        "components": [{"type": "BoxCollider", "center": [0, 0.5, 0], "size": [1, 1, 0.6]}],
        "children": [part("Model", box1, material("track_barrier", "#e8322b"), (0, 0.5, 0), [1, 1, 0.6]),
                     part("Stripe", box1, material("track_barrier_stripe", "#ffffff"), (0, 0.75, 0),
                          [1.02, 0.2, 0.62])]})
    write("templates/track/nos.json", {
        "name": "Nos", "tag": "Nos_rwdAds", "layer": 2,
        "components": [{"type": "BoxCollider", "isTrigger": True, "center": [0, 0.8, 0], "size": [1.6, 1.6, 1.6]}],
        "children": [part("Model", mesh("track_nos", {"cylinder": {"radius": 0.35, "height": 1.2, "segments": 12}}),
                          material("track_nos", "#20d8ff"), (0, 0.9, 0))]})
    write("templates/track/ad.json", {
        "name": "AdPoint", "tag": "InterstitialAds", "layer": 2,
        "components": [{"type": "BoxCollider", "isTrigger": True, "center": [0, 2, 0], "size": [1, 4, 1]}]})


# ---- themes --------------------------------------------------------------------------------

def scenery_template(name, layer, children):
    write(f"templates/scenery/{name}.json", {"name": name.title().replace("_", ""), "layer": layer,
                                              "children": children})
    return f"templates/scenery/{name}.json"


def themes():
    box1 = "meshes/track_box.json"
    cyl = mesh("scenery_cylinder", {"cylinder": {"radius": 0.5, "height": 1, "segments": 16}})
    ground = None  # sized to each scene's tracks by ground_mesh()
    T = {}

    # Sea: bridges over open water, islands, palms and buoys.
    sea = {
        "scene": "GamePlaySea", "key": "sea", "groundY": -5, "pillars": 16, "rails": False,
        "atmosphere": {"ambientLight": [0.5, 0.56, 0.62, 1], "skyColor": "#7fc8f8", "fog": True,
                       "fogColor": "#bfe3f7", "fogMode": "linear", "fogStartDistance": 150, "fogEndDistance": 560},
        "sun": [50, -30, 0], "sunColor": "#fff4dc",
        "road": material("sea_road", "#59626e"), "ramp": material("sea_ramp", "#f2c14e"),
        "rail": material("sea_rail", "#ffffff"), "tunnel": material("sea_tunnel", "#3d5a6c"),
        "rib": material("sea_tunnel_rib", "#f2c14e"),
        "line": material("sea_line", "#ffffff"), "pillar": material("sea_pillar", "#cfc6b4"),
        "ground": ("Water", ground, material("sea_water", "#1f6fa8")),
        "scenery": [
            {"template": scenery_template("palm", 8, [
                part("Trunk", cyl, material("sea_trunk", "#8b5a2b"), (0, 2, 0), [0.5, 4, 0.5]),
                part("Leaves", box1, material("sea_leaves", "#2e8b57"), (0, 4.2, 0), [3.2, 0.3, 3.2])]),
             "every": 34, "offset": 9, "jitter": 1.5, "scale": [0.8, 1.3], "ground": True},
            {"template": scenery_template("buoy", 8, [
                part("Float", cyl, material("sea_buoy", "#e63946"), (0, 0.5, 0), [0.9, 1.2, 0.9])]),
             "every": 45, "offset": 16, "jitter": 4, "ground": True},
            {"template": scenery_template("island", 9, [
                part("Sand", cyl, material("sea_sand", "#e8d49a"), (0, 0.5, 0), [24, 2, 24]),
                part("Grass", cyl, material("sea_grass", "#4caf50"), (0, 1.6, 0), [14, 1.2, 14])]),
             "every": 140, "offset": 45, "jitter": 12, "scale": [0.7, 1.4], "ground": True},
        ],
    }
    # Meta-verse: a neon grid under floating roads with glowing rails.
    meta = {
        "scene": "GamePlayMetaVerse", "key": "meta", "groundY": -8, "pillars": 24, "rails": True, "darkSky": True,
        "atmosphere": {"ambientLight": [0.35, 0.25, 0.5, 1], "skyColor": "#12002b", "fog": True,
                       "fogColor": "#2b0a4f", "fogMode": "exponentialSquared", "fogDensity": 0.004},
        "sun": [60, 20, 0], "sunColor": "#b18cff",
        "road": material("meta_road", "#1a1033"), "ramp": material("meta_ramp", "#ff2fd6"),
        "rail": material("meta_rail", "#00f0ff"), "tunnel": material("meta_tunnel", "#5b23c4", "unlit"),
        "rib": material("meta_tunnel_rib", "#00f0ff", "unlit"),
        "line": material("meta_line", "#00f0ff"), "pillar": material("meta_pillar", "#3b1f7a"),
        "ground": ("Grid", ground, material("meta_ground", "#0b0620")),
        "grid": material("meta_grid", "#00e5ff"),
        "scenery": [
            {"template": scenery_template("neon_pillar", 9, [
                part("Column", box1, material("meta_neon_pillar", "#ff3cf0"), (0, 6, 0), [0.6, 12, 0.6])]),
             "every": 40, "offset": 11, "jitter": 2, "scale": [0.8, 1.6], "ground": True},
            {"template": scenery_template("grid_cube", 8, [
                part("Cube", box1, material("meta_cube", "#00f0ff"), (0, 0, 0), [2, 2, 2])]),
             "every": 26, "offset": 14, "jitter": 5, "scale": [0.6, 1.5], "y": 4},
        ],
    }
    # Desert: sand, dunes, canyon walls and cacti.
    desert = {
        "scene": "DesertGamePlay", "key": "desert", "groundY": -1.5, "pillars": 0, "rails": False,
        "atmosphere": {"ambientLight": [0.62, 0.52, 0.4, 1], "skyColor": "#f4c27a", "fog": True,
                       "fogColor": "#f0d3a0", "fogMode": "linear", "fogStartDistance": 110, "fogEndDistance": 440},
        "sun": [35, -60, 0], "sunColor": "#ffe2a8",
        "road": material("desert_road", "#8a6d4e"), "ramp": material("desert_ramp", "#d0492c"),
        "rail": material("desert_rail", "#e0c090"), "tunnel": material("desert_tunnel", "#9c5a35"),
        "rib": material("desert_tunnel_rib", "#f4e1b8"),
        "line": material("desert_line", "#ffffff"), "pillar": material("desert_pillar", "#b07a4a"),
        "ground": ("Sand", ground, material("desert_sand", "#e3b872")),
        "scenery": [
            {"template": scenery_template("cactus", 8, [
                part("Stem", cyl, material("desert_cactus", "#4f8a3c"), (0, 1.5, 0), [0.7, 3, 0.7]),
                part("ArmL", box1, "materials/desert_cactus.json", (-0.6, 1.8, 0), [0.9, 0.35, 0.35]),
                part("ArmR", box1, "materials/desert_cactus.json", (0.6, 2.3, 0), [0.9, 0.35, 0.35])]),
             "every": 22, "offset": 8.5, "jitter": 2.5, "scale": [0.8, 1.4], "ground": True},
            {"template": scenery_template("dune", 9, [
                part("Sand", cyl, material("desert_dune", "#d9a85f"), (0, 0.8, 0), [26, 3, 18])]),
             "every": 90, "offset": 40, "jitter": 10, "scale": [0.8, 1.6], "ground": True},
            {"template": scenery_template("canyon_wall", 9, [
                part("Rock", box1, material("desert_canyon", "#b5562f"), (0, 9, 0), [8, 18, 16])]),
             "every": 60, "offset": 22, "jitter": 4, "scale": [0.8, 1.3], "ground": True},
        ],
    }
    # Cloudy: roads in the sky over a deck of clouds, with hot-air balloons.
    cloud = {
        "scene": "GamePlayCloudy", "key": "cloud", "groundY": -30, "pillars": 0, "rails": True,
        "atmosphere": {"ambientLight": [0.52, 0.58, 0.68, 1], "skyColor": "#8cc8ff", "fog": True,
                       "fogColor": "#d6eaff", "fogMode": "linear", "fogStartDistance": 130, "fogEndDistance": 480},
        "sun": [55, 10, 0], "sunColor": "#ffffff",
        "road": material("cloud_road", "#3d4a6e"), "ramp": material("cloud_ramp", "#ffd166"),
        "rail": material("cloud_rail", "#ff6b6b"), "tunnel": material("cloud_tunnel", "#c4d4ee"),
        "rib": material("cloud_tunnel_rib", "#ffd166"),
        "line": material("cloud_line", "#ffd166"), "pillar": material("cloud_pillar", "#ffffff"),
        "ground": ("CloudDeck", ground, material("cloud_deck", "#f4f8ff")),
        "scenery": [
            {"template": scenery_template("cloud", 9, [
                part("Puff1", cyl, material("cloud_puff", "#ffffff"), (0, 0, 0), [14, 3, 9]),
                part("Puff2", cyl, "materials/cloud_puff.json", (4, 1.2, 1), [8, 3, 7]),
                part("Puff3", cyl, "materials/cloud_puff.json", (-4, 0.8, -1), [9, 2.5, 6])]),
             "every": 30, "offset": 22, "jitter": 8, "scale": [0.7, 1.5], "y": -6},
            {"template": scenery_template("sky_balloon", 8, [
                part("Envelope", cyl, material("cloud_balloon", "#ff6b6b"), (0, 3, 0), [2.6, 3, 2.6]),
                part("Basket", box1, material("cloud_basket", "#8b5a2b"), (0, 0.6, 0), [0.8, 0.6, 0.8])]),
             "every": 70, "offset": 18, "jitter": 6, "scale": [0.8, 1.3], "y": 3},
        ],
    }
    return [sea, meta, desert, cloud]


# ---- tracks --------------------------------------------------------------------------------

TUNNELS = {"sea": {4}, "meta": {2, 4, 5}, "desert": {3, 5}, "cloud": {4}}

# The opponents of each theme, as offsets from the player's own car (the roster draws one of each
# list per opponent): top speeds come closer theme by theme, so the curve climbs whatever the
# player has upgraded. path units per second, and per second².
OPPONENTS = {
    "sea": {"carMaxSpeed": [-3, -4, -5, -6], "acclSpeed": [4, 6, 8]},
    "meta": {"carMaxSpeed": [-2, -3, -3, -4], "acclSpeed": [4, 6, 8]},
    "desert": {"carMaxSpeed": [0, 0, -1, -2], "acclSpeed": [4, 6, 8]},
    "cloud": {"carMaxSpeed": [0, -1, -1, -2], "acclSpeed": [4, 6, 8]},
}


# How each theme's tracks race, the easy end first. The opponents brake in a corner that turns them
# more than about 10° in a second (a radius under about six times their speed) and crash on the hard
# obstacles in their lane, and every NOS pickup is two more boosts for the player: so curves widen
# level by level, and each theme sets how many obstacle straights a track has, how many groups of
# obstacles stand on each, how many of those are hard, and its NOS pickups and their lanes.
RECIPES = {
    "sea": {"props": 2, "groups": 2, "hard": 0.3, "rise": 2.0, "nos": 1, "nos_x": (-1.0, 0.0, 1.0)},
    "meta": {"props": 2, "groups": 2, "hard": 0.4, "rise": 3.0, "nos": 1, "nos_x": (-1.2, 1.2)},
    "desert": {"props": 3, "groups": 3, "hard": 0.45, "rise": 3.0, "nos": 1, "nos_x": (-1.2, 1.2)},
    "cloud": {"props": 2, "groups": 3, "hard": 0.5, "rise": 4.0, "nos": 1, "nos_x": (-1.2, 1.2)},
}
CURVE_ANGLE = (25, 55)  # degrees a curve turns


def curve_radius(level):
    """Path units: tight at level 1 (the opponents brake in every curve), sweeping by level 20."""
    lo = 100 + 7 * (min(level, 20) - 1)
    return lo, lo + 50


SIGHT = 40  # path units of straight road before the first obstacle of a stretch: the car looks ahead along it
HARD_TYPES = ("rock", "barrier")
CENTRE_FREE = 1.25  # no hard obstacle reaches closer to the centre line, so a car that only holds gets through


def inner_edge(f):
    """How near the centre line a hard obstacle reaches, world units."""
    half = 0.8 if f["type"] == "rock" else f.get("length", 1.0) / 2
    return abs(f["x"]) - half


def lane_clash(x, f, margin=0.6):
    """Whether a car at x (1.6 wide) would meet the hard obstacle f."""
    half = 0.8 if f["type"] == "rock" else f.get("length", 1.0) / 2
    return abs(x - f["x"]) < 0.8 + half + margin


def make_track(theme, number, level):
    """One track: a recipe of pieces, the theme's recipe, eased in over the theme's five tracks."""
    key = theme["key"]
    rng = random.Random(f"{key}{number}")
    recipe = RECIPES[key]
    diff = (level - 1) / 19.0  # 0 … 1 over the twenty levels
    step = (number - 1) / 4.0  # 0 … 1 inside the theme
    width = 3.5 if number == 2 else 3.0
    target = 680 + 28 * level + rng.randint(-20, 20)  # path units; 30…60 s at the first car's top speed
    segs, feats, straights = [], [], []
    s, y = 0.0, 2.0 if key != "desert" else 0.5
    y0 = y
    y_lo, y_hi = (0.0, 14.0) if key != "cloud" else (-10.0, 18.0)

    def seg(d, open_road=False):
        """Adds a path segment; open_road marks a straight that pickups and ad points may use."""
        nonlocal s, y
        a = s
        segs.append(d)
        s += d["straight"] if "straight" in d else d["radius"] * abs(d["curve"]) * math.pi / 180
        y += d.get("rise", 0)
        if open_road:
            straights.append((a, s))

    def obstacles(a, b):
        """The recipe's groups of obstacles on a straight from a to b, the first SIGHT in; the centre
        stays free of hard ones."""
        at = a + SIGHT
        for _ in range(recipe["groups"]):
            if rng.random() < recipe["hard"]:
                kind = rng.choice(["edge", "edge", "gate", "chicane"])
                side = rng.choice([-1, 1])
                if kind == "edge":
                    if rng.random() < 0.5:
                        feats.append({"type": "rock", "at": round(at, 1), "x": side * 2.4})
                    else:
                        feats.append({"type": "barrier", "at": round(at, 1), "x": side * 2.3, "length": 2.0})
                elif kind == "gate":
                    feats.append({"type": "rock", "at": round(at, 1), "x": side * 2.4})
                    feats.append({"type": "barrier", "at": round(at, 1), "x": -side * 2.3, "length": 2.0})
                else:
                    feats.append({"type": "barrier", "at": round(at, 1), "x": side * 2.3, "length": 2.0})
                    feats.append({"type": "rock", "at": round(at + rng.uniform(12, 16), 1), "x": -side * 2.4})
            elif rng.random() < 0.6:
                for x in rng.sample([-2.2, -1.4, 1.4, 2.2], 2):
                    feats.append({"type": "cone", "at": round(at + rng.uniform(-1, 1), 1), "x": x})
            else:
                feats.append({"type": "crate", "at": round(at, 1), "x": rng.choice([-2, 2])})
            at += 30

    seg({"straight": 40}, open_road=True)
    heading = 0.0
    flights = 0
    max_flights = 0 if level < 3 else (1 if level < 10 else 2)
    jumps_wanted = 1 + int(diff * 3)
    jumps = 0
    last = None
    props_at = [target * (k + 1) / (recipe["props"] + 1) for k in range(recipe["props"])]
    while s < target - 120:
        if props_at and s >= props_at[0] and last != "props":
            props_at.pop(0)
            choice = "props"
        else:
            choice = rng.choice(["curve", "curve", "curve", "hill", "jump", "flight", "tunnel"])
        if choice == last and choice != "curve":
            continue
        last = choice
        if choice == "curve":
            angle = rng.choice([-1, 1]) * rng.uniform(*CURVE_ANGLE)
            if abs(heading + angle) > 120:  # no loops back over the track
                angle = -angle
            heading += angle
            radius = rng.uniform(*curve_radius(level))
            rise = rng.uniform(-recipe["rise"], recipe["rise"]) if level > 4 else 0
            if not y_lo <= y + rise <= y_hi:
                rise = -rise
            seg({"curve": round(angle, 1), "radius": round(radius, 1), "rise": round(rise, 1)})
        elif choice == "hill":
            length = rng.uniform(40, 60)
            h = min(0.16 * length, 1 + recipe["rise"] * (0.5 + step)) * (1 if y < (y_lo + y_hi) / 2 else -1)
            seg({"straight": round(length, 1), "rise": round(h, 1)}, open_road=True)
            seg({"straight": round(length, 1), "rise": round(-h * rng.uniform(0.5, 1.0), 1)}, open_road=True)
        elif choice == "props":
            a = s
            seg({"straight": round(SIGHT + 30 * recipe["groups"] + rng.uniform(0, 15), 1)}, open_road=True)
            obstacles(a, s)
        elif choice == "jump" and jumps < jumps_wanted:
            jumps += 1
            seg({"straight": 14, "rise": 1.6})
            feats.append({"type": "ramp", "at": round(s - 14, 1), "length": 14})
            gap = round(min(4.5, 3 + 1.5 * diff), 1)
            feats.append({"type": "gap", "at": round(s, 1), "length": gap})
            seg({"straight": 30, "rise": -1.6})
        elif choice == "flight" and flights < max_flights:
            flights += 1
            seg({"straight": 16, "rise": 2.4})
            feats.append({"type": "ramp", "at": round(s - 16, 1), "length": 16})
            span = round(30 + 25 * diff, 1)
            balloon = key == "cloud" and flights == 1
            f = {"type": "flight", "at": round(s + 1, 1), "length": span}
            if balloon:
                f["balloon"] = True
            feats.append(f)
            seg({"straight": round(span + 16, 1), "rise": round(-2.4 - rng.uniform(0, 2), 1)})
        elif choice == "tunnel" and number in TUNNELS[key] and not any(ft["type"] == "tunnel" for ft in feats):
            a = s
            seg({"straight": 90}, open_road=True)
            feats.append({"type": "tunnel", "at": round(a + 10, 1), "length": 70})
    length = s
    hard = [f for f in feats if f["type"] in HARD_TYPES]
    assert all(inner_edge(f) >= CENTRE_FREE - 1e-6 for f in hard), "a hard obstacle blocks the centre line"

    def calm(at, x=None, ahead=60):
        """On open road, clear of jumps and flights, and (in lane x, or any lane) of hard obstacles ahead."""
        if not any(a + 5 <= at <= b - 5 for a, b in straights):
            return False
        if any(ft["type"] in ("gap", "flight", "ramp") and ft["at"] - 6 <= at <= ft["at"] + ft["length"] + 12
               for ft in feats):
            return False
        return not any(at - 5 <= f["at"] <= at + ahead and (x is None or lane_clash(x, f)) for f in hard)

    # Pickups, spread along the track, each in a lane with no hard obstacle soon after it.
    count = recipe["nos"]
    for k in range(count):
        want = 60 + (length - 140) * (k + 0.5) / count
        spots = sorted((abs(c - want), c) for c in range(60, int(length) - 80, 2))
        lanes = list(recipe["nos_x"])
        rng.shuffle(lanes)
        placed = next(((c, x) for _, c in spots for x in lanes if calm(c, x)), None)
        if placed:
            feats.append({"type": "nos", "at": float(placed[0]), "x": placed[1]})
    # An interstitial point from the second level on, where no hard obstacle follows it for a while:
    # the ad pauses the race, and the player comes back to open road.
    if level >= 2:
        want = length * 0.55
        spot = next((c for _, c in sorted((abs(c - want), c) for c in range(80, int(length) - 80, 2))
                     if calm(c, None, 80)), None)
        if spot is not None:
            feats.append({"type": "ad", "at": float(spot)})
    if theme["rails"]:
        feats.append({"type": "rails", "at": 0, "length": round(length, 1)})
    seg({"straight": 60})
    feats.sort(key=lambda f: (f["at"], f["type"], f.get("x", 0)))
    return {
        "name": f"{theme['scene']} {number}",
        "width": width,
        "jumpSpeed": 15,
        "groundY": theme["groundY"],
        "seed": level,
        "start": [0, y0, 0],
        "path": segs,
        "features": feats,
        "scenery": theme["scenery"],
    }


RUN_UP = 40  # path units of road behind the start: the race camera sits about 10 behind the grid
VIEW = 620  # world units the race camera sees past the track (its far plane is 600)
GROUND_CELL = 40  # world units: fog and light are per vertex, so the ground needs vertices near the camera


def add_run_up(track):
    """Road behind the start, so the camera looks down on road instead of the sky under the grid."""
    track["runUp"] = RUN_UP
    return track


def track_extent(track):
    """The track's flat bounds (min x, min z, max x, max z), walked segment by segment in 2-unit steps.

    Which way a curve bends in x does not matter here: the bounds are mirrored in x."""
    x, z, heading = track["start"][0], track["start"][2], 0.0
    xs, zs = [x], [z - RUN_UP]
    for d in track["path"]:
        if "straight" in d:
            steps, turn, step = max(1, int(d["straight"] / 2)), 0.0, d["straight"] / max(1, int(d["straight"] / 2))
        else:
            arc = d["radius"] * abs(d["curve"]) * math.pi / 180
            steps = max(1, int(arc / 2))
            turn, step = d["curve"] / steps, arc / steps
        for _ in range(steps):
            heading += turn
            x += step * math.sin(math.radians(heading))
            z += step * math.cos(math.radians(heading))
            xs.append(x)
            zs.append(z)
    ax = max(abs(min(xs)), abs(max(xs)))
    return -ax, min(zs), ax, max(zs)


def ground_cover(tracks):
    """Centre and square size of a ground that reaches past every track as far as the camera sees."""
    boxes = [track_extent(t) for t in tracks]
    x0, z0 = min(b[0] for b in boxes) - VIEW, min(b[1] for b in boxes) - VIEW
    x1, z1 = max(b[2] for b in boxes) + VIEW, max(b[3] for b in boxes) + VIEW
    size = math.ceil(max(x1 - x0, z1 - z0) / GROUND_CELL) * GROUND_CELL
    return [round((x0 + x1) / 2), round((z0 + z1) / 2)], size


def ground_mesh(key, size):
    return mesh(f"{key}_ground", {"plane": {"size": [size, size], "subdivisions": size // GROUND_CELL}})


def grid_lines(theme, size):
    """The meta-verse grid: thin strips with a point every cell, so the per-vertex fog stays smooth."""
    half = size // 2
    line = mesh("meta_grid_line", {"strip": {"points": [[0, 0, z] for z in range(-half, half + 1, GROUND_CELL)],
                                             "width": 0.3, "uvLength": 8}})
    lines = []
    for k in range(-(half // 80), half // 80 + 1):
        for axis in ("x", "z"):
            pos = [k * 80, 0.02, 0] if axis == "x" else [0, 0.02, k * 80]
            lines.append({"name": f"Line{axis}{k + half // 80}", "position": pos,
                          "rotation": [0, 0 if axis == "x" else 90, 0],
                          "components": [{"type": "MeshRenderer", "mesh": line, "materials": [theme["grid"]],
                                          "castShadows": False}]})
    return lines


HUD_TEXT = {"Coins", "SwipeUI", "GameUI"}  # the canvas parts whose text lies over the scene


def light_hud_text(objs):
    """White HUD text for a dark sky (the default dark grey is lost on it); button labels keep theirs."""
    def paint(o, on_image):
        image = any(c["type"] == "Image" for c in o.get("components", []))
        for c in o.get("components", []):
            if c["type"] == "Text" and not on_image:
                c["color"] = [1, 1, 1, 1]
        for ch in o.get("children", []):
            paint(ch, image)
    canvas = next(o for o in objs if o["name"] == "Canvas")
    for part in canvas["children"]:
        if part["name"] in HUD_TEXT:
            paint(part, False)


# The race's clips by level-manager field; bound once the sound files exist in content/sounds/,
# so re-running this after the sounds are made binds them (a missing file would fail the load).
RACE_CLIPS = {"levelStartClip": "level_start", "raceBgMusic": "race_{theme}", "raceCompleteBgMusic": "race_complete",
              "s_collision": "collision", "s_crash": "crash", "s_crowdCheer": "crowd_cheer"}


# Lists the sound manager hands to RandomSoundEffect, by holder name under SoundManager.
EFFECT_LISTS = {"UiClicks": "ui_click", "CoinTicks": "coin_tick"}
# Buttons whose press clicks. The race's own buttons stay silent: a randomised effect draws from
# the one random sequence, and a press before or during the race would change the seeded race.
CLICKING_BUTTONS = ("FailPanel/RetryButton",)
PANEL = "Canvas/LevelComplete"


def sound(name):
    return (CONTENT / "sounds" / f"{name}.wav").exists()


def effect_call(holder):
    return {"target": "SoundManager", "component": "SoundManager", "op": "RandomSoundEffect",
            "arg": f"SoundManager/{holder}"}


def find(objs, path):
    head, _, rest = path.partition("/")
    o = next(c for c in objs if c.get("name") == head)
    return find(o.get("children", []), rest) if rest else o


def in_scene(calls):
    """The panel template's calls, with their targets as paths from the scene root."""
    calls = copy.deepcopy(calls)
    for c in calls:
        c["target"] = f"{PANEL}/{c['target']}" if c["target"] else PANEL
    return calls


def bind_effects(objs):
    """Sound manager lists, clicks on the panel's buttons, a coin tick as rewards land."""
    manager = find(objs, "SoundManager")
    manager["children"] = [c for c in manager["children"] if c["name"] not in EFFECT_LISTS]
    for holder, clip in EFFECT_LISTS.items():
        if sound(clip):
            manager["children"].append({"name": holder, "components": [
                {"type": "SoundClips", "clips": [f"sounds/{clip}.wav"]}]})
    clicks, ticks = sound("ui_click"), sound("coin_tick")
    for path in CLICKING_BUTTONS:
        button = next(c for c in find(objs, f"Canvas/{path}")["components"] if c["type"] == "Button")
        button["onClick"] = [c for c in button["onClick"] if c["op"] != "RandomSoundEffect"]
        if clicks:
            button["onClick"].append(effect_call("UiClicks"))
    # The panel is a template instance: its sounds are overrides, each keeping the template's calls.
    panel = find(objs, PANEL)
    template = json.loads((CONTENT / panel["template"]).read_text())
    kept = [o for o in panel.get("set", []) if o["object"] == "NextButton"]
    for o in kept:
        o["value"] = [c for c in o["value"] if c["op"] != "RandomSoundEffect"]
        if clicks:
            o["value"].append(effect_call("UiClicks"))
    extra = []

    def walk(o, path):
        for comp in o.get("components", []):
            if comp["type"] == "Button" and path != "NextButton" and clicks:
                extra.append({"object": path, "component": "Button", "field": "onClick",
                              "value": in_scene(comp.get("onClick", [])) + [effect_call("UiClicks")]})
            for field in ("onMultiplyerReward", "onBoxUpdateComplete"):
                if field in comp and ticks:
                    extra.append({"object": path, "component": comp["type"], "field": field,
                                  "value": in_scene(comp[field]) + [effect_call("CoinTicks")]})
        for ch in o.get("children", []):
            walk(ch, f"{path}/{ch['name']}" if path else ch["name"])

    walk(template, "")
    panel["set"] = kept + extra


# The mix: the music sits under the engine and the effects, and ducks while a panel covers the race or
# a full-screen ad pauses it. The level-complete panel has music of its own, quieter (the finish clip).
MIX = {"music": 0.55, "effects": 1.0, "ducked": 0.35, "fade": 0.4}
DUCK_PANELS = ("Canvas/FailPanel", "Canvas/CarUpdate")
MENU_MUSIC = {"Garage": ("garage_music", 0.7)}
SPLASH_STING = ("splash_sting", 0.8)


def music_duck(panels):
    return {"type": "MusicDuck", "music": "SoundManager/Music", "panels": list(panels),
            "duckedVolume": MIX["ducked"], "fadeSeconds": MIX["fade"]}


def source(objs, path):
    return next(c for c in find(objs, path)["components"] if c["type"] == "AudioSource")


def bind_mix(objs):
    manager = find(objs, "SoundManager")
    source(objs, "SoundManager/Music")["volume"] = MIX["music"]
    source(objs, "SoundManager/Effects")["volume"] = MIX["effects"]
    manager["components"] = [c for c in manager["components"] if c["type"] != "MusicDuck"]
    if sound("race_sea"):
        manager["components"].append(music_duck(DUCK_PANELS))


def replace_object(path, name, obj, after=None):
    """Writes `obj` over the top-level object `name` of a hand-made scene file, or adds it after the
    object `after`, leaving the rest of the file's text as it is."""
    text = path.read_text()
    key = f'"name": "{name}"' if f'"name": "{name}"' in text else f'"name": "{after}"'
    at = text.index(key)
    start = text.rindex("{", 0, at)
    _, end = json.JSONDecoder().raw_decode(text, start)
    indent = " " * (start - text.rindex("\n", 0, start) - 1)
    body = json.dumps(obj, indent=1).replace("\n", "\n" + indent)
    if key.endswith(f'"{name}"'):
        path.write_text(text[:start] + body + text[end:])
    else:
        path.write_text(text[:end] + ",\n" + indent + body + text[end:])


def bind_menu_sounds():
    """The garage's music (through its sound manager's music source) and the splash's sting."""
    for scene_name, (clip, volume) in MENU_MUSIC.items():
        if not sound(clip):
            continue
        path = CONTENT / f"scenes/{scene_name}.json"
        objs = json.loads(path.read_text())["objects"]
        manager = copy.deepcopy(find(objs, "SoundManager"))
        music = source([manager], "SoundManager/Music")
        music.update({"clip": f"sounds/{clip}.wav", "playOnAwake": True, "loop": True, "volume": volume})
        manager["components"] = [c for c in manager["components"] if c["type"] != "MusicDuck"]
        manager["components"].append(music_duck(()))
        replace_object(path, "SoundManager", manager)
    clip, volume = SPLASH_STING
    if sound(clip):
        sting = {"name": "SplashSting", "components": [
            {"type": "AudioSource", "clip": f"sounds/{clip}.wav", "playOnAwake": True, "volume": volume}]}
        replace_object(CONTENT / "scenes/Splash.json", "SplashSting", sting, after="SplashScreen")


# ---- scenes --------------------------------------------------------------------------------

def scene(theme, scene_index, rig):
    objs = copy.deepcopy(rig["objects"])
    gm = next(o for o in objs if o["name"] == "GameManager")
    gm["components"][0]["pathToFollow"] = [f"Paths/Track{n}Path" for n in range(1, 6)]
    roster = next(c for c in gm["components"] if c["type"] == "CarsController1")
    roster.update(OPPONENTS[theme["key"]])
    for field, clip in RACE_CLIPS.items():
        clip = clip.format(theme=theme["key"])
        if (CONTENT / "sounds" / f"{clip}.wav").exists():
            gm["components"][0][field] = f"sounds/{clip}.wav"
    bind_effects(objs)
    bind_mix(objs)
    for o in objs:
        if o["name"] == "CameraRig":
            cam = next(c for c in o["children"] if c["name"] == "Main Camera")
            cam["components"] = [c for c in cam["components"] if c["type"] != "CameraDistanceCulling"]
            cam["components"].append({"type": "CameraDistanceCulling",
                                      "cullDefi": [{"_layer": 8, "distance": 140}, {"_layer": 9, "distance": 320}]})
    if theme.get("darkSky"):
        light_hud_text(objs)
    levels, paths, tracks = [], [], []
    for n in range(1, 6):
        level = scene_index * 5 + n
        track = add_run_up(make_track(theme, n, level))
        tracks.append(track)
        rel = f"tracks/{theme['key']}{n}.json"
        write(rel, track)
        builder = {"type": "TrackBuilder", "track": rel, "path": f"Paths/Track{n}Path",
                   "roadMaterial": theme["road"], "rampMaterial": theme["ramp"], "railMaterial": theme["rail"],
                   "tunnelMaterial": theme["tunnel"], "tunnelRibMaterial": theme["rib"], "lineMaterial": theme["line"],
                   "pillarMaterial": theme["pillar"], "pillarEvery": theme["pillars"],
                   "cone": {"template": "templates/track/cone.json"},
                   "crate": {"template": "templates/track/crate.json"},
                   "rock": {"template": "templates/track/rock.json"},
                   "barrier": {"template": "templates/track/barrier.json"},
                   "nos": {"template": "templates/track/nos.json"},
                   "ad": {"template": "templates/track/ad.json"}}
        levels.append({"name": f"Track{n}", "active": False, "components": [builder]})
        paths.append({"name": f"Track{n}Path", "components": [{"type": "PathManager"}]})
    name, _, ground_mat = theme["ground"]
    centre, size = ground_cover(tracks)
    world = [
        {"name": "Sun", "rotation": theme["sun"],
         "components": [{"type": "Light", "lightType": "directional", "intensity": 1.0, "color": theme["sunColor"]},
                        dict({"type": "SceneAtmosphere"}, **theme["atmosphere"])]},
        {"name": name, "position": [centre[0], theme["groundY"], centre[1]],
         "components": [{"type": "MeshRenderer", "mesh": ground_mesh(theme["key"], size), "materials": [ground_mat],
                         "castShadows": False}]},
    ]
    if "grid" in theme:
        lines = grid_lines(theme, size)
        world[1]["children"] = lines
    # The race rig first (its level manager finds the tracks), then the world.
    return {"objects": objs + world + [{"name": "Levels", "children": levels}, {"name": "Paths", "children": paths}]}


def main():
    rig = json.loads((Path(__file__).with_name("race_rig.json")).read_text())
    props()
    for i, theme in enumerate(themes()):
        write(f"scenes/{theme['scene']}.json", scene(theme, i, rig))
    bind_menu_sounds()


if __name__ == "__main__":
    main()
