# Processes that a pid does not tell apart. In a pid namespace pids start
# again from 1, and processes of several namespaces (containers, sandboxes,
# CI runners) share one machine and its /tmp: a process may be given the pid
# of an ancestor that has ended, whose memory it holds, and a pid seen from
# one namespace names nothing, or another process, in the next. A connection
# a process inherits that way is another process's all the same; a test's
# scratch directory stays while its owner lives, in whatever namespace, and
# goes once it has ended.
#
# A case that needs a namespace makes it with unshare, as root may, and is
# skipped, naming why, where the machine allows none. Every process runs with a bound.
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import time

import pytest

import server_support
from conftest import client_library
from test_fault_walk import CHILD_HELPERS

REFUSAL = ("the connection was made by another process; open a new connection in this one, "
           "through a server: a forked process opens no local database")


def namespace_command(env):
    """The command that runs a program as the first process of a new pid
    namespace, or a skip naming why there is none here."""
    unshare = shutil.which("unshare")
    if unshare is None:
        pytest.skip("no unshare command (util-linux) to make a pid namespace with")
    command = [unshare, "--pid", "--fork", "--kill-child"]
    try:
        tried = subprocess.run(command + ["true"], capture_output=True, text=True, timeout=30,
                               env=env)
    except subprocess.TimeoutExpired:
        pytest.skip("unshare did not make a pid namespace within 30 s")
    if tried.returncode != 0:
        pytest.skip("this process may not make a pid namespace: " + tried.stderr.strip())
    return command


@pytest.fixture(name="env")
def env_fixture(tmp_path):
    """The environment of the processes a case starts: their scratch
    directories under a base of the case's own (so that only they sweep
    there), none inherited; where the leak checker runs, without leak checks
    (its tracer dies on a child whose parent ran threads, and unshare is not
    a program built for it)."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("IB_TEST_DIR", "IB_TEST_DIR_OWNER", "FIREBIRD_LOCK", "FIREBIRD_TMP")}
    env["TMPDIR"] = str(tmp_path)
    if env.get("LSAN_OPTIONS"):
        env["LSAN_OPTIONS"] += ":detect_leaks=0"
    return env


def python(code, **names):
    return [sys.executable, "-c",
            CHILD_HELPERS + "".join("%s = %r\n" % item for item in names.items()) + code]


# ---- a connection inherited under an ended ancestor's pid ----

# The first process of a new pid namespace (pid 1) forks the ancestor (pid
# 2), which connects and, in the held case, has a daemon thread hold the
# connection's turn (a row of its executemany waits for good) and another
# wait for it. It forks the heir and ends; once it is gone, the heir has the
# namespace's next pid be 2 again and forks the process given it, which uses
# the ancestor's cursor and closes its connection.
REUSED_PID = r"""
import json, os, sys, threading, time
import interbase


def report(**out):
    print(json.dumps(out), flush=True)


