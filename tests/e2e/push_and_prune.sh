#!/usr/bin/env bash
# vexa-publish push and prune against real servers, with the launcher built with the test release
# key under Wine installing what they publish:
#   - a folder target, the document root of nginx with the caching edge (Varnish, scripts/edge.vcl)
#     in front: release 1 pushed and installed through the edge, release 2 pushed (a second push of
#     it sends nothing) and updated to, prune refused while the first list may still be cached and
#     then removing exactly what only release 1 named, the live release whole;
#   - an S3-compatible store (s3rver): the same two releases installed from it, each file with the
#     Cache-Control it must have, prune, a push killed at random moments (a launcher checking right
#     then installs a whole release or refuses, never a mix; the push run again sends only what is
#     missing), a release that does not verify refused before anything reaches the store, and wrong
#     credentials told in one line.
#   push_and_prune.sh <vexa-publish> <keyed-launcher.exe> <private-key.pem> <public-key.pem> <state-folder>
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

# A push left running in the background is killed by its id on every way out; the store stops too.
background=
stop_extra() {
  if [ -n "$background" ]; then kill -KILL "$background" 2>/dev/null || true; wait "$background" 2>/dev/null || true; fi
  background=
  bash "$root/scripts/s3rver.sh" stop "$state/s3rver" || true
}
E2E_CLEANUP=stop_extra
e2e_begin "$state" "$build"

fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir -p "$state/launcher" "$state/releases" "$state/www/vexa"
launcher="$state/launcher/VEXA-Launcher.exe"
cp "$keyed_build" "$launcher"
public_key=$(sed '1d;$d' "$public_pem" | tr -d '\n')
sha() { sha256sum < "$1" | cut -d' ' -f1; }

# make_release <game> <release-folder> <version> <build options...>: built and signed, not uploaded.
make_release() {
  local game=$1 release=$2 version=$3
  shift 3
  "$publish" build "$game" "$release" --version "$version" --launcher "$launcher" --launcher-version 1.1.1 \
    --client-directory "$@" > "$release.build.txt" 2>&1 || fail "vexa-publish build $release: $(cat "$release.build.txt")"
  "$publish" sign "$release" --key "$key" > "$release.sign.txt" 2>&1 || fail "vexa-publish sign $release: $(cat "$release.sign.txt")"
}

# push_to <release-folder> <target> <log> [options...]: a push that must succeed.
push_to() {
  local release=$1 target=$2 log=$3
  shift 3
  "$publish" push "$release" "$target" --keys "$public_key" "$@" > "$log" 2> "$log.err" \
    || fail "vexa-publish push $release $target: $(cat "$log" "$log.err")"
}

# expect_sync <installation folder> <base URL> <game build> [report line]
expect_sync() {
  rollout_sync "$1" "$2"
  [ "$rollout_status" -eq 0 ] || fail "--sync from $2 failed ($rollout_status): $rollout_output"
  [ -z "${4:-}" ] || [ "$rollout_output" = "$4" ] || fail "--sync from $2 reported \"$rollout_output\", expected \"$4\""
  [ "$(rollout_tree "$1")" = "$(rollout_tree "$3")" ] || fail "$1 is not $3 byte for byte"
}

# The objects of the first release folder that the second does not hold.
only_in() { comm -23 <(ls "$1/objects" | sort) <(ls "$2/objects" | sort); }

# prune_when_safe <log> <prune arguments...>: prune as soon as the target's record lets it (the
# lists are given a cache lifetime of one second here), waiting at most 10 s.
prune_when_safe() {
  local log=$1
  shift
  for _ in $(seq 50); do
    if "$publish" prune "$@" > "$log" 2> "$log.err"; then return 0; fi
    grep -q "Not yet" "$log.err" || fail "vexa-publish prune $*: $(cat "$log" "$log.err")"
    sleep 0.2
  done
  fail "vexa-publish prune $* still refused after 10 s: $(cat "$log.err")"
}

# Game builds: the second changes a map and the version file; the kill rounds rewrite the big map.
rollout_game "$state/game1" 1.0.0 100000 6000000
cp -r "$state/game1" "$state/game2"
rollout_put "$state/game2" content/maps/outpost.bsp 100000
rollout_version "$state/game2" 1.0.1
make_release "$state/game1" "$state/releases/r1" 1.0.0 --serial 1
make_release "$state/game2" "$state/releases/r2" 1.0.1 --previous "$state/releases/r1"
first_report=$(cd "$state/game1" && find . -type f -printf '%s\n' | awk '{ n++; b += $1 } END { print "version=1.0.0, updatedFiles=" n ", downloadedBytes=" b }')
second_report="version=1.0.1, updatedFiles=2, downloadedBytes=$(( $(stat -c %s "$state/game2/content/maps/outpost.bsp") + $(stat -c %s "$state/game2/content/version.inf") ))"

