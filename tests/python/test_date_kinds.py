# A date, time or datetime is what its type says, whatever the "datetime"
# module held when the module was first imported: datetime.datetime patched
# by unittest.mock, or date and datetime replaced by a frozen clock's
# subclasses with a fixed now(), as test suites do. Each first import runs in
# a child interpreter, which then writes dates and times on every road (real
# values, the module's own constructors', and the frozen clock's), reads them
# back through a second connection and under typecasts, and prints what went
# otherwise than the server's own values of the same literals.
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

# The import, under each patch; ROWS are the rows of (DATE, TIME, TIMESTAMP)
# values written, each with the literals the server reads as those values.
MOCKED = """
    import unittest.mock
    with unittest.mock.patch("datetime.datetime"):
        import interbase
    # The patch has ended: these are the real classes again.
    ROWS = [
        ((datetime.date(2024, 1, 2), datetime.time(3, 4, 5, 600000),
          datetime.datetime(2024, 1, 2, 3, 4, 5, 678900)),
         ("2024-01-02", "03:04:05.6000", "2024-01-02 03:04:05.6789")),
        ((interbase.Date(2024, 1, 2), interbase.Time(3, 4, 5), interbase.Timestamp(2024, 1, 2, 3, 4, 5)),
         ("2024-01-02", "03:04:05", "2024-01-02 03:04:05")),
    ]
"""

FROZEN = """
    class FrozenDate(datetime.date):
        @classmethod
        def today(cls):
            return cls(2000, 1, 1)

    class FrozenDateTime(datetime.datetime):
        @classmethod
        def now(cls, tz=None):
            return cls(2000, 1, 1, 12, 0, 0, tzinfo=tz)

    # Frozen for the rest of the run, as a frozen clock keeps them for a test.
    datetime.date, datetime.datetime = FrozenDate, FrozenDateTime
    import interbase
    ROWS = [
        ((REAL_DATE(2024, 1, 2), datetime.time(3, 4, 5, 600000),
          REAL_DATETIME(2024, 1, 2, 3, 4, 5, 678900)),
         ("2024-01-02", "03:04:05.6000", "2024-01-02 03:04:05.6789")),
        ((datetime.date(2024, 1, 2), datetime.time(3, 4, 5),
          datetime.datetime(2024, 1, 2, 3, 4, 5, 100)),
         ("2024-01-02", "03:04:05", "2024-01-02 03:04:05.0001")),
        ((datetime.date.today(), datetime.time(12), datetime.datetime.now()),
         ("2000-01-01", "12:00:00", "2000-01-01 12:00:00")),
        ((interbase.Date(2024, 1, 2), interbase.Time(3, 4, 5), interbase.Timestamp(2024, 1, 2, 3, 4, 5)),
         ("2024-01-02", "03:04:05", "2024-01-02 03:04:05")),
    ]
"""

CHILD = """
import datetime
import sys
sys.path.insert(0, %(here)r)
REAL_DATE, REAL_TIME, REAL_DATETIME = datetime.date, datetime.time, datetime.datetime
%(patch)s
import value_roads as roads
from client_support import make_database

database = make_database()
con, reader = roads.connect(database), roads.connect(database)
COLUMNS = ["D DATE", "T TIME", "TS TIMESTAMP"]
table = roads.new_table(con, COLUMNS)
cur = reader.cursor()
found = []
for n, (row, literals) in enumerate(ROWS, 1):
    cur.execute("SELECT CAST(? AS DATE), CAST(? AS TIME), CAST(? AS TIMESTAMP) "
                "FROM RDB$DATABASE", literals)
    expected = cur.fetchone()
    base = n * roads.STEP
    roads.write(con, table, COLUMNS, base, row)
    found += [(literals, m) for m in roads.mismatches(reader, table, COLUMNS, base, expected)]
    # Typecast targets given by the names the "datetime" module holds now.
    typed = reader.cursor()
    typed.addtypecast({"D": datetime.datetime, "T": datetime.time, "TS": datetime.date})
    typed.execute("SELECT D, T, TS FROM %%s WHERE ID = ?" %% table, (base + 1,))
    got = typed.fetchone()
    cur.execute("SELECT CAST(D AS TIMESTAMP), T, CAST(TS AS DATE) FROM %%s WHERE ID = ?"
                %% table, (base + 1,))
    want = cur.fetchone()
    kinds = tuple(type(value) for value in got)
    if got != want or kinds != (REAL_DATETIME, REAL_TIME, REAL_DATE):
        found.append((literals, "typecast", got, kinds))
    reader.commit()
print(found or "ok")
"""


@pytest.mark.parametrize("patch", [MOCKED, FROZEN], ids=["mock", "frozen clock"])
def test_dates_and_times_keep_their_kind_under_a_patched_first_import(run_python, patch):
    import textwrap
    out = run_python(CHILD % {"here": HERE, "patch": textwrap.dedent(patch)})
    assert out.strip() == "ok"
