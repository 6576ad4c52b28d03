#!/usr/bin/env bash
# The check that trusts what it recorded (VEXA_FAST_CHECK) on two installed releases: the
# benchmark's release (2,010 files, 2.6 GB: scripts/bench_release.sh) and a real game's files
# (Battle for Wesnoth's data from Debian's archive, scripts/game_data.sh: as many of its 16,201
# files as one release list may hold).
# For each, a check that finds nothing to do: the full check of a launcher without the setting
# against the fast check and against --verify with the setting, in the same rounds (vexa_bench
# fast-check); for the game's files also the full check on 1, 2 and 4 threads against the bare
# hash loop (vexa_bench sync-check). Run by scripts/bench.sh; alone it builds what it needs.
#
#   scripts/bench_fast_check.sh [rounds]      (VEXA_BUILD_DIR selects the build folder, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
rounds=${1:-5}

bash "$root/scripts/setup.sh"
VEXA_BUILD_DIR="$build" VEXA_TARGETS="vexa_bench VEXA-Launcher" bash "$root/scripts/build.sh"
source "$root/scripts/bench_release.sh"

data="$build/bench-data"
www="$data/www"
mkdir -p "$www/vexa"
sync_web="$www/vexa/sync"
if [ ! -f "$sync_web/manifest.json" ]; then
  bench_release_folder "$sync_web" 2000 1048576 268435456 content/bench/large1.vpk content/bench/large2.vpk
  bench_release_list "$sync_web"
fi
# The game's files as a release: hard links of the game build, with its release list beside them.
# A release list holds at most 10,000 files and the game has 16,201: the ten required files and
# the first 9,990 of the game's in path order.
game=$(bash "$root/scripts/game_data.sh" wesnoth-1.16-data "$build/game-data")
game_web="$www/vexa/wesnoth"
if [ ! -f "$game_web/manifest.json" ]; then
  rm -rf "$game_web"
  mkdir -p "$game_web"
  (cd "$game" && { find . -type f ! -path './content/*/*'; find . -type f -path './content/*/*' | LC_ALL=C sort | sed -n '1,9990p'; } \
    | xargs -d '\n' cp -l --parents -t "$game_web")
  bench_release_list "$game_web"
fi

# Inside the caller's Wine environment when there is one (bench.sh), else in a private one.
source "$root/scripts/wine_env.sh"
nginx_state="$data/nginx-fast-check"
own_wine=
[ -z "${WINEPREFIX:-}" ] && own_wine=1
cleanup() {
  bash "$root/scripts/nginx.sh" stop "$nginx_state"
  if [ -n "$own_wine" ]; then wine_env_stop; fi
}
trap cleanup EXIT
if [ -n "$own_wine" ]; then VEXA_KEEP_DISPLAY=1 wine_env_start "$build"; fi
port=$(bash "$root/scripts/nginx.sh" start "$nginx_state" "$www")
launcher="$build/bin/VEXA-Launcher.exe"
status=0
for release in sync wesnoth; do
  url="http://127.0.0.1:$port/vexa/$release/"
  install="$data/fast-check-install-$release"
  echo "== fast check: $release =="
  rm -rf "$install"
  wine "$launcher" --sync "$(winepath -w "$install")" "$url" > /dev/null || status=$?
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  wine "$build/bin/vexa_bench.exe" fast-check "$(winepath -w "$install")" "$url" "$rounds" || status=$?
  if [ "$release" = wesnoth ]; then
    echo "== full check on 1, 2 and 4 threads: $release =="
    wine "$build/bin/vexa_bench.exe" sync-check "$(winepath -w "$launcher")" "$(winepath -w "$install")" "$url" \
      "$rounds" || status=$?
  fi
  rm -rf "$install"
done
exit $status
