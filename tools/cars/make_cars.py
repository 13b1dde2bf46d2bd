#!/usr/bin/env python3
"""Writes the car bodies: a player car template per catalogue car, the opponent template and the
garage's showcase cars, with their meshes and materials.

Each car is a side profile extruded across its width (body, then a narrower glass cabin), so the
catalogue's cars differ in outline: hatchback, coupe, wedge, truck, supercar, grand tourer. The
templates keep the race body's structure (collider 1.6 × 1 × 3.8, wheels, wings, balloon, NOS
flames, smoke, skid marks, crash effect), so the start grid and the handling stay as they are.
The garage's Showroom object is rewritten in place; the rest of Garage.json is left alone.

    python3 tools/cars/make_cars.py
"""
import copy
import json
import math
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CONTENT = ROOT / "content"


def write(rel, data, compact=False):
    path = CONTENT / rel
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text((json.dumps(data, separators=(",", ":")) if compact else json.dumps(data, indent=1)) + "\n")
    return rel


def material(name, color):
    return write(f"materials/{name}.json", {"shader": "standard", "color": color})


# ---- meshes ----------------------------------------------------------------------------------

class MeshBuilder:
    """Flat-shaded triangles: every face gets its own vertices and normal."""

    def __init__(self):
        self.positions, self.normals, self.indices = [], [], []
        self.group = 0  # material slot of the faces added next
        self.triangle_groups = []

    def face(self, points, outward):
        """A convex polygon, wound so its normal points along `outward`."""
        a, b, c = points[0], points[1], points[2]
        n = cross(sub(b, a), sub(c, a))
        if dot(n, outward) < 0:
            points = points[::-1]
            n = [-v for v in n]
        length = math.sqrt(dot(n, n)) or 1.0
        n = [round(v / length, 4) for v in n]
        base = len(self.positions)
        for p in points:
            self.positions.append([round(v, 4) for v in p])
            self.normals.append(n)
        for k in range(1, len(points) - 1):
            self.indices += [base, base + k, base + k + 1]
            self.triangle_groups.append(self.group)

    def extrude(self, profile, width, bottom, x0=0.0, slots=None):
        """A side profile [(z, top y)], rear to front, extruded over x0 ± width/2 from `bottom` up.
        `slots` puts the faces in material groups: {"sides", "top", "ends", "under"} → slot."""
        l, r = x0 - width / 2, x0 + width / 2
        slot = (lambda part: slots[part]) if slots else (lambda part: self.group)
        keep = self.group
        for (z1, y1), (z2, y2) in zip(profile, profile[1:]):
            self.group = slot("sides")
            self.face([[l, bottom, z1], [l, y1, z1], [l, y2, z2], [l, bottom, z2]], [-1, 0, 0])
            self.face([[r, bottom, z1], [r, y1, z1], [r, y2, z2], [r, bottom, z2]], [1, 0, 0])
            up = [0, z2 - z1, -(y2 - y1)]
            self.group = slot("top")
            self.face([[l, y1, z1], [r, y1, z1], [r, y2, z2], [l, y2, z2]], up if up[1] >= 0 else [-v for v in up])
        (zb, yb), (zf, yf) = profile[0], profile[-1]
        self.group = slot("ends")
        self.face([[l, bottom, zb], [r, bottom, zb], [r, yb, zb], [l, yb, zb]], [0, 0, -1])
        self.face([[l, bottom, zf], [r, bottom, zf], [r, yf, zf], [l, yf, zf]], [0, 0, 1])
        self.group = slot("under")
        self.face([[l, bottom, zb], [r, bottom, zb], [r, bottom, zf], [l, bottom, zf]], [0, -1, 0])
        self.group = keep

    def sphere(self, radius, rings=8, segments=12, centre=(0, 0, 0)):
        def point(i, j):
            theta, phi = math.pi * i / rings, 2 * math.pi * j / segments
            return [centre[0] + radius * math.sin(theta) * math.cos(phi), centre[1] + radius * math.cos(theta),
                    centre[2] + radius * math.sin(theta) * math.sin(phi)]
        for i in range(rings):
            for j in range(segments):
                quad = [point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)]
                if i == 0:
                    quad = quad[:3]
                elif i == rings - 1:
                    quad = quad[:2] + quad[3:]
                mid = [sum(p[k] for p in quad) / len(quad) - centre[k] for k in range(3)]
                self.face(quad, mid)

    def data(self):
        """The mesh file; with faces in slots past 0, triangles sorted by slot and one group per slot
        (empty slots get empty groups, so group k stays slot k)."""
        out = {"positions": self.positions, "normals": self.normals, "indices": self.indices}
        if any(self.triangle_groups):
            tris = [self.indices[3 * t:3 * t + 3] for t in range(len(self.triangle_groups))]
            order = sorted(range(len(tris)), key=lambda t: self.triangle_groups[t])
            out["indices"] = [i for t in order for i in tris[t]]
            out["groups"] = []
            for k in range(max(self.triangle_groups) + 1):
                start = 3 * sum(1 for g in self.triangle_groups if g < k)
                out["groups"].append({"start": start, "count": 3 * self.triangle_groups.count(k)})
        return out


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


