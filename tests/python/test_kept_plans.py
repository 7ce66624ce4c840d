# What the cursor keeps from one execution or fetch to the next: how rows
# bind to a statement's parameters and how a result's columns are read. Each
# is made again as soon as the statement, its names, the result or the row
# type change, so that no row is bound or read by an earlier plan.
import re

import pytest

import interbase
import server_support
from conftest import client_library, new_table


@pytest.fixture(name="con")
def con_fixture(utf8_con):
    return utf8_con


@pytest.fixture(name="table")
def table_fixture(con):
    return new_table(con, "A INTEGER, B INTEGER", prefix="KP")


def refused(message):
    return pytest.raises(interbase.OperationalError, match="^%s$" % re.escape(message))


def test_rows_bind_by_the_names_of_the_statement_they_are_given_to(con, table):
    cur = con.cursor()
    insert = "INSERT INTO %s (A, B) VALUES (%%s)" % table
    cur.execute(insert % ":x, :y", {"x": 1, "y": 2})
    cur.execute(insert % ":x, :y", (3, 4))
    cur.execute(insert % ":x, :y", {"y": 6, "x": 5})
    cur.execute(insert % ":y, :x", {"x": 8, "y": 7})
    cur.execute(insert % ":p, :q", {"p": 9, "q": 10})
    with refused("parameter `x` not found"):
        cur.execute(insert % ":p, :q", {"x": 0, "q": 0})
    cur.execute(insert % ":p, :p", {"P": 11})
    with refused("parameter names `p` and `P` differ only in case"):
        cur.execute(insert % ":p, :P", {"p": 0})
    # Given in order, the same statement's values are no question of names.
    cur.execute(insert % ":p, :P", (13, 14))
    with refused("parameter names `p` and `P` differ only in case"):
        cur.execute(insert % ":p, :P", {"p": 0, "P": 0})
    cur.execute(insert % ":p, :q", {"q": 16, "p": 15})
    with refused("incorrect number of parameter values"):
        cur.execute(insert % ":p, :q")
    cur.execute(insert % "17, :q", {"q": 18})
    with refused("parameter `p` not found"):
        cur.execute(insert % "19, :q", {"p": 0})
    cur.execute("SELECT A, B FROM %s ORDER BY A" % table)
    assert cur.fetchall() == [(1, 2), (3, 4), (5, 6), (7, 8), (9, 10), (11, 11), (13, 14),
                              (15, 16), (17, 18)]


@pytest.mark.parametrize("many", [False, True])
def test_rows_by_name_and_in_order_take_turns_on_one_statement(con, table, many):
    cur = con.cursor()
    insert = "INSERT INTO %s (A, B) VALUES (:a, :b)" % table
    rows = [{"a": 1, "b": 2}, (3, 4), {"B": 6, "A": 5}, [7, 8]]
    for row in rows:
        if many:
            cur.executemany(insert, [row, row])
        else:
            cur.execute(insert, row)
    cur.execute("SELECT A, B FROM %s ORDER BY A" % table)
    expected = [(1, 2), (3, 4), (5, 6), (7, 8)]
    assert cur.fetchall() == [r for r in expected for _ in range(2 if many else 1)]


def test_one_result_read_in_every_row_type_in_turn(con, table):
    cur = con.cursor()
    cur.executemany("INSERT INTO %s (A, B) VALUES (?, ?)" % table,
                    [(n, n * 10) for n in range(1, 7)])
    cur.execute("SELECT A, B FROM %s ORDER BY A" % table)
    read = []
    for rowtype in ("dict", "tuple", "list", "dict", "dict", "tuple"):
        cur.rowtype = rowtype
        read.append(cur.fetchone())
    assert read == [{"A": 1, "B": 10}, (2, 20), [3, 30], {"A": 4, "B": 40}, {"A": 5, "B": 50},
                    (6, 60)]
    # A new result of as many columns under other names.
    cur.rowtype = "dict"
    cur.execute("SELECT B AS C, A AS D FROM %s WHERE A < 3 ORDER BY A" % table)
    assert [row for row in cur] == [{"C": 10, "D": 1}, {"C": 20, "D": 2}]
    cur.execute("SELECT A AS C FROM %s WHERE A = 3" % table)
    assert cur.fetchone() == {"C": 3}
    cur.rowtype = "tuple"
    cur.execute("SELECT A, B, A + B FROM %s WHERE A = 4" % table)
    assert cur.fetchall() == [(4, 40, 44)]


