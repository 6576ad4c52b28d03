#!/usr/bin/env bash
# Screenshots of the launcher window for the README, taken from the real executable under Wine on
# a virtual display, into docs/screenshots/:
#   not-installed.png  a launcher with no game near it
#   downloading.png    the first download of the demo release, part-way
#   ready.png          the same launcher once that download has finished
# The last two need a launcher whose release URL (the VEXA_RELEASE_URL build setting) names a
# loopback server: it is built into ${VEXA_BUILD_DIR:-build}-screenshots, and the demo release is
# served slowly enough to be seen in progress. xdotool presses the Download button.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VEXA_BUILD_DIR:-$root/build}
shots_build="$build-screenshots"
out="$root/docs/screenshots"

bash "$root/scripts/setup.sh"
if ! command -v xdotool > /dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends xdotool
fi
VEXA_BUILD_DIR="$build" VEXA_TARGETS="VEXA-Launcher fake_game" bash "$root/scripts/build.sh"

source "$root/scripts/wine_env.sh"
work=$(mktemp -d)
games=
launcher_pid=
server_pid=
stop_launcher() {
  if [ -n "$launcher_pid" ]; then
    kill "$launcher_pid" 2> /dev/null || true
    wait "$launcher_pid" 2> /dev/null || true
    launcher_pid=
  fi
}
cleanup() {
  stop_launcher
  if [ -n "$server_pid" ]; then kill "$server_pid" 2> /dev/null || true; wait "$server_pid" 2> /dev/null || true; fi
  wine_env_stop
  rm -rf "$work" ${games:+"$games"}
}
trap cleanup EXIT

# --- the slow release server --------------------------------------------------------------------
# Serves a folder over HTTP/1.1 on 127.0.0.1 with byte ranges, each answer throttled to the given
# bytes per second; prints its port.
cat > "$work/slow_server.py" <<'PY'
import http.server, os, re, sys, time, urllib.parse

root, rate = sys.argv[1], int(sys.argv[2])

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urllib.parse.unquote(self.path.split("?")[0]).split("/")
        path = os.path.join(root, *[p for p in parts if p not in ("", ".", "..")])
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(path)
        start, end = 0, size
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        if match:
            start = int(match[1])
            end = min(size, int(match[2]) + 1) if match[2] else size
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end - 1, size))
        else:
            self.send_response(200)
        self.send_header("Content-Length", str(end - start))
        self.end_headers()
        with open(path, "rb") as f:
            f.seek(start)
            left = end - start
            while left > 0:
                chunk = f.read(min(65536, left))
                self.wfile.write(chunk)
                left -= len(chunk)
                time.sleep(len(chunk) / rate)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY

publish=$(VEXA_BUILD_DIR="$build" bash "$root/scripts/build_publish.sh")
python3 "$root/scripts/make_demo_game.py" "$work/game" "$build/bin/fake_game.exe" 2026.12.0
rm -rf "$work/www" && mkdir -p "$work/www"
"$publish" build "$work/game" "$work/www/vexa" --version 2026.12.0 --launcher "$build/bin/VEXA-Launcher.exe" \
  --launcher-version 1.1.1 --client-directory --serial 1 --hard-link > "$work/publish.log" 2>&1 \
  || { cat "$work/publish.log" >&2; exit 1; }
python3 "$work/slow_server.py" "$work/www" 1500000 > "$work/server.port" 2> "$work/server.log" < /dev/null &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/server.port" ] && break; sleep 0.05; done
port=$(cat "$work/server.port")
[ -n "$port" ] || { echo "the release server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

VEXA_BUILD_DIR="$shots_build" VEXA_TARGETS="VEXA-Launcher" bash "$root/scripts/build.sh" \
  -DVEXA_RELEASE_URL="http://127.0.0.1:$port/vexa/" -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCH=OFF

# --- the pictures -------------------------------------------------------------------------------
wine_env_start "$build"
mkdir -p "$out"
# The launcher lives under C:\Games in the pictures, where a player would keep it.
games="$WINEPREFIX/drive_c/Games"
rm -rf "$games"
folder="$games/VEXA Launcher"
mkdir -p "$folder"

# Starts the given launcher build from the launcher folder and waits for its window.
start_launcher() {
  cp "$1" "$folder/VEXA-Launcher.exe"
  wine "$folder/VEXA-Launcher.exe" > "$work/launcher.log" 2>&1 < /dev/null &
  launcher_pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^VEXA Launcher$' | head -n 1) || {
    echo "the launcher window did not appear; its output:" >&2
    cat "$work/launcher.log" >&2
    exit 1
  }
}

# Waits until a condition holds, for at most the given number of seconds.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do "$@" && return 0; sleep 0.1; done
  echo "timed out waiting for: $*" >&2
  return 1
}

shoot() {
  sleep 0.5  # the window's 120 ms timer has shown the latest state
  import -display "$DISPLAY" -window "$window" "$out/$1.png"
  echo "wrote docs/screenshots/$1.png"
}

staged_at_least() {
  # Bytes on disk: a file fetched in ranges is sized in full before its data arrives.
  [ "$(du -s -B1 "$folder/StarfoldAscend/.vexa-launcher/staging" 2> /dev/null | cut -f1)" -ge "$1" ] 2> /dev/null
}
installed() {
  [ -f "$folder/StarfoldAscend/.vexa-launcher/installed.json" ] &&
    [ ! -e "$folder/StarfoldAscend/.vexa-launcher/pending" ]
}

start_launcher "$build/bin/VEXA-Launcher.exe"
shoot not-installed
stop_launcher

start_launcher "$shots_build/bin/VEXA-Launcher.exe"
# The main button's centre, in client coordinates at 96 DPI.
xdotool mousemove --window "$window" 468 480 click 1
wait_for 120 staged_at_least 40000000
shoot downloading
wait_for 300 installed
shoot ready
stop_launcher
