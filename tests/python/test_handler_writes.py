# What the module stores owes nothing to the registry of codec error
# handlers either: a character the server writes as another code than
# Python's codec does, and an escape of a byte where the set keeps that
# byte, are written by the module itself. A child interpreter registers a
# handler under Python's names and the module's one-time names (one that
# writes "?", one that writes nothing) before the module's first write, from
# a profile function at each call of a codec's Python code (so while the
# module asks a set's codec anything for the first time, the first free name
# of the module's one-time kind too), or after a first round of writes, then
# writes each text by execute(), by executemany() and as a statement's
# literal. The server judges: a connection of UTF8 reads the stored bytes
# (cast to OCTETS) and the server's own reading of the text, and a
# connection of the column's set and one of NONE read the rows. Each run
# stores, reads and refuses exactly what a child without handlers does, and
# no handler is called.
import json
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

# Each case: the connection's set, the column's, the text written, and bytes
# stored beforehand (row 0, read by the module on the connections). Characters
# the server writes as other codes than Python's codec: KOI8U's U+045E
# (0xAE), SJIS_0208's backslash (0x815F), CP943C's U+2170 (0xFA40); escapes
# of bytes the column's set keeps, through a connection that writes in that
# set; a text every road writes alike.
CASES = [
    ("KOI8U", "KOI8U", "a\u045eb", None),
    ("ISO8859_7", "ISO8859_7", "a\u02bdb", None),
    ("ISO8859_8", "ISO8859_8", "a\u203eb", None),
    ("TIS620", "TIS620", "a\x81b", None),
    ("SJIS_0208", "SJIS_0208", "a\\b", None),
    ("CP943C", "CP943C", "a\u2170b", None),
    ("GB18030", "GB18030", "a\u1e3fb", None),
    ("WIN1252", "NONE", "a\udc81b", None),
    ("NONE", "DOS857", "a\udce7b", None),
    ("WIN1252", "WIN1252", "caf\xe9", b"a\x81b"),
    ("NONE", "WIN1252", "a\udc81b", b"a\x81b"),
]
# The bytes the server stores for a case (each road alike), where the test
# knows them without the server: a code the server writes otherwise than
# Python's codec, an escape's byte.
STORED = {0: "61ae62", 4: "61815f62", 5: "61fa4062", 7: "618162", 8: "61e762",
          9: "636166e9", 10: "618162"}

NAMES = ["surrogateescape", "strict", "surrogatepass", "replace", "ignore", "backslashreplace",
         "interbase.no-handler.0", "interbase.no-handler.1", "interbase.no-handler.2"]

