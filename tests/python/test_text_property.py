# Generated text against every connection kind and every road, judged by a
# second connection and by the server's own CAST. A value the module takes
# is stored as the server stores it and reads back equal on every road; a
# value it refuses is refused alike on every road, with nothing stored; and
# reading never fails. Bytes stored in a column of a set read as the server
# reads them, and what was read writes back as the server would write it.
# The examples found failing once stay below as explicit examples. The
# settings profile (conftest.py) bounds and fixes the run; set
# IB_HYPOTHESIS_EXAMPLES to explore more.
import contextlib
import itertools
import os
import re

import pytest
from hypothesis import example, given, note, strategies as st

import interbase
from conftest import client_library, make_database

# Connection kinds: the connection string's options and the server set text
# travels in (None: each value in its column's own set, NONE and OCTETS
# columns taking str as UTF-8).
KINDS = {
    "default": ("", None),
    "NONE": (";Character Set=NONE", None),
    "UTF8": (";Character Set=UTF8", "UTF8"),
    "Use Unicode": (";Use Unicode=True", "UNICODE_FSS"),
    "UNICODE_FSS": (";Character Set=UNICODE_FSS", "UNICODE_FSS"),
    "WIN1252": (";Character Set=WIN1252", "WIN1252"),
    "SJIS_0208": (";Character Set=SJIS_0208", "SJIS_0208"),
}
UTF8_SETS = ("UTF8", "UNICODE_FSS")
BYTES_PER_CHARACTER = {"UTF8": 4, "UNICODE_FSS": 3, "WIN1252": 1, "SJIS_0208": 2}
BINARY = type(interbase.Binary(b""))

# Columns, each the V of its own table T_<name> (a row of the widest ones
# would pass the server's row limit): declaration, set (None: NONE), the most
# characters it holds (None: a BLOB).
COLUMNS = {
    "N": ("VARCHAR(32765) CHARACTER SET NONE", None, 32765),
    "O": ("VARCHAR(32765) CHARACTER SET OCTETS", "OCTETS", 32765),
    "U": ("VARCHAR(8191) CHARACTER SET UTF8", "UTF8", 8191),
    "W": ("VARCHAR(32765) CHARACTER SET WIN1252", "WIN1252", 32765),
    "S": ("VARCHAR(100) CHARACTER SET SJIS_0208", "SJIS_0208", 100),
    "BU": ("BLOB SUB_TYPE TEXT CHARACTER SET UTF8", "UTF8", None),
    "BN": ("BLOB SUB_TYPE TEXT CHARACTER SET NONE", None, None),
}
# The untyped marker: a value the server gives no type, written into N.
UNTYPED = "untyped"

# Write roads: execute, executemany as one EXECUTE BLOCK, executemany row by
# row (the road of a server presented as InterBase), executemany of EXECUTE
# PROCEDURE (always row by row), callproc, and execute with RETURNING.
ROADS = ["execute", "block", "rows", "procedure rows", "callproc", "returning"]
PROCEDURE_ROADS = ("procedure rows", "callproc")

# Sets whose stored bytes are read through the module and through the
# server, each with the most bytes of its codes (None: NONE).
READ_SETS = {
    "NONE": None, "WIN1252": 1, "ISO8859_8": 1, "DOS857": 1, "DOS864": 1,
    "SJIS_0208": 2, "EUCJ_0208": 2, "GBK": 2, "KSC_5601": 2,
}


def utf8_length(text):
    """The text's UTF-8 length."""
    return len(text.encode("utf-8", "surrogatepass"))


# ---- the database ----

_ids = itertools.count(1)


@contextlib.contextmanager
def presented_as_interbase():
    """The stand-in presents the server as InterBase while inside: a
    connection made and used there sends its batches row by row."""
    os.environ["IB_GDS_SERVER"] = "interbase"
    try:
        yield
    finally:
        del os.environ["IB_GDS_SERVER"]


