#!/usr/bin/env bash
# Prints what a delta update costs against downloading the changed file whole: a generated
# incompressible archive (1 GiB of records of 16 to 512 KiB; scripts/make_delta_bench.py) is
# installed, then updated to six variants (A 1 % of records rewritten, B ten 1 MiB records
# inserted, C 5 % of records moved, D every byte changed, E the archive renamed, F a new 10 MiB
# file; and, from an installation of fourteen further 64 MiB archives, G eight of them with 1 % of
# their records rewritten and the other six dropped), each published twice with vexa-publish: with
# chunk indexes and with --no-chunk-indexes.
# The launcher (--sync under Wine) updates a copy of the installed folder from nginx on loopback,
# at full speed and through a total rate cap of 25 MB/s (scripts/rate_proxy.py). For each run:
# bytes received (the --sync line's downloadedBytes) against the ideal (the variant's new bytes),
# requests (nginx's access log), wall and processor time and peak memory against the whole-file
# update, and whether the folder ends byte for byte the variant; then, in one more run of the
# update with chunk indexes at full speed under strace, the bytes the launcher read from the
# installed files (read and pread calls on them, against their size). Never part of the tests.
#
#   scripts/bench_delta.sh [archive MiB] [variants]   (default 1024 and ABCDEFG; VEXA_BUILD_DIR
#                                                      selects the build folder, default build/;
#                                                      VEXA_DELTA_RATES the rates in bytes a
#                                                      second, 0 for no cap: "0 25000000";
#                                                      VEXA_DELTA_CHECKS the launchers: off, the
#                                                      product's; on, with the fast check)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
size_mib=${1:-1024}
variants=${2:-ABCDEFG}
rates=${VEXA_DELTA_RATES:-0 25000000}
checks=${VEXA_DELTA_CHECKS:-off on}
[[ "$size_mib" =~ ^[1-9][0-9]*$ && "$variants" =~ ^[A-G]+$ ]] || { echo "usage: $0 [archive MiB] [variants A-G]" >&2; exit 2; }

bash "$root/scripts/setup.sh"
publish=$(VEXA_BUILD_DIR="$build" bash "$root/scripts/build_publish.sh")
mkdir -p "$build"
VEXA_BUILD_DIR="$build" VEXA_TARGETS="VEXA-Launcher VEXA-Launcher-FastCheck" bash "$root/scripts/build.sh" \
  > "$build/bench-delta.build.log" 2>&1 \
  || { cat "$build/bench-delta.build.log" >&2; exit 1; }

data="$build/bench-data/delta-$size_mib"
if [ ! -f "$data/ideal.txt" ] || ! grep -q '^G ' "$data/ideal.txt"; then
  echo "Writing the benchmark's game builds ($size_mib MiB archive) in $data ..."
  rm -rf "$data"
  python3 "$root/scripts/make_delta_bench.py" "$data" "$size_mib"
fi

state="$build/bench-delta"
source "$root/tests/support/e2e_env.sh"
E2E_CLEANUP="stop_proxy"
proxy_pid=
stop_proxy() { if [ -n "$proxy_pid" ]; then kill "$proxy_pid" 2>/dev/null || true; wait "$proxy_pid" 2>/dev/null || true; fi; proxy_pid=; }
e2e_begin "$state" "$build"
fail() { echo "failed: $*" >&2; exit 1; }
launcher="$build/bin/VEXA-Launcher.exe"
mkdir -p "$state/www"

# Every release is built with hard links into the game folders: nothing is copied.
release() { # <game folder> <name> <serial> <build options...>
  local game=$1 name=$2 serial=$3
  shift 3
  "$publish" build "$game" "$state/releases/$name" --version "bench.$serial" --launcher "$launcher" \
    --launcher-version 1.1.1 --serial "$serial" --hard-link "$@" > "$state/$name.build.txt" 2> /dev/null \
    || fail "vexa-publish build $name: $(cat "$state/$name.build.txt")"
  ln -s "$state/releases/$name" "$state/www/$name"
}
tree() { (cd "$1" && find . -path ./.vexa-launcher -prune -o -type f -print0 | sort -z | xargs -0 sha256sum); }
mkdir -p "$state/releases"
release "$data/base" base 1
release "$data/base-g" base-g 1
port=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www")

