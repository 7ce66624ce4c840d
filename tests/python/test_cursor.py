# The cursor type against the engine: creation, states and representation,
# attributes, close, the argument forms of execute, executemany, callproc and
# setinputsizes, parameter binding and what reaches the database.
import array
import datetime
import sys

import pytest

import interbase
from conftest import client_library, make_database, new_table


def count_rows(base, table):
    """The rows of a table as a second connection sees them: the row count of
    an UPDATE that changes nothing, undone again."""
    other = interbase.connect(base, Autocommit=False)
    try:
        cur = other.cursor()
        cur.execute("UPDATE %s SET A = A" % table)
        return cur.rowcount
    finally:
        other.close()


# ---- creation, states, attributes ----

def test_a_new_cursor_is_new_and_a_closed_one_closed(con):
    cur = con.cursor()
    assert repr(cur).endswith("; cursor state: NEW>")
    assert cur.arraysize == 1
    assert cur.description is None
    assert cur.rowcount == -1
    assert cur.lastrowid is None
    assert cur.connection is con
    cur.close()
    assert repr(cur).endswith("; cursor state: CLOSED>")
    with pytest.raises(interbase.InterfaceError, match="the cursor already closed"):
        cur.close()
    assert cur.rowcount == -1


def test_methods_of_a_closed_cursor_raise(con):
    cur = con.cursor()
    cur.close()
    for call in (lambda: cur.execute("SELECT 1 FROM RDB$DATABASE"),
                 lambda: cur.executemany("x", []),
                 lambda: cur.callproc("P"),
                 lambda: cur.setinputsizes(1),
                 lambda: cur.setoutputsize(1),
                 lambda: setattr(cur, "rowtype", "dict")):
        with pytest.raises(interbase.InterfaceError, match="the cursor already closed"):
            call()


def test_closing_the_connection_closes_its_cursors(base):
    con = interbase.connect(base)
    first, second = con.cursor(), con.cursor()
    con.close()
    assert repr(first).endswith("CLOSED>") and repr(second).endswith("CLOSED>")
    assert first.connection is None
    with pytest.raises(interbase.InterfaceError, match="the cursor already closed"):
        second.execute("SELECT 1 FROM RDB$DATABASE")


def test_a_cursor_keeps_its_connection(base):
    cur = interbase.connect(base).cursor()
    cur.execute("SELECT 1 FROM RDB$DATABASE")
    assert cur.fetchall() == [(1,)]
    assert repr(cur.connection).endswith("connected=True>")
    # The connection instance stays the cursor's: a later cursor of it works.
    assert cur.connection.cursor().execute("SELECT 2 FROM RDB$DATABASE").fetchone() == (2,)


def test_the_connection_goes_when_neither_caller_nor_cursor_holds_it(base):
    """Work left open by a connection that only a cursor held ends with the
    cursor: its row lock is gone, and another connection's NOWAIT update of
    the row no longer meets it. A closed cursor holds its connection no
    longer."""
    setup = interbase.connect(base)
    table = new_table(setup, "A INTEGER", ["1"])
    setup.commit()
    setup.close()

    def other_updates():
        other = interbase.connect(base, Autocommit=False)
        try:
            other.cursor().execute("UPDATE %s SET A = 3" % table)
            return True
        except interbase.DatabaseError:
            return False
        finally:
            other.close()

    for release in ("del", "close"):
        cur = interbase.connect(base, Autocommit=False).cursor()
        cur.execute("UPDATE %s SET A = 2" % table)
        assert not other_updates(), release
        if release == "close":
            cur.close()
        else:
            del cur
        assert other_updates(), release


def test_a_cursor_on_a_closed_connection_is_refused(base):
    con = interbase.connect(base)
    cursor_type = type(con.cursor())
    con.close()
    with pytest.raises(interbase.InterfaceError, match="connection is closed"):
        con.cursor()
    with pytest.raises(interbase.InterfaceError, match="connection is closed"):
        cursor_type(con)


def test_a_second_init_is_refused(con):
    cur = con.cursor()
    with pytest.raises(interbase.ProgrammingError):
        cur.__init__(con)
    assert repr(cur).endswith("NEW>")


def test_the_cursor_type_wants_a_connection(con):
    cursor_type = type(con.cursor())
    with pytest.raises(TypeError):
        cursor_type("not a connection")


@pytest.mark.parametrize("value, expected", [
    ("dict", dict), (" DiCt ", dict), ("list", list), ("TUPLE", tuple),
    (dict, dict), (list, list), (tuple, tuple)])
