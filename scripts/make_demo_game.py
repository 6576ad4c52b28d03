#!/usr/bin/env python3
"""Writes a demo build of Starfold Ascend into a new folder, as a studio's build machine would
leave it: the two executables, the binaries, the configuration and content, an 80 MiB content
file (above the launcher's 64 MiB threshold for four parallel ranges) and one server-only file.

usage: make_demo_game.py GAME_FOLDER GAME_EXE VERSION [--changed]

GAME_EXE is a small Windows program that stands in for both game executables. --changed writes
the second demo build: one content file changed, one map added, one map dropped.
"""
import os
import random
import shutil
import sys

BIG_FILE = "content/starfoldascend_dir.vpk"
BIG_SIZE = 80 * 1024 * 1024


def pseudo_random_bytes(seed, size):
    return random.Random(seed).randbytes(size)


def game_files(game_exe, version, changed):
    with open(game_exe, "rb") as f:
        game = f.read()
    files = {
        "StarfoldAscend.exe": game,
        "StarfoldAscend-SP.exe": game,
        "bin/launcher.dll": pseudo_random_bytes(1, 300_000),
        "bin/engine.dll": pseudo_random_bytes(2, 2_500_000),
        "bin/client.dll": pseudo_random_bytes(3, 1_800_000),
        "bin/server.dll": pseudo_random_bytes(4, 900_000),
        "bin/steam_api64.dll": pseudo_random_bytes(5, 250_000),
        "bin/dedicated.dll": pseudo_random_bytes(6, 100_000),  # server-only: never installed
        "cfg/gameinfo.txt": b'"GameInfo" { game "Starfold Ascend" }\n',
        "cfg/autoexec.cfg": b"// your own settings go here\n",
        "content/version.inf": ("version=" + version + "\n").encode(),
        "content/maps/outpost.bsp": pseudo_random_bytes(7, 6_000_000),
        "content/sound/ambience.vpk": pseudo_random_bytes(8, 12_000_000),
        BIG_FILE: pseudo_random_bytes(11, BIG_SIZE),
    }
    if changed:
        files["content/maps/canyon.bsp"] = pseudo_random_bytes(9, 4_000_000)
    else:
        files["content/maps/tutorial.bsp"] = pseudo_random_bytes(10, 3_000_000)
    return files


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(args) != 3:
        sys.exit(__doc__)
    folder, game_exe, version = args
    if os.path.exists(folder):
        shutil.rmtree(folder)
    for path, data in game_files(game_exe, version, "--changed" in sys.argv).items():
        target = os.path.join(folder, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
