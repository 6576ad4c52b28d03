# Sourced by the end-to-end scripts: the test run's Wine environment (or a private one when the
# script runs on its own) and the script's state folder made afresh, after stopping the nginx and
# the caching edge and running the clean-up that a killed earlier run may have left undone. On
# every way out the script's nginx and edge (in <state-folder>/nginx and /edge) stop, the clean-up
# runs and a private Wine environment stops.
#   e2e_begin <state-folder> <build-folder>
# Set before the call: E2E_CLEANUP, a command that undoes what the script changed outside its
# state folder; E2E_DISPLAY=1, a virtual display for a private environment (windows).
e2e_begin() {
  e2e_state=$1
  local build=$2
  e2e_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  e2e_own_wine=
  trap e2e_end EXIT
  if [ -z "${WINEPREFIX:-}" ]; then
    source "$e2e_root/scripts/wine_env.sh"
    e2e_own_wine=1
    if [ -n "${E2E_DISPLAY:-}" ]; then wine_env_start "$build"; else VEXA_KEEP_DISPLAY=1 wine_env_start "$build"; fi
  fi
  e2e_undo
  rm -rf "$e2e_state"
  mkdir -p "$e2e_state"
}

e2e_undo() {
  if [ -n "${E2E_CLEANUP:-}" ]; then $E2E_CLEANUP || true; fi
  bash "$e2e_root/scripts/edge.sh" stop "$e2e_state/edge" || true
  bash "$e2e_root/scripts/nginx.sh" stop "$e2e_state/nginx" || true
}

e2e_end() {
  e2e_undo
  if [ -n "$e2e_own_wine" ]; then wine_env_stop; fi
}
