# A fault at every client call of autocommit statements, with pooling on: a
# script of execute, executemany as one batch and row by row, and callproc
# runs in a process of its own while the stand-in fails the Nth call of one
# entry point, for every N the untouched statements reach. A statement told
# "failed" has none of its rows committed, one told "done" all of them; the
# connection goes back to the pool only when it is sound, so the next
# connect() always gets a working connection. Unlike the fault walk's, the
# runs here are made in processes forked from a worker that has imported the
# module and nothing more, each process taking rules only while its pool can
# have made no validation pass: a pass would call the client library for a
# pooled connection of an earlier run while a later run counts its calls.
import textwrap

import pytest

from test_fault_walk import CHILD_HELPERS, ENTRIES, LOST, PLAIN, Walkers, run_walk_script

SCRIPT = r"""
import ctypes, json, os, sys
import interbase

ROWS = {1: 1, 2: 3, 3: 3, 4: 1}

def setup(base):
    con = interbase.connect(base + ";DisablePooling=True")
    cur = con.cursor()
    cur.execute("CREATE TABLE W (T INTEGER, A INTEGER, B VARCHAR(40))")
    cur.execute("CREATE PROCEDURE WP (T INTEGER) AS BEGIN INSERT INTO W (T, A) VALUES (:T, 1); END")
    con.commit()
    con.close()

base = "Database=%s;Client Library=%s" % (fresh_database(setup), client_library())

gds = stand_in()
gds.ibtest_calls.restype = ctypes.c_long
gds.isc_sqlcode.restype = ctypes.c_int
interbase.connection_pool.enabled = True
con = interbase.connect(base)
cur = con.cursor()
entry = RULE.split(":")[0]
os.environ["IB_GDS_FAIL"] = RULE or "counting"
out = {"errors": [], "done": {}}

def step(name, body):
    try:
        body()
        return True
    except interbase.Error as e:
        out["errors"].append([name, type(e).__name__, getattr(e, "error_code", None), str(e)])
        return False

def statement(tag, body):
    out["done"][tag] = step("statement %d" % tag, body)

statement(1, lambda: cur.execute("INSERT INTO W (T, A, B) VALUES (?, ?, ?)", (1, 1, "one")))
statement(2, lambda: cur.executemany("INSERT INTO W (T, A, B) VALUES (?, ?, ?)",
                                     [(2, i, "many %d" % i) for i in range(3)]))
statement(3, lambda: cur.executemany(
    "MERGE INTO W USING RDB$DATABASE ON 1 = 0 WHEN NOT MATCHED THEN INSERT (T, A) VALUES (?, ?)",
    [(3, i) for i in range(3)]))
statement(4, lambda: cur.callproc("WP", 4))
out["calls"] = {name: gds.ibtest_calls(name.encode()) for name in ENTRIES}
status = (ctypes.c_long * 3)(1, int(RULE.split(":")[2]) if RULE else 0, 0)
out["sqlcode"] = str(gds.isc_sqlcode(status))
if not step("close", con.close):
    try:
        con.close()
    except interbase.InterfaceError:
        pass
del os.environ["IB_GDS_FAIL"]

# The next connect() of the pool works, whatever the last one met.
again = interbase.connect(base)
probe = again.cursor()
probe.execute("SELECT COUNT(*) FROM RDB$DATABASE")
out["probe"] = probe.fetchall()
again.close()

check = interbase.connect(base + ";DisablePooling=True")
cur = check.cursor()
cur.execute("SELECT T, COUNT(*) FROM W GROUP BY T")
out["held"] = {t: n for t, n in cur.fetchall()}
out["sizes"] = ROWS
check.close()
print(json.dumps(out))
"""


def run_script(rule):
    return run_walk_script(SCRIPT, rule)


@pytest.fixture(scope="module", name="walkers")
def walkers_fixture():
    walkers = Walkers(SCRIPT, fork=True)
    yield walkers
    walkers.close()


@pytest.fixture(scope="module", name="untouched")
def untouched_fixture(walkers):
    out = run_script("")
    assert out["errors"] == []
    assert out["held"] == {str(t): n for t, n in out["sizes"].items()}
    # A forked run makes the very calls of a run in a fresh interpreter, the
    # second run of a forked process too.
    forked = [walkers.run("") for _ in range(2)]
    assert all(f["calls"] == out["calls"] for f in forked), (out["calls"], forked)
    return out


def check_run(rule, out):
    held = {int(t): n for t, n in out["held"].items()}
    for tag, size in out["sizes"].items():
        want = size if out["done"][tag] else 0
        assert held.get(int(tag), 0) == want, (rule, tag, out)
    for name, cls, code, text in out["errors"]:
        assert cls == "IBCOperationalError", (rule, name, cls, text)
        assert code == out["sqlcode"], (rule, name, code, text)
    assert out["probe"] == [[1]], (rule, out)


@pytest.mark.parametrize("code", [PLAIN, LOST], ids=["plain", "lost"])
def test_a_fault_at_each_call_of_autocommit_statements(untouched, walkers, code):
    rules = ["%s:%d:%d" % (entry, n, code)
             for entry in ENTRIES for n in range(1, untouched["calls"][entry] + 1)]
    runs = list(zip(rules, walkers.map(rules)))
    for rule, out in runs:
        check_run(rule, out)
    # The walk reached the statements: most faults fail one.
    assert sum(not all(out["done"].values()) for _, out in runs) > len(runs) // 2


def test_a_connection_lost_before_any_work_never_goes_back_to_the_pool(run_python):
    # Its close needs no rollback, so the pool used to take it back as sound
    # and lend it to every later connect().
    out = run_python(CHILD_HELPERS + textwrap.dedent("""
        import os, sys
        import interbase
        base = "Database=%s;Client Library=%s" % (make_database(), client_library())
        interbase.connection_pool.enabled = True
        interbase.connect(base).close()
        con = interbase.connect(base)
        print(con.pooled)
        os.environ["IB_GDS_FAIL"] = "isc_start_multiple:1:335544726"
        try:
            con.cursor()
        except interbase.OperationalError as e:
            print(e.error_code)
        del os.environ["IB_GDS_FAIL"]
        con.close()
        again = interbase.connect(base)
        cur = again.cursor()
        cur.execute("SELECT COUNT(*) FROM RDB$DATABASE")
        print(again.pooled, cur.fetchall())
        again.close()
    """))
    assert out.split("\n")[:3] == ["True", "-902", "False [(1,)]"], out
