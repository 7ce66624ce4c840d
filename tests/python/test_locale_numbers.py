# Every number text the module makes or reads is the same under a process
# locale whose decimal point is a comma (a program that honours a German
# user's locale): a float or a time written into text, on every road and
# connection kind, read back through a second connection; typecasts that
# read numbers and times from text or write them as text; the numbers of a
# connection string. The server's values of the same things are asked
# before the locale is set: the embedded engine runs in this process, and
# its own CAST of a double to text writes the locale's comma.
import contextlib
import datetime
import locale
import math

import pytest

import value_roads as roads
from client_support import make_database

COMMA = "de_DE.UTF-8"


@contextlib.contextmanager
def comma_locale():
    """The process locale with a decimal comma, for the block; tools/deps.sh
    makes it, and a machine without it fails rather than skips."""
    old = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, COMMA)
    except locale.Error:
        pytest.fail("the %s locale is missing: tools/deps.sh generates it" % COMMA)
    try:
        assert locale.format_string("%.1f", 1.5) == "1,5"
        yield
    finally:
        locale.setlocale(locale.LC_ALL, old)


@pytest.fixture(scope="module", name="database")
def database_fixture():
    return make_database("locale")


# No set named (NONE), UTF8, a set of one byte a character, Use Unicode.
KINDS = [None, "UTF8", "WIN1252", "Use Unicode=True"]
FLOATS = [3.141592653589793, 0.1, -1.25e-07, 1e21, 2.5, 1234567.125, float("nan"), -0.0]
TIMES = [datetime.time(3, 4, 5, 600000), datetime.time(23, 59, 59, 999900)]


def server_texts(con):
    """Each value as the server writes it into text, by a CAST of the value
    in its own type."""
    cur = con.cursor()
    texts = {}
    for value in FLOATS + TIMES:
        kind = "DOUBLE PRECISION" if isinstance(value, float) else "TIME"
        cur.execute("SELECT CAST(CAST(? AS %s) AS VARCHAR(40)) FROM RDB$DATABASE" % kind,
                    (value,))
        texts[repr(value)] = cur.fetchone()[0]
    con.commit()
    return texts


def test_numbers_and_times_for_text_are_written_with_a_point(database):
    reader = roads.connect(database, "UTF8")
    expected = server_texts(reader)
    assert expected[repr(3.141592653589793)] == "3.141592653589793"
    columns = ["V VARCHAR(40)"]
    found = []
    with comma_locale():
        for k, kind in enumerate(KINDS):
            con = roads.connect(database, kind)
            table = roads.new_table(con, columns)
            for v, value in enumerate(FLOATS + TIMES):
                base = (k * 100 + v + 1) * roads.STEP
                roads.write(con, table, columns, base, (value,))
                found += [(kind, value, m) for m in roads.mismatches(
                    reader, table, columns, base, (expected[repr(value)],))]
            con.close()
    reader.close()
    assert found == []


# A row of what typecasts read: numbers and date-times as text, and text as
# numbers and times.
TYPED_COLUMNS = ("D DOUBLE PRECISION, F FLOAT, N NUMERIC(9,3), TS TIMESTAMP, TM TIME, "
                 "V VARCHAR(40), W VARCHAR(40)")
TYPED_ROW = (3.141592653589793, 0.1, 1.25, datetime.datetime(2024, 1, 2, 13, 4, 5, 678900),
             datetime.time(3, 4, 5, 600000), "3.25", "03:04:05.5")
CASTS = {"D": str, "F": str, "N": str, "TS": str, "TM": str, "V": float, "W": datetime.time}


def typed_row(con, table):
    cur = con.cursor()
    cur.addtypecast(CASTS)
    cur.execute("SELECT D, F, N, TS, TM, V, W FROM %s" % table)
    row = cur.fetchone()
    con.commit()
    return row


def test_typecasts_read_alike_under_a_decimal_comma(database):
    con = roads.connect(database, "UTF8")
    table = roads.new_table(con, [TYPED_COLUMNS])
    cur = con.cursor()
    cur.execute("INSERT INTO %s VALUES (1, ?, ?, ?, ?, ?, ?, ?)" % table, TYPED_ROW)
    con.commit()
    cur.execute("SELECT CAST(TS AS VARCHAR(40)), CAST(TM AS VARCHAR(40)) FROM %s" % table)
    stamps = cur.fetchone()
    before = typed_row(con, table)
    assert before[3:] == stamps + (3.25, datetime.time(3, 4, 5, 500000))
    with comma_locale():
        assert typed_row(con, table) == before
    con.close()


def test_a_float_written_under_a_comma_reads_back_through_a_float_typecast(database):
    con = roads.connect(database, "UTF8")
    table = roads.new_table(con, ["V VARCHAR(40)"])
    values = [value for value in FLOATS if not math.isnan(value)]
    with comma_locale():
        cur = con.cursor()
        cur.executemany("INSERT INTO %s (ID, V) VALUES (?, ?)" % table, list(enumerate(values)))
        con.commit()
        cur.addtypecast({"V": float})
        cur.execute("SELECT V FROM %s ORDER BY ID" % table)
        assert [row[0] for row in cur.fetchall()] == values
    con.close()


def test_connection_string_numbers_under_a_decimal_comma(database):
    import interbase
    from client_support import client_library
    base = "Database=%s;Client Library=%s" % (database, client_library())
    with comma_locale():
        con = interbase.connect(base + ";Port=3050;SQLDialect=3;PoolId=7")
        assert con.pool_id == 7
        con.close()
        con = interbase.connect(base, Port=3050, SQLDialect=3, PoolId=-7)
        assert con.pool_id == -7
        con.close()
        with pytest.raises(interbase.OperationalError) as caught:
            interbase.connect(base + ";Port=68610")
        assert "Port=68610\nout of range: the value is 1 to 65535" in str(caught.value)
