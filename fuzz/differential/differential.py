#!/usr/bin/env python3
"""The differential check: the readers built natively and for Windows judge the same inputs.

Makes inputs from each reader's seed corpus (fuzz/corpus/<reader>/) with a fixed seed -- the
seeds themselves and mutations of them -- runs one batch through each verdict program (one
process per side) and compares the verdicts line by line. Any difference fails.
"""
import argparse
import os
import random
import re
import subprocess
import sys

# Values that sit on the readers' limits or trouble number conversions.
INTERESTING_NUMBERS = [b"0", b"1", b"-1", b"2", b"2.0", b"1.5", b"1e3", b"-0", b"4294967295", b"4294967296",
                       b"134217728", b"134217729", b"8388608", b"1099511627776", b"1099511627777",
                       b"9223372036854775807", b"18446744073709551615", b"18446744073709551616", b"-3e34",
                       b"1e400", b"00", b"0x10"]
INTERESTING_BYTES = b"\x00\x01\x7f\x80\xbf\xc0\xc2\xdf\xe0\xed\xef\xf0\xf4\xf5\xff\"\\{}[],:/. -+()%0129AZaz\n"


def mutate(data, rng, seeds):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(8)
        position = rng.randint(0, len(data))
        if kind == 0 and data:
            i = rng.randrange(len(data))
            data[i] ^= 1 << rng.randrange(8)
        elif kind == 1 and data:
            data[rng.randrange(len(data))] = rng.choice(INTERESTING_BYTES)
        elif kind == 2:
            data[position:position] = bytes(rng.choice(INTERESTING_BYTES) for _ in range(rng.randint(1, 4)))
        elif kind == 3 and data:
            end = min(len(data), position + rng.randint(1, 16))
            del data[position:end]
        elif kind == 4 and data:
            start = rng.randrange(len(data))
            data[position:position] = data[start:start + rng.randint(1, 32)]
        elif kind == 5:
            other = rng.choice(seeds)
            cut = rng.randint(0, len(other))
            data = data[:position] + bytearray(other[cut:])
        elif kind == 6:
            numbers = list(re.finditer(rb"-?[0-9][0-9.eE+-]*", bytes(data)))
            if numbers:
                match = rng.choice(numbers)
                data[match.start():match.end()] = rng.choice(INTERESTING_NUMBERS)
        elif kind == 7:
            data = data[:position]
    return bytes(data)


def make_inputs(readers, corpus, per_reader, seed):
    rng = random.Random(seed)
    inputs = []
    for reader in readers:
        folder = os.path.join(corpus, reader)
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        seeds = [open(os.path.join(folder, name), "rb").read() for name in names] or [b""]
        batch = list(seeds)
        while len(batch) < per_reader:
            batch.append(mutate(rng.choice(seeds), rng, seeds))
        inputs += [(reader, data) for data in batch]
    return inputs


def run(command, batch):
    result = subprocess.run(command, input=batch, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"differential: {' '.join(command)} ended with {result.returncode}\n"
                 f"{result.stderr.decode(errors='replace')[-3000:]}")
    return [line.rstrip(b"\r").decode("utf-8", errors="replace") for line in result.stdout.split(b"\n")[:-1]]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--native", required=True, help="the native verdict program")
    parser.add_argument("--windows", required=True, help="the Windows verdict program (run with wine)")
    parser.add_argument("--corpus", required=True, help="the seed corpora, one folder per reader")
    parser.add_argument("--per-reader", type=int, default=400, help="inputs per reader (seeds included)")
    parser.add_argument("--seed", type=int, default=12)
    args = parser.parse_args()

    readers = run([args.native, "--readers"], b"")
    inputs = make_inputs(readers, args.corpus, args.per_reader, args.seed)
    batch = b"".join(reader.encode() + b" " + data.hex().encode() + b"\n" for reader, data in inputs)
    native = run([args.native], batch)
    windows = run(["wine", args.windows], batch)

    differences = []
    for index, (reader, data) in enumerate(inputs):
        mine = native[index] if index < len(native) else "(no verdict)"
        theirs = windows[index] if index < len(windows) else "(no verdict)"
        if mine != theirs:
            differences.append((reader, data, mine, theirs))
    for reader, data, mine, theirs in differences[:10]:
        print(f"difference in {reader} for input {data!r}:\n  native:  {mine}\n  windows: {theirs}")
    summary = f"differential: {len(inputs)} inputs over {len(readers)} readers, {len(differences)} differences"
    if differences:
        sys.exit(summary)
    print(summary)


if __name__ == "__main__":
    main()
