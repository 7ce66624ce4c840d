# The values a statement hands back in its output message (INSERT, UPDATE,
# UPDATE OR INSERT and DELETE with RETURNING, EXECUTE PROCEDURE) come under
# the columns a SELECT of the same list has: the names the server gives (the
# alias where one is given, else the server's own name: CONSTANT, COALESCE,
# ADD, ...), renamed where repeated as a SELECT's are, and every other
# description item alike. The same on every road (a fresh statement, a kept
# one, after executemany, after a commit, callproc) and row type, on every
# kind of connection, embedded and over TCP, and after a change of the
# definitions the statement uses.
import itertools

import pytest

import interbase
import server_support
from conftest import client_library

_keys = itertools.count(1000)
_names = itertools.count(1)

COLUMNS = ('ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10), SI SMALLINT, '
           'C CHAR(5) CHARACTER SET UTF8, A INTEGER, N NUMERIC(9, 2), "Mixed" VARCHAR(3), '
           'D DATE, B BLOB SUB_TYPE TEXT')
INSERTED = "(ID, NAME, SI, C, A, N, \"Mixed\", D, B)"
VALUES = "(?, 'n', 7, 'c', 3, 1.5, 'm', '2024-01-02', 'blob')"

# Returned lists, each also the list of the SELECT they are compared with.
LISTS = {
    "literals": "'x', ID, 2.5, 'yz'",
    "functions with commas": "COALESCE(NAME, ID), MAXVALUE(ID, SI), "
                             "SUBSTRING(NAME FROM 1 FOR 2), SI",
    "casts": "CAST(ID AS VARCHAR(5)), CAST(N AS DOUBLE PRECISION), CAST(SI AS NUMERIC(5, 1)), "
             "CAST(D AS TIMESTAMP)",
    "arithmetic": "ID + 1, ID * 2, -A, N / 2",
    "sub-selects": "(SELECT COUNT(*) FROM RDB$DATABASE), "
                   "(SELECT RDB$RELATION_ID FROM RDB$DATABASE) AS R, ID",
    "aliases with and without AS": 'NAME X, ID AS Y, SI Z, A AS "a b"',
    "quoted names": 'ID AS "q""x", NAME AS "lower", "Mixed", "Mixed" AS "MIXED"',
    "repeated names": "ID, ID, NAME AS ID, -A, A, -A AS A, ID AS ID_1",
    "qualified names": "{t}.ID, {t}.NAME, NAME",
    "text, dates and blobs": "C, NAME, D, B",
    "names beyond ASCII": 'NAME AS "Gr\u00f6\u00dfe", ID AS "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"',
}
# OLD and NEW, which only an UPDATE knows, and the SELECT's list for them.
OLD_AND_NEW = ("OLD.NAME, NEW.NAME, NEW.ID", "NAME, NAME, ID")

# A statement with RETURNING, and whether the SELECT that shows the values
# it returned runs after it (or, for a DELETE, before).
STATEMENTS = {
    "insert": ("INSERT INTO {t} %s VALUES %s RETURNING {l}" % (INSERTED, VALUES), True),
    "update": ("UPDATE {t} SET SI = SI + 1 WHERE ID = ? RETURNING {l}", True),
    "update or insert": ("UPDATE OR INSERT INTO {t} %s VALUES %s MATCHING (ID) RETURNING {l}"
                         % (INSERTED, VALUES), True),
    "delete": ("DELETE FROM {t} WHERE ID = ? RETURNING {l}", False),
}

CONNECTIONS = {"NONE": "", "UTF8": ";Character Set=UTF8", "WIN1252": ";Character Set=WIN1252",
               "Use Unicode": ";Use Unicode=True"}


def described(cur):
    return [tuple(d) for d in cur.description]


def as_rowtype(row, rowtype, names):
    return {"tuple": tuple(row), "list": list(row), "dict": dict(zip(names, row))}[rowtype]


def selected(cur, table, columns, key):
    """The description and the row of the SELECT of columns for the key."""
    cur.rowtype = "tuple"
    cur.execute("SELECT %s FROM %s WHERE ID = ?" % (columns, table), (key,))
    return described(cur), cur.fetchall()


def same_as_select(returned, select):
    """Whether a returned row's description is its SELECT's, but for null_ok:
    the server describes every returned value as one that may be null (OLD.ID
    of an UPDATE OR INSERT that inserted is NULL), whatever its column says."""
    return returned == [d[:6] + (True,) for d in select]


