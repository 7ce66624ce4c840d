# Generated text against every connection kind and every road, judged by the
# server: what it stores (its own CAST to OCTETS), what it reads (the bytes
# of its own CAST into UTF8) and what it writes for a text (its CAST from
# UTF8). A value the module takes is stored as the server stores it and
# reads back equal on every road; a value it refuses is refused alike on
# every road, with nothing stored; reading never fails. Where the server
# reads no character from stored bytes, two properties judge what the module
# reads: written back, on every road, it stores the bytes it came from; and
# two different stored values never read as the same str. An escape on a
# connection in a named set, for a column of a named set, is refused on
# every road before anything is sent (the server would convert its byte
# into the column's set, which the module is not told), written or written
# back. Columns of every kind of text (VARCHAR, CHAR, text BLOB) and a few
# that are not text take the same roads.
# The examples found failing once stay below as explicit examples. The
# settings profile (conftest.py) bounds and fixes the run; set
# IB_HYPOTHESIS_EXAMPLES=<n> to explore n new examples a test, or those of
# a seed with --hypothesis-seed=<seed> beside it.
import contextlib
import itertools
import re

import pytest
from hypothesis import example, given, note, settings, strategies as st

import interbase
from conftest import client_library, kept_connection, make_database, presented_as_interbase
from test_param_room import FirebirdWriter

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
# would pass the server's row limit), with a procedure P_<name> that writes
# a row and G_<name> that reads one: declaration, set (None: NONE), the most
# characters it holds (None: a BLOB).
COLUMNS = {
    "N": ("VARCHAR(32765) CHARACTER SET NONE", None, 32765),
    "O": ("VARCHAR(32765) CHARACTER SET OCTETS", "OCTETS", 32765),
    "U": ("VARCHAR(8191) CHARACTER SET UTF8", "UTF8", 8191),
    "W": ("VARCHAR(32765) CHARACTER SET WIN1252", "WIN1252", 32765),
    "S": ("VARCHAR(100) CHARACTER SET SJIS_0208", "SJIS_0208", 100),
    "BU": ("BLOB SUB_TYPE TEXT CHARACTER SET UTF8", "UTF8", None),
    "BN": ("BLOB SUB_TYPE TEXT CHARACTER SET NONE", None, None),
    "BO": ("BLOB SUB_TYPE TEXT CHARACTER SET OCTETS", "OCTETS", None),
    "CN": ("CHAR(10) CHARACTER SET NONE", None, 10),
    "CU": ("CHAR(10) CHARACTER SET UTF8", "UTF8", 10),
    "CW": ("CHAR(10) CHARACTER SET WIN1252", "WIN1252", 10),
}
# The untyped marker: a value the server gives no type, written into N.
UNTYPED = "untyped"

# Sets whose stored codes are read and written back, each with the most
# bytes of its codes (None: NONE and OCTETS, any bytes): each has a VARCHAR,
# a CHAR and a text BLOB column, V_<set>, C_<set> and B_<set>.
CODE_SETS = {
    "NONE": None, "OCTETS": None, "WIN1252": 1, "ISO8859_8": 1, "DOS857": 1, "DOS864": 1,
    "SJIS_0208": 2, "EUCJ_0208": 2, "GBK": 2, "KSC_5601": 2,
}
CODE_COLUMNS = {}
for _set in CODE_SETS:
    _charset = None if _set == "NONE" else _set
    CODE_COLUMNS["V_" + _set] = ("VARCHAR(8) CHARACTER SET " + _set, _charset, 8)
    CODE_COLUMNS["C_" + _set] = ("CHAR(4) CHARACTER SET " + _set, _charset, 4)
    CODE_COLUMNS["B_" + _set] = ("BLOB SUB_TYPE TEXT CHARACTER SET " + _set, _charset, None)

# Columns that are not text ("value" for their set), each with the Python
# type of its values, which the server's own text of a stored value (a
# BLOB's bytes) reads as.
VALUE_COLUMNS = {
    "I": ("INTEGER", int),
    # NUMERIC travels as a float.
    "D": ("NUMERIC(18,4)", float),
    "X": ("BLOB SUB_TYPE BINARY", bytes),
}

# Every table's column, by name.
TABLES = dict(COLUMNS, **CODE_COLUMNS)
for _name, (_declaration, _) in VALUE_COLUMNS.items():
    TABLES[_name] = (_declaration, "value", None if _declaration.startswith("BLOB") else 40)

# Write roads: execute, executemany as one EXECUTE BLOCK, executemany row by
# row (the road of a server presented as InterBase), executemany of EXECUTE
# PROCEDURE (always row by row), callproc, and execute with RETURNING.
ROADS = ["execute", "block", "rows", "procedure rows", "callproc", "returning"]
PROCEDURE_ROADS = ("procedure rows", "callproc")


def is_char(column):
    return TABLES[column][0].startswith("CHAR(")


def reads_bytes(column):
    """Whether the column reads as bytes, not text: an OCTETS VARCHAR or
    CHAR, or a column that is not text."""
    declaration, charset, limit = TABLES[column]
    return charset == "OCTETS" and limit is not None or charset == "value"


def utf8_length(text):
    """The text's UTF-8 length."""
    return len(text.encode("utf-8", "surrogatepass"))


# ---- the database ----

_ids = itertools.count(1)



class Database:
    """One database of the module's tables, and one connection of each kind
    (and of each kind presented as InterBase), made when first asked for."""

    def __init__(self):
        self.path = make_database("property")
        self.base = "Database=%s;Client Library=%s" % (self.path, client_library())
        self.cons = {}
        self.cursors = {}
        con = self.connect("UTF8")
        cur = con.cursor()
        for name, (declaration, _, _) in TABLES.items():
            cur.execute("CREATE TABLE T_%s (ID INTEGER, V %s)" % (name, declaration))
            cur.execute("CREATE PROCEDURE P_%s (ID INTEGER, V %s) AS BEGIN "
                        "INSERT INTO T_%s (ID, V) VALUES (:ID, :V); END"
                        % (name, declaration, name))
            cur.execute("CREATE PROCEDURE G_%s (K INTEGER) RETURNS (V %s) AS BEGIN "
                        "SELECT V FROM T_%s WHERE ID = :K INTO :V; END"
                        % (name, declaration, name))
        cur.execute("CREATE TABLE E (ID INTEGER NOT NULL, V VARCHAR(40) CHARACTER SET UTF8 "
                    "NOT NULL, PRIMARY KEY (ID, V))")
        con.commit()

    def connect(self, kind, rows=False):
        return kept_connection(self.cons, self.base + KINDS[kind][0], rows)

    def cursor(self, kind, what, setup=None):
        """The cursor kept on the connection of kind for one use what (a
        read road, the server's judgement), made (and set up) when first
        asked for: a statement run again is not prepared again. A few, not
        one per statement: every cursor a connection holds adds to the cost
        of each end of its transactions. A failure forgets it (kept())."""
        key = kind, what
        if key not in self.cursors:
            cur = self.connect(kind).cursor()
            if setup is not None:
                setup(cur)
            self.cursors[key] = cur
        return self.cursors[key]

    def close(self):
        for con in self.cons.values():
            con.close()


