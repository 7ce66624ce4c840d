# Where parameter values come from and what each road writes of them: rows
# and values from any Python container, dictionary keys that name no
# parameter, BLOB inputs of procedure calls made again and again, and the
# savepoint of rows sent one by one. Every case runs through execute() row by
# row, executemany (one EXECUTE BLOCK here; row by row on the InterBase
# server's road, on connections the stand-in presents as InterBase) and
# callproc; what is stored is read back through a second connection.
import collections
import collections.abc
import contextlib
import datetime
import re

import pytest

import interbase
from conftest import client_library, connected, stand_in

_names = iter(range(1, 1000000))

ROADS = ["execute", "executemany", "callproc"]


class Custom(Exception):
    pass


class SequenceClass(collections.abc.Sequence):
    def __init__(self, values):
        self.values = list(values)

    def __getitem__(self, index):
        return self.values[index]

    def __len__(self):
        return len(self.values)


class CallableSequence(SequenceClass):
    """A sequence that is callable too: a container all the same."""

    def __call__(self):
        return self.values


class OnlyIter:
    def __init__(self, values):
        self.values = list(values)

    def __iter__(self):
        return iter(self.values)


class NamedMapping(collections.abc.Mapping):
    def __init__(self, values):
        self.values = dict(values)

    def __getitem__(self, key):
        return self.values[key]

    def __iter__(self):
        return iter(self.values)

    def __len__(self):
        return len(self.values)


class FailingIter:
    def __iter__(self):
        raise Custom("from __iter__")


class FailingSequence(collections.abc.Sequence):
    """Fails at its second item; its first is a whole row, which executemany
    reads as it is drawn (a row's values are drained before they are read)."""

    def __getitem__(self, index):
        if index == 1:
            raise Custom("from __getitem__")
        if index > 2:
            raise IndexError(index)
        return (index, index, "a")

    def __len__(self):
        return 3


# How one row of values (ID, A, B) is given.
ROW_FORMS = {
    "tuple": tuple,
    "list": list,
    "dict": lambda values: dict(zip(("id", "a", "b"), values)),
    "deque": collections.deque,
    "sequence class": SequenceClass,
    "callable sequence": CallableSequence,
    "only __iter__": OnlyIter,
    "generator": lambda values: (v for v in values),
    "dict values": lambda values: dict(zip("xyz", values)).values(),
    "mapping": lambda values: NamedMapping(zip(("id", "a", "b"), values)),
}

# How executemany's rows are given.
ROWS_FORMS = {
    "list": list,
    "deque": collections.deque,
    "set": set,
    "dict values": lambda rows: dict(enumerate(rows)).values(),
    "sequence class": SequenceClass,
    "callable sequence": CallableSequence,
    "only __iter__": OnlyIter,
    "map": lambda rows: map(tuple, rows),
    "generator": lambda rows: (row for row in rows),
}

ROWS = [(1, 10, "x"), (2, None, "y"), (3, -5, None)]


def new_target(con):
    """A table (ID, A, B) and a procedure that inserts its inputs into it."""
    name = "PS%d" % next(_names)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (ID INTEGER, A INTEGER, B VARCHAR(20))" % name)
    cur.execute("CREATE PROCEDURE %s_P (ID INTEGER, A INTEGER, B VARCHAR(20)) AS "
                "BEGIN INSERT INTO %s VALUES (:ID, :A, :B); END" % (name, name))
    con.commit()
    return name


def insert_sql(name):
    return "INSERT INTO %s (ID, A, B) VALUES (:id, :a, :b)" % name


def send(cur, name, road, rows):
    """rows: the rows in their forms; for executemany, their container."""
    if road == "execute":
        for row in rows:
            cur.execute(insert_sql(name), row)
    elif road == "executemany":
        cur.executemany(insert_sql(name), rows)
    else:
        for row in rows:
            cur.callproc(name + "_P", row)


class Reader:
    """The second connection, that reads back what was stored: made when
    first asked for, reading each time in a transaction of its own."""

    def __init__(self, text):
        self.text = text
        self.con = None

    def rows(self, sql):
        if self.con is None:
            self.con = interbase.connect(self.text)
        self.con.rollback()
        cur = self.con.cursor()
        cur.execute(sql)
        return cur.fetchall()

    def close(self):
        if self.con is not None:
            self.con.close()


@pytest.fixture(scope="module", name="reader")
def reader_fixture(database):
    reader = Reader("Database=%s;Client Library=%s" % (database, client_library()))
    yield reader
    reader.close()


@pytest.fixture(scope="module", name="module_con")
def module_con_fixture(database):
    yield from connected("Database=%s;Client Library=%s" % (database, client_library()))