def test_a_text_prepared_again_binds_its_markers_as_scanned_each_time(con, table):
    # The scan of a text set again unchanged is replayed, not run: markers,
    # their order and a text between them must come out as a new scan's.
    cur = con.cursor()
    cur.execute("INSERT INTO %s (A, B) VALUES (1, 2)" % table)
    cur.execute("INSERT INTO %s (A, B) VALUES (3, 4)" % table)
    forward = "SELECT A, B FROM %s WHERE A = :a AND B = :b" % table
    backward = "SELECT A, B FROM %s WHERE B = :b AND A = :a" % table
    positional = "SELECT A, B FROM %s WHERE A = ? AND B = ?" % table
    for _ in range(2):
        for sql, params, expected in [
                (forward, {"a": 1, "b": 2}, [(1, 2)]),
                (forward, {"b": 4, "a": 3}, [(3, 4)]),
                (backward, (4, 3), [(3, 4)]),
                (backward, {"a": 1, "b": 2}, [(1, 2)]),
                (positional, (3, 4), [(3, 4)]),
                (forward, (1, 2), [(1, 2)])]:
            cur.execute(sql, params)
            assert cur.fetchall() == expected
    with refused("parameter `c` not found"):
        cur.execute(forward, {"a": 1, "c": 2})
    cur.execute(forward, {"a": 1, "b": 2})
    assert cur.fetchall() == [(1, 2)]


def test_a_text_prepared_again_after_its_table_changed_describes_the_new_columns(con, table):
    # Names made unique are kept for the same fields only: a column renamed
    # under the same statement text is described afresh.
    cur = con.cursor()
    cur.execute("INSERT INTO %s (A, B) VALUES (1, 2)" % table)
    con.commit()
    sql = "SELECT A, B, A AS B FROM %s" % table
    for _ in range(2):
        cur.execute(sql)
        assert [d[0] for d in cur.description] == ["A", "B", "B_1"]
        assert cur.fetchall() == [(1, 2, 1)]
    cur.execute("ALTER TABLE %s ALTER COLUMN B TO C" % table)
    con.commit()
    cur.execute("SELECT A, C AS A, C FROM %s" % table)
    assert [d[0] for d in cur.description] == ["A", "A_1", "C"]
    sql = "SELECT * FROM %s" % table
    cur.execute(sql)
    assert [d[0] for d in cur.description] == ["A", "C"]
    cur.execute("ALTER TABLE %s ALTER COLUMN C TO A2" % table)
    con.commit()
    cur.execute(sql)
    assert [d[0] for d in cur.description] == ["A", "A2"]
    assert cur.fetchall() == [(1, 2)]


@pytest.mark.parametrize("column, change", [
    ("B INTEGER", "ALTER COLUMN B TYPE BIGINT"),
    ("B VARCHAR(10)", "ALTER COLUMN B TYPE VARCHAR(20)"),
    ("B CHAR(5)", "ALTER COLUMN B TYPE CHAR(8)"),
    ("B INTEGER", "ALTER COLUMN B SET NOT NULL"),
    ("B INTEGER", "ALTER COLUMN B TO C"),
])
def test_a_text_prepared_again_after_a_column_changed_describes_it_anew(con, column, change):
    # The description of a text prepared again is kept while its fields read
    # the same; a column's type, length, nullability or name changed
    # under the same text gives the description a new cursor would give.
    table = new_table(con, "A INTEGER, " + column, rows=["1, 2"], prefix="KD")
    sql = "SELECT * FROM %s" % table
    cur = con.cursor()

    def described():
        return [tuple(d) for d in cur.description]

    cur.execute(sql)
    before = described()
    cur.execute(sql)
    assert described() == before
    cur.execute("ALTER TABLE %s %s" % (table, change))
    con.commit()
    cur.execute(sql)
    fresh = con.cursor()
    fresh.execute(sql)
    assert described() == [tuple(d) for d in fresh.description] != before
    assert [list(r) for r in cur.fetchall()] == [list(r) for r in fresh.fetchall()]