@contextlib.contextmanager
def kept(db, kind, what, setup=None):
    """db.cursor(kind, what, setup) while inside; one that fails is
    forgotten, so the next use starts on a new cursor."""
    try:
        yield db.cursor(kind, what, setup)
    except interbase.Error:
        db.cursors.pop((kind, what), None)
        raise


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


# ---- the server's judgement ----

def server_bytes(db, sql, key):
    """The bytes of the one value sql selects for row key, read as OCTETS
    (None: no row)."""
    rows = server_rows(db, sql, (key,))
    assert len(rows) <= 1
    return bytes(rows[0][0]) if rows else None


def server_rows(db, sql, params):
    """The rows sql selects with params, on the UTF8 connection (its
    transaction ended after)."""
    con = db.connect("UTF8")
    try:
        with kept(db, "UTF8", "oracle") as cur:
            cur.execute(sql, params)
            return cur.fetchall()
    finally:
        con.commit()


def stored_bytes(db, column, key):
    """The bytes the server holds for row key of column, by its own CAST to
    OCTETS (a CHAR's with their pad; a number's, its text) (None: no row)."""
    return stored_each(db, column, [key])[key]


def stored_each(db, column, keys):
    """stored_bytes of each of the keys, by key, all read by one statement."""
    if TABLES[column][2] is None:
        cast = "CAST(V AS BLOB SUB_TYPE BINARY)"
    else:
        cast = "CAST(V AS VARCHAR(32765) CHARACTER SET OCTETS)"
    rows = server_rows(db, "SELECT ID, %s FROM T_%s WHERE ID IN (%s)"
                       % (cast, column, ", ".join("?" * len(keys))), keys)
    ids = [row[0] for row in rows]
    assert len(ids) == len(set(ids))
    found = dict.fromkeys(keys)
    found.update((row[0], bytes(row[1])) for row in rows)
    return found


def server_read(db, column, key, stored):
    """The text of row key of column (a CHAR's trimmed of its pad, by the
    server's TRIM) as the server reads it: the bytes of its own CAST into
    UTF8. None where the server reads no character from a code of it: it
    refuses the CAST, or reads U+FFFD or a U+0000 that no byte 0 of the
    stored bytes stands for, or stops reading at a code it cannot read (what
    it read, written back by the server, is a shorter start of them)."""
    value = "TRIM(TRAILING FROM V)" if is_char(column) else "V"
    try:
        data = server_bytes(db, "SELECT CAST(CAST(%s AS BLOB SUB_TYPE TEXT CHARACTER SET UTF8) "
                                "AS BLOB SUB_TYPE BINARY) FROM T_%s WHERE ID = ?"
                            % (value, column), key)
        text = data.decode("utf-8")
    except (interbase.Error, UnicodeDecodeError):
        return None
    replacement = "\ufffd".encode("utf-8")
    if text.count("\x00") > stored.count(b"\x00") or "\ufffd" in text and (
            TABLES[column][1] not in (None, "OCTETS") + UTF8_SETS or
            text.count("\ufffd") > stored.count(replacement)):
        return None
    whole = stored.rstrip(b" ") if is_char(column) else stored
    back = server_encoded(db, text, TABLES[column][1])
    # (A code it reads as another code's character writes back as that
    # code: the start it read is asked of the server.)
    if back is not None and len(back) < len(whole) and (
            whole.startswith(back) or
            server_text_of(db, whole[:len(back)], TABLES[column][1]) == text):
        return None
    return text


def server_encoded(db, text, charset):
    """text in charset as the server writes it (its CAST from UTF8), or None
    where the server cannot, or reads what it writes as another text (it
    writes SJIS_0208's `~` as 0x7E, which it reads as the overline): the
    README's rule, a character is written only where the server reads it
    back as itself."""
    if charset in UTF8_SETS + (None, "OCTETS"):
        if charset == "UNICODE_FSS" and any(ord(c) > 0xFFFF for c in text):
            return None
        return text.encode("utf-8")
    con = db.connect("UTF8")
    written = ("CAST(CAST(? AS VARCHAR(4000) CHARACTER SET UTF8) AS VARCHAR(8000) "
               "CHARACTER SET %s)" % charset)
    sql = ("SELECT CAST(%s AS VARCHAR(16000) CHARACTER SET OCTETS), "
           "CAST(%s AS VARCHAR(4000) CHARACTER SET UTF8) FROM RDB$DATABASE"
           % (written, written))
    parts = []
    # In pieces a UTF8 parameter takes; the sets are read character by
    # character, so the pieces join.
    for at in range(0, len(text), 4000):
        piece = text[at:at + 4000]
        try:
            with kept(db, "UTF8", "oracle") as cur:
                cur.execute(sql, (piece, piece))
                data, back = cur.fetchone()
        except interbase.DatabaseError:
            con.rollback()
            return None
        if back != piece:
            con.commit()
            return None
        parts.append(bytes(data))
    con.commit()
    return b"".join(parts)


