# executemany with values of any length: the rows of one batch may hand a
# BLOB or text parameter values of any length, none at all, text or bytes,
# also after the same statement ran with shorter values, and each row reads
# back exactly as given. A marker the server gives no type (":n IS NULL")
# takes each batch's own values, whatever the batch before it held.

import pytest

import interbase
from conftest import client_library, new_table


@pytest.fixture(name="table")
def table_fixture(utf8_con):
    return new_table(utf8_con, "ID INTEGER, NOTE BLOB SUB_TYPE TEXT, DATA BLOB, NAME VARCHAR(30)",
                     prefix="EB")


# Values of one column across the rows of a batch.
NOTES = [
    [None, "dark blue"],
    ["red", "dark blue"],
    ["dark blue", None, "x" * 100],
    ["", "pomme à cidre", "a"],
    ["n" * 40000, "short"],
]


@pytest.mark.parametrize("notes", NOTES, ids=range(len(NOTES)))
def test_text_blobs_of_different_lengths_in_one_batch(utf8_con, table, notes):
    cur = utf8_con.cursor()
    rows = [(i, note) for i, note in enumerate(notes)]
    cur.executemany("INSERT INTO %s (ID, NOTE) VALUES (?, ?)" % table, rows)
    assert cur.rowcount == len(rows)
    cur.execute("SELECT ID, NOTE FROM %s ORDER BY ID" % table)
    assert cur.fetchall() == rows


def test_binary_blobs_of_different_lengths_in_one_batch(utf8_con, table):
    cur = utf8_con.cursor()
    rows = [(1, None), (2, b"\x00\x01"), (3, bytes(range(256)) * 3), (4, b"")]
    cur.executemany("INSERT INTO %s (ID, DATA) VALUES (:id, :data)" % table,
                    [{"id": i, "data": d} for i, d in rows])
    cur.execute("SELECT ID, DATA FROM %s ORDER BY ID" % table)
    assert [(i, None if d is None else bytes(d)) for i, d in cur.fetchall()] == rows


def test_a_second_batch_with_longer_values_reuses_the_statement(utf8_con, table):
    cur = utf8_con.cursor()
    insert = "INSERT INTO %s (ID, NOTE) VALUES (?, ?)" % table
    cur.executemany(insert, [(1, "a"), (2, "bb")])
    cur.executemany(insert, [(3, "a much longer text"), (4, "c" * 5000)])
    cur.execute("SELECT NOTE FROM %s ORDER BY ID" % table)
    assert [r[0] for r in cur.fetchall()] == ["a", "bb", "a much longer text", "c" * 5000]


@pytest.mark.parametrize("column", ["NOTE", "NAME"])
def test_a_batch_after_a_single_execution_with_a_shorter_value(utf8_con, table, column):
    cur = utf8_con.cursor()
    insert = "INSERT INTO %s (ID, %s) VALUES (:id, :v)" % (table, column)
    cur.execute(insert, {"id": 1, "v": "apple"})
    rows = [(2, "quince"), (3, None), (4, "a fig from the south")]
    cur.executemany(insert, [{"id": i, "v": v} for i, v in rows])
    cur.execute("SELECT ID, %s FROM %s ORDER BY ID" % (column, table))
    assert cur.fetchall() == [(1, "apple")] + rows


# Two batches of the same number of rows whose values for a marker with no
# type of its own (":n IS NULL") differ in length or kind; the count of each
# batch and the rows it reached (ID 1 to 5).
MARKER_BATCHES = [
    ([(1, "ab"), (2, "zz")], [(3, "x" * 26), (2, None)], [1, 2], [1, 1, 1, 0, 0]),
    ([(4, 5), (5, 7)], [(1, "ab"), (2, "cd")], [1, 2], [1, 1, 0, 1, 0]),
    ([(1, "ab"), (2, None)], [(4, 5), (5, 6)], [2, 2], [1, 1, 0, 1, 1]),
]


@pytest.mark.parametrize("first, second, counts, reached", MARKER_BATCHES,
                         ids=["longer", "ints then strs", "strs then ints"])
def test_a_marker_of_no_type_is_declared_for_each_batch(base, con, first, second, counts,
                                                        reached):
    name = new_table(con, "ID INTEGER, NAME VARCHAR(30), SI SMALLINT", prefix="EN",
                     rows=["1, 'ab', 0", "2, 'cd', 0", "3, '%s', 0" % ("x" * 26), "4, '5', 0",
                           "5, '6', 0"])
    cur = con.cursor()
    update = "UPDATE %s SET SI = SI + 1 WHERE ID = :id AND (:n IS NULL OR NAME = :n)" % name
    done = []
    for rows in (first, second):
        cur.executemany(update, [{"id": i, "n": n} for i, n in rows])
        done.append(cur.rowcount)
    con.commit()
    assert done == counts
    other = interbase.connect(base)
    try:
        read = other.cursor()
        read.execute("SELECT SI FROM %s ORDER BY ID" % name)
        assert [r[0] for r in read.fetchall()] == reached
    finally:
        other.close()


# A marker of no type takes on executemany, on both of its roads, what
# execute() takes and refuses what execute() refuses, with the same error:
# bytes and Binary values, and text measured in the bytes it is sent in,
# not in the characters of the connection's set (four bytes each in UTF8,
# three in UNICODE_FSS, which a Use Unicode connection attaches in).
UNTYPED_CONNECTIONS = {"NONE": ";Character Set=NONE", "UTF8": ";Character Set=UTF8",
                       "UNICODE_FSS": ";Character Set=UNICODE_FSS",
                       "Use Unicode": ";Use Unicode=True"}