class Database:
    """One database of the module's tables, and one connection of each kind
    (and of each kind presented as InterBase), made when first asked for."""

    def __init__(self):
        self.path = make_database("property")
        self.base = "Database=%s;Client Library=%s" % (self.path, client_library())
        self.cons = {}
        con = self.connect("UTF8")
        cur = con.cursor()
        for name, (declaration, _, _) in COLUMNS.items():
            cur.execute("CREATE TABLE T_%s (ID INTEGER, V %s)" % (name, declaration))
            cur.execute("CREATE PROCEDURE P_%s (ID INTEGER, V %s) AS BEGIN "
                        "INSERT INTO T_%s (ID, V) VALUES (:ID, :V); END"
                        % (name, declaration, name))
            cur.execute("CREATE PROCEDURE G_%s (K INTEGER) RETURNS (V %s) AS BEGIN "
                        "SELECT V FROM T_%s WHERE ID = :K INTO :V; END"
                        % (name, declaration, name))
        for name in READ_SETS:
            cur.execute("CREATE TABLE R_%s (ID INTEGER, V VARCHAR(8) CHARACTER SET %s)"
                        % (name, name))
            cur.execute("CREATE PROCEDURE G_R_%s (K INTEGER) RETURNS (V VARCHAR(8) "
                        "CHARACTER SET %s) AS BEGIN SELECT V FROM R_%s WHERE ID = :K INTO :V; "
                        "END" % (name, name, name))
        cur.execute("CREATE TABLE E (ID INTEGER NOT NULL, V VARCHAR(40) CHARACTER SET UTF8 "
                    "NOT NULL, PRIMARY KEY (ID, V))")
        con.commit()

    def connect(self, kind, rows=False):
        key = kind, rows
        if key not in self.cons:
            options = self.base + KINDS[kind][0]
            if rows:
                with presented_as_interbase():
                    self.cons[key] = interbase.connect(options)
                    # The server's version is asked once and kept.
                    self.cons[key].cursor().execute("SELECT 1 FROM RDB$DATABASE")
            else:
                self.cons[key] = interbase.connect(options)
        return self.cons[key]

    def close(self):
        for con in self.cons.values():
            con.close()


@pytest.fixture(scope="module", name="db")
def db_fixture():
    db = Database()
    yield db
    db.close()


def outcome(con, run):
    """None when run succeeds (committed), else its error's class and text
    (rolled back)."""
    try:
        run()
    except interbase.Error as error:
        con.rollback()
        # Its last line: the server's own error, whatever the statement or
        # the parameter's name.
        last = str(error).split("\n")[-1]
        return type(error).__name__, re.sub(r"parameter \w+ ", "parameter _ ", last)
    con.commit()
    return None


def stored_bytes(db, column, key):
    """The bytes the server holds for row key of column, by its own CAST to
    OCTETS (None: no row)."""
    cur = db.connect("UTF8").cursor()
    if COLUMNS[column][2] is None:
        cur.execute("SELECT CAST(V AS BLOB SUB_TYPE BINARY) FROM T_%s WHERE ID = ?" % column,
                    (key,))
    else:
        cur.execute("SELECT CAST(V AS VARCHAR(32765) CHARACTER SET OCTETS) FROM T_%s "
                    "WHERE ID = ?" % column, (key,))
    rows = cur.fetchall()
    db.connect("UTF8").commit()
    assert len(rows) <= 1
    return bytes(rows[0][0]) if rows else None


def server_encoded(db, text, charset):
    """text in charset as the server writes it (its CAST from UTF8), or None
    where the server cannot."""
    if charset in UTF8_SETS + (None, "OCTETS"):
        if charset == "UNICODE_FSS" and any(ord(c) > 0xFFFF for c in text):
            return None
        return text.encode("utf-8")
    con = db.connect("UTF8")
    cur = con.cursor()
    parts = []
    # In pieces a UTF8 parameter takes; the sets are read character by
    # character, so the pieces join.
    for at in range(0, len(text), 4000):
        try:
            cur.execute("SELECT CAST(CAST(CAST(? AS VARCHAR(4000) CHARACTER SET UTF8) AS "
                        "VARCHAR(8000) CHARACTER SET %s) AS VARCHAR(16000) CHARACTER SET "
                        "OCTETS) FROM RDB$DATABASE" % charset, (text[at:at + 4000],))
            parts.append(bytes(cur.fetchone()[0]))
        except interbase.DatabaseError:
            con.rollback()
            return None
    con.commit()
    return b"".join(parts)


def server_read(db, column, key):
    """The text of row key of column (in a set) as the server reads it: its
    own CAST into UTF8, whole or in pieces a UTF8 VARCHAR holds; None when
    the server cannot read it."""
    con = db.connect("UTF8")
    cur = con.cursor()
    try:
        return server_cast(cur, column, key)
    except interbase.Error:
        return None
    finally:
        con.commit()


