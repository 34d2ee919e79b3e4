#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs them from the seed corpus in
# tests/fuzz/corpus/NAME/. New inputs that the fuzzer finds go to a scratch
# folder of the build, never into the repository; a crashing input is kept as
# build-fuzz/fuzz/crash-* and fails the run.
#
#   bash scripts/fuzz.sh                 every target, 10 seconds each
#   bash scripts/fuzz.sh NAME [SECONDS]  one target, as long as asked
#
# Needs clang and libclang-rt-14-dev (scripts/install-deps.sh installs both).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
JOBS="${JOBS:-$(nproc)}"
ONLY="${1:-}"
SECONDS_EACH="${2:-${FUZZ_SECONDS:-10}}"

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is not installed" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DMIRABEL_BUILD_TESTS=OFF -DMIRABEL_BUILD_BENCH=OFF -DMIRABEL_BUILD_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS" --target fuzzers

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
# The targets are the names in tests/fuzz/fuzzers.cmake.
names=$(sed -n 's/^mirabel_add_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' tests/fuzz/fuzzers.cmake)
if [[ -n "$ONLY" ]] && ! grep -qx "$ONLY" <<<"$names"; then
  echo "fuzz.sh: no target $ONLY" >&2
  exit 1
fi
for name in $names; do
  [[ -n "$ONLY" && "$name" != "$ONLY" ]] && continue
  program="$BUILD_DIR/fuzz/$name"
  corpus="tests/fuzz/corpus/$name"
  if [[ ! -d "$corpus" ]]; then
    echo "fuzz.sh: $name has no seeds in $corpus" >&2
    status=1
    continue
  fi
  scratch="$BUILD_DIR/fuzz/found-$name"
  mkdir -p "$scratch"
  echo "== $name (${SECONDS_EACH}s)"
  if ! "$program" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$BUILD_DIR/fuzz/crash-$name-" \
      "$scratch" "$corpus" 2>"$BUILD_DIR/fuzz/$name.log"; then
    tail -n 60 "$BUILD_DIR/fuzz/$name.log" >&2
    echo "fuzz.sh: $name failed; the input is in $BUILD_DIR/fuzz/crash-$name-*" >&2
    status=1
  else
    grep -E "^Done" "$BUILD_DIR/fuzz/$name.log" | tail -n 1 || true
  fi
done
exit $status