@pytest.fixture(name="con")
def con_fixture(module_con):
    """One connection for the module's tests, its transaction taken back
    after each."""
    yield module_con
    module_con.rollback()


def stored(reader, name, columns="ID, A, B"):
    return reader.rows("SELECT %s FROM %s ORDER BY 1" % (columns, name))


def container_cases():
    for road in ROADS:
        for form in ROW_FORMS:
            yield road, form, None
    for form in ROWS_FORMS:
        yield "executemany", "tuple", form
    # Rows drawn from an iterable are taken as they are drawn, each form its
    # own way.
    for form in ROW_FORMS:
        if form != "tuple":
            yield "executemany", form, "generator"


def store_in_forms(con, reader, road, row_form, rows_form):
    name = new_target(con)
    rows = [ROW_FORMS[row_form](row) for row in ROWS]
    if rows_form is not None:
        rows = ROWS_FORMS[rows_form](rows)
    cur = con.cursor()
    send(cur, name, road, rows)
    if road == "executemany":
        assert cur.rowcount == len(ROWS)
    con.commit()
    return stored(reader, name)


@pytest.mark.parametrize("road, row_form, rows_form", list(container_cases()))
def test_rows_and_values_come_from_any_container(reader, con, road, row_form, rows_form):
    assert store_in_forms(con, reader, road, row_form, rows_form) == ROWS


@contextlib.contextmanager
def presented_as_interbase(monkeypatch, database):
    """A connection to the database, and a Reader of it, made while the
    stand-in presents the server as InterBase (as it does until the end of
    the test): its batches go row by row."""
    monkeypatch.setenv("IB_GDS_SERVER", "interbase")
    text = "Database=%s;Client Library=%s" % (database, client_library())
    con = interbase.connect(text)
    reader = Reader(text)
    try:
        yield con, reader
    finally:
        reader.close()
        con.close()


def test_containers_on_the_row_by_row_road(database, monkeypatch):
    with presented_as_interbase(monkeypatch, database) as (con, reader):
        for case in container_cases():
            got = store_in_forms(con, reader, *case)
            assert got == ROWS, (case, got)
        description, rows = store_description(con, reader, "executemany")
        assert rows == sorted(tuple(item) for item in description)


# ---- a description item is a row of its seven values ----

DESCRIBED = ["N VARCHAR(31)", "TC INTEGER", "DS INTEGER", "ISZ INTEGER", "P INTEGER",
             "S INTEGER", "NOK BOOLEAN"]


def store_description(con, reader, road):
    """A table of DESCRIBED and its inserting procedure; the description of
    a SELECT of it, written back into it on the road; the description and
    the rows stored."""
    name = "PD%d" % next(_names)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (%s)" % (name, ", ".join(DESCRIBED)))
    names = [column.split()[0] for column in DESCRIBED]
    cur.execute("CREATE PROCEDURE %s_P (%s) AS BEGIN INSERT INTO %s VALUES (%s); END"
                % (name, ", ".join(DESCRIBED), name, ", ".join(":" + n for n in names)))
    con.commit()
    cur.execute("SELECT * FROM %s" % name)
    description = cur.description
    sql = "INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * len(names)))
    if road == "executemany":
        cur.executemany(sql, description)
        assert cur.rowcount == len(names)
    elif road == "execute":
        for item in description:
            cur.execute(sql, item)
    else:
        for item in description:
            cur.callproc(name + "_P", item)
    con.commit()
    return description, stored(reader, name, "*")


@pytest.mark.parametrize("road", ROADS)
def test_a_description_item_is_a_row_of_its_values(reader, con, road):
    description, rows = store_description(con, reader, road)
    assert rows == sorted(tuple(item) for item in description)


# ---- what is refused ----

def refused_on_every_road(reader, con, road, given, error, match):
    """given(road) -> the rows (executemany) or the one row to send; nothing
    may be stored."""
    name = new_target(con)
    cur = con.cursor()
    with pytest.raises(error, match=match):
        if road == "executemany":
            send(cur, name, road, given)
        else:
            send(cur, name, road, [given])
    con.commit()
    assert stored(reader, name) == []
    # The cursor is whole and goes on.
    send(cur, name, road, [(7, 7, "after")])
    con.commit()
    assert stored(reader, name) == [(7, 7, "after")]


def invalid_name(key):
    return re.escape("invalid parameter name %r: a key must be a non-empty str" % (key,))


