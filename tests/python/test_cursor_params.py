# Parameters of the cursor against the engine: binding by position and by
# name, the kinds of values, executemany in batches and row by row, callproc,
# the values' reference counts and blobs of any length.
import array
import contextlib
import datetime
import io
import os
import sys
import textwrap

import pytest

import interbase
from conftest import client_library, make_database, new_table
from test_fault_walk import CHILD_HELPERS


def matching(con, table, where, *params):
    """How many rows match a condition, counted by an UPDATE that changes
    nothing (no fetch needed)."""
    cur = con.cursor()
    cur.execute("UPDATE %s SET A = A WHERE %s" % (table, where), *params)
    return cur.rowcount


@pytest.mark.parametrize("call", [
    lambda cur, t: cur.execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % t, {"a": 1, "b": "x"}),
    lambda cur, t: cur.execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % t, {"b": "x", "a": 1}),
    lambda cur, t: cur.execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % t, (1, "x")),
    lambda cur, t: cur.execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % t, [1, "x"]),
    lambda cur, t: cur.execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % t, 1, "x"),
    lambda cur, t: cur.execute("INSERT INTO %s (A, B) VALUES (?, ?)" % t, (1, "x"))])
def test_binding_forms(con, table, call):
    call(con.cursor(), table)
    assert matching(con, table, "A = 1 AND B = 'x'") == 1


@pytest.mark.parametrize("params, error, text", [
    ({"a": 1}, interbase.OperationalError, "incorrect number of parameter values"),
    ({"a": 1, "c": 2}, interbase.OperationalError, "parameter `c` not found"),
    ((1,), interbase.OperationalError, "incorrect number of parameter values"),
    ((1, 2, 3), interbase.OperationalError, "incorrect number of parameter values")])
def test_binding_faults(con, table, params, error, text):
    with pytest.raises(error, match=text):
        con.cursor().execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % table, params)


def test_no_values_for_a_parameterised_statement_raise(con, table):
    cur = con.cursor()
    sql = "INSERT INTO %s (A, B) VALUES (:a, :b)" % table
    cur.execute(sql, (1, "x"))
    with pytest.raises(interbase.OperationalError, match="incorrect number of parameter values"):
        cur.execute(sql)
    assert matching(con, table, "1 = 1") == 1


def test_colons_in_literals_and_comments_are_text(con, table):
    cur = con.cursor()
    cur.execute("INSERT INTO %s (A, B) VALUES (:a, ':b /* :c */') -- :d\n" % table, (1,))
    assert matching(con, table, "B = ':b /* :c */'") == 1


def test_executemany_of_no_rows_runs_nothing(con, table):
    cur = con.cursor()
    cur.executemany("INSERT INTO %s (A) VALUES (:a)" % table, [])
    assert cur.rowcount == 0
    assert matching(con, table, "1 = 1") == 0


def test_values_made_by_a_generator_live_until_execution_ends(con, table):
    # The texts exist only in the rows the generator hands out.
    cur = con.cursor()
    cur.executemany("INSERT INTO %s (A, B) VALUES (:a, :b)" % table,
                    ((i, "made %d" % i) for i in range(1)))
    cur.executemany("INSERT INTO %s (A) VALUES (:a)" % table, [array.array("q", [7])])
    assert matching(con, table, "B = 'made 0' OR A = 7") == 2


def test_values_keep_their_reference_counts(con, table):
    text = "".join(["value", "s"])
    number = 10 ** 12 + 7
    before = sys.getrefcount(text), sys.getrefcount(number)
    cur = con.cursor()
    cur.execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % table, (1, text))
    cur.executemany("INSERT INTO %s (A, B) VALUES (:a, :b)" % table, iter([(1, text)]))
    with pytest.raises(interbase.OperationalError):
        cur.execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % table, (number, text))
    assert (sys.getrefcount(text), sys.getrefcount(number)) == before


def test_an_int_beyond_64_bits_stores_nothing(con):
    table = new_table(con, "A BIGINT")
    with pytest.raises(interbase.OperationalError,
                       match="cannot create value from the int object"):
        con.cursor().execute("INSERT INTO %s (A) VALUES (:a)" % table, (2 ** 64,))
    assert matching(con, table, "1 = 1") == 0


def test_a_lone_surrogate_is_an_operational_error(con, table):
    with pytest.raises(interbase.OperationalError):
        con.cursor().execute("INSERT INTO %s (B) VALUES (:b)" % table, ("\ud800",))


def test_a_bytearray_is_refused(con, table):
    with pytest.raises(interbase.OperationalError, match="unsupported value type"):
        con.cursor().execute("INSERT INTO %s (B) VALUES (:b)" % table, (bytearray(b"x"),))