def new_table(con):
    table = "RN%d" % next(_names)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (%s)" % (table, COLUMNS))
    con.commit()
    return table


def fresh_key(cur, table, statement):
    """A key the statement touches: a row already there (inserted through
    cur) for an UPDATE or a DELETE (and, by turns, for an UPDATE OR INSERT),
    none for an INSERT."""
    key = next(_keys)
    if statement in ("update", "delete") or (statement == "update or insert" and key % 2):
        cur.execute(("INSERT INTO %s %s VALUES %s" % (table, INSERTED, VALUES)), (key,))
    return key


def run_roads(con, table, statement, returned, select_list):
    """Runs the statement on each road, the row types taking turns; answers
    what went wrong (road, rowtype, what it gave, what the SELECT gave)."""
    sql, after = STATEMENTS[statement]
    sql = sql.format(t=table, l=returned.format(t=table))
    select_list = select_list.format(t=table)
    cur, check, setup = con.cursor(), con.cursor(), con.cursor()
    faults = []

    def one(road, rowtype):
        key = fresh_key(setup, table, statement)
        if not after:
            want = selected(check, table, select_list, key)
        cur.rowtype = rowtype
        cur.execute(sql, (key,))
        if after:
            want = selected(check, table, select_list, key)
        got = described(cur)
        names = [d[0] for d in got]
        rows = cur.fetchall()
        if not same_as_select(got, want[0]) or rows != [as_rowtype(want[1][0], rowtype, names)]:
            faults.append((road, rowtype, got, rows, want))
        return got

    first = one("execute", "tuple")
    kept = one("kept", "list")
    if kept != first:
        faults.append(("kept statement's description changed", first, kept))
    # executemany hands back no rows; the statement it kept is named alike.
    cur.executemany(sql, [(fresh_key(setup, table, statement),) for _ in range(2)])
    if cur.description is not None:
        faults.append(("executemany", cur.description))
    one("after executemany", "dict")
    con.commit()
    one("after a commit", "dict")
    con.rollback()
    one("after a rollback", "tuple")
    return faults


@pytest.fixture(scope="module", name="connections")
def connections_fixture(database):
    """A connection of each kind, with a table of its own."""
    made = {}
    try:
        for kind, extra in CONNECTIONS.items():
            con = interbase.connect("Database=%s;Client Library=%s%s"
                                    % (database, client_library(), extra))
            made[kind] = (con, new_table(con))
        yield made
    finally:
        for con, _ in made.values():
            con.close()


@pytest.mark.parametrize("kind", sorted(CONNECTIONS))
@pytest.mark.parametrize("listed", sorted(LISTS))
def test_a_returned_row_is_named_and_described_as_its_select(connections, kind, listed):
    con, table = connections[kind]
    for statement in sorted(STATEMENTS):
        faults = run_roads(con, table, statement, LISTS[listed], LISTS[listed])
        assert faults == [], statement


@pytest.mark.parametrize("kind", sorted(CONNECTIONS))
def test_old_and_new_values_are_named_as_their_columns(connections, kind):
    con, table = connections[kind]
    assert run_roads(con, table, "update", *OLD_AND_NEW) == []


def test_the_values_come_under_the_names_the_server_gives(con):
    table = new_table(con)
    cur = con.cursor()
    cur.rowtype = "dict"
    key = fresh_key(cur, table, "insert")
    cur.execute("INSERT INTO %s %s VALUES %s RETURNING 'x', ID, COALESCE(NAME, ID), SI, "
                "NAME X, -A, ID Y, -A AS A" % (table, INSERTED, VALUES), (key,))
    assert cur.fetchall() == [{"CONSTANT": "x", "ID": key, "COALESCE": "n", "SI": 7, "X": "n",
                               "_0": -3, "Y": key, "A": -3}]


# A typecast named for a column reaches the value a SELECT of the same list
# has under that name, also a renamed one.
def test_a_typecast_by_name_reaches_the_same_value(con):
    table = new_table(con)
    cur = con.cursor()
    cur.addtypecast("ID_1", str)
    cur.addtypecast("CONSTANT", bytes)
    columns = "'x', ID, ID, SI"
    key = fresh_key(cur, table, "insert")
    cur.execute("INSERT INTO %s %s VALUES %s RETURNING %s" % (table, INSERTED, VALUES, columns),
                (key,))
    returned = cur.fetchall()
    cur.execute("SELECT %s FROM %s WHERE ID = ?" % (columns, table), (key,))
    assert returned == cur.fetchall() == [(b"x", key, str(key), 7)]


