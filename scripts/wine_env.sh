# Sourced by the test and demo scripts: a private Wine prefix in the build folder, a persistent
# wineserver and a virtual display, all stopped again by wine_env_stop.
wine_env_start() {
  local build=$1
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  mkdir -p "$WINEPREFIX"
  wineserver -p > /dev/null 2>&1 < /dev/null
  wine wineboot -i > /dev/null 2>&1 < /dev/null || true

  VEXA_XVFB_PID=
  if [ -z "${VEXA_KEEP_DISPLAY:-}" ]; then
    local display=$(( 90 + RANDOM % 400 ))
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 < /dev/null &
    VEXA_XVFB_PID=$!
    export DISPLAY=":$display"
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
  fi
}

wine_env_stop() {
  wineserver -k > /dev/null 2>&1 || true
  if [ -n "${VEXA_XVFB_PID:-}" ]; then kill "$VEXA_XVFB_PID" 2>/dev/null || true; wait "$VEXA_XVFB_PID" 2>/dev/null || true; fi
}
