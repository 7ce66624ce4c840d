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
