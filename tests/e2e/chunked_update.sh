#!/usr/bin/env bash
# Chunked updates end to end: vexa-publish writes chunk indexes for the large files of two
# releases, nginx serves them on 127.0.0.1, and the launcher under Wine updates from the first to
# the second. A big file with a few places rewritten is built from its installed copy and ranges
# of the new one, a renamed file from the removed one. The installed tree must equal the game
# folder byte for byte, the launcher's report must be what `vexa-publish diff` predicted, and every
# request for the big file must be a range. Then a text file that compresses is added and rewritten
# in two places: the launcher fetches it as ranges of its packed object, and reports what diff
# predicts for a launcher that reads packed objects. Prints the bytes received beside the whole
# files'.
#   chunked_update.sh <vexa-publish> <launcher.exe> <state-folder> [<big file's MiB, 24 by default>]
set -euo pipefail
publish=$1
launcher_build=$2
state=$3
mib=${4:-24}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$(dirname "$launcher_build")/.." && pwd)
source "$root/tests/support/e2e_env.sh"
e2e_begin "$state" "$build"
game="$state/game"
web="$state/www/vexa"
mkdir -p "$game" "$web" "$state/launcher"
launcher="$state/launcher/VEXA-Launcher.exe"
cp "$launcher_build" "$launcher"

port=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www")
url="http://127.0.0.1:$port/vexa/"
install="$state/Starfold Ascend"
folder=$(winepath -w "$install" 2>/dev/null)

fail() { echo "FAILED: $*" >&2; exit 1; }

# put <path> <bytes>: a file of the game build.
put() { mkdir -p "$(dirname "$game/$1")"; head -c "$2" /dev/urandom > "$game/$1"; }
for path in StarfoldAscend.exe StarfoldAscend-SP.exe bin/launcher.dll bin/engine.dll bin/client.dll \
            bin/server.dll bin/steam_api64.dll cfg/gameinfo.txt content/version.inf content/starfoldascend_dir.vpk; do
  put "$path" 4096
done
put "content/world.vpk" $((mib * 1024 * 1024))
put "content/sound/voices.vpk" $((6 * 1024 * 1024))

# release <name> <version> <build options...>: vexa-publish build, then the upload, the list last.
release() {
  local name=$1 version=$2
  shift 2
  "$publish" build "$game" "$state/$name" --version "$version" --launcher "$launcher" --launcher-version 1.1.1 \
    --client-directory "$@" > "$state/$name.build.txt" 2> "$state/$name.progress.txt" \
    || fail "vexa-publish build $name: $(cat "$state/$name.build.txt")"
  (cd "$state/$name" && find . -type f ! -name manifest.json -exec cp --parents {} "$web/" \;)
  cp "$state/$name/manifest.json" "$web/"
}