def server_cast(cur, column, key):
    limit = COLUMNS[column][2]
    if limit is None:
        cur.execute("SELECT CAST(V AS BLOB SUB_TYPE TEXT CHARACTER SET UTF8) FROM T_%s "
                    "WHERE ID = ?" % column, (key,))
        text = cur.fetchone()[0]
    elif limit <= 8191:
        cur.execute("SELECT CAST(V AS VARCHAR(%d) CHARACTER SET UTF8) FROM T_%s WHERE ID = ?"
                    % (limit, column), (key,))
        text = cur.fetchone()[0]
    else:
        pieces = []
        for at in range(1, COLUMNS[column][2] + 1, 4000):
            cur.execute("SELECT CAST(SUBSTRING(V FROM %d FOR 4000) AS VARCHAR(4000) CHARACTER "
                        "SET UTF8) FROM T_%s WHERE ID = ?" % (at, column), (key,))
            piece = cur.fetchone()[0]
            if not piece:
                break
            pieces.append(piece)
        text = "".join(pieces)
    return text


def lossless_utf8(data):
    """Bytes read as UTF-8 by the module's rule: a byte that is no part of a
    character reads as its escape, as "surrogateescape" reads it."""
    return data.decode("utf-8", "surrogateescape")


# ---- writing ----

def write(db, kind, column, road, key, value):
    """Writes value as row key through road on a connection of kind; the
    error's class and text, or None; and what RETURNING gave."""
    con = db.connect(kind, rows=road == "rows")
    cur = con.cursor()
    returned = []
    if column == UNTYPED:
        table = "T_N"
        sql = ("INSERT INTO T_N (ID, V) VALUES (?, CASE WHEN ? IS NULL THEN 'n' ELSE 'x' END)")
    else:
        table = "T_%s" % column
        sql = "INSERT INTO %s (ID, V) VALUES (?, ?)" % table
    if road == "execute":
        run = lambda: cur.execute(sql, (key, value))
    elif road in ("block", "rows"):
        # The second row is the same value: a block of two.
        run = lambda: cur.executemany(sql, [(key, value), (-key, value)])
    elif road == "procedure rows":
        run = lambda: cur.executemany("EXECUTE PROCEDURE P_%s (?, ?)" % column,
                                      [(key, value), (-key, value)])
    elif road == "callproc":
        run = lambda: cur.callproc("P_%s" % column, (key, value))
    else:
        def run():
            cur.execute(sql + " RETURNING V", (key, value))
            returned.extend(cur.fetchall())
    if road == "rows":
        with presented_as_interbase():
            result = outcome(con, run)
    else:
        result = outcome(con, run)
    return result, returned


def reads(db, kind, column, key):
    """What a connection of kind reads of row key of column on each read
    road: fetch, fetch with a typecast to str, callproc, and RETURNING of an
    update that changes nothing; an error a road raises stands for its
    rows."""
    con = db.connect(kind)
    found = {}

    def fetch():
        cur = con.cursor()
        cur.execute("SELECT V FROM T_%s WHERE ID = ?" % column, (key,))
        return cur.fetchall()

    def typecast():
        cur = con.cursor()
        cur.addtypecast("V", str)
        cur.execute("SELECT V FROM T_%s WHERE ID = ?" % column, (key,))
        return cur.fetchall()

    def callproc():
        return [con.cursor().callproc("G_%s" % column, (key,))[1:]]

    def returning():
        cur = con.cursor()
        cur.execute("UPDATE T_%s SET ID = ID WHERE ID = ? RETURNING V" % column, (key,))
        return cur.fetchall()

    for road in (fetch, typecast, callproc, returning):
        if road is typecast and column == "O":
            continue
        try:
            found[road.__name__] = road()
        except interbase.Error as error:
            found[road.__name__] = error
        con.rollback()
    return found