# --- A folder: nginx's document root, the edge in front -------------------------------------
origin=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www" --cache-control 1)
edge=$(bash "$root/scripts/edge.sh" start "$state/edge" "$origin")
web="$state/www/vexa"
edge_url="http://127.0.0.1:$edge/vexa/"
push_to "$state/releases/r1" "$web" "$state/push-folder-1.txt" --max-age 1
folder_install="$state/Starfold Ascend (folder)"
expect_sync "$folder_install" "$edge_url" "$state/game1" "$first_report"
push_to "$state/releases/r2" "$web" "$state/push-folder-2.txt" --max-age 1
# Prune must wait while the first list may still be cached (a 30 s margin here).
status=0
"$publish" prune "$web" --keep 1 --margin 30 > "$state/prune-early.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -q "Not yet: launchers may still be working from a release this would remove" "$state/prune-early.txt" \
  || fail "prune right after a push was not refused ($status): $(cat "$state/prune-early.txt")"
push_to "$state/releases/r2" "$web" "$state/push-folder-again.txt" --max-age 1
objects=$(ls "$state/releases/r2/objects" | wc -l)
paths=$(cd "$state/game2" && find . -type f | wc -l)
grep -qx "  objects: 0 sent (0 B), $objects already there (.*)" "$state/push-folder-again.txt" \
  && grep -qx "  paths: 0 sent (0 B), 0 copied from their objects on the target, $((paths + 1)) already there" "$state/push-folder-again.txt" \
  || fail "a second push of the same release sent something: $(cat "$state/push-folder-again.txt")"
rollout_wait_for_list "$web" "$edge_url"
expect_sync "$folder_install" "$edge_url" "$state/game2" "$second_report"
gone=$(only_in "$state/releases/r1" "$state/releases/r2")
[ -n "$gone" ] || fail "the second release holds every object of the first"
for object in $gone; do [ -f "$web/objects/$object" ] || fail "push removed objects/$object of the first release"; done
prune_when_safe "$state/prune-folder.txt" "$web" --keep 1 --margin 0
for object in $gone; do [ ! -e "$web/objects/$object" ] || fail "prune left objects/$object of the first release"; done
[ ! -e "$web/releases/1.json" ] || fail "prune left the first release's record"
"$publish" verify "$edge_url" --keys "$public_key" > "$state/verify-folder.txt" 2>&1 \
  || fail "the live release is not whole after prune: $(cat "$state/verify-folder.txt")"
expect_sync "$state/Starfold Ascend (fresh)" "$edge_url" "$state/game2"
echo "folder: pushed, installed and updated through the edge; prune removed $(wc -w <<< "$gone") objects of release 1 and the live release is whole"

# --- An S3-compatible store --------------------------------------------------------------------
store=$(bash "$root/scripts/s3rver.sh" start "$state/s3rver" starfold)
export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_REGION=us-east-1
unset AWS_SESSION_TOKEN AWS_DEFAULT_REGION
endpoint="http://127.0.0.1:$store/"
bucket_url="http://127.0.0.1:$store/starfold/vexa/"
target=s3://starfold/vexa/
store_install="$state/Starfold Ascend (store)"
push_to "$state/releases/r1" "$target" "$state/push-s3-1.txt" --endpoint "$endpoint" --max-age 1
expect_sync "$store_install" "$bucket_url" "$state/game1" "$first_report"
header() { curl -sfI "$1" | tr -d '\r' | sed -n "s/^$2: //Ip"; }
[ "$(header "${bucket_url}manifest.json" cache-control)" = "max-age=1" ] || fail "manifest.json has no Cache-Control max-age=1"
[ "$(header "${bucket_url}Client/content/maps/outpost.bsp" cache-control)" = "max-age=1" ] || fail "a path has no Cache-Control max-age=1"
[ "$(header "${bucket_url}objects/$(sha "$state/game1/content/maps/outpost.bsp")" cache-control)" = "public, max-age=31536000, immutable, no-transform" ] \
  || fail "an object is not immutable for a year"
push_to "$state/releases/r2" "$target" "$state/push-s3-2.txt" --endpoint "$endpoint" --max-age 1
expect_sync "$store_install" "$bucket_url" "$state/game2" "$second_report"
push_to "$state/releases/r2" "$target" "$state/push-s3-again.txt" --endpoint "$endpoint" --max-age 1
grep -qx "  0 B sent in [0-9]* requests on [1-4] connections, .* s" "$state/push-s3-again.txt" \
  || fail "a second push of the same release to the store sent something: $(cat "$state/push-s3-again.txt")"

# Wrong credentials: one line, nothing else; a release that does not verify: nothing sent.
status=0
AWS_ACCESS_KEY_ID=WRONG "$publish" push "$state/releases/r2" "$target" --endpoint "$endpoint" > "$state/wrong.txt" 2> "$state/wrong.err" || status=$?
[ "$status" -eq 1 ] && [ "$(grep -cv '^pushing\|^verifying' "$state/wrong.err")" -eq 1 ] \
  && grep -q "^vexa-publish push: The object store at http://127.0.0.1:$store refused the credentials from AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY (InvalidAccessKeyId: " "$state/wrong.err" \
  || fail "wrong credentials ($status): $(cat "$state/wrong.txt" "$state/wrong.err")"