ancestor = os.fork()
if ancestor == 0:
    con = interbase.connect(REMOTE)
    cur = con.cursor()
    cur.execute("SELECT 1 FROM RDB$DATABASE")
    cur.fetchall()
    if HELD:
        cur.execute("RECREATE TABLE HELD (A INTEGER)")
        con.commit()
        inside = threading.Event()

        def row():
            inside.set()
            threading.Event().wait()
            yield 2

        threading.Thread(target=lambda: con.cursor().executemany(
            "INSERT INTO HELD VALUES (?)", [(1,), row()]), daemon=True).start()
        inside.wait(30)
        asking = threading.Event()

        def wait_for_turn():
            # The call asks whether the exit has begun on its way to the
            # queue.
            def profile(frame, event, arg):
                if event == "call" and frame.f_code.co_name == "main_thread":
                    sys.setprofile(None)
                    asking.set()

            sys.setprofile(profile)
            con.cursor().execute("SELECT 1 FROM RDB$DATABASE")

        second = threading.Thread(target=wait_for_turn, daemon=True)
        second.start()
        asking.wait(30)
        # Queued once its innermost frame is the call's again: from there to
        # the wait it runs no Python code, and so keeps the interpreter lock.
        while sys._current_frames()[second.ident].f_code is not wait_for_turn.__code__:
            time.sleep(0.001)
    stamped = os.getpid()
    if os.fork() != 0:
        os._exit(0)
    while True:
        try:
            os.kill(stamped, 0)
        except ProcessLookupError:
            break
        time.sleep(0.01)
    try:
        with open("/proc/sys/kernel/ns_last_pid", "w") as last:
            last.write(str(stamped - 1))
    except OSError as error:
        report(steering=str(error))
        os._exit(0)
    given = os.fork()
    if given == 0:
        out = {"pid": os.getpid(), "stamped": stamped}
        try:
            cur.execute("SELECT 1 FROM RDB$DATABASE")
            out["met"] = cur.fetchall()
        except interbase.Error as error:
            out["met"] = [type(error).__name__, str(error)]
        out["closed"] = con.close()
        report(**out)
        os._exit(0)
    report(status=wait_for_child(given, 20))
    os._exit(0)
os.waitpid(ancestor, 0)
while True:  # the heir, this process's child once its parent ended
    try:
        os.wait()
    except ChildProcessError:
        break
"""


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("namespaces.fdb")


@pytest.mark.parametrize("held", [False, True], ids=["idle", "turn held and waited for"])
def test_a_process_given_an_ended_ancestors_pid_is_refused_its_connection(server, env, held):
    command = namespace_command(env)
    remote = "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
        server.db, server_support.USER, server_support.PASSWORD, client_library())
    result = subprocess.run(command + python(REUSED_PID, REMOTE=remote, HELD=held),
                            capture_output=True, text=True, timeout=120, env=env)
    assert result.returncode == 0, result.stdout + result.stderr[-3000:]
    lines = [json.loads(line) for line in result.stdout.splitlines()]
    if lines and "steering" in lines[0]:
        pytest.skip("the namespace's next pid cannot be set here: " + lines[0]["steering"])
    # Never waiting for the ancestor's threads, which did not come along.
    assert lines[-1] == {"status": 0}, lines
    given = lines[0]
    assert given["pid"] == given["stamped"], given
    # Refused, nothing sent, as in any forked process.
    assert given["met"] == ["InterfaceError", REFUSAL]
    assert given["closed"] is None


# ---- scratch directories across namespaces ----

# A test process: its own database, made through the stand-in (which makes
# the process's scratch directory, sweeping first), attached; once told, a
# new attachment, which reads the engine's lock directory again, writes and
# reads a row. With FORK it forks a child that holds on until told, and ends
# itself at once.
OWNER = r"""
import json, os, sys
import interbase

path = make_database()
text = "Database=%s;Client Library=%s" % (path, client_library())
child = os.fork() if FORK else 0
if child != 0 or not FORK:
    print(json.dumps({"pid": os.getpid(), "child": child, "dir": os.path.dirname(path)}),
          flush=True)
if child != 0:
    sys.exit(0)
con = None if FORK else interbase.connect(text)
sys.stdin.readline()
if FORK:
    os._exit(0)
again = interbase.connect(text)
cur = again.cursor()
cur.execute("CREATE TABLE T (A INTEGER)")
again.commit()
cur.execute("INSERT INTO T VALUES (7)")
cur.execute("SELECT A FROM T")
print(json.dumps(cur.fetchall()), flush=True)
again.commit()
# Closed here, not by the exit, which waits for its close only within a
# bound: past it, under load, the process would end before its exit
# handlers, the one that removes the directory among them.
again.close()
if con is not None:
    con.close()
"""

# The first process of a new namespace has the next pid there be PID and
# starts the program given, which gets it.
GIVING = r"""
import json, subprocess, sys
try:
    with open("/proc/sys/kernel/ns_last_pid", "w") as last:
        last.write(str(PID - 1))
