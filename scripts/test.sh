#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
# The benchmark programs are compiled too (not run), so they keep building.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DMIRABEL_BUILD_TESTS=ON -DMIRABEL_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 300
