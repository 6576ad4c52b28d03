#!/usr/bin/env bash
# Packed objects on real game data from Debian's archive (scripts/game_data.sh): publishes each data
# set with and without packed objects on two cores, and prints the raw bytes, the bytes a launcher
# that reads packed objects receives for a fresh install, the ratio, the publishing throughput at
# the default level against `build --no-packed`, a table of zstd levels, and what a 1 % patch of
# the data set's largest file costs by diff's prediction. A data set of more than 9,990 files is
# published as several releases (a release lists at most 10,000 files) and summed. Never part of
# the tests.
#
#   scripts/bench_packed.sh [package ...]   (default: wesnoth-1.16-data supertuxkart-data 0ad-data)
#     VEXA_PACK_LEVELS   the levels of the table (default "1 3 6 9 19"; 19 takes minutes on 0 A.D.)
#     VEXA_BENCH_CORES   the two cores the builds are pinned to (default 0,1: pick two idle ones)
#   VEXA_BUILD_DIR selects the build folder (default build/): the data go to its game-data/ and
#   bench-data/packed/, the tool to its -publish folder.
#
# The launcher's half (fresh install bytes and time at full speed and at 25 MB/s through
# scripts/rate_proxy.py, a 1 % patch's bytes received, peak memory) comes with the launcher's
# reading of packed objects; its lines below say so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
levels=${VEXA_PACK_LEVELS:-1 3 6 9 19}
cores=${VEXA_BENCH_CORES:-0,1}
if [ $# -gt 0 ]; then packages=("$@"); else packages=(wesnoth-1.16-data supertuxkart-data 0ad-data); fi

bash "$root/scripts/setup.sh"
mkdir -p "$build"
publish=$(VEXA_BUILD_DIR="$build" bash "$root/scripts/build_publish.sh" 2> "$build/bench-packed.build.log") \
  || { cat "$build/bench-packed.build.log"; exit 1; }
data=$build/bench-data/packed
mkdir -p "$data"
launcher=$data/VEXA-Launcher.exe
[ -f "$launcher" ] || head -c 1000000 /dev/urandom > "$launcher"
default_level=$("$publish" build --help | sed -n 's/.*zstd.s level for packed objects (default \([0-9]*\).*/\1/p')

# The game build split into releases of at most 9,990 content files each (hard links), the
# required files in every one; prints the folders.
split_game() { # game folder, target prefix
  python3 - "$1" "$2" <<'EOF'
import os, sys
src, prefix = sys.argv[1], sys.argv[2]
files = sorted(os.path.relpath(os.path.join(d, n), src) for d, _, names in os.walk(src) for n in names)
required = {f for f in files if not f.startswith("content/")} | {"content/version.inf", "content/starfoldascend_dir.vpk"}
rest = [f for f in files if f not in required]
parts = [rest[k:k + 9990] for k in range(0, len(rest), 9990)] or [[]]
for k, part in enumerate(parts):
    folder = "%s-part%d" % (prefix, k + 1)
    if not os.path.exists(folder + ".done"):
        for f in sorted(required) + part:
            target = os.path.join(folder, f)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if not os.path.exists(target):
                os.link(os.path.join(src, f), target)
        open(folder + ".done", "w").close()
    print(folder)
EOF
}

# The figures of a built release: files, raw bytes, packed bytes (what a launcher that reads packed
# objects fetches for a fresh install), chunked and whole-file packed objects, packed index bytes,
# and what the packed objects and their indexes add to the release's storage.
release_figures() { # release folder
  python3 - "$1/manifest.json" <<'EOF'
import json, sys
files = json.load(open(sys.argv[1]))["files"]
raw = sum(f["size"] for f in files)
packed = sum(f["packed"]["size"] + f["packed"].get("index", {}).get("size", 0) if "packed" in f else f["size"] for f in files)
chunked = sum(1 for f in files if "packed" in f and "index" in f["packed"])
whole = sum(1 for f in files if "packed" in f and "index" not in f["packed"])
index = sum(f["packed"]["index"]["size"] for f in files if "packed" in f and "index" in f["packed"])
stored = sum(f["packed"]["size"] + f["packed"].get("index", {}).get("size", 0) for f in files if "packed" in f)
print(len(files), raw, packed, chunked, whole, index, stored)
EOF
}

# Builds a release pinned to the two cores; sets seconds to its wall time.
timed_build() { # game, release, options...
  local game=$1 release=$2
  shift 2
  rm -rf "$release"
  /usr/bin/time -f "%e" -o "$data/time.txt" taskset -c "$cores" "$publish" build "$game" "$release" --version bench.1 \
    --launcher "$launcher" --launcher-version 1.1.1 --serial 1 --jobs 2 --hard-link "$@" > "$data/build.log" 2>&1 \
    || { cat "$data/build.log"; exit 1; }
  seconds=$(cat "$data/time.txt")
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
rate() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", bytes / 1e6 / s }'; }

summary=()
level_rows=()
patch_rows=()
declare -A level_cells
for package in "${packages[@]}"; do
  game=$(bash "$root/scripts/game_data.sh" "$package" "$build/game-data")
  mapfile -t parts < <(split_game "$game" "$data/$package")
  echo "$package: $(find "$game" -type f | wc -l) files in ${#parts[@]} release(s); reading them into the page cache" >&2
  find "$game" -type f -print0 | xargs -0 cat > /dev/null

  files=0 raw=0 packed=0 chunked=0 whole=0 index=0 stored=0 plain_s=0 packed_s=0
  declare -A level_bytes=() level_seconds=()
  for part in "${parts[@]}"; do
    timed_build "$part" "$data/release" --no-packed
    plain_s=$(awk -v a="$plain_s" -v b="$seconds" 'BEGIN { print a + b }')
    timed_build "$part" "$data/release"
    default_s=$seconds
    packed_s=$(awk -v a="$packed_s" -v b="$seconds" 'BEGIN { print a + b }')
    read -r f r default_p c w i x < <(release_figures "$data/release")
    files=$((files + f - 10)) raw=$((raw + r)) packed=$((packed + default_p)) chunked=$((chunked + c)) whole=$((whole + w))
    index=$((index + i)) stored=$((stored + x))
    for level in $levels; do
      if [ "$level" = "$default_level" ]; then
        s=$default_s p=$default_p
      else
        timed_build "$part" "$data/release" --pack-level "$level"
        s=$seconds
        read -r _ _ p _ _ _ _ < <(release_figures "$data/release")
      fi
      level_bytes[$level]=$(( ${level_bytes[$level]:-0} + p ))
      level_seconds[$level]=$(awk -v a="${level_seconds[$level]:-0}" -v b="$s" 'BEGIN { print a + b }')
    done
  done
  summary+=("$(printf '%-20s %7d %15d %15d %7s %8d %8d %11d %15d %8.1f s %5s MB/s %8.1f s %5s MB/s' "$package" "$files" \
    "$raw" "$packed" "$(ratio "$packed" "$raw")" "$chunked" "$whole" "$index" "$stored" "$plain_s" \
    "$(rate "$raw" "$plain_s")" "$packed_s" "$(rate "$raw" "$packed_s")")")
  for level in $levels; do
    level_cells[$package,$level]="$(ratio "${level_bytes[$level]}" "$raw") $(rate "$raw" "${level_seconds[$level]}")"
  done

  # A 1 % patch of the largest file that has a chunked packed object (else of the largest file), in
  # three places: what diff predicts with the launcher's planner.
  part=${parts[0]}
  timed_build "$part" "$data/release"
  largest=$part/$(python3 -c '
import json, sys
files = json.load(open(sys.argv[1]))["files"]
packed = [f for f in files if "index" in f.get("packed", {})]
print(max(packed or files, key=lambda f: f["size"])["path"])' "$data/release/manifest.json")
  size=$(stat -c %s "$largest")
  patched=$data/$package-patched
  rm -rf "$patched" && cp -al "$part" "$patched"
  relative=${largest#"$part"/}
  rm "$patched/$relative"
  python3 - "$largest" "$patched/$relative" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
piece = max(1, len(data) // 300)
for k in (1, 2, 3):
    start = len(data) * k // 4
    data[start:start + piece] = bytes((b * 7 + 13) & 0xFF for b in data[start:start + piece])
open(sys.argv[2], "wb").write(data)
EOF
  rm -rf "$data/release-patched"
  taskset -c "$cores" "$publish" build "$patched" "$data/release-patched" --version bench.2 --launcher "$launcher" \
    --launcher-version 1.1.1 --previous "$data/release" --jobs 2 --hard-link > "$data/patch.log" 2>&1 \
    || { cat "$data/patch.log"; exit 1; }
  raw_patch=$(sed -n 's/^predicted: .*downloadedBytes=//p' "$data/patch.log")
  packed_patch=$(sed -n 's/^predicted with packed objects: .*downloadedBytes=//p' "$data/patch.log")
  patch_rows+=("$(printf '%-20s %-60s %13d %12d %12s' "$package" "${relative:0:60}" "$size" "$raw_patch" "${packed_patch:-$raw_patch}")")
done

echo
echo "Packed objects at the default level ($default_level), every data set's releases summed; publishing pinned to"
echo "cores $cores (--jobs 2, --hard-link, files in the page cache):"
printf '%-20s %7s %15s %15s %7s %8s %8s %11s %15s %17s %17s\n' "data set" files "raw bytes" "packed bytes" ratio \
  chunked whole "index bytes" "stored extra" "--no-packed" "packed"
printf '%s\n' "${summary[@]}"
echo "(packed bytes: what a launcher that reads packed objects receives for a fresh install, packed indexes included;"
echo " chunked: files with a chunk index and a chunked packed object; whole: smaller files with a whole-file one;"
echo " stored extra: the packed objects and packed indexes a CDN stores beside the files)"
echo
echo "zstd levels: packed bytes / raw bytes, and publishing MB/s on the two cores"
printf '%-6s' level
for package in "${packages[@]}"; do printf ' %24s' "$package"; done
echo
for level in $levels; do
  printf '%-6s' "$level"
  for package in "${packages[@]}"; do
    read -r r s <<< "${level_cells[$package,$level]}"
    printf ' %16s %4s MB/s' "$r" "$s"
  done
  echo
done
echo
echo "A 1 % patch of the largest file (three places), the bytes diff predicts (the launcher's planner):"
printf '%-20s %-60s %13s %12s %12s\n' "data set" file "file bytes" raw packed
printf '%s\n' "${patch_rows[@]}"
echo
echo "The launcher's half, measured once the launcher reads packed objects (fresh install of each data set"
echo "from nginx on loopback, under Wine):"
echo "  fresh install, bytes received / packed bytes above:        (launcher half)"
echo "  fresh install wall time, full speed, packed / raw:         (launcher half)"
echo "  fresh install wall time at 25 MB/s (rate_proxy.py), packed / raw: (launcher half)"
echo "  1 % patch, bytes received / the packed prediction above:  (launcher half)"
echo "  peak memory above the raw install's:                      (launcher half)"
