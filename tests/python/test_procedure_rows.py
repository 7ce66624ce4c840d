# Whether the values a statement hands back in its output message are a row
# is the statement's kind: EXECUTE PROCEDURE always gives its one row, also
# when every output is NULL; INSERT, UPDATE or DELETE ... RETURNING gives one
# when it touched a row, also when every value it returns is NULL. The same
# on every read road, on a kept statement, after a row with values and
# after none, embedded and over TCP.
import datetime

import pytest

import interbase
import server_support
from conftest import client_library

_names = iter(range(1, 1000000))

# How a cursor's rows are read, each until there are none left.
READS = {
    "fetchone": lambda cur: list(iter(cur.fetchone, None)),
    "fetchmany": lambda cur: cur.fetchmany(3) + cur.fetchmany(3),
    "fetchall": lambda cur: cur.fetchall() + cur.fetchall(),
    "iteration": lambda cur: list(cur),
}

# Item 1 has a price; no item 404 exists, so its procedure's outputs stay
# NULL. Item 2's price is NULL: the UPDATE that touches it returns NULLs.
SETUP = [
    "CREATE TABLE {t} (ID INTEGER NOT NULL PRIMARY KEY, PRICE NUMERIC(9,2), NOTE VARCHAR(10))",
    "CREATE PROCEDURE {t}_PRICE (ID INTEGER) RETURNS (PRICE NUMERIC(9,2)) AS BEGIN "
    "SELECT PRICE FROM {t} WHERE ID = :ID INTO :PRICE; END",
    "CREATE PROCEDURE {t}_BOTH (ID INTEGER) RETURNS (PRICE NUMERIC(9,2), NOTE VARCHAR(10)) "
    "AS BEGIN SELECT PRICE, NOTE FROM {t} WHERE ID = :ID INTO :PRICE, :NOTE; END",
]
ROWS = [(1, 2.5, "one"), (2, None, None)]

# A statement, and per key the rows it gives and its rowcount.
STATEMENTS = {
    "procedure": ("EXECUTE PROCEDURE {t}_PRICE (?)",
                  {1: ([(2.5,)], 1), 404: ([(None,)], 1)}),
    "procedure of two outputs": ("EXECUTE PROCEDURE {t}_BOTH (?)",
                                 {1: ([(2.5, "one")], 1), 404: ([(None, None)], 1)}),
    "update returning": ("UPDATE {t} SET NOTE = NOTE WHERE ID = ? RETURNING PRICE",
                         {1: ([(2.5,)], 1), 2: ([(None,)], 1), 404: ([], 0)}),
    "delete returning": ("DELETE FROM {t} WHERE ID = ? AND ID < 0 RETURNING PRICE, NOTE",
                         {404: ([], 0), 2: ([], 0)}),
}

# The keys each statement runs with, in turn on one cursor: a fresh
# statement, the same statement kept, and each after the other.
ORDERS = {
    "procedure": [[404], [404, 404], [1, 404], [404, 1, 404]],
    "procedure of two outputs": [[404], [1, 404, 404]],
    "update returning": [[404], [2], [1, 404, 2], [404, 404, 1]],
    "delete returning": [[404, 2]],
}
CASES = [(s, o) for s in sorted(STATEMENTS) for o in ORDERS[s]]


def make_objects(con):
    table = "PR%d" % next(_names)
    cur = con.cursor()
    for ddl in SETUP:
        cur.execute(ddl.format(t=table))
    con.commit()
    cur.executemany("INSERT INTO %s (ID, PRICE, NOTE) VALUES (?, ?, ?)" % table, ROWS)
    con.commit()
    return table


def as_rowtype(rows, rowtype, names):
    if rowtype == "list":
        return [list(r) for r in rows]
    if rowtype == "dict":
        return [dict(zip(names, r)) for r in rows]
    return rows


def run_case(con, table, statement, order, read, rowtype):
    """What each run of the statement gave (rows read, rowcount) against
    what it should have."""
    sql, gives = STATEMENTS[statement]
    cur = con.cursor()
    cur.rowtype = rowtype
    seen, want = [], []
    for key in order:
        cur.execute(sql.format(t=table), (key,))
        names = [d[0] for d in cur.description]
        seen.append((key, READS[read](cur), cur.rowcount))
        rows, count = gives[key]
        want.append((key, as_rowtype(rows, rowtype, names), count))
    return seen, want


# The statements leave the table as it was: one set of objects serves all.
@pytest.fixture(scope="module", name="objects")
def objects_fixture(database):
    con = interbase.connect("Database=%s;Client Library=%s" % (database, client_library()))
    try:
        yield make_objects(con)
    finally:
        con.close()


