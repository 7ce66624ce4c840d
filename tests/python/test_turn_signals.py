# A signal ends a wait for a connection's turn as it ends a wait for one of
# the interpreter's own locks: the main thread, waiting while a daemon
# thread's call is held inside Python code that never ends (a codec's
# profile function, a row given as a generator), runs the signal's handlers
# at once. A handler that raises ends the wait with its exception, the
# waiting call unrun and the calls queued behind it in their order; one that
# returns lets the call wait on and then run; a call the handler makes on a
# connection another thread holds is refused. At the exit, a signal handler's
# call waits for a call of a thread the exit joins, and is refused where the
# exit joins no thread holding the turn (a daemon, a thread started through
# _thread) or where a daemon's call waits for the turn before it. After a
# wait for the turn a signal broke, no call of the client comes with errno
# at EINTR, which that wait leaves (the stand-in counts such calls:
# ibtest_interrupted_calls, read at the child's exit). Each child runs
# within a bound; what it stored is read on a second connection.
import json
import os
import signal
import subprocess
import sys

import pytest

import server_support
from conftest import client_library
from test_fault_walk import CHILD_HELPERS

TABLE = "CREATE TABLE SIG (A INTEGER, S VARCHAR(10) CHARACTER SET WIN1252);\n"
CHILD_BOUND = 60

# What every child has: the connection, and a hold of its turn by a call of
# another thread, inside Python code the call runs, until `release` is set.
# The holding thread tells a thread's wait (the main thread's, the signal
# handler's) from the frames before it sends the signal: the thread's
# innermost frame is the function whose one line is the waiting call, seen
# twice.
SHARED = CHILD_HELPERS + r"""
import _thread, atexit, json, os, signal, sys, threading, time

# Registered first, so run last: after the calls the exit makes.
atexit.register(lambda: report(["interrupted", stand_in().ibtest_interrupted_calls()]))
import interbase

con = interbase.connect(REMOTE + ";Character Set=WIN1252;Autocommit=" + str(AUTOCOMMIT))
INSERT = "INSERT INTO SIG (A, S) VALUES (?, ?)"
holding, release = threading.Event(), threading.Event()


def report(what):
    print(json.dumps(what), flush=True)


def hold(when_held):
    wait_at = {"codec": "encode", "row": "row"}[HOLD]

    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_name == wait_at:
            sys.setprofile(None)
            holding.set()
            when_held()
            release.wait()

    def row():
        yield KEY + 1
        yield "b"

    sys.setprofile(profile)
    con.cursor().executemany(INSERT, [(KEY, "caf\u00e9"), row()])


def outcome(call):
    try:
        call()
        return "ran"
    except interbase.Error as error:
        return [type(error).__name__, str(error)]
"""

WAITING = SHARED + r"""
class Left(Exception):
    pass


def on_signal(number, frame):
    report("handler")
    if HANDLER == "exit":
        sys.exit(5)
    if HANDLER == "raise":
        raise Left()
    if HANDLER == "call":
        # Refused: its thread waits for the turn another thread holds.
        con.cursor().execute(INSERT, (KEY + 8, "h"))
    release.set()


def waiting_call():
    con.cursor().execute(INSERT, (KEY + 5, "e"))


def queued_call():
    con.cursor().execute(INSERT, (KEY + 6, "f"))


def send():
    waits_in("waiting_call")
    if HANDLER in ("raise", "call"):
        # A call queued behind the main thread's.
        queued.start()
        waits_in("queued_call")
    os.kill(os.getpid(), getattr(signal, SIGNAL))


queued = threading.Thread(target=queued_call)
# Ctrl-C's handler set again: a process started in the background may have
# been given SIGINT ignored.
signal.signal(getattr(signal, SIGNAL),
              signal.default_int_handler if HANDLER == "default" else on_signal)
threading.Thread(target=hold, args=(send,), daemon=True).start()
holding.wait(30)
try:
    waiting_call()
    report("waited")
except BaseException as error:
    report(type(error).__name__ if not isinstance(error, interbase.Error)
           else [type(error).__name__, str(error)])
    if not isinstance(error, (Left, interbase.Error)):
        raise
    # The call that left the queue is not run, and the one behind it runs
    # once the held call ends; a later call of this thread waits its turn.
    release.set()
    queued.join(30)
    con.cursor().execute(INSERT, (KEY + 7, "g"))
    report("after")
"""

