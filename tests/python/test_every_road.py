# Every road a value takes to the server writes what execute() writes, or
# refuses it with the error execute() gives: execute() row by row,
# executemany as EXECUTE BLOCK statements and row by row (an InterBase
# server's road), and callproc of a procedure that inserts. What is stored is
# read back through a second connection.
import collections
import contextlib
import datetime
import decimal
import itertools

import pytest

import interbase
from conftest import client_library
from test_cursor_params import in_own_process

D = datetime.date
DT = datetime.datetime
DEC = decimal.Decimal
INF = float("inf")
NAN = float("nan")

# The server's own error for a number its column cannot hold (an int out of
# range gets it from the server, a float from the module).
OVERFLOW = "SQL error code = -303\narithmetic exception, numeric overflow, or string " \
    "truncation\nnumeric value is out of range"
TRUNCATION = "string right truncation"


class Refused:
    """The value is refused on every road with an error of this class whose
    message holds this text."""

    def __init__(self, error, text):
        self.error, self.text = error, text

    def __repr__(self):
        return "Refused(%s, %r)" % (self.error.__name__, self.text)


class AsStr:
    """Bytes refused as the str of the same length is refused."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return "AsStr(%r)" % self.text


_tables = iter(range(1, 1000000))

# (connection character set, column type, value, what is stored)
CASES = [
    # One conversion decides the text of a value written into text.
    (None, "VARCHAR(30)", DT(2024, 1, 2, 13, 4, 5, 678900), "02-JAN-2024 13:04:05.6789"),
    (None, "VARCHAR(30)", D(2024, 1, 2), "2024-01-02"),
    (None, "VARCHAR(10)", True, "TRUE"),
    (None, "VARCHAR(10)", False, "FALSE"),
    (None, "VARCHAR(10)", 7, "7"),
    # A number or a date goes as that text, measured as it: never cut to fit.
    (None, "VARCHAR(30)", 0.1, "0.1000000000000000"),
    (None, "VARCHAR(5) CHARACTER SET WIN1252", 3.141592653589793,
     Refused(interbase.OperationalError, "is 17 bytes long; the parameter holds at most 5 bytes")),
    (None, "VARCHAR(5) CHARACTER SET WIN1252", DT(2024, 1, 2, 3, 4, 5, 600000),
     Refused(interbase.OperationalError, "is 24 bytes long; the parameter holds at most 5 bytes")),
    ("UTF8", "VARCHAR(5) CHARACTER SET OCTETS", 123456,
     Refused(interbase.OperationalError, "is 6 bytes long; the parameter holds at most 5 bytes")),
    (None, "VARCHAR(5)", D(2024, 1, 2),
     Refused(interbase.OperationalError, "is 10 bytes long; the parameter holds at most 5 bytes")),
    (None, "INTEGER", "12", 12),
    (None, "NUMERIC(9, 2)", "1.25", DEC("1.25")),
    # Lengths count characters of the column's set, as the server counts.
    (None, "VARCHAR(10) CHARACTER SET UTF8", "\u00e9" * 10, "\u00e9" * 10),
    ("NONE", "VARCHAR(10) CHARACTER SET UTF8", "\u00e9" * 10, "\u00e9" * 10),
    ("UTF8", "VARCHAR(10) CHARACTER SET UTF8", "\u00e9" * 10, "\u00e9" * 10),
    (None, "VARCHAR(10) CHARACTER SET UTF8", "\u00e9" * 11,
     Refused(interbase.DatabaseError, TRUNCATION)),
    # Beyond the room the server describes (in bytes of the set the value
    # travels in) the module refuses it, naming that room.
    (None, "VARCHAR(4)", "abcde", Refused(interbase.OperationalError,
                                          "the parameter holds at most 4 bytes")),
    # An error raised inside the generated block reads as execute()'s: no
    # place in text the caller never wrote, the same code.
    (None, "BLOB SUB_TYPE TEXT CHARACTER SET UTF8", b"\xff\xfe",
     Refused(interbase.DatabaseError, "Malformed string")),
    ("UTF8", "VARCHAR(4) CHARACTER SET WIN1252", "\u0101",
     Refused(interbase.DatabaseError, "Cannot transliterate character between character sets")),
    # Bytes are never cut to fit.
    (None, "CHAR(16) CHARACTER SET OCTETS", b"\x01" * 16, b"\x01" * 16),
    (None, "CHAR(16) CHARACTER SET OCTETS", b"\x01" * 32, AsStr("y" * 32)),
    (None, "CHAR(16) CHARACTER SET OCTETS", interbase.Binary(b"\x01" * 32), AsStr("y" * 32)),
    (None, "VARCHAR(4) CHARACTER SET OCTETS", b"abcde", AsStr("abcde")),
    (None, "VARCHAR(4)", b"abcde", AsStr("abcde")),
    ("WIN1252", "VARCHAR(4)", b"abcde", AsStr("abcde")),
    ("WIN1252", "VARCHAR(4)", interbase.Binary(b"abcde"), AsStr("abcde")),
    ("UTF8", "VARCHAR(4) CHARACTER SET OCTETS", b"abcde" * 4, AsStr("abcde" * 4)),
    ("UTF8", "VARCHAR(4) CHARACTER SET UTF8", b"abcde" * 4, AsStr("abcde" * 4)),
    ("UTF8", "VARCHAR(4) CHARACTER SET UTF8", b"abcd", "abcd"),
    # Floats for exact numbers: what fits is stored, the rest refused.
    (None, "BIGINT", 9.2e18, 9200000000000000000),
    (None, "BIGINT", -9.223372036854775808e18, -9223372036854775808),
    (None, "BIGINT", 9.223372036854775807e18, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "BIGINT", -1e19, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "BIGINT", NAN, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "BIGINT", INF, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "INTEGER", NAN, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "INTEGER", -INF, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "INTEGER", 2147483648.0, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "INTEGER", 2.5, 3),
    (None, "SMALLINT", INF, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "NUMERIC(18, 4)", 1.5, DEC("1.5000")),
    (None, "NUMERIC(18, 4)", 922337203685477.6, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "NUMERIC(18, 4)", NAN, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "NUMERIC(18, 4)", 10 ** 15, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "INTEGER", 3000000000, Refused(interbase.DatabaseError, OVERFLOW)),
    (None, "NUMERIC(9, 2)", NAN, Refused(interbase.DatabaseError, OVERFLOW)),
]

# ---- values that are no point in time ----

def no_point(base, *fields):
    """A value of a subclass of base that equals nothing, itself neither, as
    pandas' NaT: its fields read a date, yet it holds none."""
    class NoPoint(base):
        def __eq__(self, other):
            return False

        __hash__ = base.__hash__

        def __repr__(self):
            return "no " + base.__name__

    return NoPoint(*fields)


