#!/usr/bin/env bash
# Builds the platform-free code natively with clang, in one of two variants, each in a folder of
# its own beside the Windows build (${VEXA_BUILD_DIR:-build}-host-<variant>):
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer: the unit tests, vexa-publish, the native
#         verdict program of the differential check and the libFuzzer targets of fuzz/
#   tsan  ThreadSanitizer: the unit tests
# Further arguments go to `cmake --build` (for example --target core_tests).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
variant=${1:-}
case "$variant" in
  asan|tsan) shift ;;
  *) echo "usage: $0 asan|tsan [cmake --build arguments]" >&2; exit 2 ;;
esac
build=${VEXA_BUILD_DIR:-$root/build}-host-$variant

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVEXA_HOST_VARIANT="$variant" -DVEXA_BUILD_BENCH=OFF > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" "$@"
