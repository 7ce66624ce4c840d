#!/usr/bin/env bash
# Sets a fresh machine up and builds everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
# The normal tree as the test command builds it when not asked for warnings
# as errors: a compiler's warning only warns here, and the test command then
# reuses this tree as it is (tools/trees.sh).
source "$root/tools/trees.sh"
bash "$root/tools/build.sh" "$root/build" "${normal_tree_options[@]}"
# The normal tree's tests that compile the module once more, for each other
# interpreter and through pip, run here once: the test command then finds
# those builds made and compiles only what changed since.
ctest --test-dir "$root/build" -R '^(cpython_.*|pytest_build)$' -j "${IB_JOBS:-$(nproc)}" --output-on-failure
# A first tour of the module on an embedded database, with the interpreter
# the module was built for.
"$root/.venv/bin/python" "$root/examples/first_steps.py" "$root/build"