@pytest.mark.parametrize("rowtype", ["tuple", "dict"])
@pytest.mark.parametrize("read", sorted(READS))
@pytest.mark.parametrize("statement, order", CASES, ids=repr)
def test_a_row_of_nulls_is_read_by_the_statement_kind(con, objects, statement, order, read,
                                                      rowtype):
    seen, want = run_case(con, objects, statement, order, read, rowtype)
    assert seen == want


# callproc hands back the inputs followed by the outputs (None where the
# procedure has no parameters at all), of a selectable procedure its first
# row, and leaves no rows to fetch.
CALLS = [
    ("{t}_BOTH", (404,), (404, None, None)),
    ("{t}_BOTH", (1,), (1, 2.5, "one")),
    ("{t}_PRICE", (404,), (404, None)),
    ("{t}_IN", (7,), (7,)),
    ("{t}_NONE", None, None),
    ("{t}_OUT", None, (2.5,)),
    ("{t}_ROWS", (3,), (3, 4)),
]
CALL_SETUP = [
    "CREATE PROCEDURE {t}_IN (ID INTEGER) AS BEGIN UPDATE {t} SET NOTE = NOTE WHERE ID = :ID; END",
    "CREATE PROCEDURE {t}_NONE AS BEGIN UPDATE {t} SET NOTE = NOTE; END",
    "CREATE PROCEDURE {t}_OUT RETURNS (PRICE NUMERIC(9,2)) AS BEGIN "
    "SELECT PRICE FROM {t} WHERE ID = 1 INTO :PRICE; END",
    "CREATE PROCEDURE {t}_ROWS (N INTEGER) RETURNS (M INTEGER) AS BEGIN "
    "M = N + 1; SUSPEND; M = N + 2; SUSPEND; END",
]


def test_callproc_gives_the_inputs_then_the_outputs_and_no_rows(con):
    table = make_objects(con)
    cur = con.cursor()
    for ddl in CALL_SETUP:
        cur.execute(ddl.format(t=table))
    con.commit()
    for name, params, result in CALLS:
        name = name.format(t=table)
        got = cur.callproc(name) if params is None else cur.callproc(name, params)
        assert got == result, name
        assert cur.description is None
        with pytest.raises(interbase.ProgrammingError, match="does not return rows"):
            cur.fetchone()
    cur.execute("SELECT M FROM %s_ROWS (3)" % table)
    assert cur.fetchall() == [(4,), (5,)]


# callproc hands the inputs back as they were given, the very objects,
# whatever typecast is in force (a typecast reads what the server returns,
# which an input is not, also one named after an input); the outputs read as
# EXECUTE PROCEDURE's row reads under the same typecast.
ECHO = ("CREATE PROCEDURE {t} (A INTEGER, D DATE, B BLOB SUB_TYPE 0) "
        "RETURNS (X INTEGER, Y VARCHAR(10), E DATE) AS BEGIN X = A + 1; Y = 'ten'; E = D; END")
TYPECASTS = [(), (interbase.STRING, int), (interbase.NUMBER, str), ("A", str),
             (interbase.DATETIME, str), ({"A": str, "D": int, "X": str},), ("B", bytes)]
INPUTS = [(2.5, "2024-01-02", b"x"), (2, datetime.date(2024, 1, 2), interbase.Binary(b"y")),
          ("7", None, "z"), (None, datetime.datetime(2024, 1, 2, 3, 4), None)]


@pytest.mark.parametrize("typecast", TYPECASTS, ids=["none", "STRING int", "NUMBER str",
                                                     "A str", "DATETIME str", "dict", "B bytes"])
def test_callproc_gives_the_inputs_as_given(con, typecast):
    name = "PR%d_ECHO" % next(_names)
    con.cursor().execute(ECHO.format(t=name))
    con.commit()
    cur = con.cursor()
    if typecast:
        cur.addtypecast(*typecast)
    for inputs in INPUTS:
        got = cur.callproc(name, inputs)
        assert all(value is given for value, given in zip(got, inputs)), (inputs, got)
        cur.execute("EXECUTE PROCEDURE %s (?, ?, ?)" % name, inputs)
        assert got[len(inputs):] == cur.fetchone(), inputs
    con.rollback()


@pytest.fixture(scope="module", name="server_text")
def server_text_fixture():
    for server in server_support.serving("procrows.fdb"):
        yield "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
            server.db, server_support.USER, server_support.PASSWORD, client_library())


@pytest.mark.parametrize("read", sorted(READS))
def test_over_tcp(server_text, read):
    con = interbase.connect(server_text)
    try:
        table = make_objects(con)
        for statement, order in CASES:
            for rowtype in ("tuple", "dict"):
                seen, want = run_case(con, table, statement, order, read, rowtype)
                assert seen == want, (statement, order, rowtype)
        assert con.cursor().callproc(table + "_PRICE", (404,)) == (404, None)
    finally:
        con.close()
