# A program's SIGINT and SIGTERM stay its own whatever the client does: a
# handler the program installed before its first connect (a Python handler,
# a C handler that runs no Python code, or Python's own SIGINT handler
# raising KeyboardInterrupt) runs at the signal and returns, and then every
# connection answers on, every answered row is stored and nothing else, and
# close() returns; a signal the program left at its default still ends the
# process. (Firebird's client, under the stand-in, takes both signals at its
# start and shuts its engine down at either; the stand-in gives them back.)
# On a local database (the engine in the process) and over TCP; each child
# runs within a bound.
import signal

import pytest

import server_support
from test_turn_closes import TABLE, run_child

# Each case stores its rows under keys of its own, KEY to KEY + SPAN - 1.
SPAN = 1000
# Calls made after the signal, each on both connections, with a pause
# between rounds: room for a shutdown the signal would have started.
ROUNDS = 20

# Its handling of SIGNAL set first, before the client library is loaded;
# then two connections, a row through each, the signal, and more rows.
CHILD = r"""
import ctypes, json, os, signal, sys, time
SIGNAL = getattr(signal, SIGNAL_NAME)
handled = []
if HANDLER == "python":
    signal.signal(SIGNAL, lambda number, frame: handled.append(number))
elif HANDLER == "c":
    # C's umask as the handler, through ctypes: the signal's number becomes
    # the process's file mode mask, which tells that it ran.
    os.umask(0o22)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.signal.restype = ctypes.c_void_p
    libc.signal.argtypes = [ctypes.c_int, ctypes.c_void_p]
    libc.signal(SIGNAL, ctypes.cast(libc.umask, ctypes.c_void_p).value)
elif HANDLER == "default":
    signal.signal(SIGNAL, signal.SIG_DFL)
# "keyboard": Python's own SIGINT handler, in place since the start.

sys.path.insert(0, HELPERS)
from client_support import embedded_with
import interbase


def report(what):
    print(json.dumps(what), flush=True)


DSN = embedded_with(TABLE) if ROAD == "local" else REMOTE
cons = [interbase.connect(DSN) for _ in range(2)]
answered, failed = [], []


def insert(con, key):
    try:
        con.cursor().execute("INSERT INTO TURNS (A) VALUES (?)", (KEY + key,))
        con.commit()
        answered.append(key)
    except interbase.Error as error:
        failed.append(str(error))


for n, con in enumerate(cons):
    insert(con, n)
report(["before", answered, failed])
try:
    os.kill(os.getpid(), SIGNAL)
    # Python runs its handlers on the main thread between two steps.
    time.sleep(0.5)
except KeyboardInterrupt:
    handled.append(SIGNAL)
if HANDLER == "c":
    handled.append(os.umask(0o22))
report(["handled", handled == [SIGNAL]])
for round in range(1, ROUNDS + 1):
    for n, con in enumerate(cons):
        insert(con, 2 * round + n)
    time.sleep(0.025)
report(["after", len(answered), failed[:3]])
for con in cons:
    con.close()
report("closed")
check = interbase.connect(DSN)
cur = check.cursor()
cur.execute("SELECT A FROM TURNS WHERE A BETWEEN ? AND ? ORDER BY A", (KEY, KEY + SPAN - 1))
report([row[0] - KEY for row in cur.fetchall()] == sorted(answered))
check.close()
"""


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("kept.fdb", TABLE + ";")


@pytest.fixture(params=["local", "tcp"], name="road")
def road_fixture(request, server):
    return request.param


HANDLED = [("python", "SIGINT"), ("python", "SIGTERM"), ("c", "SIGINT"), ("c", "SIGTERM"),
           ("keyboard", "SIGINT")]


@pytest.mark.parametrize("handler, signal_name", HANDLED)
def test_a_handler_installed_before_the_first_connect_leaves_every_connection_answering(
        server, road, handler, signal_name):
    key = SPAN * HANDLED.index((handler, signal_name))
    child, reports = run_child(server, road, CHILD, key, SPAN, HANDLER=handler,
                               SIGNAL_NAME=signal_name, ROUNDS=ROUNDS)
    assert child.returncode == 0, child.stdout + child.stderr[-3000:]
    assert reports == [["before", [0, 1], []], ["handled", True], ["after", 2 + 2 * ROUNDS, []],
                       "closed", True], child.stderr[-3000:]


@pytest.mark.parametrize("signal_name", ["SIGINT", "SIGTERM"])
def test_a_signal_left_at_its_default_ends_the_process(server, road, signal_name):
    key = SPAN * (len(HANDLED) + ["SIGINT", "SIGTERM"].index(signal_name))
    child, reports = run_child(server, road, CHILD, key, SPAN, HANDLER="default",
                               SIGNAL_NAME=signal_name, ROUNDS=ROUNDS)
    assert child.returncode == -getattr(signal, signal_name), child.stdout + child.stderr[-3000:]
    assert reports == [["before", [0, 1], []]], child.stderr[-3000:]