fast_launcher="$build/bin/VEXA-Launcher-FastCheck.exe"
launcher_of() { [ "$1" = on ] && echo "$fast_launcher" || echo "$launcher"; }
base_of() { [ "$1" = G ] && echo base-g || echo base; }

# The installed folders, one per base release and launcher. The fast check trusts only the folder
# its check record names and files whose identity and time it recorded, so its updates all run in
# the folder it installed, restored before each as hard links of the installed files (same
# identity, same times; the launcher replaces files by moving new ones in, so the links stay
# as installed).
install() { # <base release name> <check>
  local folder="$state/installed-$1-$2" target
  target=$folder
  [ "$2" = on ] && target="$state/player-on-$1"
  rm -rf "$folder" "$target"
  wine "$(launcher_of "$2")" --sync "$(winepath -w "$target")" "http://127.0.0.1:$port/$1/" > "$state/install.txt" 2>&1 \
    < /dev/null || fail "the install of $1: $(cat "$state/install.txt")"
  [ "$2" = on ] && cp -al "$target" "$folder"
  return 0
}
for check in $checks; do
  install base "$check"
  [[ "$variants" == *G* ]] && install base-g "$check"
done

# The folder an update runs in, made afresh from the installed one: sets player.
prepare_player() { # <variant> <check>
  local base
  base=$(base_of "$1")
  if [ "$2" = on ]; then
    player="$state/player-on-$base"
    find "$player" -mindepth 1 -delete
    cp -al "$state/installed-$base-on/." "$player/"
  else
    player="$state/player"
    rm -rf "$player"
    cp -a "$state/installed-$base-off" "$player"
  fi
}

# One update of the installed folder: sets bytes, requests, wall, processor, memory and same.
update() { # <release name> <port> <variant> <check>
  local log="$state/nginx/access.log" before output times
  prepare_player "$3" "$4"
  before=$(wc -l < "$log")
  times="$state/time.txt"
  output=$(/usr/bin/time -f "%e %U %S %M" -o "$times" wine "$(launcher_of "$4")" --sync "$(winepath -w "$player")" \
    "http://127.0.0.1:$2/$1/" 2>&1 < /dev/null | tr -d '\r') || fail "the update to $1: $output"
  bytes=$(sed -n 's/.*downloadedBytes=\([0-9]*\).*/\1/p' <<< "$output")
  [ -n "$bytes" ] || fail "the update to $1 printed no report: $output"
  requests=$(( $(wc -l < "$log") - before ))
  read -r wall processor memory < <(awk '{ printf "%.1f %.1f %.0f\n", $1, $2 + $3, $4 / 1024 }' "$times")
  same=no
  [ "$(tree "$player")" = "$(tree "$data/$3")" ] && same=yes
  return 0
}

