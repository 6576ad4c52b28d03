#!/usr/bin/env bash
# Builds the launcher and its tests and runs every test under Wine with a virtual display, then
# the native part: sanitizers, the differential check against the Windows build and fuzzing
# (host_test.sh).
#   VEXA_TEST_JOBS  ctest entries run at the same time (default 6); further arguments go to ctest
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
began=$SECONDS
phase() { echo "== test.sh: $* ($((SECONDS - began)) s)"; }

bash "$root/scripts/setup.sh"
phase "packages ready; Windows build"
bash "$root/scripts/build.sh"
phase "Windows build done; Windows tests (the native build beside them)"

source "$root/scripts/wine_env.sh"
native_build=
stop() {
  # The native build runs in a process group of its own: stopping it stops its compilers too.
  if [ -n "$native_build" ]; then kill -- "-$native_build" 2>/dev/null || true; wait "$native_build" 2>/dev/null || true; fi
  wine_env_stop
}
trap stop EXIT
wine_env_start "$build"

# The native variants build while the Windows tests run: those spend most of their time waiting
# on Wine, child processes and servers, and the compiler fills the cores meanwhile, at a lower
# priority so that the tests keep theirs.
mkdir -p "$build"
setsid nice -n 10 bash "$root/scripts/host_test.sh" build > "$build/host-build.log" 2>&1 < /dev/null &
native_build=$!

status=0
(cd "$build" && ctest --output-on-failure -j "${VEXA_TEST_JOBS:-6}" "$@") || status=$?
# The tests are done: the build takes the normal priority again (as root; otherwise it stays low).
renice -n 0 -g "$native_build" > /dev/null 2>&1 || true

phase "Windows tests done"

built=0
wait "$native_build" || built=$?
native_build=
cat "$build/host-build.log"
phase "native build done; native tests"
[ "$status" -eq 0 ] || exit "$status"
[ "$built" -eq 0 ] || exit "$built"

bash "$root/scripts/host_test.sh" test
phase "all done"
