# A fault at every client call: a script of connect, execute with parameters
# (a kept INSERT ... RETURNING run twice), fetch, blob write and read,
# executemany, commit, rollback and close runs on
# a new database while the stand-in fails the Nth call of one entry point,
# for every N the untouched script reaches. Each run must end (no crash, no
# hang), raise the module's OperationalError with the client's code, leave the
# connection usable or cleanly closed, and leave each transaction's rows all
# there or all gone, as the script was told. The runs share worker
# interpreters (a worker that fails is replaced), after a check that a run
# in a used interpreter makes the very calls of one in a fresh interpreter.
import concurrent.futures
import json
import os
import select
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

import pytest

# A plain client error, and one of the codes that say the connection is gone.
PLAIN = 335544321  # arith_except
LOST = 335544648  # conn_lost
LOST_CODES = [335544528, 335544648, 335544721, 335544726, 335544727, 335544741, 335544856]

# Every entry point of the stand-in that can be failed.
ENTRIES = """
isc_attach_database isc_detach_database isc_database_info isc_start_multiple
isc_commit_transaction isc_commit_retaining isc_rollback_transaction isc_rollback_retaining
isc_prepare_transaction isc_prepare_transaction2 isc_transaction_info
isc_dsql_alloc_statement2 isc_dsql_prepare isc_dsql_describe isc_dsql_describe_bind
isc_dsql_execute isc_dsql_execute2 isc_dsql_execute_immediate isc_dsql_exec_immed2
isc_dsql_fetch isc_dsql_free_statement isc_dsql_set_cursor_name isc_dsql_sql_info
isc_create_blob2 isc_open_blob2 isc_get_segment isc_put_segment isc_close_blob
isc_cancel_blob isc_seek_blob isc_blob_info isc_blob_lookup_desc
""".split()

# The script (client_library and stand_in are given, as conftest has them).
# Each transaction carries a tag on its rows; what the script learnt (each
# error, whether each transaction reported success) and what the database
# holds afterwards, seen by a new connection, comes back as JSON.
SCRIPT = r"""
import ctypes, json, os, sys
import interbase

BLOB = bytes(range(256)) * 150          # several segments
ROWS = {1: [(1, "one", BLOB), (5, "five", BLOB[:500])],
        2: [(i, "many %d" % i, BLOB[:i * 100]) for i in range(1, 4)],
        3: [(9, "undone", BLOB)]}

def setup(base):
    con = interbase.connect(base)
    con.cursor().execute("CREATE TABLE W (T INTEGER, A INTEGER, B VARCHAR(40), C BLOB SUB_TYPE 0)")
    con.commit()
    con.close()

base = "Database=%s;Client Library=%s" % (fresh_database(setup), client_library())

gds = stand_in()
gds.ibtest_calls.restype = ctypes.c_long
gds.isc_sqlcode.restype = ctypes.c_int
entry = RULE.split(":")[0]
NTH = int(RULE.split(":")[1]) if RULE else 0
os.environ["IB_GDS_FAIL"] = RULE or "counting"
out = {"errors": [], "done": {}}
con = None

def step(name, body, errors=out["errors"]):
    before = gds.ibtest_calls(entry.encode())
    try:
        body()
        return True
    except interbase.Error as e:
        errors.append([name, type(e).__name__, getattr(e, "error_code", None), str(e)])
        return False
    finally:
        if before < NTH <= gds.ibtest_calls(entry.encode()):
            out["fired_in"] = name

def probe():
    # Is the connection usable? A lost one answers every call with its code.
    # The cursor stays referenced: released, it would close itself where a
    # fault has no one to report to; the connection's close reports it.
    cur = con.cursor()
    cursors.append(cur)
    cur.execute("SELECT COUNT(*) FROM RDB$DATABASE")
    cur.fetchall()

def connect():
    global con
    con = interbase.connect(base, Autocommit=False)

def transaction(tag, body, end):
    def run():
        body()
        end()
    ok = step("transaction %d" % tag, run)
    if not ok:
        step("rollback after %d" % tag, con.rollback)
    out["done"][tag] = ok

def insert_one():
    # One statement kept for both rows: described at its prepare only.
    cur = con.cursor()
    for a, b, c in ROWS[1]:
        cur.execute("INSERT INTO W (T, A, B, C) VALUES (?, ?, ?, ?) RETURNING A, B", (1, a, b, c))
        if cur.fetchall() != [(a, b)]:
            out["wrong_returning"] = True

def insert_many():
    con.cursor().executemany("INSERT INTO W (T, A, B, C) VALUES (:t, :a, :b, :c)",
                             [(2, a, b, c) for a, b, c in ROWS[2]])

def insert_undone():
    cur = con.cursor()
    for a, b, c in ROWS[3]:
        cur.execute("INSERT INTO W (T, A, B, C) VALUES (?, ?, ?, ?)", (3, a, b, c))

def fetch():
    cur = con.cursor()
    cur.execute("SELECT T, A, B, C FROM W WHERE T <= ? ORDER BY T, A", (2,))
    rows = []
    while True:
        part = cur.fetchmany(2)
        if not part:
            break
        rows.extend(part)
    want = [(t, a, b, c) for t in (1, 2) if out["done"].get(t) for a, b, c in ROWS[t]]
    got = [(t, a, b, bytes(c)) for t, a, b, c in rows]
    if got != want:
        out["wrong_fetch"] = repr(got)[:400]
    return cur

if not step("connect", connect):
    step("connect again", connect)
if con is not None:
    transaction(1, insert_one, con.commit)
    transaction(2, insert_many, con.commit)
    transaction(3, insert_undone, con.rollback)
    cursors = []
    if step("fetch", lambda: cursors.append(fetch())):
        step("cursor close", cursors[0].close)
    out["probe"] = []
    step("probe", probe, out["probe"])
    if not step("close", con.close):
        # A connection whose close failed is still closable, or already closed.
        try:
            con.close()
        except interbase.InterfaceError:
            pass

status = (ctypes.c_long * 3)(1, int(RULE.split(":")[2]) if RULE else 0, 0)
out["sqlcode"] = str(gds.isc_sqlcode(status))
out["calls"] = {name: gds.ibtest_calls(name.encode()) for name in ENTRIES}
del os.environ["IB_GDS_FAIL"]

check = interbase.connect(base)
cur = check.cursor()
cur.execute("SELECT T, COUNT(*) FROM W GROUP BY T")
out["held"] = {t: n for t, n in cur.fetchall()}
out["sizes"] = {t: len(ROWS[t]) for t in ROWS}
check.close()
print(json.dumps(out))
"""

