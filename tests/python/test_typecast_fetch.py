# Typecasts seen through fetched rows: a connection's rules reach every
# cursor, a cursor's only its own results, the first rule added wins, and
# cleartypecast gives the column its own Python type back.
import datetime
import locale

import pytest

import interbase
from conftest import client_library, new_table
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


# ---- BLOBs under a rule of no length of its own: read whole ----

# A binary and a text BLOB under a rule for bytes or str that names no
# length read whole on every road (fetch, RETURNING, callproc, EXECUTE
# PROCEDURE), whether the rule names the column, the type or lives on the
# connection, on every connection kind. The expected values are the
# server's: the text BLOB's bytes in the connection's set, the binary BLOB's
# bytes as text.
BLOB_TEXT = "caf\u00e9, " * 40
BLOB_BYTES = bytes(range(100))
# Connection kinds and the set each reads text in (NONE: the column's own).
BLOB_KINDS = {"Character Set=NONE": "UTF8", "Character Set=UTF8": "UTF8",
              "Use Unicode=True": "UNICODE_FSS", "Character Set=WIN1252": "WIN1252"}
PLACES = {
    "column": lambda con, cur, cast: cur.addtypecast({"B": cast, "T": cast}),
    "type": lambda con, cur, cast: cur.addtypecast((416, 417), cast),
    "connection": lambda con, cur, cast: con.addtypecast({"B": cast, "T": cast}),
}


def fetch_blobs(con, cur, name):
    cur.execute("SELECT B, T FROM %s WHERE ID = 1" % name)
    return tuple(cur.fetchone())


def returning_blobs(con, cur, name):
    cur.execute("UPDATE %s SET ID = ID WHERE ID = 1 RETURNING B, T" % name)
    return tuple(cur.fetchone())


def callproc_blobs(con, cur, name):
    return tuple(cur.callproc("%s_G" % name, (1,))[1:])


def execute_procedure_blobs(con, cur, name):
    cur.execute("EXECUTE PROCEDURE %s_G(1)" % name)
    return tuple(cur.fetchone())


BLOB_READS = [fetch_blobs, returning_blobs, callproc_blobs, execute_procedure_blobs]


@pytest.fixture(scope="module", name="blob_table")
def blob_table_fixture(database):
    con = interbase.connect("Database=%s;Client Library=%s;Character Set=UTF8"
                            % (database, client_library()))
    try:
        name = new_table(con, "ID INTEGER, B BLOB SUB_TYPE BINARY, "
                              "T BLOB SUB_TYPE TEXT CHARACTER SET UTF8", prefix="TW")
        cur = con.cursor()
        cur.execute("CREATE PROCEDURE %s_G (ID INTEGER) RETURNS (B BLOB SUB_TYPE BINARY, "
                    "T BLOB SUB_TYPE TEXT CHARACTER SET UTF8) AS BEGIN "
                    "SELECT B, T FROM %s WHERE ID = :ID INTO :B, :T; END" % (name, name))
        cur.execute("INSERT INTO %s (ID, B, T) VALUES (1, ?, ?)" % name, (BLOB_BYTES, BLOB_TEXT))
        con.commit()
        return name
    finally:
        con.close()


def server_blobs(cur, name, charset, cast):
    """What the server makes of the row for the cast: the bytes of the text
    BLOB in the connection's set and the binary BLOB's own; or both as text."""
    if cast is bytes:
        cur.execute("SELECT B, CAST(CAST(T AS BLOB SUB_TYPE TEXT CHARACTER SET %s) "
                    "AS BLOB SUB_TYPE BINARY) FROM %s WHERE ID = 1" % (charset, name))
        return tuple(value.value for value in cur.fetchone())
    cur.execute("SELECT CAST(B AS BLOB SUB_TYPE TEXT CHARACTER SET %s), T FROM %s WHERE ID = 1"
                % (charset, name))
    return tuple(cur.fetchone())


@pytest.mark.parametrize("cast", [bytes, str], ids=["bytes", "str"])
@pytest.mark.parametrize("place", sorted(PLACES))
@pytest.mark.parametrize("kind", sorted(BLOB_KINDS))
def test_a_blob_under_a_rule_of_no_length_reads_whole_on_every_road(
        database, blob_table, kind, place, cast):
    con = interbase.connect("Database=%s;Client Library=%s;%s" % (database, client_library(), kind))
    try:
        want = server_blobs(con.cursor(), blob_table, BLOB_KINDS[kind], cast)
        assert len(want[0]) == 100 and len(want[1]) >= 240
        cur = con.cursor()
        PLACES[place](con, cur, cast)
        for read in BLOB_READS:
            got = read(con, cur, blob_table)
            con.rollback()
            assert (read.__name__, got) == (read.__name__, want)
            assert all(type(value) is cast for value in got)
    finally:
        con.close()