def server_from_bytes(db, data, kind, column):
    """data, the bytes a connection of kind sends for column's parameter,
    stored in column, as the server stores them: a BLOB's through its own
    CASTs into a text BLOB of the set it is sent in and the column's type;
    a text's from OCTETS into the set the server describes the parameter in, then into a VARCHAR
    of the room it describes there (which the server measures as it
    measures that set: in characters, or in bytes), into the column's set
    and into the column's type (a CHAR's with their pad), back to OCTETS;
    None where the server refuses, or the room does not hold the bytes."""
    declaration, charset, limit = TABLES[column]
    if limit is None:
        # A BLOB's bytes are text of the connection's set (on NONE, the
        # column's).
        source = KINDS[kind][1] or charset
        value = "CAST(? AS BLOB SUB_TYPE BINARY)"
        if source is not None:
            value = "CAST(%s AS BLOB SUB_TYPE TEXT CHARACTER SET %s)" % (value, source)
        sql = "CAST(CAST(%s AS %s) AS BLOB SUB_TYPE BINARY)" % (value, declaration)
    else:
        # The room the server describes, in bytes, holds the value, or all
        # it has beyond is pad, which the server drops (the README's rule:
        # within a UTF8 room the server's own CAST drops what lies beyond
        # unchecked, and cannot judge).
        source, room = described_room(db, kind, column)
        width = set_width(db, source)
        pad = b"\x00" if source == "OCTETS" else b" "
        if len(data) > room:
            if data[room:].strip(pad):
                return None
            data = data[:room]
        value = "CAST(? AS VARCHAR(%d) CHARACTER SET OCTETS)" % max(len(data), 1)
        if source is not None:
            value = "CAST(CAST(%s AS VARCHAR(%d) CHARACTER SET %s) AS VARCHAR(%d) " \
                    "CHARACTER SET %s)" % (value, 32765 // width, source,
                                           max(room // width, 1), source)
        else:
            value = "CAST(%s AS VARCHAR(%d) CHARACTER SET NONE)" % (value, max(room, 1))
        value = "CAST(%s AS VARCHAR(%d) CHARACTER SET %s)" % (
            value, 32765 // set_width(db, charset), charset or "NONE")
        sql = "CAST(CAST(%s AS %s) AS VARCHAR(32765) CHARACTER SET OCTETS)" % (value, declaration)
    con = db.connect("UTF8")
    cur = con.cursor()
    try:
        cur.execute("SELECT %s FROM RDB$DATABASE" % sql, [data] * sql.count("?"))
        stored = cur.fetchone()[0]
        return None if stored is None else bytes(stored)
    except interbase.DatabaseError:
        return None
    finally:
        con.rollback()


_rooms = {}
_widths = {}


def described_room(db, kind, column):
    """The set (None: NONE) and the bytes the server describes for the value
    marker of column's INSERT to a connection of kind, as Firebird's own
    client is told; a marker of no room (a BLOB's) has 0."""
    key = db.path, kind, column
    if key not in _rooms:
        writer = FirebirdWriter(db.path, KINDS[kind][1])
        try:
            subtype, length = writer.describe_bind(
                "INSERT INTO T_%s (ID, V) VALUES (?, ?)" % column)[1]
        finally:
            writer.close()
        name = server_rows(db, "SELECT TRIM(RDB$CHARACTER_SET_NAME) FROM RDB$CHARACTER_SETS "
                               "WHERE RDB$CHARACTER_SET_ID = ?", (subtype & 0xFF,))[0][0]
        _rooms[key] = None if name == "NONE" else name, length
    return _rooms[key]


def set_width(db, charset):
    """The bytes of a set's widest character, as the server counts them."""
    if charset not in _widths:
        _widths[charset] = server_rows(
            db, "SELECT RDB$BYTES_PER_CHARACTER FROM RDB$CHARACTER_SETS "
                "WHERE RDB$CHARACTER_SET_NAME = ?", (charset or "NONE",))[0][0]
    return _widths[charset]


def sent_bytes(db, value, travels):
    """The bytes a str goes as in the set travels: each escape its byte, the
    rest as the server writes it (its CAST from UTF8); None where the server
    cannot."""
    parts = []
    for piece in re.split("([\udc80-\udcff]+)", value):
        if escapes(piece):
            parts.append(bytes(ord(c) - 0xDC00 for c in piece))
        elif piece:
            parts.append(server_encoded(db, piece, travels))
            if parts[-1] is None:
                return None
    return b"".join(parts)


def server_char(db, text, travels, column):
    """text in the CHAR column's type as the server stores it, having it in
    the set travels (None: the column's own), with the pad; None where the
    server cannot."""
    if len(text) > 100:
        return None
    declaration = TABLES[column][0]
    value = "CAST(? AS VARCHAR(100) CHARACTER SET UTF8)"
    if travels is not None:
        value = "CAST(%s AS VARCHAR(100) CHARACTER SET %s)" % (value, travels)
    con = db.connect("UTF8")
    cur = con.cursor()
    try:
        cur.execute("SELECT CAST(CAST(%s AS %s) AS VARCHAR(400) CHARACTER SET OCTETS) "
                    "FROM RDB$DATABASE" % (value, declaration), (text,))
        return bytes(cur.fetchone()[0])
    except interbase.DatabaseError:
        return None
    finally:
        con.rollback()


def server_trimmed(db, text):
    """text trimmed by the server's own TRIM of a CHAR's pad."""
    con = db.connect("UTF8")
    cur = con.cursor()
    try:
        cur.execute("SELECT TRIM(TRAILING FROM CAST(? AS VARCHAR(100) CHARACTER SET UTF8)) "
                    "FROM RDB$DATABASE", (text,))
        return cur.fetchone()[0]
    finally:
        con.rollback()


# ---- writing and reading ----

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
    rows. Each road keeps its cursor on each kind (kept())."""
    con = db.connect(kind)
    found = {}

    def fetch():
        with kept(db, kind, "fetch") as cur:
            cur.execute("SELECT V FROM T_%s WHERE ID = ?" % column, (key,))
            return cur.fetchall()

    def typecast():
        with kept(db, kind, "typecast", lambda cur: cur.addtypecast("V", str)) as cur:
            cur.execute("SELECT V FROM T_%s WHERE ID = ?" % column, (key,))
            return cur.fetchall()

    def callproc():
        with kept(db, kind, "callproc") as cur:
            return [cur.callproc("G_%s" % column, (key,))[1:]]

    def returning():
        with kept(db, kind, "returning") as cur:
            cur.execute("UPDATE T_%s SET ID = ID WHERE ID = ? RETURNING V" % column, (key,))
            return cur.fetchall()

    for road in (fetch, typecast, callproc, returning):
        if road is typecast and reads_bytes(column):
            continue
        try:
            found[road.__name__] = road()
        except interbase.Error as error:
            found[road.__name__] = error
        con.rollback()
    return found


def first_value(rows):
    """The one value of rows as read (bytes for a binary value)."""
    value = rows[0][0]
    return bytes(value) if isinstance(value, BINARY) else value


def strict_writer(kind, column):
    """Whether a connection of kind writes text into column with no
    conversion by the server: its text travels in the column's own set (any
    kind, for a column that is not text)."""
    return TABLES[column][1] == "value" or KINDS[kind][1] in (None, TABLES[column][1])


def server_refuses_write(db, kind, column, value):
    """Whether the server refuses to store value, written by a connection of
    kind whose text it converts into column's set: the bytes the connection
    sends for it (None where the server cannot write it in that set), stored
    by the server's own CASTs."""
    if strict_writer(kind, column):
        return False
    sent = sent_bytes(db, value, KINDS[kind][1]) if isinstance(value, str) else bytes(value)
    return sent is None or server_from_bytes(db, sent, kind, column) is None


def escape_refused(kind, column, value):
    """Whether the escape rule refuses value before anything is sent: a str
    holding an escape, written on a connection in a named set (which the
    server describes every parameter to in its own set, but for a column of
    NONE or OCTETS, and converts into the column's set, where the escape's
    byte would become U+0000: the module is not told the column) into a
    column of a named set, the connection's own or another."""
    return escapes(value) and KINDS[kind][1] is not None and column in TABLES and \
        TABLES[column][1] not in (None, "OCTETS", "value")


# The module's refusal of a character a set cannot hold.
REFUSAL = re.compile(r"\(U\+([0-9A-F]{4,6})\) at position (\d+) cannot be written in the "
                     r"connection character set (\w+)")


def refused_by_the_escape_rule(kind, value, result):
    """Whether an outcome is the module's refusal of value on a connection
    of kind (escape_refused): an OperationalError naming the connection's
    set and the first character of value that the set cannot hold, which
    is value's first escape or a character before it."""
    named = result is not None and "OperationalError" in result[0] and \
        REFUSAL.search(result[1])
    if not named:
        return False
    at = ESCAPE.search(value).start()
    code, position = int(named.group(1), 16), int(named.group(2))
    return named.group(3) == KINDS[kind][1] and (
        position < at or position == at and code == ord(value[at]))


def write_back(db, kind, column, stored, value, server=None, readable=True):
    """Writes value, as a connection of kind read it, back into column
    through every road: the faults, where it does not store the bytes it
    came from, or (server, the stored bytes as the server writes its own
    reading of them) what the server itself would. A value the escape rule
    refuses (escape_refused) is refused on every road, with nothing stored.
    A connection whose text the server converts may instead be refused,
    with nothing stored, where the server refuses to store what it sends;
    and where the server cannot read the stored text (readable false), what
    it converted into a third set need not convert back."""
    found = []
    charset = TABLES[column][1]
    if escape_refused(kind, column, value):
        key = next(_ids) * 10
        results = [write(db, kind, column, road, key + offset, value)[0]
                   for offset, road in enumerate(ROADS)]
        # (A batch road's second row too: nothing of it is stored.)
        got_all = stored_each(db, column, [sign * (key + offset) for offset in range(len(ROADS))
                                           for sign in (1, -1)])
        for offset, road in enumerate(ROADS):
            result, got = results[offset], got_all[key + offset] or got_all[-key - offset]
            if got is not None or not refused_by_the_escape_rule(kind, value, result):
                found.append("%r as %s read it writes back by %s as %r (%s), not refused by "
                             "the escape rule" % (short(value), kind, road, got and short(got),
                                                  result))
        return found
    if not strict_writer(kind, column) and charset not in (None, "OCTETS", "value"):
        if not readable:
            return found
        # Read in a third set, the str writes back as the server writes it
        # (its conversions between sets need not meet).
        server = server_char(db, value, None, column) if is_char(column) else \
            server_encoded(db, value, charset)
    key = next(_ids) * 10
    results = [write(db, kind, column, road, key + offset, value)[0]
               for offset, road in enumerate(ROADS)]
    got_all = stored_each(db, column, [key + offset for offset in range(len(ROADS))])
    refused = any(result is not None for result in results) and \
        server_refuses_write(db, kind, column, value)
    for offset, road in enumerate(ROADS):
        result, got = results[offset], got_all[key + offset]
        if result is None and got in (stored, server) or \
                result is not None and got is None and refused:
            continue
        found.append("%r as %s read it writes back by %s as %r (%s), not %r"
                     % (short(value), kind, road, got and short(got), result, short(stored)))
    return found


def short(value):
    if not isinstance(value, (str, bytes)) or len(value) < 40:
        return value
    return value[:20] + value[-20:]


ESCAPE = re.compile("[\udc80-\udcff]")
# A surrogate that is no escape.
LONE_SURROGATE = re.compile("[\ud800-\udc7f\udd00-\udfff]")


def escapes(value):
    """Whether value is a str holding an escape U+DC80..U+DCFF."""
    return isinstance(value, str) and ESCAPE.search(value) is not None


def as_its_writer_reads(db, column, value):
    """A str as read back where it was written: a CHAR's without its pad, as
    the server's TRIM cuts it (each escape asked about as a character the
    server trims never)."""
    if not is_char(column):
        return value
    trimmed = server_trimmed(db, re.sub("[\udc80-\udcff]", "?", value))
    return value[:len(trimmed)]


def readers(db, kind, column, key, value, stored):
    """The connection kinds that must read back what is stored, each with
    what it reads: for an OCTETS VARCHAR or CHAR every kind, the bytes; where
    the server reads the text, the kinds of the column's set, of none and of
    UTF-8, the server's reading; a str written in a set the column's is not,
    or holding escapes, the kinds of the set it was written in, the str.
    Other kinds' roads need only agree."""
    charset = COLUMNS[column][1]
    if reads_bytes(column):
        return {k: stored for k in KINDS}
    travels = KINDS[kind][1]
    wanted = {}
    text = server_read(db, column, key, stored)
    if text is not None:
        wanted = {k: text for k, (_, t) in KINDS.items() if t in (None, charset) + UTF8_SETS}
    # (A str holding escapes is taken only on NONE, or for a column of NONE
    # or OCTETS: escape_refused.)
    if isinstance(value, str) and (escapes(value) or
                                   charset in (None, "OCTETS") and
                                   travels not in (None,) + UTF8_SETS):
        back = as_its_writer_reads(db, column, value)
        wanted.update({k: back for k, (_, t) in KINDS.items() if t == travels})
    return wanted


def expected_store(db, kind, column, value):
    """The bytes the server stores for value written through kind into
    column, when the module and the server can take it; None when either
    cannot; ... (Ellipsis) when this model does not say. The room is the
    server's: server_from_bytes."""
    travels = KINDS[kind][1]
    charset = COLUMNS[column][1]
    limit = COLUMNS[column][2]
    if isinstance(value, (bytes, BINARY)):
        # Bytes as they are, in the set the server describes the parameter
        # in.
        data = bytes(value)
        if charset in (None, "OCTETS") and limit is None:
            return data
        stored = server_from_bytes(db, data, kind, column)
        if (travels or charset) == charset and stored is not None and not is_char(column):
            assert stored.startswith(data.rstrip(b"\x00" if charset == "OCTETS" else b" ")), \
                "the server's CAST changed the bytes of its own set"
        return stored
    if LONE_SURROGATE.search(value):
        return None
    if escapes(value):
        # Written only where the server reads no character from the bytes
        # it gives back: judged by reading.
        return ...
    # A column of set NONE or OCTETS takes the bytes unconverted, so no rule
    # of UNICODE_FSS holds there: a str goes as its UTF-8.
    if travels == "UNICODE_FSS" and charset in (None, "OCTETS"):
        travels = "UTF8"
    sent = server_encoded(db, value, travels or charset or "UTF8")
    if sent is None:
        return None
    if limit is None and charset not in (None, "OCTETS"):
        return server_encoded(db, value, charset)
    if limit is None:
        return sent
    return server_from_bytes(db, sent, kind, column)


def untyped_store(db, kind, value):
    """What a row written with value for the untyped marker stores: the
    server's CASE gives b"x" for any value not null, where the module sends
    it; None where it cannot: a text value goes as for a column of set NONE
    (in the connection's set, as UTF-8 on NONE and UNICODE_FSS), at most
    32767 bytes, but a str past 65535 bytes, which goes as a text BLOB; ...
    (not said) for a str holding escapes, written or refused by the escape
    rule (judged on the NONE column)."""
    travels = KINDS[kind][1]
    if isinstance(value, (bytes, BINARY)):
        return b"x" if len(bytes(value)) <= 32767 else None
    if LONE_SURROGATE.search(value):
        return None
    if escapes(value):
        return ...
    sent = server_encoded(db, value, "UTF8" if travels in (None, "UNICODE_FSS") else travels)
    return None if sent is None or 32767 < len(sent) <= 65535 else b"x"


# ---- values ----

# Characters of every plane, surrogates left out (they have no form in any
# set) but for a few values that hold one alone, and values holding the
# escapes U+DC80..U+DCFF the module reads for bytes the server reads no
# character from.
CHARS = st.characters(exclude_categories=("Cs",))
ESCAPES = st.integers(0xDC80, 0xDCFF).map(chr)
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
                          max_size=4),
                  st.text(st.one_of(CHARS, ESCAPES), min_size=1, max_size=6))
