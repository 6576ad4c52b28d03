#!/usr/bin/env bash
# Builds everything and runs every test under Wine with a virtual display, then the native part:
# sanitizers, the differential check against the Windows build and fuzzing (host_test.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

source "$root/scripts/wine_env.sh"
trap wine_env_stop EXIT
wine_env_start "$build"

cd "$build"
ctest --output-on-failure "$@"

bash "$root/scripts/host_test.sh"
