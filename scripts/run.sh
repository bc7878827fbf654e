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

# The manager window; it stays running in the tray until its "Quit".
exec "$build/kestrune-manager" "${manager_args[@]}"
