# The two ends of a connection's life that go wrong around the module: a
# forked process (os.fork, a multiprocessing worker) ends as it likes and
# leaves the connections its parent made alone, over TCP and on a local
# database; and a connection whose server went away, also while a call
# waited on it, or whose client library ended it, closes whatever happened
# before, letting go of its socket.
import json
import os
import signal
import subprocess
import sys

import pytest

import interbase
import server_support
from client_support import sockets
from conftest import client_library, embedded_with
from test_fault_walk import CHILD_HELPERS

REFUSAL = ("the connection was made by another process; open a new connection in this one, "
           "through a server: a forked process opens no local database")


# SLOW answers one row, then works on for minutes (about 600 million rounds)
# before its second: a call that fetches it is still waiting on the server
# whenever something happens to the connection meanwhile. LONG_CALL works as
# long before it answers at all.
SLOW = """
SET TERM ^ ;
CREATE PROCEDURE SLOW RETURNS (N INTEGER) AS
DECLARE I INTEGER = 0;
BEGIN
  N = 1;
  SUSPEND;
  WHILE (I < 600000000) DO I = I + 1;
  N = 2;
  SUSPEND;
END^
CREATE PROCEDURE LONG_CALL RETURNS (N INTEGER) AS
DECLARE I INTEGER = 0;
BEGIN
  WHILE (I < 600000000) DO I = I + 1;
  N = I;
END^
SET TERM ; ^
"""


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("ends.fdb", SLOW)


def login():
    return "User ID=%s;Password=%s;Client Library=%s" % (
        server_support.USER, server_support.PASSWORD, client_library())


# ---- a forked process ----

# Run in an interpreter of its own: the fork happens outside any try block
# or fixture of the test run, so the child ends as a program does (sys.exit:
# the interpreter's finalisation, the module's exit hook, the process's
# static teardown) and never runs the parent's cleanup. A child that aborts
# or hangs shows in its status; today's fault aborts the parent itself on a
# local database. One fork for each thing a child may do with what it
# inherited: ignore it, use it (then close it), or drop it to the collector.
FORK = CHILD_HELPERS + r"""
import gc, json, os, sys
import interbase

if BASE:
    base = BASE
else:
    base = "Database=%s;Client Library=%s" % (make_database(), client_library())
interbase.connection_pool.enabled = POOL
pooled = base + ";PoolId=92"


def child_uses(con, cur, table):
    out = {}
    uses = {
        "execute": lambda: cur.execute("SELECT 1 FROM RDB$DATABASE"),
        "executemany": lambda: cur.executemany("INSERT INTO %s VALUES (?)" % table, [(2,)]),
        "fetchall": cur.fetchall,
        "rowcount": lambda: cur.rowcount,
        "commit": con.commit,
        "rollback": con.rollback,
        "cursor": con.cursor,
        "autocommit": lambda: setattr(con, "autocommit", True),
    }
    out["uses"] = {}
    for name, use in uses.items():
        try:
            use()
            out["uses"][name] = None
        except Exception as error:
            out["uses"][name] = [type(error).__name__, str(error)]
    cur.close()
    con.close()
    # Closed here as any closed connection is.
    try:
        con.cursor()
    except interbase.InterfaceError as error:
        out["closed"] = str(error)
    return out


def fork(child, number):
    table = "F%d_%d" % (os.getpid(), number)
    setup = interbase.connect(base + ";DisablePooling=True")
    setup.cursor().execute("CREATE TABLE %s (A INTEGER)" % table)
    setup.commit()
    setup.close()
    con = interbase.connect(pooled, Autocommit=False)
    # With pooling on, the parent's pool holds an idle connection too.
    idle = interbase.connect(pooled)
    idle_id = idle.id
    idle.close()
    cur = con.cursor()
    cur.execute("INSERT INTO %s VALUES (1)" % table)
    cur.execute("SELECT COUNT(*) FROM %s" % table)

    pid = os.fork()
    if pid == 0:
        out = {}
        if child == "uses":
            out = child_uses(con, cur, table)
        elif child == "drops":
            del cur, con
            gc.collect()
        if OWN:
            own = interbase.connect(pooled)
            own_cur = own.cursor()
            own_cur.execute("SELECT COUNT(*) FROM RDB$DATABASE")
            out["own"] = [own_cur.fetchall(), own.pooled, own.id == idle_id]
            own.close()
        print(json.dumps(out), flush=True)
        sys.exit(0)

    status = os.waitpid(pid, 0)[1]
    cur.execute("SELECT COUNT(*) FROM %s" % table)
    seen = cur.fetchall()
    con.commit()
    again = interbase.connect(pooled)
    again_cur = again.cursor()
    again_cur.execute("SELECT COUNT(*) FROM %s" % table)
    out = {"status": status, "seen": seen,
           "again": [again_cur.fetchall(), again.pooled, again.id == idle_id]}
    again.close()
    con.close()
    print(json.dumps(out), flush=True)


for number, child in enumerate(CHILDREN):
    fork(child, number)
"""

