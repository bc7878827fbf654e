#!/usr/bin/env bash
# Runs webkit.mjs on a private X display and session bus. The window view listens on the port
# the manager is built for; on the built-in one it takes turns with the end-to-end runs.
set -euo pipefail
cd "$(dirname "$0")"
export NO_AT_BRIDGE=1
lock=(flock "${TMPDIR:-/tmp}/kestrune-e2e.lock")
[[ " $* " == *" --view bare "* || " $* " == *" --service-port "* ]] && lock=()
exec "${lock[@]}" xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node webkit.mjs "$@"
