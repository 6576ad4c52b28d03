#!/usr/bin/env bash
# Packed objects on real game data from Debian's archive (scripts/game_data.sh), both halves:
#
# The publisher: each data set published with and without packed objects on two cores; the raw
# bytes, the bytes a launcher that reads packed objects receives for a fresh install, the ratio,
# the publishing throughput at the default level against `build --no-packed`, and a table of zstd
# levels.
#
# The launcher: the same two releases served by nginx on loopback, installed by the launcher under
# Wine (--sync into an empty folder) at full speed and through a shared 25 MB/s cap
# (scripts/rate_proxy.py), several runs each, raw and packed in turn: bytes received (the --sync
# line's downloadedBytes) against the packed bytes the publisher reports and the raw install's, wall
# time (GNU time) against the raw install's, peak memory (GNU time's maximum resident set of the
# launcher's process) above the raw install's, and requests (nginx's access log); every folder is
# checked byte for byte against the game once. Then a 1 % patch (three places) of the data set's
# largest file, and, when that file is below 64 MiB, of a file made by concatenating the set's files
# (at most 256 MiB, so that a chunked packed object is updated): each release built with
# --previous, the launcher updating a copy of the installed folder, its bytes received against
# diff's prediction and against the ideal (the packed lengths of the new file's chunks that the old
# one lacks, plus the packed index), the folder checked byte for byte.
#
# Everything after the builds (Wine, nginx, the rate cap, the publisher's builds) runs pinned to
# two cores. A data set of more than 9,980 files is published as several releases (a release lists
# at most 10,000 files), each installed into its own folder, and summed. Never part of the tests.
#
#   scripts/bench_packed.sh [package ...]
#       (default: wesnoth-1.16-data supertuxkart-data 0ad-data supertuxkart-media; the last is
#        SuperTuxKart's Ogg, PNG and JPEG files alone: data that does not compress)
#     VEXA_PACK_LEVELS   the levels of the table (default "1 3 6 9 19"; 19 takes minutes on 0 A.D.)
#     VEXA_BENCH_CORES   the two cores everything is pinned to (default 0,1: pick two idle ones)
#     VEXA_BENCH_RUNS    runs of each fresh install (default 3)
#     VEXA_PACKED_RATES  the rates of the fresh installs in bytes a second, 0 for no cap
#                        (default "0 25000000")
#   VEXA_BUILD_DIR selects the build folder (default build/): the data go to its game-data/ and
#   bench-data/packed/, the releases and installed folders to bench-packed/ (made afresh), the
#   tool to its -publish folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
levels=${VEXA_PACK_LEVELS:-1 3 6 9 19}
cores=${VEXA_BENCH_CORES:-0,1}
runs=${VEXA_BENCH_RUNS:-3}
rates=${VEXA_PACKED_RATES:-0 25000000}
if [ $# -gt 0 ]; then packages=("$@"); else packages=(wesnoth-1.16-data supertuxkart-data 0ad-data supertuxkart-media); fi
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "VEXA_BENCH_RUNS must be a positive number" >&2; exit 2; }

bash "$root/scripts/setup.sh"
mkdir -p "$build"
publish=$(VEXA_BUILD_DIR="$build" bash "$root/scripts/build_publish.sh" 2> "$build/bench-packed.build.log") \
  || { cat "$build/bench-packed.build.log"; exit 1; }
VEXA_BUILD_DIR="$build" VEXA_TARGETS=VEXA-Launcher bash "$root/scripts/build.sh" >> "$build/bench-packed.build.log" 2>&1 \
  || { cat "$build/bench-packed.build.log"; exit 1; }
launcher=$build/bin/VEXA-Launcher.exe
default_level=$("$publish" build --help | sed -n 's/.*zstd.s level for packed objects (default \([0-9]*\).*/\1/p')