except OSError as error:
    print(json.dumps({"steering": str(error)}), flush=True)
    sys.exit(0)
sys.exit(subprocess.call(PROGRAM))
"""


def read_line(process, seconds=60):
    """A line the process wrote, read as JSON, within the bound."""
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    assert ready, "no answer within %d s" % seconds
    line = process.stdout.readline()
    assert line, process.stderr.read()[-3000:]
    return json.loads(line)


def state(pid):
    """A process's state letter (Z: ended, not yet reaped), None once reaped."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rpartition(")")[2].split()[0]
    except FileNotFoundError:
        return None


def start(command, env):
    return subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, env=env)


def sweep(command, env):
    """A test process starting, which sweeps; it ends at once."""
    result = subprocess.run(command + python("make_database()\n"), capture_output=True,
                            text=True, timeout=60, env=env)
    assert result.returncode == 0, result.stderr[-3000:]


# A test process that makes its scratch directory, says where, and waits to
# be killed: killed, its exit handlers do not run, and its directory is left
# for a sweep.
DOOMED = r"""
import json, os, sys
print(json.dumps({"pid": os.getpid(), "dir": os.path.dirname(make_database())}), flush=True)
sys.stdin.readline()
"""


# Where the sweep runs: the owners are a test process of this namespace and
# one of another namespace given the killed one's pid; one of them at least
# is not a process the sweep can see by its pid, wherever it runs.
SWEEPS = ["from this namespace", "from another namespace"]


@pytest.mark.parametrize("where", SWEEPS)
def test_a_sweep_removes_the_directories_of_ended_owners_only(env, where):
    command = namespace_command(env)
    doomed = start(python(DOOMED), env)
    owners = []
    try:
        dead = read_line(doomed)
        owners = [start(python(OWNER, FORK=False), env),
                  start(command + python(GIVING, PID=dead["pid"],
                                         PROGRAM=python(OWNER, FORK=False)), env)]
        here, there = [read_line(owner) for owner in owners]
        if "steering" in there:
            pytest.skip("the namespace's next pid cannot be set here: " + there["steering"])
        assert there["pid"] == dead["pid"], there
        # Killed after the owners' own sweeps, as they started.
        doomed.kill()
        doomed.wait()
        assert os.path.isdir(dead["dir"])
        sweep(command if where == "from another namespace" else [], env)
        assert not os.path.exists(dead["dir"])
        for owner in (here, there):
            assert os.path.isdir(owner["dir"]), owner
        # The owners' engines go on; each removes its own directory at its end.
        for owner, line in zip(owners, (here, there)):
            out, err = owner.communicate("go\n", timeout=60)
            assert owner.returncode == 0, err[-3000:]
            assert json.loads(out) == [[7]]
            assert not os.path.exists(line["dir"]), line
    finally:
        for process in [doomed] + owners:
            if process.poll() is None:
                process.kill()
                process.wait()


# A child forked without exec shares its parent's lock: the directory, whose
# engine lock directory the child uses too, stays after the parent has ended
# while the child lives, and a sweep removes it once the child has ended.
def test_a_directory_stays_while_a_forked_child_of_its_owner_lives(env):
    owner = start(python(OWNER, FORK=True), env)
    try:
        line = read_line(owner)
        assert owner.wait(timeout=60) == 0
        sweep([], env)
        assert os.path.isdir(line["dir"])
        owner.stdin.write("go\n")
        owner.stdin.close()
        # It has let go of its files (the lock among them) once it is a
        # zombie, or reaped.
        for _ in range(6000):
            if state(line["child"]) in ("Z", None):
                break
            time.sleep(0.01)
        assert state(line["child"]) in ("Z", None), "the child did not end within 60 s"
        sweep([], env)
        assert not os.path.exists(line["dir"])
    finally:
        if owner.poll() is None:
            owner.kill()
            owner.wait()