# (signal, its handler, what the main thread reports, the exit status, the
# keys stored.) Only the held call's rows and the waiting call's key 5, the
# call queued behind it (6), a later call (7) and the handler's own call (8)
# can be stored.
WAIT_CASES = [
    ("SIGTERM", "exit", ["handler", "SystemExit"], 5, []),
    ("SIGINT", "default", ["KeyboardInterrupt"], -signal.SIGINT, []),
    ("SIGUSR1", "raise", ["handler", "Left", "after"], 0, [0, 1, 6, 7]),
    ("SIGUSR1", "call",
     ["handler", ["ProgrammingError", "the connection is in use by a running call"], "after"],
     0, [0, 1, 6, 7]),
    ("SIGUSR1", "return", ["handler", "waited"], 0, [0, 1, 5]),
]

# At the exit: the main code has ended, and the exit joins the threads. A
# thread held inside its call (a threading thread, a daemon, or one started
# through _thread) sends the signal once the main thread is stopped; the
# handler's call and commit then wait for it, or are refused. A thread the
# exit joins keeps it in that phase until the handler has run.
AT_EXIT = SHARED + r"""
handled, ready = threading.Event(), threading.Event()


def on_signal(number, frame):
    report(outcome(handler_call))
    handled.set()


def handler_call():
    con.cursor().execute(INSERT, (KEY + 3, "d"))
    con.commit()


def queued_call():
    con.cursor().execute(INSERT, (KEY + 4, "q"))


def send():
    if QUEUED:
        # A daemon's call waits for the turn before the handler's (started
        # before the exit, which starts no thread).
        threading.Thread(target=queued_call, daemon=True).start()
        waits_in("queued_call")
    ready.set()
    while threading.main_thread().is_alive():
        time.sleep(0.01)
    os.kill(os.getpid(), getattr(signal, SIGNAL))
    if HOLDER == "worker":
        if QUEUED:
            handled.wait(30)
        else:
            waits_in("handler_call")
        release.set()


signal.signal(getattr(signal, SIGNAL), on_signal)
{"worker": lambda: threading.Thread(target=hold, args=(send,)).start(),
 "daemon": lambda: threading.Thread(target=hold, args=(send,), daemon=True).start(),
 "_thread": lambda: _thread.start_new_thread(hold, (send,))}[HOLDER]()
ready.wait(30)
if HOLDER != "worker":
    threading.Thread(target=handled.wait, args=(30,)).start()
"""

# A handler forks while the main thread waits: in the child the wait ends
# (the calls it waited for did not come along) and the call is refused, the
# connection being the parent's; the parent waits on, then runs its call.
FORKS = SHARED + r"""
PARENT = os.getpid()


def on_signal(number, frame):
    child = os.fork()
    if child == 0:
        return
    release.set()
    for _ in range(CHILD_BOUND * 10):
        ended, status = os.waitpid(child, os.WNOHANG)
        if ended:
            report(["child", os.waitstatus_to_exitcode(status)])
            return
        time.sleep(0.1)
    os.kill(child, signal.SIGKILL)


def waiting_call():
    con.cursor().execute(INSERT, (KEY + 5, "e"))


def send():
    waits_in("waiting_call")
    os.kill(os.getpid(), signal.SIGUSR1)


signal.signal(signal.SIGUSR1, on_signal)
threading.Thread(target=hold, args=(send,), daemon=True).start()
holding.wait(30)
try:
    waiting_call()
    report("waited")
except interbase.Error as error:
    report([os.getpid() == PARENT, type(error).__name__, str(error)])
    if os.getpid() != PARENT:
        os._exit(3)
"""