# From here on everything this script starts runs on the two cores.
taskset -cp "$cores" $$ > /dev/null
data=$build/bench-data/packed
state=$build/bench-packed
mkdir -p "$data"
source "$root/tests/support/e2e_env.sh"
proxy_pids=()
stop_proxies() {
  local pid
  for pid in "${proxy_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  proxy_pids=()
}
E2E_CLEANUP="stop_proxies"
e2e_begin "$state" "$build"
fail() { echo "failed: $*" >&2; exit 1; }
mkdir -p "$state/www" "$state/releases" "$state/install"
port=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www")
declare -A target_port=([0]=$port)
for rate in $rates; do
  [ "$rate" = 0 ] && continue
  python3 "$root/scripts/rate_proxy.py" "$state/proxy-$rate.port" "$port" "$rate" &
  proxy_pids+=($!)
  for _ in $(seq 100); do [ -s "$state/proxy-$rate.port" ] && break; sleep 0.05; done
  target_port[$rate]=$(cat "$state/proxy-$rate.port")
done

# The game build of a data set; supertuxkart-media is SuperTuxKart's Ogg, PNG and JPEG files and
# the required files (hard links).
game_folder() { # package
  if [ "$1" != supertuxkart-media ]; then
    bash "$root/scripts/game_data.sh" "$1" "$build/game-data"
    return
  fi
  local source media=$data/supertuxkart-media-game
  source=$(bash "$root/scripts/game_data.sh" supertuxkart-data "$build/game-data")
  if [ ! -f "$media.done" ]; then
    rm -rf "$media"
    python3 - "$source" "$media" <<'EOF'
import os, sys
src, media = sys.argv[1], sys.argv[2]
for d, _, names in os.walk(src):
    for n in names:
        f = os.path.relpath(os.path.join(d, n), src)
        if not f.startswith("content/") or f in ("content/version.inf", "content/starfoldascend_dir.vpk") \
                or n.endswith(("_ogg.vpk", "_png.vpk", "_jpg.vpk")):
            os.makedirs(os.path.join(media, os.path.dirname(f)), exist_ok=True)
            os.link(os.path.join(src, f), os.path.join(media, f))
EOF
    touch "$media.done"
  fi
  echo "$media"
}

