#!/usr/bin/env bash
# Prints how installs fare over a flaky network: the fault proxy (scripts/fault_proxy.sh) between
# the launcher and a loopback nginx, under Wine. Never part of the tests.
#   - soak: <runs> installs (--sync into a fresh folder) of a release of one big file fetched as
#     four ranges and 500 small files, through the proxy resetting 5 % of the connections in their
#     bodies and answering 1 % of the requests 503 (half with Retry-After: 1), seeded per run;
#     with the launcher built with resilient transfers, then with the product launcher: the runs
#     that end with the folder byte for byte the release, and the body bytes the proxy passed on
#     against the bytes of the release.
#   - kills: <kills> times, the resilient launcher killed at a random moment while the big file
#     downloads (through the proxy with no faults), then a run to the end: the bytes fetched again
#     per kill (passed on over both runs, less the release's bytes) and whether the folder ends
#     byte for byte the release.
#   - pause: how long a pause during a retry's 60 s wait takes to show (transfer_tests).
#
#   scripts/resilience_figures.sh [runs] [big-file-MiB] [kills]     (defaults 50, 1024, 20;
#       VEXA_BUILD_DIR selects the build folder, default build/; the state goes to its
#       resilience-figures/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
runs=${1:-50}
big_mib=${2:-1024}
kills=${3:-20}
for n in "$runs" "$big_mib" "$kills"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "usage: $0 [runs] [big-file-MiB] [kills]" >&2; exit 2; }
done
[ "$big_mib" -ge 64 ] || { echo "the big file must have at least 64 MiB to be fetched as ranges" >&2; exit 2; }

bash "$root/scripts/setup.sh"
mkdir -p "$build"
VEXA_BUILD_DIR="$build" VEXA_TARGETS="VEXA-Launcher VEXA-Launcher-Resilient transfer_tests" \
  bash "$root/scripts/build.sh" > "$build/resilience-figures.build.log" 2>&1 \
  || { cat "$build/resilience-figures.build.log" >&2; exit 1; }

state="$build/resilience-figures"
stop_all() {
  bash "$root/scripts/fault_proxy.sh" stop "$e2e_state/proxy" || true
  if [ -n "${background:-}" ]; then kill -KILL "$background" 2>/dev/null || true; wait "$background" 2>/dev/null || true; fi
}
E2E_CLEANUP=stop_all
source "$root/tests/support/e2e_env.sh"
e2e_begin "$state" "$build"

# The release: the ten required game files, 500 small files and the big file, under Client/.
web="$state/www/vexa"
mkdir -p "$web/Client"
entries=
release_bytes=0
add() { # add <path> <bytes>
  mkdir -p "$(dirname "$web/Client/$1")"
  head -c "$2" /dev/urandom > "$web/Client/$1"
  entries+="${entries:+,}{\"path\": \"$1\", \"size\": $2, \"sha256\": \"$(sha256sum < "$web/Client/$1" | cut -d' ' -f1)\"}"
  release_bytes=$((release_bytes + $2))
}
for path in StarfoldAscend.exe StarfoldAscend-SP.exe bin/launcher.dll bin/engine.dll bin/client.dll \
            bin/server.dll bin/steam_api64.dll cfg/gameinfo.txt content/version.inf content/starfoldascend_dir.vpk; do
  add "$path" 4096
done
for i in $(seq 500); do add "content/maps/map$i.bsp" $((8192 + (i * 7919) % 65536)); done
add content/big.vpk $((big_mib * 1024 * 1024))
printf '{"schema": 2, "product": "vexa", "version": "3.0.0", "gameDirectory": "Client", "files": [%s], "launcher": {"version": "1.1.1", "size": 1, "sha256": "%s"}}\n' \
  "$entries" "$(printf x | sha256sum | cut -d' ' -f1)" > "$web/manifest.json"
tree() { (cd "$1" && find . -path ./.vexa-launcher -prune -o -type f -print0 | sort -z | xargs -0 sha256sum); }
expected=$(tree "$web/Client")

origin=$(bash "$root/scripts/nginx.sh" start "$state/nginx" "$state/www")
mkdir -p "$state/launcher"
launcher="$state/launcher/VEXA-Launcher.exe"
background=

proxy_bytes() { sed -n 's/.*"body_bytes": \([0-9]*\).*/\1/p' "$state/proxy/stats.json"; }

# sync <folder>: status, output (the launcher's, through the proxy on $proxy).
sync() {
  status=0
  output=$(wine "$launcher" --sync "$(winepath -w "$1" 2>/dev/null)" "http://127.0.0.1:$proxy/vexa/" 2>&1 < /dev/null) \
    || status=$?
  output=$(printf '%s\n' "$output" | tr -d '\r' | tail -1)
}

