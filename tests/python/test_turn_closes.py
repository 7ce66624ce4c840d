# A signal changes only the wait it interrupts: after a signal reaches a
# thread waiting for a connection's turn, and after a storm of signals across
# threads calling on two connections, every call that answered stored its
# rows and nothing else, close() returns and the attachment is gone, and the
# client never had two calls inside it on one attachment at once (the
# stand-in client counts each call that comes on an attachment while another
# is inside on it: ibtest_overlapping_calls). The client's calls find errno
# as the program left it: the stand-in counts the calls that come with
# errno at EINTR (ibtest_interrupted_calls), which a wait a signal broke
# leaves, and none comes after the module's own interrupted wait; a call
# the program makes with EINTR left (by its own wait, or set on purpose)
# returns, on every road to the client. On a local database (the engine in
# the process, which spun in a call that came with EINTR) and over TCP; each
# child runs within a bound, and what it reports is written after the calls
# watched (a write clears errno).
import json
import os
import subprocess
import sys

import pytest

import server_support
from conftest import client_library

TABLE = "CREATE TABLE TURNS (A INTEGER, S VARCHAR(10), B BLOB SUB_TYPE TEXT)"
CHILD_BOUND = 120

# What every child has: DSN, a database of the road with TURNS in it (a
# local one made here, or the server's), and the checks after the close.
SHARED = r"""
import ctypes, json, os, random, signal, subprocess, sys, threading, time
sys.path.insert(0, HELPERS)
from client_support import embedded_with, stand_in, wait_for_child, waits_in
import interbase

DSN = embedded_with(TABLE) if ROAD == "local" else REMOTE
INSERT = "INSERT INTO TURNS (A, S) VALUES (?, ?)"
PARENT = os.getpid()


def report(what):
    # One write a line: a child forked from this process writes to the same
    # pipe, and print writes a line's text and its end apart when unbuffered.
    os.write(1, (json.dumps(what) + "\n").encode())


# An attach from another process: the engine of this one opens a local
# database for itself alone, so it succeeds only once this process let go.
PROBE = '''
import sys, interbase
try:
    interbase.connect(sys.argv[1]).close()
    print("free")
except interbase.Error as error:
    print("held")
'''


def attachments_of_this_process(con):
    cur = con.cursor()
    cur.execute("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = ?", (os.getpid(),))
    return cur.fetchall()[0][0]


def after_close():
    # Whether this process still holds an attachment but for the one asking,
    # then what is stored, read on a fresh connection.
    if ROAD == "local":
        report(subprocess.run([sys.executable, "-c", PROBE, DSN], capture_output=True,
                              text=True, timeout=60).stdout.strip())
    check = interbase.connect(DSN)
    if ROAD == "tcp":
        report("free" if attachments_of_this_process(check) == 1 else "held")
    cur = check.cursor()
    cur.execute("SELECT A FROM TURNS WHERE A BETWEEN ? AND ? ORDER BY A", (KEY, KEY + SPAN - 1))
    stored = [row[0] - KEY for row in cur.fetchall()]
    check.close()
    report(["overlaps", stand_in().ibtest_overlapping_calls()])
    report(["interrupted", stand_in().ibtest_interrupted_calls()])
    return stored


# A daemon thread's call (hold) holds the turn of the connection con inside
# a row it is given, from holding set until release is.
holding, release = threading.Event(), threading.Event()


def row():
    yield KEY + 1
    holding.set()
    release.wait(30)
    yield "b"


def hold():
    con.cursor().executemany(INSERT, [(KEY, "a"), row()])
"""