CHILDREN = ["ignores", "uses", "drops"]


@pytest.fixture(scope="module", name="fork_env")
def fork_env_fixture():
    """The environment of the forking interpreter: where the leak checker
    runs, it runs without leak checks there (the address checks stay). Its
    tracer cannot stop a forked child whose parent ran threads (the engine's,
    a pool's): it dies on the parent's threads, which the child lacks."""
    env = dict(os.environ)
    if env.get("LSAN_OPTIONS"):
        env["LSAN_OPTIONS"] += ":detect_leaks=0"
    return env


def run_forks(base, pool, env):
    """The child's and the parent's reports of each fork, by child."""
    code = "BASE = %r\nCHILDREN = %r\nPOOL = %r\nOWN = %r\n" % (
        base, CHILDREN, pool, bool(base)) + FORK
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=120, env=env)
    assert result.returncode == 0, result.stdout + result.stderr[-3000:]
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    assert len(lines) == 2 * len(CHILDREN), result.stdout + result.stderr[-3000:]
    return {child: lines[2 * i:2 * i + 2] for i, child in enumerate(CHILDREN)}


@pytest.mark.parametrize("pool", [False, True], ids=["unpooled", "pooled"])
@pytest.mark.parametrize("road", ["tcp", "local"])
def test_a_forked_child_leaves_its_parents_connections_alone(server, fork_env, road, pool):
    base = "Database=%s;%s" % (server.db, login()) if road == "tcp" else ""
    for child, (child_out, parent) in run_forks(base, pool, fork_env).items():
        # The child ended normally, and the parent's transaction went on: its
        # row, its commit, and then a connection of the parent's pool (with
        # pooling, the very connection the pool held idle over the fork).
        assert parent["status"] == 0, child
        assert parent["seen"] == [[1]], child
        assert parent["again"] == [[[1]], pool, pool], child
        if child == "uses":
            # Every use refuses; close() lets go without a word, and the
            # connection is closed in the child.
            assert child_out["uses"] == {name: ["InterfaceError", REFUSAL]
                                         for name in child_out["uses"]}
            assert child_out["closed"] == "connection is closed"
        if base:
            # The child works on its own connection, which its own empty
            # pool made: never one of the parent's.
            assert child_out["own"] == [[[1]], False, False], child


# ---- a lost connection ----

def on_its_own(server, statement):
    """Runs a statement on a connection of its own, outside any pool; answers
    the rows it fetched, if any."""
    con = interbase.connect("Database=%s;%s;DisablePooling=True" % (server.db, login()))
    cur = con.cursor()
    cur.execute(statement)
    rows = cur.fetchall() if cur.description else None
    con.commit()
    con.close()
    return rows