def test_kinds_through_parameters(con):
    table = new_table(con, "A INTEGER, F BOOLEAN, D DATE, TS TIMESTAMP, X DOUBLE PRECISION")
    cur = con.cursor()
    cur.execute("INSERT INTO %s (A, F, D, TS, X) VALUES (:a, :f, :d, :ts, :x)" % table,
                (1, True, datetime.date(2024, 2, 29),
                 datetime.datetime(2024, 2, 29, 12, 30, 15, 125000), 2.5))
    assert matching(con, table, "F = TRUE AND D = DATE '2024-02-29' AND "
                                "TS = TIMESTAMP '2024-02-29 12:30:15.125' AND X = 2.5") == 1


def test_a_date_into_a_timestamp(con):
    table = new_table(con, "A INTEGER, TS TIMESTAMP")
    con.cursor().execute("INSERT INTO %s (A, TS) VALUES (1, :ts)" % table,
                         (datetime.date(2001, 2, 3),))
    assert matching(con, table, "TS = TIMESTAMP '2001-02-03 00:00:00'") == 1


def test_setinputsizes_keeps_an_int_for_an_integer_column(con, table):
    # A size declared for an int changes nothing: it goes as an int.
    cur = con.cursor()
    cur.setinputsizes(5, None)
    cur.execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % table, (12, "x"))
    assert matching(con, table, "A = 12") == 1


@pytest.mark.parametrize("value", [
    bytes(range(256)) * 4096, interbase.Binary(bytes(range(256)) * 4096)], ids=["bytes", "Binary"])
def test_a_mebibyte_into_a_blob(con, value):
    table = new_table(con, "A INTEGER, BL BLOB SUB_TYPE 0")
    cur = con.cursor()
    cur.execute("INSERT INTO %s (A, BL) VALUES (1, :b)" % table, (value,))
    cur.execute("INSERT INTO %s (A, BL) VALUES (2, :b)" % table, (b"",))
    assert matching(con, table, "OCTET_LENGTH(BL) = 1048576") == 1


def test_a_long_text_into_a_text_blob(con):
    table = new_table(con, "A INTEGER, BL BLOB SUB_TYPE 1")
    text = ("abcdefghij" * 10000)
    cur = con.cursor()
    cur.execute("INSERT INTO %s (A, BL) VALUES (:a, :b)" % table, (1, "x"))
    cur.execute("INSERT INTO %s (A, BL) VALUES (:a, :b)" % table, (2, text))
    assert matching(con, table, "CHAR_LENGTH(BL) = 100000 AND BL = ?", text) == 1


def test_a_select_fetches_every_row_at_execute(con, table):
    cur = con.cursor()
    cur.executemany("INSERT INTO %s (A) VALUES (:a)" % table, iter([(1,)]))
    for a in range(2, 6):
        cur.execute("INSERT INTO %s (A) VALUES (:a)" % table, (a,))
    assert cur.execute("SELECT A FROM %s WHERE A > :a" % table, (1,)) is cur
    assert cur.rowcount == 4
    # The same text runs again, prepared anew, with other values.
    cur.execute("SELECT A FROM %s WHERE A > :a" % table, (3,))
    assert cur.rowcount == 2


@pytest.mark.parametrize("end", ["commit", "rollback"])
def test_a_select_runs_again_after_the_transaction_ends(con, table, end):
    cur = con.cursor()
    cur.execute("INSERT INTO %s (A) VALUES (:a)" % table, (1,))
    con.commit()
    cur.execute("SELECT A FROM %s" % table)
    getattr(con, end)()
    cur.execute("SELECT A FROM %s WHERE A = ?" % table, 1)
    assert cur.rowcount == 1


# A list holds the sizes as a tuple does; what cannot be used is refused at
# once; sizes that do not fit the statement are not applied to it.
@pytest.mark.parametrize("sizes, refused", [
    (([int],), False), ((interbase.SPECIFIC,), True), ((5, None), False)])
def test_setinputsizes_never_fails_a_later_execute(con, table, sizes, refused):
    cur = con.cursor()
    if refused:
        with pytest.raises(interbase.OperationalError,
                           match="invalid inputsize, must be an `int` or Type Object"):
            cur.setinputsizes(*sizes)
    else:
        cur.setinputsizes(*sizes)
    cur.execute("INSERT INTO %s (A) VALUES (:a)" % table, (1,))
    assert matching(con, table, "A = 1") == 1


def rows_of(n):
    return [(i, "row %d" % i) for i in range(n)]


@pytest.mark.parametrize("make", [
    list, tuple, iter, lambda rows: (row for row in rows)])
def test_executemany_of_300_rows(con, table, make):
    cur = con.cursor()
    cur.executemany("INSERT INTO %s (A, B) VALUES (:a, :b)" % table, make(rows_of(300)))
    assert cur.rowcount == 300
    assert matching(con, table, "B = 'row ' || A") == 300


def test_executemany_of_array_rows(con, table):
    cur = con.cursor()
    cur.executemany("INSERT INTO %s (A) VALUES (:a)" % table,
                    [array.array("i", [i]) for i in range(5)])
    assert matching(con, table, "A BETWEEN 0 AND 4") == 5


