# One call at a time on a connection. A call from another thread waits until
# the running call has ended, its commit or undo included; a call from code
# the running call runs (a codec, a profile function, a row's iterator) is
# refused and changes nothing of the running call's work. So no cursor's
# autocommit commit or undo, nor executemany's savepoint, takes another
# cursor's work: every row a call acknowledged is stored and no other, as a
# second connection reads them, on every road, embedded and through a
# server. executemany draws its rows before its call starts: the code that
# gives them (another cursor, a generator) makes calls of its own.
import gc
import itertools
import os
import sys
import threading
import time

import pytest

import interbase
import server_support
from conftest import client_library, make_database

IN_USE = "in use by a running call"

TABLE = ("CREATE TABLE W (A INTEGER NOT NULL CHECK (A >= 0),"
         " S VARCHAR(10) CHARACTER SET WIN1252)")
PROCEDURE = ("CREATE PROCEDURE W_PUT (A INTEGER, S VARCHAR(10) CHARACTER SET WIN1252)"
             " RETURNS (R INTEGER, T VARCHAR(10) CHARACTER SET WIN1252) AS"
             " BEGIN INSERT INTO W (A, S) VALUES (:A, :S); R = :A; T = :S; END")
INSERT = "INSERT INTO W (A, S) VALUES (?, ?)"

# Each road a call takes, run with its rows (one for a single statement, three
# for executemany); what it hands back.
ROADS = {
    "execute": lambda cur, rows: cur.execute(INSERT, rows[0]) and None,
    "RETURNING": lambda cur, rows: cur.execute(INSERT + " RETURNING A, S", rows[0]).fetchall(),
    "EXECUTE PROCEDURE": lambda cur, rows: cur.execute("EXECUTE PROCEDURE W_PUT (?, ?)",
                                                       rows[0]).fetchall(),
    "callproc": lambda cur, rows: cur.callproc("W_PUT", rows[0]),
    "executemany block": lambda cur, rows: cur.executemany(INSERT, rows) and None,
    "executemany row by row": lambda cur, rows: cur.executemany(INSERT + " RETURNING A",
                                                                rows) and None,
}
SINGLE = ("execute", "RETURNING", "EXECUTE PROCEDURE", "callproc")


TEXTS = ("caf\u00e9", "\u00e9t\u00e9", "no\u00ebl")


def road_rows(road, first, failing, texts=TEXTS):
    """The rows of one call, keys from first on; a failing call's last row
    is refused by the table's CHECK, after the rows before it ran."""
    rows = [(first + i, texts[i])
            for i in range(1 if road in SINGLE else 3)]
    if failing:
        rows[-1] = (-1, rows[-1][1])
    return rows


def handed_back(road, rows):
    """What a road that succeeded hands back for its rows."""
    (key, text), = rows[:1]
    return {"RETURNING": [(key, text)], "EXECUTE PROCEDURE": [(key, text)],
            "callproc": (key, text, key, text)}.get(road)


def make_schema(text):
    setup = interbase.connect(text)
    cur = setup.cursor()
    cur.execute(TABLE)
    cur.execute(PROCEDURE)
    setup.commit()
    setup.close()
    return text


def stored(text, low, high, columns="A"):
    """The keys (or rows of columns) from low to high (inclusive) another
    connection reads."""
    other = interbase.connect(text)
    try:
        cur = other.cursor()
        cur.execute("SELECT %s FROM W WHERE A BETWEEN ? AND ? ORDER BY A" % columns, (low, high))
        return [row if len(row) > 1 else row[0] for row in cur.fetchall()]
    finally:
        other.close()


@pytest.fixture(scope="module", name="embedded")
def embedded_fixture():
    return make_schema("Database=%s;Client Library=%s" % (make_database(), client_library()))


SERVER_SCRIPT = TABLE + ";\nSET TERM ^ ;\n" + PROCEDURE + " ^\nSET TERM ; ^\n"


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("shared.fdb", SERVER_SCRIPT)


def server_text(server):
    return "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
        server.db, server_support.USER, server_support.PASSWORD, client_library())


_blocks = itertools.count(1)


def key_block():
    """Ten keys of a case's own."""
    return next(_blocks) * 10


# ---- a call from the running call's own code ----

