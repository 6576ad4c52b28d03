#!/usr/bin/env bash
# Fuzzes the targets of fuzz/ for a given time each:
#   bash scripts/fuzz.sh [seconds-per-target] [target-name...]     (default: 20 s, every target)
#   VEXA_FUZZ_JOBS  targets fuzzed at the same time (default 1, so that a long campaign leaves
#                   the machine's other cores to others; the test command uses every core)
# The targets are built by the host build's asan variant (scripts/host_build.sh asan), which this
# script builds first unless VEXA_PREBUILT=1 says that the caller has just built it
# (scripts/host_test.sh). Each target starts from its seed corpus fuzz/corpus/<name>/ and keeps
# what it finds in <build>/corpus/<name>/, so that a longer campaign continues where the last one
# stopped; it uses fuzz/dict/<name>.dict when there is one. Prints per target the executions,
# executions per second and corpus growth. A crash or a broken property saves the input under
# <build>/findings/<name>/ and fails the run (the other targets still run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
jobs=${VEXA_FUZZ_JOBS:-1}
build=${VEXA_BUILD_DIR:-$root/build}-host-asan

mkdir -p "$build"
if [ "${VEXA_PREBUILT:-}" != 1 ]; then
  bash "$root/scripts/host_build.sh" asan > "$build/fuzz-build.log" 2>&1 || { cat "$build/fuzz-build.log"; exit 1; }
fi

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    names+=("${name%_fuzz}")
  done
fi

count_files() { find "$@" -type f | wc -l; }

# Fuzzes one target and writes its line of the table to findings/<name>.result. A failure names
# the inputs saved by this run only (findings/<name>/ keeps those of earlier runs).
fuzz_target() {
  local name=$1
  local seeds="$root/fuzz/corpus/$name" corpus="$build/corpus/$name" findings="$build/findings/$name"
  local log="$build/findings/$name.log" result=ok start="$build/findings/$name.start"
  mkdir -p "$corpus" "$findings"
  touch "$start"
  local before
  before=$(( $(count_files "$corpus") + $(count_files "$seeds") ))
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -use_value_profile=1
                 -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "$root/fuzz/dict/$name.dict" ] && options+=(-dict="$root/fuzz/dict/$name.dict")
  if ! "$build/bin/${name}_fuzz" "${options[@]}" "$corpus" "$seeds" > "$log" 2>&1; then
    local saved
    saved=$(find "$findings" -type f -newer "$start" | sort | tr '\n' ' ')
    result="FAILED: ${saved:-no input saved }(log: $log)"
  fi
  local runs speed after
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  after=$(( $(count_files "$corpus") + $(count_files "$seeds") ))
  printf '%-18s %12s %10s %14s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "$before -> $after" "$result" \
    > "$build/findings/$name.result"
}

mkdir -p "$build/findings"
for name in "${names[@]}"; do
  rm -f "$build/findings/$name.result"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_target "$name" &
done
wait

failed=()
printf '%-18s %12s %10s %14s  %s\n' target executions exec/s corpus result
for name in "${names[@]}"; do
  cat "$build/findings/$name.result"
  grep -q ' ok$' "$build/findings/$name.result" || failed+=("$name")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found inputs that fail: ${failed[*]}" >&2
  for name in "${failed[@]}"; do grep -m1 -B2 -A12 -E 'ERROR|runtime error|property broken|deadly signal' \
    "$build/findings/$name.log" >&2 || tail -20 "$build/findings/$name.log" >&2; done
  exit 1
fi
