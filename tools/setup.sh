#!/usr/bin/env bash
# Sets a fresh machine up and builds everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
# With the test command's options: it then reuses this tree as it is.
source "$root/tools/trees.sh"
bash "$root/tools/build.sh" "$root/build" "${normal_options[@]}"
# A first tour of the module on an embedded database, with the interpreter
# the module was built for.
"$root/.venv/bin/python" "$root/examples/first_steps.py" "$root/build"
