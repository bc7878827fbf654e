#!/usr/bin/env bash
# Starts the product: the stand-in service (seeded) and the manager window.
#   scripts/run.sh [BUILD_DIR] [manager arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no desktop display (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "run: start it from a desktop session, or headless with: xvfb-run -a dbus-run-session -- $0 $build" >&2
  exit 1
fi

manager_args=("$@")

# The stand-in service (seeded on first start) runs as long as this script does.
service_log="$build/service.log"
"$build/service/kestrune-service" >"$service_log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true' EXIT
until grep -q '^listening on' "$service_log"; do
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "run: the stand-in service did not start:" >&2
    cat "$service_log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -E '^(demo account|listening on)' "$service_log"
echo "run: service log in $service_log"

# The manager window; it stays running in the tray until its "Quit".
"$build/kestrune-manager" "${manager_args[@]}"