# A profile function stands in for another thread: it runs a statement on a
# second cursor of the connection each time a Python codec encodes a value
# or decodes a returned text of the running call. The module writes a text
# of the characters a set of one byte a code reads by its own table; one
# holding an escape (of 0x81, which a WIN1252 column keeps and Python's
# codec reads no character from), written on a connection of NONE in the
# column's set, is given to Python's codec, which runs inside the call.
ESCAPED = tuple(text + "\udc81" for text in TEXTS)


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "manual"])
@pytest.mark.parametrize("outer", ["succeeding", "failing"])
@pytest.mark.parametrize("inner", ["succeeding", "failing"])
@pytest.mark.parametrize("road", ROADS)
def test_a_call_from_the_running_calls_code_is_refused_and_takes_nothing(embedded, road, inner,
                                                                         outer, autocommit):
    first = key_block()
    rows = road_rows(road, first, outer == "failing", ESCAPED)
    inner_value = first + 9 if inner == "succeeding" else None  # None: NOT NULL refuses it
    con = interbase.connect(embedded, Autocommit=autocommit)
    a, b = con.cursor(), con.cursor()
    met = []

    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_name in ("encode", "decode"):
            try:
                b.execute("INSERT INTO W (A, S) VALUES (?, 'b')", (inner_value,))
                met.append(None)
            except interbase.Error as error:
                met.append(error)

    failure, result = None, None
    sys.setprofile(profile)
    try:
        result = ROADS[road](a, rows)
    except interbase.Error as error:
        failure = error
    finally:
        sys.setprofile(None)
    assert met, "no codec ran inside the call"
    assert all(isinstance(e, interbase.ProgrammingError) and IN_USE in str(e) for e in met), met
    if outer == "succeeding":
        assert failure is None
        assert result == handed_back(road, rows)
    else:
        # The CHECK's own refusal, not one of the module's savepoint.
        assert isinstance(failure, interbase.OperationalError), failure
        assert "PY_ROWS" not in str(failure) and "CHECK" in str(failure).upper()
    # The refused cursor is whole.
    b.execute("SELECT COUNT(*) FROM RDB$DATABASE")
    assert b.fetchall() == [(1,)]
    if not autocommit:
        con.commit()
    con.close()
    assert stored(embedded, first, first + 9) == (
        [key for key, _ in rows] if outer == "succeeding" else [])


# ---- the code that gives executemany's rows ----

DRAWN = ("executemany block", "executemany row by row")
# Another cursor's result as executemany's rows, given as it is, through an
# iterator or through a generator.
SOURCES = {
    "cursor": lambda cur: cur,
    "iterator": iter,
    "generator": lambda cur: (row for row in cur),
}


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "manual"])
@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("road", DRAWN)
def test_another_cursor_of_the_connection_gives_executemanys_rows(embedded, road, source,
                                                                  autocommit):
    first = key_block()
    con = interbase.connect(embedded + ";Character Set=WIN1252", Autocommit=autocommit)
    a, b = con.cursor(), con.cursor()
    a.executemany(INSERT, road_rows("executemany block", first, False))
    b.execute("SELECT A + 5, S FROM W WHERE A BETWEEN ? AND ? ORDER BY A", (first, first + 2))
    ROADS[road](a, SOURCES[source](b))
    if not autocommit:
        con.commit()
    con.close()
    given = stored(embedded, first, first + 2, "A, S")
    assert stored(embedded, first, first + 9, "A, S") == given + [(key + 5, text)
                                                                 for key, text in given]


# A statement run between two rows is a call of its own, stored or refused
# on its own; executemany's rows are all stored.
@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "manual"])
@pytest.mark.parametrize("inner", ["succeeding", "failing"])
@pytest.mark.parametrize("road", DRAWN)
def test_a_statement_run_while_the_rows_are_drawn_is_a_call_of_its_own(embedded, road, inner,
                                                                       autocommit):
    first = key_block()
    rows = road_rows(road, first, False)
    inner_value = first + 9 if inner == "succeeding" else None  # None: NOT NULL refuses it
    con = interbase.connect(embedded + ";Character Set=WIN1252", Autocommit=autocommit)
    a, b = con.cursor(), con.cursor()
    met = []

    def drawn():
        for i, row in enumerate(rows):
            if i == 1:
                try:
                    b.execute("INSERT INTO W (A, S) VALUES (?, 'b')", (inner_value,))
                    met.append(None)
                except interbase.Error as error:
                    met.append(error)
            yield row

    ROADS[road](a, drawn())
    if inner == "succeeding":
        assert met == [None]
    else:
        assert len(met) == 1 and isinstance(met[0], interbase.DatabaseError), met
        assert IN_USE not in str(met[0])
    if not autocommit:
        con.commit()
    con.close()
    assert stored(embedded, first, first + 9) == [key for key, _ in rows] + (
        [first + 9] if inner == "succeeding" else [])


# ---- calls of other threads ----

# In the tests below a row of a list, given as a generator, is read inside
# the running call and lets the other threads run while the call is midway.

def test_another_threads_calls_wait_for_the_running_call(embedded):
    # A cursor dropped while the call is midway closes at once (the
    # collector never waits); the calls wait, and run once the running call
    # has ended.
    con = interbase.connect(embedded)
    first = key_block()
    running, other, dropped = con.cursor(), con.cursor(), [con.cursor()]
    started, released = threading.Event(), threading.Event()
    log = []

    def midway_row():
        started.set()
        released.wait(30)
        log.append("midway")
        yield from (first + 1, "b")

    def calls():
        started.wait(30)
        dropped.clear()
        gc.collect()
        log.append("dropped")
        released.set()
        other.execute(INSERT, (first + 2, "c"))
        log.append("inserted")
        con.commit()
        log.append("committed")

    thread = threading.Thread(target=calls, daemon=True)
    thread.start()
    running.executemany(INSERT, [(first, "a"), midway_row()])
    thread.join(30)
    assert not thread.is_alive()
    assert log == ["dropped", "midway", "inserted", "committed"]
    con.close()
    assert stored(embedded, first, first + 9) == [first, first + 1, first + 2]