# What a child interpreter takes of the tests' helpers (the client library,
# the stand-in, a new database of its own): client_support, which imports
# neither pytest nor Hypothesis.
CHILD_HELPERS = r"""
import sys as _sys
_sys.path.insert(0, %r)
from client_support import client_library, make_database, stand_in, wait_for_child, waits_in
""" % os.path.dirname(os.path.abspath(__file__))


# What every run of a script has beside RULE: its own new database, made by
# the engine with the script's setup (connection string to the database in,
# no fault rule yet) once per worker and copied for each later run, the file
# closed: a copy costs far less than a new database. A worker keeps the
# first one in its folder TEMPLATES, which forked runs share.
PRELUDE = r"""
import itertools, os, shutil, sys
""" + CHILD_HELPERS + r"""

TEMPLATES = None
_copies = itertools.count()
_made = []

def fresh_database(setup):
    if not TEMPLATES:
        path = make_database()
        setup("Database=%s;Client Library=%s" % (path, client_library()))
        return path
    # A setup function is the same code in every run of a script.
    template = os.path.join(TEMPLATES, "%s-%d.gdb" % (setup.__code__.co_name,
                                                      setup.__code__.co_firstlineno))
    if not os.path.exists(template):
        path = make_database()
        setup("Database=%s;Client Library=%s" % (path, client_library()))
        shutil.copyfile(path, template + ".part")
        os.replace(template + ".part", template)
    path = os.path.join(TEMPLATES, "run-%d-%d.gdb" % (os.getpid(), next(_copies)))
    shutil.copyfile(template, path)
    _made.append(path)
    return path
"""

