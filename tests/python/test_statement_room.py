# A long statement's text is held once. Its bytes are made once from the
# caller's str (or bytes), into the one buffer the cursor remembers for the
# same text again and its command keeps, scans and sends: what a cursor keeps
# of its last statement is at most that one copy beside the caller's str,
# after a commit, a rollback (the method, or ROLLBACK run as a statement),
# a failure, and the same or another statement run again (the same text
# also as bytes), on NONE, UTF8 and a set of one byte a character; a new
# statement or close() lets it go.
# One execution makes one allocation of the statement's size (two where
# Python's codec writes the set: its bytes, then the buffer). Measured as in
# test_param_kept_room.py, over TCP, so that no engine shares the process;
# the allocations are counted by the C library's allocation trace in a child
# interpreter.
import contextlib
import json
import os
import subprocess
import sys
import tempfile

import pytest

import interbase
import server_support
from conftest import client_library
from test_fault_walk import CHILD_HELPERS
from test_param_kept_room import MiB, allocated

# What else may move between two counts of a process that runs a client
# library (test_param_kept_room.py's own bound).
SLACK = 1 * MiB
# (connection set, Python codec of its bytes)
KINDS = {"NONE": "utf-8", "UTF8": "utf-8", "WIN1252": "cp1252"}
# The comment that makes the statement long (4 MB of UTF-8; the server takes
# up to 10 MiB, and its time grows faster than the length): ASCII (the str's
# own bytes), and a character that takes two bytes in UTF-8 and one in
# WIN1252.
FILLERS = {"ascii": ("x", 4_000_000), "latin": ("\u00e9", 2_000_000)}


def long_statement(filler, table="RDB$DATABASE"):
    character, count = FILLERS[filler]
    return "/* %s */ SELECT 1 FROM %s" % (character * count, table)


def connect(server, kind):
    return interbase.connect(Database=server.db, User=server_support.USER,
                             Password=server_support.PASSWORD, ClientLibrary=client_library(),
                             **({} if kind == "NONE" else {"CharacterSet": kind}))


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("statement_room.fdb")


# The roads of the bytes: the str's UTF-8 written by the module, its own
# ASCII, and Python's codec.
@pytest.mark.parametrize("kind, filler", [("NONE", "latin"), ("UTF8", "ascii"),
                                          ("WIN1252", "latin")])
def test_a_long_statement_is_held_once(server, kind, filler):
    text = long_statement(filler)
    # The same text in a str of its own and as bytes, and a long text that
    # fails.
    equal = long_statement(filler)
    sent = text.encode(KINDS[kind])
    failing = long_statement(filler, "NO_SUCH_TABLE")
    one_copy = len(text.encode(KINDS[kind])) + SLACK
    con = connect(server, kind)
    with contextlib.closing(con):
        cur = con.cursor()
        other = con.cursor()
        cur.execute("SELECT 1 FROM RDB$DATABASE")
        cur.fetchall()
        before = allocated()
        kept = {}

        def run(step, statement=text):
            cur.execute(statement)
            assert cur.fetchall() == [(1,)], step
            kept[step] = allocated() - before

        def after(step, action):
            action()
            kept[step] = allocated() - before

        run("first")
        after("commit", con.commit)
        run("again after commit")
        after("rollback", con.rollback)
        run("an equal str", equal)
        after("ROLLBACK statement", lambda: other.execute("ROLLBACK"))
        run("again after ROLLBACK")
        with pytest.raises(interbase.Error, match="NO_SUCH_TABLE"):
            cur.execute(failing)
        kept["failure"] = allocated() - before
        run("again after the failure")
        run("the same str again")
        # The same text given as its bytes, and the str after them.
        run("its bytes", sent)
        run("the str after its bytes")
        shown = {step: "%.1f MiB" % (size / MiB) for step, size in kept.items()}
        assert all(size < one_copy for size in kept.values()), shown
        # Another statement, or close(), leaves nothing of it.
        cur.execute("SELECT 2 FROM RDB$DATABASE")
        assert cur.fetchall() == [(2,)]
        assert allocated() - before < SLACK
        run("once more")
        cur.close()
        assert allocated() - before < SLACK


