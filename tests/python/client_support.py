# The stand-in client library and the databases made through it: what both
# the tests and the child interpreters they start need. Kept apart from
# conftest.py, which imports pytest and Hypothesis: a child that needs only
# these starts without them (under the sanitizers they were most of its
# start-up).
import ctypes
import itertools
import os

_gds = None
_names = itertools.count()


def client_library():
    """The stand-in InterBase client library as built."""
    return os.environ["IB_TEST_GDS_PATH"]


def stand_in():
    """The stand-in, loaded once per process with ctypes."""
    global _gds
    if _gds is None:
        _gds = ctypes.CDLL(client_library())
    return _gds


def make_database(name=None, charset=None):
    """A new database file of this process (its engine's lock directory is the
    process's own, since the stand-in makes it before any connect), in the
    default character set named (NONE without one)."""
    name = name or "py%d" % next(_names)
    path = ctypes.create_string_buffer(4096)
    error = ctypes.create_string_buffer(4096)
    if stand_in().ibtest_create_database(name.encode(), charset and charset.encode(), path, 4096,
                                         error, 4096) != 0:
        raise RuntimeError(error.value.decode())
    return path.value.decode()


def embedded_with(ddl):
    """The connection text of a new embedded database that holds what the
    statement ddl makes (committed)."""
    import interbase

    text = "Database=%s;Client Library=%s" % (make_database(), client_library())
    setup = interbase.connect(text)
    setup.cursor().execute(ddl)
    setup.commit()
    setup.close()
    return text


def sockets():
    """The open sockets of this process."""
    count = 0
    for fd in os.listdir("/proc/self/fd"):
        try:
            count += os.readlink("/proc/self/fd/" + fd).startswith("socket:")
        except OSError:
            pass
    return count


def wait_for_child(pid, seconds):
    """A forked child's wait status, or "hung" when it has not ended within
    the bound (it is killed then): a guard against a hang only."""
    import signal
    import time
    for _ in range(int(seconds / 0.05)):
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return "hung"


def waits_in(name):
    """Returns once a thread's innermost frames have been a call of the
    function name, seen twice 0.1 s apart: a thread waiting inside a call
    made from that function's one line."""
    import sys
    import time
    for _ in range(2):
        while not any(frame.f_code.co_name == name
                      for frame in sys._current_frames().values()):
            time.sleep(0.01)
        time.sleep(0.1)
