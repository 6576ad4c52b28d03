#!/usr/bin/env bash
# Serves a release file from a loopback nginx, lets e2e_tests download, interrupt and resume it
# under Wine, and checks nginx's own log for the resumed range request.
#   nginx_resume.sh <e2e_tests.exe> <state-folder>
set -euo pipefail
exe=$1
state=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/e2e_env.sh"
e2e_begin "$state" "$(cd "$(dirname "$exe")/.." && pwd)"

mkdir -p "$state/www/vexa/Game Data"
release_path="Game Data/(1)+big file.bin"
file="$state/www/vexa/$release_path"
head -c $((24 * 1024 * 1024 + 7)) /dev/urandom > "$file"
printf '{"schema": 2, "product": "vexa"}\n' > "$state/www/vexa/manifest.json"

port=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www")

export VEXA_E2E_URL="http://127.0.0.1:$port/vexa/"
export VEXA_E2E_PATH="$release_path"
export VEXA_E2E_SIZE=$(stat -c %s "$file")
export VEXA_E2E_SHA256=$(sha256sum "$file" | cut -d' ' -f1)
export VEXA_E2E_MANIFEST=$(cat "$state/www/vexa/manifest.json")
export VEXA_E2E_STAGING=$(winepath -w "$state/staging" 2>/dev/null)
wine "$exe"

# The resumed request reached nginx as an open range and was answered with 206.
if ! grep -q '"GET /vexa/Game%20Data/%281%29%2Bbig%20file.bin HTTP/1.1" 206 [0-9]* range="bytes=[1-9][0-9]*-"' \
     "$state/nginx/access.log"; then
  echo "nginx never answered a resumed request with 206:" >&2
  cat "$state/nginx/access.log" >&2
  exit 1
fi
