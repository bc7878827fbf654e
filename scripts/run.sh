#!/usr/bin/env bash
# Starts the product: the stand-in service (seeded) and the manager window.
set -euo pipefail
build=${1:-build}
"$build/kestrune-cli" invoke get_manager_version
