# Typecasts seen through fetched rows: a connection's rules reach every
# cursor, a cursor's only its own results, the first rule added wins, and
# cleartypecast gives the column its own Python type back.
import datetime
import locale
import math
import struct

import pytest

import interbase
from conftest import client_library, new_table
from interbase import DATETIME, NUMBER, STRING


@pytest.fixture(name="table")
def table_fixture(utf8_con):
    """A committed table TC<n> (A INTEGER, B DOUBLE, C VARCHAR(20), D DATE) of one row."""
    return new_table(utf8_con, "A INTEGER, B DOUBLE PRECISION, C VARCHAR(20), D DATE",
                     ["42, 1.5, 'typecast rows', '2024-09-01'"], prefix="TC")


def first_row(cur, table, columns="A, B, C, D"):
    cur.execute("SELECT %s FROM %s" % (columns, table))
    return cur.fetchone()


def test_a_connection_rule_reaches_its_cursors_until_cleared(utf8_con, table):
    utf8_con.addtypecast(NUMBER, str)
    assert first_row(utf8_con.cursor(), table, "A, B") == ("42", "1.5")
    utf8_con.cleartypecast()
    assert first_row(utf8_con.cursor(), table, "A, B") == (42, 1.5)


def test_a_connection_rule_under_a_decimal_comma_locale(utf8_con, table):
    try:
        old = locale.setlocale(locale.LC_NUMERIC)
        locale.setlocale(locale.LC_NUMERIC, "de_DE.UTF-8")
    except locale.Error:
        pytest.skip("no decimal-comma locale here")
    try:
        utf8_con.addtypecast(NUMBER, str)
        assert first_row(utf8_con.cursor(), table, "A, B") == ("42", "1.5")
    finally:
        locale.setlocale(locale.LC_NUMERIC, old)


# (the cursor's addtypecast arguments, the row of A, B, C, D it then fetches)
CURSOR_CASES = [
    ((NUMBER, str), ("42", "1.5", "typecast rows", datetime.date(2024, 9, 1))),
    (("A", str), ("42", 1.5, "typecast rows", datetime.date(2024, 9, 1))),
    (({"A": 5},), ("42", 1.5, "typecast rows", datetime.date(2024, 9, 1))),
    (({"C": 5},), (42, 1.5, "typec", datetime.date(2024, 9, 1))),
    ((("A", "C"), 3), ("42", 1.5, "typ", datetime.date(2024, 9, 1))),
    (({"B": int, "A": float},), (42.0, 1, "typecast rows", datetime.date(2024, 9, 1))),
    ((DATETIME, str), (42, 1.5, "typecast rows", "2024-09-01")),
    ((STRING, str), (42, 1.5, "typecast rows", datetime.date(2024, 9, 1))),
]


@pytest.mark.parametrize("args, row", CURSOR_CASES)
def test_a_cursor_rule_changes_its_fetched_rows(utf8_con, table, args, row):
    cur = utf8_con.cursor()
    assert cur.addtypecast(*args) is None
    assert first_row(cur, table) == row
    assert all(type(got) is type(want) for got, want in zip(first_row(cur, table), row))


def test_a_cursor_rule_reaches_only_that_cursor(utf8_con, table):
    cast, plain = utf8_con.cursor(), utf8_con.cursor()
    cast.addtypecast("A", str)
    assert first_row(cast, table, "A") == ("42",)
    assert first_row(plain, table, "A") == (42,)
    cast.cleartypecast()
    assert first_row(cast, table, "A") == (42,)


def test_a_cursor_cleartypecast_leaves_the_connection_rules(utf8_con, table):
    utf8_con.addtypecast("B", str)
    cur = utf8_con.cursor()
    cur.addtypecast("A", str)
    assert first_row(cur, table, "A, B") == ("42", "1.5")
    cur.cleartypecast()
    assert first_row(cur, table, "A, B") == (42, "1.5")


