# The DB API's rules as a library written for any DB API connection reads
# them: next() is fetchone() with StopIteration at the end of the rows only;
# arraysize reads back as it was set or is refused; each description item is
# a seven-item sequence (a tuple) that slices, compares, hashes and pickles;
# a fetched binary value pickles, copies and hashes as the bytes it equals,
# also on its way back from a spawned worker process; pandas' read_sql and
# polars' read_database read a SELECT and an EXECUTE PROCEDURE as fetchall
# gives them.
import collections.abc
import concurrent.futures
import copy
import datetime
import multiprocessing
import pickle
import warnings

import pytest

import interbase
import spawned_rows
from conftest import new_table

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)


@pytest.fixture(name="five")
def five_fixture(con):
    """A table of the rows 1 to 5 in column N."""
    return new_table(con, "N INTEGER", [str(n) for n in range(1, 6)])


# ---- next() ----

def raised(call):
    """The class and the text of what call raises (None when it returns)."""
    try:
        call()
    except Exception as error:  # compared, not handled
        return type(error), str(error)
    return None


def unread(base, five):
    """A cursor whose connection closed with rows unread."""
    other = interbase.connect(base)
    cur = other.cursor()
    cur.execute("SELECT N FROM %s" % five)
    cur.fetchone()
    other.close()
    return cur


def closed(con, five):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s" % five)
    cur.close()
    return cur


def updated(con, five):
    cur = con.cursor()
    cur.execute("UPDATE %s SET N = N WHERE N = 0" % five)
    return cur


# Cursors with no rows to give, and what fetchone() raises on each.
NO_ROWS = [
    ("before any execute", lambda con, base, five: con.cursor(), interbase.ProgrammingError),
    ("after an UPDATE", lambda con, base, five: updated(con, five), interbase.ProgrammingError),
    ("closed", lambda con, base, five: closed(con, five), interbase.InterfaceError),
    ("its connection closed with rows unread", lambda con, base, five: unread(base, five),
     interbase.InterfaceError),
]


@pytest.mark.parametrize("state, make, error", NO_ROWS, ids=[n[0] for n in NO_ROWS])
def test_next_on_a_cursor_without_rows_raises_what_fetchone_raises(con, base, five, state,
                                                                   make, error):
    cur = make(con, base, five)
    expected = raised(cur.fetchone)
    assert expected is not None and expected[0] is error
    assert raised(cur.next) == expected
    assert raised(lambda: next(cur)) == expected
    # A loop over next() ends with that error, not as if every row was read.
    with pytest.raises(error):
        while True:
            cur.next()


def test_next_raises_stop_iteration_only_once_the_rows_are_read(con, five):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s ORDER BY N" % five)
    rows = []
    with pytest.raises(StopIteration):
        while True:
            rows.append(cur.next())
    assert rows == [(n,) for n in range(1, 6)]
    with pytest.raises(StopIteration):
        next(cur)
    assert cur.fetchone() is None
    assert cur.fetchall() == []


# ---- arraysize ----

class Index:
    """An int by __index__, which may run any code."""

    def __init__(self, value, run=None):
        self.value, self.run = value, run

    def __index__(self):
        if self.run:
            self.run()
        return self.value


@pytest.mark.parametrize("value, read", [
    (2**31 - 1, 2**31 - 1), (-2**31, -2**31), (0, 0), (7, 7), (True, 1), (Index(3), 3),
])
def test_arraysize_reads_back_as_it_was_set(con, value, read):
    cur = con.cursor()
    cur.arraysize = value
    assert cur.arraysize == read and type(cur.arraysize) is int


@pytest.mark.parametrize("value, error, text", [
    (2**31, OverflowError, "arraysize 2147483648 is out of range: the value is "
                           "-2147483648 to 2147483647"),
    (-2**31 - 1, OverflowError, "arraysize -2147483649 is out of range"),
    (2**40, OverflowError, "arraysize 1099511627776 is out of range"),
    (2**64, OverflowError, "arraysize 18446744073709551616 is out of range"),
    (Index(2**40), OverflowError, "arraysize 1099511627776 is out of range"),
    # Values of other types, refused as before.
    ("3", TypeError, ""),
    (2.5, TypeError, ""),
    (None, TypeError, ""),
])
def test_an_arraysize_that_does_not_fit_is_refused_and_the_old_one_kept(con, value, error,
                                                                       text):
    cur = con.cursor()
    cur.arraysize = 5
    with pytest.raises(error) as caught:
        cur.arraysize = value
    assert str(caught.value).startswith(text)
    assert cur.arraysize == 5


