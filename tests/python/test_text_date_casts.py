# Text read under a typecast to a datetime, date or time: the fraction of a
# second as the text gives it, whatever width the column has (a VARCHAR of
# more than 31 bytes is kept apart from the record, and its text once read
# to milliseconds where a narrow one read microseconds), with a date part or
# without, on every road that reads a value (the four fetches, RETURNING,
# EXECUTE PROCEDURE and callproc) and every kind of connection. What each
# text is comes from the server: CAST of the same text AS TIMESTAMP, a time
# alone taken on 1899-12-30 (where a typecast puts a time without a date).
import datetime

import pytest

import interbase
import value_roads as roads
from client_support import make_database

TEXTS = [
    "2024-01-02 03:04:05",
    "2024-01-02 03:04:05.5",
    "2024-01-02 03:04:05.05",
    "2024-01-02 03:04:05.0001",
    "2024-01-02 03:04:05.9999",
    "9999-12-31 23:59:59.9999",
    "0001-01-01 00:00:00.0001",
    "03:04:05",
    "03:04:05.5",
    "00:00:00.0001",
    "23:59:59.9999",
    "2024-01-02",
    "9999-12-31",
    # The server's own text of a time stamp.
    "02-JAN-2024 3:04:05.6789",
    "31-DEC-9999",
]

# A narrow text in the record, a wide one apart from it, a padded one.
COLUMNS = ["S VARCHAR(24)", "L VARCHAR(200)", "C CHAR(30)"]
NAMES = roads.names_of(COLUMNS)

KINDS = [None, "UTF8", "WIN1252", "Use Unicode=True"]
TARGETS = {datetime.datetime: "TIMESTAMP", datetime.date: "DATE", datetime.time: "TIME"}


def server_value(column, target):
    """The server's value of the column's text as the target's type: a text
    without a date (no '-') is taken on 1899-12-30."""
    stamp = ("CAST(CASE WHEN POSITION('-' IN %s) = 0 THEN '1899-12-30 ' || %s ELSE %s END "
             "AS TIMESTAMP)" % (column, column, column))
    return stamp if target is datetime.datetime else "CAST(%s AS %s)" % (stamp, TARGETS[target])


def expected_rows(cur, table, names, target, where=""):
    cur.execute("SELECT %s FROM %s %s ORDER BY ID"
                % (", ".join(server_value(n, target) for n in names), table, where))
    return cur.fetchall()


@pytest.fixture(scope="module", name="database")
def database_fixture():
    """A database whose table T holds every text in every column, with a
    procedure P that hands a row's texts back."""
    database = make_database()
    con = roads.connect(database)
    cur = con.cursor()
    cur.execute("CREATE TABLE T (ID INTEGER, %s)" % ", ".join(COLUMNS))
    cur.execute("CREATE PROCEDURE P (K INTEGER) RETURNS (%s) AS BEGIN "
                "SELECT %s FROM T WHERE ID = :K INTO %s; END"
                % (", ".join(COLUMNS), ", ".join(NAMES), ", ".join(":" + n for n in NAMES)))
    con.commit()
    cur.executemany("INSERT INTO T VALUES (?, ?, ?, ?)",
                    [(key, text, text, text) for key, text in enumerate(TEXTS)])
    con.commit()
    con.close()
    return database


def fetched(cur, how):
    cur.execute("SELECT %s FROM T ORDER BY ID" % ", ".join(NAMES))
    if how == "fetchall":
        return cur.fetchall()
    if how == "iteration":
        return list(cur)
    rows = []
    while True:
        got = [cur.fetchone()] if how == "fetchone" else cur.fetchmany(3)
        if got in ([None], []):
            return rows
        rows += got


def returned(cur, road, key):
    if road == "RETURNING":
        cur.execute("UPDATE T SET ID = ID WHERE ID = ? RETURNING %s" % ", ".join(NAMES), (key,))
        return cur.fetchone()
    if road == "EXECUTE PROCEDURE":
        cur.execute("EXECUTE PROCEDURE P ?", (key,))
        return cur.fetchone()
    return cur.callproc("P", (key,))[1:]


@pytest.mark.parametrize("rule", ["cursor", "connection"])
@pytest.mark.parametrize("target", list(TARGETS))
@pytest.mark.parametrize("kind", KINDS)
def test_a_text_reads_as_the_server_reads_it_on_every_road(database, kind, target, rule):
    con = roads.connect(database, kind)
    try:
        expected = [row * len(NAMES) for row in expected_rows(con.cursor(), "T", NAMES[:1],
                                                              target)]
        cur = con.cursor()
        if rule == "cursor":
            cur.addtypecast(tuple(NAMES), target)
        else:
            con.addtypecast(interbase.STRING, target)
        got = {how: fetched(cur, how) for how in ("fetchone", "fetchmany", "fetchall",
                                                   "iteration")}
        for road in ("RETURNING", "EXECUTE PROCEDURE", "callproc"):
            got[road] = [tuple(returned(cur, road, key)) for key in range(len(TEXTS))]
        con.rollback()
        wrong = {road: [(text, row) for text, row, want in zip(TEXTS, rows, expected)
                        if tuple(row) != want]
                 for road, rows in got.items()}
        assert {road: rows for road, rows in wrong.items() if rows} == {}
        assert all(type(value) is target for rows in got.values() for row in rows
                   for value in row)
    finally:
        con.close()


# A date, time or datetime written into text goes as the text the server
# makes of it ("02-JAN-2024 3:04:05.1234"); under a typecast that text reads
# back as the server reads it, through a second connection, whichever road
# wrote it.
WRITTEN = [datetime.datetime(2024, 1, 2, 3, 4, 5, 123456), datetime.datetime(2024, 1, 2),
           datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), datetime.date(2024, 1, 2),
           datetime.time(3, 4, 5, 999999)]
WRITTEN_COLUMNS = ["V%d VARCHAR(40)" % n for n in range(len(WRITTEN))]


@pytest.mark.parametrize("kind", KINDS)
def test_a_written_date_reads_back_as_the_server_keeps_it(kind):
    database = make_database()
    con, reader = roads.connect(database, kind), roads.connect(database, kind)
    try:
        table = roads.new_table(con, WRITTEN_COLUMNS)
        roads.write(con, table, WRITTEN_COLUMNS, 0, WRITTEN)
        names = roads.names_of(WRITTEN_COLUMNS)
        for target in TARGETS:
            cur = reader.cursor()
            want = expected_rows(cur, table, names, target)
            cur.addtypecast(tuple(names), target)
            cur.execute("SELECT %s FROM %s ORDER BY ID" % (", ".join(names), table))
            got = cur.fetchall()
            assert len(got) == sum(len(keys) for keys in roads.ROADS.values())
            assert got == want, target
    finally:
        con.close()
        reader.close()
