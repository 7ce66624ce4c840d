# Shared helpers of the module's tests: running code in a fresh interpreter,
# so that a test can watch a first import or the process's locale.
import os
import subprocess
import sys
import textwrap

import pytest


def run_python(code, env=None):
    """Runs code in a new interpreter with this one's environment; returns stdout."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=dict(os.environ, **(env or {})),
        capture_output=True,
        text=True,
    )
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture(name="run_python")
def run_python_fixture():
    return run_python


@pytest.fixture(name="source_dir")
def source_dir_fixture():
    return os.environ.get("IB_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
