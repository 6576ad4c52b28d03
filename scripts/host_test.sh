#!/usr/bin/env bash
# The native part of the test command, in two phases (scripts/test.sh runs the build phase while
# the Windows tests run, and the test phase after them):
#   build  the host variants that the test phase runs: asan (unit tests, vexa-publish, the native
#          verdict program and the fuzz targets, on one build of the libraries) and tsan (the
#          transfer tests only: the worker pool, the buffer pool, the range fetches and the
#          progress arithmetic are the code with threads)
#   test   1. the unit tests of the platform-free code and vexa-publish's tests under
#             AddressSanitizer + UndefinedBehaviorSanitizer, and every fuzz target once over its
#             seeds (the regression inputs);
#          2. the transfer tests under ThreadSanitizer;
#          3. the differential check against the Windows build (under Wine);
#          4. vexa-publish and the launcher built with the test release key end to end (under Wine),
#             a chunked update of releases with chunk indexes (tests/e2e/chunked_update.sh), and
#             vexa-publish push and prune to a folder behind nginx and the caching edge and to an
#             S3-compatible store (s3rver), pushes killed at random moments among them
#             (tests/e2e/push_and_prune.sh);
#          steps 1 to 4 run at the same time (they spend most of their time waiting on processes,
#          servers and Wine); each prints its output in this order when it is done, and every one
#          runs to its end even when another fails;
#          5. rollouts through a caching edge (Varnish in front of nginx), vexa-publish and the
#             test-key launcher under Wine, after them (its interrupted download is timed by the
#             servers, so nothing else of ours at the normal priority runs beside it);
#          6. installs through a flaky network (the fault proxy), after it;
#          7. every fuzz target fuzzed for VEXA_FUZZ_SECONDS (default 10) seconds each, as many at
#             once as there are cores (VEXA_FUZZ_JOBS), at a lower priority, beside steps 1 to 6
#             from their start: the fuzzers take the processor time those leave while they wait
#             on Wine and servers. A crash saves the input and fails the run.
#   (none) build, then test.
# The Windows build must be current (scripts/test.sh builds it first). The differential check
# and fuzz.sh are told with VEXA_PREBUILT=1 to use these builds instead of building again. The
# test phase uses the running Wine environment when there is one (scripts/test.sh), else starts
# its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
phase=${1:-all}
case "$phase" in
  build|test|all) ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}

step() { echo "== $* ($(date +%T))"; }

# host_variant <variant> [cmake --build arguments]: builds it, its output in <folder>/build.log,
# shown only when the build fails.
host_variant() {
  local folder=$build-host-$1
  mkdir -p "$folder"
  bash "$root/scripts/host_build.sh" "$@" > "$folder/build.log" 2>&1 || { cat "$folder/build.log"; return 1; }
}

if [ "$phase" != test ]; then
  step "native builds: asan (unit tests, tools, fuzz targets), tsan (transfer tests)"
  host_variant asan
  host_variant tsan --target transfer_tests
  [ "$phase" = build ] && exit 0
fi

own_wine=
if [ -z "${WINEPREFIX:-}" ]; then
  source "$root/scripts/wine_env.sh"
  own_wine=1
  trap wine_env_stop EXIT
  VEXA_KEEP_DISPLAY=1 wine_env_start "$build"
fi

# Steps 1 to 4, each in the background with its output in a log of its own.
logs=$build-host-logs
rm -rf "$logs"
mkdir -p "$logs"
names=() pids=()
start() { # start <title> <command...>
  local log
  log=$logs/${#names[@]}.log
  names+=("$1")
  shift
  "$@" > "$log" 2>&1 < /dev/null &
  pids+=($!)
}
# Step 7 in a process group of its own, at a lower priority, for as long as steps 1 to 6 run.
fuzzing=
stop_fuzzing() {
  if [ -n "$fuzzing" ]; then kill -- "-$fuzzing" 2>/dev/null || true; wait "$fuzzing" 2>/dev/null || true; fi
}
trap 'stop_fuzzing; if [ -n "${own_wine:-}" ]; then wine_env_stop; fi' EXIT
setsid nice -n 10 env VEXA_PREBUILT=1 VEXA_FUZZ_JOBS="${VEXA_FUZZ_JOBS:-$(nproc)}" \
  bash "$root/scripts/fuzz.sh" "${VEXA_FUZZ_SECONDS:-10}" > "$logs/fuzz.log" 2>&1 < /dev/null &
fuzzing=$!

start "unit tests and fuzz seeds under ASan + UBSan" bash -c 'cd "$1" && ctest --output-on-failure -j "$(nproc)"' - "$build-host-asan"
start "transfer tests under TSan" bash -c 'cd "$1" && ctest --output-on-failure -R "^transfer_tests$"' - "$build-host-tsan"
start "differential check" env VEXA_PREBUILT=1 bash "$root/scripts/differential.sh"
start "vexa-publish and the launcher end to end" bash "$root/tests/e2e/publish_release.sh" \
  "$build-host-asan/bin/vexa-publish" "$build/bin/VEXA-Launcher-TestKey.exe" "$build/test-release-key/private.pem" \
  "$build/test-release-key/public.pem" "$build/e2e-publish"
start "chunked update end to end" bash "$root/tests/e2e/chunked_update.sh" \
  "$build-host-asan/bin/vexa-publish" "$build/bin/VEXA-Launcher.exe" "$build/e2e-chunked"
start "push and prune to a folder and an object store" bash "$root/tests/e2e/push_and_prune.sh" \
  "$build-host-asan/bin/vexa-publish" "$build/bin/VEXA-Launcher-TestKey.exe" "$build/test-release-key/private.pem" \
  "$build/test-release-key/public.pem" "$build/e2e-push"
step "unit tests (ASan + UBSan, TSan), differential check, vexa-publish, chunked update, push and prune end to end: at the same time"
failed=()
for i in "${!names[@]}"; do
  status=0
  wait "${pids[$i]}" || status=$?
  step "${names[$i]}"
  cat "$logs/$i.log"
  [ "$status" -eq 0 ] || failed+=("${names[$i]}")
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'failed: %s\n' "${failed[@]}" >&2
  exit 1
fi

step "rollouts through a caching edge"
bash "$root/tests/e2e/edge_rollout.sh" "$build-host-asan/bin/vexa-publish" "$build/bin/VEXA-Launcher-TestKey.exe" \
  "$build/test-release-key/private.pem" "$build/test-release-key/public.pem" "$build/e2e-edge"

step "installs through a flaky network"
bash "$root/tests/e2e/resilience.sh" "$build/bin/VEXA-Launcher-Resilient.exe" "$build/bin/VEXA-Launcher.exe" \
  "$build/e2e-resilience"

fuzzed=0
wait "$fuzzing" || fuzzed=$?
fuzzing=
step "fuzz targets: ${VEXA_FUZZ_SECONDS:-10} s each"
cat "$logs/fuzz.log"
[ "$fuzzed" -eq 0 ] || exit "$fuzzed"
step "native part done"
