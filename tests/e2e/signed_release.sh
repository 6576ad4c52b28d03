#!/usr/bin/env bash
# A launcher built with a test release key against releases signed with openssl, served by a
# loopback nginx, under Wine: a signed release installs and updates; an unsigned list, an older
# release and a tampered launcher section are refused with their messages, the folder unchanged
# and no launcher update started; the product launcher (no keys) never asks for a signature.
#   signed_release.sh <keyed-launcher.exe> <product-launcher.exe> <private-key.pem> <state-folder>
set -euo pipefail
keyed_build=$1
product=$2
key=$3
state=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$(dirname "$product")/.." && pwd)
source "$root/tests/support/e2e_env.sh"
e2e_begin "$state" "$build"
web="$state/www/vexa"
mkdir -p "$web" "$state/launcher"
# The keyed launcher runs from a folder of its own, where a launcher update would show.
launcher="$state/launcher/VEXA-Launcher.exe"
cp "$keyed_build" "$launcher"

port=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www")
url="http://127.0.0.1:$port/vexa/"
folder=$(winepath -w "$state/Starfold Ascend" 2>/dev/null)

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# publish <version> <serial> [launcher-version]: the ten required game files under Client/ and
# manifest.json, whose launcher section names the keyed launcher itself unless told otherwise.
publish() {
  local version=$1 serial=$2 launcher_version=${3:-1.1.1} path entries=
  rm -f "$web/manifest.json.sig"
  for path in StarfoldAscend.exe StarfoldAscend-SP.exe bin/launcher.dll bin/engine.dll bin/client.dll \
              bin/server.dll bin/steam_api64.dll cfg/gameinfo.txt content/version.inf content/starfoldascend_dir.vpk; do
    mkdir -p "$(dirname "$web/Client/$path")"
    # Only content/version.inf changes between releases.
    if [ "$path" = content/version.inf ]; then printf 'version=%s\n' "$version" > "$web/Client/$path"
    else printf 'contents of %s\n' "$path" > "$web/Client/$path"; fi
    entries+="${entries:+,}{\"path\": \"$path\", \"size\": $(stat -c %s "$web/Client/$path"), \"sha256\": \"$(sha256sum < "$web/Client/$path" | cut -d' ' -f1)\"}"
  done
  printf '{"schema": 2, "product": "vexa", "version": "%s", "serial": %s, "gameDirectory": "Client", "files": [%s], "launcher": {"version": "%s", "size": %s, "sha256": "%s"}}\n' \
    "$version" "$serial" "$entries" "$launcher_version" "$(stat -c %s "$launcher")" \
    "$(sha256sum < "$launcher" | cut -d' ' -f1)" > "$web/manifest.json"
}

# The studio's side of signing: the DER ECDSA signature over the exact bytes of manifest.json.
sign() { openssl dgst -sha256 -sign "$key" -out "$web/manifest.json.sig" "$web/manifest.json"; }

# expect <exit-code> <text on standard output or error> <launcher> <arguments...>
expect() {
  local code=$1 text=$2 exe=$3 actual=0
  shift 3
  wine "$exe" "$@" > "$state/out.txt" 2> "$state/err.txt" < /dev/null || actual=$?
  if [ "$actual" -ne "$code" ] || ! grep -qF -- "$text" "$state/out.txt" "$state/err.txt"; then
    fail "$(basename "$exe") $* exited with $actual (expected $code and \"$text\"):
$(cat "$state/out.txt" "$state/err.txt")"
  fi
}

snapshot() { (cd "$state/Starfold Ascend" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
requests() { grep -c "\"GET /vexa/$1 " "$state/nginx/access.log" || true; }

publish 1.0.0 1
sign
expect 0 "version=1.0.0, updatedFiles=10, downloadedBytes=" "$launcher" --sync "$folder" "$url"
expect 0 "The launcher is up to date." "$launcher" --check-launcher "$url"
installed=$(snapshot)

publish 1.1.0 2
old_signature_requests=$(requests manifest.json.sig)
expect 1 "The release list is not signed." "$launcher" --sync "$folder" "$url"
[ "$(snapshot)" = "$installed" ] || fail "an unsigned list changed the folder"
[ "$(requests manifest.json.sig)" -gt "$old_signature_requests" ] || fail "the keyed launcher never asked for manifest.json.sig"
sign
expect 0 "version=1.1.0, updatedFiles=1, downloadedBytes=" "$launcher" --sync "$folder" "$url"
updated=$(snapshot)

# An older signed release, served again.
publish 1.0.0 1
sign
expect 1 "The release list is older than the installed release." "$launcher" --sync "$folder" "$url"
[ "$(snapshot)" = "$updated" ] || fail "an older release changed the folder"

# A newer launcher written into a signed list after signing.
publish 1.1.0 2
sign
printf 'a build that nobody signed' > "$web/VEXA-Launcher.exe"
sed -i 's/"launcher": {"version": "1.1.1", "size": [0-9]*, "sha256": "[0-9a-f]*"}/"launcher": {"version": "9.9.9", "size": 26, "sha256": "'"$(sha256sum < "$web/VEXA-Launcher.exe" | cut -d' ' -f1)"'"}/' \
  "$web/manifest.json"
grep -q '"9.9.9"' "$web/manifest.json" || fail "the launcher section was not changed"
expect 1 "The release list signature is not valid." "$launcher" --check-launcher "$url"
[ "$(requests VEXA-Launcher.exe)" -eq 0 ] || fail "the tampered launcher build was downloaded"
if compgen -G "$state/launcher/.vexa-launcher-update-*" > /dev/null; then fail "a launcher update was started"; fi
cmp -s "$keyed_build" "$launcher" || fail "the launcher was replaced"

# The product launcher has no keys: it takes the list unsigned and never asks for a signature.
publish 1.2.0 1
before=$(requests manifest.json.sig)
expect 0 "version=1.2.0, updatedFiles=10, downloadedBytes=" "$product" --sync "$(winepath -w "$state/keyless" 2>/dev/null)" "$url"
[ "$(requests manifest.json.sig)" -eq "$before" ] || fail "the product launcher asked for manifest.json.sig"

[ "$failures" -eq 0 ] || exit 1
echo "signed releases: all checks passed"