def test_an_items_init_leaves_the_kept_description_whole(con, table):
    # An item is a tuple, which nothing changes: the same statement run
    # again hands out the same description.
    cur = con.cursor()
    sql = "SELECT A, B FROM %s" % table
    cur.execute(sql)
    first = cur.description
    expected = [tuple(d) for d in first]
    cur.description[1].__init__()
    assert tuple(cur.description[1]) == expected[1]
    cur.execute(sql)
    assert cur.description is first
    assert [tuple(d) for d in cur.description] == expected


# ---- a kept statement and a change of definitions ----
#
# A statement that is not a result (EXECUTE PROCEDURE, INSERT or UPDATE ...
# RETURNING, the block of an executemany) stays prepared from one execution
# to the next. A change of definitions made by a statement of the same
# connection (autocommit's commit of it keeps the statements) must leave it
# giving exactly what a new cursor gives: row, description and error class.
# The expectation is a new cursor's answer at the same moment, never a
# value written here.

_kept_names = iter(range(1, 100000))

PROCEDURE = "CREATE PROCEDURE {p} (X INTEGER) RETURNS (Y INTEGER) AS BEGIN Y = X * 2; END"
NEW_OUTPUTS = "(X INTEGER) RETURNS (Y INTEGER, W INTEGER) AS BEGIN Y = X * 3; W = 7; END"
TABLE = "CREATE TABLE {t} (ID INTEGER, B VARCHAR(10))"

# What changes: the object it is made on, the statement.
CHANGES = {
    "alter procedure": ("procedure", "ALTER PROCEDURE {p} " + NEW_OUTPUTS),
    "create or alter": ("procedure", "CREATE OR ALTER PROCEDURE {p} " + NEW_OUTPUTS),
    "recreate procedure": ("procedure", "RECREATE PROCEDURE {p} (X INTEGER) RETURNS "
                           "(Y VARCHAR(12)) AS BEGIN Y = 'r' || X; END"),
    "widen": ("table", "ALTER TABLE {t} ALTER B TYPE VARCHAR(20)"),
    "add column": ("table", "ALTER TABLE {t} ADD C INTEGER DEFAULT 5"),
    "drop column": ("table", "ALTER TABLE {t} DROP B"),
    "recreate table": ("table", "RECREATE TABLE {t} (ID INTEGER, B VARCHAR(20), C INTEGER)"),
}

# The kept statements: the object they use, how one runs.
LONG = "fifteen letters"  # too long before the widening, not after


def run_procedure(cur, names, first):
    cur.execute("EXECUTE PROCEDURE %s ?" % names["p"], (2,))


def run_insert(cur, names, first):
    cur.execute("INSERT INTO %s VALUES (?, ?) RETURNING ID, B" % names["t"],
                (7, "short" if first else LONG))


def run_update(cur, names, first):
    cur.execute("UPDATE %s SET B = ? WHERE ID = 1 RETURNING ID, B" % names["t"],
                ("short" if first else LONG,))


def run_block(cur, names, first):
    cur.executemany("INSERT INTO %s VALUES (?, ?)" % names["t"],
                    [(8, "short" if first else LONG), (9, "b")])


KEPT = {"procedure": [run_procedure],
        "table": [run_insert, run_update, run_block]}