def no_point_refused(shown, kind):
    return Refused(interbase.OperationalError, "cannot create value from the %s object %s: "
                   "it does not equal itself" % (kind, shown))


def no_point_cases():
    """pandas' NaT into every column a datetime goes to, and subclasses of
    each kind whose values do not equal themselves: refused on every road,
    nothing stored."""
    import pandas  # tools/venv.sh installs it
    nat = no_point_refused("NaT", "datetime.datetime")
    return [(None, column, pandas.NaT, nat)
            for column in ("TIMESTAMP", "DATE", "TIME", "VARCHAR(30)")] + [
        (None, "DATE", no_point(D, 2024, 1, 2), no_point_refused("no date", "datetime.date")),
        (None, "TIME", no_point(datetime.time, 3, 4, 5),
         no_point_refused("no time", "datetime.time")),
        ("UTF8", "TIMESTAMP", no_point(DT, 2024, 1, 2, 3, 4, 5),
         no_point_refused("no datetime", "datetime.datetime")),
    ]


# Statements whose text after the last marker holds a semicolon or a comment,
# or whose marker has no type of its own; the value "a" is written into a
# VARCHAR(30), with the further values given.
STATEMENTS = [
    ("INSERT INTO {t} (ID, V) SELECT :ID, :V FROM RDB$DATABASE WHERE :X IS NOT NULL", "a",
     ("some text",)),
    ("INSERT INTO {t} (ID, V) VALUES (:ID, :V || ';x')", "a;x", ()),
    ("INSERT INTO {t} (ID, V) VALUES (:ID, :V) /* a; b */", "a", ()),
    ("INSERT INTO {t} (ID, V) VALUES (:ID, :V) -- a; b", "a", ()),
    ("INSERT INTO {t} (ID, V) VALUES (:ID, :V || ';') -- a", "a;", ()),
    ("INSERT INTO {t} (ID, V) VALUES (:ID, :V);", "a", ()),
    ("INSERT INTO {t} (ID, V) VALUES (:ID, :V); -- a", "a", ()),
]


def connect(database, charset):
    """A connection in the set named, or with the options given (a text
    holding "=")."""
    text = "Database=%s;Client Library=%s" % (database, client_library())
    if charset and "=" in charset:
        return interbase.connect(text + ";" + charset)
    return interbase.connect(text + (";Character Set=%s" % charset if charset else ""))


# Connections stay open from case to case, one per database, kind and use,
# and one table (with its procedures) serves every case of its column type:
# each case writes keys of its own, on a connection of its kind, and is read
# back through another connection.
_kept = {}
_kept_tables = {}
# Each case's keys: a block of 100 of its own.
_keys = itertools.count(100, 100)
# A case's table and the first key of its block.
Place = collections.namedtuple("Place", "name base")


@contextlib.contextmanager
def kept(database, kind, use="write"):
    """The connection of kind kept for use; rolled back when the case is done
    (closed instead when the case raised), so that the next case starts with
    no transaction."""
    key = (database, kind, use)
    con = _kept.pop(key, None)
    if con is None:
        con = connect(database, kind)
    done = False
    try:
        yield con
        con.rollback()
        done = True
    finally:
        if done:
            _kept[key] = con
        else:
            con.close()


def close_kept(database=None):
    """Closes the kept connections (of the database named)."""
    for key in [k for k in _kept if database in (None, k[0])]:
        _kept.pop(key).close()


@pytest.fixture(scope="module", autouse=True, name="kept_connections")
def kept_connections_fixture():
    yield
    close_kept()


def table(con, database, column):
    """The table (ID INTEGER, V column) of the column type, with procedures
    <name>_P (ID, V), which inserts a row, and <name>_G (ID), which returns
    its V; made (and committed) on con the first time."""
    name = _kept_tables.get((database, column))
    if name is None:
        name = "ER%d" % next(_tables)
        cur = con.cursor()
        cur.execute("CREATE TABLE %s (ID INTEGER, V %s)" % (name, column))
        cur.execute("CREATE PROCEDURE %s_P (ID INTEGER, V %s) AS BEGIN "
                    "INSERT INTO %s (ID, V) VALUES (:ID, :V); END" % (name, column, name))
        cur.execute("CREATE PROCEDURE %s_G (ID INTEGER) RETURNS (V %s) AS BEGIN "
                    "SELECT V FROM %s WHERE ID = :ID INTO :V; END" % (name, column, name))
        con.commit()
        _kept_tables[database, column] = name
    return name


