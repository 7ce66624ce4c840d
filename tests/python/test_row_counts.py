# The row count of a single INSERT, UPDATE or DELETE is asked from the
# statement only when `rowcount` is read: the same number whatever the
# program did in between (a commit, a rollback, autocommit's commit, work on
# another cursor), -1 when the statement cannot tell it any more, and never
# an error for a statement that ran. A SELECT run again under the same text
# is described as its columns are. A procedure call counts alike on every
# road: executemany's count is the sum of its rows' counts.
import ctypes

import pytest

import interbase
from conftest import new_table, stand_in

PLAIN = 335544321  # arith_except
LOST = 335544648  # conn_lost


def calls(entry):
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return gds.ibtest_calls(entry.encode())


@pytest.fixture(name="table")
def table_fixture(con):
    return new_table(con, rows=["%d, 'r%d'" % (i, i) for i in range(1, 6)], prefix="RC")


# What runs between the statement and the reading of its count.
BETWEEN = {
    "nothing": lambda con, other, table: None,
    "commit": lambda con, other, table: con.commit(),
    "rollback": lambda con, other, table: con.rollback(),
    "a fetch on another cursor": lambda con, other, table: other.execute(
        "SELECT A FROM %s" % table).fetchall(),
    "a statement on another cursor": lambda con, other, table: other.execute(
        "UPDATE %s SET B = B WHERE A = 5" % table),
}

STATEMENTS = [
    ("INSERT INTO {t} (A, B) VALUES (?, ?)", (10, "new"), 1),
    ("UPDATE {t} SET B = ? WHERE A > ?", ("u", 2), 3),
    ("DELETE FROM {t} WHERE A < ?", (3,), 2),
    ("UPDATE {t} SET B = ? WHERE A < ?", ("none", 0), 0),
]


@pytest.mark.parametrize("autocommit", [False, True], ids=["transaction", "autocommit"])
@pytest.mark.parametrize("between", sorted(BETWEEN))
@pytest.mark.parametrize("sql, params, count", STATEMENTS, ids=lambda v: str(v)[:6])
def test_the_count_is_the_same_whatever_ran_in_between(con, table, sql, params, count,
                                                       between, autocommit):
    con.autocommit = autocommit
    cur, other = con.cursor(), con.cursor()
    cur.execute(sql.format(t=table), params)
    BETWEEN[between](con, other, table)
    assert cur.rowcount == count
    assert cur.rowcount == count


def test_the_count_is_asked_only_when_read(con, table, monkeypatch):
    cur = con.cursor()
    insert = "INSERT INTO %s (A, B) VALUES (?, ?)" % table
    cur.execute(insert, (20, "first"))
    monkeypatch.setenv("IB_GDS_FAIL", "counting")
    for i in range(3):
        cur.execute(insert, (21 + i, "more"))
    assert calls("isc_dsql_sql_info") == 0
    assert calls("isc_dsql_execute") == 3
    assert cur.rowcount == 1
    assert cur.rowcount == 1
    assert calls("isc_dsql_sql_info") == 1
    # A count never read is never asked: the DELETE's text replaced by the
    # next one, only the UPDATE's is asked when read.
    cur.execute("DELETE FROM %s WHERE A > ?" % table, (20,))
    cur.execute("UPDATE %s SET B = ? WHERE A = ?" % table, ("x", 1))
    asked = calls("isc_dsql_sql_info")
    assert cur.rowcount == 1
    assert calls("isc_dsql_sql_info") == asked + 1


def test_the_counts_of_rows_run_one_by_one_and_of_batches_are_their_own(con, table):
    cur = con.cursor()
    insert = "INSERT INTO %s (A, B) VALUES (?, ?)" % table
    cur.execute(insert, (30, "single"))
    cur.executemany(insert, [(31, "a"), (32, "b")])
    assert cur.rowcount == 2
    cur.execute(insert, (33, "single"))
    cur.executemany(insert, [(34, 1), (35, "mixed kinds run row by row")])
    assert cur.rowcount == 2
    cur.execute(insert, (36, "single"))
    assert cur.rowcount == 1


@pytest.mark.parametrize("code", [PLAIN, LOST], ids=["plain", "lost"])
def test_a_count_that_cannot_be_read_is_minus_one_and_the_row_stays(base, table, code,
                                                                    monkeypatch):
    con = interbase.connect(base)
    try:
        con.autocommit = True
        cur = con.cursor()
        insert = "INSERT INTO %s (A, B) VALUES (?, ?)" % table
        cur.execute(insert, (40, "kept"))
        monkeypatch.setenv("IB_GDS_FAIL", "isc_dsql_sql_info:1:%d" % code)
        cur.execute(insert, (41, "kept"))
        assert cur.rowcount == -1
        assert cur.rowcount == -1
        monkeypatch.delenv("IB_GDS_FAIL")
    finally:
        try:
            con.close()
        except interbase.Error:
            pass
    check = interbase.connect(base)
    try:
        cur = check.cursor()
        cur.execute("SELECT B FROM %s WHERE A IN (40, 41)" % table)
        assert cur.fetchall() == [("kept",), ("kept",)]
    finally:
        check.close()


