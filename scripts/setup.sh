#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing, and
# gives apt a source entry for Debian's own archive when it has none, so that scripts/zstd_mingw.sh
# can fetch zstd's source package for the Windows build (Debian packages zstd natively only).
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
  libzstd-dev                                  # packed objects: vexa-publish and the host build
  xz-utils                                     # unpacks zstd's source package (scripts/zstd_mingw.sh)
  rsync                                        # the upload example of docs/studio.md
  time                                         # GNU time: processor times in bench_publish.sh
)
# Node and npm for the object store of the push tests (s3rver, installed below into the build
# tree): Debian's own where the machine has none.
command -v npm > /dev/null || packages+=(nodejs npm)

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

# A deb-src entry for each of Debian's own deb entries (the deb822 stanzas signed by Debian's
# archive key, the debian.org lines of a one-line sources list), written once beside them.
has_deb_src() {
  grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list ||
    grep -qsE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources
}
updated=0
if ! has_deb_src; then
  stanzas=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /debian-archive-keyring/ { sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' || true)
  lines=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    sed -nE 's|^[[:space:]]*deb([[:space:]]+.*debian\.org/.*)$|deb-src\1|p' || true)
  for entries in "sources:$stanzas" "list:$lines"; do
    kind=${entries%%:*}
    [ -n "${entries#*:}" ] || continue
    file=/etc/apt/sources.list.d/vexa-deb-src.$kind
    echo "Adding Debian's source entries to $file (scripts/zstd_mingw.sh fetches zstd's source package)"
    printf '%s\n' "${entries#*:}" | "${sudo_cmd[@]}" tee "$file" > /dev/null
    updated=1
  done
  [ "$updated" -eq 0 ] || "${sudo_cmd[@]}" apt-get update -qq
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  [ "$updated" -eq 1 ] || "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The S3-compatible store of the push tests, from the npm registry into the build tree.
bash "$(dirname "$0")/s3rver.sh" install