stored() { (cd "$state/s3rver/data" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(stored)
cp -r "$state/releases/r2" "$state/releases/damaged"
rollout_version "$state/releases/damaged/Client" 1.0.9   # a new file at the path: its object stays as it was
status=0
"$publish" push "$state/releases/damaged" "$target" --endpoint "$endpoint" > "$state/damaged.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -q "does not verify (see above); nothing was sent." "$state/damaged.txt" \
  || fail "a release that does not verify was not refused ($status): $(cat "$state/damaged.txt")"
[ "$(stored)" = "$before" ] || fail "a refused push changed the store"

# Kill rounds: each a new release rewriting the big map, its push killed at a random moment of
# its own third of the time a whole push takes, a launcher checking right then, the push run again.
full_push_ms=0
rounds=3
for round in $(seq $rounds); do
  previous="$state/game$((round + 1))"
  game="$state/game$((round + 2))"
  release="$state/releases/r$((round + 2))"
  cp -r "$previous" "$game"
  rollout_put "$game" content/maps/canyon.bsp 6000000
  rollout_version "$game" "1.0.$((round + 1))"
  make_release "$game" "$release" "1.0.$((round + 1))" --previous "$state/releases/r$((round + 1))"
  if [ "$full_push_ms" -eq 0 ]; then
    # The time of a whole push of such a release, measured on a scratch prefix.
    started=$(date +%s%N)
    push_to "$release" s3://starfold/scratch/ "$state/push-scratch.txt" --endpoint "$endpoint"
    full_push_ms=$(( ($(date +%s%N) - started) / 1000000 ))
  fi
  moment=$(( full_push_ms * (round - 1) / rounds + full_push_ms * RANDOM / 32768 / rounds ))
  "$publish" push "$release" "$target" --keys "$public_key" --endpoint "$endpoint" --max-age 1 > "$state/killed-$round.txt" 2>&1 &
  background=$!
  sleep "$(printf '%d.%03d' $((moment / 1000)) $((moment % 1000)))"
  kill -KILL "$background" 2>/dev/null || true
  wait "$background" 2>/dev/null || true
  background=
  # A launcher checking now installs the previous release or the new one whole, or refuses
  # (the new signature beside the old list) and keeps what it had.
  rollout_sync "$store_install" "$bucket_url"
  now=$(rollout_tree "$store_install")
  if [ "$now" = "$(rollout_tree "$game")" ]; then
    seen="the new release"
  elif [ "$now" = "$(rollout_tree "$previous")" ]; then
    seen="the previous release"
    [ "$rollout_status" -eq 0 ] || grep -qx "The release list signature is not valid." <<< "$rollout_output" \
      || fail "round $round: --sync after the kill failed with \"$rollout_output\""
  else
    fail "round $round: a launcher checking after a push killed at $moment ms installed a mix: $rollout_output"
  fi
  missing=0
  for object in $(ls "$release/objects"); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' -I "${bucket_url}objects/$object")" = 200 ] || missing=$((missing + 1))
  done
  push_to "$release" "$target" "$state/push-rest-$round.txt" --endpoint "$endpoint" --max-age 1
  # A push that had finished before the kill leaves nothing to do: the run again says it is live.
  grep -q "^  objects: $missing sent " "$state/push-rest-$round.txt" \
    || { [ "$missing" -eq 0 ] && grep -q " is live at " "$state/push-rest-$round.txt"; } \
    || fail "round $round: the push run again did not send exactly the $missing missing objects: $(cat "$state/push-rest-$round.txt")"
  expect_sync "$store_install" "$bucket_url" "$game"
  echo "store: a push killed at $moment of $full_push_ms ms: the launcher found $seen; the next run sent the $missing missing objects"
done

last="$state/releases/r$((rounds + 2))"
prune_when_safe "$state/prune-s3.txt" "$target" --endpoint "$endpoint" --keep 2 --margin 0
for object in $(only_in "$state/releases/r$rounds" "$last"); do
  [ -n "$(comm -12 <(echo "$object") <(ls "$state/releases/r$((rounds + 1))/objects"))" ] && continue
  [ "$(curl -s -o /dev/null -w '%{http_code}' -I "${bucket_url}objects/$object")" = 404 ] || fail "prune left objects/$object in the store"
done
"$publish" verify "$bucket_url" --keys "$public_key" > "$state/verify-s3.txt" 2>&1 \
  || fail "the live release in the store is not whole after prune: $(cat "$state/verify-s3.txt")"
echo "store: pushed and installed, Cache-Control as the CDN needs it, wrong credentials and a damaged release refused, pruned to 2 releases: $(grep '^Removed' "$state/prune-s3.txt")"
