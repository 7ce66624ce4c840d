# Fetching against the engine: fetchone, fetchmany, fetchall, next and
# iteration, rows as tuples, lists and dictionaries, every column type as its
# Python object, scroll, the description and the row counts.
import datetime

import pytest

import interbase
from conftest import new_table


@pytest.fixture(name="con")
def con_fixture(utf8_con):
    return utf8_con


@pytest.fixture(name="five")
def five_fixture(con):
    """A table of the rows 1 to 5 in column N."""
    return new_table(con, "N INTEGER", [str(n) for n in range(1, 6)])


def test_fetchone_counts_rows_and_then_gives_none_and_an_empty_list(con, five):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s WHERE N <= 3 ORDER BY N" % five)
    assert cur.rownumber == 0
    for n in (1, 2, 3):
        assert cur.fetchone() == (n,)
        assert cur.rownumber == n
    assert cur.fetchone() is None
    assert cur.fetchall() == []
    assert cur.fetchmany() == []
    assert repr(cur).endswith("FETCHED>")


def test_fetchmany_sizes(con, five):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s ORDER BY N" % five)
    cur.arraysize = 0
    assert cur.fetchmany() == [(1,)]
    assert cur.arraysize == 1
    assert cur.fetchmany(-5) == [(2,)]
    assert cur.fetchmany(2) == [(3,), (4,)]
    assert cur.fetchmany(10) == [(5,)]
    assert cur.rownumber == 5


@pytest.mark.parametrize("rowtype, expected", [
    ("tuple", [(1, "a"), (2, None)]),
    ("list", [[1, "a"], [2, None]]),
    ("dict", [{"N": 1, "S": "a"}, {"N": 2, "S": None}]),
])
def test_row_types_and_nulls(con, rowtype, expected):
    table = new_table(con, "N INTEGER, S VARCHAR(5)", ["1, 'a'", "2, NULL"])
    cur = con.cursor()
    cur.rowtype = rowtype
    cur.execute("SELECT N, S FROM %s ORDER BY N" % table)
    assert cur.fetchall() == expected


def test_a_dict_row_keys_two_columns_of_one_name_as_the_description_names_them(con):
    # The record store gives the second X its own name, so no value is lost.
    cur = con.cursor()
    cur.rowtype = dict
    cur.execute("SELECT 1 AS X, 2 AS X FROM RDB$DATABASE")
    assert [d[0] for d in cur.description] == ["X", "X_1"]
    assert cur.fetchone() == {"X": 1, "X_1": 2}


def test_iteration_and_next(con, five):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s ORDER BY N" % five)
    assert cur.next() == (1,)
    assert [row for row in cur] == [(2,), (3,), (4,), (5,)]
    with pytest.raises(StopIteration):
        cur.next()
    # A statement without rows is no exhausted result: next() raises what
    # fetchone() raises.
    cur.execute("UPDATE %s SET N = N WHERE N = 0" % five)
    with pytest.raises(interbase.ProgrammingError, match="the cursor does not return rows"):
        cur.next()


def test_iterating_survives_a_commit_inside_the_loop(con, five):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s ORDER BY N" % five)
    seen = []
    for (n,) in cur:
        seen.append(n)
        con.commit()
    assert seen == [1, 2, 3, 4, 5]


BLOB_TEXT = "é" + "x" * 69999

ROUND_TRIP = [
    ("INTEGER", "NULL", None),
    ("BOOLEAN", "TRUE", True),
    ("BOOLEAN", "FALSE", False),
    ("CHAR(5)", "'ab'", "ab"),
    ("SMALLINT", "-32768", -32768),
    ("SMALLINT", "32767", 32767),
    ("INTEGER", "-2147483648", -2147483648),
    ("INTEGER", "2147483647", 2147483647),
    ("BIGINT", "-9223372036854775808", -9223372036854775808),
    ("BIGINT", "9223372036854775807", 9223372036854775807),
    ("DOUBLE PRECISION", "0.1", 0.1),
    ("DOUBLE PRECISION", "-1.5E300", -1.5e300),
    ("NUMERIC(9,2)", "1234567.89", 1234567.89),
    ("VARCHAR(10)", "'é'", "é"),
    ("VARCHAR(100) CHARACTER SET UTF8", "'%s'" % ("ü" * 60), "ü" * 60),
    ("DATE", "'1899-12-29'", datetime.date(1899, 12, 29)),
    ("DATE", "'1899-12-30'", datetime.date(1899, 12, 30)),
    ("DATE", "'2024-02-29'", datetime.date(2024, 2, 29)),
    ("TIME", "'12:00:00.123'", datetime.time(12, 0, 0, 123000)),
    ("TIMESTAMP", "'1800-01-01 12:00:00.003'", datetime.datetime(1800, 1, 1, 12, 0, 0, 3000)),
    ("TIMESTAMP", "'2024-02-29 23:59:59.999'", datetime.datetime(2024, 2, 29, 23, 59, 59, 999000)),
    ("BLOB SUB_TYPE 0", b"\x00\xff binary", interbase.Binary(b"\x00\xff binary")),
    ("BLOB SUB_TYPE 1", BLOB_TEXT, BLOB_TEXT),
    ("BLOB SUB_TYPE 1", "NULL", None),
    ("BLOB SUB_TYPE 0", "NULL", None),
]