# A daemon thread's call holds the turn inside a row it is given (a
# generator) while the main thread's call waits for it; a signal reaches the
# main thread during the wait, and its handler returns: a Python handler, a
# C handler that runs no Python code (installed through ctypes, the system
# call it breaks not restarted), or a handler that forks; or, with no
# signal, a profile function forks from the first Python code the waiting
# call runs (the question the exit asks before the call queues). The held
# call then ends, the waiting one runs, and the connection closes. A child
# forked during the wait, or on its way to it, finds the turn free (the
# calls it waited for did not come along): its call is refused, the
# connection being the parent's, and its close lets go of it without a
# client call.
WAIT = SHARED + r"""
con = interbase.connect(DSN)
# Made first: making a cursor takes the turn too.
cur = con.cursor()
handled = threading.Event()
children = []


def on_signal(number, frame):
    if HANDLER in ("fork", "profile"):
        child = os.fork()
        if child == 0:
            return
        children.append(child)
    # Run on the main thread, whose call still waits for the held one.
    if not release.is_set():
        report("handled in the wait")
    handled.set()


def profile(frame, event, arg):
    if event == "call":
        sys.setprofile(None)
        on_signal(None, frame)


if HANDLER == "c":
    libc = ctypes.CDLL(None, use_errno=True)
    libc.signal.restype = ctypes.c_void_p
    libc.signal.argtypes = [ctypes.c_int, ctypes.c_void_p]
    libc.signal(signal.SIGUSR1, ctypes.cast(libc.getpid, ctypes.c_void_p).value)
    libc.siginterrupt(signal.SIGUSR1, 1)
elif HANDLER != "profile":
    signal.signal(signal.SIGUSR1, on_signal)


def waiting_call():
    con.cursor().execute(INSERT, (KEY + 5, "e"))


def send():
    if HANDLER != "profile":
        waits_in("waiting_call")
        signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)
    # A Python handler runs before the held call ends; a C handler has run
    # once the signal is sent, its thread woken.
    handled.wait(1 if HANDLER == "c" else 30)
    time.sleep(0.2)
    release.set()


threading.Thread(target=hold, daemon=True).start()
holding.wait(30)
threading.Thread(target=send, daemon=True).start()
try:
    if HANDLER == "profile":
        sys.setprofile(profile)
        # Called here, not from a function: the first Python code run from
        # here on is what the call runs itself.
        cur.execute(INSERT, (KEY + 5, "e"))
    else:
        waiting_call()
    report("waited")
except interbase.Error as error:
    report(["in child" if os.getpid() != PARENT else "in parent", type(error).__name__])
    con.close()
    report(["in child", "let go"])
    os._exit(3)
con.close()
report("closed")
report(after_close())
for child in children:
    status = wait_for_child(child, 60)
    report(["child", status if status == "hung" else os.waitstatus_to_exitcode(status)])
"""

# The main thread's close() waits for the turn a daemon thread's call holds
# inside a row it is given; a signal reaches the main thread during the
# wait, and its handler, which only counts (an Event set, or a write, would
# leave errno changed), returns. The held call ends, and the close runs at
# once: its calls find errno as the program left it.
WAIT_CLOSE = SHARED + r"""
con = interbase.connect(DSN)
handled = 0


def on_signal(number, frame):
    global handled
    handled += 1


def waiting_close():
    con.close()


def send():
    waits_in("waiting_close")
    signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)
    while not handled:
        time.sleep(0.01)
    release.set()


signal.signal(signal.SIGUSR1, on_signal)
threading.Thread(target=hold, daemon=True).start()
holding.wait(30)
threading.Thread(target=send, daemon=True).start()
waiting_close()
report("closed")
report(after_close())
"""

# Eight threads call on two connections, four on each (an execute, and an
# executemany whose rows a generator gives, sleeping between them), while
# SIGALRM comes from a timer every 0 to 5 ms and SIGUSR1, SIGINT and SIGTERM
# from another process every 0 to 10 ms, each handler only returning. The
# storm ends with the wait for that process, which a signal breaks (the
# process stops once a handler ran during the wait), and at once both
# connections close: the wait, retried, leaves errno at EINTR for the close.
# Every key of a call that answered is stored, and no other. The handlers are
# installed once the connections are made, or before the client library is
# loaded (BEFORE_CLIENT).
STORM_HANDLERS = r"""
import random, signal

# The timer's handler sets it again while the storm lasts. An alarm that
# comes just before the timer is stopped may be handled just after: its
# handler then leaves the timer stopped, or an alarm would outlive the storm
# and end the process at its exit, its handler gone.
storming = True


def on_alarm(number, frame):
    if storming:
        signal.setitimer(signal.ITIMER_REAL, random.uniform(0.0001, 0.005))


# The handlers run but the timer's, on the main thread (Python's handlers
# run there only). Counted, not an Event set: setting one tries its lock,
# which leaves errno at EAGAIN.
other_handled = 0


def on_other(number, frame):
    global other_handled
    other_handled += 1


def install_handlers():
    signal.signal(signal.SIGALRM, on_alarm)
    for number in (signal.SIGUSR1, signal.SIGINT, signal.SIGTERM):
        signal.signal(number, on_other)


if BEFORE_CLIENT:
    install_handlers()
"""

