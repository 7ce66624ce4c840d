# executemany with values of any length: the rows of one batch may hand a
# BLOB or text parameter values of any length, none at all, text or bytes,
# also after the same statement ran with shorter values, and each row reads
# back exactly as given. A marker the server gives no type (":n IS NULL")
# takes each batch's own values, whatever the batch before it held.

import pytest

import interbase
from conftest import new_table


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
