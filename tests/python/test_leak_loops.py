# Leak loops with small counts: bench/leak_loops.py runs its rounds of
# connect/close, execute/fetch, a blob round trip, typecast add/clear and pool
# get/put in a fresh interpreter, and every kind stays within its bounds; a
# round that leaks one object is caught by the same measure.
import json
import os
import subprocess
import sys
import textwrap

import pytest

import interbase

ROUNDS, EARLY = 500, 100
# The build directory of the module under test, for the script's own lookups.
BUILD = os.path.dirname(os.path.dirname(os.path.abspath(interbase.__file__)))


@pytest.fixture(name="bench")
def bench_fixture(source_dir):
    return os.path.join(source_dir, "bench", "leak_loops.py")


def run(args, code=None):
    command = [sys.executable] + (["-c", code] if code else []) + args
    # The child gets this interpreter's environment as Python sees it, not the
    # engine lock and scratch folders the stand-in set in this process: it
    # runs an engine of its own, as conftest.run_python's children do.
    result = subprocess.run(command, env=dict(os.environ), capture_output=True, text=True,
                            timeout=600)
    lines = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
    return result, lines


def test_every_kind_stays_within_its_bounds(bench):
    result, lines = run([bench, BUILD, str(ROUNDS), str(EARLY)])
    assert result.returncode == 0, result.stdout + result.stderr[-3000:]
    assert [line["kind"] for line in lines] == [
        "connect_close", "execute_fetch", "blob_round_trip", "typecast_add_clear", "pool_get_put"]
    assert all(line["passed"] for line in lines)


def test_a_leaking_round_is_caught(bench):
    code = textwrap.dedent("""
        import json, sys
        sys.argv = [%r, %r, "%d", "%d"]
        sys.path.insert(0, %r)
        import leak_loops
        kept = []

        def leaky(base):
            return (lambda i: kept.append([i])), None

        leak_loops.KIND_FUNCTIONS = {"leaky": leaky}
        leak_loops.tracemalloc.start()
        print(json.dumps(leak_loops.run("leaky", "")))
        leak_loops.tracemalloc.stop()
    """) % (bench, BUILD, ROUNDS, EARLY, os.path.dirname(bench))
    result, lines = run([], code)
    assert result.returncode == 0, result.stderr[-3000:]
    assert lines[0]["growth"]["objects"] >= ROUNDS - EARLY
    assert lines[0]["passed"] is False