STORM = STORM_HANDLERS + SHARED + r"""
cons = [interbase.connect(DSN) for _ in range(2)]
answered, failed = [], []
deadline = time.monotonic() + 3


def calls(worker):
    con = cons[worker % 2]
    rng = random.Random(worker)
    n = 0
    while time.monotonic() < deadline:
        key = (worker * 100000 + n) * 4
        n += 1
        try:
            if n % 2:
                con.cursor().execute(INSERT, (KEY + key, "x"))
                keys = [key]
            else:
                def rows(key=key):
                    for i in range(3):
                        time.sleep(rng.uniform(0, 0.003))
                        yield (KEY + key + i, "y")
                con.cursor().executemany(INSERT, rows())
                keys = [key, key + 1, key + 2]
        except interbase.Error as error:
            failed.append(str(error))
            continue
        answered.extend(keys)


# Until its input ends (a minute at most).
SENDER = '''
import os, random, signal, sys, threading, time
pid, until = int(sys.argv[1]), time.monotonic() + 60
ended = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), ended.set()), daemon=True).start()
while not ended.is_set() and time.monotonic() < until:
    os.kill(pid, random.choice([signal.SIGUSR1, signal.SIGINT, signal.SIGTERM]))
    time.sleep(random.uniform(0, 0.01))
'''


def end_sender():
    # Once the main thread waits for the sender (inside Popen.wait, whose
    # innermost Python frame is _try_wait on 3.9 to 3.13), a signal breaks
    # that wait: its handler runs there; then the sender stops.
    waits_in("_try_wait")
    before = other_handled
    signal.pthread_kill(threading.main_thread().ident, signal.SIGUSR1)
    while other_handled == before:
        time.sleep(0.01)
    sender.stdin.close()


if not BEFORE_CLIENT:
    install_handlers()
sender = subprocess.Popen([sys.executable, "-c", SENDER, str(os.getpid())],
                          stdin=subprocess.PIPE)
threads = [threading.Thread(target=calls, args=(worker,)) for worker in range(8)]
for thread in threads:
    thread.start()
signal.setitimer(signal.ITIMER_REAL, 0.001)
for thread in threads:
    thread.join()
storming = False
signal.setitimer(signal.ITIMER_REAL, 0)
ender = threading.Thread(target=end_sender)
ender.start()
sender.wait()
for con in cons:
    con.close()
ender.join()
report(["answered", len(answered) > 0, failed[:3]])
report("closed")
report(after_close() == sorted(answered))
"""


# Each road to the client, entered with errno at EINTR, set just before the
# call (as a wait a signal broke leaves it): each returns. A road that asks
# for a second turn of the client (a fetch after its execute) is entered so
# at both. The count of such calls is the program's own here.
ROADS = SHARED + r"""
location = ctypes.CDLL(None).__errno_location
location.restype = ctypes.POINTER(ctypes.c_int)
errno = location().contents  # the main thread's


def with_eintr(call, *args):
    errno.value = 4
    return call(*args)


PROCEDURE = "TWICE_%d" % KEY
setup = interbase.connect(DSN)
setup.cursor().execute("CREATE PROCEDURE %s (X INTEGER) RETURNS (Y INTEGER) AS "
                       "BEGIN Y = 2 * X; END" % PROCEDURE)
setup.commit()
setup.close()
# Presented as InterBase, the server is sent a batch row by row.
os.environ["IB_GDS_SERVER"] = "interbase"
by_rows = interbase.connect(DSN)
by_rows.cursor().execute("SELECT 1 FROM RDB$DATABASE")
del os.environ["IB_GDS_SERVER"]
state = {}
TEXT = "t" * 70000


def connect():
    state["con"] = with_eintr(interbase.connect, DSN + ";Autocommit=False")
    state["cur"] = state["con"].cursor()


def execute():
    with_eintr(state["cur"].execute, INSERT, (KEY, "e"))


def fetch():
    cur = state["cur"]
    with_eintr(cur.execute, "SELECT A FROM TURNS WHERE A = ?", (KEY,))
    return [row[0] - KEY for row in with_eintr(cur.fetchall)]


def executemany_block():
    with_eintr(state["cur"].executemany, INSERT, [(KEY + 1, "m"), (KEY + 2, "m")])


def executemany_rows():
    with_eintr(by_rows.cursor().executemany, INSERT, [(KEY + 3, "r"), (KEY + 4, "r")])


def callproc():
    return list(with_eintr(state["cur"].callproc, PROCEDURE, (21,)))


def blob_write():
    with_eintr(state["cur"].execute, "INSERT INTO TURNS (A, B) VALUES (?, ?)", (KEY + 5, TEXT))


def blob_read():
    cur = state["cur"]
    with_eintr(cur.execute, "SELECT B FROM TURNS WHERE A = ?", (KEY + 5,))
    return with_eintr(cur.fetchone)[0] == TEXT


def commit():
    with_eintr(state["con"].commit)


def rollback():
    state["cur"].execute(INSERT, (KEY + 6, "u"))
    with_eintr(state["con"].rollback)


def close():
    with_eintr(state["con"].close)
    with_eintr(by_rows.close)


for road in ROAD_NAMES:
    answer = globals()[road]()
    report([road, answer])
report(after_close())
"""


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("turns.fdb", TABLE + ";")


