# Sourced by the benchmark scripts: a game folder of random content in the release's shape.
#   bench_release_folder <folder> <count> <size> <big-size> <big-file>...
# Makes the folder afresh: the required game files of 64 KiB each, <count> files of <size> bytes
# in content/bench/ (f0000.vpk, f0001.vpk, ...) and each <big-file> (a path in the folder, a
# required file among them or not) of <big-size> bytes, in that order. A big file appears under
# its name only when complete, so the last one shows that a killed run finished the folder.
bench_release_folder() {
  local folder=$1 count=$2 size=$3 big_size=$4
  shift 4
  rm -rf "$folder"
  mkdir -p "$folder/bin" "$folder/cfg" "$folder/content/bench"
  local file
  for file in StarfoldAscend.exe StarfoldAscend-SP.exe bin/launcher.dll bin/engine.dll bin/client.dll \
              bin/server.dll bin/steam_api64.dll cfg/gameinfo.txt content/version.inf content/starfoldascend_dir.vpk; do
    head -c 65536 /dev/urandom > "$folder/$file"
  done
  head -c $((count * size)) /dev/urandom | split -b "$size" -d -a 4 --additional-suffix=.vpk - "$folder/content/bench/f"
  for file in "$@"; do
    head -c "$big_size" /dev/urandom > "$folder/$file.part"
    mv "$folder/$file.part" "$folder/$file"
  done
}

# bench_release_list <folder>: the release list of the files in the folder (sha256.txt, then
# manifest.json, written last).
bench_release_list() {
  local folder=$1
  (cd "$folder" && find . -type f ! -name sha256.txt ! -name manifest.json -print0 | xargs -0 sha256sum > sha256.txt)
  python3 "$(dirname "${BASH_SOURCE[0]}")/make_bench_release.py" "$folder"
}
