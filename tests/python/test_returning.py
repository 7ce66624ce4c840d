# Statements with a RETURNING clause give their values as a one-row result
# with a description; procedure calls hand back BLOB values both ways.
import pytest

import interbase
from test_cursor_params import in_own_process

_tables = iter(range(1, 1000000))


@pytest.fixture(name="table")
def table_fixture(con):
    name = "RT%d" % next(_tables)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), "
                "N NUMERIC(10, 2))" % name)
    con.commit()
    cur.execute("INSERT INTO %s (ID, NAME) VALUES (1, 'one')" % name)
    return name


@pytest.mark.parametrize("sql, params, names, rows", [
    ("INSERT INTO {t} (ID, NAME) VALUES (?, ?) RETURNING ID, NAME", (2, "two"),
     ["ID", "NAME"], [(2, "two")]),
    ("INSERT INTO {t} (ID, N) VALUES (3, 1.5) RETURNING N AS AMOUNT, ID", None,
     ["AMOUNT", "ID"], [(1.5, 3)]),
    ("UPDATE {t} SET NAME = ? WHERE ID = 1 RETURNING OLD.NAME, NEW.NAME", ("uno",),
     ["NAME", "NAME_1"], [("one", "uno")]),
    ("DELETE FROM {t} WHERE ID = 1 RETURNING ID, NAME", None, ["ID", "NAME"], [(1, "one")]),
    ("UPDATE OR INSERT INTO {t} (ID, NAME) VALUES (4, 'four') RETURNING ID", None,
     ["ID"], [(4,)]),
    ("UPDATE {t} SET NAME = 'x' WHERE ID = 99 RETURNING ID", None, ["ID"], []),
])
def test_returning_gives_a_row(con, table, sql, params, names, rows):
    cur = con.cursor()
    if params is None:
        cur.execute(sql.format(t=table))
    else:
        cur.execute(sql.format(t=table), params)
    assert [d[0] for d in cur.description] == names
    assert cur.fetchall() == rows
    assert cur.fetchone() is None


def test_a_kept_returning_statement_keeps_its_description(con, table):
    cur = con.cursor()
    sql = "INSERT INTO %s (ID, NAME) VALUES (?, ?) RETURNING ID, NAME" % table
    cur.execute(sql, (10, "ten"))
    first = cur.description
    expected = [tuple(d) for d in first]
    cur.execute(sql, (11, "eleven"))
    assert cur.description is first
    assert cur.fetchall() == [(11, "eleven")]
    # An item is a tuple: its __init__ changes nothing, and the kept
    # description is handed out again as it was.
    cur.description[1].__init__()
    cur.execute(sql, (12, "twelve"))
    assert cur.description is first
    assert [tuple(d) for d in cur.description] == expected
    # Another statement describes its own outputs.
    cur.execute("UPDATE %s SET NAME = ? WHERE ID = 12 RETURNING NAME" % table, ("zwoelf",))
    assert [d[0] for d in cur.description] == ["NAME"]
    cur.execute(sql, (13, "thirteen"))
    assert [tuple(d) for d in cur.description] == expected
    assert cur.fetchone() == (13, "thirteen")


def test_returning_row_shapes_and_commit(base, table):
    con = interbase.connect(base, Autocommit=True)
    try:
        cur = con.cursor()
        cur.rowtype = "dict"
        cur.execute("INSERT INTO %s (ID, NAME) VALUES (7, 'seven') RETURNING ID, NAME" % table)
        assert cur.fetchone() == {"ID": 7, "NAME": "seven"}
        assert cur.rowcount == 1
        cur.rowtype = "list"
        cur.execute("INSERT INTO %s (ID) VALUES (8) RETURNING ID" % table)
        assert list(cur) == [[8]]
    finally:
        con.close()


def test_returning_on_the_interbase_road(run_python):
    out = in_own_process(run_python, """
        cur.execute("CREATE TABLE R (ID INTEGER, NAME VARCHAR(20))")
        con.commit()
        cur.execute("INSERT INTO R (ID, NAME) VALUES (5, 'five') RETURNING ID, NAME")
        print([d[0] for d in cur.description] == ["ID", "NAME"], cur.fetchall() == [(5, "five")])
    """, "interbase")
    assert out == ["True", "True"]


BLOB_PROCEDURE = """CREATE PROCEDURE %s (I BLOB SUB_TYPE TEXT, J BLOB)
RETURNS (O BLOB SUB_TYPE TEXT, P BLOB) AS
BEGIN
  O = I || '!';
  P = J;
END"""


@pytest.mark.parametrize("text, data", [
    ("abc", b"\x00\x01\xff"),
    ("", b""),
    (None, None),
    ("t" * 70000, bytes(range(256)) * 300),
])
def test_callproc_blobs_both_ways(base, text, data):
    con = interbase.connect(base, Autocommit=True)
    try:
        name = "RTP%d" % next(_tables)
        con.cursor().execute(BLOB_PROCEDURE % name)
        result = con.cursor().callproc(name, text, data)
        assert result == (text, data, None if text is None else text + "!", data)
    finally:
        con.close()


