#!/usr/bin/env bash
# Builds the tests with sanitizers in a build folder of their own and runs
# them:
#   bash scripts/sanitize.sh address   AddressSanitizer and UndefinedBehavior-
#                                      Sanitizer, every test (build-asan)
#   bash scripts/sanitize.sh thread    ThreadSanitizer, the tests of the
#                                      threaded libraries only (build-tsan)
# Any finding fails the test that made it, and so this script.
set -euo pipefail
cd "$(dirname "$0")/.."
KIND="${1:-address}"
JOBS="${JOBS:-$(nproc)}"
SUPPRESSIONS="$PWD/tests/sanitizers"

# Tests left out of a sanitized run (ctest names, then the same as a gtest
# filter), each with its reason:
# - CrashHandlerTest.FatalSignalWritesAPrivateTextReportWithoutSecrets makes a
#   child crash on purpose with a store through a null pointer; the sanitizer
#   runtime reports that store as the error it is and owns the fatal signals,
#   so the crash handler under test never runs.
EXCLUDE='^CrashHandlerTest\.FatalSignalWritesAPrivateTextReportWithoutSecrets$'
GTEST_EXCLUDE='CrashHandlerTest.FatalSignalWritesAPrivateTextReportWithoutSecrets'

# The programs of the libraries that run threads of their own: locks,
# timers and thread pools, the event loops and the transfer server, the
# parallel request issuer, the single-file transfers and the retry of sync
# passes that a busy peer refused.
THREAD_TARGETS="platform_threads_test libevent_loop_test libevent_socket_test
  libevent_transfer_server_test libevent_tar_test utils_issuer_test single_transfer_test
  worker_sync_retry_test"

case "$KIND" in
  address)
    BUILD_DIR="${BUILD_DIR:-build-asan}"
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0"
    TARGETS=""
    ;;
  thread)
    BUILD_DIR="${BUILD_DIR:-build-tsan}"
    export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:suppressions=$SUPPRESSIONS/tsan.supp"
    TARGETS="$THREAD_TARGETS"
    ;;
  *)
    echo "sanitize.sh: address or thread, not $KIND" >&2
    exit 2
    ;;
esac

# Line tables are enough for the reports and build faster than full debug
# information.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DMIRABEL_BUILD_TESTS=ON -DMIRABEL_BUILD_BENCH=OFF \
  -DMIRABEL_SANITIZE="$KIND" >/dev/null
if [[ -n "$TARGETS" ]]; then
  # shellcheck disable=SC2086
  cmake --build "$BUILD_DIR" -j "$JOBS" --target $TARGETS
  # Each program runs whole, one after the other.
  status=0
  for target in $TARGETS; do
    program=$(find "$BUILD_DIR/tests" -type f -name "$target" -perm -u+x | head -n 1)
    if [[ -z "$program" ]]; then
      echo "sanitize.sh: $target was not built" >&2
      status=1
      continue
    fi
    echo "== $target"
    if ! "$program" --gtest_brief=1 ${GTEST_EXCLUDE:+--gtest_filter="-$GTEST_EXCLUDE"}; then
      status=1
    fi
  done
  exit $status
fi
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$JOBS" --timeout 300 -E "$EXCLUDE"
