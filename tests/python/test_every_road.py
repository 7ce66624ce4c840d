# Every road a value takes to the server writes what execute() writes, or
# refuses it with the error execute() gives: execute() row by row,
# executemany as EXECUTE BLOCK statements and row by row (an InterBase
# server's road), and callproc of a procedure that inserts. What is stored is
# read back through a second connection.
import datetime
import decimal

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
    (None, "INTEGER", "12", 12),
    (None, "NUMERIC(9, 2)", "1.25", DEC("1.25")),
    # Lengths count characters of the column's set, as the server counts.
    (None, "VARCHAR(10) CHARACTER SET UTF8", "\u00e9" * 10, "\u00e9" * 10),
    ("NONE", "VARCHAR(10) CHARACTER SET UTF8", "\u00e9" * 10, "\u00e9" * 10),
    ("UTF8", "VARCHAR(10) CHARACTER SET UTF8", "\u00e9" * 10, "\u00e9" * 10),
    (None, "VARCHAR(10) CHARACTER SET UTF8", "\u00e9" * 11,
     Refused(interbase.DatabaseError, TRUNCATION)),
    (None, "VARCHAR(4)", "abcde", Refused(interbase.DatabaseError, TRUNCATION)),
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
    text = "Database=%s;Client Library=%s" % (database, client_library())
    return interbase.connect(text + (";Character Set=%s" % charset if charset else ""))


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


def roads(con, column, value, sql="INSERT INTO {t} (ID, V) VALUES (:ID, :V)", more=()):
    """Writes value (and more values for the statement) through each road
    into a new table of (ID, V column); answers the outcome of each road and
    the table's name."""
    name = "ER%d" % next(_tables)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (ID INTEGER, V %s)" % (name, column))
    cur.execute("CREATE PROCEDURE %s_P (ID INTEGER, V %s) AS BEGIN "
                "INSERT INTO %s (ID, V) VALUES (:ID, :V); END" % (name, column, name))
    con.commit()
    sql = sql.format(t=name)
    outcomes = {
        "execute": outcome(con, lambda: cur.execute(sql, (1, value) + more)),
        "executemany": outcome(con, lambda: cur.executemany(
            sql, [(2, value) + more, (3, value) + more])),
        "callproc": outcome(con, lambda: cur.callproc("%s_P" % name, (4, value))),
    }
    return outcomes, name


def stored(database, charset, name):
    other = connect(database, charset)
    try:
        cur = other.cursor()
        cur.execute("SELECT ID, V FROM %s ORDER BY ID" % name)
        return cur.fetchall()
    finally:
        other.close()


def str_error(con, column, text):
    """The error a str value gets through execute()."""
    result, _ = roads(con, column, text)
    return result["execute"]


def mismatches(database, cases=CASES):
    """The cases whose roads do not agree with the table, each with what
    happened; empty when all agree."""
    found = []
    for charset, column, value, expected in cases:
        con = connect(database, charset)
        try:
            if isinstance(expected, AsStr):
                error = str_error(con, column, expected.text)
                assert error is not None, (column, expected)
            result, name = roads(con, column, value)
            rows = stored(database, charset, name)
        finally:
            con.close()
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
    con = connect(database, None)
    try:
        for sql, expected, more in STATEMENTS:
            result, name = roads(con, "VARCHAR(30)", "a", sql, more)
            # The procedure is the same whatever the statement.
            rows = stored(database, None, name)
            if any(r is not None for r in result.values()) or \
                    rows != [(i, expected if i < 4 else "a") for i in (1, 2, 3, 4)]:
                found.append((sql, result, rows))
    finally:
        con.close()
    return found


@pytest.mark.parametrize("case", CASES, ids=repr)
def test_a_value_takes_every_road_alike(database, case):
    assert mismatches(database, [case]) == []


def test_statements_with_text_after_the_last_marker(database):
    assert statement_mismatches(database) == []


def test_every_road_alike_when_batches_go_row_by_row(run_python):
    # The InterBase server road runs every batch row by row in a savepoint.
    out = in_own_process(run_python, """
        import test_every_road as t
        con.close()
        from conftest import make_database
        database = make_database()
        print(t.mismatches(database) + t.statement_mismatches(database) or "ok")
    """, "interbase")
    assert out == ["ok"]