CHILD = r"""
import codecs, json, sys
sys.path.insert(0, %(here)r)

names, when, writes = %(names)r, %(when)r, %(writes)r
calls = []

def handler(error):
    calls.append(type(error).__name__)
    if len(calls) > 20:
        raise RuntimeError("an error handler was called again and again")
    if isinstance(error, UnicodeDecodeError):
        return (writes.upper(), error.end)
    return (writes, error.end)

def register():
    for name in names:
        codecs.register_error(name, handler)

def registering(frame, event, arg):
    # At each call of a codec's Python code: the names, and the first name
    # of the module's one-time kind that is free, which the module may just
    # have found free.
    if event == "call" and "encodings" in frame.f_code.co_filename:
        register()
        n = 0
        while True:
            try:
                codecs.lookup_error("interbase.no-handler.%%d" %% n)
                n += 1
            except LookupError:
                codecs.register_error("interbase.no-handler.%%d" %% n, handler)
                break

if when == "before":
    register()
import interbase
from client_support import client_library, make_database

cases = %(cases)r
database = make_database()
base = "Database=%%s;Client Library=%%s" %% (database, client_library())

def connected(charset):
    return interbase.connect(base + ("" if charset == "NONE" else ";Character Set=" + charset))

utf8 = connected("UTF8")
judge = utf8.cursor()

def write_all(prefix):
    for i, (charset, column, text, stored) in enumerate(cases):
        table = "%%s%%d" %% (prefix, i)
        judge.execute("CREATE TABLE %%s (K INTEGER, T VARCHAR(10) CHARACTER SET %%s)"
                      %% (table, column))
        utf8.commit()
        if stored is not None:
            judge.execute("INSERT INTO %%s VALUES (0, CAST(? AS VARCHAR(10) CHARACTER SET OCTETS))"
                          %% table, (stored,))
            utf8.commit()
    found = []
    for i, (charset, column, text, stored) in enumerate(cases):
        table = "%%s%%d" %% (prefix, i)
        con = connected(charset)
        cur = con.cursor()
        roads = [
            lambda: cur.execute("INSERT INTO %%s VALUES (1, ?)" %% table, (text,)),
            lambda: cur.executemany("INSERT INTO %%s VALUES (2, ?)" %% table, [(text,)]),
            lambda: cur.execute("INSERT INTO %%s VALUES (3, '%%s')" %% (table, text)),
        ]
        refusals = []
        for road in roads:
            try:
                road()
                con.commit()
                refusals.append(None)
            except interbase.Error as e:
                con.rollback()
                refusals.append(str(e))
        con.close()
        judge.execute("SELECT K, CAST(T AS VARCHAR(10) CHARACTER SET OCTETS) FROM %%s ORDER BY K"
                      %% table)
        octets = [[k, (v.encode("utf-8", "surrogateescape") if isinstance(v, str) else v).hex()]
                  for k, v in judge.fetchall()]
        server = None
        if column != "NONE":
            judge.execute("SELECT K, T FROM %%s ORDER BY K" %% table)
            server = judge.fetchall()
        utf8.commit()
        read = {}
        for reader in (charset, column, "NONE"):
            con = connected(reader)
            cur = con.cursor()
            cur.execute("SELECT K, T FROM %%s ORDER BY K" %% table)
            read[reader] = cur.fetchall()
            con.close()
        found.append(dict(refusals=refusals, octets=octets, server=server, read=read))
    return found

if when == "after":
    write_all("W")
    register()
if when == "profile":
    sys.setprofile(registering)
found = write_all("T")
sys.setprofile(None)
utf8.close()
print(json.dumps({"cases": found, "calls": calls}, ensure_ascii=True))
"""


def child(run_python, names, when, writes):
    return json.loads(run_python(CHILD % dict(here=HERE, names=names, when=when, writes=writes,
                                              cases=CASES)))


@pytest.fixture(scope="module", name="unhandled")
def unhandled_fixture():
    from conftest import run_python
    return child(run_python, [], "before", "?")


def test_each_road_stores_what_the_server_reads_as_the_text(unhandled):
    # The reference: every road stores the same bytes, the ones the server
    # writes the text as (it reads them back as the text), or the escape's
    # byte; a connection in a named set refuses an escape in a literal,
    # whose column it is not told.
    for i, ((charset, column, text, stored), case) in enumerate(zip(CASES, unhandled["cases"])):
        rows = {k: v for k, v in case["octets"]}
        literal_refused = case["refusals"][2] is not None
        assert case["refusals"][:2] == [None, None], (charset, column, case)
        assert literal_refused == (charset != "NONE" and "\udc80" <= text[1] <= "\udcff"), case
        written = [rows[k] for k in (1, 2, 3) if k in rows]
        assert len(set(written)) == 1, (charset, column, case)
        if i in STORED:
            assert written[0] == STORED[i], (charset, column, case)
        if case["server"] is not None and not "\udc80" <= text[1] <= "\udcff":
            assert [t for k, t in case["server"] if k > 0] == [text] * len(written), case
    assert unhandled["calls"] == []


@pytest.mark.parametrize("when", ["before", "profile", "after"])
@pytest.mark.parametrize("writes", ["?", ""], ids=["replacing", "dropping"])
def test_a_registered_handler_changes_nothing_stored_read_or_refused(run_python, unhandled, when,
                                                                     writes):
    handled = child(run_python, NAMES, when, writes)
    assert handled["calls"] == []
    for (charset, column, text, _), case, reference in zip(CASES, handled["cases"],
                                                           unhandled["cases"]):
        assert case == reference, (charset, column, text)
