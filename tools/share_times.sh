#!/usr/bin/env bash
# Measures the duration of each test of the Python files CTest runs in
# shares (pytest_<name>_<i>, tests/python/pytest.cmake), in the trees given
# (default: build and build-asan, each built), and writes them into
# tests/python/share_times.json, by file, tree and test: a tree measured
# replaces all that tree's times (a file no longer dealt into shares loses
# them), and another tree's are kept.
# conftest.py deals each file's shares by these times, so run it again after
# a slow file changes much, or when a file is first dealt into shares
# (reconfigure the trees first). Only times relative to each other within a
# file count: the machine need not be idle, and IB_JOBS sets how many tests
# run at once (default: the processor count).
#   bash tools/share_times.sh [tree...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/trees.sh"
jobs=${IB_JOBS:-$(nproc)}
trees=("$@")
((${#trees[@]})) || trees=("$root/build" "$root/build-asan")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for tree in "${trees[@]}"; do
  names=$(ctest --test-dir "$tree" -N | sed -n 's/^ *Test *#[0-9]*: pytest_\(.*\)_[0-9][0-9]*$/\1/p' |
    sort -u | paste -sd '|')
  if [[ -z $names ]]; then
    echo "$tree: no Python file runs in shares there" >&2
    exit 1
  fi
  # The sanitizer tree's tests need its environment (tools/trees.sh); the
  # other tree's ignore it.
  env "${sanitizer_test_env[@]}" IB_TEST_TIMES_OUT="$out" \
    ctest --test-dir "$tree" --output-on-failure -j "$jobs" -R "^pytest_($names)_[0-9]+\$"
done

"$root/.venv/bin/python" - "$root/tests/python/share_times.json" "$out" <<'EOF'
import glob
import json
import os
import sys

path, folder = sys.argv[1:]
table = {}
if os.path.exists(path):
    with open(path) as f:
        table = json.load(f)
measured = {}
for name in glob.glob(os.path.join(folder, "times-*.json")):
    with open(name) as f:
        run = json.load(f)
    for file, times in run["times"].items():
        measured.setdefault((file, run["tree"]), {}).update(times)
for tree in {tree for _, tree in measured}:
    for file in list(table):
        table[file].pop(tree, None)
        if not table[file]:
            del table[file]
for (file, tree), times in measured.items():
    table.setdefault(file, {})[tree] = {test: round(seconds, 2) for test, seconds in
                                        sorted(times.items())}
with open(path, "w") as f:
    json.dump(table, f, indent=1, sort_keys=True)
    f.write("\n")
print("%s: the times of %d files" % (path, len({file for file, _ in measured})))
EOF