# A key that is no name is the caller's fault; a name the statement does not
# have is the statement's.
KEYS = [
    ({"": 1, "a": 2, "b": "x"}, interbase.ProgrammingError, invalid_name("")),
    ({0: 1, "a": 2, "b": "x"}, interbase.ProgrammingError, invalid_name(0)),
    # A name is written in the connection's set as values are: on NONE the
    # escape is the byte 0xFF, which names no parameter (shown as given).
    ({"\udcff": 1, "a": 2, "b": "x"}, interbase.OperationalError,
     "^parameter `\\\\udcff` not found$"),
    ({b"id": 1, "a": 2, "b": "x"}, interbase.ProgrammingError, invalid_name(b"id")),
    ({("id",): 1, "a": 2, "b": "x"}, interbase.ProgrammingError, invalid_name(("id",))),
    ({"id": 1, "a": 2, "b": "x", "c": 3}, interbase.OperationalError,
     "^parameter `c` not found$"),
    ({"id": 1, "a": 2, "x": "x"}, interbase.OperationalError, "^parameter `x` not found$"),
]


@pytest.mark.parametrize("road", ROADS + ["executemany second row"])
@pytest.mark.parametrize("row, error, named", KEYS)
def test_keys_that_name_no_parameter_are_refused(reader, con, road, row, error, named):
    given = row
    if road.startswith("executemany"):
        given = [{"id": 5, "a": 5, "b": "good"}, row]
        if road == "executemany":
            given.reverse()
        road = "executemany"
    refused_on_every_road(reader, con, road, given, error, named)


@pytest.mark.parametrize("rows", [5, None, "abc", b"abc", 2.5, object(),
                                  {"r1": (1, 1, "x"), "r2": (2, 2, "y")},
                                  NamedMapping({"r1": (1, 1, "x")})],
                         ids=["int", "None", "str", "bytes", "float", "object", "dict",
                              "mapping"])
def test_what_is_no_container_of_rows_is_refused(reader, con, rows):
    refused_on_every_road(reader, con, "executemany", rows, interbase.ProgrammingError,
                          "executemany takes its rows from a sequence or an iterable")


@pytest.mark.parametrize("road", ROADS + ["executemany row", "executemany drawn row"])
@pytest.mark.parametrize("source", [FailingIter, FailingSequence])
def test_a_containers_own_exception_arrives_as_itself(reader, con, road, source):
    given = source()
    if road == "executemany row":
        road, given = "executemany", [(1, 1, "a"), source()]
    elif road == "executemany drawn row":
        road, given = "executemany", (row for row in [(1, 1, "a"), source()])
    refused_on_every_road(reader, con, road, given, Custom, "from __")


# ---- procedure calls with BLOB inputs, again and again on one cursor ----

BLOB_VALUES = [
    ("abc", b"\x00\x01\xff"),
    (None, None),
    ("str into text", "str into binary"),
    ("", b""),
    ("t" * 70000, bytes(range(256)) * 300),
    ("again", b"again"),
    (None, "after a null"),
    ("last", interbase.Binary(b"\x02\x03")),
]


def as_stored(value):
    return value.encode() if isinstance(value, str) else value


def blob_target(con):
    name = "PB%d" % next(_names)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (ID INTEGER, T BLOB SUB_TYPE TEXT, B BLOB)" % name)
    cur.execute("CREATE PROCEDURE %s_P (ID INTEGER, T BLOB SUB_TYPE TEXT, B BLOB) AS "
                "BEGIN INSERT INTO %s VALUES (:ID, :T, :B); END" % (name, name))
    con.commit()
    return name


@pytest.mark.parametrize("road", ROADS + ["execute procedure"])
def test_each_call_writes_its_own_blob_values(reader, con, road):
    name = blob_target(con)
    cur = con.cursor()
    rows = [(i,) + values for i, values in enumerate(BLOB_VALUES)]
    if road == "callproc":
        for row in rows:
            echoed = cur.callproc(name + "_P", *row)
            assert echoed == row
    elif road == "execute procedure":
        for row in rows:
            cur.execute("EXECUTE PROCEDURE %s_P (?, ?, ?)" % name, row)
    elif road == "executemany":
        cur.executemany("INSERT INTO %s (ID, T, B) VALUES (?, ?, ?)" % name, rows)
    else:
        for row in rows:
            cur.execute("INSERT INTO %s (ID, T, B) VALUES (?, ?, ?)" % name, row)
    con.commit()
    assert stored(reader, name, "ID, T, B") == [
        (i, t, as_stored(b)) for i, t, b in rows]


# ---- values handed back: one reader for rows, RETURNING and callproc ----

RETURNED = """CREATE PROCEDURE %s (B BLOB, T BLOB SUB_TYPE TEXT, I INTEGER, N NUMERIC(15, 2),
    TS TIMESTAMP, V VARCHAR(10))
RETURNS (OB BLOB, OT BLOB SUB_TYPE TEXT, OI INTEGER, ON_ NUMERIC(15, 2), OTS TIMESTAMP,
    OV VARCHAR(10)) AS
BEGIN
  OB = B; OT = T; OI = I; ON_ = N; OTS = TS; OV = V;
END"""

