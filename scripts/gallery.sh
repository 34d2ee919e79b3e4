#!/usr/bin/env bash
# Paints every window and page of the desktop, filled with sample data, into
# PNG files under <build>/gallery (on Qt's offscreen platform: no display is
# needed), after installing what is missing and building the gallery program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DMIRABEL_BUILD_TESTS=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target mirabel_gallery
OUT="$BUILD_DIR/gallery"
rm -rf "$OUT"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tests/ui/mirabel_gallery" "$OUT"
echo "The gallery is in $OUT"