# A worker runs one script after another in one interpreter, each in a
# namespace of its own, and collects what a script left before the next
# starts, so no finalizer of one run calls the client library in the next;
# a line "\0" ends each run's output. A script that fails ends the worker.
# With FORK the runs are made in a process forked from the worker before
# anything but the imports (the very state of a fresh interpreter after
# them, without its start-up), which runs rule after rule as the worker
# hands them over and ends as a fresh interpreter would (finalizers, the
# sanitizer's exit checks); one that fails ends the worker with its exit
# code and what it wrote to stderr. A forked process takes rules only while
# the connection pool can have made no pass over its idle connections (the
# pool's first pass comes 30 s after its first use, and a pass would call
# the client library for an earlier run's connection while a later run
# counts its calls): a run that ends later is made again in a new process.
WORKER = r"""
import gc, io, json, tempfile, time, traceback
import interbase
TEMPLATES = tempfile.mkdtemp(prefix="walk-")
script = compile(SCRIPT, "walk script", "exec")
# Well inside the pool's 30 s, counted from before the process's first run.
WINDOW = 25
# What the imports made stays for the worker's life: the collection after
# each run looks at what the runs made only.
gc.collect()
gc.freeze()

def run(rule):
    space = {"TESTS": TESTS, "RULE": rule, "ENTRIES": ENTRIES,
             "fresh_database": fresh_database, "client_library": client_library,
             "stand_in": stand_in, "__name__": "walk"}
    exec(script, space)
    space.clear()
    gc.collect()
    while _made:
        os.remove(_made.pop())

def serve(rules, replies):
    # The forked process: each rule's output, and whether the run ended in
    # the window (the first run of a process is a fresh interpreter's).
    start = time.monotonic()
    first = True
    for line in rules:
        sys.stdout = io.StringIO()
        run(json.loads(line))
        output, sys.stdout = sys.stdout.getvalue(), sys.__stdout__
        in_window = first or time.monotonic() - start < WINDOW
        replies.write(json.dumps([in_window, output]) + "\n")
        replies.flush()
        if not in_window:
            break
        first = False
    gc.unfreeze()
    sys.exit(0)

def fork():
    rules, to_child = os.pipe()
    from_child, replies = os.pipe()
    errors = tempfile.TemporaryFile()
    pid = os.fork()
    if pid == 0:
        os.close(to_child)
        os.close(from_child)
        os.dup2(errors.fileno(), 2)
        serve(os.fdopen(rules), os.fdopen(replies, "w"))
    os.close(rules)
    os.close(replies)
    return pid, os.fdopen(to_child, "w"), os.fdopen(from_child), errors

def end(process):
    pid, to_child, from_child, errors = process
    to_child.close()
    status = os.waitpid(pid, 0)[1]
    from_child.close()
    if status != 0:
        errors.seek(0)
        sys.stderr.write(errors.read().decode(errors="replace"))
        sys.exit("the run's process ended with status %d" % status)
    errors.close()

process = None
for line in sys.stdin:
    if not FORK:
        run(json.loads(line))
        print("\0", flush=True)
        continue
    while True:
        process = process or fork()
        process[1].write(line)
        process[1].flush()
        reply = process[2].readline()
        if reply and json.loads(reply)[0]:
            break
        end(process)
        process = None
        if not reply:
            sys.exit("the run's process ended without a word")
    sys.stdout.write(json.loads(reply)[1])
    print("\0", flush=True)
else:
    if process:
        end(process)
    shutil.rmtree(TEMPLATES)
# The interpreter's end collects all it made, the imports' objects too.
gc.unfreeze()
"""


def script_prefix(rule):
    return ("TESTS = %r\nRULE = %r\nENTRIES = %r\n" % (os.path.dirname(__file__), rule, ENTRIES) +
            PRELUDE)


def run_walk_script(script, rule):
    """Runs a walk's script in a fresh interpreter, the stand-in failing as
    the rule says ("": failing nothing, counting the calls); what its last
    line of JSON tells."""
    try:
        result = subprocess.run([sys.executable, "-c", script_prefix(rule) + textwrap.dedent(script)],
                                capture_output=True, text=True, timeout=STEP_BOUND)
    except subprocess.TimeoutExpired:
        pytest.fail("%s: the script hung" % rule)
    assert result.returncode == 0, "%s: %s" % (rule, result.stderr[-3000:])
    return json.loads(result.stdout.splitlines()[-1])


# How long one run may take before it counts as hung: a bound, never an
# expectation.
STEP_BOUND = 300


