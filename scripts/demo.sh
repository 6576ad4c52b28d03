#!/usr/bin/env bash
# The launcher's main job, shown end to end: builds the launcher, publishes a demo release with
# nginx on 127.0.0.1, installs it into a fresh folder with `--sync`, checks it again, publishes a
# changed release and updates to it, and finally starts the (stand-in) game with `--play`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
VEXA_BUILD_DIR="$build" VEXA_TARGETS="VEXA-Launcher fake_game" bash "$root/scripts/build.sh"

demo="$build/demo"
web="$demo/www"
install="$demo/Starfold Ascend"
rm -rf "$demo"
mkdir -p "$web"
launcher="$build/bin/VEXA-Launcher.exe"
game="$build/bin/fake_game.exe"

source "$root/scripts/wine_env.sh"
cleanup() { bash "$root/scripts/nginx.sh" stop "$demo/nginx"; wine_env_stop; }
trap cleanup EXIT
wine_env_start "$build"
port=$(bash "$root/scripts/nginx.sh" start "$demo/nginx" "$web")
url="http://127.0.0.1:$port/vexa/"
folder="Z:${install//\//\\}"

step() { printf '\n== %s\n' "$*"; }
run() {
  printf '$ VEXA-Launcher.exe'; printf ' "%s"' "$@"; printf '\n'
  local code=0
  wine "$launcher" "$@" || code=$?
  echo "(exit code $code)"
  return $code
}

step "Publishing release 2026.12.0 (with an 80 MiB content file) at $url"
python3 "$root/scripts/make_demo_release.py" "$web" "$game" "$launcher" 2026.12.0

step "First install into an empty folder"
run --sync "$folder" "$url"
du -sh "$install" | sed 's/^/installed: /'

step "Checking the installed release again: nothing to download"
run --sync "$folder" "$url"

step "Publishing release 2026.12.1: one file changed, one map added, one map dropped"
python3 "$root/scripts/make_demo_release.py" "$web" "$game" "$launcher" 2026.12.1 --changed
run --sync "$folder" "$url"
[ ! -e "$install/content/maps/tutorial.bsp" ] && echo "content/maps/tutorial.bsp was removed"

step "Is this launcher the newest build?"
run --check-launcher "$url"

step "Starting the game in single-player mode"
run --play "$folder" --single-player
echo "the game was started as: $(iconv -f UTF-16LE -t UTF-8 "$install/StarfoldAscend-SP.exe.record" | head -n 1)"
