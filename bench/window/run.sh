#!/usr/bin/env bash
# Window benchmark: kestrune-manager against a bare WebKitGTK window, on a private Xvfb
# display and session bus, on all cores and then pinned to two.
#   bench/window/run.sh [BUILD_DIR] [RUNS] [HIDDEN_SECONDS] [measure.py options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
runs=${2:-5}
hidden=${3:-60}
shift $(($# < 3 ? $# : 3))
[[ -x "$build/kestrune-manager" && -x "$build/tests/ka-x11-window" ]] || { echo "bench: build first (make build)" >&2; exit 1; }
mkdir -p "$build/bench"
# shellcheck disable=SC2046
gcc -O2 -o "$build/bench/bare-window" bench/window/bare_window.c $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
# Closing hides the window only where a tray can bring it back. The private bus has no tray
# host, so the Linux edition would quit on close; the macOS profile's window always hides.
export KESTRUNE_PROFILE=macos
measure=(python3 bench/window/measure.py "$build/kestrune-manager" "$build/bench/bare-window"
         "$build/tests/ka-x11-window" --runs "$runs" --hidden "$hidden" "$@")
for pin in "" "taskset -c 0,1"; do
  # shellcheck disable=SC2086
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- $pin "${measure[@]}" 2>"$build/bench/window-samples.json" |
    grep -v '^SpiRegistry'
done
