#!/usr/bin/env bash
# The launcher's main job, shown end to end over a signed release channel: makes a signing key for
# the demo, builds the demo launcher with its public key built in, publishes a signed demo release
# with nginx on 127.0.0.1, installs it into a fresh folder with `--sync`, checks it again, shows
# that a list changed after signing is refused, publishes a changed release and updates to it,
# and finally starts the (stand-in) game with `--play`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"

# The demo's signing key, made once and kept in the build folder. (A studio makes its key on the
# machine that signs releases and gives the build only the public half: see the README.)
key_dir="$build/demo-signing-key"
if [ ! -s "$key_dir/public.pem" ]; then
  mkdir -p "$key_dir"
  (umask 077 && openssl ecparam -name prime256v1 -genkey -noout -out "$key_dir/private.pem")
  openssl ec -in "$key_dir/private.pem" -pubout -out "$key_dir/public.pem" 2> /dev/null
fi
public_key=$(sed '1d;$d' "$key_dir/public.pem" | tr -d '\n')

# The stand-in game from the normal build; the demo launcher, with the demo's public key as its
# release key, in a build folder of its own (the normal build stays as its settings make it).
VEXA_BUILD_DIR="$build" VEXA_TARGETS="fake_game" bash "$root/scripts/build.sh"
launcher_build="$build/demo-launcher"
VEXA_BUILD_DIR="$launcher_build" VEXA_TARGETS="VEXA-Launcher" bash "$root/scripts/build.sh" \
  -DVEXA_RELEASE_KEYS="$public_key" -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCH=OFF

demo="$build/demo"
web="$demo/www"
install="$demo/Starfold Ascend"
rm -rf "$demo"
mkdir -p "$web"
launcher="$launcher_build/bin/VEXA-Launcher.exe"
game="$build/bin/fake_game.exe"

source "$root/scripts/wine_env.sh"
cleanup() { bash "$root/scripts/nginx.sh" stop "$demo/nginx"; wine_env_stop; }
trap cleanup EXIT
wine_env_start "$build"
port=$(bash "$root/scripts/nginx.sh" start "$demo/nginx" "$web")
url="http://127.0.0.1:$port/vexa/"
folder="Z:${install//\//\\}"

# The studio's side of a release: the signature of the exact bytes of the published release list,
# written beside it as "manifest.json.sig".
sign_release() {
  openssl dgst -sha256 -sign "$key_dir/private.pem" -out "$web/vexa/manifest.json.sig" "$web/vexa/manifest.json"
  echo "signed: manifest.json.sig ($(stat -c %s "$web/vexa/manifest.json.sig") bytes, ECDSA P-256 over SHA-256)"
}

step() { printf '\n== %s\n' "$*"; }
run() {
  printf '$ VEXA-Launcher.exe'; printf ' "%s"' "$@"; printf '\n'
  local code=0
  wine "$launcher" "$@" || code=$?
  echo "(exit code $code)"
  return $code
}

step "Publishing release 2026.12.0 (serial 1, with an 80 MiB content file) at $url"
python3 "$root/scripts/make_demo_release.py" "$web" "$game" "$launcher" 2026.12.0 --serial=1
sign_release

step "First install into an empty folder"
run --sync "$folder" "$url"
du -sh "$install" | sed 's/^/installed: /'

step "Checking the installed release again: nothing to download"
run --sync "$folder" "$url"

step "A release list changed after it was signed is refused, and nothing is touched"
cp "$web/vexa/manifest.json" "$demo/manifest.signed"
sed -i 's/"version": "2026.12.0"/"version": "2026.12.9"/' "$web/vexa/manifest.json"
run --sync "$folder" "$url" || true
cp "$demo/manifest.signed" "$web/vexa/manifest.json"

step "Publishing release 2026.12.1 (serial 2): one file changed, one map added, one map dropped"
python3 "$root/scripts/make_demo_release.py" "$web" "$game" "$launcher" 2026.12.1 --changed --serial=2
sign_release
run --sync "$folder" "$url"
[ ! -e "$install/content/maps/tutorial.bsp" ] && echo "content/maps/tutorial.bsp was removed"

step "Is this launcher the newest build?"
run --check-launcher "$url"

step "Starting the game in single-player mode"
run --play "$folder" --single-player
echo "the game was started as: $(iconv -f UTF-16LE -t UTF-8 "$install/StarfoldAscend-SP.exe.record" | head -n 1)"