IN_USE = ["ProgrammingError", "the connection is in use by a running call"]
# (the signal, the thread holding the turn, whether a daemon's call waits
# before the handler's, what the handler's call meets, the keys stored.)
EXIT_CASES = [
    ("SIGTERM", "worker", False, "ran", [0, 1, 3]),
    ("SIGALRM", "worker", False, "ran", [0, 1, 3]),
    ("SIGTERM", "worker", True, IN_USE, []),
    ("SIGTERM", "daemon", False, IN_USE, []),
    ("SIGTERM", "_thread", False, IN_USE, []),
]


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("signals.fdb", TABLE)


def remote(server):
    return "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
        server.db, server_support.USER, server_support.PASSWORD, client_library())


def run_child(server, script, key, leak_check=True, **names):
    """Runs script with names and KEY set; its status, its reports, and the
    keys stored from KEY on, read on a second connection."""
    names.update(KEY=key, REMOTE=remote(server))
    code = "".join("%s = %r\n" % item for item in names.items()) + script
    env = dict(os.environ)
    if not leak_check:
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                           timeout=CHILD_BOUND, env=env)
    import interbase
    con = interbase.connect(remote(server) + ";DisablePooling=True")
    cur = con.cursor()
    cur.execute("SELECT A FROM SIG WHERE A BETWEEN ? AND ? ORDER BY A", (key, key + 9))
    keys = [row[0] - key for row in cur.fetchall()]
    con.close()
    return child, [json.loads(line) for line in child.stdout.splitlines()], keys


@pytest.mark.parametrize("hold", ["codec", "row"])
@pytest.mark.parametrize("sent, handler, reports, status, keys", WAIT_CASES,
                         ids=[case[0] + "-" + case[1] for case in WAIT_CASES])
def test_a_signal_ends_a_wait_for_the_turn_as_its_handler_says(
        server, hold, sent, handler, reports, status, keys):
    key = 100 + 10 * (2 * WAIT_CASES.index((sent, handler, reports, status, keys))
                      + ["codec", "row"].index(hold))
    child, met, stored = run_child(server, WAITING, key, HOLD=hold, SIGNAL=sent,
                                   HANDLER=handler, AUTOCOMMIT=True)
    assert child.returncode == status, child.stdout + child.stderr[-3000:]
    assert met == reports + [["interrupted", 0]], child.stderr[-3000:]
    assert stored == keys


@pytest.mark.parametrize("sent, holder, queued, met, keys", EXIT_CASES,
                         ids=[case[0] + "-" + case[1] + ("-daemon-queued" if case[2] else "")
                              for case in EXIT_CASES])
def test_a_signal_handlers_call_at_the_exit_waits_for_a_thread_the_exit_joins(
        server, sent, holder, queued, met, keys):
    key = 10 * EXIT_CASES.index((sent, holder, queued, met, keys))
    # The queued daemon's call may end while the interpreter finishes, which
    # parks the thread: what it holds is never freed, so no leak check.
    child, reports, stored = run_child(server, AT_EXIT, key, leak_check=not queued, HOLD="row",
                                       SIGNAL=sent, HOLDER=holder, QUEUED=queued,
                                       AUTOCOMMIT=False)
    assert child.returncode == 0, child.stdout + child.stderr[-3000:]
    # The handler runs, and its call comes, with errno as the exit's join
    # the signal broke left it (EINTR on some versions): the interpreter's,
    # not the module's, so not looked at here.
    assert reports[:-1] == [met] and reports[-1][0] == "interrupted", child.stderr[-3000:]
    assert stored == keys


def test_a_child_a_handler_forks_during_a_wait_is_refused_not_hung(server):
    child, reports, stored = run_child(server, FORKS, 200, HOLD="row", AUTOCOMMIT=True,
                                       CHILD_BOUND=CHILD_BOUND)
    assert child.returncode == 0, child.stdout + child.stderr[-3000:]
    refused = [False, "InterfaceError", "the connection was made by another process; open a "
               "new connection in this one, through a server: a forked process opens no "
               "local database"]
    assert reports == [refused, ["child", 3], "waited", ["interrupted", 0]], child.stderr[-3000:]
    assert stored == [0, 1, 5]