# ---- the cars --------------------------------------------------------------------------------

# By catalogue order (content/cars.json). Profiles run rear (z −1.9) to front (z 1.9); heights
# are from the ground. `cabin` is the glass house, narrower than the body; `spoiler` a rear wing.
CARS = [
    {"key": "rookie", "paint": "#ff8c1a", "trim": "#2b2b2b", "glow": "#ffb347", "width": 1.56,
     "body": [(-1.75, 0.85), (-1.6, 0.95), (1.3, 0.9), (1.75, 0.7), (1.85, 0.55)],
     "cabin": [(-1.6, 1.45), (-1.2, 1.5), (0.4, 1.45), (0.9, 0.95)], "cabinWidth": 1.36},
    {"key": "comet", "paint": "#3fa9f5", "trim": "#e8eef5", "glow": "#7fd0ff", "width": 1.54,
     "body": [(-1.85, 0.7), (-1.5, 0.82), (0.8, 0.78), (1.6, 0.62), (1.9, 0.45)],
     "cabin": [(-1.4, 0.8), (-0.7, 1.28), (0.1, 1.3), (0.8, 0.8)], "cabinWidth": 1.3},
    {"key": "drifter", "paint": "#8bdc2b", "trim": "#161616", "glow": "#c6ff5c", "width": 1.58,
     "body": [(-1.85, 0.88), (-1.2, 0.86), (0.6, 0.74), (1.9, 0.42)],
     "cabin": [(-1.1, 0.86), (-0.6, 1.24), (0.2, 1.2), (0.7, 0.76)], "cabinWidth": 1.32,
     "spoiler": {"z": -1.7, "y": 1.25, "size": [1.6, 0.06, 0.4], "posts": 0.36}},
    {"key": "bulldog", "paint": "#b3202a", "trim": "#3a3a3a", "glow": "#ff5a5a", "width": 1.6,
     "body": [(-1.9, 1.05), (1.4, 1.05), (1.7, 0.95), (1.9, 0.8)],
     "cabin": [(-0.4, 1.75), (0.2, 1.75), (0.85, 1.05)], "cabinWidth": 1.5,
     "bed": {"z": -1.15, "length": 1.5}},
    {"key": "stinger", "paint": "#ffd21f", "trim": "#111111", "glow": "#fff06a", "width": 1.6,
     "body": [(-1.9, 0.7), (-1.0, 0.72), (0.5, 0.6), (1.9, 0.32)],
     "cabin": [(-1.0, 0.72), (-0.45, 1.08), (0.15, 1.05), (0.6, 0.6)], "cabinWidth": 1.2,
     "spoiler": {"z": -1.75, "y": 1.0, "size": [1.6, 0.05, 0.32], "posts": 0.3}},
    {"key": "thunderbolt", "paint": "#7b3fe4", "trim": "#d4af37", "glow": "#b48cff", "width": 1.6,
     "body": [(-1.9, 0.74), (-1.3, 0.84), (0.2, 0.8), (1.5, 0.66), (1.9, 0.5)],
     "cabin": [(-1.5, 0.84), (-0.6, 1.2), (0.3, 1.18), (0.9, 0.72)], "cabinWidth": 1.34,
     "hoodScoop": {"z": 0.9, "size": [0.5, 0.12, 0.7]}},
]
OPPONENT = {"key": "opponent", "paint": "#d8d8d8", "trim": "#2a2a2a", "glow": "#ffffff", "width": 1.56,
            "body": [(-1.85, 0.82), (-1.5, 0.9), (1.2, 0.86), (1.7, 0.68), (1.85, 0.52)],
            "cabin": [(-1.3, 0.9), (-0.8, 1.32), (0.3, 1.32), (0.9, 0.86)], "cabinWidth": 1.34,
            # The race roster tints slots 2 and 4 per opponent: flanks and ends in 4, hood, deck and
            # roof line in 2, underside and bumpers in the trim (1).
            "slots": {"sides": 4, "top": 2, "ends": 4, "under": 1}, "bumpers": True}