same_tree() {
  local expected actual
  expected=$(cd "$game" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
  actual=$(cd "$install" && find . -path ./.vexa-launcher -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
  [ "$expected" = "$actual" ] || fail "the installed tree differs from the game folder:
$(diff <(echo "$expected") <(echo "$actual"))"
}

# sync <expected report line>
sync() {
  local out
  out=$(wine "$launcher" --sync "$folder" "$url" 2>&1 < /dev/null) || fail "--sync failed: $out"
  printf '%s\n' "$out" | tr -d '\r' | grep -qxF "$1" || fail "--sync reported \"$out\", expected \"$1\""
}

release first 1.0.0 --serial 1
grep -q '"chunks"' "$web/manifest.json" || fail "the first release names no chunk index"
files=$(cd "$game" && find . -type f | wc -l)
size=$(cd "$game" && find . -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
sync "version=1.0.0, updatedFiles=$files, downloadedBytes=$size"
same_tree

# The next build: 1 % of the big file rewritten in three places, the voices renamed.
blocks=$((mib * 256))  # of 4 KiB
for at in 5 40 85; do
  dd if=/dev/urandom of="$game/content/world.vpk" bs=4096 count=$((blocks / 100 / 3)) \
     seek=$((blocks * at / 100)) conv=notrunc status=none
done
mkdir -p "$game/content/voices"
mv "$game/content/sound/voices.vpk" "$game/content/voices/all.vpk"
rmdir "$game/content/sound"
release second 1.0.1 --previous "$url"
"$publish" diff "$state/first" "$url" > "$state/diff.txt" || fail "vexa-publish diff: $(cat "$state/diff.txt")"
predicted=$(sed -n 's/^predicted: //p' "$state/diff.txt")
[ -n "$predicted" ] || fail "vexa-publish diff printed no prediction: $(cat "$state/diff.txt")"

log_before=$(wc -l < "$state/nginx/access.log")
started=$(date +%s.%N)
sync "$predicted"
ended=$(date +%s.%N)
same_tree
[ ! -e "$install/content/sound/voices.vpk" ] || fail "the renamed file is still installed at its old path"

# The same figure worked out from the edits instead of the planner: the three rewritten places,
# each fetched with at most the parts of the two chunks it cuts into beyond itself (256 KiB each
# at most) and a bridged gap (64 KiB); nothing of the renamed file; and the indexes of both files.
received=$(printf '%s\n' "$predicted" | sed -n 's/.*downloadedBytes=//p')
rewritten=$((3 * (blocks / 100 / 3) * 4096))
indexes=$(python3 -c 'import json,sys; print(sum(f["chunks"]["size"] for f in json.load(open(sys.argv[1]))["files"] if "chunks" in f))' \
  "$web/manifest.json")
least=$((rewritten + indexes))
most=$((least + 3 * (2 * 262144 + 65536)))
[ "$received" -ge "$least" ] && [ "$received" -le "$most" ] \
  || fail "received $received bytes; the edits account for $least to $most"

world=$(sha256sum "$game/content/world.vpk" | cut -d' ' -f1)
world_requests=$(tail -n +$((log_before + 1)) "$state/nginx/access.log" | grep "GET /vexa/objects/$world " || true)
[ -n "$world_requests" ] || fail "the big file was not requested"
! printf '%s\n' "$world_requests" | grep -q 'range=""' || fail "the big file was fetched whole:
$world_requests"

# For comparison, the same release installed afresh: every file fetched whole.
fresh="$state/Fresh Install"
fresh_started=$(date +%s.%N)
out=$(wine "$launcher" --sync "$(winepath -w "$fresh" 2>/dev/null)" "$url" 2>&1 < /dev/null) || fail "fresh --sync: $out"
fresh_ended=$(date +%s.%N)
fresh_received=$(printf '%s\n' "$out" | tr -d '\r' | sed -n 's/.*downloadedBytes=//p')
awk -v r="$received" -v s="$started" -v e="$ended" -v fr="$fresh_received" -v fs="$fresh_started" -v fe="$fresh_ended" \
  'BEGIN { printf "chunked update: %d bytes received in %.1f s; the same release installed afresh: %d bytes in %.1f s\n", r, e - s, fr, fe - fs }'

# Packed objects: a text file of 8 MiB (it compresses) is added, then rewritten in two places. Each
# update's report must be what diff predicts for a launcher that reads packed objects, below the
# raw prediction, and the file must come only as ranges of its packed object.
python3 - "$game/content/lore.txt" 8388608 1 <<'PY'
import random, sys
path, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
words = "ship orbit dock cargo pilot sector beacon drift hull relay flare comet vault signal quartz nebula".split()
rng = random.Random(seed)
text = []
total = 0
while total < size:
    line = " ".join(rng.choice(words) for _ in range(rng.randint(4, 12))) + " %d\n" % rng.randint(0, 99999)
    text.append(line)
    total += len(line)
open(path, "w").write("".join(text)[:size])
PY
# packed_update <name> <version>: publish, predict with packed objects, update, compare.
packed_update() {
  release "$1" "$2" --previous "$url"
  "$publish" diff "$state/$3" "$url" > "$state/diff-$1.txt" || fail "vexa-publish diff: $(cat "$state/diff-$1.txt")"
  local packed raw
  packed=$(sed -n 's/^predicted with packed objects: //p' "$state/diff-$1.txt")
  raw=$(sed -n 's/^predicted: //p' "$state/diff-$1.txt")
  [ -n "$packed" ] || fail "vexa-publish diff printed no packed prediction: $(cat "$state/diff-$1.txt")"
  [ "${packed##*=}" -lt "${raw##*=}" ] || fail "the packed prediction ($packed) is not below the raw one ($raw)"
  grep -q '"packed"' "$web/manifest.json" || fail "release $1 names no packed object"
  local before
  before=$(wc -l < "$state/nginx/access.log")
  sync "$packed"
  same_tree
  ! tail -n +$((before + 1)) "$state/nginx/access.log" | grep -q "GET /vexa/objects/$(sha256sum "$game/content/lore.txt" | cut -d' ' -f1) " \
    || fail "the text file was fetched raw"
  packed_received=${packed##*=}
}
packed_update third 1.0.2 second
added=$packed_received
python3 - "$game/content/lore.txt" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
for at in (1000000, 6000000):
    data[at:at + 20000] = (b"a rewritten passage of the lore " * 700)[:20000]
open(path, "wb").write(bytes(data))
PY
packed_update fourth 1.0.3 third
echo "packed objects: the text file added for $added bytes, rewritten in two places for $packed_received bytes"
