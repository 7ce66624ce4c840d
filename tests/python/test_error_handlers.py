# What the module reads and writes owes nothing to the registry of codec
# error handlers, where any code may register a handler under any name,
# Python's own names too. A child interpreter registers a handler under
# names before the module's first read, then reads a table of stored
# values (readable ones and ones of codes their set reads no character
# from) on a connection of the value's set and on one of NONE, and writes
# each back through another connection: it reads and stores exactly what a
# child without the handlers does, and no handler is called. The handler
# resumes where the codec stopped, so a codec that called it would spin for
# ever: it gives up after a few calls instead.
import json
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

# Each value: its column's set and kind, the bytes stored there, and the set
# of the connection that reads it besides one of NONE. A text the set reads
# and, but in UTF8, one holding a code the server reads no character from
# (DOS857's 0xE7, which Python reads as a character), in a VARCHAR or, where
# the server keeps the bytes only there, a text BLOB. A UNICODE_FSS
# connection hands a character beyond U+FFFF out as the forms of its two
# surrogates.
VARCHAR, BLOB = "VARCHAR(20)", "BLOB SUB_TYPE TEXT"
VALUES = [
    ("WIN1252", VARCHAR, "café crème".encode("cp1252")), ("WIN1252", VARCHAR, b"a\x81b"),
    ("DOS857", VARCHAR, "café crème".encode("cp857")), ("DOS857", VARCHAR, b"a\xe7b"),
    ("ISO8859_7", VARCHAR, "καφές".encode("iso8859-7")), ("ISO8859_7", VARCHAR, b"a\xaeb"),
    ("SJIS_0208", VARCHAR, "コーヒー".encode("shift_jis")), ("SJIS_0208", VARCHAR, b"a\xa0b"),
    ("GB18030", VARCHAR, "咖啡".encode("gb18030")), ("GB18030", BLOB, b"a\xffb"),
    ("NONE", VARCHAR, "café".encode("utf-8")), ("NONE", VARCHAR, b"a\xffb"),
]
VALUES = [(charset, kind, stored, charset) for charset, kind, stored in VALUES] + [
    ("UTF8", VARCHAR, "a\U0001F600b".encode("utf-8"), "UNICODE_FSS")]

# The module's own name of other days, a name like those it might take
# (it must step past one already taken), and names that Python's codecs
# ask the registry for.
OWN_NAMES = ["interbase.unread-code", "interbase.no-handler.0", "interbase"]
PYTHON_NAMES = ["strict", "replace", "ignore", "surrogatepass", "backslashreplace"]

CHILD = r"""
import codecs, json, sys
sys.path.insert(0, %(here)r)

calls = []

def handler(error):
    calls.append("%%s %%s" %% (type(error).__name__, getattr(error, "encoding", "")))
    if len(calls) > 20:
        raise RuntimeError("an error handler was called again and again")
    return ("", error.start)

for name in %(names)r:
    codecs.register_error(name, handler)

import interbase
from client_support import client_library, make_database

values, write = %(values)r, %(write)r
base = "Database=%%s;Client Library=%%s" %% (make_database(), client_library())
utf8 = interbase.connect(base + ";Character Set=UTF8")
cur = utf8.cursor()
for i, (charset, kind, stored, reader) in enumerate(values):
    cur.execute("CREATE TABLE V%%d (K INTEGER, T %%s CHARACTER SET %%s)" %% (i, kind, charset))
    utf8.commit()
    cur.execute("INSERT INTO V%%d VALUES (1, CAST(? AS %%s CHARACTER SET OCTETS))" %% (i, kind),
                (stored,))
    utf8.commit()

def connected(charset):
    return interbase.connect(base + ("" if charset == "NONE" else ";Character Set=" + charset))

none, second = connected("NONE"), connected("NONE")
found = []
for i, (charset, kind, stored, reader) in enumerate(values):
    own = connected(reader)
    read = {}
    for name, con in (("own", own), ("none", none)):
        c = con.cursor()
        c.execute("SELECT T FROM V%%d WHERE K = 1" %% i)
        read[name] = c.fetchone()[0]
        con.rollback()
    case = {"read": read}
    if write:
        # The reading holding escapes goes back through a connection of
        # NONE, which writes in the column's set; any other through one of
        # the column's set. Each finds the row it was read from (a VARCHAR's:
        # to compare a text BLOB the server converts it, and refuses codes
        # its set reads nothing from).
        text = read["none"]
        escapes = any(0xDC80 <= ord(c) <= 0xDCFF for c in text)
        writer = second if escapes or charset == "NONE" else connected(charset)
        w = writer.cursor()
        if kind.startswith("VARCHAR"):
            w.execute("SELECT K FROM V%%d WHERE T = ?" %% i, (text,))
            case["found"] = w.fetchall()
        w.execute("INSERT INTO V%%d VALUES (2, ?)" %% i, (text,))
        writer.commit()
        if writer is not second:
            writer.close()
        cur.execute("SELECT CAST(T AS %%s CHARACTER SET OCTETS) FROM V%%d WHERE K = 2" %% (kind, i))
        back = cur.fetchone()[0]
        utf8.commit()
        if isinstance(back, str):
            back = back.encode("utf-8", "surrogateescape")
        case["back"] = back.hex()
    own.close()
    found.append(case)
# A lone surrogate that escapes no byte, which UTF-8 cannot hold: into the
# UTF8 column, and after an escape, which is written as its byte there, into
# a column of NONE through the connection of NONE.
refusals = []
for con, i, text in ((utf8, len(values) - 1, "a\ud800b"),
                     (none, [v[0] for v in values].index("NONE"), "a\udce7\ud800b")):
    try:
        con.cursor().execute("INSERT INTO V%%d VALUES (3, ?)" %% i, (text,))
        refusals.append("stored")
    except interbase.Error as e:
        refusals.append(str(e))
    con.rollback()
for con in (none, second, utf8):
    con.close()
print(json.dumps({"cases": found, "refusals": refusals, "calls": calls}))
"""