def test_arraysize_cannot_be_deleted(con):
    cur = con.cursor()
    with pytest.raises(TypeError):
        del cur.arraysize
    assert cur.arraysize == 1


def test_the_largest_arraysize_fetches_every_row(con, five):
    cur = con.cursor()
    cur.execute("SELECT N FROM %s ORDER BY N" % five)
    cur.arraysize = 2**31 - 1
    assert cur.fetchmany() == [(n,) for n in range(1, 6)]


def test_an_arraysize_whose_index_closes_the_cursor(con):
    cur = con.cursor()
    cur.arraysize = Index(4, cur.close)
    assert cur.arraysize == 4
    with pytest.raises(interbase.InterfaceError):
        cur.fetchmany()


# ---- description items ----

@pytest.fixture(name="described")
def described_fixture(con):
    """The descriptions of a SELECT, an INSERT ... RETURNING and an EXECUTE
    PROCEDURE, by name."""
    table = new_table(con, "ID INTEGER NOT NULL, NAME VARCHAR(20), PRICE NUMERIC(9,2), "
                           "PICKED DATE, PHOTO BLOB SUB_TYPE BINARY")
    cur = con.cursor()
    cur.execute("CREATE PROCEDURE %s_P (X INTEGER) RETURNS (Y INTEGER, Z VARCHAR(5)) "
                "AS BEGIN Y = X; Z = 'z'; END" % table)
    con.commit()
    descriptions = {}
    cur.execute("SELECT * FROM %s" % table)
    descriptions["select"] = cur.description
    cur.execute("INSERT INTO %s (ID, NAME) VALUES (1, 'a') RETURNING ID, NAME" % table)
    descriptions["returning"] = cur.description
    cur.execute("EXECUTE PROCEDURE %s_P 1" % table)
    descriptions["procedure"] = cur.description
    return descriptions


NAMES = ["name", "type_code", "display_size", "internal_size", "precision", "scale", "null_ok"]


@pytest.mark.parametrize("statement", ["select", "returning", "procedure"])
def test_a_description_item_is_a_seven_item_sequence(described, statement):
    description = described[statement]
    assert isinstance(description, tuple)
    for item in description:
        values = tuple(item)
        assert isinstance(item, tuple) and isinstance(item, collections.abc.Sequence)
        assert len(item) == 7 and list(item) == [item[i] for i in range(7)]
        assert item[1:] == values[1:] and item[::-1] == values[::-1] and item[-1] == values[6]
        assert item == values and values == item and not item != values
        assert item != values[:6] + ("other",)
        assert item.index(values[1]) == 1 and item.count(values[0]) == 1
        assert hash(item) == hash(values)
        name, type_code, display_size, internal_size, precision, scale, null_ok = item
        assert (item.type_code, item.display_size, item.internal_size, item.precision,
                item.scale, item.null_ok) == values[1:]
        assert item.name == name and name != ""
        assert type(item) is interbase.description and type(item).__name__ == "description"


@pytest.mark.parametrize("statement", ["select", "returning", "procedure"])
def test_a_description_and_its_items_pickle_and_copy(described, statement):
    description = described[statement]
    for protocol in PROTOCOLS:
        back = pickle.loads(pickle.dumps(description, protocol))
        assert back == description
        assert [type(item) for item in back] == [interbase.description] * len(description)
        assert [item.name for item in back] == [item.name for item in description]
    for made in (copy.copy(description), copy.deepcopy(description)):
        assert made == description and type(made[0]) is interbase.description


def test_a_description_made_by_its_type(described):
    item = described["select"][0]
    made = interbase.description(list(item))
    assert made == item and made.name == item.name and repr(made).startswith("<description")
    empty = interbase.description()
    assert tuple(empty) == ("", 0, None, None, None, None, None) and empty.name is None
    for args, kwargs in [(((1, 2),), {}), ((item, item), {}), ((), {"name": "A"})]:
        with pytest.raises(TypeError):
            interbase.description(*args, **kwargs)
    # A subclass's own attributes go with it.
    subclassed = Described(item)
    subclassed.note = "kept"
    back = pickle.loads(pickle.dumps(subclassed))
    assert type(back) is Described and back == item and back.note == "kept"


