# Whether the next execute of the same text prepares again is the statement's
# kind, never what the last execute left. A statement that opens a result set
# (a SELECT) is closed and prepared again at every execute; any other keeps
# its prepared statement, also when it hands values back in the execute's
# output message (INSERT, UPDATE or DELETE with RETURNING, EXECUTE PROCEDURE
# with outputs): the next execute of the same text, also after one that
# failed, runs it as it stands. A commit() or rollback() releases every
# statement: the execute after it prepares once. A kept statement is
# described once, at its prepare: its later executes describe nothing. What
# each execute gives back (description, rows, rowcount) is the same either
# way.
import ctypes
import re

import pytest

import interbase
from conftest import new_table, stand_in

ENTRIES = ("isc_dsql_alloc_statement2", "isc_dsql_prepare", "isc_dsql_free_statement",
           "isc_dsql_sql_info", "isc_dsql_describe_bind", "isc_dsql_describe")


def calls():
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return {entry: gds.ibtest_calls(entry.encode()) for entry in ENTRIES}


# kind: (statement, values of run i, values that make it fail, what run i
# gives back as (description names, rows, rowcount), whether it opens a
# result set). Run i (from 1) touches its own row; the table holds rows 1 to
# 20 ('r1' to 'r20') and those the delete removes, and its procedures P
# (inserts ID + 100) and Q.
KINDS = {
    "insert": ("INSERT INTO {t} (ID, V) VALUES (?, ?)", lambda i: (i + 100, "v%d" % i),
               (1, "taken"), lambda i: (None, None, 1), False),
    "insert returning": ("INSERT INTO {t} (ID, V) VALUES (?, ?) RETURNING ID, V",
                         lambda i: (i + 100, "v%d" % i), (1, "taken"),
                         lambda i: (["ID", "V"], [(i + 100, "v%d" % i)], 1), False),
    "update returning": ("UPDATE {t} SET V = ? WHERE ID = ? AND 1000 / CAST(? AS INTEGER) > 0 "
                         "RETURNING OLD.V, NEW.V", lambda i: ("u%d" % i, i, i), ("u", 1, 0),
                         lambda i: (["V", "V_1"], [("r%d" % i, "u%d" % i)], 1), False),
    "delete returning": ("DELETE FROM {t} WHERE ID = 1000 / ? RETURNING ID, V",
                         lambda i: (i,), (0,),
                         lambda i: (["ID", "V"], [(1000 // i, "r%d" % (1000 // i))], 1), False),
    "procedure with outputs": ("EXECUTE PROCEDURE {t}_Q (?)", lambda i: (i,), (0,),
                               lambda i: (["Y"], [(1000 // i,)], 1), False),
    "procedure without outputs": ("EXECUTE PROCEDURE {t}_P (?, ?)", lambda i: (i, "p%d" % i),
                                  (1 - 100, "taken"), lambda i: (None, None, 0), False),
    "select": ("SELECT ID, 1000 / CAST(? AS INTEGER) FROM {t} WHERE ID = ?", lambda i: (i, i), (0, 1),
               lambda i: (["ID", "DIVIDE"], [(i, 1000 // i)], 1), True),
    "select for update": ("SELECT ID, 1000 / CAST(? AS INTEGER) FROM {t} WHERE ID = ? FOR UPDATE",
                          lambda i: (i, i), (0, 1),
                          lambda i: (["ID", "DIVIDE"], [(i, 1000 // i)], 1), True),
}

# The steps of a case: run i, or the end of the transaction. A run's calls
# are counted under its phase's name.
STEPS = [("first", 1), ("again", 2), "commit", ("after a commit", 3), ("then", 4), "rollback",
         ("after a rollback", 5), "fail", ("after a failure", 6), ("then", 7)]
ENDS = {"after a commit", "after a rollback"}


def given_back(cur):
    names = [d[0] for d in cur.description] if cur.description else None
    return names, cur.fetchall() if names else None, cur.rowcount


def kind_statement(con, kind):
    """KIND's statement on a table of its own, with the table's procedures."""
    # Rows 1 to 20 and the rows the delete's runs remove (1000 // i).
    ids = list(range(1, 21)) + [1000 // i for i in range(1, 8)]
    table = new_table(con, "ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20)",
                      rows=["%d, 'r%d'" % (i, i) for i in ids], prefix="SK")
    cur = con.cursor()
    cur.execute("CREATE PROCEDURE %s_P (X INTEGER, V VARCHAR(20)) AS BEGIN "
                "INSERT INTO %s (ID, V) VALUES (:X + 100, :V); END" % (table, table))
    cur.execute("CREATE PROCEDURE %s_Q (X INTEGER) RETURNS (Y INTEGER) AS BEGIN "
                "Y = 1000 / X; END" % table)
    con.commit()
    return KINDS[kind][0].format(t=table)


def run_kind(con, kind):
    """Runs KIND's steps on one cursor; answers, per phase, what each run gave
    back and its client calls."""
    _, values, failing, _, _ = KINDS[kind]
    sql = kind_statement(con, kind)
    cur = con.cursor()
    seen = []
    for step in STEPS:
        if step == "commit":
            con.commit()
        elif step == "rollback":
            con.rollback()
        elif step == "fail":
            with pytest.raises(interbase.Error):
                cur.execute(sql, failing)
        else:
            phase, i = step
            before = calls()
            cur.execute(sql, values(i))
            counted = {entry: n - before[entry] for entry, n in calls().items()}
            seen.append((phase, i, given_back(cur), counted))
    return seen


def expected(kind):
    _, _, _, gives, opens = KINDS[kind]
    out = []
    for step in STEPS:
        if not isinstance(step, tuple):
            continue
        phase, i = step
        prepares = 1 if opens or phase in ENDS or phase == "first" else 0
        # A prepare asks the statement's type and describes its parameters
        # and its outputs (the cursor's first sizes each area that has
        # variables: a second call); outputs handed back in the execute's
        # output message are described once more, as a result's columns,
        # which name them; a count waits until it is read (rowcount, read
        # after the calls are counted).
        sized = 2 if phase == "first" else 1
        outputs = (sized if gives(i)[0] else 1) * (1 if opens or not gives(i)[0] else 2)
        counted = {"isc_dsql_alloc_statement2": prepares, "isc_dsql_prepare": prepares,
                   "isc_dsql_free_statement": 0, "isc_dsql_sql_info": prepares,
                   "isc_dsql_describe_bind": prepares * sized,
                   "isc_dsql_describe": prepares * outputs}
        out.append((phase, i, gives(i), counted))
    return out


@pytest.mark.parametrize("autocommit", [False, True], ids=["transaction", "autocommit"])
@pytest.mark.parametrize("kind", sorted(KINDS))
def test_the_next_execute_prepares_again_by_the_statement_kind(con, kind, autocommit):
    con.autocommit = autocommit
    seen = run_kind(con, kind)
    want = expected(kind)
    if KINDS[kind][4]:
        # A result set's close and the statement's drop are its own to
        # count: the prepare is the question.
        for phase in seen:
            phase[3].pop("isc_dsql_free_statement")
        for phase in want:
            phase[3].pop("isc_dsql_free_statement")
    assert seen == want


# A kept statement's executemany, on either road (blocks for a statement
# without outputs, row by row for one that hands values back), and the
# execute between two of them describe nothing after the first: the areas
# are put back as the prepare described them.
@pytest.mark.parametrize("kind", ["insert", "insert returning", "update returning",
                                  "procedure with outputs", "procedure without outputs"])
def test_a_kept_statements_batches_describe_nothing(con, kind):
    values = KINDS[kind][1]
    sql = kind_statement(con, kind)
    cur = con.cursor()
    counted = []
    for run in range(3):
        before = calls()
        cur.executemany(sql, [values(i) for i in range(3 * run + 1, 3 * run + 4)])
        cur.execute(sql, values(10 + run))
        after = calls()
        counted.append([after[e] - before[e] for e in ("isc_dsql_prepare", "isc_dsql_describe_bind",
                                                       "isc_dsql_describe")])
    # The first prepares (on the block road its block too) and describes.
    assert min(counted[0]) > 0 and counted[1:] == [[0, 0, 0], [0, 0, 0]]


# A RETURNING statement's count is read when asked: from the statement that
# ran, also after the end of its transaction released it. A row of nulls is
# told from no row by the count, asked at once.
@pytest.mark.parametrize("end", [None, "commit", "rollback"])
@pytest.mark.parametrize("sql, rows, count", [
    ("INSERT INTO {t} (ID, V) VALUES (200, 'w') RETURNING ID", [(200,)], 1),
    ("INSERT INTO {t} (ID) VALUES (200) RETURNING V", [(None,)], 1),
    ("UPDATE {t} SET V = 'x' WHERE ID = 1 RETURNING ID, OLD.V", [(1, "r1")], 1),
    ("UPDATE {t} SET V = 'x' WHERE ID = -1 RETURNING ID", [], 0),
    ("DELETE FROM {t} WHERE ID = 1 RETURNING NULLIF(V, V)", [(None,)], 1),
], ids=["a key", "a null", "old and new", "no row", "a null of a deleted row"])
def test_a_returning_statements_count_is_its_own(con, sql, rows, count, end):
    table = new_table(con, "ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20)", rows=["1, 'r1'"],
                      prefix="SKC")
    cur = con.cursor()
    cur.execute(sql.format(t=table))
    assert cur.fetchall() == rows
    if end:
        getattr(con, end)()
    assert cur.rowcount == count
    assert cur.rowcount == count


# The statement a RETURNING text keeps serves execute and executemany in
# turn: each single execute gives its own row, whatever the batch before it
# left in the outputs.
def test_a_kept_returning_statement_between_batches(con):
    table = new_table(con, "ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20), B BLOB SUB_TYPE 1",
                      prefix="SKB")
    sql = "INSERT INTO %s (ID, V, B) VALUES (?, ?, ?) RETURNING ID, V, B" % table
    cur = con.cursor()
    given = []
    for rows in ([(1, "one", "b1")], [(2, "two", "b2"), (3, "three", "b3")], [(4, "four", "b4")],
                 [(5, None, None)], [(6, "six", "b6"), (7, None, "b7")], [(8, "eight", None)]):
        if len(rows) == 1:
            cur.execute(sql, rows[0])
            given.append((cur.fetchall(), cur.rowcount))
        else:
            cur.executemany(sql, rows)
            given.append((None, cur.rowcount))
    assert given == [([(1, "one", "b1")], 1), (None, 2), ([(4, "four", "b4")], 1),
                     ([(5, None, None)], 1), (None, 2), ([(8, "eight", None)], 1)]
    cur.execute("SELECT ID, V, B FROM %s ORDER BY ID" % table)
    assert cur.fetchall() == [(1, "one", "b1"), (2, "two", "b2"), (3, "three", "b3"),
                              (4, "four", "b4"), (5, None, None), (6, "six", "b6"),
                              (7, None, "b7"), (8, "eight", None)]


# The values a statement hands back are named (its output message described
# as a result's columns) once per prepared statement, where a row of them
# is first built: executemany builds none, and callproc names them only for
# a typecast by name. A statement prepared again (after a change of
# definitions made on the connection, a commit or a rollback, by method or
# by SQL text) is named again at its first row; a failed execute is named
# before it runs and leaves its statement as it was.
NAMED_STEPS = [
    # A step of the cursor, and the describes it makes (a prepare's one, the
    # naming's one); or a step between them.
    ("executemany", 0), ("execute", 0),
    "change", ("executemany", 1), ("executemany", 0), ("execute", 1), ("execute", 0),
    "commit", ("execute", 2), ("executemany", 0),
    "rollback", ("executemany", 1), ("execute", 1),
    "COMMIT", ("execute", 2),
    "ROLLBACK", ("executemany", 1), ("execute", 1),
    "rollback", ("fail", 2), ("execute", 0),
]
# A change that keeps the number of values, and what it changes in the
# description: V's display size, Y's type code.
CHANGES = {
    "update returning": ("ALTER TABLE {t} ALTER COLUMN V TYPE VARCHAR({n})", 30,
                         lambda d: d[1][2]),
    "procedure with outputs": ("ALTER PROCEDURE {t}_Q (X INTEGER) RETURNS (Y {n}) AS BEGIN "
                               "Y = 1000 / X; END", "BIGINT", lambda d: d[0][1]),
}


@pytest.mark.parametrize("kind", sorted(CHANGES))
def test_returned_values_are_named_once_per_prepared_statement(con, kind):
    _, values, failing, gives, _ = KINDS[kind]
    sql = kind_statement(con, kind)
    table = re.search(r"(SK\d+)", sql).group(1)
    change, changed, shown = CHANGES[kind]
    runs = iter(range(1, 21))
    cur, other = con.cursor(), con.cursor()
    # The cursor's areas are sized by its first statement.
    cur.execute(sql, values(next(runs)))
    seen, described = [], []
    for step in NAMED_STEPS:
        if step == "change":
            other.execute(change.format(t=table, n=changed))
            con.commit()
            continue
        if step in ("commit", "rollback"):
            getattr(con, step)()
            continue
        if step in ("COMMIT", "ROLLBACK"):
            other.execute(step)
            continue
        before = calls()["isc_dsql_describe"]
        if step[0] == "fail":
            with pytest.raises(interbase.Error):
                cur.execute(sql, failing)
        elif step[0] == "executemany":
            cur.executemany(sql, [values(next(runs))])
        else:
            i = next(runs)
            cur.execute(sql, values(i))
            assert given_back(cur)[:2] == gives(i)[:2]
            described.append(shown(cur.description))
        seen.append((step[0], calls()["isc_dsql_describe"] - before))
    assert seen == [step for step in NAMED_STEPS if isinstance(step, tuple)]
    # The executes after the change describe the values as they are then.
    assert described[0] != described[1] == described[-1]


# callproc prepares its call anew each time: the catalogue's answer for the
# procedure's parameters and the call's prepare describe once each, and the
# outputs are named besides only for a typecast by name.
def test_callproc_describes_its_outputs_only_for_a_typecast_by_name(con):
    sql = kind_statement(con, "procedure with outputs")
    procedure = re.search(r"(SK\d+_Q)", sql).group(1)
    cur = con.cursor()
    seen = []
    for cast in (None, "Y", None):
        cur.cleartypecast()
        if cast:
            cur.addtypecast(cast, str)
        # The first sizes the areas it describes.
        cur.callproc(procedure, (8,))
        for x in (1, 2, 4):
            before = calls()["isc_dsql_describe"]
            given = cur.callproc(procedure, (x,))
            seen.append((cast, given, calls()["isc_dsql_describe"] - before))
    assert seen == [(None, (1, 1000), 2), (None, (2, 500), 2), (None, (4, 250), 2),
                    ("Y", (1, "1000"), 3), ("Y", (2, "500"), 3), ("Y", (4, "250"), 3),
                    (None, (1, 1000), 2), (None, (2, 500), 2), (None, (4, 250), 2)]