# The bytes the update to a release reads from the files of the installed folder (read and pread
# calls on them under strace), and those files' size: sets read_bytes and installed_bytes.
count_reads() { # <release name> <variant> <check>
  local trace="$state/reads.trace"
  prepare_player "$2" "$3"
  installed_bytes=$(find "$player" -path "$player/.vexa-launcher" -prune -o -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  strace -f -qq -y -e trace=read,pread64,readv,preadv,preadv2 -o "$trace" wine "$(launcher_of "$3")" --sync \
    "$(winepath -w "$player")" \
    "http://127.0.0.1:$port/$1/" > /dev/null 2>&1 < /dev/null || fail "the traced update to $1"
  # Calls on files below the player's folder, its state folder left out (staged copies).
  read_bytes=$(awk -v folder="$player/" -v state="$player/.vexa-launcher/" '
    match($0, /<[^>]*>/) {
      path = substr($0, RSTART + 1, RLENGTH - 2)
      if (index(path, folder) == 1 && index(path, state) != 1 && match($0, /= [0-9]+$/)) s += substr($0, RSTART + 2)
    }
    END { print s + 0 }' "$trace")
  rm -f "$trace"
}

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0) print "-"; else printf "%.2f", a / b }'; }
archive=$(stat -c %s "$data/base/content/bench/archive.vpk")
goal() {
  case $1 in
    A) echo "<= 2.5x ideal, <= 3 % of file ($(mib $((archive * 3 / 100))) MiB)" ;;
    B) echo "<= 12 MiB" ;;
    C) echo "<= 5 % of file ($(mib $((archive * 5 / 100))) MiB)" ;;
    D) echo "<= 1.01x whole file" ;;
    E) echo "<= index + 256 KiB" ;;
    F) echo "the new file whole" ;;
    G) echo "wall against the whole files, printed" ;;
  esac
}

serial=2
printf '%-3s %-5s %-9s %10s %10s %10s %9s %9s %8s %8s %8s %6s %5s  %s\n' variant check rate "ideal MiB" "delta MiB" \
  "whole MiB" "requests" "wall s" "wall/w" "cpu/w" "mem MiB" "+mem" same goal
for variant in $(grep -o . <<< "$variants"); do
  release "$data/$variant" "$variant-chunks" "$serial"
  release "$data/$variant" "$variant-whole" "$serial" --no-chunk-indexes
  serial=$((serial + 1))
  ideal=$(awk -v v="$variant" '$1 == v { print $2 }' "$data/ideal.txt")
  for check in $checks; do
    for rate in $rates; do
      target=$port
      if [ "$rate" != 0 ]; then
        python3 "$root/scripts/rate_proxy.py" "$state/proxy.port" "$port" "$rate" &
        proxy_pid=$!
        for _ in $(seq 100); do [ -s "$state/proxy.port" ] && break; sleep 0.05; done
        target=$(cat "$state/proxy.port")
      fi
      update "$variant-whole" "$target" "$variant" "$check"
      whole_bytes=$bytes whole_wall=$wall whole_cpu=$processor whole_memory=$memory whole_same=$same
      update "$variant-chunks" "$target" "$variant" "$check"
      [ "$same" = yes ] && [ "$whole_same" = yes ] || same=NO
      printf '%-3s %-5s %-9s %10s %10s %10s %9s %9s %8s %8s %8s %6s %5s  %s\n' "$variant" "$check" \
        "$([ "$rate" = 0 ] && echo full || echo "$((rate / 1000000))MB/s")" "$(mib "$ideal")" "$(mib "$bytes")" \
        "$(mib "$whole_bytes")" "$requests" "$wall" "$(ratio "$wall" "$whole_wall")" \
        "$(ratio "$processor" "$whole_cpu")" "$memory" "$((memory - whole_memory))" "$same" "$(goal "$variant")"
      stop_proxy
      rm -f "$state/proxy.port"
    done
    count_reads "$variant-chunks" "$variant" "$check"
    printf '    %s, fast check %s: the update with chunk indexes read %s MiB of the installed files (%s MiB), %s times their size\n' \
      "$variant" "$check" "$(mib "$read_bytes")" "$(mib "$installed_bytes")" "$(ratio "$read_bytes" "$installed_bytes")"
  done
done
echo "delta MiB: bytes received with chunk indexes (indexes included); whole MiB: the same update without them;"
echo "wall/w, cpu/w: wall and processor time against the whole-file update; mem: peak resident set of the"
echo "launcher under Wine, +mem: beyond the whole-file update's; same: both folders byte for byte the variant;"
echo "check: off, the product launcher (every installed file hashed); on, the launcher with the fast check."