def readers(db, kind, column, key, value, stored):
    """The connection kinds that must read back what is stored, each with
    what it reads: for OCTETS every kind, the bytes; for NONE the kinds that
    read UTF-8, by the module's rule, and those of the writer's own set, the
    value; for a column of a set the kinds of that set, of none and of
    UTF-8, the text as the server reads it."""
    charset = COLUMNS[column][1]
    if charset == "OCTETS":
        return {k: stored for k in KINDS}
    travels = KINDS[kind][1]
    if charset is None:
        wanted = {k: lossless_utf8(stored) for k, (_, t) in KINDS.items()
                  if t in (None,) + UTF8_SETS}
        if isinstance(value, str) and travels not in (None,) + UTF8_SETS:
            wanted.update({k: value for k, (_, t) in KINDS.items() if t == travels})
        return wanted
    text = server_read(db, column, key)
    if text is None or text.count("\x00") > stored.count(b"\x00") or stored and not text:
        # The server cannot read it, reads a code the set does not define as
        # U+0000, or reads nothing of it: the module's rule reads it, and the
        # roads need only agree.
        return {}
    # Readers in a third set get what the server converts into it: their
    # roads need only agree.
    return {k: text for k, (_, t) in KINDS.items() if t in (None, charset) + UTF8_SETS}


