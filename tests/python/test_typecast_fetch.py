# Typecasts seen through fetched rows: a connection's rules reach every
# cursor, a cursor's only its own results, the first rule added wins, and
# cleartypecast gives the column its own Python type back.
import datetime
import locale

import pytest

import interbase
from conftest import new_table
from interbase import DATETIME, NUMBER, STRING


@pytest.fixture(name="table")
def table_fixture(utf8_con):
    """A committed table TC<n> (A INTEGER, B DOUBLE, C VARCHAR(20), D DATE) of one row."""
    return new_table(utf8_con, "A INTEGER, B DOUBLE PRECISION, C VARCHAR(20), D DATE",
                     ["42, 1.5, 'typecast rows', '2024-09-01'"], prefix="TC")


def first_row(cur, table, columns="A, B, C, D"):
    cur.execute("SELECT %s FROM %s" % (columns, table))
    return cur.fetchone()


def test_a_connection_rule_reaches_its_cursors_until_cleared(utf8_con, table):
    utf8_con.addtypecast(NUMBER, str)
    assert first_row(utf8_con.cursor(), table, "A, B") == ("42", "1.5")
    utf8_con.cleartypecast()
    assert first_row(utf8_con.cursor(), table, "A, B") == (42, 1.5)


def test_a_connection_rule_under_a_decimal_comma_locale(utf8_con, table):
    try:
        old = locale.setlocale(locale.LC_NUMERIC)
        locale.setlocale(locale.LC_NUMERIC, "de_DE.UTF-8")
    except locale.Error:
        pytest.skip("no decimal-comma locale here")
    try:
        utf8_con.addtypecast(NUMBER, str)
        assert first_row(utf8_con.cursor(), table, "A, B") == ("42", "1.5")
    finally:
        locale.setlocale(locale.LC_NUMERIC, old)


# (the cursor's addtypecast arguments, the row of A, B, C, D it then fetches)
CURSOR_CASES = [
    ((NUMBER, str), ("42", "1.5", "typecast rows", datetime.date(2024, 9, 1))),
    (("A", str), ("42", 1.5, "typecast rows", datetime.date(2024, 9, 1))),
    (({"A": 5},), ("42", 1.5, "typecast rows", datetime.date(2024, 9, 1))),
    (({"C": 5},), (42, 1.5, "typec", datetime.date(2024, 9, 1))),
    ((("A", "C"), 3), ("42", 1.5, "typ", datetime.date(2024, 9, 1))),
    (({"B": int, "A": float},), (42.0, 1, "typecast rows", datetime.date(2024, 9, 1))),
    ((DATETIME, str), (42, 1.5, "typecast rows", "2024-09-01")),
    ((STRING, str), (42, 1.5, "typecast rows", datetime.date(2024, 9, 1))),
]


@pytest.mark.parametrize("args, row", CURSOR_CASES)
def test_a_cursor_rule_changes_its_fetched_rows(utf8_con, table, args, row):
    cur = utf8_con.cursor()
    assert cur.addtypecast(*args) is None
    assert first_row(cur, table) == row
    assert all(type(got) is type(want) for got, want in zip(first_row(cur, table), row))


def test_a_cursor_rule_reaches_only_that_cursor(utf8_con, table):
    cast, plain = utf8_con.cursor(), utf8_con.cursor()
    cast.addtypecast("A", str)
    assert first_row(cast, table, "A") == ("42",)
    assert first_row(plain, table, "A") == (42,)
    cast.cleartypecast()
    assert first_row(cast, table, "A") == (42,)


def test_a_cursor_cleartypecast_leaves_the_connection_rules(utf8_con, table):
    utf8_con.addtypecast("B", str)
    cur = utf8_con.cursor()
    cur.addtypecast("A", str)
    assert first_row(cur, table, "A, B") == ("42", "1.5")
    cur.cleartypecast()
    assert first_row(cur, table, "A, B") == (42, "1.5")


def test_the_first_rule_added_wins(utf8_con, table):
    cur = utf8_con.cursor()
    cur.addtypecast("A", 1)
    cur.addtypecast("A", str)
    assert first_row(cur, table, "A") == ("4",)
    utf8_con.addtypecast("B", int)
    utf8_con.addtypecast("B", str)
    assert first_row(utf8_con.cursor(), table, "B") == (1,)


def test_rows_as_dictionaries_keep_the_cast(utf8_con, table):
    cur = utf8_con.cursor()
    cur.rowtype = dict
    cur.addtypecast({"A": 5})
    assert first_row(cur, table, "A") == {"A": "42"}


def test_the_cursor_refuses_the_forms_the_connection_refuses(utf8_con):
    cur = utf8_con.cursor()
    for args, message in [((), "incorrect number of arguments"), ((412,), "invalid python type"),
                          ((999, str), "invalid database type"),
                          ((412 + 65536, str), "invalid database type"),
                          ((412, 10**6), "invalid python type"),
                          ((1.5, str), "incorrect argument type")]:
        with pytest.raises(interbase.ProgrammingError, match="^%s$" % message):
            cur.addtypecast(*args)


def test_descriptions_name_the_codes_to_cast(utf8_con, table):
    cur = utf8_con.cursor()
    cur.execute("SELECT A FROM %s" % table)
    other = utf8_con.cursor()
    other.addtypecast(cur.description, str)
    assert first_row(other, table, "A, B") == ("42", 1.5)
    # A description alone is an item of a sequence, not a first argument.
    with pytest.raises(interbase.ProgrammingError, match="^incorrect argument type$"):
        other.addtypecast(cur.description[0], str)


def test_typecasts_on_a_closed_cursor(utf8_con):
    cur = utf8_con.cursor()
    cur.close()
    with pytest.raises(interbase.InterfaceError, match="^the cursor already closed$"):
        cur.addtypecast(412, str)
    with pytest.raises(interbase.InterfaceError, match="^the cursor already closed$"):
        cur.cleartypecast()


# A text BLOB already reads as str: a cast to str keeps all of it, where a
# length of the rule's own still cuts it.
@pytest.mark.parametrize("args, want", [
    (("T", str), "long text " * 10 + "\U0001F600"),
    (({"T": 5},), "long "),
])
def test_a_text_blob_cast_to_str(utf8_con, args, want):
    text = "long text " * 10 + "\U0001F600"
    table = new_table(utf8_con, "T BLOB SUB_TYPE TEXT CHARACTER SET UTF8", [], prefix="TB")
    cur = utf8_con.cursor()
    cur.execute("INSERT INTO %s (T) VALUES (?)" % table, (text,))
    cur.addtypecast(*args)
    cur.execute("SELECT T FROM %s" % table)
    assert cur.fetchone() == (want,)
