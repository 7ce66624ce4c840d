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
# The sanitizer's own __tls_get_addr hook misreads the dynamic TLS blocks of
# the libraries the engine loads, and its exit-time leak tracer then crashes
# on the bad range ("Tracer caught signal 11"); with the hook off, the tracer
# finds those blocks through the thread's own vector as plain heap.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
