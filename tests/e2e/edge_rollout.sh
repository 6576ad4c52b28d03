#!/usr/bin/env bash
# Releases rolled out through a real caching edge: Varnish with scripts/edge.vcl (files kept an
# hour, objects/ a year, the release list and its signature only as long as the origin says: a
# second here) in front of nginx, the launcher built with the test release key under Wine, and
# releases that vexa-publish builds, signs and uploads in the studio guide's order. Each rollout
# changes a file under the same path while the edge still holds the previous release's copy.
#   - Releases built without content names: the update fails its SHA-256 check, and again on the
#     next try, and the folder stays at the previous release; verify through the edge names the
#     stale files.
#   - The same rollout with content names installs at the first attempt, byte for byte; verify
#     through the edge finds every object right and only the paths stale.
#   - A download interrupted during a rollout (the launcher killed), after which the edge fetches
#     the object again, resumes where it stopped and ends byte for byte.
#   edge_rollout.sh <vexa-publish> <keyed-launcher.exe> <private-key.pem> <public-key.pem> <state-folder>
set -euo pipefail
publish=$1
keyed_build=$2
key=$3
public_pem=$4
state=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$(dirname "$keyed_build")/.." && pwd)
source "$root/tests/support/e2e_env.sh"
source "$root/tests/support/rollout.sh"

# A launcher left running in the background is killed by its id on every way out.
background=
stop_background() {
  [ -n "$background" ] || return 0
  kill -KILL "$background" 2>/dev/null || true
  wait "$background" 2>/dev/null || true
  background=
}
E2E_CLEANUP=stop_background
e2e_begin "$state" "$build"

fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir -p "$state/launcher" "$state/releases" "$state/www"
launcher="$state/launcher/VEXA-Launcher.exe"
cp "$keyed_build" "$launcher"
public_key=$(sed '1d;$d' "$public_pem" | tr -d '\n')

# Three game builds: the second changes the map (same size) and the version file, the third the
# big map and the version file.
map=100000
big=1500000
rollout_game "$state/game1" 1.0.0 "$map" "$big"
cp -r "$state/game1" "$state/game2"
rollout_put "$state/game2" content/maps/outpost.bsp "$map"
rollout_version "$state/game2" 1.0.1
cp -r "$state/game2" "$state/game3"
rollout_put "$state/game3" content/maps/canyon.bsp "$big"
rollout_version "$state/game3" 1.0.2
sha() { sha256sum < "$1" | cut -d' ' -f1; }

# The origin sends the big map of the third build slowly (after its first 128 KiB), so that a
# download of it can be interrupted halfway.
slow_object=$(sha "$state/game3/content/maps/canyon.bsp")
origin=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www" --cache-control 1 \
           --limit-rate 512k --limit-rate-after 128k --limit-rate-uri "/objects/$slow_object\$")
edge=$(bash "$root/scripts/edge.sh" start "$state/edge" "$origin")
origin_url="http://127.0.0.1:$origin"
edge_url="http://127.0.0.1:$edge"

# expect_sync <installation folder> <base URL> <report line>: a --sync that succeeds with it.
expect_sync() {
  rollout_sync "$1" "$2"
  [ "$rollout_status" -eq 0 ] || fail "--sync from $2 failed ($rollout_status): $rollout_output"
  [ "$rollout_output" = "$3" ] || fail "--sync from $2 reported \"$rollout_output\", expected \"$3\""
}

# same_tree <installation folder> <game build>: byte for byte the same files.
same_tree() {
  local expected actual
  expected=$(rollout_tree "$2")
  actual=$(rollout_tree "$1")
  [ "$expected" = "$actual" ] || fail "$1 is not $2 byte for byte:
$(diff <(echo "$expected") <(echo "$actual"))"
}

# stale_at_path <live folder name> <path> <game build>: the edge still hands out that build's copy
# of the file at its path, and the origin has another.
stale_at_path() {
  local held
  held=$(rollout_edge_sha256 "$edge_url/$1/Client/$2")
  [ "$held" = "$(sha "$3/$2")" ] || fail "the edge does not hold the previous copy of $1/Client/$2"
  [ "$(rollout_edge_sha256 "$origin_url/$1/Client/$2")" != "$held" ] || fail "the origin still has the previous $2"
}

# expect_verify <base URL> <exit code> <lines...>: vexa-publish verify through the edge exits with
# that code and prints every line given.
expect_verify() {
  local url=$1 code=$2 status=0 line
  shift 2
  "$publish" verify "$url" --keys "$public_key" > "$state/verify.txt" 2>&1 || status=$?
  [ "$status" -eq "$code" ] || fail "verify of $url exited with $status, expected $code: $(cat "$state/verify.txt")"
  for line in "$@"; do
    grep -qxF -- "$line" "$state/verify.txt" || fail "verify of $url did not print \"$line\": $(cat "$state/verify.txt")"
  done
}

