# COMMIT, ROLLBACK, their RETAIN forms, SAVEPOINT and ROLLBACK TO SAVEPOINT
# on every road a statement takes: execute; executemany of one row and of
# three; another cursor's execute inside a running executemany (from a row
# of its list, a generator read inside the call); with autocommit on and off,
# embedded and through a server. Whatever a case does, no error comes once its work is done and no
# error names the module's own savepoint; what survives is read through a
# second connection; the next statement runs and close() works.
#
# executemany refuses each of them before anything runs: its rows are one
# statement, all or nothing, which a statement ending or marking the
# transaction cannot be part of. While a call of the connection runs, each of
# them run from its code on another cursor is refused with commit()'s own
# error, and nothing ends.
#
# And the row count: the count of an execute or an executemany stays after a
# commit or a rollback, by method or by SQL text; a failure has none.
import ctypes
import itertools

import pytest

import interbase
import server_support
from conftest import client_library, embedded_with, stand_in, transaction_ends

_keys = itertools.count(1)

TABLE = "CREATE TABLE T (N INTEGER NOT NULL PRIMARY KEY)"
STATEMENTS = {
    "commit": "COMMIT",
    "rollback": "ROLLBACK",
    "commit retain": "COMMIT RETAIN",
    "rollback retain": "ROLLBACK RETAIN",
    "savepoint": "SAVEPOINT SP_NEW",
    "rollback to savepoint": "ROLLBACK TO SAVEPOINT SP_OLD",
}
ROADS = ["execute", "executemany of 1", "executemany of 3", "inside a running executemany"]


@pytest.fixture(scope="module", name="embedded")
def embedded_fixture():
    text = embedded_with(TABLE)
    yield text
    forget_observer(text)


@pytest.fixture(scope="module", name="server")
def server_fixture():
    for server in server_support.serving("statements.fdb", TABLE + ";"):
        yield server
        # Detached before the server stops.
        forget_observer(server_text(server))


def server_text(server):
    return "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
        server.db, server_support.USER, server_support.PASSWORD, client_library())


# The second connection of each database, made once: it only reads, each
# time in a transaction of its own.
_observers = {}


def forget_observer(text):
    observer = _observers.pop(text, None)
    if observer is not None:
        observer.close()


def seen(text, keys):
    """Which of keys another connection sees."""
    if text not in _observers:
        _observers[text] = interbase.connect(text)
    other = _observers[text]
    # The transaction the end of the last one started may be older than
    # what it is to see: one of now.
    other.rollback()
    cur = other.cursor()
    cur.execute("SELECT N FROM T WHERE N IN (%s)" % ", ".join(str(k) for k in keys))
    return sorted(row[0] for row in cur.fetchall())


def outcome(statement, road, autocommit):
    """What a case leaves: the error the statement itself meets (None, or a
    pair of class and message part), whether another connection sees the row
    written before it at once, and whether that row survives to the end."""
    refused = road.startswith("executemany")
    inside = road == "inside a running executemany"
    if refused:
        error = (interbase.ProgrammingError, "executemany cannot run")
    elif inside:
        error = (interbase.ProgrammingError, "in use by a running call")
    elif statement == "rollback to savepoint" and autocommit:
        # The commit after the SAVEPOINT statement released it.
        error = (interbase.OperationalError, "SP_OLD")
    else:
        error = None
    ran = error is None
    if autocommit:
        now = True
        kept = True
    else:
        now = ran and statement.startswith("commit")
        kept = not ran or statement in ("commit", "commit retain", "savepoint")
    return error, now, kept


def run_case(text, statement, road, autocommit):
    """Runs one case; answers what outcome() foretells, as met: the error
    (class, text) or None, and whether the row written before the statement
    is seen at once and at the end. The batch's rows (inside a running
    executemany) and the next statement's row are checked here."""
    sql = STATEMENTS[statement]
    con = interbase.connect(text)
    con.autocommit = autocommit
    cur = con.cursor()
    key, batch, after = next(_keys), [next(_keys), next(_keys)], next(_keys)
    cur.execute("SAVEPOINT SP_OLD")
    cur.execute("INSERT INTO T VALUES (?)", (key,))
    errors = []
    asked = transaction_ends()

    def attempt(run):
        try:
            run()
        except interbase.Error as error:
            errors.append(error)

    if road == "execute":
        attempt(lambda: cur.execute(sql))
    elif road == "executemany of 1":
        attempt(lambda: cur.executemany(sql, [()]))
    elif road == "executemany of 3":
        attempt(lambda: cur.executemany(sql, [(), (), ()]))
    else:
        inner = con.cursor()
        method_error = []

        def first_row():
            before = transaction_ends()
            attempt(lambda: inner.execute(sql))
            if errors and "in use" in str(errors[0]):
                # The refusal is commit()'s own, and nothing ended.
                assert transaction_ends() == before
                try:
                    con.commit()
                except interbase.Error as error:
                    method_error.append(error)
                assert [type(errors[0]), str(errors[0])] == \
                    [type(method_error[0]), str(method_error[0])]
            yield batch[0]

        cur.executemany("INSERT INTO T VALUES (?)", [first_row(), (batch[1],)])
        assert cur.rowcount == 2
    met = None
    if errors:
        assert len(errors) == 1
        assert "PY_ROWS" not in str(errors[0])
        met = (type(errors[0]), str(errors[0]))
        if road.startswith("executemany"):
            # Refused before anything ran: nothing ended, not even
            # autocommit's undo.
            assert transaction_ends() == asked
    now = seen(text, [key]) == [key]
    # The next statement runs, in the connection's transaction.
    cur.execute("INSERT INTO T VALUES (?)", (after,))
    assert cur.rowcount == 1
    assert seen(text, [after]) == ([after] if autocommit else [])
    con.commit()
    cur.execute("SELECT COUNT(*) FROM T WHERE N = ?", (after,))
    assert cur.fetchone() == (1,)
    con.close()
    found = seen(text, [key] + batch + [after])
    inner_batch = road == "inside a running executemany"
    assert (batch[0] in found) == inner_batch
    assert (batch[1] in found) == inner_batch
    assert after in found
    return met, now, key in found