def outcome(con, run):
    """None when run succeeds (committed), else the class, text and code of
    its error (rolled back)."""
    try:
        run()
    except interbase.Error as error:
        con.rollback()
        return type(error), str(error), getattr(error, "error_code", None)
    con.commit()
    return None


def roads(con, database, column, value, sql="INSERT INTO {t} (ID, V) VALUES (:ID, :V)",
          more=()):
    """Writes value (and more values for the statement) through each road
    into the table of (ID, V column), at keys 1 to 4 of a new block; answers
    the outcome of each road and the place written."""
    place = Place(table(con, database, column), next(_keys))
    cur = con.cursor()
    sql = sql.format(t=place.name)
    key = place.base
    outcomes = {
        "execute": outcome(con, lambda: cur.execute(sql, (key + 1, value) + more)),
        "executemany": outcome(con, lambda: cur.executemany(
            sql, [(key + 2, value) + more, (key + 3, value) + more])),
        "callproc": outcome(con, lambda: cur.callproc("%s_P" % place.name, (key + 4, value))),
    }
    return outcomes, place


def stored(database, charset, place):
    """The rows of the place's block, read through a second connection of
    the set, each key counted from the block's first."""
    with kept(database, charset, "read") as other:
        cur = other.cursor()
        cur.execute("SELECT ID, V FROM %s WHERE ID BETWEEN ? AND ? ORDER BY ID" % place.name,
                    (place.base, place.base + 99))
        return [(key - place.base, value) for key, value in cur.fetchall()]


def str_error(con, database, column, text):
    """The error a str value gets through execute()."""
    result, _ = roads(con, database, column, text)
    return result["execute"]


def mismatches(database, cases=CASES):
    """The cases whose roads do not agree with the table, each with what
    happened; empty when all agree."""
    found = []
    for charset, column, value, expected in cases:
        with kept(database, charset) as con:
            if isinstance(expected, AsStr):
                error = str_error(con, database, column, expected.text)
                assert error is not None, (column, expected)
            result, place = roads(con, database, column, value)
        rows = stored(database, charset, place)
        if isinstance(expected, (Refused, AsStr)):
            first = result["execute"]
            if isinstance(expected, Refused):
                good = (first is not None and issubclass(first[0], expected.error)
                        and expected.text in first[1])
            else:
                good = first == error
            good = good and all(r == first for r in result.values()) and rows == []
        else:
            good = all(r is None for r in result.values()) and \
                rows == [(i, expected) for i in (1, 2, 3, 4)]
        if not good:
            found.append((charset, column, value, expected, result, rows))
    return found


def statement_mismatches(database):
    found = []
    with kept(database, None) as con:
        for sql, expected, more in STATEMENTS:
            result, place = roads(con, database, "VARCHAR(30)", "a", sql, more)
            # The procedure is the same whatever the statement.
            rows = stored(database, None, place)
            if any(r is not None for r in result.values()) or \
                    rows != [(i, expected if i < 4 else "a") for i in (1, 2, 3, 4)]:
                found.append((sql, result, rows))
    return found


# ---- text on every connection kind ----

# No set named (NONE), UTF8, NONE named, Use Unicode (a UNICODE_FSS
# attachment), UNICODE_FSS named, and a set of one byte a character.
KINDS = [None, "UTF8", "NONE", "Use Unicode=True", "UNICODE_FSS", "WIN1252"]
FSS_KINDS = ("Use Unicode=True", "UNICODE_FSS")

NONE_VARCHAR = "VARCHAR(32765) CHARACTER SET NONE"
NONE_BLOB = "BLOB SUB_TYPE TEXT CHARACTER SET NONE"
UTF8_VARCHAR = "VARCHAR(10) CHARACTER SET UTF8"
UTF8_BLOB = "BLOB SUB_TYPE TEXT CHARACTER SET UTF8"
# The longest values the client's 16-bit lengths take, and beyond.
LENGTHS = [32767, 32768, 65535, 65536]
# A value longer than the field that holds its length: refused by the
# module, with nothing sent (for a marker of no type; a column's parameter
# refuses beyond its own room).
TOO_LONG = Refused(interbase.OperationalError, "the parameter holds at most 32767 bytes")
NONE_VARCHAR_ROOM = Refused(interbase.OperationalError, "the parameter holds at most 32765 bytes")
# Bytes that are no UTF-8 read by the one lossless rule: each byte the set
# cannot read is its escape.
NOT_UTF8 = b"caf\xe9x"
NOT_UTF8_READ = "caf\udce9x"


def none_text(kind, data):
    """What a connection of kind reads of bytes in a column of set NONE,
    which the server hands over unconverted: a set of one byte a character
    reads them in its set; the others as UTF-8, each byte that is no UTF-8
    its escape."""
    return data.decode("cp1252" if kind == "WIN1252" else "utf-8", "surrogateescape")
BEYOND = "a\U0001F600b"


def beyond_refused(kind):
    charset = "UNICODE_FSS" if kind in FSS_KINDS else kind
    return Refused(interbase.OperationalError,
                   "cannot be written in the connection character set %s" % charset)


def none_varchar_outcome(kind, value):
    """What a VARCHAR(32765) of set NONE stores of value through kind: its
    bytes, which the module refuses beyond the column's room (a str of any
    length)."""
    data = value if isinstance(value, bytes) else \
        value.encode("cp1252" if kind == "WIN1252" else "utf-8")
    if len(data) > 32765:
        return NONE_VARCHAR_ROOM
    return value if isinstance(value, str) else none_text(kind, value)


