# What the cursor keeps from one execution or fetch to the next: how rows
# bind to a statement's parameters and how a result's columns are read. Each
# is made again as soon as the statement, its names, the result or the row
# type change, so that no row is bound or read by an earlier plan.
import re

import pytest

import interbase
from conftest import new_table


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


def test_a_description_emptied_by_its_init_is_made_again(con, table):
    cur = con.cursor()
    sql = "SELECT A, B FROM %s" % table
    cur.execute(sql)
    expected = [tuple(d) for d in cur.description]
    cur.description[1].__init__()
    assert tuple(cur.description[1])[0] == ""
    cur.execute(sql)
    assert [tuple(d) for d in cur.description] == expected