def check(text, statement, road, autocommit):
    error, now, kept = outcome(statement, road, autocommit)
    met, seen_now, seen_kept = run_case(text, statement, road, autocommit)
    if error is None:
        assert met is None
    else:
        assert met is not None and issubclass(met[0], error[0]) and error[1] in met[1], met
    assert (seen_now, seen_kept) == (now, kept)


@pytest.fixture(name="text", params=["embedded", "server"])
def text_fixture(request):
    """The connection string of one road, its database holding table T."""
    if request.param == "embedded":
        return request.getfixturevalue("embedded")
    return server_text(request.getfixturevalue("server"))


@pytest.mark.parametrize("autocommit", [False, True], ids=["explicit", "autocommit"])
@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("statement", sorted(STATEMENTS))
def test_a_transaction_statement_on_every_road(text, statement, road, autocommit):
    check(text, statement, road, autocommit)


# ---- the next transaction ----

@pytest.mark.parametrize("end", ["commit()", "rollback()", "COMMIT", "ROLLBACK"])
def test_the_next_transaction_starts_alike_after_every_end(embedded, end):
    con = interbase.connect(embedded)
    con.autocommit = False
    cur = con.cursor()
    key = next(_keys)
    cur.execute("INSERT INTO T VALUES (?)", (key,))
    starts = stand_in()
    starts.ibtest_calls.restype = ctypes.c_long
    before = starts.ibtest_calls(b"isc_start_multiple")
    if end.endswith("()"):
        getattr(con, end[:-2])()
    else:
        con.cursor().execute(end)
    # Started at the end itself, not by the next statement.
    assert starts.ibtest_calls(b"isc_start_multiple") == before + 1
    cur.execute("SELECT COUNT(*) FROM T WHERE N = ?", (key,))
    assert cur.fetchone() == ((1,) if end.upper().startswith("COMMIT") else (0,))
    assert starts.ibtest_calls(b"isc_start_multiple") == before + 1
    con.close()


# ---- the row count after the end of a transaction ----

COUNTED = {
    "execute": lambda cur, keys: cur.execute(
        "UPDATE T SET N = N WHERE N IN (?, ?)", (keys[0], keys[1])),
    "executemany": lambda cur, keys: cur.executemany(
        "UPDATE T SET N = N WHERE N = ?", [(k,) for k in keys]),
}
FAILING = {
    "execute": lambda cur, keys: cur.execute("INSERT INTO T VALUES (?)", (keys[0],)),
    "executemany": lambda cur, keys: cur.executemany(
        "INSERT INTO T VALUES (?)", [(keys[0] + 1000000,), (keys[0],)]),
}
ENDINGS = {
    "commit()": lambda con: con.commit(),
    "rollback()": lambda con: con.rollback(),
    "COMMIT": lambda con: con.cursor().execute("COMMIT"),
    "ROLLBACK": lambda con: con.cursor().execute("ROLLBACK"),
    "COMMIT RETAIN": lambda con: con.cursor().execute("COMMIT RETAIN"),
    "ROLLBACK RETAIN": lambda con: con.cursor().execute("ROLLBACK RETAIN"),
}


@pytest.mark.parametrize("autocommit", [False, True], ids=["explicit", "autocommit"])
@pytest.mark.parametrize("ending", sorted(ENDINGS))
@pytest.mark.parametrize("road", sorted(COUNTED))
def test_the_row_count_after_the_end_of_a_transaction(embedded, road, ending, autocommit):
    con = interbase.connect(embedded)
    con.autocommit = autocommit
    cur = con.cursor()
    keys = [next(_keys), next(_keys)]
    cur.executemany("INSERT INTO T VALUES (?)", [(k,) for k in keys])
    con.commit()
    COUNTED[road](cur, keys)
    ENDINGS[ending](con)
    assert cur.rowcount == 2
    assert cur.rowcount == 2
    # A failure has no count, whatever ran before it.
    with pytest.raises(interbase.Error):
        FAILING[road](cur, keys)
    assert cur.rowcount == -1
    ENDINGS[ending](con)
    assert cur.rowcount == -1
    # The cursor runs on and counts again.
    COUNTED[road](cur, keys)
    assert cur.rowcount == 2
    con.close()
