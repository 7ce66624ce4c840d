# The interpreter's exit never waits on the network. At the exit the module
# closes the connections left open and the pools' idle ones, and stops the
# pools' threads, waiting for that work no longer than a fork waits for the
# module's threads; a server that stops answering (SIGSTOP: its sockets stay
# open) is then left to the operating system, which closes the sockets as
# for a killed process. Each child ends while the server is still stopped,
# with the status it gave sys.exit, and afterwards what it committed is
# there and what it left open is not.
import json
import os
import select
import signal
import subprocess
import sys
import time

import pytest

import server_support
from conftest import client_library
from test_fault_walk import CHILD_HELPERS

# Bounds, never expectations. A child whose exit waited on the stopped server
# would still run when the stop ends; one that did not ends before. The
# pool's first pass comes 30 s after its first use.
STOP_HOLD = 150
READY_BOUND = 120

# CASE: "pooled" (used and closed: idle in the pool), "pooled_open" (one
# idle, one left open with work not committed), "unpooled_open" (the same
# without a pool), "unpooled" (everything closed, no pool), "detach" (the
# pool's thread inside the detach of an expired idle connection).
CHILD = CHILD_HELPERS + r"""
import json, sys, time
import interbase

table = "EXIT_" + CASE.upper()
interbase.connection_pool.enabled = CASE not in ("unpooled", "unpooled_open")
if CASE == "detach":
    interbase.connection_pool.lifetime = 1000
con = interbase.connect(REMOTE, Autocommit=False)
cur = con.cursor()
cur.execute("INSERT INTO %s VALUES (1)" % table)
con.commit()
if CASE.endswith("_open"):
    idle = interbase.connect(REMOTE)
    idle.close()
    cur.execute("INSERT INTO %s VALUES (2)" % table)  # left open
else:
    con.close()


def detaches():
    return stand_in().ibtest_calls(b"isc_detach_database")


before = detaches()
print(json.dumps({"detaches": before}), flush=True)
sys.stdin.readline()  # the server is stopped now
if CASE == "detach":
    # The pool's pass has begun the detach of the expired connection, on the
    # stopped server (the stand-in counts a call as it comes in).
    while detaches() == before:
        time.sleep(0.01)
print(json.dumps({"detaches": detaches()}), flush=True)
sys.exit(7)
"""

CASES = ["pooled", "pooled_open", "unpooled_open", "unpooled", "detach"]


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("exit.fdb", "".join(
        "CREATE TABLE EXIT_%s (A INTEGER);\n" % case.upper() for case in CASES)
        + "CREATE TABLE EXIT_HELD (A INTEGER, S VARCHAR(10) CHARACTER SET WIN1252);\n")


def remote(server):
    return "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
        server.db, server_support.USER, server_support.PASSWORD, client_library())


def read_line(child, bound):
    """The next line the child writes, within a bound ("" when none came)."""
    if not select.select([child.stdout], [], [], bound)[0]:
        return ""
    return child.stdout.readline()