def test_the_first_rule_added_wins(utf8_con, table):
    cur = utf8_con.cursor()
    cur.addtypecast("A", 1)
    cur.addtypecast("A", str)
    assert first_row(cur, table, "A") == ("4",)
    utf8_con.addtypecast("B", int)
    utf8_con.addtypecast("B", str)
    assert first_row(utf8_con.cursor(), table, "B") == (1,)


def test_rows_as_dictionaries_keep_the_cast(utf8_con, table):
    cur = utf8_con.cursor()
    cur.rowtype = dict
    cur.addtypecast({"A": 5})
    assert first_row(cur, table, "A") == {"A": "42"}


def test_the_cursor_refuses_the_forms_the_connection_refuses(utf8_con):
    cur = utf8_con.cursor()
    for args, message in [((), "incorrect number of arguments"), ((412,), "invalid python type"),
                          ((999, str), "invalid database type"),
                          ((412 + 65536, str), "invalid database type"),
                          ((412, 10**6), "invalid python type"),
                          ((1.5, str), "incorrect argument type")]:
        with pytest.raises(interbase.ProgrammingError, match="^%s$" % message):
            cur.addtypecast(*args)


def test_descriptions_name_the_codes_to_cast(utf8_con, table):
    cur = utf8_con.cursor()
    cur.execute("SELECT A FROM %s" % table)
    other = utf8_con.cursor()
    other.addtypecast(cur.description, str)
    assert first_row(other, table, "A, B") == ("42", 1.5)
    # A description alone is an item of a sequence, not a first argument.
    with pytest.raises(interbase.ProgrammingError, match="^incorrect argument type$"):
        other.addtypecast(cur.description[0], str)


def test_typecasts_on_a_closed_cursor(utf8_con):
    cur = utf8_con.cursor()
    cur.close()
    with pytest.raises(interbase.InterfaceError, match="^the cursor already closed$"):
        cur.addtypecast(412, str)
    with pytest.raises(interbase.InterfaceError, match="^the cursor already closed$"):
        cur.cleartypecast()


# A text BLOB already reads as str: a cast to str keeps all of it, where a
# length of the rule's own still cuts it.
@pytest.mark.parametrize("args, want", [
    (("T", str), "long text " * 10 + "\U0001F600"),
    (({"T": 5},), "long "),
])
def test_a_text_blob_cast_to_str(utf8_con, args, want):
    text = "long text " * 10 + "\U0001F600"
    table = new_table(utf8_con, "T BLOB SUB_TYPE TEXT CHARACTER SET UTF8", [], prefix="TB")
    cur = utf8_con.cursor()
    cur.execute("INSERT INTO %s (T) VALUES (?)" % table, (text,))
    cur.addtypecast(*args)
    cur.execute("SELECT T FROM %s" % table)
    assert cur.fetchone() == (want,)


# ---- BLOBs under a rule of no length of its own: read whole ----

# A binary and a text BLOB under a rule for bytes or str that names no
# length read whole on every road (fetch, RETURNING, callproc, EXECUTE
# PROCEDURE), whether the rule names the column, the type or lives on the
# connection, on every connection kind. The expected values are the
# server's: the text BLOB's bytes in the connection's set, the binary BLOB's
# bytes as text.
BLOB_TEXT = "caf\u00e9, " * 40
BLOB_BYTES = bytes(range(100))
# Connection kinds and the set each reads text in (NONE: the column's own).
BLOB_KINDS = {"Character Set=NONE": "UTF8", "Character Set=UTF8": "UTF8",
              "Use Unicode=True": "UNICODE_FSS", "Character Set=WIN1252": "WIN1252"}
PLACES = {
    "column": lambda con, cur, cast: cur.addtypecast({"B": cast, "T": cast}),
    "type": lambda con, cur, cast: cur.addtypecast((416, 417), cast),
    "connection": lambda con, cur, cast: con.addtypecast({"B": cast, "T": cast}),
}


def fetch_blobs(con, cur, name):
    cur.execute("SELECT B, T FROM %s WHERE ID = 1" % name)
    return tuple(cur.fetchone())


