#!/usr/bin/env bash
# What vexa-publish push sends, for a release of the demo's size (scripts/make_demo_game.py: the
# 80 MiB content file among 17 files), to a folder and to an S3-compatible store on loopback
# (s3rver): the first push, a second push of the unchanged release, the push of the demo's next
# build, and prune --dry-run of what it would keep. Prints each push's summary and wall time.
#   scripts/push_figures.sh [jobs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
jobs=${1:-4}
state=$build/push-figures
publish=$(bash "$root/scripts/build_publish.sh")

trap 'bash "$root/scripts/s3rver.sh" stop "$state/s3rver" || true' EXIT
bash "$root/scripts/s3rver.sh" stop "$state/s3rver" || true
rm -rf "$state"
mkdir -p "$state/www"
head -c 40000 /dev/urandom > "$state/game.exe"
head -c 2000000 /dev/urandom > "$state/VEXA-Launcher.exe"
python3 "$root/scripts/make_demo_game.py" "$state/game1" "$state/game.exe" 2026.12.0 > /dev/null
python3 "$root/scripts/make_demo_game.py" "$state/game2" "$state/game.exe" 2026.12.1 --changed > /dev/null
"$publish" keygen "$state/key.pem" > "$state/key.pub" 2> /dev/null
for n in 1 2; do
  previous=(--serial 1)
  [ "$n" = 2 ] && previous=(--previous "$state/r1")
  "$publish" build "$state/game$n" "$state/r$n" --version "2026.12.$n" --launcher "$state/VEXA-Launcher.exe" \
    --launcher-version 1.1.1 --client-directory "${previous[@]}" > /dev/null 2>&1
  "$publish" sign "$state/r$n" --key "$state/key.pem" > /dev/null
done
echo "release 1: $(find "$state/r1" -type f -not -path '*/objects/*' | wc -l) files at their paths," \
  "$(ls "$state/r1/objects" | wc -l) objects, $(du -sb --apparent-size "$state/r1/objects" | cut -f1) bytes of objects"

store=$(bash "$root/scripts/s3rver.sh" start "$state/s3rver" starfold)
export AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER AWS_REGION=us-east-1
run() { # <title> <release> <target> [options]
  local title=$1 release=$2 target=$3 started elapsed
  shift 3
  started=$(date +%s%N)
  "$publish" push "$release" "$target" --keys "$(cat "$state/key.pub")" --jobs "$jobs" "$@" > "$state/out.txt" 2> /dev/null
  elapsed=$(( ($(date +%s%N) - started) / 1000000 ))
  echo "== $title ($elapsed ms wall, the check of the release included)"
  sed 1d "$state/out.txt"
}
for target in "$state/www/vexa" s3://starfold/vexa/; do
  options=()
  [[ "$target" == s3://* ]] && options=(--endpoint "http://127.0.0.1:$store/")
  run "release 1 to $target" "$state/r1" "$target" "${options[@]}"
  run "release 1 again" "$state/r1" "$target" "${options[@]}"
  run "release 2" "$state/r2" "$target" "${options[@]}"
  echo "== prune --keep 1 --dry-run"
  "$publish" prune "$target" --keep 1 --dry-run "${options[@]}" 2> /dev/null | grep -v '^  would remove'
done