STORED = "stored"
REFUSED = "refused"

# (value, what execute() does with it, the connections it is tried on)
UNTYPED_VALUES = [
    (b"\xff\x00", STORED, UNTYPED_CONNECTIONS),
    (interbase.Binary(b"\x01\xff"), STORED, UNTYPED_CONNECTIONS),
    (b"\xff" * 32765, STORED, UNTYPED_CONNECTIONS),
    (interbase.Binary(b"\xff" * 32767), STORED, UNTYPED_CONNECTIONS),
    ("x" * 8191, STORED, UNTYPED_CONNECTIONS),
    ("x" * 8192, STORED, UNTYPED_CONNECTIONS),
    ("\u00e9" * 4096, STORED, UNTYPED_CONNECTIONS),
    ("x" * 10922, STORED, UNTYPED_CONNECTIONS),
    ("x" * 10923, STORED, UNTYPED_CONNECTIONS),
    ("\u20ac" * 3641, STORED, UNTYPED_CONNECTIONS),
    ("x" * 32765, STORED, UNTYPED_CONNECTIONS),
    ("\u00e9" * 16383, STORED, UNTYPED_CONNECTIONS),
    ("x" * 32767, STORED, UNTYPED_CONNECTIONS),
    # UNICODE_FSS writes no character beyond U+FFFF, but a marker of no type
    # has no set (NONE), which takes its UTF-8 bytes unconverted.
    ("\U0001f600" * 8191, STORED, UNTYPED_CONNECTIONS),
    ("x" * 40000, REFUSED, ["NONE", "UTF8", "UNICODE_FSS"]),
    (b"\xff" * 40000, REFUSED, ["NONE", "UTF8", "UNICODE_FSS"]),
]
UNTYPED_CASES = [(kind, value, expected) for value, expected, kinds in UNTYPED_VALUES
                 for kind in kinds]


def untyped_case_id(case):
    kind, value, expected = case
    if isinstance(value, str):
        what = "str %r x %d (%d bytes)" % (value[0], len(value), len(value.encode()))
    else:
        what = "%s of %d" % (type(value).__name__, len(bytes(value)))
    return "%s %s %s" % (kind, what, expected)


def untyped_outcome(con, run):
    """None when run succeeds (committed), else the class and text of its
    error (rolled back)."""
    try:
        run()
    except interbase.Error as error:
        con.rollback()
        return type(error), str(error)
    con.commit()
    return None


class UntypedConnections:
    """The connections of the untyped cases on one database, each made when
    first asked for: one of each kind that writes, and the second one that
    reads what was stored (each time in a transaction of its own)."""

    def __init__(self, database):
        self.database = database
        self.base = "Database=%s;Client Library=%s" % (database, client_library())
        self.writers = {}
        self.reader = None

    def writer(self, kind):
        if kind not in self.writers:
            self.writers[kind] = interbase.connect(self.base + UNTYPED_CONNECTIONS[kind])
        return self.writers[kind]

    def stored(self, table):
        if self.reader is None:
            self.reader = interbase.connect(self.base)
        self.reader.rollback()
        read = self.reader.cursor()
        read.execute("SELECT ID, ARRIVED FROM %s ORDER BY ID" % table)
        return read.fetchall()

    def close(self):
        for con in list(self.writers.values()) + [self.reader]:
            if con is not None:
                con.close()


def untyped_mismatches(database, cases=UNTYPED_CASES, connections=None):
    """The cases where execute() does not do as the table says, or where
    executemany does not do as execute() did row for row; each with what
    happened. Rows 1 (execute) and 2, 3 (executemany) store 1 for a value
    that arrived, as read through a second connection. Each case has a
    table of its own; connections (UntypedConnections) are shared by the
    cases, made here when not given."""
    found = []
    own = connections is None
    if own:
        connections = UntypedConnections(database)
    try:
        for kind, value, expected in cases:
            con = connections.writer(kind)
            table = new_table(con, "ID INTEGER, ARRIVED INTEGER", prefix="EU")
            sql = "INSERT INTO %s (ID, ARRIVED) VALUES (?, IIF(? IS NULL, 0, 1))" % table
            cur = con.cursor()
            single = untyped_outcome(con, lambda: cur.execute(sql, (1, value)))
            many = untyped_outcome(con, lambda: cur.executemany(sql, [(2, value), (3, value)]))
            cur.close()
            rows = connections.stored(table)
            if expected == STORED:
                good = single is None and many is None and rows == [(1, 1), (2, 1), (3, 1)]
            else:
                good = single is not None and many == single and rows == []
            if not good:
                found.append((untyped_case_id((kind, value, expected)), single, many, rows))
    finally:
        if own:
            connections.close()
    return found


@pytest.fixture(scope="module", name="untyped_connections")
def untyped_connections_fixture(database):
    connections = UntypedConnections(database)
    yield connections
    connections.close()


@pytest.mark.parametrize("case", UNTYPED_CASES, ids=untyped_case_id)
def test_a_marker_of_no_type_takes_what_execute_takes(untyped_connections, case):
    assert untyped_mismatches(untyped_connections.database, [case], untyped_connections) == []


def test_a_marker_of_no_type_takes_what_execute_takes_row_by_row(database, monkeypatch):
    # The InterBase server road runs every batch row by row in a savepoint:
    # the stand-in presents the server as InterBase to the connections made
    # here (untyped_mismatches makes its own).
    monkeypatch.setenv("IB_GDS_SERVER", "interbase")
    assert untyped_mismatches(database) == []
