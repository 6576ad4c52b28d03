#!/usr/bin/env bash
# Configures and builds the launcher and its tests into ${VEXA_BUILD_DIR:-build}; VEXA_TARGETS names
# targets to build instead (the benchmark, vexa_bench, is built only that way: scripts/bench.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}

# Ninja for a new build folder (it compiles every target's sources as soon as their own inputs are
# there, not after the libraries they link); a folder configured before keeps its generator.
# zstd for MinGW, built from Debian's source package once per build folder (scripts/zstd_mingw.sh).
bash "$root/scripts/zstd_mingw.sh" "$build/deps/zstd"

generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@" > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" ${VEXA_TARGETS:+--target $VEXA_TARGETS}
