# executemany stores what execute() stores row by row: parameters whose rows
# mix Python kinds, and text given for columns of other types, on the
# EXECUTE BLOCK road and on the row-by-row road of an InterBase server.
import datetime

import pytest

from test_cursor_params import in_own_process

D = datetime.date
T = datetime.time
DT = datetime.datetime

_tables = iter(range(1, 1000000))

COLUMNS = ("ID INTEGER, A INTEGER, N NUMERIC(15, 2), F DOUBLE PRECISION, D DATE, TS TIMESTAMP, "
           "T TIME, V VARCHAR(20), B BLOB SUB_TYPE TEXT, BB BLOB")

CASES = [
    ("N", [1, 2.5, None, 3]),
    ("F", [1, 2.5, 7]),
    ("A", ["123456", "7", 8]),
    ("N", ["1.25", 2, 3.5]),
    ("D", ["2024-01-01", "2024-01-02"]),
    ("D", [D(2024, 1, 1), DT(2024, 1, 2, 3, 4)]),
    ("TS", [D(2024, 1, 1), DT(2024, 1, 2, 3, 4, 5, 600000), "2024-01-03 04:05:06.7"]),
    ("T", [T(1, 2), DT(2024, 1, 2, 3, 4), "05:06:07"]),
    ("V", ["abc", b"def", None]),
    # A bool is no int: written into text it is "TRUE", not "1".
    ("V", [1, True]),
    ("V", [True, 1]),
    ("V", [False, None, 0, 2]),
    ("B", ["abc", b"def", "x" * 70000]),
    ("BB", [b"abc", "def", None]),
]


def stored_one_by_one_and_as_batch(con, column, values):
    """The column's values after execute() row by row and after one
    executemany of the same rows, both ordered by row."""
    name = "BK%d" % next(_tables)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (%s)" % (name, COLUMNS))
    con.commit()
    sql = "INSERT INTO %s (ID, %s) VALUES (?, ?)" % (name, column)
    for i, value in enumerate(values):
        cur.execute(sql, (i, value))
    cur.executemany(sql, [(100 + i, value) for i, value in enumerate(values)])
    assert cur.rowcount == len(values)
    cur.execute("SELECT ID, %s FROM %s ORDER BY ID" % (column, name))
    rows = cur.fetchall()
    return [v for i, v in rows if i < 100], [v for i, v in rows if i >= 100]


@pytest.mark.parametrize("column, values", CASES)
def test_batches_store_what_single_rows_store(con, column, values):
    single, batch = stored_one_by_one_and_as_batch(con, column, values)
    assert batch == single
    assert len(batch) == len(values)


@pytest.mark.parametrize("server", ["firebird", "interbase"])
def test_both_batch_roads(run_python, server):
    # The InterBase server road runs every batch row by row in a savepoint.
    out = in_own_process(run_python, """
        import test_batch_kinds as t
        for column, values in t.CASES:
            single, batch = t.stored_one_by_one_and_as_batch(con, column, values)
            assert batch == single, (column, single, batch)
        print("ok")
    """, server)
    assert out == ["ok"]
