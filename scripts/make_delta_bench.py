#!/usr/bin/env python3
"""Writes the game builds of the delta-update benchmark (scripts/bench_delta.sh).

    make_delta_bench.py <folder> [archive MiB]

<folder>/base holds the ten required game files and content/bench/archive.vpk, an incompressible
archive (1 GiB by default) made of records of 16 to 512 KiB. Each variant folder is the base with
one change:
  A  1 % of the records rewritten in place
  B  ten 1 MiB records inserted at random places
  C  5 % of the records moved to other places
  D  every byte changed (the archive re-encrypted)
  E  the archive renamed, its bytes unchanged
  F  a new 10 MiB file beside the unchanged archive
<folder>/base-g holds the required files and fourteen further archives of 64 MiB (a sixteenth of
the archive size when that is smaller), and its variant:
  G  eight of them with 1 % of their records rewritten, the other six dropped
The variants share their base's unchanged files as hard links. <folder>/ideal.txt gets one line per
variant: its letter and the bytes of new content it holds (what an ideal update downloads).
Seeded, so every run writes the same bytes.
"""
import os
import random
import sys

REQUIRED = ["StarfoldAscend.exe", "StarfoldAscend-SP.exe", "bin/launcher.dll", "bin/engine.dll", "bin/client.dll",
            "bin/server.dll", "bin/steam_api64.dll", "cfg/gameinfo.txt", "content/starfoldascend_dir.vpk",
            "content/version.inf"]
ARCHIVE = "content/bench/archive.vpk"
MIB = 1 << 20


def random_bytes(rng, size):
    return rng.getrandbits(size * 8).to_bytes(size, "little") if size else b""


def write(folder, path, data):
    target = os.path.join(folder, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as out:
        if isinstance(data, list):
            for block in data:
                out.write(block)
        else:
            out.write(data)


def link_base(base, folder, skip):
    for path in REQUIRED + [ARCHIVE]:
        if path in skip:
            continue
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.link(os.path.join(base, path), target)


def make_records(rng, size):
    records = []
    total = 0
    while total < size:
        record = min(rng.randint(16 * 1024, 512 * 1024), size - total)
        records.append(random_bytes(rng, record))
        total += record
    return records


def rewrite_one_percent(rng, records):
    rewritten = list(records)
    chosen = rng.sample(range(len(records)), max(1, len(records) // 100))
    for i in chosen:
        rewritten[i] = random_bytes(rng, len(records[i]))
    return rewritten, sum(len(records[i]) for i in chosen)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = sys.argv[1]
    archive_bytes = int(sys.argv[2] if len(sys.argv) == 3 else 1024) * MIB
    rng = random.Random(20261218)

    records = []
    total = 0
    while total < archive_bytes:
        size = min(rng.randint(16 * 1024, 512 * 1024), archive_bytes - total)
        records.append(random_bytes(rng, size))
        total += size

    base = os.path.join(root, "base")
    for path in REQUIRED:
        write(base, path, random_bytes(rng, 4096))
    write(base, ARCHIVE, records)
    ideal = {}

    rewritten = list(records)
    chosen = rng.sample(range(len(records)), max(1, len(records) // 100))
    for i in chosen:
        rewritten[i] = random_bytes(rng, len(records[i]))
    ideal["A"] = sum(len(records[i]) for i in chosen)
    link_base(base, os.path.join(root, "A"), {ARCHIVE})
    write(os.path.join(root, "A"), ARCHIVE, rewritten)

    inserted = list(records)
    for _ in range(10):
        inserted.insert(rng.randint(0, len(inserted)), random_bytes(rng, MIB))
    ideal["B"] = 10 * MIB
    link_base(base, os.path.join(root, "B"), {ARCHIVE})
    write(os.path.join(root, "B"), ARCHIVE, inserted)

    moved = list(records)
    taken = sorted(rng.sample(range(len(moved)), max(1, len(moved) // 20)), reverse=True)
    pieces = [moved.pop(i) for i in taken]
    for piece in pieces:
        moved.insert(rng.randint(0, len(moved)), piece)
    ideal["C"] = 0
    link_base(base, os.path.join(root, "C"), {ARCHIVE})
    write(os.path.join(root, "C"), ARCHIVE, moved)

    link_base(base, os.path.join(root, "D"), {ARCHIVE})
    write(os.path.join(root, "D"), ARCHIVE, [random_bytes(rng, len(r)) for r in records])
    ideal["D"] = archive_bytes

    link_base(base, os.path.join(root, "E"), {ARCHIVE})
    os.makedirs(os.path.join(root, "E", "content/bench"), exist_ok=True)
    os.link(os.path.join(base, ARCHIVE), os.path.join(root, "E", "content/bench/archive-renamed.vpk"))
    ideal["E"] = 0

    link_base(base, os.path.join(root, "F"), set())
    write(os.path.join(root, "F"), "content/bench/new.vpk", random_bytes(rng, 10 * MIB))
    ideal["F"] = 10 * MIB

    base_g = os.path.join(root, "base-g")
    variant_g = os.path.join(root, "G")
    link_base(base, base_g, {ARCHIVE})
    link_base(base, variant_g, {ARCHIVE})
    archive_g = min(64 * MIB, archive_bytes // 16)
    ideal["G"] = 0
    for i in range(14):
        path = f"content/bench/g{i:02d}.vpk"
        file_records = make_records(rng, archive_g)
        write(base_g, path, file_records)
        if i < 8:
            rewritten, changed = rewrite_one_percent(rng, file_records)
            write(variant_g, path, rewritten)
            ideal["G"] += changed

    with open(os.path.join(root, "ideal.txt"), "w") as out:
        for letter in "ABCDEFG":
            out.write(f"{letter} {ideal[letter]}\n")


if __name__ == "__main__":
    main()
