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
VEXA_BUILD_DIR="$build" VEXA_TARGETS="vexa_bench" bash "$root/scripts/build.sh"

data="$build/bench-data/tls"
# The served release stays from run to run; everything else is in the state folder, made afresh.
web="$data/www/vexa"
if [ ! -f "$web/manifest.json" ]; then
  source "$root/scripts/bench_release.sh"
  bench_release_folder "$web" 500 262144 268435456 content/starfoldascend_dir.vpk
  bench_release_list "$web"
fi

source "$root/scripts/tls_test_root.sh"
source "$root/tests/support/e2e_env.sh"
# Inside the caller's Wine environment when there is one (bench.sh), else in a private one. The
# test root is taken out of the Wine prefix on every way out (and first of all what an earlier
# run that was killed left behind).
state="$data/state"
untrust() { tls_untrust_root "$state/trusted-root"; }
E2E_CLEANUP=untrust
e2e_begin "$state" "$build"

tls_make_certificates "$state/certs"
ports=$(bash "$root/scripts/nginx.sh" start-tls "$state/nginx" "$data/www" "$state/certs/localhost.pem" \
  "$state/certs/localhost.key")
read -r plain tls <<< "$ports"
tls_trust_root "$state/certs/root.pem" "$state/trusted-root"

echo "== install over TLS against plain HTTP =="
wine "$build/bin/vexa_bench.exe" tls-install "http://127.0.0.1:$plain/vexa/" "https://localhost:$tls/vexa/" \
  "$(winepath -w "$state/install")" "$rounds"
