#!/usr/bin/env bash
# The studio's tool and the launcher end to end: vexa-publish builds and signs a release from a
# game folder, nginx serves it on 127.0.0.1, a launcher built with the matching key installs it
# under Wine; then a changed game folder is published as the next release and the launcher
# updates to it. The installed tree must equal the game folder byte for byte (server-only files
# are published but never installed), the launcher's report must be what `vexa-publish diff`
# predicted, and `vexa-publish verify` must pass the published release at its URL. The releases
# have content names: the launcher fetches every game file from objects/<sha256>, never by path,
# so an old copy of a changed file still served at its path (as a cache during a rollout) does not
# touch the update.
#   publish_release.sh <vexa-publish> <keyed-launcher.exe> <private-key.pem> <public-key.pem> <state-folder>
set -euo pipefail
publish=$1
keyed_build=$2
key=$3
public_pem=$4
state=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$(dirname "$keyed_build")/.." && pwd)
source "$root/tests/support/e2e_env.sh"
e2e_begin "$state" "$build"
game="$state/game"
web="$state/www/vexa"
mkdir -p "$game" "$web" "$state/launcher"
launcher="$state/launcher/VEXA-Launcher.exe"
cp "$keyed_build" "$launcher"
public_key=$(sed '1d;$d' "$public_pem" | tr -d '\n')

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
put "content/maps/outpost.bsp" 3000000
put "content/maps/tutorial.bsp" 200000
put "content/sound/Ambient Loop (1)+.vpk" 700000
put "bin/dedicated.dll" 5000          # published for servers, never installed by players

# release <name> <version> <build options...>: vexa-publish build, sign and verify, then the upload
# in the order that keeps players safe: files first, the signature, the release list last.
release() {
  local name=$1 version=$2
  shift 2
  "$publish" build "$game" "$state/$name" --version "$version" --launcher "$launcher" --launcher-version 1.1.1 \
    --client-directory "$@" > "$state/$name.build.txt" 2> "$state/$name.progress.txt" || fail "vexa-publish build $name: $(cat "$state/$name.build.txt")"
  "$publish" sign "$state/$name" --key "$key" > /dev/null || fail "vexa-publish sign $name"
  "$publish" verify "$state/$name" --keys "$public_key" > "$state/$name.verify.txt" 2>&1 \
    || fail "vexa-publish verify $name: $(cat "$state/$name.verify.txt")"
  (cd "$state/$name" && find . -type f ! -name manifest.json ! -name manifest.json.sig -exec cp --parents {} "$web/" \;)
  cp "$state/$name/manifest.json.sig" "$web/"
  cp "$state/$name/manifest.json" "$web/"
}

# The installed tree equals the game folder, server-only files aside.
same_tree() {
  local expected actual
  expected=$(cd "$game" && find . -type f ! -name dedicated.dll -print0 | sort -z | xargs -0 sha256sum)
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
files=$(cd "$game" && find . -type f ! -name dedicated.dll | wc -l)
size=$(cd "$game" && find . -type f ! -name dedicated.dll -printf '%s\n' | awk '{ total += $1 } END { print total }')
sync "version=1.0.0, updatedFiles=$files, downloadedBytes=$size"
same_tree

# The next build: one map changed, one added, one gone, the rest as it was.
put "content/maps/outpost.bsp" 3100000
put "content/maps/canyon.bsp" 900000
rm "$game/content/maps/tutorial.bsp"
release second 1.0.1 --previous "$url"
grep -q '"contentNames": true' "$web/manifest.json" || fail "the second release has no content names"
# A stale copy of the changed map at its path, as an edge that still holds the first release's.
cp "$web/Client/content/maps/outpost.bsp" "$state/outpost.bsp.new"
cp "$state/first/Client/content/maps/outpost.bsp" "$web/Client/content/maps/outpost.bsp"
"$publish" diff "$state/first" "$url" > "$state/diff.txt" || fail "vexa-publish diff: $(cat "$state/diff.txt")"
predicted=$(sed -n 's/^predicted: //p' "$state/diff.txt")
[ -n "$predicted" ] || fail "vexa-publish diff printed no prediction: $(cat "$state/diff.txt")"
grep -qF "predicted: $predicted" "$state/second.build.txt" || fail "build --previous and diff disagree"
sync "$predicted"
same_tree
[ ! -e "$install/content/maps/tutorial.bsp" ] || fail "the removed map is still installed"
cp "$state/outpost.bsp.new" "$web/Client/content/maps/outpost.bsp"
requests=$(grep -c '"GET /vexa/objects/' "$state/nginx/access.log" || true)
[ "$requests" -gt 0 ] || fail "the launcher fetched nothing from objects/"
! grep -q '"GET /vexa/Client/' "$state/nginx/access.log" || fail "the launcher fetched game files by their paths:
$(grep '"GET /vexa/Client/' "$state/nginx/access.log")"
grep -Eq '"serial": ?2[,}[:space:]]' "$web/manifest.json" || fail "the second release's serial is not 2"

"$publish" verify "$url" --keys "$public_key" > "$state/verify-url.txt" || fail "verify of $url: $(cat "$state/verify-url.txt")"
echo "vexa-publish and the launcher agree: $predicted"
