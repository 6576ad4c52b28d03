# Sourced by the scripts that roll releases out through a caching edge (tests/e2e/edge_rollout.sh,
# scripts/edge_figures.sh): game builds, a release published with vexa-publish and uploaded in the
# order that keeps players safe, the wait for the edge to hand out a new release list, and the
# launcher's --sync run through it.
# Set before use: publish (vexa-publish), launcher (the keyed launcher build, also offered by every
# release), key and public_key (the test release key's private PEM file and public key text), and
# a function fail <message> that stops the script.

# The ten game files every release needs, a map and a bigger map, of random bytes;
# content/version.inf says the version.
#   rollout_game <folder> <version> <map bytes> <big map bytes>
rollout_game() {
  local folder=$1 version=$2 path
  for path in StarfoldAscend.exe StarfoldAscend-SP.exe bin/launcher.dll bin/engine.dll bin/client.dll \
              bin/server.dll bin/steam_api64.dll cfg/gameinfo.txt content/starfoldascend_dir.vpk; do
    rollout_put "$folder" "$path" 4096
  done
  rollout_put "$folder" content/maps/outpost.bsp "$3"
  rollout_put "$folder" content/maps/canyon.bsp "$4"
  rollout_version "$folder" "$version"
}

# rollout_put <folder> <path> <bytes>: the file made anew, of random bytes.
rollout_put() {
  mkdir -p "$(dirname "$1/$2")"
  head -c "$3" /dev/urandom > "$1/$2"
}

# rollout_version <folder> <version>: content/version.inf names the version.
rollout_version() {
  mkdir -p "$1/content"
  printf 'version=%s\n' "$2" > "$1/content/version.inf"
}

# vexa-publish build, sign and verify into a new release folder, then the upload into the origin's
# live folder: the files first (objects/ among them), then the signature, the release list last.
#   rollout_publish <game> <release-folder> <live-folder> <version> <build options...>
rollout_publish() {
  local game=$1 release=$2 live=$3 version=$4
  shift 4
  "$publish" build "$game" "$release" --version "$version" --launcher "$launcher" --launcher-version 1.1.1 \
    --client-directory "$@" > "$release.build.txt" 2> "$release.progress.txt" \
    || fail "vexa-publish build $release: $(cat "$release.build.txt" "$release.progress.txt")"
  "$publish" sign "$release" --key "$key" > "$release.sign.txt" 2>&1 || fail "vexa-publish sign $release: $(cat "$release.sign.txt")"
  "$publish" verify "$release" --keys "$public_key" > "$release.verify.txt" 2>&1 \
    || fail "vexa-publish verify $release: $(cat "$release.verify.txt")"
  mkdir -p "$live"
  live=$(cd "$live" && pwd)
  (cd "$release" && find . -type f ! -name manifest.json ! -name manifest.json.sig -exec cp --parents {} "$live/" \;)
  cp "$release/manifest.json.sig" "$live/"
  cp "$release/manifest.json" "$live/"
}

# Waits until the edge hands out the release list and signature just uploaded into the live
# folder: the origin lets it keep them a second.
#   rollout_wait_for_list <live-folder> <edge base URL of that folder>
rollout_wait_for_list() {
  local live=$1 url=$2 name want
  for name in manifest.json manifest.json.sig; do
    want=$(sha256sum < "$live/$name")
    for _ in $(seq 100); do
      [ "$(curl -sf "$url$name" | sha256sum)" = "$want" ] && continue 2
      sleep 0.1
    done
    fail "the edge still hands out the previous $name of $url after 10 s"
  done
}

# The SHA-256 of what the edge hands out at a URL.
rollout_edge_sha256() {
  curl -sf "$1" | sha256sum | cut -d' ' -f1
}

# Every file of a folder with its SHA-256, the launcher's state folder left out.
rollout_tree() {
  (cd "$1" && find . -path ./.vexa-launcher -prune -o -type f -print0 | sort -z | xargs -0 sha256sum)
}

# The launcher's --sync of an installation folder from a base URL: rollout_status is its exit
# code, rollout_output what it printed (both streams, line ends as on Linux).
#   rollout_sync <installation folder> <base URL>
rollout_sync() {
  local folder
  folder=$(winepath -w "$1" 2>/dev/null)
  rollout_status=0
  rollout_output=$(wine "$launcher" --sync "$folder" "$2" 2>&1 < /dev/null) || rollout_status=$?
  rollout_output=$(printf '%s\n' "$rollout_output" | tr -d '\r')
}
