#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and starts it on the
# user's display. Arguments go to the program (for example --appid work).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
# Configure once; later builds re-run cmake by themselves when a CMake file
# changed, and otherwise only rebuild what changed.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug
fi
cmake --build "$BUILD_DIR" -j "$JOBS" --target mirabel mirabel-update
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: run it from a desktop session (or set QT_QPA_PLATFORM=offscreen)." >&2
  exit 1
fi
exec "$BUILD_DIR/ui/app/mirabel" "$@"