# A kept statement's columns follow a change of the definitions it uses,
# made on its connection: its next execute is named and described as the
# SELECT is then.
def test_the_columns_follow_a_change_of_definitions(con):
    table = new_table(con)
    cur = con.cursor()
    sql = "UPDATE %s SET SI = SI WHERE ID = ? RETURNING NAME, A" % table
    seen = []
    for ddl in (None, "ALTER TABLE {t} ALTER COLUMN NAME TYPE VARCHAR(30)",
                "ALTER TABLE {t} ALTER COLUMN A TYPE BIGINT"):
        if ddl is not None:
            con.cursor().execute(ddl.format(t=table))
            con.commit()
        key = fresh_key(con.cursor(), table, "update")
        cur.execute(sql, (key,))
        got = described(cur)
        want = selected(con.cursor(), table, "NAME, A", key)
        assert same_as_select(got, want[0]), ddl
        assert cur.fetchall() == want[1]
        seen.append(got)
    # NAME's display size, then A's type code.
    assert [d[0][2] for d in seen] == [10, 30, 30]
    assert seen[0][1][1] == seen[1][1][1] != seen[2][1][1]


# A procedure's outputs: EXECUTE PROCEDURE names and describes them as the
# SELECT of the selectable procedure does (the names declared, renamed where
# they repeat but for case); callproc hands back the inputs and those values.
PROCEDURE = ('CREATE OR ALTER PROCEDURE {t}_P (K INTEGER) RETURNS ({outputs}) AS BEGIN '
             'SELECT ID, NAME, C, N, B FROM {t} WHERE ID = :K INTO {into}; SUSPEND; END')
OUTPUTS = [
    ('ID INTEGER, "id" VARCHAR(10), "Gr\u00f6\u00dfe" CHAR(5) CHARACTER SET UTF8, '
     'N NUMERIC(9, 2), TXT BLOB SUB_TYPE TEXT', ':ID, :"id", :"Gr\u00f6\u00dfe", :N, :TXT'),
    ('K2 INTEGER, V VARCHAR(20), "v" CHAR(5), N DOUBLE PRECISION, TXT BLOB SUB_TYPE TEXT',
     ':K2, :V, :"v", :N, :TXT'),
]


def procedure_selected(cur, table, key):
    """The description and the rows of the SELECT of the procedure's outputs."""
    cur.rowtype = "tuple"
    cur.execute("SELECT * FROM %s_P (?)" % table, (key,))
    return described(cur), cur.fetchall()


def procedure_faults(con, table):
    cur, check, setup = con.cursor(), con.cursor(), con.cursor()
    sql = "EXECUTE PROCEDURE %s_P (?)" % table
    faults = []
    for road, rowtype in (("execute", "tuple"), ("kept", "list"), ("after a commit", "dict")):
        if road == "after a commit":
            con.commit()
        key = fresh_key(setup, table, "update")
        want = procedure_selected(check, table, key)
        cur.rowtype = rowtype
        cur.execute(sql, (key,))
        got = described(cur)
        rows = cur.fetchall()
        if got != want[0] or rows != [as_rowtype(want[1][0], rowtype, [d[0] for d in got])]:
            faults.append((road, got, rows, want))
        cur.executemany(sql, [(key,)])
        if cur.description is not None:
            faults.append(("executemany", cur.description))
        if cur.callproc(table + "_P", (key,)) != (key,) + want[1][0]:
            faults.append(("callproc", key))
        if cur.description is not None:
            faults.append(("callproc", cur.description))
    return faults


def procedure_table(con):
    table = new_table(con)
    cur = con.cursor()
    outputs, into = OUTPUTS[0]
    cur.execute(PROCEDURE.format(t=table, outputs=outputs, into=into))
    con.commit()
    return table


@pytest.mark.parametrize("kind", sorted(CONNECTIONS))
def test_procedure_outputs_are_named_as_their_select(connections, kind):
    con, _ = connections[kind]
    table = procedure_table(con)
    assert procedure_faults(con, table) == []


