#!/usr/bin/env bash
# Configures and builds one tree: tools/build.sh <build-dir> [cmake options...]
# IB_JOBS sets how many compiles run at once (default: the processor count);
# IB_BUILD_TARGETS (names separated by spaces) builds only those targets and
# what they need.
# The module is built for, and its tests run with, the interpreter of the
# project's virtual environment (made by tools/venv.sh when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
bash "$root/tools/venv.sh"
gen=()
command -v ninja >/dev/null && gen=(-G Ninja)
cmake -S "$root" -B "$dir" "${gen[@]}" -DPython3_EXECUTABLE="$root/.venv/bin/python" "$@" >/dev/null
targets=()
[[ -n ${IB_BUILD_TARGETS:-} ]] && read -ra targets <<<"--target $IB_BUILD_TARGETS"
cmake --build "$dir" --parallel "${IB_JOBS:-$(nproc)}" "${targets[@]}"