def create_table(server, table):
    on_its_own(server, "CREATE TABLE %s (A INTEGER)" % table)


def rows_in(server, table):
    return on_its_own(server, "SELECT COUNT(*) FROM %s" % table)[0][0]


# What each connection meets after its server went away, before its close:
# the statement that finds the loss, then the end of its transaction.
ACTIONS = {
    "commit": ("execute", "commit"),
    "rollback": ("execute", "rollback"),
    "executemany block": ("block", "commit"),
    "executemany rows": ("rows", "commit"),
    "nothing": ("execute", None),
}


def meet_the_loss(con, cur, table, action):
    """The action's calls after the loss: the statement and a commit raise
    it as OperationalError; a rollback has nothing to report."""
    statement, end = ACTIONS[action]
    insert = "INSERT INTO %s VALUES (?)" % table
    calls = {
        "execute": lambda: cur.execute("SELECT COUNT(*) FROM %s" % table),
        # Rows of one kind go in one EXECUTE BLOCK, mixed kinds row by row.
        "block": lambda: cur.executemany(insert, [(n,) for n in range(50)]),
        "rows": lambda: cur.executemany(insert, [(1,), ("2",), (3.0,)]),
    }
    with pytest.raises(interbase.OperationalError):
        calls[statement]()
    if end == "commit":
        with pytest.raises(interbase.OperationalError):
            con.commit()
    elif end == "rollback":
        # The work is undone with the lost connection: nothing to report.
        con.rollback()


@pytest.mark.parametrize("pool", [False, True], ids=["unpooled", "pooled"])
def test_after_a_lost_connection_close_lets_go_of_everything(server, pool):
    table = "L%d" % int(pool)
    create_table(server, table)
    interbase.connection_pool.enabled = pool
    try:
        before = sockets()
        # Each action on a connection of its own, every one with work pending
        # when the server goes away.
        text = "Database=%s;%s;PoolId=%d" % (server.db, login(), 920 + int(pool))
        held = {}
        for action in ACTIONS:
            con = interbase.connect(text, Autocommit=False)
            cur = con.cursor()
            cur.execute("INSERT INTO %s VALUES (1)" % table)
            held[action] = (con, cur)
        assert sockets() == before + len(ACTIONS)
        server.stop()
        server.start()
        for number, (action, (con, cur)) in enumerate(held.items(), 1):
            meet_the_loss(con, cur, table, action)
            # No error at all: the connection is gone, nothing is left to end.
            con.close()
            assert sockets() == before + len(ACTIONS) - number, action
            with pytest.raises(interbase.InterfaceError):
                con.cursor()
    finally:
        interbase.connection_pool.enabled = False
    assert rows_in(server, table) == 0


# The stand-in client answers every later call on a lost attachment with the
# loss (rollback and detach too), where Firebird's client over TCP lets go
# quietly: close() reports neither.
@pytest.mark.parametrize("action", ["commit", "rollback", "nothing"])
def test_close_reports_no_loss_the_client_answers(action, monkeypatch):
    base = embedded_with("CREATE TABLE T (A INTEGER)")
    con = interbase.connect(base, Autocommit=False)
    cur = con.cursor()
    cur.execute("INSERT INTO T VALUES (1)")
    monkeypatch.setenv("IB_GDS_FAIL", "isc_dsql_prepare:1:335544726")  # net_read_err
    with pytest.raises(interbase.OperationalError):
        cur.execute("SELECT COUNT(*) FROM T")
    monkeypatch.delenv("IB_GDS_FAIL")
    if action == "commit":
        with pytest.raises(interbase.OperationalError):
            con.commit()
    elif action == "rollback":
        try:
            con.rollback()
        except interbase.OperationalError:
            pass
    con.close()
    with pytest.raises(interbase.InterfaceError):
        con.cursor()
    check = interbase.connect(base)
    cur = check.cursor()
    cur.execute("SELECT COUNT(*) FROM T")
    assert cur.fetchall() == [(0,)]
    check.close()


