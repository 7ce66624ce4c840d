# Times and time stamps to the database's 1/10000 s, both ways: fetched,
# written as parameters, in batches, from procedure calls and through
# typecasts, at the ends of the calendar and of the day; the constructors'
# rounding of fractions.
import datetime

import pytest

import interbase
from interbase import DATETIME
from conftest import new_table

D = datetime.date
T = datetime.time
DT = datetime.datetime

_tables = iter(range(1, 1000000))


@pytest.fixture(name="table")
def table_fixture(con):
    return new_table(con, "ID INTEGER, T TIME, TS TIMESTAMP, D DATE", prefix="TF")


# Literals as the engine reads them, and the values they must come back as.
STORED = [
    ("03:04:05.1234", "2024-01-02 03:04:05.1234", T(3, 4, 5, 123400), DT(2024, 1, 2, 3, 4, 5, 123400)),
    ("23:59:59.9999", "9999-12-31 23:59:59.9999", T(23, 59, 59, 999900),
     DT(9999, 12, 31, 23, 59, 59, 999900)),
    ("00:00:00.0001", "0001-01-01 23:59:59.9999", T(0, 0, 0, 100), DT(1, 1, 1, 23, 59, 59, 999900)),
    ("12:00:00.9995", "1899-12-29 23:59:59.9995", T(12, 0, 0, 999500),
     DT(1899, 12, 29, 23, 59, 59, 999500)),
    ("00:00:00", "1858-11-17 00:00:00.0001", T(0), DT(1858, 11, 17, 0, 0, 0, 100)),
    ("13:14:15.678", "1899-12-30 13:14:15.678", T(13, 14, 15, 678000),
     DT(1899, 12, 30, 13, 14, 15, 678000)),
]


@pytest.mark.parametrize("time_text, stamp_text, time, stamp", STORED)
def test_stored_values_fetch_exactly(con, table, time_text, stamp_text, time, stamp):
    cur = con.cursor()
    cur.execute("INSERT INTO %s (ID, T, TS, D) VALUES (1, '%s', '%s', '%s')"
                % (table, time_text, stamp_text, stamp_text[:10]))
    cur.execute("SELECT T, TS, D FROM %s" % table)
    assert cur.fetchall() == [(time, stamp, stamp.date())]


@pytest.mark.parametrize("time_text, stamp_text, time, stamp", STORED)
def test_parameters_store_exactly(con, table, time_text, stamp_text, time, stamp):
    cur = con.cursor()
    cur.execute("INSERT INTO %s (ID, T, TS) VALUES (?, ?, ?)" % table, (1, time, stamp))
    cur.execute("SELECT COUNT(*) FROM %s WHERE T = '%s' AND TS = '%s'"
                % (table, time_text, stamp_text))
    assert cur.fetchone() == (1,)
    cur.execute("SELECT T, TS FROM %s" % table)
    assert cur.fetchone() == (time, stamp)


def test_executemany_stores_exactly(con, table):
    cur = con.cursor()
    rows = [(i, t, s) for i, (_, _, t, s) in enumerate(STORED)]
    cur.executemany("INSERT INTO %s (ID, T, TS) VALUES (?, ?, ?)" % table, rows)
    cur.execute("SELECT ID, T, TS FROM %s ORDER BY ID" % table)
    assert cur.fetchall() == rows


# Finer than the database keeps: cut to 1/10000 s, never on to the next
# second or day.
@pytest.mark.parametrize("given, stored", [
    (T(1, 2, 3, 123456), T(1, 2, 3, 123400)),
    (T(23, 59, 59, 999999), T(23, 59, 59, 999900)),
    (DT(2024, 1, 2, 3, 4, 5, 123456), DT(2024, 1, 2, 3, 4, 5, 123400)),
    (DT(9999, 12, 31, 23, 59, 59, 999999), DT(9999, 12, 31, 23, 59, 59, 999900)),
    (DT(1, 1, 1, 23, 59, 59, 999999), DT(1, 1, 1, 23, 59, 59, 999900)),
    (DT(1800, 6, 1, 23, 59, 59, 999950), DT(1800, 6, 1, 23, 59, 59, 999900)),
])
def test_finer_values_are_cut(con, table, given, stored):
    column = "T" if isinstance(given, T) else "TS"
    cur = con.cursor()
    cur.execute("INSERT INTO %s (ID, %s) VALUES (1, ?)" % (table, column), (given,))
    cur.executemany("INSERT INTO %s (ID, %s) VALUES (?, ?)" % (table, column),
                    [(2, given), (3, given)])
    cur.execute("SELECT %s FROM %s ORDER BY ID" % (column, table))
    assert cur.fetchall() == [(stored,)] * 3