CLEARANCE = 0.22  # body underside above the ground
WHEEL = {"x": 0.72, "z": 1.28, "y": 0.3}


def body_meshes(car):
    key = car["key"]
    body = MeshBuilder()
    body.extrude(car["body"], car["width"], CLEARANCE, slots=car.get("slots"))
    if car.get("bumpers"):
        body.group = 1
        (zb, _), (zf, _) = car["body"][0], car["body"][-1]
        body.extrude([(zb - 0.07, 0.4), (zb + 0.05, 0.4)], car["width"] + 0.04, CLEARANCE + 0.02)
        body.extrude([(zf - 0.05, 0.33), (zf + 0.07, 0.33)], car["width"] + 0.04, CLEARANCE + 0.02)
        body.group = 0
    if "bed" in car:  # a pick-up's open load bed: side walls over a lower floor
        bed = car["bed"]
        z1, z2 = bed["z"] - bed["length"] / 2, bed["z"] + bed["length"] / 2
        for x in (-car["width"] / 2 + 0.05, car["width"] / 2 - 0.05):
            body.extrude([(z1, 1.35), (z2, 1.35)], 0.1, 1.0, x)
        body.extrude([(z1 - 0.05, 1.35), (z1 + 0.05, 1.35)], car["width"], 1.0)
    if "hoodScoop" in car:
        s = car["hoodScoop"]
        body.extrude([(s["z"] - s["size"][2] / 2, 0.86), (s["z"] + s["size"][2] / 2, 0.76)], s["size"][0], 0.6)
    if "spoiler" in car:
        s = car["spoiler"]
        z1, z2 = s["z"] - s["size"][2] / 2, s["z"] + s["size"][2] / 2
        body.extrude([(z1, s["y"] + 0.04), (z2, s["y"])], s["size"][0], s["y"] - s["size"][1])
        for x in (-s["posts"], s["posts"]):
            body.extrude([(s["z"] - 0.05, s["y"]), (s["z"] + 0.05, s["y"])], 0.06, 0.7, x)
    cabin = MeshBuilder()
    cabin.extrude(car["cabin"], car["cabinWidth"], 0.7)
    return (write(f"meshes/car_{key}_body.json", body.data(), compact=True),
            write(f"meshes/car_{key}_cabin.json", cabin.data(), compact=True))


def shared_meshes():
    wing = MeshBuilder()  # folded along the body at rest; the flight tween swings it out
    wing.extrude([(-0.9, 0.03), (-0.5, 0.04), (0.9, 0.03)], 0.34, -0.03)
    balloon = MeshBuilder()
    balloon.sphere(1.0, 8, 14, (0, 0.6, 0))
    rim = MeshBuilder()
    rim.extrude([(-0.16, 0.16), (0.16, 0.16)], 0.02, -0.16)
    return {
        "wheel": write("meshes/car_wheel.json", {"cylinder": {"radius": 0.3, "height": 0.26, "segments": 18}}),
        "hub": write("meshes/car_hub.json", {"cylinder": {"radius": 0.17, "height": 0.28, "segments": 10}}),
        "wing": write("meshes/car_wing.json", wing.data(), compact=True),
        "balloon": write("meshes/car_balloon.json", balloon.data(), compact=True),
        "basket": write("meshes/car_balloon_basket.json", {"box": [0.5, 0.35, 0.5]}),
        "glow": write("meshes/car_glow.json", {"plane": {"size": [1.9, 4.1]}}),
        "skid": write("meshes/car_skid.json", {"plane": {"size": [1.7, 1.4]}}),
        "lamp": write("meshes/car_lamp.json", {"box": [0.34, 0.12, 0.04]}),
    }


def renderer(mesh, materials, shadows=True):
    r = {"type": "MeshRenderer", "mesh": mesh, "materials": materials}
    if not shadows:
        r["castShadows"] = False
    return r