# Counts, in a child whose C library traces its allocations, those of the
# statement's size or more that each execution makes; prints them as JSON.
COUNTING_CHILD = CHILD_HELPERS + r"""
import ctypes, json, os
import interbase

# The tracer's switches are versioned symbols that only a versioned look-up
# finds (the C library's own are empty stand-ins).
libc = ctypes.CDLL(None)
libc.dlvsym.restype = ctypes.c_void_p
libc.dlvsym.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
switch = {}
for name in ("mtrace", "muntrace"):
    for version in (b"GLIBC_2.2.5", b"GLIBC_2.17", b"GLIBC_2.0"):
        found = libc.dlvsym(None, name.encode(), version)
        if found:
            switch[name] = ctypes.CFUNCTYPE(None)(found)
            break
trace = os.environ["MALLOC_TRACE"]


def large_allocations(least):
    # "+ address size" for malloc, "> address size" for realloc's result.
    count = 0
    with open(trace) as lines:
        for line in lines:
            parts = line.split()
            if len(parts) >= 3 and parts[-3] in ("+", ">") and int(parts[-1], 16) >= least:
                count += 1
    return count


counts = {}
for kind, codec, filler, (character, count) in CASES:
    text = "/* %s */ SELECT 1 FROM RDB$DATABASE" % (character * count)
    extra = {} if kind == "NONE" else {"CharacterSet": kind}
    con = interbase.connect(Database=DB, User=USER, Password=PASSWORD,
                            ClientLibrary=client_library(), **extra)
    sent = text.encode(codec)
    for given, statement in (("str", text), ("bytes", sent)):
        # A cursor of its own: a cursor's last statement given again takes
        # the bytes it kept.
        cur = con.cursor()
        cur.execute("SELECT 1 FROM RDB$DATABASE")
        cur.fetchall()
        open(trace, "w").close()
        switch["mtrace"]()
        cur.execute(statement)
        switch["muntrace"]()
        assert cur.fetchall() == [(1,)]
        counts["%s %s %s" % (kind, filler, given)] = large_allocations(len(sent))
    con.close()
print(json.dumps(counts))
"""


def malloc_trace_library():
    """The C library's allocation tracer, where it can see the process's
    allocations: not under a sanitizer, whose allocator comes first."""
    if "LD_PRELOAD" in os.environ:
        return None
    for folder in ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64",
                   "/lib", "/usr/lib"):
        path = os.path.join(folder, "libc_malloc_debug.so.0")
        if os.path.exists(path):
            return path
    return None


def test_an_execution_makes_one_allocation_of_the_statements_size(server):
    tracer = malloc_trace_library()
    if tracer is None:
        pytest.skip("no allocation trace of the C library here (or a sanitizer's allocator)")
    cases = [(kind, codec, filler, FILLERS[filler])
             for kind, codec in KINDS.items() for filler in FILLERS]
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, LD_PRELOAD=tracer, MALLOC_TRACE=os.path.join(scratch, "trace"))
        settings = "CASES = %r\nDB = %r\nUSER = %r\nPASSWORD = %r\n" % (
            cases, server.db, server_support.USER, server_support.PASSWORD)
        child = subprocess.run([sys.executable, "-c", settings + COUNTING_CHILD], env=env,
                               capture_output=True, text=True)
    assert child.returncode == 0, child.stderr[-3000:]
    counts = json.loads(child.stdout)
    # Python's codec writes a set other than UTF-8 into bytes of its own,
    # which the module then takes; every other road writes the buffer sent.
    expected = {"%s %s %s" % (kind, filler, given):
                2 if given == "str" and codec != "utf-8" and filler != "ascii" else 1
                for kind, codec, filler, _ in cases for given in ("str", "bytes")}
    assert counts == expected
