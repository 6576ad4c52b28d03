# Sourced by the test and demo scripts: a private Wine prefix in the build folder, a persistent
# wineserver and a virtual display, all stopped again by wine_env_stop.
wine_env_start() {
  local build=$1
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  VEXA_XVFB_PID=
  if [ -z "${VEXA_KEEP_DISPLAY:-}" ]; then
    # Xvfb picks a free display itself and writes its number to the file.
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$number_file" > /dev/null 2>&1 < /dev/null &
    VEXA_XVFB_PID=$!
    for _ in $(seq 200); do [ -s "$number_file" ] && break; sleep 0.05; done
    export DISPLAY=":$(tr -d '[:space:]' < "$number_file")"
    rm -f "$number_file"
  fi

  # Wine's desktop process starts with the first Wine program and keeps the display it saw,
  # so the display comes first.
  mkdir -p "$WINEPREFIX"
  wineserver -p > /dev/null 2>&1 < /dev/null
  wine wineboot -i > /dev/null 2>&1 < /dev/null || true
  # A crashing program ends at once instead of waiting in Wine's debugger.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f \
    > /dev/null 2>&1 < /dev/null || true
  # One program that waits for the whole run keeps Wine's own processes (services, the desktop,
  # the RPC service) running. Without it they end a few seconds after the last program of the
  # run, and the next program starts them again: that costs it about 10 s under a display, and
  # they inherit its standard output, so a test that reads that output through a pipe waits
  # until they end again. wineserver -k ends it.
  wine ping -n 86400 127.0.0.1 > /dev/null 2>&1 < /dev/null &
}

wine_env_stop() {
  wineserver -k > /dev/null 2>&1 || true
  if [ -n "${VEXA_XVFB_PID:-}" ]; then kill "$VEXA_XVFB_PID" 2>/dev/null || true; wait "$VEXA_XVFB_PID" 2>/dev/null || true; fi
}