def outcome(cur, run, names, first=False):
    """What running the statement gives on cur: the rows, the description,
    the row count; or the class of the error."""
    try:
        run(cur, names, first)
    except interbase.Error as error:
        return ("error", type(error).__name__)
    rows = cur.fetchall() if cur.description else None
    description = [tuple(d) for d in cur.description] if cur.description else None
    return (rows, description, cur.rowcount)


# New objects not yet used, by connection string and kind.
_kept_stock = {}


def kept_objects(text, kind):
    """New objects of the kind, made by a connection of their own (a few at
    a time), closed before they are used: the server refuses a change of an
    object that another attachment has used."""
    stock = _kept_stock.setdefault((text, kind), [])
    if not stock:
        stock.extend(make_kept_objects(text, kind, 16))
    return stock.pop(0)


def make_kept_objects(text, kind, count):
    made = []
    for _ in range(count):
        n = next(_kept_names)
        made.append({"p": "KEPT_P%d" % n, "t": "KEPT_T%d" % n})
    setup = interbase.connect(text)
    try:
        cur = setup.cursor()
        for names in made:
            cur.execute((PROCEDURE if kind == "procedure" else TABLE).format(**names))
        setup.commit()
        if kind == "table":
            for names in made:
                cur.execute("INSERT INTO %s VALUES (1, 'one')" % names["t"])
            setup.commit()
    finally:
        setup.close()
    return made


def change_definitions(con, kept_cursor, road, ddl):
    if road == "same cursor":
        kept_cursor.execute(ddl)
    elif road == "executemany":
        con.cursor().executemany(ddl, [()])
    else:
        con.cursor().execute(ddl)


def run_kept_case(text, change, run, road, autocommit, end=None):
    """Keeps the statement on a cursor, changes the definitions on the road
    given (then ends the transaction as `end` says), runs the kept statement
    again, and answers what it gave and what a new cursor gives right after."""
    kind, ddl = CHANGES[change]
    names = kept_objects(text, kind)
    con = interbase.connect(text)
    try:
        con.autocommit = autocommit
        kept = con.cursor()
        # Twice: the second execution runs the statement as it was kept.
        for _ in range(2):
            assert outcome(kept, run, names, first=True)[0] != "error"
        change_definitions(con, kept, road, ddl.format(**names))
        if end == "commit()":
            con.commit()
        elif end == "rollback()":
            con.rollback()
        elif end is not None:
            con.cursor().execute(end)
        got = outcome(kept, run, names)
        expected = outcome(con.cursor(), run, names)
        return got, expected
    finally:
        con.close()


KEPT_CASES = [(change, run) for change, (kind, _) in CHANGES.items() for run in KEPT[kind]]
ROADS = ["another cursor", "same cursor", "executemany"]


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "manual"])
@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("change, run", KEPT_CASES,
                         ids=["%s-%s" % (c, r.__name__[4:]) for c, r in KEPT_CASES])
def test_a_kept_statement_after_a_change_of_definitions_gives_what_a_new_cursor_gives(
        base, change, run, road, autocommit):
    got, expected = run_kept_case(base, change, run, road, autocommit)
    assert got == expected


# After the change, the transaction ended each way (autocommit off): by the
# methods, and by statements, whose RETAIN forms keep the statements
# prepared since the change.
@pytest.mark.parametrize("end", ["commit()", "rollback()", "COMMIT", "ROLLBACK", "COMMIT RETAIN",
                                 "ROLLBACK RETAIN"])
@pytest.mark.parametrize("change, run", [("widen", run_insert), ("alter procedure", run_procedure),
                                         ("add column", run_block)],
                         ids=["widen-insert", "alter-procedure", "add-column-block"])
def test_a_kept_statement_after_a_change_and_the_end_of_its_transaction(base, change, run, end):
    got, expected = run_kept_case(base, change, run, "another cursor", False, end)
    assert got == expected