class Walkers:
    """Worker interpreters that run a script for rule after rule: an
    interpreter is started afresh only after one whose run failed (a crash,
    a hang, an exception out of the script), and that run's rule fails."""

    def __init__(self, script, size=4, fork=False):
        self.code = (script_prefix("") + "SCRIPT = %r\nFORK = %r\n" % (textwrap.dedent(script), fork) +
                     WORKER)
        self.idle = [None] * size
        self.lock = threading.Lock()
        self.env = dict(os.environ)
        self.suppressions = None
        if fork:
            self._suppress_fork_leaks()

    def _suppress_fork_leaks(self):
        # The forked interpreter makes new locks for its runtime and drops
        # the parent's (CPython leaks them on purpose); the module takes no
        # lock of the interpreter's, so the leak checker may pass them over.
        options = self.env.get("LSAN_OPTIONS")
        if not options:
            return
        parts = options.split(":")
        old = [p for p in parts if p.startswith("suppressions=")]
        text = ""
        if old:
            with open(old[0].split("=", 1)[1]) as f:
                text = f.read()
        self.suppressions = tempfile.NamedTemporaryFile("w", suffix=".supp", delete=False)
        self.suppressions.write(text + "\nleak:PyThread_allocate_lock\n")
        self.suppressions.close()
        parts = [p for p in parts if p not in old] + ["suppressions=" + self.suppressions.name]
        self.env["LSAN_OPTIONS"] = ":".join(parts)

    def _start(self):
        errors = tempfile.TemporaryFile()
        process = subprocess.Popen([sys.executable, "-c", self.code], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=errors, bufsize=0, env=self.env)
        return process, errors

    def _stop(self, worker, wait=STEP_BOUND):
        process, errors = worker
        process.stdin.close()
        try:
            process.wait(wait)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        errors.seek(0)
        text = errors.read().decode(errors="replace")
        errors.close()
        process.stdout.close()
        return process.returncode, text

    def _run(self, worker, rule):
        process = worker[0]
        process.stdin.write((json.dumps(rule) + "\n").encode())
        process.stdin.flush()
        output = b""
        deadline = time.monotonic() + STEP_BOUND
        while not output.endswith(b"\n\0\n") and output != b"\0\n":
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
                return None, "the script hung"
            part = os.read(process.stdout.fileno(), 65536)
            if not part:
                return None, "the interpreter ended"
            output += part
        return json.loads(output.decode().splitlines()[-2]), None

    def run(self, rule):
        with self.lock:
            worker = self.idle.pop() or self._start()
        try:
            out, failure = self._run(worker, rule)
        except BaseException:
            self._stop(worker, wait=0)
            raise
        if failure:
            code, text = self._stop(worker, wait=0 if failure == "the script hung" else STEP_BOUND)
            with self.lock:
                self.idle.append(None)
            pytest.fail("%s: %s (exit code %s): %s" % (rule, failure, code, text[-3000:]))
        with self.lock:
            self.idle.append(worker)
        return out

    def map(self, rules):
        with concurrent.futures.ThreadPoolExecutor(len(self.idle)) as pool:
            return list(pool.map(self.run, rules))

    def map_kept(self, rules):
        """Like map, each rule's failure kept in its place instead of ending
        the map: a run's output, or the exception that failed it."""
        def run(rule):
            try:
                return self.run(rule)
            except pytest.fail.Exception as failure:
                return failure
        with concurrent.futures.ThreadPoolExecutor(len(self.idle)) as pool:
            return dict(zip(rules, pool.map(run, rules)))

    def close(self):
        for worker in self.idle:
            if worker:
                code, text = self._stop(worker)
                # Past its runs a worker ends as a fresh interpreter would.
                assert code == 0, text[-3000:]
        self.idle = []
        if self.suppressions:
            os.remove(self.suppressions.name)


def run_script(rule):
    return run_walk_script(SCRIPT, rule)


@pytest.fixture(scope="module", name="walkers")
def walkers_fixture():
    walkers = Walkers(SCRIPT)
    yield walkers
    walkers.close()


@pytest.fixture(scope="module", name="untouched")
def untouched_fixture(walkers):
    out = run_script("")
    assert out["errors"] == [] and "wrong_fetch" not in out and "wrong_returning" not in out
    # The walk reaches the describe calls.
    assert out["calls"]["isc_dsql_describe"] and out["calls"]["isc_dsql_describe_bind"]
    assert out["held"] == {"1": 2, "2": 3}
    # A run in an interpreter that ran the script before makes the very calls
    # of a run in a fresh one: the walk in workers reaches every call.
    warm = [walkers.run("") for _ in range(2)]
    assert all(w["calls"] == out["calls"] for w in warm), (out["calls"], warm)
    return out


