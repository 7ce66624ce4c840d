# Shared helpers of the module's tests: running code in a fresh interpreter,
# so that a test can watch a first import or the process's locale; the
# stand-in client library and the databases made through it (from
# client_support, which child interpreters import too), connections to the
# shared database and new tables in it.
import contextlib
import ctypes
import itertools
import json
import os
import re
import subprocess
import sys
import textwrap

import pytest
from hypothesis import HealthCheck, settings

from client_support import client_library, embedded_with, make_database, stand_in  # noqa: F401

# Property tests run the same bounded examples every time, and never keep
# examples between runs; IB_HYPOTHESIS_EXAMPLES=<n> runs n new ones.
settings.register_profile(
    "tests", derandomize=True, database=None, deadline=None, max_examples=80,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
settings.register_profile(
    "explore", database=None, deadline=None,
    max_examples=int(os.environ.get("IB_HYPOTHESIS_EXAMPLES") or 0) or 1,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
settings.load_profile("explore" if os.environ.get("IB_HYPOTHESIS_EXAMPLES") else "tests")


# The tests' durations, measured (tools/share_times.sh): {file's name (the
# CTest name's, without test_): {tree: {test: seconds}}}, the tree's name
# being IB_TEST_TREE's (pytest.cmake: normal or sanitizers).
SHARE_TIMES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "share_times.json")


def file_and_test(nodeid):
    """A test's file (its CTest name's part) and its name in the times
    table: its id in the file, an object's address in a parameter's id left
    out (it changes from run to run)."""
    path, _, test = nodeid.partition("::")
    stem = os.path.splitext(os.path.basename(path))[0]
    return re.sub("^test_", "", stem), re.sub(r" at 0x[0-9a-fA-F]+", "", test)


def dealt(items, count, times):
    """items dealt into count shares by their times: the longest first (in
    collection order among equals), each to the share of least time so far,
    among equals the one of fewest tests (tests of no time, skipped, are
    dealt round), then the first. A test without a time counts the average
    of those the table has (each test alike where it has none). Each share
    keeps its items in collection order."""
    known = [times[test] for test in items if test in times]
    average = sum(known) / len(known) if known else 1.0
    weights = [times.get(test, average) for test in items]
    loads = [0.0] * count
    shares = [[] for _ in range(count)]
    for at in sorted(range(len(items)), key=lambda at: -weights[at]):
        share = min(range(count), key=lambda i: (loads[i], len(shares[i])))
        shares[share].append(at)
        loads[share] += weights[at]
    return [sorted(share) for share in shares]


# IB_TEST_SHARD=<i>/<n> runs the i-th of n shares of a file's tests (i from
# 1), each test in exactly one share, dealt by the times the table holds for
# the file in this tree (dealt()), so the shares take about as long. CTest
# runs a slow file as n such tests side by side.
def pytest_collection_modifyitems(config, items):
    shard = os.environ.get("IB_TEST_SHARD")
    if not shard:
        return
    index, count = (int(part) for part in shard.split("/"))
    if not 1 <= index <= count:
        raise pytest.UsageError("IB_TEST_SHARD=%s: the share must be 1 to %d" % (shard, count))
    with open(SHARE_TIMES) as table:
        times = json.load(table)
    names = [file_and_test(item.nodeid) for item in items]
    chosen = set()
    for name in sorted({name for name, _ in names}):
        at = [i for i, (file, _) in enumerate(names) if file == name]
        tree_times = times.get(name, {}).get(os.environ.get("IB_TEST_TREE", "normal"), {})
        share = dealt([names[i][1] for i in at], count, tree_times)[index - 1]
        chosen.update(at[i] for i in share)
    config.hook.pytest_deselected(items=[item for i, item in enumerate(items) if i not in chosen])
    items[:] = [item for i, item in enumerate(items) if i in chosen]


# IB_TEST_TIMES_OUT=<folder>: each test's duration (set-up, call and
# tear-down) is written there at the end of the session, one file a process,
# for tools/share_times.sh to gather into the times table.
_durations = {}


def pytest_runtest_logreport(report):
    if os.environ.get("IB_TEST_TIMES_OUT"):
        _durations[report.nodeid] = _durations.get(report.nodeid, 0.0) + report.duration


def pytest_sessionfinish(session):
    folder = os.environ.get("IB_TEST_TIMES_OUT")
    if not folder or not _durations:
        return
    measured = {}
    for nodeid, seconds in _durations.items():
        file, test = file_and_test(nodeid)
        measured.setdefault(file, {})[test] = seconds
    with open(os.path.join(folder, "times-%d.json" % os.getpid()), "w") as out:
        json.dump({"tree": os.environ.get("IB_TEST_TREE", "normal"), "times": measured}, out)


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


def fits(text, codec):
    """Whether a Python codec can write text."""
    try:
        text.encode(codec)
        return True
    except UnicodeEncodeError:
        return False


_tables = itertools.count(1)


def transaction_ends():
    """How often the stand-in was asked to end a transaction, by each of its
    entries (commit, commit retaining, rollback, rollback retaining)."""
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return [gds.ibtest_calls(entry.encode()) for entry in (
        "isc_commit_transaction", "isc_commit_retaining", "isc_rollback_transaction",
        "isc_rollback_retaining")]


def remembered(what):
    """What the stand-in kept of the last attach (0: path, 1: DPB, 2: TPB),
    or (3) the lengths of the segments put into the blob last created, two
    bytes each, low byte first, while IB_GDS_REMEMBER is on; None when
    nothing is kept."""
    size = stand_in().ibtest_remembered(what, None, 0)
    if size < 0:
        return None
    buffer = ctypes.create_string_buffer(size)
    stand_in().ibtest_remembered(what, buffer, size)
    return buffer.raw[:size]


@contextlib.contextmanager
def presented_as_interbase():
    """The stand-in presents the server as InterBase while inside: a
    connection made and used there sends its batches row by row."""
    os.environ["IB_GDS_SERVER"] = "interbase"
    try:
        yield
    finally:
        del os.environ["IB_GDS_SERVER"]


def kept_connection(cons, text, rows=False):
    """The connection of text kept in the dict cons, made when first asked
    for; with rows, one made presented as InterBase, which sends its
    batches row by row."""
    key = text, rows
    if key not in cons:
        import interbase

        if rows:
            with presented_as_interbase():
                cons[key] = interbase.connect(text)
                # The server's version is asked once and kept.
                cons[key].cursor().execute("SELECT 1 FROM RDB$DATABASE")
        else:
            cons[key] = interbase.connect(text)
    return cons[key]


@pytest.fixture(scope="session", name="database")
def database_fixture():
    """One database shared by the tests of the session."""
    return make_database("shared")


@pytest.fixture(name="base")
def base_fixture(database):
    """A connection string naming the shared database and the stand-in."""
    return "Database=%s;Client Library=%s" % (database, client_library())


def connected(text):
    """For a fixture: a connection made from the connection string, closed
    after the test unless the test closed it."""
    import interbase

    con = interbase.connect(text)
    yield con
    try:
        con.close()
    except interbase.InterfaceError:
        pass


@pytest.fixture(name="utf8_con")
def utf8_con_fixture(base):
    """A UTF8 connection to the shared database."""
    yield from connected(base + ";Character Set=UTF8")


@pytest.fixture(name="con")
def con_fixture(base):
    """A connection to the shared database."""
    yield from connected(base)


def new_table(con, columns="A INTEGER, B VARCHAR(40)", rows=(), prefix="T"):
    """A new committed table <prefix><n> with the columns and rows given
    (SQL texts); the rows are committed too."""
    name = "%s%d" % (prefix, next(_tables))
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (%s)" % (name, columns))
    con.commit()
    if rows:
        for row in rows:
            cur.execute("INSERT INTO %s VALUES (%s)" % (name, row))
        con.commit()
    return name


@pytest.fixture(name="table")
def table_fixture(con):
    """A new table T<n> (A INTEGER, B VARCHAR(40)), committed."""
    return new_table(con)