@pytest.mark.parametrize("end", ["COMMIT RETAIN", "ROLLBACK RETAIN"])
def test_a_kept_statement_prepared_between_a_change_and_its_retaining_end(base, end):
    # Prepared while the change is not yet committed, the statements are
    # kept by the RETAIN form of the end that commits the change or takes it
    # back: they are prepared again after it.
    kind, ddl = CHANGES["widen"]
    names = kept_objects(base, kind)
    con = interbase.connect(base)
    try:
        con.autocommit = False
        runs = (run_insert, run_update, run_block)
        kept = {run: con.cursor() for run in runs}
        con.cursor().execute(ddl.format(**names))
        for run in runs:
            assert outcome(kept[run], run, names) == outcome(con.cursor(), run, names)
        con.cursor().execute(end)
        for run in runs:
            assert outcome(kept[run], run, names) == outcome(con.cursor(), run, names), \
                run.__name__
    finally:
        con.close()


def test_a_failed_change_leaves_kept_statements_giving_what_a_new_cursor_gives(base):
    names = kept_objects(base, "table")
    con = interbase.connect(base)
    try:
        kept = con.cursor()
        outcome(kept, run_insert, names, first=True)
        with pytest.raises(interbase.Error):
            con.cursor().execute("ALTER TABLE %s DROP NO_SUCH_COLUMN" % names["t"])
        assert outcome(kept, run_insert, names) == outcome(con.cursor(), run_insert, names)
        # A change whose second row fails: the first is taken back with it.
        with pytest.raises(interbase.Error):
            con.cursor().executemany("ALTER TABLE %s ADD D INTEGER" % names["t"], [(), ()])
        assert outcome(kept, run_insert, names) == outcome(con.cursor(), run_insert, names)
    finally:
        con.close()


# A change of definitions made, through another cursor, by the generator
# feeding executemany comes before the call, whose rows are drawn first: the
# statement the cursor keeps is prepared again, and its rows meet the
# definitions as a new cursor's rows do, on both roads (a block, and row by
# row for RETURNING). (Without autocommit the change reaches the rows once
# committed: until then a new cursor's long value is refused too.)
@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "manual"])
@pytest.mark.parametrize("returning", ["", " RETURNING ID"], ids=["block", "row-by-row"])
def test_a_change_made_while_executemanys_rows_are_drawn_comes_first(base, returning,
                                                                      autocommit):
    names = kept_objects(base, "table")
    con = interbase.connect(base)

    def ran(cur, rows):
        try:
            cur.executemany(insert, rows)
        except interbase.Error as error:
            return type(error).__name__
        return cur.rowcount

    try:
        con.autocommit = autocommit
        cur, other = con.cursor(), con.cursor()
        insert = "INSERT INTO %s VALUES (?, ?)%s" % (names["t"], returning)
        assert ran(cur, [(2, "short")]) == 1
        met = []

        def rows():
            yield (3, "short")
            other.execute(CHANGES["widen"][1].format(**names))
            met.append("widened")
            yield (4, LONG)

        drawn = ran(cur, rows())
        assert met == ["widened"]
        fresh = ran(con.cursor(), [(5, "short"), (6, LONG)])
        assert drawn == fresh == (2 if autocommit else "IBCOperationalError")
        check = con.cursor()
        check.execute("SELECT ID FROM %s ORDER BY ID" % names["t"])
        assert [row[0] for row in check.fetchall()] == [1, 2] + ([3, 4, 5, 6] if autocommit
                                                                 else [])
    finally:
        con.close()


def test_a_result_being_read_outlives_a_change_on_another_cursor(base):
    # Its rows were fetched at the execute: the cursor's statement goes with
    # the change, the rows stay to be read.
    names = kept_objects(base, "table")
    con = interbase.connect(base)
    try:
        reader = con.cursor()
        reader.executemany("INSERT INTO %s VALUES (?, ?)" % names["t"], [(2, "two"), (3, "three")])
        reader.execute("SELECT ID, B FROM %s ORDER BY ID" % names["t"])
        assert reader.fetchone() == (1, "one")
        con.cursor().execute(CHANGES["widen"][1].format(**names))
        assert reader.fetchall() == [(2, "two"), (3, "three")]
        assert reader.rowcount == 3
    finally:
        con.close()