BYTES = st.one_of(st.binary(max_size=12), long_bytes())
VALUES = st.one_of(TEXTS, BYTES, BYTES.map(interbase.Binary))


def valid_pair(column, road):
    return not (column == UNTYPED and road in PROCEDURE_ROADS)


def server_refuses_read(travels, column, stored, error):
    """Whether a read failed because the server itself will not deliver the
    value in the reader's set: a UNICODE_FSS attachment is refused a UTF8
    CHAR holding a character beyond U+FFFF, whose UTF-8 form alone begins
    with a byte from 0xF0 there ("Malformed string"; the server's own client
    is refused it alike), where a VARCHAR comes back whole."""
    return travels == "UNICODE_FSS" and is_char(column) and TABLES[column][1] == "UTF8" and \
        stored is not None and re.search(rb"[\xf0-\xf4]", stored) is not None and \
        "Malformed string" in str(error)


def server_refusal(result):
    """Whether an outcome is a refusal the server made, not the module."""
    return result is not None and "parameter" not in result[1] and \
        "cannot be written" not in result[1] and "holds at most" not in result[1]


def too_long_to_read(db, column, key, stored, reads_in):
    """Whether the stored text, written by the server in the reader's set,
    is longer than the longest VARCHAR of that set the server hands out: as
    many characters of its widest as 32765 bytes hold (8191 in UTF8), in
    bytes or in characters as the server measures the set."""
    longest = 32765 // set_width(db, reads_in)
    characters = server_rows(db, "SELECT CHAR_LENGTH(V) FROM T_%s WHERE ID = ?" % column,
                             (key,))[0][0]
    # (A text the server cannot read, or the set cannot hold, is measured in
    # its characters alone.)
    text = server_read(db, column, key, stored)
    data = (None if text is None else server_encoded(db, text, reads_in)) or b""
    return characters > longest or len(data) > longest * set_width(db, reads_in)