def test_a_connection_closed_while_a_call_waits_gives_the_closed_error(embedded):
    # The close comes first (it waits first): the call waiting behind it
    # finds the cursor closed. Should the call come first instead, it runs.
    con = interbase.connect(embedded)
    first = key_block()
    running, waiting = con.cursor(), con.cursor()
    started, closing = threading.Event(), threading.Event()
    outcome = {}

    def midway_row():
        started.set()
        time.sleep(0.5)  # lets both threads reach their calls
        yield from (first + 1, "b")

    def closer():
        started.wait(30)
        closing.set()
        con.close()
        outcome["close"] = "closed"

    def caller():
        closing.wait(30)
        time.sleep(0.1)
        try:
            waiting.execute(INSERT, (first + 2, "c"))
            outcome["call"] = "ran"
        except interbase.Error as error:
            outcome["call"] = (type(error), str(error))

    threads = [threading.Thread(target=t, daemon=True) for t in (closer, caller)]
    for thread in threads:
        thread.start()
    running.executemany(INSERT, [(first, "a"), midway_row()])
    for thread in threads:
        thread.join(30)
    assert not any(thread.is_alive() for thread in threads)
    assert outcome["close"] == "closed"
    assert outcome["call"] in ("ran", (interbase.InterfaceError, "the cursor already closed"))
    assert stored(embedded, first, first + 1) == [first, first + 1]


def test_calls_of_two_connections_waiting_on_each_other_are_refused_not_hung(embedded):
    # Each running call's row calls the other connection: one waits, and
    # the other, which would wait on it, is refused; both calls end.
    cons = [interbase.connect(embedded) for _ in range(2)]
    first = key_block()
    started = [threading.Event(), threading.Event()]
    refused = []

    def midway_row(me):
        started[me].set()
        started[1 - me].wait(30)
        try:
            cons[1 - me].cursor().execute(INSERT, (first + 2 + me, "x"))
        except interbase.ProgrammingError as error:
            refused.append(str(error))
        yield from (first + 4 + me, "b")

    def run(me):
        cons[me].cursor().executemany(INSERT, [(first + me, "a"), midway_row(me)])

    threads = [threading.Thread(target=run, args=(me,), daemon=True) for me in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(30)
    assert not any(thread.is_alive() for thread in threads)
    assert refused == ["the connection is in use by a running call"]
    for con in cons:
        con.close()
    assert len(stored(embedded, first, first + 9)) == 5


# ---- threads sharing one connection ----

# Calls per thread: a few seconds in the tests; IB_TEST_SHARED_CALLS runs
# longer.
THREADS = 8
CALLS = int(os.environ.get("IB_TEST_SHARED_CALLS", "36"))


def share(text, charset):
    """THREADS threads run CALLS calls each on one connection (autocommit),
    every road in turn and every fourth call failing on its last row;
    answers the keys the calls acknowledged, the keys stored, and what went
    otherwise than foretold."""
    con = interbase.connect(text + ";Character Set=" + charset)
    first = key_block() * 1000
    acknowledged, unexpected = [], []
    roads = list(ROADS)

    def work(me):
        cur = con.cursor()
        for i in range(CALLS):
            road = roads[(me + i) % len(roads)]
            failing = i % 4 == 3
            rows = road_rows(road, first + (me * CALLS + i) * 4, failing)
            try:
                result = ROADS[road](cur, rows)
            except interbase.Error as error:
                if not failing or "CHECK" not in str(error).upper() or "PY_ROWS" in str(error):
                    unexpected.append((road, repr(error)))
                continue
            if failing:
                unexpected.append((road, "acknowledged a refused row"))
            elif result != handed_back(road, rows):
                unexpected.append((road, result))
            acknowledged.extend(key for key, _ in rows)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # the threads take turns inside the codecs' calls
    try:
        threads = [threading.Thread(target=work, args=(me,), daemon=True)
                   for me in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
    finally:
        sys.setswitchinterval(interval)
    assert not any(thread.is_alive() for thread in threads), "a call hangs"
    con.close()
    return sorted(acknowledged), stored(text, first, first + THREADS * CALLS * 4), unexpected


@pytest.mark.parametrize("charset", ["WIN1252", "UTF8"])
@pytest.mark.parametrize("where", ["embedded", "server"])
def test_threads_sharing_a_connection_store_what_was_acknowledged(request, where, charset):
    text = (request.getfixturevalue("embedded") if where == "embedded"
            else server_text(request.getfixturevalue("server")))
    acknowledged, found, unexpected = share(text, charset)
    assert unexpected == []
    assert found == acknowledged