def test_another_connections_change_is_refused_while_a_kept_statement_holds_the_object(base):
    # The connection forgets its own statements for its own changes; another
    # connection's change is the server's to refuse while one holds the
    # object, and goes through once none does.
    names = kept_objects(base, "procedure")
    change = CHANGES["alter procedure"][1].format(**names)
    holder = interbase.connect(base)
    other = interbase.connect(base)
    try:
        kept = holder.cursor()
        run_procedure(kept, names, True)
        with pytest.raises(interbase.OperationalError, match='PROCEDURE "%s" is in use' % names["p"]):
            other.cursor().execute(change)
        holder.close()
        other.cursor().execute(change)
        fresh = other.cursor()
        run_procedure(fresh, names, False)
        assert [d[0] for d in fresh.description] == ["Y", "W"]
    finally:
        other.close()
        try:
            holder.close()
        except interbase.InterfaceError:
            pass


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "manual"])
def test_a_kept_statement_runs_as_prepared_after_another_connections_drop_and_add(base,
                                                                                 autocommit):
    # Another connection's change reaches a kept statement only when it is
    # prepared again (here at commit(); the commits of autocommit do not):
    # until then the server runs it as prepared, storing NULL in the column
    # added back whatever it is given, and the module measures a value
    # against the room the column had.
    names = kept_objects(base, "table")
    holder = interbase.connect(base)
    other = interbase.connect(base)
    try:
        holder.autocommit = autocommit
        kept = holder.cursor()
        insert = "INSERT INTO %s (ID, B) VALUES (?, ?)" % names["t"]
        kept.execute(insert, (2, "two"))
        change = other.cursor()
        change.execute("ALTER TABLE %s DROP B" % names["t"])
        other.commit()
        change.execute("ALTER TABLE %s ADD B VARCHAR(20)" % names["t"])
        other.commit()
        kept.execute(insert, (3, "three"))
        with pytest.raises(interbase.OperationalError, match="the parameter holds at most 10 "):
            kept.execute(insert, (4, LONG))
        kept.execute(insert, (5, "five"))
        holder.commit()
        kept.execute(insert, (6, LONG))
        holder.commit()
        change.execute("SELECT ID, B FROM %s ORDER BY ID" % names["t"])
        assert change.fetchall() == [(1, None), (2, None), (3, None), (5, None), (6, LONG)]
    finally:
        holder.close()
        other.close()


# Over TCP, a server of the tests' own: one case of each change.
TCP_CASES = [
    ("alter procedure", run_procedure, "another cursor", True),
    ("create or alter", run_procedure, "executemany", False),
    ("recreate procedure", run_procedure, "same cursor", True),
    ("widen", run_insert, "another cursor", True),
    ("add column", run_block, "executemany", True),
    ("drop column", run_update, "another cursor", False),
    ("recreate table", run_block, "another cursor", True),
]


@pytest.fixture(scope="module", name="server_text")
def server_text_fixture():
    for server in server_support.serving("kept.fdb"):
        yield "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
            server.db, server_support.USER, server_support.PASSWORD, client_library())


@pytest.mark.parametrize("change, run, road, autocommit", TCP_CASES,
                         ids=["-".join([c, r.__name__[4:], road, "autocommit" if a else "manual"])
                              for c, r, road, a in TCP_CASES])
def test_over_tcp_a_kept_statement_after_a_change_gives_what_a_new_cursor_gives(
        server_text, change, run, road, autocommit):
    got, expected = run_kept_case(server_text, change, run, road, autocommit)
    assert got == expected