@pytest.mark.parametrize("column, value, expected", ROUND_TRIP,
                         ids=["%s=%.20r" % (c, v) for c, v, _ in ROUND_TRIP])
def test_each_type_arrives_as_its_python_object(con, column, value, expected):
    table = new_table(con, "V " + column)
    cur = con.cursor()
    if isinstance(value, str) and column.startswith("BLOB") and value != "NULL" or \
            isinstance(value, bytes):
        cur.execute("INSERT INTO %s VALUES (:v)" % table, {"v": value})
    else:
        cur.execute("INSERT INTO %s VALUES (%s)" % (table, value))
    for rowtype in ("tuple", "list", "dict"):
        cur.rowtype = rowtype
        cur.execute("SELECT V FROM %s" % table)
        row = cur.fetchone()
        got = row["V"] if rowtype == "dict" else row[0]
        assert type(got) is type(expected)
        assert got == expected


def test_a_fetch_that_fails_hands_out_nothing_and_keeps_the_position(base):
    # Bytes that are no UTF-8 in a column of no character set used to fail
    # the fetch; they now read byte by byte (each as its escape), so the
    # rows and the position go on as for any other value.
    con = interbase.connect(base)
    try:
        table = new_table(con, "N INTEGER, S VARCHAR(4) CHARACTER SET OCTETS",
                          ["1, 'a'", "2, 'b'", "3, x'FF'", "4, 'd'"])
        cur = con.cursor()
        cur.execute("SELECT N, CAST(S AS VARCHAR(4) CHARACTER SET NONE) FROM %s ORDER BY N"
                    % table)
        assert cur.fetchone() == (1, "a")
        assert cur.fetchmany(2) == [(2, "b"), (3, "\udcff")]
        assert cur.rownumber == 3
        cur.scroll(-2)
        assert cur.fetchone() == (2, "b")
        assert cur.fetchone() == (3, "\udcff")
        assert cur.rownumber == 3
        assert cur.fetchall() == [(4, "d")]
    finally:
        con.close()


# ---- scroll ----

@pytest.mark.parametrize("moves, expected", [
    ([(0, "absolute")], (1,)),
    ([(4, "absolute")], (5,)),
    ([(2, "ABSOLUTE"), (-1, None)], (2,)),
    ([(3, "relative"), (0, "")], (4,)),
    ([(4, "absolute"), (-4, "relative")], (1,)),
], ids=str)
def test_scroll_moves_the_next_row(con, five, moves, expected):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s ORDER BY N" % five)
    for value, mode in moves:
        assert (cur.scroll(value) if mode is None else cur.scroll(value, mode)) is cur
    assert cur.rownumber == expected[0] - 1
    assert cur.fetchone() == expected


def test_scroll_back_after_reading_everything(con, five):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s ORDER BY N" % five)
    assert len(cur.fetchall()) == 5
    cur.scroll(-1)
    assert cur.rownumber == 4
    assert cur.fetchone() == (5,)
    cur.scroll(-3)
    assert cur.fetchall() == [(3,), (4,), (5,)]


@pytest.mark.parametrize("args, error, text", [
    ((5, "absolute"), IndexError, "invalid scroll value"),
    ((-1,), IndexError, "invalid scroll value"),
    ((-1, "absolute"), IndexError, "invalid scroll value"),
    ((1, "forward"), interbase.ProgrammingError, "invalid scroll mode"),
])
def test_scroll_refusals_leave_the_position(con, five, args, error, text):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s ORDER BY N" % five)
    with pytest.raises(error, match=text):
        cur.scroll(*args)
    assert cur.rownumber == 0
    assert cur.fetchone() == (1,)


def test_fetching_from_a_cursor_without_rows(con, five):
    cur = con.cursor()
    for call in (cur.fetchone, cur.fetchall, lambda: cur.scroll(0), cur.next):
        with pytest.raises(interbase.ProgrammingError, match="not executed yet"):
            call()
    cur.execute("UPDATE %s SET N = N" % five)
    for call in (cur.fetchone, lambda: cur.fetchmany(2), iter, cur.next):
        with pytest.raises(interbase.ProgrammingError, match="the cursor does not return rows"):
            call() if call is not iter else iter(cur)


# ---- description and counts ----