class Described(interbase.description):
    pass


# ---- binary values ----

class Bytes(interbase.binary):
    pass


def test_a_binary_pickles_copies_and_hashes_as_its_bytes(con):
    table = new_table(con, "ID INTEGER, V BLOB SUB_TYPE BINARY")
    cur = con.cursor()
    value = bytes(range(256)) * 3
    cur.execute("INSERT INTO %s VALUES (1, ?)" % table, (interbase.Binary(value),))
    cur.execute("SELECT V FROM %s" % table)
    fetched = cur.fetchone()[0]
    assert type(fetched) is interbase.binary
    empty = interbase.binary.__new__(interbase.binary)
    for binary, expected in [(fetched, value), (interbase.Binary(b"x"), b"x"), (empty, b"")]:
        for protocol in PROTOCOLS:
            back = pickle.loads(pickle.dumps(binary, protocol))
            assert type(back) is interbase.binary and back == expected
            assert back.value == expected
        for made in (copy.copy(binary), copy.deepcopy(binary)):
            assert type(made) is interbase.binary and made == expected
        assert hash(binary) == hash(expected)
        assert binary in {expected} and {expected: 1}[binary] == 1
    subclassed = Bytes(b"y")
    subclassed.note = "kept"
    back = pickle.loads(pickle.dumps(subclassed))
    assert type(back) is Bytes and back == b"y" and back.note == "kept"


def test_rows_holding_binary_values_come_back_from_a_spawned_worker():
    values = [b"", b"\x00\xff" * 1000, bytes(range(256))]
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as pool:
        rows, description = pool.submit(spawned_rows.fetch_binary_rows, values).result(120)
    assert rows == list(enumerate(values))
    assert all(type(v) is interbase.binary for _, v in rows)
    assert [d.name for d in description] == ["ID", "V"]


# ---- data-frame libraries ----

@pytest.fixture(name="frames")
def frames_fixture(con):
    """A table of 300 rows of several types, and a procedure of two outputs."""
    table = new_table(con, "ID INTEGER NOT NULL, NAME VARCHAR(20), PRICE DOUBLE PRECISION, "
                           "PICKED DATE, PHOTO BLOB SUB_TYPE BINARY")
    cur = con.cursor()
    cur.executemany("INSERT INTO %s VALUES (?, ?, ?, ?, ?)" % table,
                    [(i, "n%d" % i, i / 4, datetime.date(2024, 1, 1) + datetime.timedelta(i),
                      interbase.Binary(b"p%d" % i)) for i in range(300)])
    cur.execute("CREATE PROCEDURE %s_P (X INTEGER) RETURNS (Y INTEGER, Z VARCHAR(5)) "
                "AS BEGIN Y = X * 2; Z = 'z'; END" % table)
    con.commit()
    return table


def frame_queries(table):
    return ["SELECT ID, NAME, PRICE, PICKED FROM %s ORDER BY ID" % table,
            "EXECUTE PROCEDURE %s_P 21" % table]


def fetched(con, sql):
    cur = con.cursor()
    cur.execute(sql)
    return cur.fetchall()


def test_polars_reads_as_fetchall_gives(con, frames):
    import polars  # tools/venv.sh installs it
    for sql in frame_queries(frames):
        assert polars.read_database(sql, con).rows() == fetched(con, sql)
        batches = polars.read_database(sql, con, iter_batches=True, batch_size=64)
        assert [row for batch in batches for row in batch.rows()] == fetched(con, sql)


def test_pandas_reads_as_fetchall_gives(con, frames):
    import pandas  # tools/venv.sh installs it
    with warnings.catch_warnings():
        # pandas warns of any connection that is not SQLAlchemy's or sqlite3's.
        warnings.simplefilter("ignore", UserWarning)
        for sql in frame_queries(frames):
            frame = pandas.read_sql(sql, con)
            assert list(frame.itertuples(index=False, name=None)) == fetched(con, sql)
        # A read holding binary values pickles (to_pickle's road).
        frame = pandas.read_sql("SELECT ID, PHOTO FROM %s ORDER BY ID" % frames, con)
    assert list(frame["PHOTO"]) == [b"p%d" % i for i in range(300)]
    assert pickle.loads(pickle.dumps(frame)).equals(frame)
