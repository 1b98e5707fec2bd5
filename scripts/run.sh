#!/usr/bin/env bash
# Installs what is missing, builds Tarnwick and starts it, with the arguments
# given. --build-only as the first argument builds without starting it.
# TARNWICK_BUILD_DIR names the build tree (build/release by default), for
# scripts/test.sh, which follows the README's install route in a fresh one.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TARNWICK_BUILD_DIR:-$top/build/release}
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF
# Everything, not only the two programs: the icons and manual pages that the
# README's `cmake --install` and `cpack` copy from this tree are made here.
cmake --build "$build"
if [ "${1:-}" = --build-only ]; then
  exit 0
fi
exec "$build/tarnwick" "$@"