def over_its_length(db, column, key, stored, reads_in):
    """Whether the server holds more in row key of column than it hands out
    in the set reads_in for the column's length n (the server measures what
    a column of a set of several bytes a character stores in bytes, so one
    holds more characters than n of one byte): in UTF8 more than n
    characters; in UNICODE_FSS more than n * 3 bytes of UTF-8, a character
    beyond U+FFFF counted as 6."""
    limit = TABLES[column][2]
    if limit is None or reads_in not in UTF8_SETS:
        return False
    if reads_in == "UNICODE_FSS":
        text = server_read(db, column, key, stored)
        return text is not None and sum(6 if ord(c) > 0xFFFF else utf8_length(c)
                                        for c in text) > 3 * limit
    try:
        rows = server_rows(db, "SELECT CHAR_LENGTH(V) FROM T_%s WHERE ID = ?" % column, (key,))
    except interbase.Error:
        return False
    return rows[0][0] > limit


def server_refuses_conversion(db, column, key, reads_in):
    """Whether the server itself refuses to convert the text row key of
    column holds into the set reads_in ("Cannot transliterate"): its own
    CAST there into the column's kind of text (the server converts each
    kind its own way: a VARCHAR cast into a BLOB ends at a code it cannot
    convert, where a VARCHAR refuses it), as long as the set's longest
    VARCHAR allows, read as bytes. The one refusal to convert that excuses a
    reader in that set."""
    limit = TABLES[column][2]
    if limit is None:
        sql = "CAST(CAST(V AS BLOB SUB_TYPE TEXT CHARACTER SET %s) AS BLOB SUB_TYPE BINARY)" \
            % reads_in
    else:
        length = min(limit, 32765 // set_width(db, reads_in))
        sql = "CAST(CAST(V AS %s(%d) CHARACTER SET %s) AS VARCHAR(32765) CHARACTER SET OCTETS)" \
            % ("CHAR" if is_char(column) else "VARCHAR", length, reads_in)
    sql = "SELECT %s FROM T_%s WHERE ID = ?" % (sql, column)
    try:
        server_bytes(db, sql, key)
    except interbase.DatabaseError as error:
        return "transliterat" in str(error)
    return False


def refused_as_the_server_refuses(db, column, key, reads_in, error):
    """Whether a read in the set reads_in failed with the refusal to convert
    the server itself makes of the stored text (server_refuses_conversion)."""
    return "transliterat" in str(error) and reads_in is not None and \
        server_refuses_conversion(db, column, key, reads_in)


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
    charset = COLUMNS[column][1] if column in COLUMNS else None
    travels = KINDS[kind][1]
    # An escape on a connection in a named set, for a column of a named set
    # (the connection's own or another): refused on every road, naming it,
    # before anything is sent.
    refused_escape = escape_refused(kind, column, value)
    # Refused alike on every road, or taken on every road.
    first = results["execute"]
    read_refused = set()
    for road, result in results.items():
        # RETURNING reads the value back in the connection's set, which the
        # server may not hold the stored text in: refused, nothing stored,
        # where the server refuses to convert what execute stored.
        if road == "returning" and first is None and column != UNTYPED and \
                refused_as_the_server_refuses(db, column, key, travels, result):
            read_refused.add(road)
            continue
        # What the server itself refuses (a value longer than the parameter
        # it described), it refuses in words of the statement it runs:
        # the block road's are others. Alike is: refused, of the same class.
        if road == "block" and server_refusal(first) and server_refusal(result) and \
                result[0] == first[0]:
            continue
        if result != first:
            found.append("%s gave %r where execute gave %r" % (road, result, first))
    table = "N" if column == UNTYPED else column
    if column == UNTYPED:
        expected = untyped_store(db, kind, value)
    elif refused_escape:
        expected = None
    else:
        expected = expected_store(db, kind, column, value)
    # What each road stored (a batch road, in both its rows), read at once.
    keys = [key + offset for offset, road in enumerate(ROADS) if road in results]
    keys += [-key - offset for offset, road in enumerate(ROADS)
             if road in results and road in ("block", "rows", "procedure rows")]
    stored_rows = stored_each(db, table, keys)
    for offset, road in enumerate(ROADS):
        if road not in results:
            continue
        got = stored_rows[key + offset]
        if road in ("block", "rows", "procedure rows") and \
                stored_rows[-key - offset] != got:
            found.append("%s stored its two rows otherwise" % road)
        if results[road] is not None:
            if got is not None:
                found.append("%s refused, yet stored %r" % (road, got[:40]))
            elif refused_escape and not refused_by_the_escape_rule(kind, value, results[road]):
                found.append("%s refused otherwise than by the escape rule: %r"
                             % (road, results[road]))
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
    stored = stored_rows[key]
    if escapes(value) and server_read(db, column, key, stored) is not None:
        found.append("its escapes stored %r, which the server reads as characters"
                     % short(stored))
    wanted = readers(db, kind, column, key, value, stored)
    written = {road + " on write": r for road, r in returned.items() if results[road] is None}
    mine = {}
    for reader in KINDS:
        got = reads(db, reader, column, key)
        if reader == kind:
            got.update(written)
        values = {}
        for road, rows in got.items():
            if isinstance(rows, interbase.Error):
                # The server's own refusal to convert the stored text into
                # the reader's set, as it refuses its own CAST there, or to
                # hand out a text longer in the reader's set than its
                # longest VARCHAR (both in the README), excuses a read.
                reads_in = KINDS[reader][1]
                excused = charset not in (None, "OCTETS") and reads_in not in (None, charset) \
                    and (refused_as_the_server_refuses(db, column, key, reads_in, rows) or
                         "string right truncation" in str(rows)
                         and (too_long_to_read(db, column, key, stored, reads_in) or
                              over_its_length(db, column, key, stored, reads_in)))
                excused = excused or server_refuses_read(reads_in, column, stored, rows)
                if not excused:
                    found.append("%s cannot read it by %s: %s" % (reader, road, rows))
            elif rows:
                values[road] = first_value(rows)
        if reader in wanted:
            for road, v in values.items():
                if v != wanted[reader]:
                    found.append("%s reads %r by %s" % (reader, short(v), road))
        elif len(set(map(repr, values.values()))) > 1:
            found.append("%s reads it otherwise by road: %r"
                         % (reader, {r: short(v) for r, v in values.items()}))
        if reader == kind:
            mine = values
    # What the writer read, if not what it wrote, writes back on every road
    # as the bytes it came from (or, a code the server reads as a character
    # it writes as another code, as that code).
    back = mine.get("fetch")
    if strict_writer(kind, column) and back is not None and \
            (type(back), back) != (type(value), value):
        again = None
        text = server_read(db, column, key, stored)
        if text is not None and charset not in (None, "OCTETS"):
            again = server_char(db, text, None, column) if is_char(column) else \
                server_encoded(db, text, charset)
        found.extend(write_back(db, kind, column, stored, back, again))
    return found


WRITE_COLUMNS = list(COLUMNS) + [UNTYPED]


# Cheap too (most values short): more examples than the profile's.
@settings(max_examples=max(settings.default.max_examples, 200))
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
# The server reads SJIS_0208's 8540 as U+FFFD: no character, which the
# module reads as escapes (once taken for the server's reading).
@example(kind="default", column="S", value=b"a\x85@")
# A str holding an escape of a byte that WIN1252 reads as a character
# stored that character; one of a byte UTF-8 reads no character from is
# stored in a NONE column as that byte, and reads back as the escape (and
# on a WIN1252 connection into a UTF8 column is refused: the escape rule).
@example(kind="default", column="W", value="a\udce7b")
@example(kind="WIN1252", column="U", value="a\udc80b")
@example(kind="default", column="N", value="caf\udce9")
# NONE text that is not UTF-8 read each bad byte as the character of its
# number, which writes back as two bytes.
@example(kind="default", column="N", value=b"caf\x9e")
@example(kind="default", column="BN", value=b"caf\xc2\x9e\x9e")
# RETURNING and callproc trimmed a CHAR's bytes below 0x20 with its pad.
@example(kind="default", column="CN", value=b"a\t\x00\x00")
# A UNICODE_FSS attachment is refused, by the server, a UTF8 CHAR holding a
# character beyond U+FFFF ("Malformed string"), where a VARCHAR comes back
# whole: a refusal, never another value.
@example(kind="UTF8", column="CU", value="a\U0001f600")
# Use Unicode: a str over 65535 bytes went as a BLOB of the character set's
# id as sub type, which the server converted through another filter, and
# stored nothing of it.
@example(kind="Use Unicode", column="U", value="a" * 70000)
# A value in UTF8 one to three bytes longer than its parameter holds (40
# bytes for a CHAR(10) of UTF8, 32764 for a VARCHAR(8191)) was sent cut, and
# the server stored what was left: the tail lost, success reported.
@example(kind="UTF8", column="CU", value="abc" + " " * 37 + "Z")
@example(kind="default", column="CU", value=b"abc" + b" " * 38 + b"Z")
@example(kind="default", column="U", value=" " * 32764 + "a")
# executemany's block declared a CHAR parameter in the connection's set, and
# the server blanked there what it cannot convert into the column's, which
# execute refuses.
@example(kind="SJIS_0208", column="CU", value=b"\xf0")
@example(kind="SJIS_0208", column="CW", value=b"\xff")
# Through a connection of another set, an escape's byte converted by the
# server: stored as its conversion by execute, refused by the block (now
# refused on every road, the escape rule).
@example(kind="SJIS_0208", column="CU", value="a\udc80b")
# Read on a connection of the column's own set, bytes the set reads no
# character from read as escapes, which the escape rule refuses to write
# back there, with nothing stored (the model once expected the bytes).
@example(kind="SJIS_0208", column="S", value=b"\xe0\x00")
@example(kind="WIN1252", column="W", value=b"\x8d")
# The server writes SJIS_0208's `~` as 0x7E, which it reads as the overline:
# the model took it as writable there, which the module refuses.
@example(kind="default", column="S", value="~")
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
def changed(draw, data):
    """data with one byte put in or replaced."""
    at = draw(st.integers(0, len(data)))
    byte = bytes([draw(st.integers(0, 255))])
    return draw(st.sampled_from([data[:at] + byte + data[at + 1:], data[:at] + byte + data[at:]]))


@st.composite
def stored_codes(draw):
    """A column of a set (VARCHAR, CHAR or text BLOB), a connection kind
    that reads and writes it back, and two short values of the set's codes
    (single bytes, codes of two bytes, bytes that begin a code but end the
    text): the second often the first a little changed, or with each byte
    from 0x80 as the UTF-8 of the character of its number."""
    charset = draw(st.sampled_from(list(CODE_SETS)))
    column = draw(st.sampled_from(["V_", "C_", "B_"])) + charset
    if (CODE_SETS[charset] or 1) == 1:
        data = st.binary(min_size=1, max_size=4)
    else:
        code = st.tuples(st.integers(0x81, 0xFE), st.integers(0x21, 0xFE)).map(bytes)
        data = st.lists(st.one_of(code, st.binary(min_size=1, max_size=1)),
                        min_size=1, max_size=3).map(b"".join)
    first = draw(data)
    second = draw(st.one_of(data, changed(first),
                            st.just(first.decode("latin-1").encode("utf-8"))))
    return column, draw(st.sampled_from(list(KINDS))), first, second


def check_stored(db, column, kind, first, second):
    """The properties for stored bytes of a set: the faults, each a short
    text (empty when there are none)."""
    found = []
    none = db.connect("default")
    keys = []
    taken = []
    for data in (first, second):
        key = next(_ids) * 10
        keys.append(key)
        sql = "INSERT INTO T_%s (ID, V) VALUES (?, ?)" % column
        if outcome(none, lambda: none.cursor().execute(sql, (key, data))) is None:
            taken.append(key)
    # Where the server takes no such bytes in the set, or cannot measure
    # them (a CHAR of codes it cannot read), nothing to judge by: read at
    # once, or (where the server refuses) each on its own.
    try:
        got = stored_each(db, column, taken) if taken else {}
    except interbase.Error:
        got = {}
        for key in taken:
            try:
                got[key] = stored_bytes(db, column, key)
            except interbase.Error:
                got[key] = None
    stored = [got.get(key) for key in keys]
    note("stored %r" % stored)
    if stored[0] is None or is_char(column) and not stored[0].startswith(first):
        # A CHAR holding codes the server cannot read, it measures (and
        # casts) short: nothing to judge by.
        return found
    charset = TABLES[column][1]
    server = None if reads_bytes(column) else server_read(db, column, keys[0], stored[0])
    note("server reads %r" % (server,))
    # The server's own writing of its reading: a code it reads as a
    # character it writes as another code writes back as that code.
    again = None
    if server is not None and charset not in (None, "OCTETS"):
        again = server_char(db, server, None, column) if is_char(column) else \
            server_encoded(db, server, charset)
    mine = {}
    for reader in KINDS:
        travels = KINDS[reader][1]
        values = {}
        for road, rows in reads(db, reader, column, keys[0]).items():
            if isinstance(rows, interbase.Error):
                # Only the server's refusal to convert into a third set what
                # it cannot hold there (or into as many characters as the
                # column holds) excuses a read.
                if server_refuses_read(travels, column, stored[0], rows):
                    continue
                # A reader in a third set: the server's refusal to convert
                # (transliteration, as it refuses its own CAST there), or to
                # hand out a text longer there than its longest VARCHAR;
                # both in the README.
                third = travels not in (None, charset) and (
                    refused_as_the_server_refuses(db, column, keys[0], travels, rows) or
                    "string right truncation" in str(rows)
                    and (too_long_to_read(db, column, keys[0], stored[0], travels) or
                         over_its_length(db, column, keys[0], stored[0], travels)))
                if not third:
                    found.append("%s cannot read it by %s: %s" % (reader, road, rows))
            else:
                values[road] = first_value(rows)
        if reads_bytes(column):
            wanted = stored[0]
        elif server is not None and travels in (None, charset) + UTF8_SETS:
            wanted = server
        else:
            wanted = None
        if wanted is not None:
            for road, value in values.items():
                if value != wanted:
                    found.append("%s reads %r by %s, the server %r"
                                 % (reader, value, road, wanted))
        elif len(set(map(repr, values.values()))) > 1:
            found.append("%s reads it otherwise by road: %r" % (reader, values))
        if reader == kind:
            mine = values
    note("%s reads %r" % (kind, mine))
    # Where the server reads no character from some of the bytes, it still
    # reads the rest: what the module read of them writes back as the server
    # writes each of its characters (a code read as another code's
    # character, as that code), each escape as its byte.
    if server is None and charset not in (None, "OCTETS") and escapes(mine.get("fetch")):
        again = server_writes_back(db, column, mine["fetch"], stored[0])
        note("the server writes it back as %r" % (again,))
    # Read, then written back on every road: the bytes it came from.
    if "fetch" in mine:
        found.extend(write_back(db, kind, column, stored[0], mine["fetch"], again,
                                server is not None))
    # Two different stored values never read as the same, on any road (but
    # where the server reads them alike).
    # A connection in another set than the column's reads what the server
    # converts: a code it reads no character from as U+0000 (a limit the
    # README states), alike with a U+0000 of its own.
    converting = KINDS[kind][1] not in (None, charset) and charset not in (None, "OCTETS")
    if stored[1] is not None and stored[1] != stored[0] and \
            not (converting and server is None) and \
            (server is None or server != server_read(db, column, keys[1], stored[1])):
        for road, rows in reads(db, kind, column, keys[1]).items():
            if road in mine and not isinstance(rows, interbase.Error) and \
                    first_value(rows) == mine[road]:
                found.append("%r and %r both read %r by %s"
                             % (stored[0], stored[1], mine[road], road))
    return found


def server_text_of(db, data, charset):
    """The text the server reads from data in charset (its CASTs from OCTETS
    into the set and into UTF8); None where it refuses, or reads a U+FFFD or
    U+0000 that the bytes do not hold."""
    room = max(len(data), 1)
    try:
        rows = server_rows(db, "SELECT CAST(CAST(CAST(? AS VARCHAR(%d) CHARACTER SET OCTETS) AS "
                               "VARCHAR(%d) CHARACTER SET %s) AS VARCHAR(%d) CHARACTER SET UTF8) "
                               "FROM RDB$DATABASE" % (room, room, charset or "NONE", 4 * room),
                           (data,))
    except interbase.Error:
        return None
    text = rows[0][0]
    if text is None or text.count("\x00") > data.count(b"\x00") or "\ufffd" in text:
        return None
    return text


def server_writes_back(db, column, read, stored):
    """What the module read of stored bytes, some of which the server reads
    no character from, as the server writes it into column: each escape its
    byte, each run of characters as the server writes it (a CHAR's with the
    pad). None where a run is not what the server reads of the bytes it
    stands for, or an escape not its byte: the reading is not the server's."""
    charset = TABLES[column][1]
    whole = stored.rstrip(b" ") if is_char(column) else stored
    if is_char(column):
        read = read.rstrip(" ")
    at = 0
    parts = []
    for piece in re.split("([\udc80-\udcff]+)", read):
        if not piece:
            continue
        if escapes(piece):
            data = bytes(ord(c) - 0xDC00 for c in piece)
            if not whole.startswith(data, at):
                return None
            at += len(data)
            parts.append(data)
            continue
        # The fewest of the next bytes that the server reads as the run.
        for end in range(at + 1, len(whole) + 1):
            if server_text_of(db, whole[at:end], charset) == piece:
                break
        else:
            return None
        at = end
        parts.append(server_encoded(db, piece, charset))
        if parts[-1] is None:
            return None
    if at != len(whole):
        return None
    written = b"".join(parts)
    if is_char(column):
        written += b" " * (len(stored) - len(written))
    return written


# Cheap (a few short values each), and spread over ten sets, three kinds of
# column and seven connection kinds: more examples than the profile's (the
# settings profile's own count when larger).
@settings(max_examples=max(settings.default.max_examples, 200))
@given(stored_codes())
# Codes the module reads otherwise than the server: EUCJ_0208's A1C0 (the
# server's backslash), SJIS_0208's codes of trail byte 7F (the server reads
# the trail-7E character), GBK's user-defined codes (the server reads a
# private-use character).
@example(("V_EUCJ_0208", "default", b"\xa1\xc0", b"\\"))
@example(("V_SJIS_0208", "SJIS_0208", b"\x81\x7f", b"\x81\x7e"))
@example(("V_GBK", "default", b"\xa1\x40", b"\xa1\x41"))
# Bytes a set does not define read as a character the set holds at another
# byte, which a write then stores.
@example(("V_DOS857", "default", b"\xe7", b"\xe8"))
@example(("V_DOS864", "default", b"\xa6", b"\xa7"))
@example(("V_ISO8859_8", "default", b"\xd7", b"\xd8"))
@example(("V_KSC_5601", "default", b"\xa8\x22", b"\xa8\x23"))
# The server reads WIN1252's 81 as U+0000 and SJIS_0208's 8540 as U+FFFD:
# no character (once missed beside a NUL of the data's own, and taken for
# the server's reading).
@example(("V_WIN1252", "default", b"\x00\x81", b"\x00\x8d"))
@example(("V_SJIS_0208", "default", b"a\x85@", b"a\x85A"))
# Use Unicode: NONE text that is not UTF-8 cannot be read; U+0000 reads as
# nothing.
@example(("V_NONE", "Use Unicode", b"caf\xe9x", b"caf\xc3\xa9x"))
@example(("V_NONE", "Use Unicode", b"\x00", b"\x00\x00"))
# NONE and OCTETS text that is not UTF-8 read each bad byte as the character
# of its number: two stored values read alike, and a write back changes the
# bytes.
@example(("V_NONE", "default", b"caf\x9e", b"caf\xc2\x9e"))
@example(("B_NONE", "NONE", b"caf\x9e", b"caf\xc2\x9e"))
@example(("B_OCTETS", "default", b"\xff\x00", b"\xc3\xbf\x00"))
# A CHAR's bytes below 0x20 were trimmed with its pad by RETURNING and
# callproc.
@example(("C_NONE", "default", b"a\t\x00\x00", b"a\t\x00"))
@example(("C_WIN1252", "WIN1252", b"a\x01", b"a\x1f"))
# Firebird 3's engine copies between overlapping ranges converting a text
# BLOB of SJIS_0208 codes it cannot read into UTF8 (a sanitizer's report,
# suppressed for the engine's library in the test command).
@example(("B_SJIS_0208", "default", b"E\xf8Pz", b"E\xf8Pz"))
# A code the server reads as another code's character (SJIS_0208's 817F),
# beside a byte it reads no character from: the server, reading none of the
# whole, still writes the rest back as its own codes.
@example(("V_SJIS_0208", "default", b"\x81!\x81\x7f", b"\x81!"))
# The server reads such a code and stops at the byte it cannot read: its
# reading is a shorter start of the bytes, which it writes back otherwise.
@example(("V_SJIS_0208", "default", b"\x81\x7f\x81!", b"\x81!"))
# Read on a connection of the column's own set as escapes, which the escape
# rule refuses to write back there (the model once expected the bytes).
@example(("V_SJIS_0208", "SJIS_0208", b"\x81!", b"\x81!"))
def test_stored_bytes_read_and_write_back(db, code):
    assert check_stored(db, *code) == []


# ---- values that are not text ----

@st.composite
def plain_values(draw):
    """A column that is not text and a value of it."""
    column = draw(st.sampled_from(list(VALUE_COLUMNS)))
    if column == "I":
        value = draw(st.integers(-2 ** 31, 2 ** 31 - 1))
    elif column == "D":
        value = float(draw(st.decimals(-10 ** 9, 10 ** 9, places=4, allow_nan=False,
                                       allow_infinity=False)))
    else:
        value = draw(st.one_of(st.binary(max_size=40), long_bytes()))
    return column, value


def as_stored(column, stored):
    """The server's own text of a stored value (a BLOB's bytes), as a value
    of the column's Python type."""
    kind = VALUE_COLUMNS[column][1]
    return stored if kind is bytes else kind(stored.decode("ascii"))


def check_plain(db, kind, column, value):
    """A value that is not text: taken on every road and stored as given;
    read back as given on every kind and road; what was read writes back as
    the same."""
    found = []
    key = next(_ids) * 10
    outcomes = [write(db, kind, column, road, key + offset, value)
                for offset, road in enumerate(ROADS)]
    stored_rows = stored_each(db, column, [key + offset for offset in range(len(ROADS))])
    for offset, road in enumerate(ROADS):
        result, returned = outcomes[offset]
        stored = stored_rows[key + offset]
        if result is not None or stored is None or as_stored(column, stored) != value:
            found.append("%s gave %r and stored %r" % (road, result, stored and short(stored)))
        elif returned and first_value(returned) != value:
            found.append("%s returned %r" % (road, short(first_value(returned))))
    if found:
        return found
    stored = stored_rows[key]
    for reader in KINDS:
        for road, rows in reads(db, reader, column, key).items():
            read = rows if isinstance(rows, interbase.Error) else first_value(rows)
            if read != value:
                found.append("%s reads %r by %s" % (reader, short(read), road))
            elif reader == kind and road == "fetch":
                # Written back as read, of the type it was read as.
                found.extend(write_back(db, kind, column, stored, rows[0][0]))
    return found


@given(kind=st.sampled_from(list(KINDS)), plain=plain_values())
def test_values_not_text_read_and_write_back(db, kind, plain):
    assert check_plain(db, kind, *plain) == []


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