def test_a_select_run_again_is_described_afresh_when_its_columns_change(con, table):
    cur = con.cursor()
    select = "SELECT X.* FROM %s X WHERE X.A = ?" % table
    described = []
    for ddl in (None, None, "ALTER TABLE {t} ALTER B TYPE VARCHAR(60)",
                "ALTER TABLE {t} ADD C INTEGER", None):
        if ddl:
            con.commit()
            cur.execute(ddl.format(t=table))
            con.commit()
        cur.execute(select, (1,))
        described.append((cur.fetchall(), [(d[0], d[2]) for d in cur.description]))
    narrow = ([(1, "r1")], [("A", None), ("B", 40)])
    wide = ([(1, "r1")], [("A", None), ("B", 60)])
    added = ([(1, "r1", None)], [("A", None), ("B", 60), ("C", None)])
    assert described == [narrow, narrow, wide, added, added]


# A procedure call counts what the statement itself changed, never what the
# procedure changed (the server's own count, 0): EXECUTE PROCEDURE through
# execute counts its one row when the procedure has outputs, whatever their
# values; callproc hands its values back and counts no row.
PROCEDURES = [
    "CREATE PROCEDURE {t}_N (A INTEGER) AS BEGIN "
    "INSERT INTO {t} (A, B) VALUES (:A, 'n'); INSERT INTO {t} (A, B) VALUES (:A, 'n'); END",
    "CREATE PROCEDURE {t}_O (A INTEGER) RETURNS (B VARCHAR(40)) AS BEGIN "
    "INSERT INTO {t} (A, B) VALUES (:A, 'o'); SELECT B FROM {t} WHERE A = -:A INTO :B; END",
]


@pytest.mark.parametrize("call, key, count", [
    ("EXECUTE PROCEDURE {t}_N (?)", 50, 0),
    ("EXECUTE PROCEDURE {t}_O (?)", 1, 1),
    ("EXECUTE PROCEDURE {t}_O (?)", 51, 1),
    ("callproc {t}_N", 52, 0),
    ("callproc {t}_O", 2, 0),
    ("callproc {t}_O", 53, 0),
])
def test_a_procedure_call_counts_what_the_statement_changed(con, call, key, count):
    table = new_table(con, rows=["%d, 'r%d'" % (-i, i) for i in (1, 2)], prefix="RC")
    cur = con.cursor()
    for ddl in PROCEDURES:
        cur.execute(ddl.format(t=table))
    con.commit()
    if call.startswith("callproc"):
        cur.callproc(call.split()[1].format(t=table), (key,))
    else:
        cur.execute(call.format(t=table), (key,))
    assert cur.rowcount == count
    assert cur.rowcount == count
    cur.execute("SELECT COUNT(*) FROM %s WHERE A = ?" % table, (key,))
    assert cur.fetchone()[0] > 0


# The rows of executemany on each of its roads: one batch (values of one
# kind), row by row (an int and a str for one parameter) and a single row.
MANY_ROADS = {"batch": [(60,), (61,), (62,)], "row by row": [(63,), ("64",), (65,)],
              "one row": [(66,)]}


def end_by_sql(text):
    return lambda con, cur, sql: cur.execute(text)


# What runs before the rows: the statement is prepared anew after each end of
# the transaction, and after a failure, and counts as before.
ENDS = {
    "nothing": lambda con, cur, sql: None,
    "commit": lambda con, cur, sql: con.commit(),
    "rollback": lambda con, cur, sql: con.rollback(),
    "COMMIT": end_by_sql("COMMIT"),
    "ROLLBACK": end_by_sql("ROLLBACK"),
    "a failure": lambda con, cur, sql: pytest.raises(
        interbase.Error, cur.executemany, sql, [(70,), ("seventy",)]),
}


@pytest.mark.parametrize("procedure, per_row", [("{t}_N", 0), ("{t}_O", 1)])
def test_executemany_of_a_procedure_call_counts_each_row_as_execute_does(con, procedure,
                                                                       per_row):
    table = new_table(con, rows=["-1, 'r1'"], prefix="RC")
    cur = con.cursor()
    for ddl in PROCEDURES:
        cur.execute(ddl.format(t=table))
    con.commit()
    sql = "EXECUTE PROCEDURE %s ?" % procedure.format(t=table)
    cur.execute(sql, (59,))
    assert cur.rowcount == per_row
    for end in ENDS:
        ENDS[end](con, cur, sql)
        for road, rows in MANY_ROADS.items():
            cur.executemany(sql, rows)
            assert cur.rowcount == per_row * len(rows), (end, road)
    cur.executemany(sql, [])
    assert cur.rowcount == 0
