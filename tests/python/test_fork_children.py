# What a forked child may do on its own, and what it must never do to its
# parent. The client library opens a local database with an engine inside the
# process, whose state a fork copies mid-use: a child's own attachment to a
# local database is refused before any client call, while its own connection
# through a server works. A child forked while another thread of the parent
# is inside a call closes the inherited connection all the same. However the
# child ends, the parent connects, writes and commits afterwards. A child
# forked from code the parent's call runs sends nothing more of that call.
import json
import os
import subprocess
import sys

import pytest

import server_support
from conftest import client_library
from test_fault_walk import CHILD_HELPERS

# Each script runs in an interpreter of its own, which the test waits for
# with a bound: a hang in the parent shows as a time-out, not a stuck run.
PRELUDE = CHILD_HELPERS + r"""
import json, os, sys, threading
import interbase

local = "Database=%s;Client Library=%s" % (make_database(), client_library())
interbase.connection_pool.enabled = POOL


def report(out):
    print(json.dumps(out), flush=True)


def attempt(text):
    '''The child's own connection: its rows and pooled flag, else the
    refusal's class and text.'''
    try:
        own = interbase.connect(text)
    except interbase.OperationalError as error:
        return ["OperationalError", str(error)]
    cur = own.cursor()
    cur.execute("SELECT COUNT(*) FROM RDB$DATABASE")
    return [cur.fetchall(), own.pooled]


def end_child(ending):
    if ending == "os._exit":
        os._exit(0)
    if ending == "exception":
        raise RuntimeError("the child ends by an exception")
    sys.exit(0)


def parent_goes_on(held, table):
    '''After the child: the connection held over the fork and a new one
    both write and commit, and a third reads what they wrote.'''
    cur = held.cursor()
    cur.execute("CREATE TABLE %s (A INTEGER)" % table)
    held.commit()
    cur.execute("INSERT INTO %s VALUES (1)" % table)
    held.commit()
    new = interbase.connect(local)
    new.cursor().execute("INSERT INTO %s VALUES (2)" % table)
    new.commit()
    new.close()
    check = interbase.connect(local + ";DisablePooling=True")
    check_cur = check.cursor()
    check_cur.execute("SELECT SUM(A) FROM %s" % table)
    total = check_cur.fetchall()[0][0]
    check.close()
    return total
"""

# One child per (road, ending); the parent has attached to its local database
# before the fork and holds that connection over it.
OWN_CONNECTION = PRELUDE + r"""
held = interbase.connect(local, Autocommit=False)
for number, (road, ending) in enumerate(CASES):
    pid = os.fork()
    if pid == 0:
        report(attempt(REMOTE if road == "tcp" else local))
        end_child(ending)
    status = os.waitpid(pid, 0)[1]
    report({"road": road, "ending": ending, "status": status,
            "total": parent_goes_on(held, "P%d" % number)})
held.close()
"""

ENDINGS = ["os._exit", "sys.exit", "exception"]
CASES = [(road, ending) for road in ("local", "tcp") for ending in ENDINGS]


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("children.fdb")


@pytest.fixture(scope="module", name="env")
def env_fixture():
    """The forking interpreter's environment: where the leak checker runs,
    it runs without leak checks (its tracer dies on a child whose parent ran
    threads; the address checks stay)."""
    env = dict(os.environ)
    if env.get("LSAN_OPTIONS"):
        env["LSAN_OPTIONS"] += ":detect_leaks=0"
    return env


def run(script, env, **names):
    """The lines the script printed, each read as JSON."""
    code = "".join("%s = %r\n" % item for item in names.items()) + script
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=120, env=env)
    assert result.returncode == 0, result.stdout + result.stderr[-3000:]
    return [json.loads(line) for line in result.stdout.splitlines()]


def remote(server):
    return "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
        server.db, server_support.USER, server_support.PASSWORD, client_library())


# With the pool on, its validation thread runs beside the fork. Under
# AddressSanitizer (clang 14's run time) the allocator is not fork-safe: a
# thread that allocates at the fork leaves the allocator's lock held in the
# child, which then hangs at its first allocation, whatever the module does.
# The normal tree runs these cases.
POOL_CASES = [False, pytest.param(True, marks=pytest.mark.skipif(
    "asan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizer's allocator is not fork-safe beside an allocating thread"))]


@pytest.mark.parametrize("pool", POOL_CASES, ids=["unpooled", "pooled"])
def test_a_childs_own_connection_is_refused_locally_and_works_through_a_server(
        server, env, pool):
    lines = run(OWN_CONNECTION, env, POOL=pool, CASES=CASES, REMOTE=remote(server))
    assert len(lines) == 2 * len(CASES), lines
    for (road, ending), child, parent in zip(CASES, lines[0::2], lines[1::2]):
        case = (road, ending)
        if road == "local":
            kind, text = child
            assert kind == "OperationalError", case
            # Why, and what to do instead.
            assert "is a fork of one that had loaded the client library" in text, case
            assert "Connect through a server (name it before the path in Database" in text, case
            # The Database's text, which may hold a comment, is not shown.
            assert ".gdb" not in text.replace("shop.gdb", ""), case
            assert "spawn or forkserver" in text, case
        else:
            # The child's pool starts empty: its connection is its own.
            assert child == [[[1]], False], case
        assert parent["status"] == (256 if ending == "exception" else 0), case
        assert parent["total"] == 3, case


