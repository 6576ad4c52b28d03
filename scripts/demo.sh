#!/usr/bin/env bash
# The launcher's main job, shown end to end over a signed release channel: makes a signing key
# for the demo with vexa-publish, builds the demo launcher with its public key built in,
# publishes a signed demo release with vexa-publish and serves it with nginx on 127.0.0.1,
# installs it into a fresh folder with `--sync`, checks it again (then with every file hashed,
# `--verify`), shows that a list changed after signing is refused, publishes the next release and
# updates to it (the download vexa-publish predicted), and finally starts the (stand-in) game with
# `--play`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"

# The studio's tool, built natively.
publish=$(VEXA_BUILD_DIR="$build" bash "$root/scripts/build_publish.sh")

# The demo's signing key, made once and kept in the build folder. (A studio makes its key on the
# machine that signs releases and gives the build only the public half: see docs/studio.md.)
key_dir="$build/demo-signing-key"
if [ ! -s "$key_dir/public.txt" ]; then
  rm -rf "$key_dir"
  mkdir -p "$key_dir"
  "$publish" keygen "$key_dir/private.pem" > "$key_dir/public.txt"
fi
public_key=$(cat "$key_dir/public.txt")

# The stand-in game from the normal build; the demo launcher, with the demo's public key as its
# release key, resilient transfers and the fast check on, in a build folder of its own (the
# normal build stays as its settings make it).
VEXA_BUILD_DIR="$build" VEXA_TARGETS="fake_game" bash "$root/scripts/build.sh"
launcher_build="$build/demo-launcher"
VEXA_BUILD_DIR="$launcher_build" VEXA_TARGETS="VEXA-Launcher" bash "$root/scripts/build.sh" \
  -DVEXA_RELEASE_KEYS="$public_key" -DVEXA_RESILIENT_TRANSFERS=ON -DVEXA_FAST_CHECK=ON -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCH=OFF

demo="$build/demo"
web="$demo/www"
install="$demo/Starfold Ascend"
rm -rf "$demo"
mkdir -p "$web/vexa"
launcher="$launcher_build/bin/VEXA-Launcher.exe"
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
tool() { printf '$ vexa-publish'; printf ' %s' "${@/#$demo\//}"; printf '\n'; "$publish" "$@"; }

# release <version> <vexa-publish build options...>: the studio's side of a release. The game
# build becomes a signed release folder, which push checks (the signature too) and puts into
# nginx's folder in the order that keeps players safe: the objects, the files at their paths,
# then the signature and the release list last, so a player never sees a list whose files are
# not there yet.
release() {
  local version=$1
  shift
  tool build "$demo/game-$version" "$demo/releases/$version" --version "$version" --launcher "$launcher" \
    --launcher-version 1.1.1 --client-directory "$@"
  tool sign "$demo/releases/$version" --key "$key_dir/private.pem"
  tool push "$demo/releases/$version" "$web/vexa" --keys "$public_key"
}

step "Publishing release 2026.12.0 (serial 1, with an 80 MiB content file) at $url"
python3 "$root/scripts/make_demo_game.py" "$demo/game-2026.12.0" "$game" 2026.12.0
release 2026.12.0 --serial 1

step "First install into an empty folder"
run --sync "$folder" "$url"
du -sh "$install" | sed 's/^/installed: /'

step "Checking the installed release again: nothing to download (the fast check trusts what it recorded)"
run --sync "$folder" "$url"

step "The same check with every file hashed, as a player may ask for it"
run --sync "$folder" "$url" --verify

step "A release list changed after it was signed is refused, and nothing is touched"
cp "$web/vexa/manifest.json" "$demo/manifest.signed"
sed -i 's/"version": "2026.12.0"/"version": "2026.12.9"/' "$web/vexa/manifest.json"
grep -q '"version": "2026.12.9"' "$web/vexa/manifest.json" \
  || { echo "the demo could not change the release list's version" >&2; exit 1; }
if run --sync "$folder" "$url"; then
  echo "the changed release list was accepted" >&2
  exit 1
fi
cp "$demo/manifest.signed" "$web/vexa/manifest.json"

step "Publishing release 2026.12.1 (serial 2): one file changed, one map added, one map dropped"
python3 "$root/scripts/make_demo_game.py" "$demo/game-2026.12.1" "$game" 2026.12.1 --changed
release 2026.12.1 --previous "$url"
run --sync "$folder" "$url"
[ ! -e "$install/content/maps/tutorial.bsp" ] && echo "content/maps/tutorial.bsp was removed"

step "Is this launcher the newest build?"
run --check-launcher "$url"

step "Starting the game in single-player mode"
run --play "$folder" --single-player
echo "the game was started as: $(iconv -f UTF-16LE -t UTF-8 "$install/StarfoldAscend-SP.exe.record" | head -n 1)"
