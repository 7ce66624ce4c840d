#!/usr/bin/env bash
# Runs every test: the normal build and the sanitizer build, each through CTest
# (the sanitizer build also gives each fuzz target a short fixed run). A
# compiler warning fails either build when asked, with IB_WERROR=ON or on CI
# (CI=true; tools/trees.sh); else each tree keeps the setting it was
# configured with, so the normal tree of tools/setup.sh is reused as it is.
# The two trees build and test side by side, each line of output headed by
# its tree ("normal", "sanitizers"); the script fails when either tree fails,
# and says which. IB_JOBS sets how many compiles each tree's build, and how
# many tests each of its test runs, runs at once (default: the processor
# count; on a machine shared with others, less).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
# Made once here: the two trees' builds below would both make it.
bash "$root/tools/venv.sh"
source "$root/tools/trees.sh"
jobs=${IB_JOBS:-$(nproc)}
status=$(mktemp -d)
trap 'rm -rf "$status"' EXIT

# The sanitizer tree's build and Python tests are the longer road: the normal
# tree's tests yield the processors to them (nice), and take what they leave
# idle.
normal() {
  bash "$root/tools/build.sh" "$root/build" "${normal_options[@]}" &&
    nice -n 10 ctest --test-dir "$root/build" --output-on-failure -j "$jobs"
}

# The sanitizer tree's test run, with the options given (a test selection),
# in the environment its tests need (tools/trees.sh).
sanitizer_ctest() {
  env "${sanitizer_test_env[@]}" ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" "$@"
}

# The sanitizer tree is the longer road, so its Python tests (the longest of
# its tests) do not wait for the whole tree: once the module and the stand-in
# client are built they run while the rest (the layer tests, the fuzz
# targets) compiles, and the rest runs as soon as it is built. Each run's
# output follows the build's, the Python tests' last. (The two runs share the
# tree's record of test times, so one run's times may be lost: it only
# orders the next run.)
sanitizers() {
  IB_BUILD_TARGETS="interbase ib_gds" bash "$root/tools/build.sh" "$root/build-asan" "${sanitizer_options[@]}" ||
    return 1
  sanitizer_ctest -R '^pytest_' >"$status/python-tests.log" 2>&1 &
  local python_tests=$! rest_failed=0 python_failed=0
  { cmake --build "$root/build-asan" --parallel "$jobs" && sanitizer_ctest -E '^pytest_'; } || rest_failed=1
  wait "$python_tests" || python_failed=1
  cat "$status/python-tests.log"
  ((rest_failed == 0 && python_failed == 0))
}

# Runs a tree's function, its lines headed by the tree's name; its exit code
# goes to a file, as a pipeline's would be lost.
tree() {
  { "$1" && echo 0 >"$status/$1" || echo 1 >"$status/$1"; } 2>&1 | sed -u "s/^/$1: /" |
    tee "$status/$1.log"
}

tree normal &
tree sanitizers &
wait
failed=()
passed_count=0
failed_count=0
for name in normal sanitizers; do
  [[ $(cat "$status/$name" 2>/dev/null) == 0 ]] || failed+=("$name")
  # CTest's summaries (the sanitizer tree has two runs):
  # "N% tests passed[, F tests failed] out of T".
  ran=0
  while read -r summary; do
    ran=1
    if [[ $summary =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
      failed_count=$((failed_count + BASH_REMATCH[1]))
      passed_count=$((passed_count + BASH_REMATCH[2] - BASH_REMATCH[1]))
    elif [[ $summary =~ out\ of\ ([0-9]+) ]]; then
      passed_count=$((passed_count + BASH_REMATCH[1]))
    fi
  done < <(grep -E '[0-9]+% tests passed' "$status/$name.log" || true)
  if ((ran == 0)) && [[ $(cat "$status/$name" 2>/dev/null) != 0 ]]; then
    failed_count=$((failed_count + 1))  # the tree failed before its tests ran
  fi
done
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}" >&2
else
  echo "every test passed in both trees"
fi
# One closing line for both trees' CTest runs together.
echo "tests: $passed_count passed, $failed_count failed"
((${#failed[@]} == 0))