def test_the_description(con):
    table = new_table(con, "A INTEGER NOT NULL, B VARCHAR(20), C NUMERIC(9,2), D DATE, "
                           "E BLOB SUB_TYPE 1, F DOUBLE PRECISION, G CHAR(3)")
    cur = con.cursor()
    assert cur.description is None
    cur.execute("SELECT * FROM %s" % table)
    description = cur.description
    assert isinstance(description, tuple) and len(description) == 7
    assert [d[0] for d in description] == list("ABCDEFG")
    a, b = description[0], description[1]
    assert type(a).__name__ == "description"
    assert type(a).__doc__.startswith("Describes a column in a rowset returned by the cursor.")
    assert len(a) == 7
    assert a[1] == interbase.NUMBER and b[1] == interbase.STRING
    assert description[3][1] == interbase.DATETIME
    assert "(INTEGER)" in repr(a) and 'name="A"' in repr(a)
    assert a[-1] is False and b[-1] is True and a.null_ok is False
    assert (a[2], a[4], a[5]) == (None, None, None)
    assert b[2] == 20 and b.display_size == 20 and (b[4], b[5]) == (None, None)
    assert isinstance(a[3], int)
    with pytest.raises(IndexError, match="index out of range"):
        a[7]
    cur.execute("UPDATE %s SET A = 1" % table)
    assert cur.description is None


@pytest.mark.parametrize("charset", [None, "UTF8", "WIN1252"])
def test_every_text_and_bytes_column_shows_its_declared_length(base, charset):
    # Fixed and varying, short and long (kept on the heap), text and bytes
    # alike: the display size is the length the server declares.
    columns = ["CHAR(4)", "VARCHAR(4)", "CHAR(4) CHARACTER SET OCTETS",
               "VARCHAR(4) CHARACTER SET OCTETS", "VARCHAR(40)", "CHAR(40)",
               "VARCHAR(40) CHARACTER SET OCTETS", "CHAR(40) CHARACTER SET OCTETS"]
    con = interbase.connect(base + (";Character Set=%s" % charset if charset else ""))
    try:
        table = new_table(con, ", ".join("C%d %s" % (i, c) for i, c in enumerate(columns)),
                          prefix="DS")
        cur = con.cursor()
        cur.execute("SELECT F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH FROM RDB$RELATION_FIELDS R "
                    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
                    "WHERE R.RDB$RELATION_NAME = ? ORDER BY R.RDB$FIELD_POSITION", (table,))
        declared = [chars if chars is not None else length for chars, length in cur.fetchall()]
        cur.execute("SELECT * FROM %s" % table)
        assert [d[2] for d in cur.description] == [d.display_size for d in cur.description]
        assert [d[2] for d in cur.description] == declared
    finally:
        con.close()


def test_a_description_without_a_name(con):
    cur = con.cursor()
    cur.execute("SELECT 1 AS N FROM RDB$DATABASE")
    empty = type(cur.description[0])()
    assert empty[0] == "" and empty.name is None
    assert 'name=""' in repr(empty) and "type_code=0," in repr(empty)
    assert list(empty)[1:] == [0, None, None, None, None, None]


def test_row_counts(con, five):
    cur = con.cursor()
    assert cur.rowcount == -1 and cur.rownumber is None and cur.lastrowid is None
    cur.execute("UPDATE %s SET N = N WHERE N <= 3" % five)
    assert cur.rowcount == 3
    cur.execute("SELECT N FROM %s" % five)
    assert cur.rowcount == 5
    cur.fetchone()
    assert cur.rowcount == 5
    cur.close()
    assert cur.rowcount == -1 and cur.rownumber is None


def test_getters_of_a_cursor_whose_connection_closed(base, five):
    con = interbase.connect(base)
    cur = con.cursor()
    cur.execute("SELECT N FROM %s" % five)
    cur.fetchone()
    con.close()
    assert (cur.rowcount, cur.rownumber, cur.lastrowid) == (-1, None, None)
    assert len(cur.description) == 1
    with pytest.raises(interbase.InterfaceError, match="the cursor already closed"):
        cur.fetchone()


@pytest.mark.parametrize("extra", [";Use Unicode=True", ""])
def test_texts_in_both_client_encodings(base, extra):
    con = interbase.connect(base + ";Character Set=UTF8" + extra)
    try:
        table = new_table(con, "A VARCHAR(10) CHARACTER SET UTF8, B CHAR(40) CHARACTER SET UTF8, "
                               "C BLOB SUB_TYPE 1 CHARACTER SET UTF8, "
                               "D VARCHAR(100) CHARACTER SET UTF8",
                          ["'é€', 'ab', 'text é', 'long ü text'"])
        cur = con.cursor()
        cur.execute("SELECT A, B, C, D FROM %s" % table)
        assert cur.fetchall() == [("é€", "ab", "text é", "long ü text")]
    finally:
        con.close()