@pytest.mark.parametrize("cast, expected", [
    ((DATETIME, DT), (DT(1899, 12, 30, 13, 14, 15, 678900), DT(2024, 1, 2, 3, 4, 5, 123400),
                      DT(2024, 1, 2))),
    ((DATETIME, T), (T(13, 14, 15, 678900), T(3, 4, 5, 123400), D(2024, 1, 2))),
    ((DATETIME, str), ("13:14:15.6789", "2024-01-02 03:04:05.1234", "2024-01-02")),
    ((DATETIME, 10), ("13:14:15.6", "2024-01-02", "2024-01-02")),
])
def test_typecasts_keep_the_fraction(con, table, cast, expected):
    cur = con.cursor()
    cur.execute("INSERT INTO %s (ID, T, TS, D) VALUES "
                "(1, '13:14:15.6789', '2024-01-02 03:04:05.1234', '2024-01-02')" % table)
    cur.addtypecast(*cast)
    cur.execute("SELECT T, TS, D FROM %s" % table)
    assert cur.fetchone() == expected


# Text read as a time keeps 1/10000 s, as text read as a time stamp does.
@pytest.mark.parametrize("text, cast, expected", [
    ("03:04:05.6789", T, T(3, 4, 5, 678900)),
    ("00:00:00.0001", T, T(0, 0, 0, 100)),
    ("23:59:59.9999", T, T(23, 59, 59, 999900)),
    ("13:14:15", T, T(13, 14, 15)),
    ("2024-01-02 03:04:05.6789", DT, DT(2024, 1, 2, 3, 4, 5, 678900)),
    ("2024-01-02 00:00:00.0001", DT, DT(2024, 1, 2, 0, 0, 0, 100)),
])
def test_text_typecasts_keep_the_fraction(con, text, cast, expected):
    name = new_table(con, "V VARCHAR(30)", ["'%s'" % text], prefix="TFV")
    cur = con.cursor()
    cur.addtypecast("V", cast)
    cur.execute("SELECT V FROM %s" % name)
    assert cur.fetchall() == [(expected,)]


def test_str_typecast_at_the_end_of_the_calendar(con, table):
    cur = con.cursor()
    cur.execute("INSERT INTO %s (ID, TS) VALUES (1, '9999-12-31 23:59:59.9999')" % table)
    cur.execute("INSERT INTO %s (ID, TS) VALUES (2, '0001-01-01 23:59:59.9999')" % table)
    cur.addtypecast(DATETIME, str)
    cur.execute("SELECT TS FROM %s ORDER BY ID" % table)
    assert cur.fetchall() == [("9999-12-31 23:59:59.9999",), ("0001-01-01 23:59:59.9999",)]


PROCEDURE = """CREATE PROCEDURE %s (D DATE, T TIME, TS TIMESTAMP)
RETURNS (OD DATE, OT TIME, OTS TIMESTAMP) AS
BEGIN
  OD = D + 1;
  OT = T;
  OTS = TS;
END"""


def test_callproc_gives_date_time_and_exact_stamps(con):
    name = "TFP%d" % next(_tables)
    con.cursor().execute(PROCEDURE % name)
    con.commit()
    inputs = (D(2024, 2, 28), T(23, 59, 59, 999900), DT(9999, 12, 31, 23, 59, 59, 999900))
    result = con.cursor().callproc(name, *inputs)
    assert result == inputs + (D(2024, 2, 29), T(23, 59, 59, 999900),
                               DT(9999, 12, 31, 23, 59, 59, 999900))
    assert [type(v) for v in result] == [D, T, DT] * 2


@pytest.mark.parametrize("call, expected", [
    (lambda: interbase.Time(0, 0, 58.9999996), T(0, 0, 59)),
    (lambda: interbase.Time(0, 0, 59.9999996), T(0, 0, 59, 999999)),
    (lambda: interbase.Time(23, 59, 59.9999996), T(23, 59, 59, 999999)),
    (lambda: interbase.Timestamp(2024, 1, 2, 3, 4, 5.9999996), DT(2024, 1, 2, 3, 4, 6)),
    (lambda: interbase.Timestamp(2024, 12, 31, 23, 59, 59.9999996),
     DT(2024, 12, 31, 23, 59, 59, 999999)),
])
def test_fractions_rounding_to_a_second_carry(call, expected):
    assert call() == expected


@pytest.mark.parametrize("ticks", [0.9999996, 1700000000.9999997, -0.0000001])
def test_ticks_fractions_carry_into_the_second(ticks):
    whole = round(ticks)
    assert interbase.TimestampFromTicks(ticks) == DT.fromtimestamp(whole)
    assert interbase.TimeFromTicks(ticks) == DT.fromtimestamp(whole).time()