def check_run(rule, out, lost):
    held = {int(t): n for t, n in out["held"].items()}
    for tag, size in out["sizes"].items():
        tag = int(tag)
        # All or none, and what the script was told: committed only on success.
        want = size if out["done"].get(str(tag)) and tag != 3 else 0
        assert held.get(tag, 0) == want, (rule, tag, out)
    assert "wrong_fetch" not in out and "wrong_returning" not in out, (rule, out)
    for name, cls, code, text in out["errors"]:
        # A cursor's close reports a client error as ProgrammingError.
        want = "ProgrammingError" if name == "cursor close" else "IBCOperationalError"
        assert cls == want, (rule, name, cls, text)
        assert code == out["sqlcode"], (rule, name, code, text)
    # The connection stays usable after a plain fault. After a loss (past the
    # connect) the next call raises OperationalError with the loss's code.
    fired = out.get("fired_in")
    assert fired, (rule, out)
    broken = fired == "probe" or lost and fired not in ("connect", "connect again", "close")
    if broken:
        assert [p[1:3] for p in out["probe"]] == [["IBCOperationalError", out["sqlcode"]]], (rule, out)
    else:
        assert out["probe"] == [], (rule, out)


def entry_rules(untouched, entry, code):
    return ["%s:%d:%d" % (entry, n, code) for n in range(1, untouched["calls"][entry] + 1)]


@pytest.fixture(scope="module", name="walked")
def walked_fixture(untouched, walkers):
    """The run of every rule of the walk (each call of each entry, with each
    code), made side by side in the workers up front; a rule's failure is
    kept for its test."""
    rules = [rule for code in (PLAIN, LOST) for entry in ENTRIES
             for rule in entry_rules(untouched, entry, code)]
    # A rule the walk holds already is run once for both of its tests.
    rules += [rule for rule in LOST_AT_FETCH + [rule for rule, _, _ in FOUND] if rule not in rules]
    return walkers.map_kept(rules)


def walk(untouched, walked, entry, code):
    for rule in entry_rules(untouched, entry, code):
        yield rule, run_of(walked, rule)


@pytest.mark.parametrize("entry", ENTRIES)
def test_a_plain_fault_at_each_call(untouched, walked, entry):
    for rule, out in walk(untouched, walked, entry, PLAIN):
        check_run(rule, out, lost=False)


@pytest.mark.parametrize("entry", ENTRIES)
def test_a_lost_connection_at_each_call(untouched, walked, entry):
    for rule, out in walk(untouched, walked, entry, LOST):
        check_run(rule, out, lost=True)


# The third fetch is the script's own (the first two are the connect's).
LOST_AT_FETCH = ["isc_dsql_fetch:3:%d" % code for code in LOST_CODES]

# Faults the walk found, each as it ends now.
FOUND = [
    # The start of the next transaction after a commit is refused: the commit
    # happened and says so; the next statement starts its own transaction.
    ("isc_start_multiple:3:%d" % PLAIN, [], {"1": True, "2": True, "3": True}),
    # A refused rollback keeps the transaction: the second rollback ends it
    # and the close detaches (it was refused with open transactions before).
    ("isc_rollback_transaction:1:%d" % PLAIN, [["transaction 3", "IBCOperationalError", "-802"]],
     {"1": True, "2": True, "3": False}),
    # A refused close of a select during connect reports the client's code
    # (it reported code 0, "unknown ISC error 0", as the unprepare after it
    # had overwritten the status).
    ("isc_dsql_free_statement:1:%d" % PLAIN, [["connect", "IBCOperationalError", "-802"]],
     {"1": True, "2": True, "3": True}),
]


def run_of(walked, rule):
    out = walked[rule]
    if isinstance(out, BaseException):
        raise out
    return out


@pytest.mark.parametrize("rule", LOST_AT_FETCH, ids=[str(code) for code in LOST_CODES])
def test_each_lost_code_at_a_fetch(walked, rule):
    out = run_of(walked, rule)
    assert out["fired_in"] == "fetch"
    check_run(rule, out, lost=True)


@pytest.mark.parametrize("rule, errors, done", FOUND)
def test_faults_found_by_the_walk(walked, rule, errors, done):
    out = run_of(walked, rule)
    assert [e[:3] for e in out["errors"]] == errors
    assert out["done"] == done
    assert out["held"] == {"1": 2, "2": 3}
    assert out["probe"] == []