# A thread of the parent is inside executemany, a row of its list (a
# generator, read inside the call) waiting, when the main thread forks. The child closes the inherited cursor and connection
# (the call counted on them is the parent's), then works through the server.
BUSY_FORK = PRELUDE + r"""
table = "B%d" % os.getpid()
setup = interbase.connect(local)
setup.cursor().execute("CREATE TABLE %s (A INTEGER)" % table)
setup.commit()
setup.close()
con = interbase.connect(local, Autocommit=False)
cur = con.cursor()
inside, forked = threading.Event(), threading.Event()


def row():
    inside.set()
    forked.wait()
    yield 2


worker = threading.Thread(
    target=lambda: cur.executemany("INSERT INTO %s VALUES (?)" % table, [(1,), row()]))
worker.start()
inside.wait()
pid = os.fork()
if pid == 0:
    out = {}
    for name, close in (("cursor", cur.close), ("connection", con.close)):
        try:
            out[name] = close()
        except interbase.Error as error:
            out[name] = [type(error).__name__, str(error)]
    out["own"] = attempt(REMOTE)
    report(out)
    os._exit(0)
forked.set()
worker.join()
con.commit()
status = os.waitpid(pid, 0)[1]
cur.execute("SELECT SUM(A) FROM %s" % table)
report({"status": status, "total": cur.fetchall()[0][0]})
con.close()
"""


@pytest.mark.parametrize("pool", POOL_CASES, ids=["unpooled", "pooled"])
def test_a_child_forked_during_a_call_closes_the_inherited_connection(server, env, pool):
    child, parent = run(BUSY_FORK, env, POOL=pool, REMOTE=remote(server))
    assert child == {"cursor": None, "connection": None, "own": [[[1]], False]}
    assert parent == {"status": 0, "total": 3}


# A child forked from code a call of the module runs midway (a row or a
# mapping's __getitem__) returns into that call, which goes on in the
# parent: the child's next client call is refused, whatever connection it is
# for, so nothing of the call is sent twice. One forked by a generator that
# gives executemany its rows, drawn before the call starts, returns before
# the call: the call finds its cursor another process's and refuses, with
# nothing sent. (connect() runs none of
# the caller's code: a keyword's value is never read through str().) Each road
# forks once; the parent's call ends as if nothing happened, and the table
# holds the parent's rows, all of them, and nothing else.
MID_CALL = PRELUDE + r"""
import collections.abc
con = interbase.connect(REMOTE, Autocommit=False)
cur = con.cursor()
cur.execute("RECREATE TABLE MID (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(10))")
cur.execute("RECREATE PROCEDURE MID_PUT (ID INTEGER, V VARCHAR(10)) AS "
            "BEGIN INSERT INTO MID VALUES (:ID, :V); END")
con.commit()
child = None        # the pipe to the parent, in a child


def fork():
    global child, waiting
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        child = write
        return
    os.close(write)
    waiting = (pid, read)


def rows(base):
    yield (base + 1, "a")
    fork()
    yield (base + 2, "b")
    yield (base + 3, "c")


class Forking(collections.abc.Sequence):
    '''A row or a mapping of parameters whose item forks before it answers.'''
    def __init__(self, items):
        self.items = items
    def __len__(self):
        return len(self.items)
    def __getitem__(self, key):
        if key in (1, "V"):
            fork()
        return self.items[key]


class ForkingMapping(Forking, collections.abc.Mapping):
    def __iter__(self):
        return iter(self.items)


ROADS = {
    "executemany in one block": lambda base: cur.executemany(
        "INSERT INTO MID (ID, V) VALUES (?, ?)", rows(base)),
    "executemany row by row": lambda base: cur.executemany(
        "INSERT INTO MID (ID, V) VALUES (?, ?) RETURNING ID", rows(base)),
    "executemany with a row": lambda base: cur.executemany(
        "INSERT INTO MID (ID, V) VALUES (?, ?)",
        [(base + 1, "a"), Forking((base + 2, "b")), (base + 3, "c")]),
    "execute with a row": lambda base: cur.execute(
        "INSERT INTO MID (ID, V) VALUES (?, ?)", Forking((base + 1, "a"))),
    "execute with a mapping": lambda base: cur.execute(
        "INSERT INTO MID (ID, V) VALUES (:ID, :V)", ForkingMapping({"ID": base + 1, "V": "a"})),
    "callproc": lambda base: cur.callproc("MID_PUT", Forking((base + 1, "a"))),
}
EXPECTED = {name: [10 * i + 1] if name.startswith(("execute with", "callproc"))
            else [10 * i + 1, 10 * i + 2, 10 * i + 3] for i, name in enumerate(ROADS)}

for number, (name, road) in enumerate(ROADS.items()):
    try:
        road(10 * number)
        met = "finished"
    except interbase.Error as error:
        met = [type(error).__name__, str(error)]
    if child is not None:
        os.write(child, json.dumps(met).encode())
        os._exit(0)
    con.commit()
    pid, read = waiting
    status = wait_for_child(pid, 20)
    with os.fdopen(read) as pipe:
        said = pipe.read()
    report({"road": name, "parent": met, "status": status,
            "child": json.loads(said) if said else None})

cur.execute("SELECT ID FROM MID ORDER BY ID")
report({"stored": [r[0] for r in cur.fetchall()],
        "expected": sorted(sum(EXPECTED.values(), []))})
con.close()
"""
FORKED_MID_CALL = "This process is a fork made inside a call of the module"
DRAWN_ROADS = ("executemany in one block", "executemany row by row")


