#!/usr/bin/env bash
# Fuzzes the targets of fuzz/ for a given time each, one after the other:
#   bash scripts/fuzz.sh [seconds-per-target] [target-name...]     (default: 20 s, every target)
# Builds the fuzz variant first (scripts/host_build.sh fuzz). Each target starts from its seed
# corpus fuzz/corpus/<name>/ and keeps what it finds in <build>/corpus/<name>/, so that a
# longer campaign can continue where the last one stopped; it uses fuzz/dict/<name>.dict when
# there is one. Prints per target the executions, executions per second and corpus growth. A
# crash or a broken property saves the input under <build>/findings/<name>/ and fails the run
# (the other targets still run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
shift || true
build=${VEXA_BUILD_DIR:-$root/build}-host-fuzz

mkdir -p "$build"
bash "$root/scripts/host_build.sh" fuzz > "$build/fuzz-build.log" 2>&1 || { cat "$build/fuzz-build.log"; exit 1; }

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    names+=("${name%_fuzz}")
  done
fi

failed=()
printf '%-18s %12s %10s %14s  %s\n' target executions exec/s corpus result
for name in "${names[@]}"; do
  seeds="$root/fuzz/corpus/$name"
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  log="$build/findings/$name.log"
  mkdir -p "$corpus" "$findings"
  before=$(( $(find "$corpus" -type f | wc -l) + $(find "$seeds" -type f | wc -l) ))
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -use_value_profile=1 -print_final_stats=1
           -artifact_prefix="$findings/")
  [ -f "$root/fuzz/dict/$name.dict" ] && options+=(-dict="$root/fuzz/dict/$name.dict")
  if "$build/bin/${name}_fuzz" "${options[@]}" "$corpus" "$seeds" > "$log" 2>&1; then
    result=ok
  else
    result="FAILED: $(ls -t "$findings" | head -1 | sed "s|^|$findings/|") (log: $log)"
    failed+=("$name")
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  after=$(( $(find "$corpus" -type f | wc -l) + $(find "$seeds" -type f | wc -l) ))
  printf '%-18s %12s %10s %14s  %s\n' "$name" "${runs:-?}" "${speed:-?}" "$before -> $after" "$result"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found inputs that fail: ${failed[*]}" >&2
  for name in "${failed[@]}"; do grep -m1 -B2 -A12 -E 'ERROR|runtime error|property broken|deadly signal' \
    "$build/findings/$name.log" >&2 || tail -20 "$build/findings/$name.log" >&2; done
  exit 1
fi
