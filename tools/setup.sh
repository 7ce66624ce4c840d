#!/usr/bin/env bash
# Sets a fresh machine up and builds everything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/deps.sh"
bash "$root/tools/build.sh" "$root/build"
# A first tour of the module on an embedded database, with the interpreter
# the module was built for.
"$root/.venv/bin/python" "$root/examples/first_steps.py" "$root/build"