def returning_blobs(con, cur, name):
    cur.execute("UPDATE %s SET ID = ID WHERE ID = 1 RETURNING B, T" % name)
    return tuple(cur.fetchone())


def callproc_blobs(con, cur, name):
    return tuple(cur.callproc("%s_G" % name, (1,))[1:])


def execute_procedure_blobs(con, cur, name):
    cur.execute("EXECUTE PROCEDURE %s_G(1)" % name)
    return tuple(cur.fetchone())


BLOB_READS = [fetch_blobs, returning_blobs, callproc_blobs, execute_procedure_blobs]


@pytest.fixture(scope="module", name="blob_table")
def blob_table_fixture(database):
    con = interbase.connect("Database=%s;Client Library=%s;Character Set=UTF8"
                            % (database, client_library()))
    try:
        name = new_table(con, "ID INTEGER, B BLOB SUB_TYPE BINARY, "
                              "T BLOB SUB_TYPE TEXT CHARACTER SET UTF8", prefix="TW")
        cur = con.cursor()
        cur.execute("CREATE PROCEDURE %s_G (ID INTEGER) RETURNS (B BLOB SUB_TYPE BINARY, "
                    "T BLOB SUB_TYPE TEXT CHARACTER SET UTF8) AS BEGIN "
                    "SELECT B, T FROM %s WHERE ID = :ID INTO :B, :T; END" % (name, name))
        cur.execute("INSERT INTO %s (ID, B, T) VALUES (1, ?, ?)" % name, (BLOB_BYTES, BLOB_TEXT))
        con.commit()
        return name
    finally:
        con.close()


def server_blobs(cur, name, charset, cast):
    """What the server makes of the row for the cast: the bytes of the text
    BLOB in the connection's set and the binary BLOB's own; or both as text."""
    if cast is bytes:
        cur.execute("SELECT B, CAST(CAST(T AS BLOB SUB_TYPE TEXT CHARACTER SET %s) "
                    "AS BLOB SUB_TYPE BINARY) FROM %s WHERE ID = 1" % (charset, name))
        return tuple(value.value for value in cur.fetchone())
    cur.execute("SELECT CAST(B AS BLOB SUB_TYPE TEXT CHARACTER SET %s), T FROM %s WHERE ID = 1"
                % (charset, name))
    return tuple(cur.fetchone())


@pytest.mark.parametrize("cast", [bytes, str], ids=["bytes", "str"])
@pytest.mark.parametrize("place", sorted(PLACES))
@pytest.mark.parametrize("kind", sorted(BLOB_KINDS))
def test_a_blob_under_a_rule_of_no_length_reads_whole_on_every_road(
        database, blob_table, kind, place, cast):
    con = interbase.connect("Database=%s;Client Library=%s;%s" % (database, client_library(), kind))
    try:
        want = server_blobs(con.cursor(), blob_table, BLOB_KINDS[kind], cast)
        assert len(want[0]) == 100 and len(want[1]) >= 240
        cur = con.cursor()
        PLACES[place](con, cur, cast)
        for read in BLOB_READS:
            got = read(con, cur, blob_table)
            con.rollback()
            assert (read.__name__, got) == (read.__name__, want)
            assert all(type(value) is cast for value in got)
    finally:
        con.close()


# ---- one reading per stored kind and target, on every road ----

# A typecast reads a value one way whatever road it comes back on (fetchall,
# fetchone, fetchmany, iteration, RETURNING, EXECUTE PROCEDURE, callproc)
# and whatever row was read before it: each cell equals the row fetched
# alone, or every road refuses it with the module's error. A value that
# does not convert (bytes of another length than a number's, a day outside
# the calendar) reads as the target's zero value.
CAST_COLUMNS = [
    ("CO", "CHAR(4) CHARACTER SET OCTETS"), ("VO", "VARCHAR(8) CHARACTER SET OCTETS"),
    ("VN", "VARCHAR(12) CHARACTER SET NONE"), ("VU", "VARCHAR(8) CHARACTER SET UTF8"),
    ("VS", "VARCHAR(8) CHARACTER SET SJIS_0208"), ("B0", "BLOB SUB_TYPE 0"),
    ("B1", "BLOB SUB_TYPE 1 CHARACTER SET UTF8"), ("SI", "SMALLINT"), ("II", "INTEGER"),
    ("BI", "BIGINT"), ("NU", "NUMERIC(9,2)"), ("DO", "DOUBLE PRECISION"), ("DA", "DATE"),
    ("TI", "TIME"), ("TS", "TIMESTAMP")]
