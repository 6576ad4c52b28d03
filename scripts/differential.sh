#!/usr/bin/env bash
# The differential check: the readers of outside input built natively (ASan + UBSan) and for
# Windows (run under Wine) must give the same verdict for every input of a batch made from the
# seed corpora with a fixed seed. Builds both verdict programs, unless VEXA_PREBUILT=1 says that
# the caller has just built them (scripts/host_test.sh); uses the running Wine environment when
# there is one (scripts/test.sh), else starts its own.
#   VEXA_DIFFERENTIAL_INPUTS  inputs per reader (default 400)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}

if [ "${VEXA_PREBUILT:-}" != 1 ]; then
  mkdir -p "$build-host-asan" "$build"
  bash "$root/scripts/host_build.sh" asan --target vexa_verdicts > "$build-host-asan/verdicts.log" 2>&1 \
    || { cat "$build-host-asan/verdicts.log"; exit 1; }
  VEXA_TARGETS=vexa_verdicts bash "$root/scripts/build.sh" > "$build/verdicts.log" 2>&1 \
    || { cat "$build/verdicts.log"; exit 1; }
fi

if [ -z "${WINEPREFIX:-}" ]; then
  source "$root/scripts/wine_env.sh"
  export VEXA_KEEP_DISPLAY=1   # no window: no display needed
  trap wine_env_stop EXIT
  wine_env_start "$build"
fi

python3 "$root/fuzz/differential/differential.py" --native "$build-host-asan/bin/vexa_verdicts" \
  --windows "$build/bin/vexa_verdicts.exe" --corpus "$root/fuzz/corpus" \
  --per-reader "${VEXA_DIFFERENTIAL_INPUTS:-400}"
