#!/usr/bin/env bash
# Runs every test: the normal build and the sanitizer build, each through CTest
# (the sanitizer build also gives each fuzz target a short fixed run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
bash "$root/tools/build.sh" "$root/build"
bash "$root/tools/build.sh" "$root/build-asan" -DIB_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DIB_FUZZ=ON
jobs=$(nproc)
echo "== tests"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# LeakSanitizer's exit-time tracer now and then crashes on its own while the
# engine's threads wind down ("Tracer caught signal 11"); a failing binary gets
# one more run, so a real report (which repeats) still fails the build.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" --repeat until-pass:2
