#!/usr/bin/env bash
# Builds vexa-publish, the studio's tool, natively in ${VEXA_BUILD_DIR:-build}-publish and prints
# the path of the program. Build output goes to standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool_build=${VEXA_BUILD_DIR:-$root/build}-publish

cmake -S "$root" -B "$tool_build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DVEXA_BUILD_TESTS=OFF > "$tool_build.configure.log" 2>&1 || { cat "$tool_build.configure.log" >&2; exit 1; }
cmake --build "$tool_build" -j "$(nproc)" --target vexa-publish >&2
echo "$tool_build/bin/vexa-publish"
