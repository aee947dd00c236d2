#!/usr/bin/env python3
"""Writes frame_level.json: the level that frame_bench measures a frame of.

16 buildings on a 4 x 4 grid 14 units apart, held by four teams and neutral; 24 cables of 48 particles
lying on the floor between the facing sockets of every pair of neighbours; nine figures standing in the
middle of the grid's cells; the player (steered by the Sandbox's recording) in front of the first building.

Also writes frame_level_buildings_N.json for N = 2, 4, 8: the same level with N times the buildings (the
grid grown to 4 x 8, 8 x 8 and 8 x 16 at the same spacing and holders in the same pattern), the cables and
figures of the first 4 x 4 buildings only, for the family of frames grown in buildings alone.
"""
import json
import os
import re

SPACING = 14
TEAMS = [("blue", "Blue", "First", [40, 110, 255, 255]), ("red", "Red", "Second", [230, 50, 50, 255]),
         ("green", "Green", "Third", [60, 200, 90, 255]), ("yellow", "Yellow", "Fourth", [240, 200, 40, 255]),
         ("neutral", "Neutral", "Netural", [170, 170, 170, 255])]
# Row by row from the player's corner; the player's building and its neutral neighbour as in the Sandbox.
HOLDERS = ["blue", "neutral", "red", "green",
           "yellow", "blue", "neutral", "red",
           "green", "yellow", "blue", "neutral",
           "red", "green", "yellow", "blue"]
CABLE_Y = 0.06  # a cable's ends at its particles' radius: the cable rests on the floor


def cable(prefix, name, position, rotation, plug_at):
    """The objects of the Rope template, written out with ids of their own and the plug moved to
    `plug_at` (a template instance cannot move its child "Plug": the name is also a component type)."""
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "assets", "templates", "Rope.json")
    text = "\n".join(l for l in open(path).read().splitlines() if not l.lstrip().startswith("//"))
    objects = json.loads(text)["objects"]
    ids = {o["id"] for o in objects}
    text = json.dumps(objects)
    text = re.sub(r'"@(\w+)', lambda m: '"@' + (prefix + m.group(1) if m.group(1) in ids else m.group(1)), text)
    objects = json.loads(text)
    for o in objects:
        if o.get("parent") in ids:
            o["parent"] = prefix + o["parent"]
        if o["id"] == "rope":
            o["name"], o["position"], o["rotation"] = name, position, rotation
        if o["id"] == "plug":
            o["position"] = plug_at
        o["id"] = prefix + o["id"]
    return objects


def line(obj):
    return "    " + json.dumps(obj, separators=(", ", ": "))


def level(rows, cols):
    objects = [{"id": "sound", "template": "SoundHandler"}]
    for tid, name, team_id, color in TEAMS:
        objects.append({"id": tid, "template": "Team", "name": name,
                        "overrides": {"Team": {"_teamId": team_id, "_color": color}}})
    objects.append({"id": "floor", "name": "Floor",
                    "position": [SPACING * (cols - 1) / 2, -0.05, SPACING * (rows - 1) / 2], "components": [
        {"type": "BoxCollider", "_size": [SPACING * (cols + 1), 0.1, SPACING * (rows + 1)]},
        {"type": "NavMeshWalkable"}, {"type": "MeshRenderer", "_mesh": "floor"}]})
    for row in range(rows):
        for col in range(cols):
            holder = HOLDERS[(row % 4) * 4 + col % 4]
            objects.append({"id": f"b{col}{row}", "template": "Building", "name": f"Building {col}{row}",
                            "position": [col * SPACING, 0, row * SPACING],
                            "overrides": {"Building": {"_initialTeam": f"@{holder}/Team", "_initialPoints": 20}}})
    # East socket (+3 x) to the west socket of the next building; back socket (+3 z) to the pick-up
    # socket (-3 z) of the building behind.
    gap = SPACING - 6
    for row in range(4):
        for col in range(4):
            x, z = col * SPACING, row * SPACING
            if col < 3:
                # Turned a quarter right: the cable's forward (+z), along which its plug lies, points east.
                objects += cable(f"east{col}{row}", f"Cable {col}{row} east", [x + 3, CABLE_Y, z], [0, 90, 0],
                                 [0, 0, gap])
            if row < 3:
                objects += cable(f"back{col}{row}", f"Cable {col}{row} back", [x, CABLE_Y, z + 3], [0, 0, 0],
                                 [0, 0, gap])
    for i in range(9):
        col, row = i % 3, i // 3
        tid, name, team_id, color = TEAMS[i % 4]
        fid = f"figure{i}"
        objects.append({"id": fid, "name": f"{name} Figure {i}",
                        "position": [col * SPACING + SPACING / 2, 0, row * SPACING + SPACING / 2], "components": [
                            {"type": "Team", "_teamId": team_id, "_color": color},
                            {"type": "RopeHandler", "_team": f"@{fid}/Team", "_ropePoint": f"@{fid}hand"},
                            {"type": "Rigidbody", "_mass": 1, "_freezeRotation": True},
                            {"type": "CapsuleCollider", "_center": [0, 0.9, 0], "_radius": 0.35, "_height": 1.8}]})
        objects.append({"id": f"{fid}hand", "name": "RopePoint", "parent": fid, "position": [0.35, 1.0, 0.3]})
    objects.append({"id": "joystick", "name": "Joystick",
                    "components": [{"type": "FloatingJoystick", "_handleRange": 100}]})
    objects.append({"id": "player", "template": "Player", "position": [0, 0, -8],
                    "overrides": {"PlayerMover": {"_joystick": "@joystick/FloatingJoystick"}}})
    objects.append({"id": "rig", "template": "PlayerFollower",
                    "overrides": {"PlayerFollower": {"_player": "@player/Player"}}})
    return objects


def write(name, objects, header):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, name), "w") as f:
        f.write(header)
        f.write('{\n  "objects": [\n')
        f.write(",\n".join(line(o) for o in objects))
        f.write("\n  ]\n}\n")


def main():
    again = "Run it again after changing it rather than editing this file.\n"
    write("frame_level.json", level(4, 4),
          "// Written by make_frame_level.py: 16 buildings, 5 sides, 24 cables on the floor, 9 figures and\n"
          "// the player. " + again)
    for n, (rows, cols) in ((2, (4, 8)), (4, (8, 8)), (8, (8, 16))):
        write(f"frame_level_buildings_{n}.json", level(rows, cols),
              f"// Written by make_frame_level.py: {rows * cols} buildings ({rows} x {cols}), 5 sides, the 24\n"
              "// cables and 9 figures of the first 4 x 4, and the player. " + again)


if __name__ == "__main__":
    main()