# The game build split into releases of at most 9,980 content files each (hard links), the
# required files in every one, and room left for the file a patch adds; prints the folders.
split_game() { # game folder, target prefix
  python3 - "$1" "$2" <<'EOF'
import os, sys
src, prefix = sys.argv[1], sys.argv[2]
files = sorted(os.path.relpath(os.path.join(d, n), src) for d, _, names in os.walk(src) for n in names)
required = {f for f in files if not f.startswith("content/")} | {"content/version.inf", "content/starfoldascend_dir.vpk"}
rest = [f for f in files if f not in required]
size = 9980
parts = [rest[k:k + size] for k in range(0, len(rest), size)] or [[]]
for k, part in enumerate(parts):
    folder = "%s-split%d-part%d" % (prefix, size, k + 1)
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

# Builds $state/releases/<name> (served as http://127.0.0.1:<port>/<name>/) with the two cores'
# two jobs; sets seconds to its wall time.
timed_build() { # game, release name, options...
  local game=$1 release=$state/releases/$2
  shift 2
  rm -rf "$release"
  /usr/bin/time -f "%e" -o "$state/build-time.txt" "$publish" build "$game" "$release" --version bench.1 \
    --launcher "$launcher" --launcher-version 1.1.1 --jobs 2 --hard-link "$@" > "$state/build.log" 2>&1 \
    || { cat "$state/build.log"; exit 1; }
  seconds=$(cat "$state/build-time.txt")
  ln -sfn "$release" "$state/www/$(basename "$release")"
}

tree() { (cd "$1" && find . -path ./.vexa-launcher -prune -o -type f -print0 | sort -z | xargs -0 sha256sum); }
same_tree() { # installed folder, game folder
  [ "$(tree "$1")" = "$(tree "$2")" ] || fail "$1 is not byte for byte $2"
}

# One --sync of a folder from a release: sets bytes, wall, processor (user + system), memory (KiB)
# and requests.
sync_run() { # release name, folder, port
  local log=$state/nginx/access.log before output folder
  folder=$(winepath -w "$2" 2>/dev/null)
  before=$(wc -l < "$log")
  output=$(/usr/bin/time -f "%e %U %S %M" -o "$state/time.txt" wine "$launcher" --sync "$folder" \
    "http://127.0.0.1:$3/$1/" 2>&1 < /dev/null | tr -d '\r') || fail "the --sync of $2 from $1: $output"
  bytes=$(sed -n 's/.*downloadedBytes=\([0-9]*\).*/\1/p' <<< "$output")
  [ -n "$bytes" ] || fail "the --sync of $2 from $1 printed no downloadedBytes: $output"
  requests=$(( $(wc -l < "$log") - before ))
  read -r wall processor memory < <(awk '{ print $1, $2 + $3, $4 }' "$state/time.txt")
}

# The ideal bytes of an update of one file from one release to the next: the packed lengths of the
# chunks of the new packed index that the old one lacks, plus the new packed index; "-" when either
# entry has no chunked packed object.
ideal_update() { # old release, new release, path
  python3 - "$1" "$2" "$3" <<'EOF'
import json, os, struct, sys
old, new, path = sys.argv[1:]
def entry(release):
    return next(f for f in json.load(open(os.path.join(release, "manifest.json")))["files"] if f["path"] == path)
def chunks(release):
    index = entry(release).get("packed", {}).get("index")
    if index is None:
        return None, 0
    data = open(os.path.join(release, "objects", index["sha256"]), "rb").read()
    assert data[:4] == b"VXCI" and struct.unpack_from("<H", data, 4)[0] == 2
    count = struct.unpack_from("<Q", data, 32)[0]
    records = [struct.unpack_from("<II32s", data, 56 + 40 * k) for k in range(count)]
    return records, index["size"]
before, _ = chunks(old)
after, index_size = chunks(new)
if before is None or after is None:
    print("-")
else:
    have = {digest for _, _, digest in before}
    wanted, fetched = set(), 0
    for _, packed, digest in after:
        if digest not in have and digest not in wanted:
            wanted.add(digest)
            fetched += packed
    print(fetched + index_size)
EOF
}

# A copy of a game build (hard links) with one file rewritten in three places, 1 % in all.
patched_game() { # game, copy, path
  rm -rf "$2" && cp -al "$1" "$2"
  rm "$2/$3"
  python3 - "$1/$3" "$2/$3" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
piece = max(1, len(data) // 300)
for k in (1, 2, 3):
    start = len(data) * k // 4
    data[start:start + piece] = bytes((b * 7 + 13) & 0xFF for b in data[start:start + piece])
open(sys.argv[2], "wb").write(data)
EOF
}

# A game build of the data set's largest file's release with a file of at most 256 MiB added:
# the set's files concatenated in path order.
concatenated_game() { # game (a part), copy, whole game
  rm -rf "$2" && cp -al "$1" "$2"
  mkdir -p "$2/content/bench"
  python3 - "$3" "$2/content/bench/concatenated.vpk" <<'EOF'
import os, sys
src, target = sys.argv[1], sys.argv[2]
files = sorted(os.path.join(d, n) for d, _, names in os.walk(os.path.join(src, "content")) for n in names)
limit, written = 256 << 20, 0
with open(target, "wb") as out:
    for f in files:
        block = open(f, "rb").read()[: limit - written]
        out.write(block)
        written += len(block)
        if written >= limit:
            break
EOF
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
rate() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", bytes / 1e6 / s }'; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }

results=$state/results
mkdir -p "$results"
: > "$results/publish.tsv"
: > "$results/fresh.tsv"
: > "$results/patch.tsv"
summary=()
declare -A level_cells
for package in "${packages[@]}"; do
  game=$(game_folder "$package")
  mapfile -t parts < <(split_game "$game" "$data/$package")
  echo "$package: $(find "$game" -type f | wc -l) files in ${#parts[@]} release(s); reading them into the page cache" >&2
  find "$game" -type f -print0 | xargs -0 cat > /dev/null

  # The publisher: every part with and without packed objects (kept and served), then at each level.
  files=0 raw=0 packed=0 chunked=0 whole=0 index=0 stored=0 plain_s=0 packed_s=0
  declare -A level_bytes=() level_seconds=()
  for k in "${!parts[@]}"; do
    part=${parts[$k]} name=$package-p$((k + 1))
    timed_build "$part" "$name-raw" --serial 1 --no-packed
    plain_s=$(add "$plain_s" "$seconds")
    timed_build "$part" "$name-packed" --serial 1
    default_s=$seconds
    packed_s=$(add "$packed_s" "$seconds")
    read -r f r default_p c w i x < <(release_figures "$state/releases/$name-packed")
    files=$((files + f - 10)) raw=$((raw + r)) packed=$((packed + default_p)) chunked=$((chunked + c)) whole=$((whole + w))
    index=$((index + i)) stored=$((stored + x))
    for level in $levels; do
      if [ "$level" = "$default_level" ]; then
        s=$default_s p=$default_p
      else
        timed_build "$part" level --serial 1 --pack-level "$level"
        s=$seconds
        read -r _ _ p _ _ _ _ < <(release_figures "$state/releases/level")
        rm -rf "$state/releases/level" "$state/www/level"
      fi
      level_bytes[$level]=$(( ${level_bytes[$level]:-0} + p ))
      level_seconds[$level]=$(add "${level_seconds[$level]:-0}" "$s")
    done
  done
  summary+=("$(printf '%-20s %7d %15d %15d %7s %8d %8d %11d %15d %8.1f s %5s MB/s %8.1f s %5s MB/s' "$package" "$files" \
    "$raw" "$packed" "$(ratio "$packed" "$raw")" "$chunked" "$whole" "$index" "$stored" "$plain_s" \
    "$(rate "$raw" "$plain_s")" "$packed_s" "$(rate "$raw" "$packed_s")")")
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$package" "$files" "$raw" "$packed" "$plain_s" "$packed_s" >> "$results/publish.tsv"
  for level in $levels; do
    level_cells[$package,$level]="$(ratio "${level_bytes[$level]}" "$raw") $(rate "$raw" "${level_seconds[$level]}")"
  done

  # Fresh installs: every part into its own empty folder, summed; raw and packed in turn, the
  # first of them changing at every run. Each folder is checked once against the game.
  for run in $(seq "$runs"); do
    for rate in $rates; do
      if [ $((run % 2)) = 1 ]; then kinds="raw packed"; else kinds="packed raw"; fi
      for kind in $kinds; do
        sum_bytes=0 sum_wall=0 sum_cpu=0 max_memory=0 sum_requests=0
        for k in "${!parts[@]}"; do
          folder=$state/install/$kind-p$((k + 1))
          rm -rf "$folder"
          sync_run "$package-p$((k + 1))-$kind" "$folder" "${target_port[$rate]}"
          if [ "$run" = 1 ] && [ "$rate" = "${rates%% *}" ]; then same_tree "$folder" "${parts[$k]}"; fi
          sum_bytes=$((sum_bytes + bytes)) sum_wall=$(add "$sum_wall" "$wall") sum_cpu=$(add "$sum_cpu" "$processor")
          sum_requests=$((sum_requests + requests))
          if [ "$memory" -gt "$max_memory" ]; then max_memory=$memory; fi
        done
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$package" "$rate" "$kind" "$run" "$sum_bytes" "$sum_wall" \
          "$sum_cpu" "$max_memory" "$sum_requests" >> "$results/fresh.tsv"
        echo "  $package fresh install, run $run, rate $rate, $kind: $sum_bytes bytes, $sum_wall s," \
          "peak $((max_memory / 1024)) MiB, $sum_requests requests" >&2
      done
    done
  done
  rm -rf "$state/install"/*

  # A 1 % patch of the largest file, and, when that is small, of a concatenation of the set's files.
  read -r largest_part largest largest_size < <(python3 - "$state/releases" "$package" "${#parts[@]}" <<'EOF'
import json, os, sys
releases, package, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
best = max((f["size"], k, f["path"]) for k in range(count)
           for f in json.load(open(os.path.join(releases, "%s-p%d-packed" % (package, k + 1), "manifest.json")))["files"])
print(best[1], best[2], best[0])
EOF
  )
  base_game=${parts[$largest_part]}
  base=$package-p$((largest_part + 1))
  patch_paths=("$largest")
  if [ "$largest_size" -lt $((64 << 20)) ]; then
    base_game=$data/$package-base
    concatenated_game "${parts[$largest_part]}" "$base_game" "$game"
    base=$package-base
    timed_build "$base_game" "$base-raw" --serial 1 --no-packed
    timed_build "$base_game" "$base-packed" --serial 1
    patch_paths+=(content/bench/concatenated.vpk)
  fi
  for kind in raw packed; do
    sync_run "$base-$kind" "$state/install/base-$kind" "$port"
  done
  for v in "${!patch_paths[@]}"; do
    path=${patch_paths[$v]}
    patched=$data/$package-patch$v
    patched_game "$base_game" "$patched" "$path"
    timed_build "$patched" "$package-patch$v-raw" --previous "$state/releases/$base-raw" --no-packed
    raw_prediction=$(sed -n 's/^predicted: .*downloadedBytes=//p' "$state/build.log")
    timed_build "$patched" "$package-patch$v-packed" --previous "$state/releases/$base-packed"
    packed_prediction=$(sed -n 's/^predicted with packed objects: .*downloadedBytes=//p' "$state/build.log")
    ideal=$(ideal_update "$state/releases/$base-packed" "$state/releases/$package-patch$v-packed" "$path")
    for kind in raw packed; do
      player=$state/install/player
      rm -rf "$player" && cp -a "$state/install/base-$kind" "$player"
      sync_run "$package-patch$v-$kind" "$player" "$port"
      same_tree "$player" "$patched"
      if [ "$kind" = raw ]; then prediction=$raw_prediction; else prediction=${packed_prediction:-$raw_prediction}; fi
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$package" "$path" "$(stat -c %s "$patched/$path")" "$kind" \
        "$bytes" "$prediction" "$ideal" "$wall" "$memory" "$requests" >> "$results/patch.tsv"
      echo "  $package 1 % patch of $path, $kind: $bytes bytes (predicted $prediction), $wall s" >&2
      rm -rf "$player"
    done
    rm -rf "$patched"
  done
  rm -rf "$state/install"/* "$data/$package-base"
  # The releases of a data set are not needed once its figures are in (0 A.D.'s take gigabytes).
  find "$state/releases" -mindepth 1 -maxdepth 1 -name "$package-*" -exec rm -rf {} +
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
python3 - "$results" "$runs" <<'EOF'
import collections, csv, os, statistics, sys
results, runs = sys.argv[1], int(sys.argv[2])
def rows(name):
    with open(os.path.join(results, name)) as f:
        return list(csv.reader(f, delimiter="\t"))
publish = {r[0]: r for r in rows("publish.tsv")}
fresh = collections.defaultdict(dict)  # (package, rate, kind) -> run -> (bytes, wall, cpu, KiB, requests)
for package, rate, kind, run, b, wall, cpu, kib, requests in rows("fresh.tsv"):
    fresh[package, int(rate), kind][int(run)] = (int(b), float(wall), float(cpu), int(kib), int(requests))
rates = sorted({key[1] for key in fresh})
def spread(values, form):
    values = sorted(values)
    middle = statistics.median(values)
    return (form % middle) if len(values) == 1 else "%s (%s-%s)" % (form % middle, form % values[0], form % values[-1])
def rate_name(rate):
    return "full speed" if rate == 0 else "%g MB/s" % (rate / 1e6)

print("Fresh installs from nginx on loopback under Wine, %d run(s) each, median (lowest-highest):" % runs)
print("%-20s %-10s %-6s %15s %22s %22s %22s %9s" % ("data set", "rate", "kind", "bytes received", "wall s", "processor s",
                                                   "peak MiB", "requests"))
for package in publish:
    for rate in rates:
        for kind in ("raw", "packed"):
            got = fresh[package, rate, kind]
            print("%-20s %-10s %-6s %15d %22s %22s %22s %9d" % (
                package, rate_name(rate), kind, got[1][0], spread([g[1] for g in got.values()], "%.2f"),
                spread([g[2] for g in got.values()], "%.2f"), spread([g[3] / 1024 for g in got.values()], "%.1f"),
                got[1][4]))
print()
patches = rows("patch.tsv")
print("1 % patches (three places), the launcher updating a copy of the installed folder from nginx at full speed:")
print("%-20s %-48s %12s %-6s %13s %13s %13s %8s %9s %9s" % ("data set", "file", "file bytes", "kind", "received",
                                                          "predicted", "ideal", "wall s", "peak MiB", "requests"))
for package, path, size, kind, b, predicted, ideal, wall, kib, requests in patches:
    print("%-20s %-48s %12s %-6s %13s %13s %13s %8s %9.1f %9s" % (package, path[-48:], size, kind, b, predicted,
                                                                 ideal if kind == "packed" else "", wall,
                                                                 int(kib) / 1024, requests))
print("(predicted: what vexa-publish diff predicts for the update; ideal: the packed lengths of the new file's")
print(" chunks that the old one lacks, plus its packed index)")
print()

print("Against the goals:")
form = "%-20s %-62s %-32s %-24s %s"
print(form % ("data set", "figure", "measured", "goal", "met"))
def line(package, figure, measured, goal, met):
    print(form % (package, figure, measured, goal, "yes" if met else "NO"))
for package, row in publish.items():
    raw, packed = int(row[2]), int(row[3])
    share = packed / raw
    full = fresh[package, rates[0], "packed"][1][0]
    raw_full = fresh[package, rates[0], "raw"][1][0]
    line(package, "fresh install: bytes received / packed bytes", "%d / %d = %.4f" % (full, packed, full / packed),
         "<= 1", full <= packed)
    line(package, "fresh install: bytes received / raw install's", "%.4f" % (full / raw_full), "<= 1.01",
         full <= 1.01 * raw_full)
    for rate in reversed(rates):
        pairs = [fresh[package, rate, "packed"][r][1] / fresh[package, rate, "raw"][r][1]
                 for r in fresh[package, rate, "packed"]]
        goal = 1.10 if rate == 0 else share + 0.05
        line(package, "fresh install wall, %s: packed / raw" % rate_name(rate), spread(pairs, "%.3f"),
             "<= %.3f" % goal, statistics.median(pairs) <= goal)
    for rate in reversed(rates):
        above = [(fresh[package, rate, "packed"][r][3] - fresh[package, rate, "raw"][r][3]) / 1024
                 for r in fresh[package, rate, "packed"]]
        line(package, "peak memory above the raw install's, %s, MiB" % rate_name(rate), spread(above, "%+.1f"),
             "<= 32 (every run)", max(above) <= 32)
    for p, path, size, kind, b, predicted, ideal, *_ in patches:
        if p != package or kind != "packed":
            continue
        figure = "1 %% patch, %s (%.1f MB)" % (os.path.basename(path)[-22:], int(size) / 1e6)
        if ideal == "-":
            line(package, figure + ": received / predicted", "%s / %s" % (b, predicted), "= predicted (raw chunks)",
                 b == predicted)
        else:
            line(package, figure + ": received / ideal", "%s / %s = %.3f" % (b, ideal, int(b) / int(ideal)),
                 "<= ideal, = predicted", int(b) <= int(ideal) and b == predicted)
    plain_s, packed_s = float(row[4]), float(row[5])
    print(form % (package, "publishing MB/s, default level / --no-packed",
                  "%.0f / %.0f" % (raw / 1e6 / packed_s, raw / 1e6 / plain_s), "printed", ""))
EOF