def text_cases():
    """(connection kind, column type, value, what is stored) for every kind."""
    cases = []
    for kind in KINDS:
        values = ["x" * 32765, "x" * 32766, "\u00e9" * 16383, NOT_UTF8]
        values += ["x" * n for n in LENGTHS] + ["\u00e9" * (n // 2) for n in LENGTHS]
        values += [b"x" * n for n in LENGTHS]
        cases += [(kind, NONE_VARCHAR, v, none_varchar_outcome(kind, v)) for v in values]
        cases.append((kind, NONE_BLOB, NOT_UTF8, none_text(kind, NOT_UTF8)))
        cases += [(kind, NONE_BLOB, "x" * n, "x" * n) for n in LENGTHS]
        for column in (UTF8_VARCHAR, UTF8_BLOB):
            if kind in FSS_KINDS or kind == "WIN1252":
                cases.append((kind, column, BEYOND, beyond_refused(kind)))
            else:
                cases.append((kind, column, BEYOND, BEYOND))
    return cases


TEXT_CASES = text_cases()

# The statement of an untyped marker, whose slot is sized by its value.
UNTYPED = "INSERT INTO {t} (ID, V) SELECT :ID, :V FROM RDB$DATABASE WHERE :X IS NOT NULL"


def untyped_mismatches(database):
    """Long str values for an untyped marker: stored up to the longest length
    the client takes, refused beyond it alike on execute and executemany,
    nothing stored."""
    found = []
    for kind in KINDS:
        with kept(database, kind) as con:
            for n in (32767, 32768, 65535):
                result, place = roads(con, database, "VARCHAR(10)", "a", UNTYPED, ("x" * n,))
                del result["callproc"]  # the procedure has no such marker
                first = result["execute"]
                rows = stored(database, kind, place)
                if n < 32768:
                    good = all(r is None for r in result.values()) and \
                        rows == [(i, "a") for i in (1, 2, 3, 4)]
                else:
                    good = first is not None and issubclass(first[0], TOO_LONG.error) and \
                        TOO_LONG.text in first[1] and \
                        all(r == first for r in result.values()) and rows == [(4, "a")]
                if not good:
                    found.append((kind, n, result, rows))
    return found


# The roads a value comes back on, through the connection that reads it:
# each answers the value of the row ID in the table name.
def read_fetch(cur, name, key):
    cur.execute("SELECT V FROM %s WHERE ID = ?" % name, (key,))
    return cur.fetchone()[0]


def read_returning(cur, name, key):
    cur.execute("UPDATE %s SET ID = ID WHERE ID = ? RETURNING V" % name, (key,))
    return cur.fetchone()[0]


def read_callproc(cur, name, key):
    return cur.callproc("%s_G" % name, (key,))[1]


def read_execute_procedure(cur, name, key):
    cur.execute("EXECUTE PROCEDURE %s_G(?)" % name, (key,))
    return cur.fetchone()[0]


def read_typecast(cur, name, key):
    cur.addtypecast({"V": str})
    try:
        return read_fetch(cur, name, key)
    finally:
        cur.cleartypecast()


READS = [read_fetch, read_returning, read_callproc, read_execute_procedure, read_typecast]


def none_reads(data):
    return lambda kind, road: none_text(kind, data)


# A CHAR's trailing bytes below 0x20 are text: every road trims the pad (the
# space) alone.
CONTROLS = "a\t\x00\x00"


class AsStored:
    """What a column of set OCTETS reads, from the bytes the server stored
    (CAST to OCTETS): those bytes on every road, and under a str typecast
    their text without the bytes the server pads a CHAR with (a VARCHAR's
    values here end in no such byte)."""


# (what the server pads a CHAR of set OCTETS with)
PAD_OF_OCTETS = ("SELECT CAST(CAST('' AS CHAR(1) CHARACTER SET OCTETS) AS VARCHAR(1) "
                 "CHARACTER SET OCTETS) FROM RDB$DATABASE")


def stored_reads(cur, name, column, key):
    """AsStored's reads of the row key of table name: a function of the
    connection's kind and the read road."""
    cur.execute("SELECT CAST(V AS VARCHAR(%s) CHARACTER SET OCTETS) FROM %s WHERE ID = ?"
                % (column.split("(")[1].split(")")[0], name), (key,))
    stored = cur.fetchone()[0]
    cur.execute(PAD_OF_OCTETS)
    pad = cur.fetchone()[0]
    text = stored
    while text.endswith(pad):
        text = text[:-len(pad)]
    return lambda kind, road: text.decode("ascii") if road is read_typecast else stored

# (column type, what a UTF8 connection writes, or bytes written through a
# connection of set NONE, what every kind reads (or what kind reads); the
# kinds that read it)
READ_CASES = [
    (UTF8_VARCHAR, BEYOND, BEYOND, [k for k in KINDS if k != "WIN1252"]),
    (UTF8_BLOB, BEYOND, BEYOND, [k for k in KINDS if k != "WIN1252"]),
    (NONE_VARCHAR, NOT_UTF8, none_reads(NOT_UTF8), KINDS),
    (NONE_BLOB, NOT_UTF8, none_reads(NOT_UTF8), KINDS),
    (NONE_VARCHAR, NOT_UTF8 * 6553, none_reads(NOT_UTF8 * 6553), KINDS),
    (NONE_BLOB, NOT_UTF8 * 13108, none_reads(NOT_UTF8 * 13108), KINDS),
    ("CHAR(4) CHARACTER SET NONE", CONTROLS.encode(), CONTROLS, KINDS),
    ("CHAR(4) CHARACTER SET NONE", b"a\x01\x1f", "a\x01\x1f", KINDS),
    ("CHAR(3) CHARACTER SET WIN1252", "\u00e9\x1f", "\u00e9\x1f", KINDS),
    ("CHAR(3) CHARACTER SET UTF8", "\u00e9\t", "\u00e9\t", KINDS),
    # Wider than 31 bytes: held apart from the record, and trimmed there too.
    ("CHAR(10) CHARACTER SET UTF8", "a\x00", "a\x00", KINDS),
    ("CHAR(40) CHARACTER SET NONE", b"\x00\x00", "\x00\x00", KINDS),
    ("CHAR(4) CHARACTER SET NONE", b"a\x00  ", "a\x00", KINDS),
    # OCTETS: a space is the value's own, and so is a zero byte before one.
    ("CHAR(4) CHARACTER SET OCTETS", b"a \x00\x00", AsStored, KINDS),
    ("CHAR(4) CHARACTER SET OCTETS", b"a\x00\x00\x00", AsStored, KINDS),
    ("CHAR(4) CHARACTER SET OCTETS", b"a   ", AsStored, KINDS),
    ("CHAR(4) CHARACTER SET OCTETS", b"a\x00 ", AsStored, KINDS),
    # Wider than 31 bytes, and varying: held apart from the record or with
    # their length apart from their bytes, which a typecast reads as such.
    ("CHAR(40) CHARACTER SET OCTETS", b"a \x00", AsStored, KINDS),
    ("VARCHAR(10) CHARACTER SET OCTETS", b"a \x00b ", AsStored, KINDS),
    ("VARCHAR(40) CHARACTER SET OCTETS", b"a \x00b ", AsStored, KINDS),
]


def read_mismatches(database, cases=READ_CASES):
    """The values each read road of each kind reads otherwise than stored."""
    found = []
    for column, value, expected, kinds in cases:
        key = next(_keys)
        with kept(database, "NONE" if isinstance(value, bytes) else "UTF8") as writer:
            name = table(writer, database, column)
            cur = writer.cursor()
            cur.execute("INSERT INTO %s (ID, V) VALUES (?, ?)" % name, (key, value))
            writer.commit()
            if expected is AsStored:
                expected = stored_reads(cur, name, column, key)
                writer.commit()
        for kind in kinds:
            with kept(database, kind, "read") as con:
                cur = con.cursor()
                for read in READS:
                    try:
                        got = read(cur, name, key)
                    except interbase.Error as error:
                        got = error
                    con.rollback()
                    if got != (expected(kind, read) if callable(expected) else expected):
                        found.append((column, kind, read.__name__, repr(got)[:200]))
    return found


# ---- what is read writes back ----

# Columns, and the bytes stored in them (through a connection of set NONE):
# each pair of values differs. A byte that is no UTF-8 (NONE, OCTETS) or a
# code the set's server reads no character from (DOS857's 0xE7, WIN1252's
# 0x81) reads as its escape. A UNICODE_FSS attachment hands these bytes
# over as they are: neither the UTF-8 forms of two surrogates (a character
# beyond U+FFFF in the server's UNICODE_FSS text) nor that character's own
# form is read or written as UNICODE_FSS text there.
NOT_UTF8_VALUES = [b"caf\x9e", b"caf\xc2\x9e", b"\xc3", b"\xc3\xa9", b"\xed\xb2\x80", b"a\t\x00",
                   "\U0001F600".encode(), b"\xed\xa0\xbd\xed\xb8\x80"]
WRITE_BACK = [
    ("VARCHAR(8) CHARACTER SET NONE", NOT_UTF8_VALUES),
    ("BLOB SUB_TYPE TEXT CHARACTER SET NONE", NOT_UTF8_VALUES),
    ("BLOB SUB_TYPE TEXT CHARACTER SET OCTETS", NOT_UTF8_VALUES),
    ("CHAR(4) CHARACTER SET NONE", [b"caf\x9e", b"\xc3\xa9\t\x00", b"\xc3\t\x00\x00"]),
    ("VARCHAR(8) CHARACTER SET DOS857", [b"a\xe7b", b"a\x87b", b"\xe7\x00"]),
    ("VARCHAR(8) CHARACTER SET WIN1252", [b"a\x81b", b"a\xe7b", b"\x8d\x8f"]),
    # SJIS_0208's server reads trail byte 0x7F as 0x7E: unconverted, apart.
    ("VARCHAR(8) CHARACTER SET NONE", [b"\x89\x7f", b"\x89\x7e"]),
]
# Each column with the kinds that read it unconverted: NONE and OCTETS on
# every kind, a set's column on NONE and on a connection in its set.
BACK_KINDS = KINDS + ["DOS857", "SJIS_0208"]
WRITE_ROADS = ["execute", "executemany", "executemany procedure", "callproc"]


def write_back_mismatches(database, column, values):
    """Stores values in column, reads each through every read road of every
    kind that reads the column unconverted, and writes what it read back
    through every write road; answers what went otherwise than: one str per
    value on every read road, different values different str, and each
    write storing the bytes read (as the server gives them, CAST to
    OCTETS)."""
    charset = column.split()[-1]
    kinds = BACK_KINDS if charset in ("NONE", "OCTETS") else \
        [None, "NONE", charset if charset in BACK_KINDS else None]
    base = next(_keys)
    found = []
    with kept(database, "NONE", "read") as none:
        name = table(none, database, column)
        cur = none.cursor()
        cur.executemany("INSERT INTO %s (ID, V) VALUES (?, ?)" % name,
                        [(base + i, value) for i, value in enumerate(values)])
        none.commit()
        octets = "CAST(V AS VARCHAR(8) CHARACTER SET OCTETS)"
        cur.execute("SELECT ID, %s FROM %s WHERE ID BETWEEN ? AND ? ORDER BY ID"
                    % (octets, name), (base, base + 99))
        stored = dict(cur.fetchall())
        none.commit()
        for kind in dict.fromkeys(kinds):
            with kept(database, kind) as con:
                wcur = con.cursor()
                read = {}
                for i in stored:
                    got = {}
                    for road in READS:
                        if road is read_typecast and "BLOB" in column:
                            continue
                        try:
                            got[road.__name__] = road(wcur, name, i)
                        except interbase.Error as error:
                            got[road.__name__] = error
                        con.rollback()
                    if len(set(map(repr, got.values()))) != 1:
                        found.append((kind, stored[i], "reads", got))
                    read[i] = got["read_fetch"]
                if len(set(read.values())) != len(read):
                    found.append((kind, "different bytes read alike", read))
                sql = "INSERT INTO %s (ID, V) VALUES (?, ?)" % name
                written, refused = {}, set()
                for i, text in read.items():
                    key = next(_keys)
                    written[i] = keys = {road: key + n for n, road in enumerate(WRITE_ROADS)}
                    # A connection in a named set is not told the column a
                    # parameter reaches (but NONE and OCTETS): it writes no
                    # escape, naming it, and stores nothing.
                    untold = kind not in (None, "NONE") and charset not in ("NONE", "OCTETS") \
                        and any("\udc80" <= c <= "\udcff" for c in text)
                    for road, k in keys.items():
                        try:
                            if road == "execute":
                                wcur.execute(sql, (k, text))
                            elif road == "executemany":
                                wcur.executemany(sql, [(k, text), (-k, text)])
                            elif road == "executemany procedure":
                                wcur.executemany("EXECUTE PROCEDURE %s_P (?, ?)" % name,
                                                 [(k, text), (-k, text)])
                            else:
                                wcur.callproc("%s_P" % name, (k, text))
                            con.commit()
                            if untold:
                                found.append((kind, stored[i], road, "written"))
                        except interbase.Error as error:
                            con.rollback()
                            if not untold or "cannot be written in the connection character " \
                                    "set " + charset not in str(error):
                                found.append((kind, stored[i], road, str(error)))
                            refused.add(k)
                # What each road stored, read back through the other
                # connection once the kind has written every value.
                cur.execute("SELECT ID, %s FROM %s WHERE ID IN (%s)" % (octets, name, ", ".join(
                    str(k) for keys in written.values() for k in keys.values())))
                back = dict(cur.fetchall())
                none.commit()
                for i, keys in written.items():
                    for road, k in keys.items():
                        if k in refused and k in back:
                            found.append((kind, stored[i], road, "refused, and stored"))
                        if k in back and back[k] != stored[i]:
                            found.append((kind, stored[i], road, "stores", back[k]))
    return found


@pytest.mark.parametrize("column, values", WRITE_BACK, ids=[c for c, _ in WRITE_BACK])
def test_text_read_on_any_road_writes_back_its_bytes(database, column, values):
    assert write_back_mismatches(database, column, values) == []


# ---- a str too long for a text variable ----

# A str of more than 65535 bytes in its parameter's set travels as a text
# BLOB in that set, stored exactly, where the column is a BLOB; for a CHAR or
# VARCHAR it meets the room at any length (refused by the module), and
# nothing is stored, on every road and connection kind. What is stored is
# judged against rows the server made itself from a literal.
LONG_REFUSED = ("the parameter holds at most",)
LONG_VARCHARS = ["VARCHAR(100) CHARACTER SET UTF8", "VARCHAR(100) CHARACTER SET UNICODE_FSS",
                 "VARCHAR(100) CHARACTER SET WIN1252", "VARCHAR(100) CHARACTER SET ASCII",
                 "VARCHAR(100) CHARACTER SET NONE", "CHAR(100) CHARACTER SET UNICODE_FSS"]
LONG_BLOBS = ["BLOB SUB_TYPE TEXT CHARACTER SET UTF8", "BLOB SUB_TYPE TEXT CHARACTER SET WIN1252",
              "BLOB SUB_TYPE TEXT CHARACTER SET UNICODE_FSS", "BLOB SUB_TYPE TEXT CHARACTER SET NONE"]


def long_text_cases(kinds=KINDS):
    """(connection kind, column type, character, count) of long values."""
    cases = []
    for kind in kinds:
        cases += [(kind, column, "a", 70000) for column in LONG_VARCHARS]
        cases += [(kind, column, "\u00e9", 40000) for column in LONG_VARCHARS[:3]]
        cases += [(kind, column, char, count) for column in LONG_BLOBS
                  for char, count in (("a", 70000), ("\u00e9", 40000))]
    return cases


LONG_CASES = long_text_cases()


def server_prints(database, place, rows, writer="UTF8"):
    """Adds the rows (ID, SQL expression) to the place's block through a
    connection in the set writer, then answers the stored bytes of every row
    of the block as the server measures them, {ID: (OCTET_LENGTH, HASH)},
    read through a connection of set NONE."""
    with kept(database, writer, "server") as other:
        cur = other.cursor()
        for key, expression in rows:
            cur.execute("INSERT INTO %s (ID, V) VALUES (%d, %s)"
                        % (place.name, place.base + key, expression))
        other.commit()
    with kept(database, "NONE", "read") as reader:
        cur = reader.cursor()
        cur.execute("SELECT ID, OCTET_LENGTH(V), HASH(V) FROM %s WHERE ID BETWEEN ? AND ?"
                    % place.name, (place.base, place.base + 99))
        return {key - place.base: (length, digest) for key, length, digest in cur.fetchall()}


def long_text_mismatches(database, cases):
    """The long values whose roads do not store them exactly, or do not all
    refuse them alike with nothing stored; each with what happened."""
    found = []
    for kind, column, char, count in cases:
        value = char * count
        with kept(database, kind) as con:
            result, place = roads(con, database, column, value)
            cur = con.cursor()
            result["returning"] = outcome(con, lambda: cur.execute(
                "INSERT INTO %s (ID, V) VALUES (:ID, :V) RETURNING ID" % place.name,
                (place.base + 5, value)))
            # The same statement then takes a short value as text again.
            zebra = outcome(con, lambda: cur.execute(
                "INSERT INTO %s (ID, V) VALUES (?, ?)" % place.name, (place.base + 6, "zebra")))
        made = [(7, "'zebra'")]
        blob = column.startswith("BLOB")
        # A column of set NONE keeps the bytes of the writer's set. The
        # server pads a BLOB of the column's own set (it takes a third of a
        # second to convert a long text BLOB from another).
        writer = "WIN1252" if kind == "WIN1252" and column.endswith("NONE") else "UTF8"
        if blob:
            made.append((0, "RPAD(CAST('' AS BLOB SUB_TYPE TEXT CHARACTER SET %s), %d, '%s')"
                         % (writer if column.endswith("NONE") else column.split()[-1],
                            count, char)))
        rows = server_prints(database, place, made, writer)
        keys = sorted(rows)
        good = zebra is None and rows[6] == rows[7]
        if blob:
            good = good and all(r is None for r in result.values()) and \
                keys == [0, 1, 2, 3, 4, 5, 6, 7] and all(rows[k] == rows[0] for k in range(1, 6))
        else:
            first = result["execute"]
            good = good and first is not None and issubclass(first[0], interbase.Error) and \
                any(text in first[1] for text in LONG_REFUSED) and \
                all(r == first for r in result.values()) and keys == [6, 7]
        if not good:
            found.append((kind, column, char, count, result, zebra, rows))
    return found


def batch_mismatches(database, kinds=KINDS):
    """executemany of a short and a long str: into a VARCHAR both are refused
    and nothing is stored; into a text BLOB both are stored exactly."""
    found = []
    for kind in kinds:
        for column in ("VARCHAR(100) CHARACTER SET UNICODE_FSS",
                       "BLOB SUB_TYPE TEXT CHARACTER SET UNICODE_FSS"):
            with kept(database, kind) as con:
                place = Place(table(con, database, column), next(_keys))
                cur = con.cursor()
                result = outcome(con, lambda: cur.executemany(
                    "INSERT INTO %s (ID, V) VALUES (?, ?)" % place.name,
                    [(place.base + 1, "zebra"), (place.base + 2, "a" * 70000)]))
            if column.startswith("BLOB"):
                rows = server_prints(database, place, [
                    (11, "'zebra'"),
                    (12, "RPAD(CAST('' AS BLOB SUB_TYPE TEXT CHARACTER SET UNICODE_FSS), "
                         "70000, 'a')")])
                good = result is None and sorted(rows) == [1, 2, 11, 12] and \
                    rows[1] == rows[11] and rows[2] == rows[12]
            else:
                rows = server_prints(database, place, [])
                good = result is not None and LONG_REFUSED[0] in result[1] and rows == {}
            if not good:
                found.append((kind, column, result, rows))
    return found


@pytest.mark.parametrize("case", LONG_CASES, ids=lambda c: "%s-%s-%s" % (c[0], c[1], ascii(c[2])))
def test_a_long_str_is_stored_exactly_or_refused_on_every_road(database, case):
    assert long_text_mismatches(database, [case]) == []


def test_a_long_str_in_a_batch_leaves_the_other_rows_whole(database):
    assert batch_mismatches(database) == []


@pytest.mark.parametrize("kind", [None, "Use Unicode=True", "WIN1252"])
def test_a_statement_writes_as_before_after_a_long_str(database, kind):
    # Each value written right after the statement refused a long str
    # stores what it stores on a statement that never did.
    values = [7, 2.5, D(2024, 1, 2), True, "z\u00e9bra", b"bytes", None]
    con = connect(database, kind)
    try:
        cur, fresh = con.cursor(), con.cursor()
        names = []
        for _ in range(2):
            names.append("ER%d" % next(_tables))
            cur.execute("CREATE TABLE %s (ID INTEGER, V VARCHAR(100) CHARACTER SET UTF8)"
                        % names[-1])
        con.commit()
        sql = "INSERT INTO %s (ID, V) VALUES (?, ?)"
        for key, value in enumerate(values):
            with pytest.raises(interbase.OperationalError, match=LONG_REFUSED[0]):
                cur.execute(sql % names[0], (key, "a" * 70000))
            cur.execute(sql % names[0], (key, value))
            fresh.execute(sql % names[1], (key, value))
            fresh.close()
            fresh = con.cursor()
        con.commit()
    finally:
        con.close()
    assert stored(database, kind, Place(names[0], 0)) == \
        stored(database, kind, Place(names[1], 0))


@pytest.fixture(scope="module", name="server")
def server_fixture():
    import server_support
    yield from server_support.serving("roads.fdb")


def test_a_long_str_over_tcp(server):
    import server_support
    database = "%s;User ID=%s;Password=%s" % (server.db, server_support.USER,
                                              server_support.PASSWORD)
    # The server's own folder has no sets beyond those built in.
    kinds = [None, "Use Unicode=True"]
    columns = (LONG_VARCHARS[0], LONG_VARCHARS[1], LONG_BLOBS[0], LONG_BLOBS[3])
    cases = [c for c in long_text_cases(kinds) if c[2] == "a" and c[1] in columns]
    try:
        assert long_text_mismatches(database, cases) == []
        assert batch_mismatches(database, kinds) == []
    finally:
        close_kept(database)


@pytest.mark.parametrize("case", CASES, ids=repr)
def test_a_value_takes_every_road_alike(database, case):
    assert mismatches(database, [case]) == []


def test_a_date_or_time_that_does_not_equal_itself_is_refused_on_every_road(database):
    assert mismatches(database, no_point_cases()) == []


class Custom(Exception):
    pass


class Falsy:
    def __bool__(self):
        raise Custom("from __bool__")


def raising(base, method, *fields):
    """A value of a subclass of base whose == raises, or answers what cannot
    be told true or false."""
    def eq(self, other):
        if method == "__eq__":
            raise Custom("from __eq__")
        return Falsy()

    return type("Raising", (base,), {"__eq__": eq, "__hash__": base.__hash__})(*fields)


@pytest.mark.parametrize("method", ["__eq__", "__bool__"])
def test_an_error_of_a_values_own_equality_comes_through_on_every_road(database, method):
    value = raising(DT, method, 2024, 1, 2, 3, 4, 5)
    with kept(database, None) as con:
        place = Place(table(con, database, "TIMESTAMP"), next(_keys))
        sql = "INSERT INTO %s (ID, V) VALUES (?, ?)" % place.name
        cur = con.cursor()
        sends = [lambda: cur.execute(sql, (place.base + 1, value)),
                 lambda: cur.executemany(sql, [(place.base + 2, DT(2024, 1, 2)),
                                               (place.base + 3, value)]),
                 lambda: cur.callproc(place.name + "_P", (place.base + 4, value))]
        for send in sends:
            with pytest.raises(Custom, match="from " + method):
                send()
        # The cursor is whole.
        cur.execute(sql, (place.base + 5, DT(2024, 1, 2)))
        con.commit()
    assert stored(database, None, place) == [(5, DT(2024, 1, 2))]


def test_nat_from_a_frame_is_refused_and_nothing_stored(database):
    import pandas  # tools/venv.sh installs it
    stamps = [pandas.Timestamp("2024-01-02 03:04:05.1234"), pandas.Timestamp("2024-01-03")]
    with kept(database, None) as con:
        place = Place(table(con, database, "TIMESTAMP"), next(_keys))
        sql = "INSERT INTO %s (ID, V) VALUES (?, ?)" % place.name
        cur = con.cursor()
        for stamp in stamps:
            frame = pandas.DataFrame({"ID": [place.base + 1, place.base + 2],
                                      "V": [stamp, pandas.NaT]})
            for rows in (frame.itertuples(index=False), list(frame.itertuples(index=False)),
                         frame.itertuples(index=False, name=None)):
                with pytest.raises(interbase.OperationalError,
                                   match="object NaT: it does not equal itself"):
                    cur.executemany(sql, rows)
        # pandas' Timestamp, a datetime subclass, is the time it says.
        whole = pandas.DataFrame({"ID": [place.base + 3, place.base + 4], "V": stamps})
        cur.executemany(sql, whole.itertuples(index=False))
        con.commit()
        cur.execute("SELECT CAST('2024-01-02 03:04:05.1234' AS TIMESTAMP), "
                    "CAST('2024-01-03' AS TIMESTAMP) FROM RDB$DATABASE")
        expected = cur.fetchone()
        con.commit()
    assert stored(database, None, place) == list(zip((3, 4), expected))


def test_statements_with_text_after_the_last_marker(database):
    assert statement_mismatches(database) == []


def short_id(case):
    kind, column, value, expected = case
    shown = value if len(value) < 12 else "%s*%d" % (value[:1], len(value))
    return "%s-%s-%r" % (kind, column.split(" ")[0], shown)


@pytest.mark.parametrize("case", TEXT_CASES, ids=short_id)
def test_text_takes_every_road_alike_on_every_connection(database, case):
    assert mismatches(database, [case]) == []


def test_an_untyped_marker_refuses_long_text_alike_on_every_connection(database):
    assert untyped_mismatches(database) == []


def test_text_reads_alike_on_every_road_and_connection(database):
    assert read_mismatches(database) == []


@pytest.mark.parametrize("kind", [None, "NONE", "Use Unicode=True", "UNICODE_FSS"])
def test_server_texts_read_a_character_beyond_the_basic_plane_whole(database, kind):
    # A UNICODE_FSS attachment hands it out as the UTF-8 forms of its two
    # surrogates, as it does in values.
    name = "EE%d" % next(_tables)
    writer = connect(database, "UTF8")
    try:
        writer.cursor().execute("CREATE EXCEPTION %s '%s'" % (name, BEYOND))
        writer.commit()
    finally:
        writer.close()
    con = connect(database, kind)
    try:
        with pytest.raises(interbase.DatabaseError) as raised:
            con.cursor().execute("EXECUTE BLOCK AS BEGIN EXCEPTION %s; END" % name)
        assert "\n%s\n" % BEYOND in str(raised.value)
    finally:
        con.close()


def test_every_road_alike_when_batches_go_row_by_row(run_python):
    # The InterBase server road runs every batch row by row in a savepoint.
    out = in_own_process(run_python, """
        import test_every_road as t
        con.close()
        database = make_database()
        print(t.mismatches(database) + t.statement_mismatches(database) or "ok")
        print(t.mismatches(database, t.TEXT_CASES) or "ok")
        print(t.mismatches(database, t.no_point_cases()) or "ok")
        print(t.untyped_mismatches(database) or "ok")
        print([m for c, v in t.WRITE_BACK for m in t.write_back_mismatches(database, c, v)]
              or "ok")
        print(t.long_text_mismatches(database, t.long_text_cases([None, "Use Unicode=True"]))
              or "ok")
        print(t.batch_mismatches(database) or "ok")
        t.close_kept()
    """, "interbase")
    assert out == ["ok", "ok", "ok", "ok", "ok", "ok", "ok"]
