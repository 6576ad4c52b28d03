#!/usr/bin/env bash
# The native part of the test command (scripts/test.sh runs it after the Windows tests):
#   1. the unit tests of the platform-free code under AddressSanitizer + UndefinedBehaviorSanitizer;
#   2. the tests with threads (worker pool, buffer pool, progress arithmetic) under ThreadSanitizer;
#   3. the differential check against the Windows build (under Wine), and vexa-publish end to end
#      with a launcher built with the test release key (under Wine): from nginx, then rollouts
#      through a caching edge (Varnish);
#   4. every fuzz target once over its seeds (the regression inputs), then fuzzed for
#      VEXA_FUZZ_SECONDS (default 20) seconds each, as many at once as there are cores
#      (VEXA_FUZZ_JOBS); a crash saves the input and fails the run.
# It builds every native variant it runs; the Windows build must be current (scripts/test.sh
# builds it first). The differential check and fuzz.sh are told with VEXA_PREBUILT=1 to use
# these builds instead of building again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}

step() { echo "== $* ($(date +%T))"; }

step "unit tests under ASan + UBSan"
mkdir -p "$build-host-asan"
bash "$root/scripts/host_build.sh" asan > "$build-host-asan/build.log" 2>&1 || { cat "$build-host-asan/build.log"; exit 1; }
(cd "$build-host-asan" && ctest --output-on-failure)

step "thread tests under TSan"
mkdir -p "$build-host-tsan"
bash "$root/scripts/host_build.sh" tsan --target transfer_tests > "$build-host-tsan/build.log" 2>&1 \
  || { cat "$build-host-tsan/build.log"; exit 1; }
(cd "$build-host-tsan" && ctest --output-on-failure -R '^transfer_tests$')

step "differential check"
VEXA_PREBUILT=1 bash "$root/scripts/differential.sh"

step "vexa-publish and the launcher end to end"
bash "$root/tests/e2e/publish_release.sh" "$build-host-asan/bin/vexa-publish" "$build/bin/VEXA-Launcher-TestKey.exe" \
  "$build/test-release-key/private.pem" "$build/test-release-key/public.pem" "$build/e2e-publish"

step "rollouts through a caching edge"
bash "$root/tests/e2e/edge_rollout.sh" "$build-host-asan/bin/vexa-publish" "$build/bin/VEXA-Launcher-TestKey.exe" \
  "$build/test-release-key/private.pem" "$build/test-release-key/public.pem" "$build/e2e-edge"

step "fuzz targets: seeds, then ${VEXA_FUZZ_SECONDS:-20} s each"
mkdir -p "$build-host-fuzz"
bash "$root/scripts/host_build.sh" fuzz > "$build-host-fuzz/build.log" 2>&1 || { cat "$build-host-fuzz/build.log"; exit 1; }
(cd "$build-host-fuzz" && ctest --output-on-failure)
VEXA_PREBUILT=1 VEXA_FUZZ_JOBS=${VEXA_FUZZ_JOBS:-$(nproc)} bash "$root/scripts/fuzz.sh" "${VEXA_FUZZ_SECONDS:-20}"
step "native part done"
