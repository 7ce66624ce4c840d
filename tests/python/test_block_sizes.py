# executemany's EXECUTE BLOCK road sizes its blocks from the statement's
# input area as the server describes it, so that a block's message stays
# within its bound: the same rows go in the same blocks on a fresh cursor
# and on one whose single execute left the area bound to the lengths of its
# own (short) values.
import ctypes

import pytest

from conftest import new_table, stand_in

ENTRIES = ("isc_dsql_execute", "isc_dsql_execute2")


def executions():
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return sum(gds.ibtest_calls(entry.encode()) for entry in ENTRIES)


@pytest.fixture(name="con", params=["con", "utf8_con"])
def con_fixture(request):
    return request.getfixturevalue(request.param)


@pytest.mark.parametrize("columns", ["VARCHAR(8000)", "CHAR(2000)"])
def test_the_same_rows_go_in_the_same_blocks_whatever_ran_before(con, columns):
    table = new_table(con, "A %s, B %s" % (columns, columns), prefix="BS")
    sql = "INSERT INTO %s (A, B) VALUES (?, ?)" % table
    rows = [("a%d" % i, "b%d" % i) for i in range(300)]
    blocks = []
    for earlier in (None, ("x", "y")):
        cur = con.cursor()
        if earlier:
            cur.execute(sql, earlier)
        before = executions()
        cur.executemany(sql, rows)
        blocks.append(executions() - before)
        assert cur.rowcount == len(rows)
    # Blocks, not rows one by one; as many after the execute as before it.
    assert 1 < blocks[0] < len(rows)
    assert blocks[1] == blocks[0]
    cur.execute("SELECT A, B, COUNT(*) FROM %s GROUP BY A, B ORDER BY 1" % table)
    got = [(a.rstrip(), b.rstrip(), n) for a, b, n in cur.fetchall()]
    assert got == sorted([(a, b, 2) for a, b in rows] + [("x", "y", 1)])