CAST_NAMES = [name for name, _ in CAST_COLUMNS]
CAST_ROWS = [
    (b"\xff" * 4, b"\xff" * 8, "12", "3.5", "\u3042b", b"\x01\x02", "42", 7, 123456, 2**40, 12.34,
     1.25, datetime.date(2024, 9, 15), datetime.time(13, 14, 15, 120000),
     datetime.datetime(2024, 9, 15, 13, 14, 15, 5000)),
    (b"\x01", b"\x01", "x", "", "", b"", "", -1, 0, -5, 0, 0.0, datetime.date(1, 1, 1),
     datetime.time(0, 0), datetime.datetime(1, 1, 1)),
    (b"a\x00", b"a\x00", "2024-01-02", "13:14:15", "1", b"a\x00", "true", 0, 1, 1, -1.5, -2.5,
     datetime.date(9999, 12, 31), datetime.time(23, 59, 59, 999900),
     datetime.datetime(9999, 12, 31, 23, 59, 59)),
    (b"1234", b"12345", "-7", "1e3", "\u3042", b"\x02\x00" * 8, "2024-09-15", 32767, -2**31,
     -2**63, 9999999.99, 1e300, datetime.date(1899, 12, 30), datetime.time(12, 0),
     datetime.datetime(1899, 12, 30, 12, 0)),
]
CAST_TARGETS = [str, bytes, int, float, bool, datetime.date, datetime.time, datetime.datetime, 3]


@pytest.fixture(scope="module", name="cast_con")
def cast_con_fixture(database):
    """A UTF8 connection and the table TK<n> (ID, the columns of CAST_COLUMNS)
    of the rows CAST_ROWS (ID 1 on), with the procedure TK<n>_G (ID) that
    returns a row's columns."""
    con = interbase.connect("Database=%s;Client Library=%s;Character Set=UTF8"
                            % (database, client_library()))
    try:
        columns = ", ".join("%s %s" % column for column in CAST_COLUMNS)
        name = new_table(con, "ID INTEGER, " + columns, prefix="TK")
        cur = con.cursor()
        cur.execute("CREATE PROCEDURE %s_G (ID INTEGER) RETURNS (%s) AS BEGIN SELECT %s FROM %s "
                    "WHERE ID = :ID INTO %s; END"
                    % (name, columns, ", ".join(CAST_NAMES), name,
                       ", ".join(":" + column for column in CAST_NAMES)))
        for key, row in enumerate(CAST_ROWS, 1):
            cur.execute("INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * (len(row) + 1))),
                        (key,) + row)
        con.commit()
        yield con, name
    finally:
        con.close()


def outcome(read):
    """What a read gives: its value (NaN as the text "nan", so that it
    equals itself), or the class of the module's error (a bare Python error
    fails the test)."""
    try:
        value = read()
    except interbase.Error as error:
        return type(error)
    return "nan" if isinstance(value, float) and math.isnan(value) else value