def test_rowtype_takes_names_and_types(con, value, expected):
    cur = con.cursor()
    cur.rowtype = value
    assert cur.rowtype is expected


@pytest.mark.parametrize("value", ["object", object, 1, "", None])
def test_rowtype_refuses_the_rest_and_keeps_its_value(con, value):
    cur = con.cursor()
    cur.rowtype = list
    with pytest.raises(interbase.ProgrammingError, match="invalid row type"):
        cur.rowtype = value
    assert cur.rowtype is list


def test_setoutputsize_changes_nothing(con):
    cur = con.cursor()
    assert cur.setoutputsize(10) is None
    assert cur.setoutputsize(10, 2) is None
    with pytest.raises(TypeError):
        cur.setoutputsize("x")


def test_iteration_before_execute_raises(con):
    with pytest.raises(interbase.ProgrammingError,
                       match="cannot fetch from a cursor which is not executed yet"):
        iter(con.cursor())


# ---- argument forms ----

@pytest.mark.parametrize("args, text", [
    ((), "no query specified"),
    (("   ",), "invalid query specified"),
    ((b"  ",), "invalid query specified"),
    ((42,), "invalid query specified")])
def test_execute_argument_faults(con, args, text):
    with pytest.raises(interbase.ProgrammingError, match=text):
        con.cursor().execute(*args)


@pytest.mark.parametrize("args, text", [
    ((), "no procedure specified"),
    ((" \t",), "invalid procedure specified"),
    ((1,), "invalid procedure specified")])
def test_callproc_argument_faults(con, args, text):
    with pytest.raises(interbase.ProgrammingError, match=text):
        con.cursor().callproc(*args)


def test_executemany_argument_faults(con):
    cur = con.cursor()
    with pytest.raises(interbase.ProgrammingError,
                       match="cannot execute a cursor with an empty query"):
        cur.executemany(42, [])
    with pytest.raises(TypeError):
        cur.executemany("x")


def test_a_named_cursor_runs_once(con, table):
    cur = con.cursor("named")
    cur.execute("INSERT INTO %s (A) VALUES (1)" % table)
    with pytest.raises(interbase.ProgrammingError,
                       match="named cursor can not be executed more than once"):
        cur.execute("INSERT INTO %s (A) VALUES (1)" % table)


# ---- execution ----

def test_execute_returns_the_cursor_and_counts(con, table):
    cur = con.cursor()
    assert cur.execute("INSERT INTO %s (A, B) VALUES (1, 'x')" % table) is cur
    assert cur.rowcount == 1
    assert repr(cur).endswith("EXECUTED>")
    cur.execute("INSERT INTO %s (A, B) VALUES (2, 'y')" % table)
    cur.execute("UPDATE %s SET B = 'z'" % table)
    assert cur.rowcount == 2


def test_a_server_error_is_an_operational_error_with_its_code(con):
    with pytest.raises(interbase.OperationalError) as raised:
        con.cursor().execute("INSERT INTO NO_SUCH_TABLE VALUES (1)")
    assert isinstance(raised.value, interbase.IBCOperationalError)
    assert raised.value.error_code == "-204"


def test_autocommit_on_shows_the_row_at_once(base, con, table):
    con.cursor().execute("INSERT INTO %s (A) VALUES (1)" % table)
    assert count_rows(base, table) == 1


def test_autocommit_off_rollback_undoes_and_the_next_execute_works(base, table):
    con = interbase.connect(base, Autocommit=False)
    cur = con.cursor()
    cur.execute("INSERT INTO %s (A) VALUES (1)" % table)
    assert count_rows(base, table) == 0
    con.rollback()
    cur.execute("INSERT INTO %s (A) VALUES (2)" % table)
    con.commit()
    assert count_rows(base, table) == 1
    con.close()


def test_closing_a_cursor_leaves_the_transaction_alone(base, table):
    con = interbase.connect(base, Autocommit=False)
    first = con.cursor()
    first.execute("INSERT INTO %s (A) VALUES (1)" % table)
    second = con.cursor()
    second.execute("INSERT INTO %s (A) VALUES (2)" % table)
    second.close()
    first.close()
    con.commit()
    assert count_rows(base, table) == 2
    con.close()


def test_closing_the_connection_rolls_back(base, table):
    con = interbase.connect(base, Autocommit=False)
    con.cursor().execute("INSERT INTO %s (A) VALUES (1)" % table)
    con.close()
    assert count_rows(base, table) == 0