# Repeated output names are named on every road as a SELECT names its
# columns, so that the description and every row type keep each value. A
# list: (its SQL, the names, the column each value comes from). The
# procedure road applies where the procedure can declare the outputs, which
# needs their SQL names to differ (here only in case).
NAMED_LISTS = {
    "one name thrice": ("ID, ID, NAME AS ID", ["ID", "ID_1", "ID_2"], ["ID", "ID", "NAME"]),
    "two shared names": ("NAME AS N, ID AS N, ID, NAME AS ID",
                         ["N", "N_1", "ID", "ID_1"], ["NAME", "ID", "ID", "NAME"]),
    "a suffix already taken": ("ID AS ID_1, ID, NAME AS ID", ["ID_1", "ID", "ID_2"],
                               ["ID", "ID", "NAME"]),
    "names differing in case": ('ID AS "X", NAME AS "x"', ["X", "x_1"], ["ID", "NAME"]),
}
PROCEDURE_OUTPUTS = {"names differing in case": '"X" INTEGER, "x" VARCHAR(20)'}


def named_select(cur, table, columns, key):
    cur.execute("SELECT %s FROM %s WHERE ID = ?" % (columns, table), (key,))
    return key, "r%d" % key


def named_insert(cur, table, columns, key):
    cur.execute("INSERT INTO %s (ID, NAME) VALUES (?, ?) RETURNING %s" % (table, columns),
                (key + 100, "n%d" % key))
    return key + 100, "n%d" % key


def named_update(cur, table, columns, key):
    cur.execute("UPDATE %s SET NAME = ? WHERE ID = ? RETURNING %s" % (table, columns),
                ("u%d" % key, key))
    return key, "u%d" % key


def named_delete(cur, table, columns, key):
    cur.execute("DELETE FROM %s WHERE ID = ? RETURNING %s" % (table, columns), (key,))
    return key, "r%d" % key


def named_procedure(cur, table, columns, key):
    cur.execute("EXECUTE PROCEDURE %s_P (?)" % table, (key,))
    return key, "r%d" % key


NAMED_ROADS = {"select": named_select, "insert returning": named_insert,
               "update returning": named_update, "delete returning": named_delete,
               "execute procedure": named_procedure}


@pytest.mark.parametrize("road", sorted(NAMED_ROADS))
@pytest.mark.parametrize("listed", sorted(NAMED_LISTS))
def test_repeated_output_names_are_named_alike_on_every_road(con, road, listed):
    columns, names, sources = NAMED_LISTS[listed]
    if road == "execute procedure" and listed not in PROCEDURE_OUTPUTS:
        pytest.skip("a procedure declares each output name once")
    table = "RN%d" % next(_tables)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))" % table)
    if listed in PROCEDURE_OUTPUTS:
        outputs = [n.split()[0] for n in PROCEDURE_OUTPUTS[listed].split(", ")]
        cur.execute("CREATE PROCEDURE %s_P (K INTEGER) RETURNS (%s) AS BEGIN "
                    "SELECT ID, NAME FROM %s WHERE ID = :K INTO %s; END"
                    % (table, PROCEDURE_OUTPUTS[listed], table,
                       ", ".join(":" + o for o in outputs)))
    con.commit()
    for key in (1, 2, 3, 4):
        cur.execute("INSERT INTO %s (ID, NAME) VALUES (?, ?)" % table, (key, "r%d" % key))
    # Each row type in turn on one cursor: the same text, so a kept
    # statement's runs are named as its first was.
    for key, rowtype in enumerate(("tuple", "list", "dict", "tuple"), 1):
        cur.rowtype = rowtype
        touched = NAMED_ROADS[road](cur, table, columns, key)
        values = tuple(touched[0] if s == "ID" else touched[1] for s in sources)
        assert [d[0] for d in cur.description] == names
        row = {"tuple": values, "list": list(values),
               "dict": dict(zip(names, values))}[rowtype]
        assert cur.fetchall() == [row]
        assert cur.fetchone() is None


# executemany hands back no returned values, however many rows it is given;
# an unquoted returned name is folded to upper case as a SELECT's column is.
@pytest.mark.parametrize("rows", [1, 2])
def test_executemany_hands_back_no_returned_row(con, table, rows):
    cur = con.cursor()
    cur.executemany("INSERT INTO %s (ID, NAME) VALUES (?, ?) RETURNING id, name AS \"n\"" % table,
                    [(10 + i, "v%d" % i) for i in range(rows)])
    assert cur.rowcount == rows
    assert cur.description is None
    cur.execute("INSERT INTO %s (ID, NAME) VALUES (20, 'w') RETURNING id, name AS \"n\"" % table)
    assert [d[0] for d in cur.description] == ["ID", "n"]
    assert cur.fetchall() == [(20, "w")]