def test_a_child_forked_inside_a_call_sends_nothing_of_it(server, env):
    lines = run(MID_CALL.replace("import json, os, sys, threading",
                                 "import json, os, sys, threading, time"),
                env, POOL=False, REMOTE=remote(server))
    *roads, stored = lines
    assert len(roads) == 6, lines
    for line in roads:
        # The parent's call ends as it would have without the fork.
        assert line["parent"] == "finished", line
        assert line["status"] == 0, line
        kind, text = line["child"]
        if line["road"] in DRAWN_ROADS:
            assert kind == "InterfaceError" and "made by another process" in text, line
        else:
            assert FORKED_MID_CALL in text and "spawn or forkserver" in text, line
    assert stored["stored"] == stored["expected"]


# Threads of the parent hold and wait for the turns of two connections when
# the main thread forks: the child's own connection then has threads that
# hold and wait for its turn (nothing of the parent's waiting calls is read
# there), and the inherited connections close at once, their turns held by
# no call of the child. The parent's calls all end, in the parent alone.
WAITING_FORK = PRELUDE + r"""
import time
parent_table, child_table = "FP%d" % os.getpid(), "FC%d" % os.getpid()
setup = interbase.connect(REMOTE)
for table in (parent_table, child_table):
    setup.cursor().execute("CREATE TABLE %s (A INTEGER)" % table)
setup.commit()
setup.close()


def contend(con, table, first, release):
    '''One thread holds con's turn (a row of its executemany waits for
    release) and two more call con while it does; answers the threads and
    what each call met.'''
    inside, met = threading.Event(), {}

    def row():
        inside.set()
        release.wait(30)
        yield first + 1

    def call(name, *args):
        try:
            getattr(con.cursor(), name)("INSERT INTO %s VALUES (?)" % table, *args)
            met[args[0][0] if name == "execute" else "holder"] = "ran"
        except interbase.Error as error:
            met[args[0][0] if name == "execute" else "holder"] = [type(error).__name__,
                                                                 str(error)]

    threads = [threading.Thread(target=call, args=("executemany", [(first,), row()]))]
    threads[0].start()
    inside.wait(30)
    threads += [threading.Thread(target=call, args=("execute", (first + 2 + i,)))
                for i in range(2)]
    for thread in threads[1:]:
        thread.start()
    time.sleep(0.3)  # the calls are waiting by now
    return threads, met


def stored(table):
    check = interbase.connect(REMOTE)
    cur = check.cursor()
    cur.execute("SELECT A FROM %s ORDER BY A" % table)
    rows = [r[0] for r in cur.fetchall()]
    check.close()
    return rows


held = [interbase.connect(REMOTE) for _ in range(2)]
forked = threading.Event()
parent_threads, parent_met = [], []
for number, con in enumerate(held):
    threads, met = contend(con, parent_table, 10 * number, forked)
    parent_threads += threads
    parent_met.append(met)
pid = os.fork()
if pid == 0:
    out = {"inherited": [con.close() for con in held]}
    own = interbase.connect(REMOTE)
    release = threading.Event()
    threads, met = contend(own, child_table, 100, release)
    release.set()
    for thread in threads:
        thread.join(30)
    out["alive"] = sum(thread.is_alive() for thread in threads)
    out["met"] = met
    own.close()
    out["stored"] = stored(child_table)
    report(out)
    sys.exit(0)
forked.set()
for thread in parent_threads:
    thread.join(30)
status = wait_for_child(pid, 60)
report({"status": status, "alive": sum(thread.is_alive() for thread in parent_threads),
        "met": parent_met, "stored": stored(parent_table)})
for con in held:
    con.close()
"""


def test_a_child_forked_while_calls_wait_for_turns_starts_with_none(server, env):
    lines = run(WAITING_FORK, env, POOL=False, REMOTE=remote(server))
    assert len(lines) == 2, lines  # the parent's line alone: the child's status says why
    child, parent = lines
    ran = {"holder": "ran"}
    assert child == {"inherited": [None, None], "alive": 0,
                     "met": dict(ran, **{"102": "ran", "103": "ran"}),
                     "stored": [100, 101, 102, 103]}
    assert parent == {"status": 0, "alive": 0,
                      "met": [dict(ran, **{"2": "ran", "3": "ran"}),
                              dict(ran, **{"12": "ran", "13": "ran"})],
                      "stored": [0, 1, 2, 3, 10, 11, 12, 13]}
