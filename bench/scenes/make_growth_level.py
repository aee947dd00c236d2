#!/usr/bin/env python3
"""Writes growth_1.json and growth_AXIS_N.json (N = 2, 4, 8): Level 8 grown along one axis, for the
frame_bench family that checks that a frame grows no faster than the level.

The 1x level is assets/scenes/Level8.json on its 68 x 68 floor, plus 16 cables lying on the floor in a
ring outside the buildings and 8 standing figures (carriers that are not bots). A grown level lays N such
68 x 68 tiles side by side (2: 2 x 1, 4: 2 x 2, 8: 4 x 2) on one floor and fills tiles 0..N-1 with copies
of what its axis grows, everything else staying in the first tile only:

  buildings  the 16 buildings, their fences and their neutral teams
  ropes      the 16 cables
  figures    the 8 standing figures
  bots       the 12 bots with their enablers, each copy starting in its own tile (Level 8's density)
  all        all of these

One player (steered by the autopilot in the benchmark) and one registry of the four teams, whatever N.
Run it again after changing it rather than editing what it writes.
"""
import json
import math
import os
import re

from make_frame_level import TEAMS, cable, line, write

HERE = os.path.dirname(os.path.abspath(__file__))
TILE = 68.0
LAYOUT = {1: (1, 1), 2: (2, 1), 4: (2, 2), 8: (4, 2)}  # columns, rows
AXES = ["buildings", "ropes", "figures", "bots", "all"]
CABLE_RING = 31.0
FIGURE_RING = 29.0


def level8():
    path = os.path.join(HERE, "..", "..", "assets", "scenes", "Level8.json")
    text = "\n".join(l for l in open(path).read().splitlines() if not l.lstrip().startswith("//"))
    return json.loads(text)["objects"]


def groups(objects):
    """Level 8's objects as (kept once, buildings, bots), in file order, the floor left out."""
    shared, buildings, bots = [], [], []
    for o in objects:
        oid = o["id"]
        if oid == "floor":
            continue
        if o.get("template") == "Building" or oid.startswith("fence") or re.fullmatch(r"neutral\d+", oid):
            buildings.append(o)
        elif o.get("template") == "Bot" or any(c["type"] == "BotEnabler" for c in o.get("components", [])):
            bots.append(o)
        else:
            shared.append(o)
    return shared, buildings, bots


def copy(objects, tile, offset):
    """The objects moved by `offset`, with ids (and the references among them) of tile `tile`."""
    if tile == 0:
        return [json.loads(json.dumps(o)) for o in objects]
    ids = {o["id"] for o in objects}
    suffix = f"_t{tile}"
    text = json.dumps(objects)
    text = re.sub(r'"@(\w+)', lambda m: '"@' + (m.group(1) + suffix if m.group(1) in ids else m.group(1)), text)
    out = json.loads(text)
    for o in out:
        o["id"] += suffix
        if o.get("parent") in ids:
            o["parent"] += suffix
        if "name" in o:
            o["name"] += f" (tile {tile})"
        if "position" in o and o.get("parent") not in ids:
            p = o["position"]
            o["position"] = [round(p[0] + offset[0], 3), p[1], round(p[2] + offset[1], 3)]
    return out


def cables(tile, offset):
    """16 cables of 48 particles lying tangentially on a ring outside the bases (between the floor's edge
    and the buildings), evenly spaced."""
    out = []
    for k in range(16):
        a = math.radians(22.5 * k + 6.0)
        x, z = offset[0] + CABLE_RING * math.cos(a), offset[1] + CABLE_RING * math.sin(a)
        # Turned so that the cable's forward (+z), along which its plug lies, follows the ring.
        yaw = round(-math.degrees(a), 3)
        out += cable(f"cable{k}t{tile}", f"Cable {k} (tile {tile})", [round(x, 3), 0.06, round(z, 3)],
                     [0, yaw, 0], [0, 0, 8])
    return out


def figures(tile, offset):
    out = []
    for i in range(8):
        a = math.radians(45.0 * i + 22.5)
        tid, name, team_id, color = TEAMS[i % 4]
        fid = f"figure{i}t{tile}"
        out.append({"id": fid, "name": f"{name} Figure {i} (tile {tile})",
                    "position": [round(offset[0] + FIGURE_RING * math.cos(a), 3), 0,
                                 round(offset[1] + FIGURE_RING * math.sin(a), 3)], "components": [
                        {"type": "Team", "_teamId": team_id, "_color": color},
                        {"type": "RopeHandler", "_team": f"@{fid}/Team", "_ropePoint": f"@{fid}hand"},
                        {"type": "Rigidbody", "_mass": 1, "_freezeRotation": True},
                        {"type": "CapsuleCollider", "_center": [0, 0.9, 0], "_radius": 0.35, "_height": 1.8}]})
        out.append({"id": f"{fid}hand", "name": "RopePoint", "parent": fid, "position": [0.35, 1.0, 0.3]})
    return out


def level(axis, n):
    shared, buildings, bots = groups(level8())
    cols, rows = LAYOUT[n]
    offsets = [(c * TILE, r * TILE) for r in range(rows) for c in range(cols)]
    grows = {"buildings", "ropes", "figures", "bots"} if axis == "all" else {axis}
    tiles = lambda what: range(n) if what in grows else range(1)
    floor = {"id": "floor", "name": "Floor", "position": [(cols - 1) * TILE / 2, -0.05, (rows - 1) * TILE / 2],
             "components": [{"type": "BoxCollider", "_size": [TILE * cols, 0.1, TILE * rows]},
                            {"type": "NavMeshWalkable"}, {"type": "MeshRenderer", "_mesh": "floor"}]}
    out = list(shared)
    out.append(floor)
    for t in tiles("buildings"):
        out += copy(buildings, t, offsets[t])
    for t in tiles("ropes"):
        out += cables(t, offsets[t])
    for t in tiles("figures"):
        out += figures(t, offsets[t])
    for t in tiles("bots"):
        out += copy(bots, t, offsets[t])
    return out


def main():
    again = "Run it again after changing it rather than editing this file.\n"
    write("growth_1.json", level("all", 1),
          "// Written by make_growth_level.py: Level 8 with 16 cables on the floor and 8 standing figures, the\n"
          "// 1x level of the growth family. " + again)
    for axis in AXES:
        for n in (2, 4, 8):
            cols, rows = LAYOUT[n]
            write(f"growth_{axis}_{n}.json", level(axis, n),
                  f"// Written by make_growth_level.py: the growth family's 1x level on {cols} x {rows} tiles, "
                  f"{n}x in {axis}.\n// " + again)


if __name__ == "__main__":
    main()
