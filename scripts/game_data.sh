#!/usr/bin/env bash
# Real game data for the benchmarks, from Debian's archive: downloads a data package once
# (apt-get download, into <cache>/debs), unpacks it (dpkg-deb -x, into <cache>/<package>) and lays
# its files out as a game build the release rules accept (make_game_data_release.py, into
# <cache>/<package>-game). Prints the game build's folder on standard output; the rest goes to
# standard error. Nothing of it is ever committed: the cache is in the build folder.
#
#   scripts/game_data.sh [package] [cache]     (default wesnoth-1.16-data, build/game-data)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
package=${1:-wesnoth-1.16-data}
cache=${2:-${VEXA_BUILD_DIR:-$root/build}/game-data}

mkdir -p "$cache/debs"
deb=$(find "$cache/debs" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
if [ -z "$deb" ]; then
  echo "Downloading $package from Debian's archive ..." >&2
  (cd "$cache/debs" && apt-get download "$package" >&2) \
    || { echo "Could not download $package (apt-get update first?)" >&2; exit 1; }
  deb=$(find "$cache/debs" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
fi

unpacked=$cache/$package
if [ ! -f "$unpacked.done" ]; then
  rm -rf "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  touch "$unpacked.done"
fi

game=$cache/$package-game
if [ ! -f "$game.done" ]; then
  rm -f "$game.done"
  python3 "$root/scripts/make_game_data_release.py" "$unpacked/usr/share" "$game" "$package" >&2
  touch "$game.done"
fi
echo "$game"