def column_reads(cur, name, column, keys):
    """The column's value of each row of keys, on each road: road name to
    a list in keys' order."""
    index = CAST_NAMES.index(column)

    def rows_in(order, fetch):
        cur.execute("SELECT ID, %s FROM %s ORDER BY ID %s" % (column, name, order))
        return {row[0]: row[1] for row in fetch()}

    def many():
        rows = []
        while True:
            part = cur.fetchmany(2)
            if not part:
                return rows
            rows += part

    def alone_on(road):
        def reads():
            got = []
            for key in keys:
                got.append(outcome(lambda: road(key)))
                cur.connection.rollback()
            return got
        return reads

    def returning(key):
        cur.execute("UPDATE %s SET ID = ID WHERE ID = ? RETURNING %s" % (name, column), (key,))
        return cur.fetchone()[0]

    def execute_procedure(key):
        cur.execute("EXECUTE PROCEDURE %s_G(?)" % name, (key,))
        return cur.fetchone()[index]

    def callproc(key):
        return cur.callproc("%s_G" % name, (key,))[1 + index]

    def in_order(order, fetch):
        def reads():
            rows = outcome(lambda: rows_in(order, fetch))
            return [rows if isinstance(rows, type) else outcome(lambda: rows[key]) for key in keys]
        return reads

    roads = {
        "fetchall": in_order("", cur.fetchall),
        "fetchall, last row first": in_order("DESC", cur.fetchall),
        "fetchmany": in_order("DESC", many),
        "iteration": in_order("", lambda: list(cur)),
        "RETURNING": alone_on(returning),
        "EXECUTE PROCEDURE": alone_on(execute_procedure),
        "callproc": alone_on(callproc),
    }
    return {road: reads() for road, reads in roads.items()}


@pytest.mark.parametrize("target", CAST_TARGETS, ids=lambda t: getattr(t, "__name__", str(t)))
@pytest.mark.parametrize("column", CAST_NAMES)
def test_a_typecast_reads_one_value_on_every_road(cast_con, column, target):
    con, name = cast_con
    cur = con.cursor()
    cur.addtypecast(column, target)
    keys = list(range(1, len(CAST_ROWS) + 1))

    def alone(key):
        cur.execute("SELECT %s FROM %s WHERE ID = ?" % (column, name), (key,))
        return cur.fetchone()[0]

    want = [outcome(lambda: alone(key)) for key in keys]
    for road, got in column_reads(cur, name, column, keys).items():
        assert (road, got) == (road, want)


# What the rule makes of values that do not convert, and of the pairs the
# roads read otherwise before (the row of CAST_ROWS, its column, the target,
# what it reads).
CAST_VALUES = [
    (1, "VO", int, -1),  # eight bytes: the image of a BIGINT
    (2, "VO", int, 0),  # one byte: no image of one
    (3, "VO", int, 0),
    (4, "VO", int, 0),
    (2, "VO", float, 0.0),
    (1, "VO", datetime.date, datetime.date(1899, 12, 30)),
    (2, "B0", datetime.date, datetime.date(1899, 12, 30)),  # empty: no day
    (2, "B0", datetime.datetime, datetime.datetime(1899, 12, 30)),
    (1, "B0", datetime.time, datetime.time(0, 0)),
    (4, "B0", bool, False),
    (1, "DA", datetime.time, datetime.date(2024, 9, 15)),  # no conversion: as it is
    (1, "TI", datetime.date, datetime.time(13, 14, 15, 120000)),
    (1, "SI", bytes, b"\x07\x00"),  # a number's own image
    (2, "II", bytes, b"\x00\x00\x00\x00"),
    (1, "BI", bytes, struct.pack("<q", 2**40)),  # as wide as the value: never the room's 32
    (1, "DO", bytes, struct.pack("<d", 1.25)),
    (1, "DA", bytes, struct.pack("<i", datetime.date(2024, 9, 15).toordinal())),
    (1, "TI", bytes, struct.pack("<i", (13 * 3600 + 14 * 60 + 15) * 1000 + 120)),
    (3, "VO", str, "a\x00"),  # a varying value's zero bytes are its own
    (2, "VO", str, "\x01"),
    (3, "CO", str, "a"),  # a fixed field's pad goes
    (1, "VS", str, "\u3042b"),
]


@pytest.mark.parametrize("key, column, target, value", CAST_VALUES)
def test_what_a_typecast_reads(cast_con, key, column, target, value):
    con, name = cast_con
    cur = con.cursor()
    cur.addtypecast(column, target)
    reads = column_reads(cur, name, column, [key])
    assert reads == {road: [value] for road in reads}
    assert all(type(got[0]) is type(value) for got in reads.values())
