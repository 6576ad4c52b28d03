#!/usr/bin/env python3
"""Writes the release list for the synchronisation benchmark over files already in FOLDER.

usage: make_bench_release.py FOLDER   (reads FOLDER/sha256.txt, "digest  ./path" lines)
"""
import json
import os
import sys

folder = sys.argv[1]
files = []
with open(os.path.join(folder, "sha256.txt")) as listing:
    for line in listing:
        digest, path = line.split(None, 1)
        path = path.strip().removeprefix("./")
        files.append({"path": path, "size": os.path.getsize(os.path.join(folder, path)), "sha256": digest})
manifest = {"schema": 2, "product": "vexa", "version": "bench.1", "files": files}
with open(os.path.join(folder, "manifest.json"), "w") as out:
    json.dump(manifest, out)
