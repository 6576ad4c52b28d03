#!/usr/bin/env bash
# Installs through a flaky network: the fault proxy (scripts/fault_proxy.py) between the launcher
# and a loopback nginx resets a share of the connections in the middle of their bodies and
# answers a share of the requests 503 (half of them with Retry-After), seeded. The release holds
# the ten required game files, 40 small files and one 72 MiB file fetched as four ranges.
#   - The launcher built with resilient transfers installs it, byte for byte.
#   - The product launcher (the default build, no retries) fails with one of today's messages
#     and leaves the folder without the release.
#   resilience.sh <resilient-launcher.exe> <product-launcher.exe> <state-folder>
set -euo pipefail
resilient=$1
product=$2
state=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$(dirname "$product")/.." && pwd)
stop_proxy() { bash "$root/scripts/fault_proxy.sh" stop "$e2e_state/proxy"; }
E2E_CLEANUP=stop_proxy
source "$root/tests/support/e2e_env.sh"
e2e_begin "$state" "$build"

fail() { echo "FAILED: $*" >&2; exit 1; }

web="$state/www/vexa"
mkdir -p "$web/Client"
entries=
add() { # add <path> <bytes>: a file of random bytes under Client/, listed
  mkdir -p "$(dirname "$web/Client/$1")"
  head -c "$2" /dev/urandom > "$web/Client/$1"
  entries+="${entries:+,}{\"path\": \"$1\", \"size\": $2, \"sha256\": \"$(sha256sum < "$web/Client/$1" | cut -d' ' -f1)\"}"
}
for path in StarfoldAscend.exe StarfoldAscend-SP.exe bin/launcher.dll bin/engine.dll bin/client.dll \
            bin/server.dll bin/steam_api64.dll cfg/gameinfo.txt content/version.inf content/starfoldascend_dir.vpk; do
  add "$path" 4096
done
for i in $(seq 40); do add "content/maps/map$i.bsp" $((20000 + i * 3000)); done
add content/big.vpk $((72 * 1024 * 1024))
printf '{"schema": 2, "product": "vexa", "version": "2.0.0", "gameDirectory": "Client", "files": [%s], "launcher": {"version": "1.1.1", "size": 1, "sha256": "%s"}}\n' \
  "$entries" "$(printf x | sha256sum | cut -d' ' -f1)" > "$web/manifest.json"

origin=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www")
# start_proxy: a fresh proxy with the same seed, so that both launchers meet the same draws.
start_proxy() {
  stop_proxy
  proxy=$(bash "$root/scripts/fault_proxy.sh" start "$state/proxy" "$origin" --seed 11 --reset 0.08 \
            --unavailable 0.08 --retry-after-share 0.5 --retry-after 1 --max-seconds 600)
}

# sync <launcher> <installation folder>: status is its exit code, output what it printed.
sync() {
  local folder
  folder=$(winepath -w "$2" 2>/dev/null)
  status=0
  output=$(wine "$1" --sync "$folder" "http://127.0.0.1:$proxy/vexa/" 2>&1 < /dev/null) || status=$?
  output=$(printf '%s\n' "$output" | tr -d '\r')
}
tree() { (cd "$1" && find . -path ./.vexa-launcher -prune -o -type f -print0 | sort -z | xargs -0 sha256sum); }

mkdir -p "$state/launcher"
cp "$resilient" "$state/launcher/VEXA-Launcher.exe"
start_proxy
sync "$state/launcher/VEXA-Launcher.exe" "$state/resilient"
stop_proxy
echo "resilient launcher: $output"
echo "proxy: $(tr -d ' \n' < "$state/proxy/stats.json")"
[ "$status" -eq 0 ] || fail "the resilient launcher's --sync failed ($status): $output"
[[ "$output" == "version=2.0.0, updatedFiles=51, downloadedBytes="* ]] || fail "unexpected report: $output"
[ "$(tree "$state/resilient")" = "$(tree "$web/Client")" ] || fail "the installed folder is not the release byte for byte"
grep -q '"reset": [1-9]' "$state/proxy/stats.json" || fail "the proxy reset no connection"
grep -q '"unavailable": [1-9]' "$state/proxy/stats.json" || fail "the proxy answered no request 503"

cp "$product" "$state/launcher/VEXA-Launcher.exe"
start_proxy
sync "$state/launcher/VEXA-Launcher.exe" "$state/product"
stop_proxy
echo "product launcher: $output"
[ "$status" -eq 1 ] || fail "the product launcher's --sync did not fail ($status): $output"
case $output in
  "The game download server returned HTTP 503 for "*.|"The download was interrupted"*|"Unable to reach the game download server"*) ;;
  *) fail "the product launcher failed with an unexpected message: $output" ;;
esac
[ ! -e "$state/product/StarfoldAscend.exe" ] || fail "the product launcher applied a release it could not fetch"
echo "resilience: all checks passed"
