#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
set -euo pipefail

packages=(
  cmake make ninja-build python3
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine wine64 xvfb xauth fonts-wine imagemagick
  nlohmann-json3-dev googletest
  nginx-light openssl
  varnish curl                                 # the caching edge of the rollout tests (scripts/edge.sh)
  clang libclang-rt-14-dev llvm libgtest-dev   # the host build: sanitizers, libFuzzer, symbolizer
  libssl-dev libcurl4-openssl-dev              # vexa-publish: libcrypto, libcurl
  rsync                                        # the upload example of docs/studio.md
  time                                         # GNU time: processor times in bench_publish.sh
)
# Node and npm for the object store of the push tests (s3rver, installed below into the build
# tree): Debian's own where the machine has none.
command -v npm > /dev/null || packages+=(nodejs npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The S3-compatible store of the push tests, from the npm registry into the build tree.
bash "$(dirname "$0")/s3rver.sh" install