def expected_store(db, kind, column, value):
    """The bytes the server stores for value written through kind into
    column, when the module and the server can take it; None when either
    cannot; ... (Ellipsis) when this model does not say."""
    travels = KINDS[kind][1]
    charset = COLUMNS[column][1]
    limit = COLUMNS[column][2]
    if isinstance(value, (bytes, BINARY)):
        data = bytes(value)
        if charset in (None, "OCTETS"):
            return data if limit is None or len(data) <= limit else None
        return ...
    if any(0xD800 <= ord(c) <= 0xDFFF for c in value):
        return None
    if travels is not None:
        sent = server_encoded(db, value, travels)
        if sent is None:
            return None
        # A parameter for a column of another set is described in the
        # connection's set, at most 32765 bytes: past that the server's
        # own limit decides, which the model does not say.
        if limit is not None and charset not in (None, "OCTETS") and (
                len(sent) > 32765 or travels != charset and
                len(value) > 32765 // BYTES_PER_CHARACTER[travels]):
            return ...
    if charset in (None, "OCTETS"):
        stored = server_encoded(db, value, travels or "UTF8")
        return stored if limit is None or len(stored) <= limit else None
    stored = server_encoded(db, value, charset)
    if stored is None or limit is not None and len(value) > limit:
        return None
    return stored


# ---- values ----

# Characters of every plane, surrogates left out (they have no form in any
# set) but for a few values that hold one alone.
CHARS = st.characters(exclude_categories=("Cs",))
LIMITS = [8191, 16382, 32765, 32767, 32768, 65535, 65536]


@st.composite
def long_text(draw):
    """Text of UTF-8 length about one of the limits: filler, then a short
    tail of any plane."""
    tail = draw(st.text(CHARS, max_size=4))
    target = draw(st.sampled_from(LIMITS)) + draw(st.integers(-2, 2))
    filler = draw(st.sampled_from(["x", "é", "€", "\U0001f600"]))
    room = max(target - utf8_length(tail), 0)
    body = filler * (room // utf8_length(filler)) + "y" * (room % utf8_length(filler))
    return body + tail


@st.composite
def long_bytes(draw):
    tail = draw(st.binary(max_size=4))
    target = draw(st.sampled_from(LIMITS)) + draw(st.integers(-2, 2))
    return b"b" * max(target - len(tail), 0) + tail


TEXTS = st.one_of(st.text(CHARS, max_size=12), long_text(),
                  st.text(st.one_of(CHARS, st.characters(categories=("Cs",))), min_size=1,
                          max_size=4))
BYTES = st.one_of(st.binary(max_size=12), long_bytes())
VALUES = st.one_of(TEXTS, BYTES, BYTES.map(interbase.Binary))


def valid_pair(column, road):
    return not (column == UNTYPED and road in PROCEDURE_ROADS)


def server_refusal(result):
    """Whether an outcome is a refusal the server made, not the module."""
    return result is not None and "parameter" not in result[1] and \
        "cannot be written" not in result[1] and "holds at most" not in result[1]


def check_value(db, kind, column, value):
    """The property for one value: the faults it shows, each a short text
    (empty when there are none)."""
    found = []
    key = next(_ids) * 10
    results = {}
    returned = {}
    for offset, road in enumerate(ROADS):
        if not valid_pair(column, road):
            continue
        results[road], returned[road] = write(db, kind, column, road, key + offset, value)
    note("outcomes: %r" % results)
    # Refused alike on every road, or taken on every road.
    first = results["execute"]
    for road, result in results.items():
        # RETURNING reads the value back in the connection's set, which the
        # server may not hold the stored text in.
        if road == "returning" and first is None and "transliterate" in str(result):
            results[road] = None
            continue
        # What the server itself refuses (a value longer than the parameter
        # it described, a str over 65535 bytes that travels as a text BLOB
        # and does not fit), it refuses in words of the statement it runs:
        # the block road's are others. Alike is: refused, of the same class.
        if road == "block" and server_refusal(first) and server_refusal(result) and \
                result[0] == first[0]:
            continue
        if result != first:
            found.append("%s gave %r where execute gave %r" % (road, result, first))
    table = "N" if column == UNTYPED else column
    expected = ... if column == UNTYPED else expected_store(db, kind, column, value)
    if column == UNTYPED and first is None:
        expected = b"x"
    for offset, road in enumerate(ROADS):
        if road not in results:
            continue
        got = stored_bytes(db, table, key + offset)
        if road in ("block", "rows", "procedure rows") and \
                stored_bytes(db, table, -key - offset) != got:
            found.append("%s stored its two rows otherwise" % road)
        if results[road] is not None:
            if got is not None:
                found.append("%s refused, yet stored %r" % (road, got[:40]))
        elif expected is None:
            found.append("%s took a value the server stores otherwise or not at all" % road)
        elif expected is not ... and got != expected:
            found.append("%s stored %r, the server's own is %r"
                         % (road, got and got[:40], expected[:40]))
    if first is not None and expected is not None and expected is not ...:
        found.append("refused %r, yet the module and the server can take it" % (first,))
    taken = [offset for offset, road in enumerate(ROADS) if results.get(road, 1) is None]
    if column == UNTYPED or not taken:
        return found
    key += taken[0]
    # Read back, through the writing connection and through every other
    # kind: nothing fails, each kind that holds the value reads it back.
    stored = stored_bytes(db, table, key)
    charset = COLUMNS[column][1]
    wanted = readers(db, kind, column, key, value, stored)
    written = {road + " on write": r for road, r in returned.items() if results[road] is None}
    for reader in KINDS:
        got = reads(db, reader, column, key)
        if reader == kind:
            got.update(written)
        values = {}
        for road, rows in got.items():
            if isinstance(rows, interbase.Error):
                # Only the server's refusal to convert into a set that lacks
                # a character of the text excuses a read.
                # The server's own refusal to convert text into a set that
                # lacks its characters, or into a VARCHAR of the reader's set
                # that is too short for it, excuses a read.
                travels = KINDS[reader][1]
                excused = charset not in (None, "OCTETS") and travels not in (None, charset) \
                    and ("transliterat" in str(rows) or "string right truncation" in str(rows))
                if not excused and (reader in wanted or "transliterat" not in str(rows)):
                    found.append("%s cannot read it by %s: %s" % (reader, road, rows))
            elif rows:
                values[road] = bytes(rows[0][0]) if isinstance(rows[0][0], BINARY) \
                    else rows[0][0]
        if reader in wanted:
            for road, v in values.items():
                if v != wanted[reader]:
                    found.append("%s reads %r by %s" % (reader, short(v), road))
        elif len(set(map(repr, values.values()))) > 1:
            found.append("%s reads it otherwise by road: %r"
                         % (reader, {r: short(v) for r, v in values.items()}))
    return found


def short(value):
    return value if len(value) < 40 else value[:20] + value[-20:]


WRITE_COLUMNS = list(COLUMNS) + [UNTYPED]


@given(kind=st.sampled_from(list(KINDS)), column=st.sampled_from(WRITE_COLUMNS), value=VALUES)
# The faults these examples once showed, each where it was found.
# Use Unicode: a character beyond U+FFFF comes back from callproc and
# RETURNING as "??".
@example(kind="UTF8", column="U", value="a\U0001f600b")
# Use Unicode: a NONE VARCHAR(32765) holding 32765 bytes cannot be read by
# callproc or RETURNING ("string right truncation").
@example(kind="NONE", column="N", value="\U0001f600" * 8191 + "y")
# Use Unicode: NONE text that is not UTF-8 cannot be read on any road
# ("Utf8ToWs: Malformed trail byte or out of range char"), also by the
# RETURNING of the statement that wrote it.
@example(kind="default", column="N", value=b"caf\xe9x")
@example(kind="Use Unicode", column="N", value=interbase.Binary(b"caf\xe9x"))
# Use Unicode: text holding U+0000 ends there ('a\x00b' reads 'a').
@example(kind="default", column="N", value=b"a\x00b")
# Use Unicode: bytes of 65536 and more for a NONE text parameter are taken,
# and the server stores other bytes.
@example(kind="Use Unicode", column="N", value=b"b" * 65538)
# executemany's block refuses for a marker of no type of its own what
# execute takes: bytes ("expected length 1"), and str past 8191 bytes on
# UTF8 or 10922 on UNICODE_FSS ("Implementation limit exceeded").
@example(kind="default", column=UNTYPED, value=b"ab")
@example(kind="default", column=UNTYPED, value=interbase.Binary(b"ab"))
@example(kind="UTF8", column=UNTYPED, value="x" * 8192)
@example(kind="UNICODE_FSS", column=UNTYPED, value="x" * 10923)
# executemany's block refuses otherwise than execute: a parameter declared
# in characters of the connection's set, a long str sent as a BLOB.
@example(kind="Use Unicode", column="W", value=b"b" * 32765)
@example(kind="UTF8", column="W", value="\u20ac" * 21847)
# executemany's block sent text tagged NONE, which the server checked
# against the variable's set: it refused codes a single execution stores.
@example(kind="default", column="S", value=b"\x80\x00")
# A long str measured in UTF-8, not in the set it is written in, went as a
# text BLOB the server cannot convert into a VARCHAR that holds it.
@example(kind="default", column="W", value="\u20ac" * 21847)
# A typecast to str of a text BLOB gives its first 32 characters.
@example(kind="default", column="BU", value="x" * 40)
# Each of these ends the process (a segmentation fault), so they come last.
# Use Unicode: a text BLOB beginning with U+0000, read.
@example(kind="UTF8", column="BU", value="\x00")
# Use Unicode: a str of 32768 to 65535 UTF-8 bytes for a NONE text
# parameter, written.
@example(kind="Use Unicode", column="N", value="x" * 40000)
# Any connection: exactly 32768 bytes for a NONE text parameter, or 32768
# to 32770 for a marker of no type of its own, written.
@example(kind="default", column="N", value=b"b" * 32768)
@example(kind="default", column=UNTYPED, value=b"b" * 32769)
def test_a_value_takes_every_road_alike(db, kind, column, value):
    assert check_value(db, kind, column, value) == []


# ---- reading stored bytes ----

@st.composite
def codes(draw):
    """A set and a few bytes of it: single bytes, codes of two bytes, and
    bytes that begin a code but end the text."""
    charset = draw(st.sampled_from(list(READ_SETS)))
    size = READ_SETS[charset] or 1
    if size == 1:
        data = draw(st.binary(min_size=1, max_size=4))
    else:
        code = st.tuples(st.integers(0x81, 0xFE), st.integers(0x21, 0xFE)).map(bytes)
        parts = draw(st.lists(st.one_of(code, st.binary(min_size=1, max_size=1)),
                              min_size=1, max_size=3))
        data = b"".join(parts)
    return charset, data


def check_code(db, charset, data):
    found = []
    key = next(_ids)
    none = db.connect("default")
    try:
        none.cursor().execute("INSERT INTO R_%s (ID, V) VALUES (?, ?)" % charset, (key, data))
        none.commit()
    except interbase.DatabaseError:
        # The server takes no such bytes in the set.
        none.rollback()
        return found
    utf8 = db.connect("UTF8")
    cur = utf8.cursor()
    try:
        cur.execute("SELECT CAST(V AS VARCHAR(32) CHARACTER SET UTF8) FROM R_%s WHERE ID = ?"
                    % charset, (key,))
        server = cur.fetchone()[0]
        # The server reads a code its set does not define as U+FFFD, or as
        # U+0000 in some single-byte sets.
        if "\ufffd" in server or "\x00" in server and b"\x00" not in data:
            server = None
    except interbase.DatabaseError:
        server = None
    utf8.rollback()
    if charset == "NONE":
        server = lossless_utf8(data)
    note("server reads %r" % (server,))
    kinds = ["default", "Use Unicode"] + ([charset] if charset in KINDS else [])
    if charset == "NONE":
        kinds = list(KINDS)
    read = {}
    for kind in kinds:
        con = db.connect(kind)
        c = con.cursor()
        try:
            c.execute("SELECT V FROM R_%s WHERE ID = ?" % charset, (key,))
            read[kind, "fetch"] = c.fetchone()[0]
            read[kind, "callproc"] = c.callproc("G_R_%s" % charset, (key,))[1]
            c.execute("UPDATE R_%s SET ID = ID WHERE ID = ? RETURNING V" % charset, (key,))
            read[kind, "returning"] = c.fetchone()[0]
        except interbase.Error as error:
            if charset == "NONE" or KINDS[kind][1] in (None, charset) or server is not None:
                found.append("%s cannot read it: %s" % (kind, error))
        con.rollback()
    note("module reads %r" % read)
    # The kinds that read the column in its own set (for NONE: UTF-8).
    if charset == "NONE":
        own = {k: v for k, v in read.items() if KINDS[k[0]][1] in (None,) + UTF8_SETS}
    else:
        own = {k: v for k, v in read.items() if KINDS[k[0]][1] in (None, charset)}
    for where, text in (read if server is not None and charset != "NONE" else own).items():
        if server is not None and text != server:
            found.append("%s reads %r, the server %r" % (where, text, server))
    if len(set(own.values())) > 1:
        found.append("its own set's readers differ: %r" % own)
    # What was read writes back as the server writes it (the server's own
    # reading), or as the same bytes, or is refused.
    if charset != "NONE" and own:
        text = next(iter(own.values()))
        back = next(_ids)
        try:
            none.cursor().execute("INSERT INTO R_%s (ID, V) VALUES (?, ?)" % charset,
                                  (back, text))
            none.commit()
        except interbase.Error:
            none.rollback()
            if server is not None:
                found.append("%r, as read, is refused" % text)
            return found
        cur.execute("SELECT CAST(V AS VARCHAR(32) CHARACTER SET OCTETS) FROM R_%s WHERE ID = ?"
                    % charset, (back,))
        again = bytes(cur.fetchone()[0])
        utf8.rollback()
        if server is not None:
            want = server_encoded(db, server, charset)
            if again != want:
                found.append("%r writes back as %r, the server writes %r" % (text, again, want))
        elif again != data:
            found.append("%r writes back as %r" % (text, again))
    return found


@given(codes())
# Codes the module reads otherwise than the server: EUCJ_0208's A1C0 (the
# server's backslash), SJIS_0208's codes of trail byte 7F (the server reads
# the trail-7E character), GBK's user-defined codes (the server reads a
# private-use character).
@example(("EUCJ_0208", b"\xa1\xc0"))
@example(("SJIS_0208", b"\x81\x7f"))
@example(("GBK", b"\xa1\x40"))
# Bytes a set does not define read as a character the set holds at another
# byte, which a write then stores.
@example(("DOS857", b"\xe7"))
@example(("DOS864", b"\xa6"))
@example(("ISO8859_8", b"\xd7"))
@example(("KSC_5601", b"\xa8\x22"))
# Use Unicode: NONE text that is not UTF-8 cannot be read; U+0000 reads as
# nothing.
@example(("NONE", b"caf\xe9x"))
@example(("NONE", b"\x00"))
def test_stored_bytes_read_as_the_server_reads_them(db, code):
    charset, data = code
    assert check_code(db, charset, data) == []


# ---- the server's error texts ----

# A key value the server quotes in its error text reads as written on the
# kinds that hold every character (a UTF8 attachment is left out: the
# server itself writes a character beyond U+FFFF there as another).
@given(kind=st.sampled_from(["default", "NONE", "Use Unicode", "UNICODE_FSS"]),
       text=st.text(st.characters(exclude_categories=("Cs", "Cc"), exclude_characters="'"),
                    min_size=1, max_size=8))
# A UNICODE_FSS attachment shows a character beyond U+FFFF as six U+FFFD.
@example(kind="UNICODE_FSS", text="a\U0001f600b")
@example(kind="Use Unicode", text="a\U0001f600b")
def test_server_error_texts_read_as_written(db, kind, text):
    key = next(_ids)
    utf8 = db.connect("UTF8")
    utf8.cursor().execute("INSERT INTO E (ID, V) VALUES (?, ?)", (key, text))
    utf8.commit()
    con = db.connect(kind)
    with pytest.raises(interbase.DatabaseError) as raised:
        con.cursor().execute("INSERT INTO E (ID, V) SELECT ID, V FROM E WHERE ID = ?", (key,))
    con.rollback()
    assert str(raised.value).split("\n")[-1] == \
        'Problematic key value is ("ID" = %d, "V" = \'%s\')' % (key, text)
