#!/usr/bin/env bash
# scripts/run.sh configures its build folder only when it has never been
# configured; a later start only builds (cmake --build re-runs the configure
# step by itself when a CMake file changed). Stand-ins for cmake, dpkg-query
# and the program write down how they were called.
set -euo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/build/ui/app"
log="$work/calls"
for tool in cmake; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$log" > "$work/bin/$tool"
done
# Every package counts as installed: the script never asks apt.
printf '#!/bin/sh\nprintf "install ok installed"\n' > "$work/bin/dpkg-query"
printf '#!/bin/sh\necho "mirabel $*" >> "%s"\n' "$log" > "$work/build/ui/app/mirabel"
chmod +x "$work/bin/"* "$work/build/ui/app/mirabel"

start() {
  : > "$log"
  PATH="$work/bin:$PATH" BUILD_DIR="$work/build" JOBS=1 QT_QPA_PLATFORM=offscreen \
    bash "$source_dir/scripts/run.sh" --appid t
}
fail() {
  echo "FAIL: $1" >&2
  cat "$log" >&2
  exit 1
}

# Never configured: configure, build, start.
start
grep -q "^cmake -S " "$log" || fail "a new build folder is configured"
grep -q "^cmake --build " "$log" || fail "the program is built"
grep -q "^mirabel --appid t$" "$log" || fail "the program starts with its arguments"

# Configured before: no configure step, only the build.
touch "$work/build/CMakeCache.txt"
start
grep -q "^cmake -S " "$log" && fail "a configured build folder is not configured again"
grep -q "^cmake --build " "$log" || fail "the program is built"
grep -q "^mirabel --appid t$" "$log" || fail "the program starts"
echo "ok"