RETURNED_VALUES = (b"\x00\xff", "text", 7, 12.5, datetime.datetime(2024, 1, 2, 3, 4, 5, 678900),
                   "v")


def test_returned_values_are_what_a_fetch_gives(con):
    name = "PR%d" % next(_names)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (ID INTEGER, B BLOB, T BLOB SUB_TYPE TEXT, I INTEGER, "
                "N NUMERIC(15, 2), TS TIMESTAMP, V VARCHAR(10))" % name)
    cur.execute(RETURNED % (name + "_P"))
    con.commit()
    cur.execute("INSERT INTO %s (ID, B, T, I, N, TS, V) VALUES (1, ?, ?, ?, ?, ?, ?) "
                "RETURNING B, T, I, N, TS, V" % name, RETURNED_VALUES)
    returned = cur.fetchone()
    outputs = cur.callproc(name + "_P", *RETURNED_VALUES)[len(RETURNED_VALUES):]
    cur.execute("SELECT B, T, I, N, TS, V FROM %s" % name)
    fetched = cur.fetchone()
    assert fetched == RETURNED_VALUES
    for values in (returned, outputs):
        assert values == fetched
        assert [type(v) for v in values] == [type(v) for v in fetched]
    assert type(fetched[0]) is interbase.binary


# ---- the savepoint of rows sent one by one ----

def immediate_calls(body, monkeypatch):
    """How many statements run through isc_dsql_execute_immediate (the
    savepoint statements among them) while body runs."""
    gds = stand_in()
    monkeypatch.setenv("IB_GDS_FAIL", "counting")
    before = gds.ibtest_calls(b"isc_dsql_execute_immediate")
    body()
    return gds.ibtest_calls(b"isc_dsql_execute_immediate") - before


def test_rows_sent_one_by_one_release_their_savepoint(reader, con, monkeypatch):
    name = new_target(con)
    cur = con.cursor()
    # A column whose rows mix an int and a str goes row by row.
    rows = [(1, 10, "x"), (2, "20", "y"), (3, None, "z")]
    assert immediate_calls(lambda: cur.executemany(insert_sql(name), rows), monkeypatch) == 2
    con.commit()
    assert stored(reader, name) == [(1, 10, "x"), (2, 20, "y"), (3, None, "z")]


def test_the_interbase_road_releases_its_savepoint(database, monkeypatch):
    with presented_as_interbase(monkeypatch, database) as (con, reader):
        name = "SPR%d" % next(_names)
        cur = con.cursor()
        cur.execute("CREATE TABLE %s (A INTEGER)" % name)
        con.commit()
        assert immediate_calls(lambda: cur.executemany("INSERT INTO %s (A) VALUES (?)" % name,
                                                       [(i,) for i in range(5)]),
                               monkeypatch) == 2
        assert cur.rowcount == 5


CAST_PROCEDURE = """CREATE PROCEDURE %s (XI INTEGER, XTS TIMESTAMP, XV VARCHAR(30))
RETURNS (I INTEGER, TS TIMESTAMP, V VARCHAR(30)) AS
BEGIN
  I = XI; TS = XTS; V = XV;
END"""

CAST_VALUES = (42, datetime.datetime(2024, 1, 2, 3, 4, 5, 678900), "03:04:05.6789")


@pytest.mark.parametrize("cast", [
    (interbase.NUMBER, str),
    ("I", float),
    (interbase.DATETIME, str),
    (interbase.DATETIME, datetime.date),
    (interbase.DATETIME, datetime.time),
    ("V", datetime.time),
    (interbase.STRING, 5),
    (("I", "V"), 3),
], ids=str)
def test_typecasts_apply_to_returned_values_as_to_rows(con, cast):
    name = "PC%d" % next(_names)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (I INTEGER, TS TIMESTAMP, V VARCHAR(30))" % name)
    cur.execute(CAST_PROCEDURE % (name + "_P"))
    con.commit()
    cur.addtypecast(*cast)
    cur.execute("INSERT INTO %s (I, TS, V) VALUES (?, ?, ?) RETURNING I, TS, V" % name,
                CAST_VALUES)
    returned = cur.fetchone()
    outputs = cur.callproc(name + "_P", *CAST_VALUES)[len(CAST_VALUES):]
    cur.execute("SELECT I, TS, V FROM %s" % name)
    fetched = cur.fetchone()
    # The typecast changed what a row gives.
    assert [(type(v), v) for v in fetched] != [(type(v), v) for v in CAST_VALUES]
    for values in (returned, outputs):
        assert values == fetched
        assert [type(v) for v in values] == [type(v) for v in fetched]
