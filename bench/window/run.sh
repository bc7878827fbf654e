#!/usr/bin/env bash
# Window benchmark: kestrune-manager against a bare WebKitGTK window, on a private Xvfb
# display and session bus.   bench/window/run.sh [BUILD_DIR] [RUNS] [IDLE_SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-5}
idle=${3:-3}
[[ -x "$build/kestrune-manager" ]] || { echo "bench: build first (make build)" >&2; exit 1; }
mkdir -p "$build/bench"
# shellcheck disable=SC2046
gcc -O2 -o "$build/bench/bare-window" bench/window/bare_window.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
  python3 bench/window/measure.py "$build/kestrune-manager" "$build/bench/bare-window" "$runs" "$idle"
