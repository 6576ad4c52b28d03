#!/usr/bin/env bash
# A full install over TLS against the same install over plain HTTP, from one loopback nginx that
# serves one release both ways (a 256 MiB file fetched as four ranges and 500 files of 256 KiB),
# in the same run. The test root of the TLS certificate is trusted by the benchmark's Wine prefix
# alone and taken out again on every path.
#
#   scripts/bench_tls.sh [rounds]      (VEXA_BUILD_DIR selects the build folder, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
rounds=${1:-3}

bash "$root/scripts/setup.sh"
VEXA_BUILD_DIR="$build" VEXA_TARGETS="vexa_bench fake_game" bash "$root/scripts/build.sh"

data="$build/bench-data/tls"
web="$data/www/vexa"
if [ ! -f "$web/manifest.json" ]; then
  rm -rf "$web"
  mkdir -p "$web/bin" "$web/cfg" "$web/content/many"
  for f in StarfoldAscend.exe StarfoldAscend-SP.exe bin/launcher.dll bin/engine.dll bin/client.dll bin/server.dll \
           bin/steam_api64.dll cfg/gameinfo.txt content/version.inf; do
    head -c 65536 /dev/urandom > "$web/$f"
  done
  head -c 268435456 /dev/urandom > "$web/content/starfoldascend_dir.vpk"
  head -c $((500 * 262144)) /dev/urandom | split -b 262144 -d -a 3 --additional-suffix=.vpk - "$web/content/many/f"
  (cd "$web" && find . -type f ! -name sha256.txt ! -name manifest.json -print0 | xargs -0 sha256sum > sha256.txt)
  python3 "$root/scripts/make_bench_release.py" "$web"
fi

source "$root/scripts/wine_env.sh"
source "$root/scripts/tls_test_root.sh"
# Inside the caller's Wine environment when there is one (bench.sh), else in a private one.
own_wine=
cleanup() {
  tls_untrust_root "$data/trusted-root" || true
  bash "$root/scripts/nginx.sh" stop "$data/nginx" || true
  if [ -n "$own_wine" ]; then wine_env_stop; fi
}
trap cleanup EXIT
if [ -z "${WINEPREFIX:-}" ]; then
  own_wine=1
  VEXA_KEEP_DISPLAY=1 wine_env_start "$build"
fi
tls_untrust_root "$data/trusted-root"
bash "$root/scripts/nginx.sh" stop "$data/nginx"

rm -rf "$data/certs"
tls_make_certificates "$data/certs"
ports=$(bash "$root/scripts/nginx.sh" start-tls "$data/nginx" "$data/www" "$data/certs/localhost.pem" \
  "$data/certs/localhost.key")
read -r plain tls <<< "$ports"
tls_trust_root "$data/certs/root.pem" "$data/trusted-root"

echo "== install over TLS against plain HTTP =="
wine "$build/bin/vexa_bench.exe" tls-install "http://127.0.0.1:$plain/vexa/" "https://localhost:$tls/vexa/" \
  "$(winepath -w "$data/install")" "$rounds"
