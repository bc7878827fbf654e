#!/usr/bin/env bash
# Runs the end-to-end scenarios: the real manager in its own window under Xvfb, driven
# through WebKitWebDriver, against the stand-in service. Screenshots go to e2e/screenshots/.
set -euo pipefail
cd "$(dirname "$0")"
export KA_BUILD_DIR=${KA_BUILD_DIR:-$(cd .. && pwd)/build}
for binary in kestrune-manager kestrune-cli service/kestrune-service; do
  [[ -x "$KA_BUILD_DIR/$binary" ]] || { echo "e2e: $KA_BUILD_DIR/$binary is missing: run make build" >&2; exit 1; }
done
export NO_AT_BRIDGE=1
# The scenarios check the macOS product's exact behaviour; the Linux edition's scenario sets
# KESTRUNE_PROFILE=linux for its own manager.
export KESTRUNE_PROFILE=macos
# The manager is built for one service port, so runs from several checkouts on one machine take
# turns.
# A scenario that hangs fails after five minutes; the whole run never outlasts half an hour.
exec flock "${TMPDIR:-/tmp}/kestrune-e2e.lock" timeout --kill-after=30 1800 \
  xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  node --test --test-concurrency=1 --test-timeout=300000 --test-reporter=spec "${@:-scenarios/}"