# The --sync report of an update from one build to the next: the files that differ and their bytes.
report() { # <version> <files...> (of the new build)
  local version=$1 bytes=0 path
  shift
  for path in "$@"; do bytes=$((bytes + $(stat -c %s "$path"))); done
  echo "version=$version, updatedFiles=$#, downloadedBytes=$bytes"
}
first_report=$(cd "$state/game1" && report 1.0.0 $(find . -type f))
second_report=$(cd "$state/game2" && report 1.0.1 content/maps/outpost.bsp content/version.inf)
stale_lines=()
for path in content/maps/outpost.bsp content/version.inf; do
  stale_lines+=("  sha256   Client/$path: listed $(sha "$state/game2/$path"), found $(sha "$state/game1/$path")")
done
sha_failure='^(content/maps/outpost\.bsp|content/version\.inf) failed SHA-256 verification\. Try the update again\.$'

# Today's layout: every file at its path only. The first release is installed through the edge,
# which keeps every file it handed out.
paths="$state/Starfold Ascend (paths)"
rollout_publish "$state/game1" "$state/releases/paths-1" "$state/www/paths" 1.0.0 --no-content-names --serial 1
expect_sync "$paths" "$edge_url/paths/" "$first_report"
same_tree "$paths" "$state/game1"
rollout_publish "$state/game2" "$state/releases/paths-2" "$state/www/paths" 1.0.1 --no-content-names \
  --previous "$origin_url/paths/"
rollout_wait_for_list "$state/www/paths" "$edge_url/paths/"
stale_at_path paths content/maps/outpost.bsp "$state/game1"
for attempt in 1 2; do
  rollout_sync "$paths" "$edge_url/paths/"
  [ "$rollout_status" -eq 1 ] || fail "attempt $attempt of the update without content names exited with $rollout_status: $rollout_output"
  grep -Eqx "$sha_failure" <<< "$rollout_output" \
    || fail "attempt $attempt of the update without content names printed \"$rollout_output\""
  same_tree "$paths" "$state/game1"
done
expect_verify "$edge_url/paths/" 1 "${stale_lines[@]}" "2 of 13 files (the launcher included) do not match the release list." \
  "The release is NOT good."
echo "without content names: the update fails its SHA-256 check behind the stale edge: $(head -n1 <<< "$rollout_output")"

# The same rollout with content names. verify reads the first release through the edge, every path
# and object, as launchers of both kinds would, so the edge holds the old copies here as well.
names="$state/Starfold Ascend"
rollout_publish "$state/game1" "$state/releases/names-1" "$state/www/vexa" 1.0.0 --serial 1
expect_verify "$edge_url/vexa/" 0 "All 13 files (the launcher included) match the release list." \
  "All 13 objects (objects/<sha256>) match the release list." "The release is good."
expect_sync "$names" "$edge_url/vexa/" "$first_report"
same_tree "$names" "$state/game1"
rollout_publish "$state/game2" "$state/releases/names-2" "$state/www/vexa" 1.0.1 --previous "$origin_url/vexa/"
rollout_wait_for_list "$state/www/vexa" "$edge_url/vexa/"
stale_at_path vexa content/maps/outpost.bsp "$state/game1"
expect_sync "$names" "$edge_url/vexa/" "$second_report"
same_tree "$names" "$state/game2"
# Older launchers would still fetch the stale paths; every object is right.
expect_verify "$edge_url/vexa/" 1 "${stale_lines[@]}" "2 of 13 files (the launcher included) do not match the release list." \
  "All 13 objects (objects/<sha256>) match the release list." "The release is NOT good."
echo "with content names: the same rollout installs at the first attempt: $second_report"

# The third release, whose big map comes slowly: the launcher is killed halfway through it.
rollout_publish "$state/game3" "$state/releases/names-3" "$state/www/vexa" 1.0.2 --previous "$origin_url/vexa/"
rollout_wait_for_list "$state/www/vexa" "$edge_url/vexa/"
staging="$names/.vexa-launcher/staging"
wine "$launcher" --sync "$(winepath -w "$names" 2>/dev/null)" "$edge_url/vexa/" > "$state/interrupted.txt" 2>&1 < /dev/null &
background=$!
for _ in $(seq 200); do
  [ "$(stat -c %s "$staging/content/maps/canyon.bsp" 2>/dev/null || echo 0)" -ge 262144 ] && break
  kill -0 "$background" 2>/dev/null || fail "the update ended before it could be interrupted: $(cat "$state/interrupted.txt")"
  sleep 0.1
done
stop_background
# What the next run still needs: every changed file less what the killed one staged of it.
missing=0
for path in content/maps/canyon.bsp content/version.inf; do
  staged=$(stat -c %s "$staging/$path" 2>/dev/null || echo 0)
  missing=$((missing + $(stat -c %s "$state/game3/$path") - staged))
done
staged=$(stat -c %s "$staging/content/maps/canyon.bsp" 2>/dev/null || echo 0)
[ "$staged" -gt 0 ] && [ "$staged" -lt "$big" ] || fail "the interrupted update staged $staged of $big bytes of the big map"
# The edge drops its copies, as when they run out or another edge answers the next request.
bash "$root/scripts/edge.sh" forget "$state/edge"
expect_sync "$names" "$edge_url/vexa/" "version=1.0.2, updatedFiles=2, downloadedBytes=$missing"
same_tree "$names" "$state/game3"
echo "an update interrupted at $staged of $big bytes of the big map resumed and ends byte for byte"