def visuals(car, m, mats):
    """The model children every body shares: paint body (five slots), cabin, lamps."""
    body, cabin = body_meshes(car)
    (rear, rear_y), (front, front_y) = car["body"][0], car["body"][-1]
    head_y, tail_y = max(0.3, front_y - 0.12), rear_y - 0.16  # inside the nose and the tail
    return [
        {"name": "Model", "components": [renderer(body, [mats["paint"], mats["trim"], mats["paint"], mats["glass"],
                                                          mats["paint"]])],
         "children": [
             {"name": "Cabin", "components": [renderer(cabin, [mats["glass"]])]},
             {"name": "HeadlightL", "position": [-0.5, head_y, front + 0.02],
              "components": [renderer(m["lamp"], [mats["head"]], False)]},
             {"name": "HeadlightR", "position": [0.5, head_y, front + 0.02],
              "components": [renderer(m["lamp"], [mats["head"]], False)]},
             {"name": "TaillightL", "position": [-0.55, tail_y, rear - 0.02],
              "components": [renderer(m["lamp"], [mats["tail"]], False)]},
             {"name": "TaillightR", "position": [0.55, tail_y, rear - 0.02],
              "components": [renderer(m["lamp"], [mats["tail"]], False)]}]},
    ]


def wheels(m, mats, x=WHEEL["x"]):
    out = []
    for name, sx, sz in (("FL", -1, 1), ("FR", 1, 1), ("BL", -1, -1), ("BR", 1, -1)):
        out.append({"name": name, "position": [sx * x, WHEEL["y"], sz * WHEEL["z"]], "children": [
            {"name": "Tyre", "rotation": [0, 0, 90], "components": [renderer(m["wheel"], [mats["tyre"]])],
             "children": [{"name": "Hub", "components": [renderer(m["hub"], [mats["rim"]])]}]}]})
    return out


def car_materials(car):
    k = car["key"]
    return {"paint": material(f"car_{k}_paint", car["paint"]), "trim": material(f"car_{k}_trim", car["trim"]),
            "glow": material(f"car_{k}_glow", car["glow"]), "glass": material("car_glass", "#1c2a3a"),
            "tyre": material("car_tyre", "#1a1a1a"), "rim": material("car_rim", "#c0c6cc"),
            "head": material("car_headlight", "#fff8e0"), "tail": material("car_taillight", "#e0162b"),
            "skid": material("car_skid", "#0e0e0e"), "balloon": material(f"car_{k}_balloon", car["glow"]),
            "basket": material("car_basket", "#8b5a2b")}


def child(obj, name):
    return next(c for c in obj["children"] if c["name"] == name)


ENGINE_VOLUME = 0.4  # under the music's 0.55 and well under the crash
NOS_VOLUME = 0.9


def player_car(car, m):
    """A player body: the race body's components with this car's looks."""
    base = json.loads((CONTENT / "templates/test_player_car.json").read_text())
    mats = car_materials(car)
    t = copy.deepcopy(base)
    t["name"] = car["key"].title()
    audio = next(c for c in t["components"] if c["type"] == "AudioSource")
    audio.update({"clip": "sounds/engine_loop.wav", "playOnAwake": True, "loop": True, "volume": ENGINE_VOLUME})
    keep = {c["name"]: c for c in t["children"]}
    for name in ("SkidMarks",):
        keep[name]["components"] = [renderer(m["skid"], [mats["skid"]], False)]
    keep["SkidMarks"]["position"] = [0, 0.02, -1.9]
    flames = keep["NosEffects"]["children"]
    # The whoosh plays each time the flames are shown, that is, each time a boost fires.
    keep["NosEffects"]["children"] = flames = [f for f in flames if f["name"] != "Whoosh"]
    if (CONTENT / "sounds/nos_whoosh.wav").exists():
        keep["NosEffects"]["children"].append({"name": "Whoosh", "components": [
            {"type": "AudioSource", "clip": "sounds/nos_whoosh.wav", "playOnAwake": True, "volume": NOS_VOLUME}]})
    for f, x in zip(flames, (-0.4, 0.4)):
        f["position"] = [x, 0.42, car["body"][0][0] - 0.1]
        f["components"][0]["startColor"] = [0.35, 0.65, 1, 1]
    keep["Smoke"]["position"] = [0.45, 0.35, car["body"][0][0] - 0.15]
    for side, x in (("LeftWing", -0.82), ("RightWing", 0.82)):
        keep[side]["position"] = [x, 0.62, 0]
        keep[side]["components"] = [renderer(m["wing"], [mats["trim"]])]
    keep["Balloon"]["position"] = [0, 2.2, 0]
    keep["Balloon"]["components"] = [renderer(m["balloon"], [mats["balloon"]])]
    keep["Balloon"]["children"] = [{"name": "Basket", "position": [0, -0.75, 0],
                                    "components": [renderer(m["basket"], [mats["basket"]])]}]
    # No glow plate under the player's car: it is a flat sheet that rides with the body, and in a
    # flight or a jump it hangs under the car in the air for all to see.
    t["children"] = (visuals(car, m, mats) + wheels(m, mats) +
                     [keep[n] for n in ("SkidMarks", "Smoke", "NosEffects", "CrashEffect", "NosPickupEffect",
                                        "LeftWing", "RightWing", "Balloon")])
    return write(f"templates/cars/{car['key']}.json", t)


