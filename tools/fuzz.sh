#!/usr/bin/env bash
# Runs the fuzz targets for a bounded time each:
#   tools/fuzz.sh [seconds per target, default 60] [target names...]
# Targets are connection_string, sql_clauses, time_stamp, filter,
# info_replies and param_scan (all when none is named). With clang (Debian: clang and
# libclang-rt-14-dev) they are libFuzzer programs; otherwise a random-input
# driver built with g++. The build tree is build-fuzz (IB_FUZZ_BUILD_DIR).
# Both run under AddressSanitizer and UndefinedBehaviorSanitizer. Inputs that
# reached new code (libFuzzer) stay in build-fuzz/found/<target>; a failing
# input is written to build-fuzz/artifacts/ and the script fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(connection_string sql_clauses time_stamp filter info_replies param_scan)
fi
dir=${IB_FUZZ_BUILD_DIR:-$root/build-fuzz}
# clang only when it links libFuzzer with the sanitizers (Debian: clang and
# libclang-rt-<version>-dev); else g++ and the driver.
compiler=()
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
  'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/p.cpp"
if command -v clang >/dev/null &&
  clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
  compiler=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  echo "== libFuzzer (clang)"
else
  echo "== the random-input driver (no clang with libFuzzer)"
fi
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
bash "$root/tools/venv.sh"
cmake -S "$root" -B "$dir" "${gen[@]}" "${compiler[@]}" -DIB_FUZZ=ON -DIB_SANITIZE=ON \
  -DPython3_EXECUTABLE="$root/.venv/bin/python" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" --parallel "$(nproc)" --target "${targets[@]/#/fuzz_}"
mkdir -p "$dir/artifacts"
failed=()
for t in "${targets[@]}"; do
  found="$dir/found/$t"
  mkdir -p "$found"
  echo "== fuzz_$t for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -artifact_prefix="$dir/artifacts/$t-" \
    "$found" "$root/tests/fuzz/corpus/$t"; then
    failed+=("$t")
  fi
done
if ((${#failed[@]})); then
  echo "failed: ${failed[*]} (inputs in $dir/artifacts)" >&2
  exit 1
fi
echo "no failures"