def run_child(server, road, script, key, span, **names):
    """Runs script on the road with names and KEY set; its status and its
    reports."""
    names.update(KEY=key, SPAN=span, ROAD=road, TABLE=TABLE,
                 HELPERS=os.path.dirname(os.path.abspath(__file__)))
    if road == "tcp":
        names["REMOTE"] = "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
            server.db, server_support.USER, server_support.PASSWORD, client_library())
    code = "".join("%s = %r\n" % item for item in names.items()) + script
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                           timeout=CHILD_BOUND)
    return child, [json.loads(line) for line in child.stdout.splitlines()]


@pytest.fixture(params=["local", "tcp"], name="road")
def road_fixture(request, server):
    return request.param


HANDLERS = ["python", "c", "fork", "profile"]


@pytest.mark.parametrize("handler", HANDLERS)
def test_a_signal_during_a_wait_for_the_turn_leaves_the_close_whole(server, road, handler):
    key = 10 * HANDLERS.index(handler)
    child, reports = run_child(server, road, WAIT, key, 10, HANDLER=handler)
    assert child.returncode == 0, child.stdout + child.stderr[-3000:]
    # The held call's rows, then the waiting call's, and nothing else.
    expected = ["waited", "closed", "free", ["overlaps", 0], ["interrupted", 0], [0, 1, 5]]
    if handler != "c":
        expected.insert(0, "handled in the wait")
    forks = handler in ("fork", "profile")
    if forks:
        expected.append(["child", 3])
    in_child = [line for line in reports if isinstance(line, list) and line[0] == "in child"]
    assert [line for line in reports if line not in in_child] == expected, child.stderr[-3000:]
    refused = [["in child", "InterfaceError"], ["in child", "let go"]]
    assert in_child == (refused if forks else [])


@pytest.mark.parametrize("before_client", [False, True], ids=["after_connect", "before_client"])
def test_a_storm_of_signals_leaves_every_answered_row_and_every_close(server, road, before_client):
    key = 1000000 + 10 ** 7 * before_client
    child, reports = run_child(server, road, STORM, key, 10 ** 7, BEFORE_CLIENT=before_client)
    assert child.returncode == 0, child.stdout + child.stderr[-3000:]
    # The close came with the EINTR the program's wait left (counted, the
    # program's own).
    reports = [["interrupted", line[1] > 0]
               if isinstance(line, list) and line[:1] == ["interrupted"] else line
               for line in reports]
    assert reports == [["answered", True, []], "closed", "free", ["overlaps", 0],
                       ["interrupted", True], True], child.stderr[-3000:]


def test_a_close_at_once_after_a_signal_broke_its_wait_finds_no_eintr(server, road):
    child, reports = run_child(server, road, WAIT_CLOSE, 600, 10)
    assert child.returncode == 0, child.stdout + child.stderr[-3000:]
    assert reports == ["closed", "free", ["overlaps", 0], ["interrupted", 0], [0, 1]], \
        child.stderr[-3000:]


# (the road, what it answers)
ROAD_ANSWERS = [
    ("connect", None),
    ("execute", None),
    ("fetch", [0]),
    ("executemany_block", None),
    ("executemany_rows", None),
    ("callproc", [21, 42]),
    ("blob_write", None),
    ("blob_read", True),
    ("commit", None),
    ("rollback", None),
    ("close", None),
]


def test_every_road_to_the_client_entered_with_eintr_returns(server, road):
    child, reports = run_child(server, road, ROADS, 700, 100,
                               ROAD_NAMES=[name for name, _ in ROAD_ANSWERS])
    assert child.returncode == 0, child.stdout + child.stderr[-3000:]
    *answered, free, overlaps, interrupted, stored = reports
    assert answered == [list(case) for case in ROAD_ANSWERS], child.stderr[-3000:]
    # Committed: the execute's, both batches', the BLOB's; not the rolled back.
    assert [free, overlaps, stored] == ["free", ["overlaps", 0], [0, 1, 2, 3, 4, 5]]
    # Every road came to the client with EINTR at least once.
    assert interrupted[0] == "interrupted" and interrupted[1] >= len(ROAD_ANSWERS)
