#!/usr/bin/env bash
# Makes the project's virtual environment, .venv, with what the build and the
# tests need from the package index (pytest, hypothesis, scikit-build-core,
# and the data-frame libraries pandas and polars, which the tests read
# results through as users do).
# Python packages go there and never into a system interpreter: Debian's
# refuses pip (PEP 668). The environment is made from the first python3 on
# the path (Debian's needs python3-venv, which tools/deps.sh installs); an
# existing one that still runs is kept. Prints nothing when there is nothing
# to do.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
venv=$root/.venv
python=$venv/bin/python
if ! "$python" -c 'import sys' 2>/dev/null; then
  echo "making the virtual environment $venv"
  rm -rf "$venv"
  python3 -m venv "$venv"
fi
if ! "$python" -c 'import pytest, hypothesis, scikit_build_core, pandas, polars' 2>/dev/null; then
  echo "installing pytest, hypothesis, scikit-build-core, pandas and polars into $venv"
  # Wheels only: a package with none for this interpreter fails here rather
  # than compiling for minutes.
  PIP_DISABLE_PIP_VERSION_CHECK=1 "$python" -m pip install -q --only-binary=pandas,polars,numpy \
    pytest hypothesis scikit-build-core pandas polars
fi
