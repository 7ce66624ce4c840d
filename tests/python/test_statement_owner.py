# Whether a cursor's statement is prepared is the command's to say. A commit
# or a rollback (the method, or COMMIT or ROLLBACK run on another cursor)
# releases every cursor's statement; the next execute of the
# same text prepares it once, binds its values after the describe, and the
# executes after it run the statement as it stands: no prepare, no free, the
# row count of a single statement asked only when read. What each statement
# stored is read back through a second connection. A statement that fails
# before it runs has no row count (-1), whatever the one before it had.
import ctypes

import pytest

import interbase
from conftest import client_library, stand_in
from test_cursor_params import in_own_process

ENTRIES = ("isc_dsql_alloc_statement2", "isc_dsql_prepare", "isc_dsql_free_statement",
           "isc_dsql_sql_info")
# The connection's methods, and the same run as statements on another cursor.
ENDS = ("commit", "rollback", "COMMIT", "ROLLBACK")
KINDS = ("insert", "update", "procedure", "rows")
RUNS = 5  # executions: the first two before the end, the third prepares again

_tables = iter(range(1, 1000))


def calls():
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return {entry: gds.ibtest_calls(entry.encode()) for entry in ENTRIES}


def since(before):
    return {entry: count - before[entry] for entry, count in calls().items()}


def values(i):
    return (i, "text %d" % i, "v%d" % i)


def run_case(database, kind, end, autocommit, unicode):
    """Runs KIND's statement RUNS times on one cursor, ending the transaction
    after the second; answers what the second connection reads, the calls of
    the second execution, of the third and of the fourth and fifth, and the
    calls that reading rowcount after the fifth makes with its value."""
    base = "Database=%s;Client Library=%s" % (database, client_library())
    table = "STO%d" % next(_tables)
    con = interbase.connect(base + (";Use Unicode=True" if unicode else ""))
    try:
        cur = con.cursor()
        cur.execute("CREATE TABLE %s (ID INTEGER, TXT BLOB SUB_TYPE 1, V VARCHAR(20))" % table)
        cur.execute("CREATE PROCEDURE %s_P (ID INTEGER, TXT BLOB SUB_TYPE 1, V VARCHAR(20)) AS "
                    "BEGIN INSERT INTO %s (ID, TXT, V) VALUES (:ID, :TXT, :V); END"
                    % (table, table))
        con.commit()
        if kind == "update":
            for i in range(1, RUNS + 1):
                cur.execute("INSERT INTO %s (ID) VALUES (?)" % table, (i,))
            con.commit()
        insert = "INSERT INTO %s (ID, TXT, V) VALUES (?, ?, ?)" % table
        statements = {
            "insert": lambda i: cur.execute(insert, values(i)),
            "update": lambda i: cur.execute("UPDATE %s SET TXT = ?, V = ? WHERE ID = ?" % table,
                                            values(i)[1:] + (i,)),
            "procedure": lambda i: cur.execute("EXECUTE PROCEDURE %s_P (?, ?, ?)" % table,
                                               values(i)),
            "rows": lambda i: cur.executemany(insert, [values(i), values(i + 100)]),
        }
        run = statements[kind]
        con.autocommit = autocommit
        observed = {}
        run(1)
        before = calls()
        run(2)
        observed["before the end"] = since(before)
        if end.isupper():
            con.cursor().execute(end)
        else:
            getattr(con, end)()
        before = calls()
        run(3)
        observed["prepared again"] = since(before)
        before = calls()
        run(4)
        run(5)
        observed["after"] = {entry: count / 2 for entry, count in since(before).items()}
        before = calls()
        count = cur.rowcount
        observed["rowcount"] = (count, since(before)["isc_dsql_sql_info"])
        con.commit()
    finally:
        con.close()
    other = interbase.connect(base)
    try:
        cur = other.cursor()
        cur.execute("SELECT ID, TXT, V FROM %s ORDER BY ID" % table)
        return cur.fetchall(), observed
    finally:
        other.close()


