#!/usr/bin/env python3
"""Lays out the files of a real game's data (a folder unpacked from a Debian data package) as a
Starfold Ascend game build that the release rules accept, for the benchmarks: the ten required
game files (small stand-ins), and every file of the data below content/<name>/ with its bytes
unchanged.

usage: make_game_data_release.py DATA_FOLDER GAME_FOLDER NAME

Release paths allow fewer names than the data uses, so each path is rewritten, the same way on
every run: every character outside ASCII letters, digits and " ._-+()" becomes "_", names that
start or end with "." or a space, names of players' data folders and device names get a "_" in
front, the extension becomes part of the name and the file ends in ".vpk" (a type content/ may
hold), long paths are cut (with a number that keeps them apart) and names that differ only in
letter case are numbered. Prints the file count and bytes.
"""
import hashlib
import os
import re
import shutil
import sys

REQUIRED = [
    "StarfoldAscend.exe", "StarfoldAscend-SP.exe", "bin/launcher.dll", "bin/engine.dll",
    "bin/client.dll", "bin/server.dll", "bin/steam_api64.dll", "cfg/gameinfo.txt",
    "content/version.inf", "content/starfoldascend_dir.vpk",
]
SAVED = {"save", "saves", "saved", "userdata", "demos", "screenshots", "custom", "user_custom"}
# Server-only names, which launchers never install: the data must not hit them by chance.
SERVER = {"server", "dedicated"}
MAX_PATH_BYTES = 240


def device_name(name):
    stem = name.split(".", 1)[0].rstrip(" ").lower()
    return stem in {"con", "prn", "aux", "nul"} or re.fullmatch(r"(com|lpt)[0-9]", stem) is not None


def clean_name(name):
    name = re.sub(r"[^A-Za-z0-9 ._\-+()]", "_", name)
    lower = name.lower()
    if (not name or name[0] in ". " or name[-1] in ". " or lower in SAVED or lower in SERVER
            or device_name(name)):
        name = "_" + name.strip(" .") + "_"
    return name


def release_path(prefix, relative):
    parts = relative.split(os.sep)
    folders = [clean_name(p) for p in parts[:-1]]
    file_name = clean_name(parts[-1].replace(".", "_")) + ".vpk"
    path = "/".join([prefix] + folders + [file_name])
    if len(path.encode()) > MAX_PATH_BYTES:
        digest = hashlib.sha256(relative.encode()).hexdigest()[:12]
        path = path[: MAX_PATH_BYTES - len(digest) - 5] + "_" + digest + ".vpk"
    return path


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    data, game, name = sys.argv[1:]
    prefix = "content/" + clean_name(name)
    if os.path.exists(game):
        shutil.rmtree(game)
    taken = set()
    count = 0
    total = 0
    for folder, subfolders, files in os.walk(data):
        subfolders.sort()
        for file_name in sorted(files):
            source = os.path.join(folder, file_name)
            if os.path.islink(source) or not os.path.isfile(source) or os.path.getsize(source) == 0:
                continue
            path = release_path(prefix, os.path.relpath(source, data))
            number = 1
            base = path[: -len(".vpk")]
            while path.lower() in taken or any(p.lower() in taken for p in prefixes(path)):
                number += 1
                path = f"{base}_{number}.vpk"
            taken.add(path.lower())
            target = os.path.join(game, *path.split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            try:
                os.link(source, target)
            except OSError:
                shutil.copyfile(source, target)
            count += 1
            total += os.path.getsize(target)
    for i, path in enumerate(REQUIRED):
        target = os.path.join(game, *path.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(hashlib.sha256(f"{name} {path}".encode()).digest() * (64 + i))
    print(f"{count} files, {total} bytes of {name} in {game}")


def prefixes(path):
    """The folders on the way to path, each of which no file may be."""
    parts = path.split("/")
    return ["/".join(parts[:i]) for i in range(1, len(parts))]


if __name__ == "__main__":
    main()