@pytest.fixture(scope="module", name="ended")
def ended_fixture(server):
    """Every case's child, ended while the server was stopped: by case, its
    status, whether it ended before the stop did, its two reports and its
    error output; then the rows each case's table holds, read once the
    server runs again."""
    children = {}
    for case in CASES:
        children[case] = subprocess.Popen(
            [sys.executable, "-c", "CASE = %r\nREMOTE = %r\n" % (case, remote(server)) + CHILD],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out = {case: {"reports": [], "ended_stopped": False} for case in CASES}
    stopped = False
    try:
        for case, child in children.items():
            line = read_line(child, READY_BOUND)
            assert line, case + " never got ready: " + child.stderr.read()[-3000:]
            out[case]["reports"].append(json.loads(line))
        os.kill(server.process.pid, signal.SIGSTOP)
        stopped = True
        for child in children.values():
            child.stdin.write("go\n")
            child.stdin.flush()
        # The server stays stopped until every child has ended, or the bound
        # has passed: a child still running then hangs on it.
        running = set(CASES)
        held_until = time.monotonic() + STOP_HOLD
        while running and time.monotonic() < held_until:
            for case in list(running):
                if children[case].poll() is not None:
                    out[case]["ended_stopped"] = True
                    running.discard(case)
            time.sleep(0.05)
    finally:
        if stopped:
            os.kill(server.process.pid, signal.SIGCONT)
        for case, child in children.items():
            try:
                stdout, stderr = child.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                child.kill()
                stdout, stderr = child.communicate()
            out[case]["status"] = child.returncode
            out[case]["reports"] += [json.loads(line) for line in stdout.splitlines() if line]
            out[case]["stderr"] = stderr[-3000:]
    import interbase
    con = interbase.connect(remote(server) + ";DisablePooling=True")
    cur = con.cursor()
    for case in CASES:
        cur.execute("SELECT A FROM EXIT_%s ORDER BY A" % case.upper())
        out[case]["rows"] = [row[0] for row in cur.fetchall()]
    con.close()
    return out


@pytest.mark.parametrize("case", CASES)
def test_the_exit_does_not_wait_on_a_stopped_server(ended, case):
    out = ended[case]
    assert out["ended_stopped"], "the exit waited on the stopped server: %r" % out
    # The status sys.exit gave, and everything the child wrote.
    assert out["status"] == 7, out
    assert len(out["reports"]) == 2, out
    # What was committed is there; what was left open went with the process.
    assert out["rows"] == [1], out
    if case == "detach":
        # The pool's thread was inside its detach when the exit came.
        before, at_exit = out["reports"]
        assert at_exit["detaches"] > before["detaches"], out


# Once the exit has begun (the threads joined, the exit handlers running), a
# call on a connection whose turn another thread holds is refused at once:
# that thread (a daemon) never runs again. A daemon thread's call is held
# inside its own code, a codec's profile function or a row given as a
# generator, for longer than the child's bound; the exit handler's call is
# refused, and the child ends with its status. Released while the exit joins
# the threads, the held call ends, the call of a thread being joined waits
# for it and runs, and the exit handler's close finds the connection free.
HELD = CHILD_HELPERS + r"""
import atexit, json, sys, threading, time
import interbase

con = interbase.connect(REMOTE + ";Character Set=WIN1252")
cur = con.cursor()
INSERT = "INSERT INTO EXIT_HELD (A, S) VALUES (?, ?)"
holding, release = threading.Event(), threading.Event()


def hold():
    wait_at = {"codec": "encode", "row": "row"}[HOLD]

    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_name == wait_at:
            sys.setprofile(None)
            holding.set()
            release.wait(HOLD_BOUND)

    def row():
        yield KEY + 1
        yield "b"

    sys.setprofile(profile)
    con.cursor().executemany(INSERT, [(KEY, "caf\u00e9"), row()])


def join_phase_call():
    # Called once the exit has begun: the main thread is stopped, and joins
    # this one.
    while threading.main_thread().is_alive():
        time.sleep(0.01)

    # The held call goes on once this one, on its way to the queue, asks
    # whether the exit has begun.
    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_name == "main_thread":
            sys.setprofile(None)
            release.set()

    sys.setprofile(profile)
    cur.execute(INSERT, (KEY + 2, "c"))


def at_exit():
    try:
        {"close": con.close, "execute": lambda: cur.execute(INSERT, (KEY + 3, "d"))}[AT_EXIT]()
        met = "ran"
    except interbase.Error as error:
        met = [type(error).__name__, str(error)]
    print(json.dumps(met), flush=True)


threading.Thread(target=hold, daemon=True).start()
holding.wait(30)
if JOINED:
    threading.Thread(target=join_phase_call).start()
atexit.register(at_exit)
sys.exit(7)
"""

IN_USE = ["ProgrammingError", "the connection is in use by a running call"]
# (where the daemon's call is held, the exit handler's call, whether a
# thread being joined releases it, what the exit handler's call meets, the
# keys stored.)
HELD_CASES = [
    ("codec", "close", False, IN_USE, []),
    ("codec", "execute", False, IN_USE, []),
    ("row", "close", False, IN_USE, []),
    ("row", "close", True, "ran", [0, 1, 2]),
    ("codec", "execute", True, "ran", [0, 1, 2, 3]),
]
# The daemon's call is held longer than the child may take to exit.
HOLD_BOUND = 60
HELD_EXIT_BOUND = 30


@pytest.mark.parametrize("hold, at_exit, joined, met, keys", HELD_CASES,
                         ids=["-".join(case[:2]) + ("-released" if case[2] else "")
                              for case in HELD_CASES])
def test_an_exit_handlers_call_is_refused_while_a_daemons_call_holds_the_turn(
        server, hold, at_exit, joined, met, keys):
    key = 10 * HELD_CASES.index((hold, at_exit, joined, met, keys))
    code = "HOLD = %r\nAT_EXIT = %r\nJOINED = %r\nKEY = %d\nHOLD_BOUND = %d\nREMOTE = %r\n" % (
        hold, at_exit, joined, key, HOLD_BOUND, remote(server)) + HELD
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                           timeout=HELD_EXIT_BOUND)
    assert child.returncode == 7, child.stdout + child.stderr[-3000:]
    assert [json.loads(line) for line in child.stdout.splitlines()] == [met], child.stderr
    import interbase
    con = interbase.connect(remote(server) + ";DisablePooling=True")
    cur = con.cursor()
    cur.execute("SELECT A FROM EXIT_HELD WHERE A BETWEEN ? AND ? ORDER BY A", (key, key + 9))
    assert [row[0] - key for row in cur.fetchall()] == keys
    con.close()


