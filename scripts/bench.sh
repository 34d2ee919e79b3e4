#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs the one named (or lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build-bench}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DMIRABEL_BUILD_TESTS=OFF -DMIRABEL_BUILD_BENCH=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
if [ $# -eq 0 ]; then
  ls "$BUILD_DIR/bench"
  exit 0
fi
name="$1"; shift
exec "$BUILD_DIR/bench/$name" "$@"
