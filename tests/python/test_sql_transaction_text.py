# A transaction ended by SQL text (COMMIT, ROLLBACK and their RETAIN forms run
# through execute) reports no failure after its success, is not committed a
# second time, and leaves the connection whole: the next statement runs in a
# transaction, a cursor that held an open SELECT runs again, close() works;
# on the embedded road and through a server. And a cursor whose start failed
# holds nothing of its connection: after the connection's close, its
# methods, its release and the collector find nothing freed.
import gc
import itertools
import sys
import weakref

import pytest

import interbase
import server_support
from conftest import client_library, embedded_with, transaction_ends

_keys = itertools.count(1)

TABLE = "CREATE TABLE T (N INTEGER NOT NULL PRIMARY KEY)"
SELECT = "SELECT FIRST 3 RDB$RELATION_ID FROM RDB$RELATIONS ORDER BY 1"


@pytest.fixture(scope="module", name="embedded")
def embedded_fixture():
    return embedded_with(TABLE)


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("text.fdb", TABLE + ";")


@pytest.fixture(name="text", params=["embedded", "server"])
def text_fixture(request):
    """The connection string of one road, its database holding table T."""
    if request.param == "embedded":
        return request.getfixturevalue("embedded")
    server = request.getfixturevalue("server")
    return "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
        server.db, server_support.USER, server_support.PASSWORD, client_library())




def committed(text, key):
    """How many rows of key another connection sees."""
    other = interbase.connect(text)
    try:
        cur = other.cursor()
        cur.execute("SELECT COUNT(*) FROM T WHERE N = ?", (key,))
        return cur.fetchone()[0]
    finally:
        other.close()


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "explicit"])
@pytest.mark.parametrize("statement", ["COMMIT", "ROLLBACK", "COMMIT RETAIN", "ROLLBACK RETAIN"])
def test_a_transaction_ended_by_sql_text(text, statement, autocommit):
    con = interbase.connect(text)
    con.autocommit = autocommit
    reader = con.cursor()
    reader.execute(SELECT)
    first = reader.fetchone()
    cur = con.cursor()
    key = next(_keys)
    cur.execute("INSERT INTO T VALUES (?)", (key,))
    asked = transaction_ends()
    cur.execute(statement)
    # The statement ended the work itself: no commit (autocommit's) or
    # rollback follows it through the client.
    assert transaction_ends() == asked
    # The statement ran once, with no error after it: the row is there once
    # when committed (autocommit committed it before a ROLLBACK), else never.
    kept = 1 if autocommit or statement.startswith("COMMIT") else 0
    assert committed(text, key) == kept
    # The cursor that held an open SELECT runs again at once.
    reader.execute(SELECT)
    assert reader.fetchall()[0] == first
    # The next statement runs, inside a transaction: without autocommit its
    # work waits for commit() and rollback() takes it back.
    after = next(_keys)
    cur.execute("INSERT INTO T VALUES (?)", (after,))
    assert committed(text, after) == (1 if autocommit else 0)
    con.rollback()
    assert committed(text, after) == (1 if autocommit else 0)
    # The statement runs again, and the connection closes.
    cur.execute(statement)
    con.close()
    assert committed(text, key) == kept


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "explicit"])
def test_set_transaction_is_refused_and_leaves_the_connection_whole(text, autocommit):
    con = interbase.connect(text)
    con.autocommit = autocommit
    cur = con.cursor()
    key = next(_keys)
    cur.execute("INSERT INTO T VALUES (?)", (key,))
    with pytest.raises(interbase.Error, match="Unsupported SQL type"):
        cur.execute("SET TRANSACTION")
    cur.execute(SELECT)
    assert len(cur.fetchall()) == 3
    con.commit()
    assert committed(text, key) == 1
    con.close()


# ---- a cursor whose start failed ----

# The start of the transaction after a rollback and the cursor's own start
# are both refused.
REFUSED_STARTS = "isc_start_multiple:1:335544485,isc_start_multiple:2:335544485"


def end_by_method(box):
    half = box[0]
    with pytest.raises(interbase.InterfaceError, match="not initialized"):
        half.execute("SELECT 1 FROM RDB$DATABASE")
    for call in (half.fetchone, half.close, lambda: half.setinputsizes(1)):
        with pytest.raises(interbase.InterfaceError, match="not initialized"):
            call()
    assert half.connection is None
    box.clear()


def end_by_release(box):
    box.clear()


def end_by_collector(box):
    box[0].loop = box[0]  # only the collector frees it
    box.clear()
    gc.collect()


@pytest.mark.parametrize("ending", [end_by_method, end_by_release, end_by_collector],
                         ids=["method", "release", "collector"])
def test_a_cursor_whose_start_failed_holds_nothing_of_its_connection(embedded, monkeypatch,
                                                                     ending):
    con = interbase.connect(embedded)
    errors = []

    class Half(type(con.cursor())):
        def __init__(self, conn):
            try:
                super().__init__(conn)
            except interbase.Error as error:
                errors.append(str(error))

    monkeypatch.setenv("IB_GDS_FAIL", REFUSED_STARTS)
    con.rollback()
    held = sys.getrefcount(con)
    box = [Half(con)]
    monkeypatch.delenv("IB_GDS_FAIL")
    assert len(errors) == 1
    assert sys.getrefcount(con) == held
    gone = weakref.ref(box[0])
    con.close()
    del con
    gc.collect()
    ending(box)
    assert gone() is None