def opponent(m):
    base = json.loads((CONTENT / "templates/test_opponent.json").read_text())
    mats = car_materials(OPPONENT)
    t = copy.deepcopy(base)
    t["name"] = "Opponent"
    body = t["children"][0]
    keep = {c["name"]: c for c in body["children"]}
    keep["BottomGlow"]["components"] = [renderer(m["glow"], [mats["glow"]], False)]
    keep["PosLabel"]["position"] = [0, 2.0, 0]
    body["children"] = (visuals(OPPONENT, m, mats) + [keep["BottomGlow"]] + wheels(m, mats) +
                        [keep["PosLabel"], keep["CrashEffect"]])
    return write("templates/cars/opponent.json", t)


def showroom(m):
    """The garage floor, turntable, lights and one showcase car per catalogue car."""
    floor = material("garage_floor", "#2a2d34")
    disc = material("garage_turntable", "#50555e")
    ring = material("garage_ring", "#3fd0ff")
    wall = material("garage_wall", "#1b1e24")
    lamp = material("garage_lamp", "#fff4d6")
    disc_mesh = write("meshes/garage_turntable.json", {"cylinder": {"radius": 3.2, "height": 0.16, "segments": 48}})
    ring_mesh = write("meshes/garage_ring.json", {"cylinder": {"radius": 3.35, "height": 0.06, "segments": 48}})
    floor_mesh = write("meshes/garage_floor.json", {"plane": {"size": [40, 40]}})
    box = write("meshes/garage_box.json", {"box": [1, 1, 1]})
    garage = json.loads((CONTENT / "scenes/Garage.json").read_text())
    old = next(o for o in garage["objects"] if o["name"] == "Showroom")
    old_cars = [c for c in child(old, "Turntable")["children"] if c["name"].startswith("Car")]
    cars = []
    for car, old_car in zip(CARS, old_cars):
        mats = car_materials(car)
        c = {k: v for k, v in old_car.items() if k != "children"}  # keeps drag, spin and collider
        look = write(f"templates/cars/showcase_{car['key']}.json",
                     {"name": "Look", "children": visuals(car, m, mats) + wheels(m, mats)})
        c["children"] = [{"template": look}]
        cars.append(c)
    lights = []
    for k, (x, z) in enumerate(((-5, 4), (5, 4), (-5, -4), (5, -4))):
        lights.append({"name": f"Lamp{k + 1}", "position": [x, 5, z],
                       "components": [{"type": "Light", "lightType": "point", "intensity": 1.4, "range": 14,
                                       "color": "#fff1d8"}],
                       "children": [{"name": "Lamp", "scale": [0.6, 0.2, 0.6],
                                     "components": [renderer(box, [lamp], False)]}]})
    return {"name": "Showroom", "children": [
        {"name": "Floor", "position": [0, -0.05, 0], "components": [renderer(floor_mesh, [floor], False)]},
        {"name": "BackWall", "position": [0, 4, 9], "scale": [30, 8, 0.4], "components": [renderer(box, [wall])]},
        {"name": "Lights", "children": lights},
        {"name": "Turntable", "children": [
            {"name": "Disc", "position": [0, 0.03, 0], "components": [renderer(disc_mesh, [disc])]},
            {"name": "Ring", "position": [0, 0.0, 0], "components": [renderer(ring_mesh, [ring], False)]}] + cars}]}


def write_showroom(room):
    """Replaces the Showroom object in Garage.json, leaving the file's other text as it is."""
    path = CONTENT / "scenes/Garage.json"
    text = path.read_text()
    at = text.index('"name": "Showroom"')
    start = text.rindex("{", 0, at)
    _, end = json.JSONDecoder().raw_decode(text, start)
    indent = " " * (start - text.rindex("\n", 0, start) - 1)
    body = json.dumps(room, indent=1).replace("\n", "\n" + indent)
    path.write_text(text[:start] + body + text[end:])


def main():
    catalogue = json.loads((CONTENT / "cars.json").read_text())["car"]
    if len(catalogue) != len(CARS):
        raise SystemExit(f"cars.json has {len(catalogue)} cars; tools/cars/make_cars.py styles {len(CARS)}")
    m = shared_meshes()
    for car in CARS:
        player_car(car, m)
    opponent(m)
    write_showroom(showroom(m))


if __name__ == "__main__":
    main()
