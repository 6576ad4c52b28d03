#!/usr/bin/env bash
# Prints how updates fare behind a CDN edge that stays stale for the whole run: Varnish with
# scripts/edge.vcl, which keeps every file at its path for an hour, in front of nginx. A run of
# releases is published with vexa-publish (build, sign, the studio guide's upload order), each changing
# a map and the version file under the same paths, and after each one the launcher built with the
# test release key updates its folder through the edge (--sync, under Wine). Once with content
# names, once without (--no-content-names, how releases were built before). For each: the updates
# that succeed and leave the folder byte for byte the new release, those that fail, those that
# leave a folder that is neither the release it had nor the new one (versions mixed), and after
# how many updates the edge still hands out the first release's map at its path.
# Never part of the tests.
#
#   scripts/edge_figures.sh [updates]      (default 20; VEXA_BUILD_DIR selects the build folder,
#                                           default build/; the state goes to its edge-figures/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
updates=${1:-20}
[[ "$updates" =~ ^[1-9][0-9]*$ ]] || { echo "usage: $0 [updates]" >&2; exit 2; }

bash "$root/scripts/setup.sh"
publish=$(VEXA_BUILD_DIR="$build" bash "$root/scripts/build_publish.sh")
mkdir -p "$build"
VEXA_BUILD_DIR="$build" VEXA_TARGETS=VEXA-Launcher-TestKey bash "$root/scripts/build.sh" > "$build/edge-figures.build.log" 2>&1 \
  || { cat "$build/edge-figures.build.log" >&2; exit 1; }
key="$build/test-release-key/private.pem"
public_key=$(sed '1d;$d' "$build/test-release-key/public.pem" | tr -d '\n')

state="$build/edge-figures"
source "$root/tests/support/e2e_env.sh"
source "$root/tests/support/rollout.sh"
e2e_begin "$state" "$build"
fail() { echo "failed: $*" >&2; exit 1; }

mkdir -p "$state/launcher" "$state/releases" "$state/www"
launcher="$state/launcher/VEXA-Launcher.exe"
cp "$build/bin/VEXA-Launcher-TestKey.exe" "$launcher"
origin=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www" --cache-control 1)
edge=$(bash "$root/scripts/edge.sh" start "$state/edge" "$origin")

# The game builds: 0 is installed first, each next one changes the map and the version file.
map=100000
rollout_game "$state/game0" 1.0.0 "$map" 300000
for ((n = 1; n <= updates; n++)); do
  cp -r "$state/game$((n - 1))" "$state/game$n"
  rollout_put "$state/game$n" content/maps/outpost.bsp "$map"
  rollout_version "$state/game$n" "1.0.$n"
done
first_map=$(sha256sum < "$state/game0/content/maps/outpost.bsp" | cut -d' ' -f1)

# rollouts <live folder name> <build options...>: prints one line of figures.
rollouts() {
  local live=$1 succeeded=0 failed=0 mixed=0 stale=0 have=0 tree started first_error=
  shift
  local install="$state/Starfold Ascend ($live)" url="http://127.0.0.1:$edge/$live/"
  started=$(date +%s)
  rollout_publish "$state/game0" "$state/releases/$live-0" "$state/www/$live" 1.0.0 "$@" --serial 1
  # verify reads every path and object of the first release through the edge, as launchers of both
  # kinds do, so the edge holds the first release's copies for the whole run.
  "$publish" verify "$url" --keys "$public_key" > "$state/verify-$live.txt" 2>&1 \
    || fail "verify of $url: $(cat "$state/verify-$live.txt")"
  rollout_sync "$install" "$url"
  [ "$rollout_status" -eq 0 ] && [ "$(rollout_tree "$install")" = "$(rollout_tree "$state/game0")" ] \
    || fail "the first install from $url: $rollout_output"
  for ((n = 1; n <= updates; n++)); do
    rollout_publish "$state/game$n" "$state/releases/$live-$n" "$state/www/$live" "1.0.$n" "$@" \
      --previous "http://127.0.0.1:$origin/$live/"
    rollout_wait_for_list "$state/www/$live" "$url"
    [ "$(rollout_edge_sha256 "${url}Client/content/maps/outpost.bsp")" = "$first_map" ] && stale=$((stale + 1))
    rollout_sync "$install" "$url"
    tree=$(rollout_tree "$install")
    if [ "$tree" = "$(rollout_tree "$state/game$n")" ]; then
      [ "$rollout_status" -eq 0 ] || fail "update $n from $url installed the release but exited with $rollout_status"
      succeeded=$((succeeded + 1))
      have=$n
    elif [ "$tree" = "$(rollout_tree "$state/game$have")" ]; then
      [ "$rollout_status" -ne 0 ] || fail "update $n from $url reported \"$rollout_output\" but left the folder as it was"
      failed=$((failed + 1))
      [ -n "$first_error" ] || first_error=$(head -n1 <<< "$rollout_output")
    else
      mixed=$((mixed + 1))
    fi
  done
  printf '%-14s %8d %10d %7d %6d %11s %6ss\n' "$live" "$updates" "$succeeded" "$failed" "$mixed" \
    "$stale of $updates" "$(( $(date +%s) - started ))"
  [ -z "$first_error" ] || errors+=("$live: $first_error")
}

errors=()
echo "$updates updates, each changing a map under its path, through an edge that keeps every file"
echo "at its path for an hour (objects/ a year, the release list as the origin says: a second)"
printf '%-14s %8s %10s %7s %6s %11s %7s\n' "release layout" updates succeeded failed mixed "edge stale" time
rollouts vexa
rollouts paths --no-content-names
printf '(vexa: with content names; paths: --no-content-names; edge stale: updates after which the edge\n'
printf ' still handed out the first release'\''s map at its path; mixed: the folder was afterwards\n'
printf ' neither the release it had nor the new one)\n'
for line in "${errors[@]}"; do echo "first failure, $line"; done