def expected(kind, end, autocommit):
    """What a case stores and what its calls are."""
    kept = range(3 if end.lower() == "rollback" and not autocommit else 1, RUNS + 1)
    rows = [values(i) for i in kept]
    if kind == "update":
        rows = [(i, None, None) for i in range(1, RUNS + 1) if i not in kept] + rows
    elif kind == "rows":
        rows += [values(i + 100) for i in kept]
    none = {entry: 0 for entry in ENTRIES}
    # Rows run one by one ask each row's count as they run, as before the end.
    per_row = 2 if kind == "rows" else 0
    after = dict(none, isc_dsql_sql_info=per_row)
    again = dict(after, isc_dsql_alloc_statement2=1, isc_dsql_prepare=1)
    # The statement-type request of the prepare.
    again["isc_dsql_sql_info"] += 1
    count = {"insert": (1, 1), "update": (1, 1), "procedure": (0, 0), "rows": (2, 0)}[kind]
    return sorted(rows), {"before the end": after, "prepared again": again, "after": after,
                          "rowcount": count}


def case_ids(case):
    kind, end, autocommit, unicode = case
    return "%s-%s-%s-%s" % (kind, end, "autocommit" if autocommit else "transaction",
                            "unicode" if unicode else "bytes")


CASES = [(kind, end, autocommit, unicode) for kind in KINDS for end in ENDS
         for autocommit in (False, True) for unicode in (False, True)]


def mismatches(database, cases):
    out = []
    for case in cases:
        kind, end, autocommit, unicode = case
        rows, observed = run_case(database, *case)
        want_rows, want_calls = expected(kind, end, autocommit)
        if sorted(rows) != want_rows or observed != want_calls:
            out.append((case_ids(case), rows, observed))
    return out


@pytest.mark.parametrize("case", [c for c in CASES if c[0] != "rows"], ids=case_ids)
def test_a_statement_after_the_end_of_a_transaction(database, case):
    assert mismatches(database, [case]) == []


def test_rows_run_one_by_one_after_the_end_of_a_transaction(run_python):
    # An InterBase server's batches run row by row in a savepoint.
    out = in_own_process(run_python, """
        import test_statement_owner as t
        con.close()
        database = make_database()
        found = t.mismatches(database, [c for c in t.CASES if c[0] == "rows"])
        print(repr(found).replace(" ", "") if found else "ok")
    """, "interbase")
    assert out == ["ok"]


# ---- the row count of a statement that fails before it runs ----

FAILURES = {
    "unknown table": lambda cur, t: cur.execute("UPDATE NO_SUCH_TABLE SET A = 1"),
    "too few values": lambda cur, t: cur.execute("UPDATE %s SET B = ? WHERE A = ?" % t, ("x",)),
    "too many values": lambda cur, t: cur.execute("UPDATE %s SET B = ? WHERE A = ?" % t,
                                                  ("x", 1, 2)),
    "a row of another length": lambda cur, t: cur.executemany(
        "UPDATE %s SET B = ? WHERE A = ?" % t, [("x", 1), ("y",)]),
    "an unknown procedure": lambda cur, t: cur.callproc("NO_SUCH_PROCEDURE", (1,)),
    "the same select with too few values": lambda cur, t: cur.execute(
        "SELECT A FROM %s WHERE A > ?" % t),
    "a failing execution": lambda cur, t: cur.execute("INSERT INTO %s (A) VALUES (?)" % t,
                                                      ("not a number",)),
}

# The statement before: its count read, left pending, or a select's rows.
BEFORE = {
    "count read": lambda cur, t: cur.execute("UPDATE %s SET B = B WHERE A > ?" % t, (3,)),
    "count pending": lambda cur, t: cur.execute("UPDATE %s SET B = B WHERE A > ?" % t, (3,)),
    "select": lambda cur, t: cur.execute("SELECT A FROM %s WHERE A > ?" % t, (3,)),
    "batch": lambda cur, t: cur.executemany("UPDATE %s SET B = B WHERE A = ?" % t,
                                            [(i,) for i in range(4, 11)]),
}


@pytest.fixture(name="counted")
def counted_fixture(con):
    from conftest import new_table
    return new_table(con, rows=["%d, 'r%d'" % (i, i) for i in range(1, 11)], prefix="SOC")


@pytest.mark.parametrize("before", sorted(BEFORE))
@pytest.mark.parametrize("failure", sorted(FAILURES))
def test_a_failed_statement_has_no_row_count(con, counted, failure, before):
    cur = con.cursor()
    BEFORE[before](cur, counted)
    if before != "count pending":
        assert cur.rowcount == 7
    with pytest.raises(interbase.Error):
        FAILURES[failure](cur, counted)
    assert cur.rowcount == -1
    assert cur.rowcount == -1
    # The cursor runs on.
    cur.execute("UPDATE %s SET B = B WHERE A < ?" % counted, (3,))
    assert cur.rowcount == 2
