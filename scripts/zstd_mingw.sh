#!/usr/bin/env bash
# zstd for the Windows build: Debian packages it natively only (libzstd-dev), so the static MinGW
# library is built from Debian's own source package, once per build folder:
#   apt-get source --download-only zstd  (needs the deb-src entry scripts/setup.sh adds; apt checks
#                                         each file against the archive's signed source index)
#   dpkg-source -x                       (Debian's patches applied, security fixes among them)
#   build/cmake with the MinGW toolchain file: the static library alone, without the legacy
#   formats and without threads (the launcher only decodes), into <prefix>/lib/libzstd.a and
#   <prefix>/include. About 9 s on two cores.
#
#   scripts/zstd_mingw.sh <prefix>      (scripts/build.sh: <build folder>/deps/zstd)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?usage: $0 <prefix>}
prefix=$(mkdir -p "$prefix" && cd "$prefix" && pwd)

[ -f "$prefix/lib/libzstd.a" ] && [ -f "$prefix/include/zstd.h" ] && [ -f "$prefix/built" ] && exit 0

work=$prefix.work
rm -rf "$work" "$prefix"
mkdir -p "$work/download" "$prefix"
log=$work/log
echo "Building zstd for Windows from Debian's source package into $prefix (once per build folder)" >&2
started=$(date +%s)
{
  # Fetched as the user apt downloads with, where it can read the folder.
  chmod 0777 "$work/download" 2>/dev/null || true
  (cd "$work/download" && apt-get source --download-only zstd)
} > "$log" 2>&1 || {
  cat "$log" >&2
  echo "Could not fetch zstd's source package: scripts/setup.sh adds the deb-src entry it needs." >&2
  exit 1
}
dsc=$(find "$work/download" -maxdepth 1 -name '*.dsc' | head -n 1)
{
  dpkg-source -x "$dsc" "$work/source" &&
    cmake -S "$work/source/build/cmake" -B "$work/build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
      -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF &&
    cmake --build "$work/build" -j "$(nproc)" &&
    cmake --install "$work/build"
} >> "$log" 2>&1 || { cat "$log" >&2; exit 1; }
basename "$dsc" .dsc > "$prefix/built"
rm -rf "$work"
echo "zstd $(cat "$prefix/built") built in $(( $(date +%s) - started )) s" >&2