def child(run_python, names, write):
    return json.loads(run_python(CHILD % dict(here=HERE, names=names, values=VALUES,
                                              write=write)))


@pytest.fixture(scope="module", name="unhandled")
def unhandled_fixture():
    from conftest import run_python
    return child(run_python, [], True)


def test_values_read_and_written_back_without_handlers(unhandled):
    # The reference the other runs are held to: each value written back is
    # stored as the bytes it was read from, and found by what was read.
    for (charset, kind, stored, _), case in zip(VALUES, unhandled["cases"]):
        assert case["back"] == stored.hex(), (charset, stored, case)
        assert case.get("found", [[1]]) == [[1]], (charset, stored, case)
    assert [" (U+D800) at position %d " % at in refusal
            for at, refusal in zip([1, 2], unhandled["refusals"])] == [True, True]
    assert unhandled["calls"] == []


# Names to register: each run reads and writes back.
RUNS = [OWN_NAMES, PYTHON_NAMES, ["surrogateescape"]]


@pytest.mark.parametrize("names", RUNS, ids=["module's names", "Python's names",
                                             "surrogateescape"])
def test_a_registered_handler_changes_nothing_read_or_written(run_python, unhandled, names):
    handled = child(run_python, names, True)
    assert handled["calls"] == []
    assert handled["refusals"] == unhandled["refusals"]
    for (charset, _, stored, _), case, reference in zip(VALUES, handled["cases"],
                                                         unhandled["cases"]):
        assert case == reference, (charset, stored)


# A str the module takes as UTF-8 (a Binary's value, a connection string, a
# keyword's value): a lone surrogate is refused as without a handler under
# "strict", where the interpreter's own encoder would ask the registry for
# one and write whatever it gives.
UTF8_CHILD = r"""
import codecs, json, sys
sys.path.insert(0, %(here)r)

calls = []

def handler(error):
    calls.append(type(error).__name__)
    return ("?", error.end)

for name in %(names)r:
    codecs.register_error(name, handler)

import interbase
from client_support import client_library, make_database

database = make_database()
base = "Database=%%s;Client Library=%%s" %% (database, client_library())

def binary(value):
    return interbase.Binary(value).value.hex()

roads = [
    lambda: binary("a\udc80\udc81b\ud800"),
    lambda: binary("caf\xe9 \u20ac \U0001f600"),
    lambda: interbase.Binary(b"a?b") == "a\udc80b",
    lambda: interbase.connect(base + ";Password=pw\udc80").close(),
    lambda: interbase.connect(Database=database, ClientLibrary=client_library(),
                              Password="pw\udc80").close(),
]
found = []
for road in roads:
    try:
        found.append(repr(road()))
    except UnicodeEncodeError as e:
        found.append([e.encoding, e.start, e.end, e.reason])
    except interbase.Error as e:
        found.append(str(e))
print(json.dumps({"found": found, "calls": calls}))
"""


def test_a_handler_under_strict_writes_no_lone_surrogate(run_python):
    def run(names):
        return json.loads(run_python(UTF8_CHILD % dict(here=HERE, names=names)))

    unhandled, handled = run([]), run(["strict"])
    assert unhandled["found"][:3] == [["utf-8", 1, 3, "surrogates not allowed"],
                                      "'636166c3a920e282ac20f09f9880'", "False"]
    assert all("lone surrogate" in refusal for refusal in unhandled["found"][3:]), unhandled
    assert handled == dict(unhandled, calls=[])