def restart_when_dead(server):
    """Waits (within a bound) for the server process to end, then serves again."""
    server.process.wait(60)
    server.process = None
    server.start()


def kill_and_restart(server):
    """The server dies at once (no goodbye to its clients), then serves again."""
    server.process.kill()
    restart_when_dead(server)


def close_lets_go(con, before):
    """close() says nothing, the process has the sockets it had before the
    connection, and the connection is closed."""
    con.close()
    assert sockets() == before
    with pytest.raises(interbase.InterfaceError):
        con.cursor()


# With autocommit on, a statement that meets the loss has its work taken back
# (a rollback that frees the statements first): each road runs its statement
# once, then again, still prepared, after the server was killed.
AUTOCOMMIT_ROADS = {
    "execute": lambda cur, insert: cur.execute(insert, (1,)),
    "executemany block": lambda cur, insert: cur.executemany(insert, [(n,) for n in range(50)]),
    "executemany rows": lambda cur, insert: cur.executemany(insert, [(1,), ("2",), (3.0,)]),
}


@pytest.mark.parametrize("pool", [False, True], ids=["unpooled", "pooled"])
@pytest.mark.parametrize("road", list(AUTOCOMMIT_ROADS))
def test_in_autocommit_close_after_a_lost_connection_lets_go(server, road, pool):
    table = "A%d_%d" % (list(AUTOCOMMIT_ROADS).index(road), int(pool))
    create_table(server, table)
    insert = "INSERT INTO %s VALUES (?)" % table
    run = AUTOCOMMIT_ROADS[road]
    interbase.connection_pool.enabled = pool
    try:
        before = sockets()
        con = interbase.connect("Database=%s;%s;PoolId=%d" % (server.db, login(), 930 + int(pool)))
        cur = con.cursor()
        run(cur, insert)
        committed = cur.rowcount
        assert sockets() == before + 1
        kill_and_restart(server)
        with pytest.raises(interbase.OperationalError):
            run(cur, insert)
        # No error, and the socket goes with the connection, pooled or not.
        close_lets_go(con, before)
    finally:
        interbase.connection_pool.enabled = False
    # The first run was committed with its statement; the second never.
    assert rows_in(server, table) == committed


# ---- a connection lost while a call waits on the server ----

# Started before a call that runs a statement holding the marker, in a
# process of its own (the call holds the interpreter lock): it sends the
# signal once the server shows that statement running, so the signal always
# meets the call inside the client, waiting on the server.
WATCHER = r"""
import os, sys, time
import interbase
text, pid, signal_number = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
con = interbase.connect(text)
cur = con.cursor()
while True:
    cur.execute("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 "
                "AND MON$SQL_TEXT CONTAINING ?", ("LONG" + "_CALL",))
    running = cur.fetchall()[0][0]
    con.commit()
    if running:
        break
    time.sleep(0.02)
os.kill(pid, signal_number)
"""


def watch(server, pid, signal_number):
    text = "Database=%s;%s;DisablePooling=True" % (server.db, login())
    return subprocess.Popen([sys.executable, "-c", WATCHER, text, str(pid), str(signal_number)])


# Each road's call, held up inside the server: a procedure's rows, a
# procedure, or a row the table's trigger works on for minutes (A = 3).
LONG_CALLS = {
    "fetch": lambda cur, table: cur.execute("SELECT N FROM SLOW /* LONG_CALL */"),
    "execute": lambda cur, table: cur.execute(
        "INSERT INTO %s VALUES (?) /* LONG_CALL */" % table, (3,)),
    "executemany block": lambda cur, table: cur.executemany(
        "INSERT INTO %s VALUES (?) /* LONG_CALL */" % table, [(n,) for n in range(50)]),
    "executemany rows": lambda cur, table: cur.executemany(
        "INSERT INTO %s VALUES (?) /* LONG_CALL */" % table, [(1,), ("2",), (3.0,)]),
    "callproc": lambda cur, table: cur.callproc("LONG_CALL"),
}