def in_own_process(run_python, body, server=None):
    """Runs body in a new interpreter (for a stand-in switch) on a database of
    that process's own engine, with con and cur ready; returns what it printed,
    split into words."""
    prologue = """
        import os, sys
        sys.path.insert(0, %r)
        import interbase
        con = interbase.connect("Database=%%s;Client Library=%%s"
                                %% (make_database(), client_library()))
        cur = con.cursor()
    """ % os.path.dirname(os.path.abspath(__file__))
    code = CHILD_HELPERS + textwrap.dedent(prologue) + textwrap.dedent(body)
    return run_python(code, env={"IB_GDS_SERVER": server} if server else None).split()


def in_this_process(monkeypatch, body, server=None):
    """Runs body as in_own_process does, in this interpreter: the stand-in
    reads its switches at each call, and the switches the body sets end with
    it."""
    monkeypatch.delenv("IB_GDS_FAIL", raising=False)
    if server:
        monkeypatch.setenv("IB_GDS_SERVER", server)
    else:
        monkeypatch.delenv("IB_GDS_SERVER", raising=False)
    con = interbase.connect("Database=%s;Client Library=%s" % (make_database(), client_library()))
    printed = io.StringIO()
    try:
        with contextlib.redirect_stdout(printed):
            exec(textwrap.dedent(body), {"os": os, "interbase": interbase, "con": con,
                                         "cur": con.cursor()})
    finally:
        os.environ.pop("IB_GDS_FAIL", None)
        con.close()
    return printed.getvalue().split()


def test_executemany_on_the_savepoint_road(monkeypatch):
    assert in_this_process(monkeypatch, """
        cur.execute("CREATE TABLE SP1 (A INTEGER)")
        con.commit()
        cur.executemany("INSERT INTO SP1 (A) VALUES (:a)", [(i,) for i in range(300)])
        print(cur.rowcount)
        cur.execute("UPDATE SP1 SET A = A")
        print(cur.rowcount)
    """, server="interbase") == ["300", "300"]


def test_a_failure_mid_batch_leaves_no_rows(con):
    table = new_table(con, "A INTEGER NOT NULL, B VARCHAR(40)")
    rows = rows_of(300)
    rows[150] = (None, "bad")
    with pytest.raises(interbase.OperationalError):
        con.cursor().executemany("INSERT INTO %s (A, B) VALUES (:a, :b)" % table, rows)
    assert matching(con, table, "1 = 1") == 0


@pytest.mark.parametrize("server, expected", [(None, ["300"]), ("interbase", ["refused", "0"])])
def test_300_rows_go_in_two_blocks_or_one_by_one(monkeypatch, server, expected):
    # A third execution fails: the two blocks of 150 rows never reach it,
    # rows sent one by one do, and the savepoint takes the first two back.
    assert in_this_process(monkeypatch, """
        cur.execute("CREATE TABLE EB (A INTEGER)")
        con.commit()
        os.environ["IB_GDS_FAIL"] = "isc_dsql_execute:3:335544344"
        try:
            cur.executemany("INSERT INTO EB (A) VALUES (:a)", [(i,) for i in range(300)])
            print(cur.rowcount)
        except interbase.OperationalError:
            del os.environ["IB_GDS_FAIL"]
            cur.execute("UPDATE EB SET A = A")
            print("refused", cur.rowcount)
    """, server) == expected


@pytest.fixture(name="put")
def put_fixture(con, table):
    con.cursor().execute("CREATE PROCEDURE PUT_%s (A INTEGER, B VARCHAR(40)) AS "
                         "BEGIN INSERT INTO %s (A, B) VALUES (:A, :B); END" % (table, table))
    con.commit()
    return "PUT_%s" % table


@pytest.mark.parametrize("sql", [
    "EXECUTE PROCEDURE {put}(:a, :b)",
    "INSERT INTO {table} (A, B) VALUES (:a, :b) RETURNING A",
    "UPDATE OR INSERT INTO {table} (A, B) VALUES (:a, :b) MATCHING (A)"])
def test_executemany_of_calls_returning_and_upserts(con, table, put, sql):
    cur = con.cursor()
    cur.executemany(sql.format(put=put, table=table), rows_of(5))
    assert matching(con, table, "B = 'row ' || A") == 5


def test_callproc_with_two_inputs_and_one_output(con):
    con.cursor().execute("CREATE PROCEDURE ADD2 (X INTEGER, Y INTEGER) RETURNS (Z INTEGER) AS "
                         "BEGIN Z = X + Y; END")
    con.commit()
    cur = con.cursor()
    assert cur.callproc("ADD2", 2, 3) == (2, 3, 5)
    # Again on the same cursor, by name, and with a null input.
    assert cur.callproc("ADD2", {"Y": 4, "X": 3}) == (3, 4, 7)
    assert cur.callproc("ADD2", (None, 3)) == (None, 3, None)


def test_callproc_refuses_a_name_holding_sql(con, table):
    con.cursor().execute("INSERT INTO %s (A) VALUES (1)" % table)
    with pytest.raises(interbase.OperationalError, match="Invalid procedure name"):
        con.cursor().callproc("P; DELETE FROM %s" % table)
    assert matching(con, table, "1 = 1") == 1