# soak <launcher build>: prints one line of figures.
soak() {
  local name=$1 identical=0 failed=0 received=0 run messages=
  cp "$build/bin/$name.exe" "$launcher"
  for ((run = 1; run <= runs; run++)); do
    proxy=$(bash "$root/scripts/fault_proxy.sh" start "$state/proxy" "$origin" --seed "$run" --reset 0.05 \
              --unavailable 0.01 --retry-after-share 0.5 --retry-after 1 --max-seconds 3600)
    rm -rf "$state/install"
    sync "$state/install"
    bash "$root/scripts/fault_proxy.sh" stop "$state/proxy"
    received=$((received + $(proxy_bytes)))
    if [ "$status" -eq 0 ] && [ "$(tree "$state/install")" = "$expected" ]; then
      identical=$((identical + 1))
    else
      failed=$((failed + 1))
      [ -n "$messages" ] || messages=" (first failure: $output)"
    fi
  done
  printf '  %-24s %d of %d runs byte for byte, %d failed; received %d bytes for %d runs of %d bytes (%.3f x)%s\n' \
    "$name" "$identical" "$runs" "$failed" "$received" "$runs" "$release_bytes" \
    "$(echo "$received / ($runs * $release_bytes)" | bc -l)" "$messages"
}

echo "release: 510 files, $release_bytes bytes (big file $big_mib MiB as four ranges)"
if [ "$runs" -gt 0 ]; then
  echo "soak: $runs installs each through the fault proxy (5 % of the connections reset, 1 % answered 503)"
  soak VEXA-Launcher-Resilient
  soak VEXA-Launcher
fi

if [ "$kills" -gt 0 ]; then
  echo "kills: $kills installs of the resilient launcher, each killed at a random moment while the big file downloads as four ranges, then run to the end"
  cp "$build/bin/VEXA-Launcher-Resilient.exe" "$launcher"
  big=$((big_mib * 1024 * 1024))
  record="$state/install/.vexa-launcher/staging/.ranges/content/big.vpk"
  total_again=0 identical=0 most=0 during=0
  for ((k = 1; k <= kills; k++)); do
    proxy=$(bash "$root/scripts/fault_proxy.sh" start "$state/proxy" "$origin" --max-seconds 3600)
    rm -rf "$state/install"
    # The moment: once the four ranges have between 5 % and 95 % of the big file (as their
    # record, written every 8 MiB, says), and then up to 0.3 s more.
    target=$(( big / 20 + (RANDOM * 32768 + RANDOM) % (big * 9 / 10) ))
    wine "$launcher" --sync "$(winepath -w "$state/install" 2>/dev/null)" "http://127.0.0.1:$proxy/vexa/" \
      > /dev/null 2>&1 < /dev/null &
    background=$!
    while kill -0 "$background" 2>/dev/null; do
      if [ -s "$record" ]; then
        done_bytes=$(tr -d '[]\n' < "$record" | awk -F, -v starts=$((big * 3 / 2)) '{ print $1 + $2 + $3 + $4 - starts }')
        [ -n "$done_bytes" ] && [ "$done_bytes" -ge "$target" ] && break
      fi
      sleep 0.02
    done
    sleep "0.$(printf '%03d' $((RANDOM % 300)))"
    [ -s "$record" ] && during=$((during + 1))
    kill -KILL "$background" 2>/dev/null || true
    wait "$background" 2>/dev/null || true
    background=
    sync "$state/install"
    bash "$root/scripts/fault_proxy.sh" stop "$state/proxy"
    again=$(( $(proxy_bytes) - release_bytes ))
    total_again=$((total_again + again))
    [ "$again" -gt "$most" ] && most=$again
    if [ "$status" -eq 0 ] && [ "$(tree "$state/install")" = "$expected" ]; then identical=$((identical + 1)); fi
  done
  printf '  killed during the big file: %d of %d; folders byte for byte: %d of %d; bytes fetched again per kill: %d on average, %d at most\n' \
    "$during" "$kills" "$identical" "$kills" "$((total_again / kills))" "$most"
fi

echo "pause during a retry's wait:"
(cd "$build/bin" && wine transfer_tests.exe --gtest_filter='ResilientDownloadTest.APauseDuringAWaitEndsItAtOnce' \
   --gtest_output="xml:$(winepath -w "$state/pause.xml" 2>/dev/null)" > "$state/pause.txt" 2>&1 < /dev/null) \
  || { cat "$state/pause.txt" >&2; exit 1; }
echo "  the pause message shown $(sed -n 's/.*name="pauseShownMs" value="\([0-9]*\)".*/\1/p' "$state/pause.xml") ms after the pause"
