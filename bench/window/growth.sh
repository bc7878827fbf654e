#!/usr/bin/env bash
# Memory growth of the idle, signed-in manager and over sign-in/sign-out cycles (growth.mjs).
#   bench/window/growth.sh [BUILD_DIR] [growth.mjs options...]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
shift $(($# < 1 ? $# : 1))
[[ -d e2e/node_modules ]] || (cd e2e && npm ci --silent)
# The macOS profile runs every periodic check the page has (the Linux edition has no manager
# update check), as the end-to-end scenarios do.
export KA_BUILD_DIR=$build NO_AT_BRIDGE=1 KESTRUNE_PROFILE=${KESTRUNE_PROFILE:-macos}
# The stand-in service's port is fixed at build time: take turns with the end-to-end scenarios.
exec flock "${TMPDIR:-/tmp}/kestrune-e2e.lock" \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- node bench/window/growth.mjs "$@"