def test_procedure_outputs_follow_the_procedure_changed(con):
    table = procedure_table(con)
    cur = con.cursor()
    sql = "EXECUTE PROCEDURE %s_P (?)" % table
    key = fresh_key(con.cursor(), table, "update")
    cur.rowtype = "dict"
    cur.execute(sql, (key,))
    assert [d[0] for d in cur.description] == ["ID", "id_1", "Gr\u00f6\u00dfe", "N", "TXT"]
    assert list(cur.fetchone()) == ["ID", "id_1", "Gr\u00f6\u00dfe", "N", "TXT"]
    outputs, into = OUTPUTS[1]
    con.cursor().execute(PROCEDURE.format(t=table, outputs=outputs, into=into))
    con.commit()
    # A dictionary row's keys are the statement's, made again with it.
    cur.execute(sql, (key,))
    want = procedure_selected(con.cursor(), table, key)
    assert described(cur) == want[0]
    assert [d[0] for d in cur.description] == ["K2", "V", "v_1", "N", "TXT"]
    assert cur.fetchall() == [dict(zip(["K2", "V", "v_1", "N", "TXT"], want[1][0]))]


# The names a column list's columns are shown under, whatever road gives
# them: the first of a repeated name (case aside) keeps it, the others take
# it with _1, _2, ... in column order, passing over a name already taken (in
# any case); a column without a name is _0, _1, .... A typecast by name
# changes the one column shown under that name, on every road.
SHOWN = [
    ("ID, ID, -A", ["ID", "ID_1", "_0"]),
    ("-A, ID, ID", ["_0", "ID", "ID_1"]),
    ("-A, -A, SI, SI, SI", ["_0", "_1", "SI", "SI_1", "SI_2"]),
    ("A, -A, SI, SI, A", ["A", "_0", "SI", "SI_1", "A_1"]),
    ("ID AS ID_1, ID, ID", ["ID_1", "ID", "ID_2"]),
    ('SI AS X, SI AS "x", A AS "X_1"', ["X", "x_2", "X_1"]),
    ('SI AS "x", SI AS X, A AS "x"', ["x", "X_1", "x_2"]),
    ('-A AS "_0", -A', ["_0", "_1"]),
    ('ID AS "X_1", SI AS X, SI AS X, -A', ["X_1", "X", "X_2", "_0"]),
    ('SI AS "Gr\u00f6\u00dfe", -A, A AS "Gr\u00f6\u00dfe"',
     ["Gr\u00f6\u00dfe", "_0", "Gr\u00f6\u00dfe_1"]),
]
# A procedure's outputs: the names declared, shown as a SELECT's columns.
PROCEDURE_SHOWN = [
    ('X SMALLINT, "x" SMALLINT, Y SMALLINT', ["X", "x_1", "Y"]),
    ('X SMALLINT, "x" INTEGER, X_1 SMALLINT', ["X", "x_2", "X_1"]),
    ('"x" INTEGER, X SMALLINT, "X_1" INTEGER, "x_1" SMALLINT', ["x", "X_2", "X_1", "x_1_1"]),
]


def typecast_faults(con, road, run, want):
    """What goes wrong when run (a cursor -> the names it shows, or None,
    and its one row) runs plain and under a float typecast by each name
    shown: the names, and which values the typecast changed."""
    faults = []
    names, plain = run(con.cursor())
    if names is not None and names != want:
        faults.append((road, "names", names))
    for at, name in enumerate(want):
        cur = con.cursor()
        cur.addtypecast(name, float)
        shown, row = run(cur)
        kinds = [type(v) for v in row]
        wanted = [float if i == at else type(v) for i, v in enumerate(plain)]
        if shown not in (None, want) or kinds != wanted or list(row) != list(plain):
            faults.append((road, name, shown, row, plain))
    return faults


def shown_faults(con, table, columns, want):
    key = fresh_key(con.cursor(), table, "update")
    select = "SELECT %s FROM %s WHERE ID = ?" % (columns, table)
    returning = "UPDATE %s SET SI = SI WHERE ID = ? RETURNING %s" % (table, columns)

    def road(sql, many=False, twice=False):
        def run(cur):
            if many:
                cur.executemany(sql, [(key,)])
            for _ in range(2 if twice else 1):
                cur.execute(sql, (key,))
            return [d[0] for d in cur.description], cur.fetchone()
        return run

    faults = []
    for name, run in (("select", road(select)), ("returning", road(returning)),
                      ("kept returning", road(returning, twice=True)),
                      ("returning after executemany", road(returning, many=True))):
        faults += typecast_faults(con, name, run, want)
    return faults