# A call the exit leaves inside the module keeps what its frames refer to.
# A daemon thread's call holds the turn inside its codec (a profile function
# on `encode`) and another daemon's call waits for it when the main thread
# exits. The first one's wait ends only once the exit's close has reached a
# connection made after the held one (the close goes in the order they were
# made): the server's answer to that close is the first thing its socket
# has to read. The interpreter has finished by then, and the thread, wanting
# its lock back, is ended by it, its frames unwound (their guards run) while
# the exit goes on; or it waits for good. Either way the held connection,
# its cursors and their parameters must still be whole. Without autocommit
# no guard takes work back through the client: on the stack an ending
# leaves poisoned, the sanitizer would report such a call falsely.
PARKED = CHILD_HELPERS + r"""
import os, select, sys, threading
import interbase

INSERT = "INSERT INTO EXIT_HELD (A, S) VALUES (?, ?)"


def sockets():
    found = set()
    for name in os.listdir("/proc/self/fd"):
        try:
            if os.readlink("/proc/self/fd/" + name).startswith("socket:"):
                found.add(int(name))
        except OSError:
            pass
    return found


held = interbase.connect(REMOTE + ";Character Set=WIN1252;DisablePooling=True", Autocommit=False)
made = sockets()
later = interbase.connect(REMOTE + ";DisablePooling=True")
hung_up = sockets() - made
assert len(hung_up) == 1, hung_up
hung_up = hung_up.pop()
holding, queueing = threading.Event(), threading.Event()


def hold():
    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_name == "encode":
            sys.setprofile(None)
            holding.set()
            select.select([hung_up], [], [])

    sys.setprofile(profile)
    held.cursor().execute(INSERT, (KEY, "caf\u00e9"))


def wait_for_turn():
    # The call asks whether the exit has begun on its way to the queue.
    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_name == "main_thread":
            sys.setprofile(None)
            queueing.set()

    sys.setprofile(profile)
    held.cursor().execute(INSERT, (KEY + 1, "b"))


threading.Thread(target=hold, daemon=True).start()
assert holding.wait(60)
threading.Thread(target=wait_for_turn, daemon=True).start()
assert queueing.wait(60)
print("parked", flush=True)
sys.exit(7)
"""


def test_the_exit_frees_nothing_a_call_it_leaves_holds(server):
    for key in range(100, 110):
        code = "KEY = %d\nREMOTE = %r\n" % (key, remote(server)) + PARKED
        child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                               timeout=HELD_EXIT_BOUND)
        assert (child.returncode, child.stdout) == (7, "parked\n"), child.stderr[:3000]
        assert "Sanitizer" not in child.stderr, child.stderr[-3000:]
