#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.h.in' 2>/dev/null | grep -v '\.in$' || true)
((${#files[@]})) || exit 0
clang-format --dry-run --Werror "${files[@]}"
echo "format-check: ${#files[@]} files clean"