def procedure_shown_faults(con, procedure, want):
    def execute(sql):
        def run(cur):
            cur.execute(sql, (5,))
            return [d[0] for d in cur.description], cur.fetchone()
        return run

    def callproc(cur):
        given = cur.callproc(procedure, (5,))
        assert cur.description is None and given[0] == 5
        return None, given[1:]

    faults = []
    for name, run in (("execute procedure", execute("EXECUTE PROCEDURE %s (?)" % procedure)),
                      ("select", execute("SELECT * FROM %s (?)" % procedure)),
                      ("callproc", callproc)):
        faults += typecast_faults(con, name, run, want)
    return faults


def shown_procedures(con):
    """A procedure for each of PROCEDURE_SHOWN's output lists: its outputs
    are K, K + 1, ...."""
    names = []
    cur = con.cursor()
    for outputs, _ in PROCEDURE_SHOWN:
        name = "RNP%d" % next(_names)
        count = outputs.count(",") + 1
        declared = [part.split()[0] for part in outputs.split(", ")]
        body = " ".join("%s = K + %d;" % (output, i) for i, output in enumerate(declared))
        cur.execute("CREATE PROCEDURE %s (K INTEGER) RETURNS (%s) AS BEGIN %s SUSPEND; END"
                    % (name, outputs, body))
        assert count == len(declared)
        names.append(name)
    con.commit()
    return names


@pytest.mark.parametrize("kind", sorted(CONNECTIONS))
def test_repeated_and_unnamed_columns_are_named_alike_on_every_road(connections, kind):
    con, table = connections[kind]
    for columns, want in SHOWN:
        assert shown_faults(con, table, columns, want) == [], columns


@pytest.mark.parametrize("kind", sorted(CONNECTIONS))
def test_a_procedures_outputs_are_named_alike_on_every_road(connections, kind):
    con, _ = connections[kind]
    for procedure, (_, want) in zip(shown_procedures(con), PROCEDURE_SHOWN):
        assert procedure_shown_faults(con, procedure, want) == [], procedure


# A procedure changed on the connection: callproc's typecast by name goes by
# the outputs as they are now named.
def test_callproc_follows_the_procedure_changed(con):
    cur = con.cursor()
    cur.addtypecast("X_1", str)
    sql = "CREATE OR ALTER PROCEDURE RNPC (K INTEGER) RETURNS (%s) AS BEGIN %s END"
    cur.execute(sql % ('X INTEGER, "x" INTEGER', 'X = K; "x" = K + 1;'))
    con.commit()
    assert cur.callproc("RNPC", (5,)) == (5, 5, "6")
    cur.execute(sql % ('X INTEGER, Y INTEGER, X_1 INTEGER', 'X = K; Y = K + 1; X_1 = K + 2;'))
    con.commit()
    assert cur.callproc("RNPC", (5,)) == (5, 5, 6, "7")


@pytest.fixture(scope="module", name="server_text")
def server_text_fixture():
    for server in server_support.serving("retnames.fdb"):
        yield "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
            server.db, server_support.USER, server_support.PASSWORD, client_library())


# Each list with one of the statements in turn: a round trip costs more
# than an embedded call.
@pytest.mark.parametrize("kind", ["NONE", "UTF8"])
def test_over_tcp(server_text, kind):
    con = interbase.connect(server_text + CONNECTIONS[kind])
    try:
        table = new_table(con)
        statements = itertools.cycle(sorted(STATEMENTS))
        for listed in sorted(LISTS):
            statement = next(statements)
            faults = run_roads(con, table, statement, LISTS[listed], LISTS[listed])
            assert faults == [], (listed, statement)
        assert run_roads(con, table, "update", *OLD_AND_NEW) == []
        assert procedure_faults(con, procedure_table(con)) == []
        for columns, want in SHOWN[:3] + SHOWN[5:6]:
            assert shown_faults(con, table, columns, want) == [], columns
        procedure = shown_procedures(con)[1]
        assert procedure_shown_faults(con, procedure, PROCEDURE_SHOWN[1][1]) == []
    finally:
        con.close()
