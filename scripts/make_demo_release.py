#!/usr/bin/env python3
"""Publishes a demo release of Starfold Ascend into a web folder: the release files under
"Client/", the launcher build and "manifest.json" with every size and SHA-256 digest.

usage: make_demo_release.py WEB_FOLDER GAME_EXE LAUNCHER_EXE VERSION [--changed] [--serial=N]

GAME_EXE is a small Windows program that stands in for both game executables. --changed
publishes the second demo release: one content file changed, one map added, one map dropped.
--serial=N writes the release's "serial" (raised with every release; a launcher with release
keys never goes back to a lower one).
"""
import hashlib
import json
import os
import random
import shutil
import sys

BIG_FILE = "content/starfoldascend_dir.vpk"
BIG_SIZE = 80 * 1024 * 1024  # above the 64 MiB parallel-download threshold


def pseudo_random_bytes(seed, size):
    rng = random.Random(seed)
    return rng.randbytes(size)


def release_files(game_exe, version, changed):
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
    }
    if changed:
        files["content/maps/canyon.bsp"] = pseudo_random_bytes(9, 4_000_000)
    else:
        files["content/maps/tutorial.bsp"] = pseudo_random_bytes(10, 3_000_000)
    return files


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    changed = "--changed" in sys.argv
    serials = [a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--serial=")]
    if len(args) != 4:
        sys.exit(__doc__)
    web, game_exe, launcher_exe, version = args
    base = os.path.join(web, "vexa")
    client = os.path.join(base, "Client")
    if os.path.isdir(client):
        shutil.rmtree(client)
    os.makedirs(client)

    entries = []
    for path, data in sorted(release_files(game_exe, version, changed).items()):
        target = os.path.join(client, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        entries.append({"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})

    big = os.path.join(client, *BIG_FILE.split("/"))
    with open(big, "wb") as f:
        f.write(pseudo_random_bytes(11, BIG_SIZE))
    entries.append({"path": BIG_FILE, "size": BIG_SIZE, "sha256": sha256_of(big)})

    shutil.copyfile(launcher_exe, os.path.join(base, "VEXA-Launcher.exe"))
    manifest = {
        "schema": 2,
        "product": "vexa",
        "version": version,
        "gameDirectory": "Client",
        "files": entries,
        "launcher": {
            "version": "1.1.1",
            "size": os.path.getsize(launcher_exe),
            "sha256": sha256_of(launcher_exe),
        },
    }
    if serials:
        manifest["serial"] = int(serials[-1])
    tmp = os.path.join(base, "manifest.json.tmp")
    with open(tmp, "w") as f:
        json.dump(manifest, f, indent=2)
    os.replace(tmp, os.path.join(base, "manifest.json"))


if __name__ == "__main__":
    main()