def create_slow_table(server, table):
    create_table(server, table)
    on_its_own(server, "CREATE TRIGGER %s_SLOW FOR %s BEFORE INSERT AS "
                       "DECLARE I INTEGER = 0; "
                       "BEGIN IF (NEW.A = 3) THEN WHILE (I < 600000000) DO I = I + 1; END"
               % (table, table))


# With autocommit on (the default), the server is killed while the call waits
# on it: the call reports the loss, and close() then ends what the client
# holds without a word and lets go of the socket, pooled or not.
@pytest.mark.parametrize("pool", [False, True], ids=["unpooled", "pooled"])
@pytest.mark.parametrize("road", list(LONG_CALLS))
def test_close_after_the_server_died_during_a_call(server, road, pool):
    table = "K%d_%d" % (list(LONG_CALLS).index(road), int(pool))
    create_slow_table(server, table)
    interbase.connection_pool.enabled = pool
    try:
        before = sockets()
        con = interbase.connect("Database=%s;%s;PoolId=%d" % (server.db, login(), 940 + int(pool)))
        cur = con.cursor()
        assert sockets() == before + 1
        watcher = watch(server, server.process.pid, signal.SIGKILL)
        try:
            with pytest.raises(interbase.OperationalError):
                LONG_CALLS[road](cur, table)
        finally:
            assert watcher.wait(60) == 0
            restart_when_dead(server)
        close_lets_go(con, before)
    finally:
        interbase.connection_pool.enabled = False
    assert rows_in(server, table) == 0


# The client library ends the process's attachments itself: Firebird's
# client, under the stand-in, does so when it is shut down; here fb_shutdown
# does so at once, on a local database (over TCP Firebird's client crashes
# inside it: a limit of the stand-in, docs/developing.md), in an interpreter
# of its own, as the client's later connects are refused. The next call
# reports the loss as OperationalError, and close() ends what is left
# without a word.
SHUT_DOWN = CHILD_HELPERS + r"""
import ctypes, json, sys
import interbase
pool = sys.argv[1] == "1"
# The child's own database, made by its own engine.
text = "Database=%s;Client Library=%s" % (make_database(), client_library())
setup = interbase.connect(text)
setup.cursor().execute("CREATE PROCEDURE SLOW RETURNS (N INTEGER) AS BEGIN N = 1; SUSPEND; END")
setup.commit()
setup.close()
interbase.connection_pool.enabled = pool
con = interbase.connect(text + ";PoolId=950;DisablePooling=%s" % (not pool))
cur = con.cursor()
cur.execute("SELECT N FROM SLOW ROWS 1")
out = {"rows": cur.fetchall()}
stand_in()
firebird = ctypes.CDLL("libfbclient.so.2")
out["shutdown"] = firebird.fb_shutdown(0, 1)
try:
    cur.execute("SELECT 1 FROM RDB$DATABASE")
    out["next"] = None
except interbase.OperationalError:
    out["next"] = "OperationalError"
try:
    con.close()
    out["close"] = None
except Exception as error:
    out["close"] = [type(error).__name__, str(error)]
try:
    con.cursor()
except interbase.InterfaceError as error:
    out["closed"] = str(error)
print(json.dumps(out))
"""


@pytest.mark.parametrize("pool", [False, True], ids=["unpooled", "pooled"])
def test_close_after_the_client_ended_the_attachment(pool):
    result = subprocess.run([sys.executable, "-c", SHUT_DOWN, str(int(pool))],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr[-3000:]
    out = json.loads(result.stdout.splitlines()[-1])
    assert out == {"rows": [[1]], "shutdown": 0, "next": "OperationalError", "close": None,
                   "closed": "connection is closed"}
