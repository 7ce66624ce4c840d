# A fork never waits on the network. The pool's thread checks idle
# connections every 30 s and detaches expired ones, whatever `validate`
# says; a server that stops answering (SIGSTOP: its socket stays open) holds
# that thread inside the client. Forks made then return within the bound,
# and each child either works (it was forked before the call began) or
# refuses every client call saying why, never hangs; the parent goes on once
# the server answers again.
import json
import os
import subprocess
import sys

import pytest

import server_support
from conftest import client_library
from test_fault_walk import CHILD_HELPERS

# The pool's first pass comes 30 s after its first use, the shortest wait
# the pool's settings allow; the cases run side by side (pytest.cmake).
STOPPED_PASS = CHILD_HELPERS + r"""
import json, os, signal, time
import interbase

interbase.connection_pool.enabled = True
settings = interbase.connection_pool[7]
if CASE == "detach":
    settings.lifetime = 1000      # expired at the first pass, which detaches it
pooled = REMOTE + ";PoolId=7"
start = time.monotonic()          # the pool's thread starts with the first pooled connect
idle = interbase.connect(pooled)
idle.cursor().execute("SELECT 1 FROM RDB$DATABASE")
victim = interbase.connect(pooled)
idle.close()                      # idle in the pool from now on
if CASE == "validation":
    # A connection of the pool found lost makes the next pass check the
    # idle ones (the server ends the victim's attachment).
    cur = victim.cursor()
    cur.execute("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")
    attachment = cur.fetchall()[0][0]
    killer = interbase.connect(REMOTE + ";DisablePooling=True")
    killer.cursor().execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %d"
                            % attachment)
    killer.commit()
    killer.close()
    try:
        cur.execute("SELECT 1 FROM RDB$DATABASE")
        raise SystemExit("the ended attachment answered")
    except interbase.OperationalError:
        pass
victim.close()

forks = []


def fork_once():
    '''One fork: how long it took, and what the child's own client call met
    (nothing listens on port 1), read from a pipe with a bound.'''
    read, write = os.pipe()
    began = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        try:
            interbase.connect(ABSENT).close()
            met = "connected"
        except interbase.Error as error:
            met = str(error)
        os.write(write, met.encode())
        os._exit(0)
    took = time.monotonic() - began
    os.close(write)
    status = wait_for_child(pid, 10)
    with os.fdopen(read) as pipe:
        met = pipe.read()
    forks.append({"took": took, "status": status, "met": met})
    return met


os.kill(SERVER, signal.SIGSTOP)
try:
    time.sleep(max(0, start + 29 - time.monotonic()))
    split = 0
    while split < 5 and time.monotonic() < start + 50:
        split += "inside a call of the client library" in fork_once()
finally:
    os.kill(SERVER, signal.SIGCONT)

# The parent carries on: the pool's call ends, and new work is stored whole.
con = interbase.connect(pooled)
cur = con.cursor()
cur.execute("RECREATE TABLE BOUND_%s (A INTEGER)" % CASE.upper())
con.commit()
cur.executemany("INSERT INTO BOUND_%s VALUES (?)" % CASE.upper(), [(i,) for i in range(50)])
con.commit()
cur.execute("SELECT COUNT(*), SUM(A) FROM BOUND_%s" % CASE.upper())
print(json.dumps({"forks": forks, "rows": list(cur.fetchall()[0])}), flush=True)
con.close()
"""


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("bound.fdb")


def remote(server, port=None):
    where = "127.0.0.1/%d:%s" % (port, server.db) if port else server.db
    return "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
        where, server_support.USER, server_support.PASSWORD, client_library())


@pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's allocator is not fork-safe beside an "
                           "allocating thread (the pool's)")
@pytest.mark.parametrize("case", ["validation", "detach"])
def test_forks_while_the_pools_thread_waits_on_a_stopped_server(server, case):
    code = "CASE = %r\nREMOTE = %r\nABSENT = %r\nSERVER = %d\n" % (
        case, remote(server), remote(server, 1) + ";DisablePooling=True",
        server.process.pid) + STOPPED_PASS
    env = dict(os.environ)
    if env.get("LSAN_OPTIONS"):
        env["LSAN_OPTIONS"] += ":detect_leaks=0"
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=150, env=env)
    assert result.returncode == 0, result.stdout + result.stderr[-3000:]
    out = json.loads(result.stdout.splitlines()[-1])
    forks = out["forks"]
    split = [f for f in forks if "inside a call of the client library" in f["met"]]
    # The pass reached the stopped server, and the forks made while it
    # waited there were not held by it.
    assert len(split) == 5, forks
    assert max(f["took"] for f in forks) < 1.0, forks
    for f in forks:
        assert f["status"] == 0, f
        if f in split:
            # Why, and what to do instead.
            assert "spawn or forkserver" in f["met"], f
        else:
            # Forked before the pass began: the child's own call ran.
            assert "fork" not in f["met"] and f["met"] != "connected", f
    assert out["rows"] == [50, sum(range(50))]
