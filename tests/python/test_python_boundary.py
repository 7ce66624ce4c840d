# Python code that runs while the module works (iterators, generators,
# attribute look-ups, finalizers run by the collector, other threads) and the
# interpreter's own exit: nothing the module holds is closed or freed under
# it, Python's exceptions arrive as themselves, subclasses are what they say,
# and cursors nobody refers to go away.
import array
import collections.abc
import gc
import json
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import interbase
from conftest import new_table, presented_as_interbase
from test_fault_walk import CHILD_HELPERS

IN_USE = "in use by a running call"


def rows_of(base, table):
    other = interbase.connect(base)
    try:
        cur = other.cursor()
        cur.execute("SELECT A FROM %s ORDER BY A" % table)
        return [row[0] for row in cur.fetchall()]
    finally:
        other.close()


# ---- a close asked for while a call runs is refused ----

def close_cursor(con, cur):
    cur.close()


def close_connection(con, cur):
    con.close()


def execute_again(con, cur):
    cur.execute("SELECT 1 FROM RDB$DATABASE")


def commit(con, cur):
    con.commit()


def set_row_type(con, cur):
    # A fetch builds each row in the cursor's row type, item by item.
    cur.rowtype = list


def by_sql_text(text):
    """An action that ends the transaction by SQL text on another cursor."""
    def end(con, cur):
        con.cursor().execute(text)
    end.__name__ = text.lower().replace(" ", "_") + "_by_sql_text"
    return end


# COMMIT and ROLLBACK run on any cursor of the connection are refused as
# commit() is, whatever cursor runs them.
SQL_ENDS = [by_sql_text(text) for text in ("COMMIT", "ROLLBACK", "COMMIT RETAIN",
                                           "ROLLBACK RETAIN")]
CLOSERS = [close_cursor, close_connection, execute_again, commit] + SQL_ENDS


def gives_rows(action, con, cur, rows=5):
    """A generator of (i, text) rows that runs action between two rows."""
    for i in range(rows):
        if i == 2:
            action(con, cur)
        yield (i, "r%d" % i)


class ClosingIterator:
    """An iterator of parameter values whose __next__ runs action."""

    def __init__(self, action, con, cur, values):
        self.action, self.con, self.cur, self.values = action, con, cur, list(values)

    def __iter__(self):
        return self

    def __next__(self):
        if not self.values:
            raise StopIteration
        if len(self.values) == 1:
            self.action(self.con, self.cur)
        return self.values.pop(0)


class ClosingArray(array.array):
    """An array.array whose tolist runs an action first."""

    def tolist(self):
        self.action(self.con, self.cur)
        return super().tolist()


def call_with_generator(con, cur, table, action):
    cur.executemany("INSERT INTO %s (A, B) VALUES (?, ?)" % table, gives_rows(action, con, cur))


def call_with_iterator_params(con, cur, table, action):
    cur.execute("INSERT INTO %s (A, B) VALUES (?, ?)" % table,
                ClosingIterator(action, con, cur, [1, "x"]))


def call_with_iterator_row(con, cur, table, action):
    cur.executemany("INSERT INTO %s (A, B) VALUES (?, ?)" % table,
                    [(0, "a"), ClosingIterator(action, con, cur, [1, "x"])])


def call_with_array(con, cur, table, action):
    values = ClosingArray("i", [7])
    values.action, values.con, values.cur = action, con, cur
    cur.execute("INSERT INTO %s (A) VALUES (?)" % table, values)


class ClosingIterable:
    """An object with only __iter__, which runs action."""

    def __init__(self, action, con, cur, values):
        self.action, self.con, self.cur, self.values = action, con, cur, list(values)

    def __iter__(self):
        self.action(self.con, self.cur)
        return iter(self.values)


class ClosingMapping(collections.abc.Mapping):
    """A mapping of parameter values whose look-up runs action."""

    def __init__(self, action, con, cur, values):
        self.action, self.con, self.cur, self.values = action, con, cur, dict(values)

    def __getitem__(self, key):
        self.action(self.con, self.cur)
        return self.values[key]

    def __iter__(self):
        return iter(self.values)

    def __len__(self):
        return len(self.values)


def call_with_iterable_rows(con, cur, table, action):
    cur.executemany("INSERT INTO %s (A, B) VALUES (?, ?)" % table,
                    ClosingIterable(action, con, cur, [(0, "a"), (1, "b")]))


def call_with_mapping_params(con, cur, table, action):
    cur.execute("INSERT INTO %s (A, B) VALUES (:a, :b)" % table,
                ClosingMapping(action, con, cur, {"a": 1, "b": "x"}))


# Roads whose Python code runs inside the call.
ROADS = [call_with_iterator_params, call_with_iterator_row, call_with_array,
         call_with_mapping_params]
# Roads whose Python code gives executemany's rows, drawn before the call
# starts: each road's rows.
DRAWING_ROADS = {call_with_generator: [0, 1, 2, 3, 4], call_with_iterable_rows: [0, 1]}


@pytest.mark.parametrize("action", CLOSERS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("road", ROADS, ids=lambda f: f.__name__)
def test_a_close_inside_a_call_is_refused_and_nothing_is_half_done(base, con, table, road, action):
    cur = con.cursor()
    with pytest.raises(interbase.ProgrammingError, match=IN_USE):
        road(con, cur, table, action)
    # Both are still whole, and usable.
    cur.execute("INSERT INTO %s (A, B) VALUES (?, ?)" % table, (100, "after"))
    con.commit()
    assert rows_of(base, table) == [100]
    cur.close()
    con.close()


# The code that gives executemany's rows runs before its call: what it does
# on the connection is a call of its own. A close leaves the call the closed
# cursor's error, with nothing run; after anything else every row is stored.
@pytest.mark.parametrize("action", CLOSERS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("road", DRAWING_ROADS, ids=lambda f: f.__name__)
def test_a_call_from_the_code_drawing_the_rows_runs_before_the_call(base, con, table, road,
                                                                    action):
    cur = con.cursor()
    if action in (close_cursor, close_connection):
        with pytest.raises(interbase.InterfaceError, match="^the cursor already closed$"):
            road(con, cur, table, action)
        assert repr(cur).endswith("CLOSED>")
        if action is close_cursor:
            con.commit()
        assert rows_of(base, table) == []
        return
    road(con, cur, table, action)
    con.commit()
    assert rows_of(base, table) == DRAWING_ROADS[road]


def test_a_probed_attribute_that_closes_leaves_the_cursor_whole(con, table):
    refused = []

    class Probed:
        def __getattr__(self, name):
            try:
                cur.close()
            except interbase.ProgrammingError as error:
                refused.append(str(error))
            raise AttributeError(name)

    cur = con.cursor()
    with pytest.raises(interbase.Error):
        cur.execute("INSERT INTO %s (A) VALUES (?)" % table, (Probed(),))
    assert refused and all(IN_USE in text for text in refused)
    cur.execute("SELECT COUNT(*) FROM %s" % table)
    assert cur.fetchone() == (0,)


def test_a_row_whose_probed_attribute_drops_it_is_still_read(base, con, table):
    # The list holds the row's only reference until its attribute is asked.
    rows = []

    class Row:
        def __iter__(self):
            return iter([7])

        def __getattr__(self, name):
            rows.clear()
            raise AttributeError(name)

    rows.append(Row())
    cur = con.cursor()
    cur.executemany("INSERT INTO %s (A) VALUES (?)" % table, rows)
    con.commit()
    assert rows_of(base, table) == [7]


def finalizers_during(call, cycles, action):
    """What call returns, with the texts of the module's errors that action
    met: cycles of garbage whose finalizers run action are collected at the
    call's first allocations."""
    refused = []

    class Finalized:
        def __del__(self):
            try:
                action()
            except interbase.Error as error:  # also once the test has closed them
                refused.append(str(error))

    thresholds = gc.get_threshold()
    gc.collect()
    gc.disable()
    for _ in range(cycles):
        first, second = Finalized(), Finalized()
        first.other, second.other = second, first
    gc.set_threshold(1, 1, 1)
    gc.enable()
    try:
        return call(), refused
    finally:
        gc.set_threshold(*thresholds)
        gc.collect()


@pytest.mark.parametrize("action", [close_cursor, close_connection, execute_again,
                                    set_row_type] + SQL_ENDS, ids=lambda f: f.__name__)
def test_a_finalizer_run_during_fetchall_cannot_cut_the_rows(con, action):
    cur = con.cursor()
    cur.execute("SELECT FIRST 50 RDB$RELATION_ID, RDB$RELATION_NAME FROM RDB$RELATIONS")
    rows, refused = finalizers_during(cur.fetchall, 50, lambda: action(con, cur))
    assert len(rows) == 50 and all(type(row) is tuple for row in rows)
    assert refused and all(IN_USE in text for text in refused)
    assert repr(cur).endswith("FETCHED>")


def test_another_threads_close_waits_for_the_running_call(base, con, table):
    # A row read by the call (a generator among a list's rows) lets the
    # other thread run (and wait for its turn) while the call is midway; the
    # close comes once the call has ended, its rows committed whole.
    started, ended = threading.Event(), threading.Event()
    outcome = []

    def slow_row():
        started.set()
        ended.wait(0.5)  # the other thread's close would end it
        outcome.append("midway")
        yield from (2, "s2")

    def closer():
        started.wait(30)
        try:
            con.close()
            outcome.append("closed")
        except interbase.Error as error:
            outcome.append(error)
        ended.set()

    thread = threading.Thread(target=closer)
    thread.start()
    cur = con.cursor()
    cur.executemany("INSERT INTO %s (A, B) VALUES (?, ?)" % table,
                    [(0, "s0"), (1, "s1"), slow_row(), (3, "s3")])
    thread.join(30)
    assert outcome == ["midway", "closed"]
    assert repr(cur).endswith("CLOSED>")
    assert rows_of(base, table) == [0, 1, 2, 3]


# ---- typecasts cleared between execute and fetch ----

@pytest.mark.parametrize("where", ["cursor", "connection"])
def test_typecasts_cleared_after_execute_are_never_read(con, where):
    owner = con if where == "connection" else None
    cur = con.cursor()
    (owner or cur).addtypecast(interbase.NUMBER, str)
    cur.execute("SELECT RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_ID < 3"
                " ORDER BY 1")
    first = cur.fetchone()
    (owner or cur).cleartypecast()
    rest = cur.fetchall()
    assert first == ("0",)
    # The rows fetched afterwards arrive without the cast.
    assert rest == [(1,), (2,)]
    # And the next statement is described without the rules.
    cur.execute("SELECT RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_ID = 0")
    assert cur.fetchall() == [(0,)]


def test_the_connection_typecasts_cannot_be_cleared_inside_a_fetch(con):
    con.addtypecast(interbase.NUMBER, str)
    cur = con.cursor()
    cur.execute("SELECT FIRST 5 RDB$RELATION_ID FROM RDB$RELATIONS ORDER BY 1")
    rows, refused = finalizers_during(cur.fetchall, 20, con.cleartypecast)
    assert rows == [(str(n),) for n in range(5)]
    assert refused and all(IN_USE in text for text in refused)


# ---- a cursor whose initialisation never ran ----

@pytest.mark.parametrize("call", [lambda c: c.addtypecast(412, str),
                                  lambda c: c.cleartypecast()],
                         ids=["addtypecast", "cleartypecast"])
def test_an_uninitialised_cursor_refuses_typecasts(con, call):
    cursor_type = type(con.cursor())
    bare = cursor_type.__new__(cursor_type)
    with pytest.raises(interbase.InterfaceError, match="not initialized"):
        call(bare)


# ---- Python's own exceptions stay themselves ----

class Custom(Exception):
    pass


@pytest.mark.parametrize("error", [KeyboardInterrupt, MemoryError, Custom],
                         ids=lambda e: e.__name__)
def test_an_exception_of_a_generator_arrives_as_itself(con, table, error):
    def rows():
        yield (1, "a")
        raise error("from the rows")

    cur = con.cursor()
    with pytest.raises(error, match="from the rows") as caught:
        cur.executemany("INSERT INTO %s (A, B) VALUES (?, ?)" % table, rows())
    # The traceback still leads to where it was raised.
    assert any(entry.name == "rows" for entry in caught.traceback)
    cur.execute("SELECT COUNT(*) FROM %s" % table)
    assert cur.fetchone() == (0,)


@pytest.mark.parametrize("road", ["execute iterator", "array tolist", "executemany row"])
def test_an_exception_raised_while_reading_parameters_arrives_as_itself(con, table, road):
    class Failing:
        def __iter__(self):
            return self

        def __next__(self):
            raise Custom("while reading")

    class FailingArray(array.array):
        def tolist(self):
            raise Custom("while reading")

    cur = con.cursor()
    with pytest.raises(Custom, match="while reading"):
        if road == "execute iterator":
            cur.execute("INSERT INTO %s (A) VALUES (?)" % table, Failing())
        elif road == "array tolist":
            cur.execute("INSERT INTO %s (A) VALUES (?)" % table, FailingArray("i", [1]))
        else:
            cur.executemany("INSERT INTO %s (A) VALUES (?)" % table, [(1,), Failing()])


# ---- subclasses ----

def test_a_connection_subclass_is_made_and_initialised(base):
    first = interbase.connect(base)
    connection_type = type(first)
    first.close()

    class Connection(connection_type):
        def __init__(self, text):
            super().__init__(text)
            self.made = True

        def one(self):
            cur = self.cursor()
            cur.execute("SELECT 1 FROM RDB$DATABASE")
            return cur.fetchone()[0]

    con = Connection(base)
    assert type(con) is Connection and isinstance(con, connection_type)
    assert con.made and con.one() == 1
    assert "connected=True" in repr(con)
    con.close()
    with pytest.raises(interbase.InterfaceError):
        con.cursor()


def test_a_cursor_subclass_is_made_and_initialised(con):
    class Cursor(type(con.cursor())):
        def __init__(self, connection):
            super().__init__(connection)
            self.calls = 0

        def value(self, sql):
            self.calls += 1
            self.execute(sql)
            return self.fetchone()[0]

    cur = Cursor(con)
    assert type(cur) is Cursor and cur.connection is con
    assert cur.value("SELECT 2 FROM RDB$DATABASE") == 2 and cur.calls == 1
    con.close()
    assert repr(cur).endswith("CLOSED>")


def test_a_binary_subclass_keeps_its_bytes(con):
    class Blob(interbase.binary):
        def size(self):
            return len(bytes(self))

    value = Blob(b"abc")
    assert type(value) is Blob and value.size() == 3 and value == b"abc"


# A Binary's bytes for a BLOB are sent from where they lie, after the later
# parameters are written; a later str of a single-byte set holding an
# escape (of 0x81, which WIN1252 keeps and Python's codec reads no character
# from) is encoded by a Python codec, whose call a profile function (a
# debugger, another thread)
# can use to give the Binary other bytes: the bytes it held when the call
# began are the ones stored, never memory freed meanwhile.
@pytest.mark.parametrize("many", [False, True], ids=["execute", "executemany"])
def test_a_binary_given_new_bytes_while_the_row_is_written_stores_its_old_ones(base, many):
    con = interbase.connect(base + ";Character Set=WIN1252")
    try:
        table = new_table(con, "A INTEGER, B BLOB SUB_TYPE 0, S VARCHAR(10)")
        size = 100000
        values = [interbase.Binary(bytearray(b"x" * size)) for _ in range(2)]
        reused = []

        def profile(frame, event, arg):
            if event == "call" and frame.f_code.co_name == "encode":
                for value in values:
                    value.value = bytearray(b"y" * size)
                # Room of that size taken again, as any later allocation may.
                reused.extend(b"z" * (size - i % 64) for i in range(64))

        rows = [(i, values[i], "\u00e9t\u00e9\udc81") for i in range(2 if many else 1)]
        cur = con.cursor()
        sql = "INSERT INTO %s (A, B, S) VALUES (?, ?, ?)" % table
        sys.setprofile(profile)
        try:
            if many:
                cur.executemany(sql, rows)
            else:
                cur.execute(sql, rows[0])
        finally:
            sys.setprofile(None)
        assert reused, "the text was not encoded by a Python codec"
        cur.execute("SELECT B, S FROM %s ORDER BY A" % table)
        stored = [(len(bytes(b)), set(bytes(b)), s) for b, s in cur.fetchall()]
        assert stored == [(size, {ord("x")}, "\u00e9t\u00e9\udc81")] * len(rows)
    finally:
        con.close()


# ---- a row as it was drawn ----

# A generator may give one list, dict, mapping or Binary again for each
# row, changed in between: each row's values (a Binary's bytes too) are
# taken as the row is drawn, on every road executemany takes (EXECUTE
# BLOCK, row by row as an InterBase server takes a batch, RETURNING, EXECUTE
# PROCEDURE), and each row stores what execute stores of it as it was given.
# The Binary goes to a BLOB (its bytes lent to it) and to a VARCHAR of set
# OCTETS (copied).
def reused_list(base, count):
    row = [0, "", None, None]
    for i in range(count):
        blob = interbase.Binary(b"b%d" % i)
        row[:] = [base + i, "t%d" % i, blob, blob]
        yield row


def reused_dict(base, count):
    row = {}
    for i in range(count):
        row.update(id=base + i, t="t%d" % i, b=b"b%d" % i, o=b"o%d" % i)
        yield row


def reused_binary(base, count):
    blob = interbase.Binary(b"")
    for i in range(count):
        blob.value = b"b%d" % i * 3
        yield (base + i, "t%d" % i, blob, blob)


def reused_list_and_binary(base, count):
    blob = interbase.Binary(b"")
    row = [0, "", blob, blob]
    for i in range(count):
        blob.value = bytearray(b"b%d" % i)
        row[0], row[1] = base + i, "t%d" % i
        yield row


class Entries(collections.abc.Mapping):
    """A mapping that reads a dict the caller keeps changing."""

    def __init__(self, values):
        self.values = values

    def __getitem__(self, key):
        return self.values[key]

    def __iter__(self):
        return iter(self.values)

    def __len__(self):
        return len(self.values)


def reused_mapping_and_binary(base, count):
    blob, values = interbase.Binary(b""), {}
    row = Entries(values)
    for i in range(count):
        blob.value = b"m%d" % i
        values.update(id=base + i, t="t%d" % i, b=blob, o=blob)
        yield row


REUSED = [reused_list, reused_dict, reused_binary, reused_list_and_binary,
          reused_mapping_and_binary]
NAMED = (reused_dict, reused_mapping_and_binary)
DRAWN_COLUMNS = "ID INTEGER, T VARCHAR(10), B BLOB SUB_TYPE 0, O VARCHAR(10) CHARACTER SET OCTETS"
DRAWN_ROADS = {
    "block": "INSERT INTO {t} (ID, T, B, O) VALUES ({m})",
    "row by row": "INSERT INTO {t} (ID, T, B, O) VALUES ({m})",
    "returning": "INSERT INTO {t} (ID, T, B, O) VALUES ({m}) RETURNING ID",
    "execute procedure": "EXECUTE PROCEDURE {t}_P ({m})",
}


@pytest.mark.parametrize("road", DRAWN_ROADS)
@pytest.mark.parametrize("rows", REUSED, ids=lambda f: f.__name__)
def test_each_row_is_taken_as_it_was_drawn(base, con, road, rows):
    table = new_table(con, DRAWN_COLUMNS)
    cur = con.cursor()
    cur.execute("CREATE PROCEDURE %s_P (ID INTEGER, T VARCHAR(10), B BLOB SUB_TYPE 0, "
                "O VARCHAR(10) CHARACTER SET OCTETS) AS BEGIN INSERT INTO %s VALUES "
                "(:ID, :T, :B, :O); END" % (table, table))
    con.commit()
    markers = ":id, :t, :b, :o" if rows in NAMED else "?, ?, ?, ?"
    sql = DRAWN_ROADS[road].format(t=table, m=markers)
    # What execute stores of each row as the generator gives it, at 100 on.
    for row in rows(100, 3):
        cur.execute(sql, row)
    if road == "row by row":
        with presented_as_interbase():
            by_rows = interbase.connect(base)
            try:
                by_rows.cursor().executemany(sql, rows(0, 3))
                by_rows.commit()
            finally:
                by_rows.close()
    else:
        cur.executemany(sql, rows(0, 3))
    con.commit()
    other = interbase.connect(base)
    try:
        read = other.cursor()
        read.execute("SELECT ID, T, B, O FROM %s ORDER BY ID" % table)
        stored = [(key, (text, bytes(blob), octets)) for key, text, blob, octets in read.fetchall()]
    finally:
        other.close()
    assert len(stored) == 6
    assert [(key - 100, values) for key, values in stored[3:]] == stored[:3]


# A cursor given as its own rows (itself, an iterator or a generator over
# it) gives the rows its result holds still: they are drawn before the
# statement replaces the result.
THREE_ROWS = ("SELECT 1, 'a' FROM RDB$DATABASE UNION ALL SELECT 2, 'b' FROM RDB$DATABASE"
              " UNION ALL SELECT 3, 'c' FROM RDB$DATABASE")


@pytest.mark.parametrize("fetched", [0, 1], ids=["whole", "one fetched"])
@pytest.mark.parametrize("given", [lambda cur: cur, iter, lambda cur: (row for row in cur)],
                         ids=["cursor", "iter", "generator"])
def test_a_cursor_given_as_its_own_rows_gives_them(base, con, table, given, fetched):
    cur = con.cursor()
    cur.execute(THREE_ROWS)
    expected = cur.fetchall()[fetched:]
    cur.execute(THREE_ROWS)
    for _ in range(fetched):
        cur.fetchone()
    cur.executemany("INSERT INTO %s (A, B) VALUES (?, ?)" % table, given(cur))
    assert cur.description is None
    con.commit()
    other = interbase.connect(base)
    try:
        read = other.cursor()
        read.execute("SELECT A, B FROM %s ORDER BY A" % table)
        assert read.fetchall() == expected
    finally:
        other.close()


# ---- cursors nobody closes ----

UNCLOSED_SCRIPT = CHILD_HELPERS + textwrap.dedent("""
    import gc, json, os, interbase
    # A database of this process's own engine: the test process's engine
    # may hold the shared one open.
    own_text = "Database=%s;Client Library=%s" % (make_database(), client_library())
    con = interbase.connect(own_text)
    sql = "SELECT RDB$RELATION_ID, RDB$RELATION_NAME FROM RDB$RELATIONS"

    def resident_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

    for _ in range(500):
        con.cursor().execute(sql)
    gc.collect()
    objects, rss = len(gc.get_objects()), resident_bytes()
    for _ in range(10000):
        con.cursor().execute(sql)
    gc.collect()
    print(json.dumps({"objects": len(gc.get_objects()) - objects,
                      "rss": resident_bytes() - rss}))
    con.close()
""")


def test_unclosed_cursors_are_freed_when_nothing_refers_to_them(run_python):
    # A fresh interpreter, where the sanitizer's quarantine of freed memory
    # (which would count as resident) is kept small.
    options = os.environ.get("ASAN_OPTIONS", "")
    out = run_python(UNCLOSED_SCRIPT,
                     env={"ASAN_OPTIONS": options + ":quarantine_size_mb=1"})
    growth = json.loads(out.strip().splitlines()[-1])
    assert growth["objects"] < 1000
    # Each kept cursor held about 45 KiB; 10,000 of them would be 450 MiB.
    assert growth["rss"] < 40 * 1024 * 1024


def test_a_dropped_cursor_leaves_the_transaction_alone(base, table):
    con = interbase.connect(base, Autocommit=False)
    con.cursor().execute("INSERT INTO %s (A) VALUES (1)" % table)
    gc.collect()
    con.commit()
    con.cursor().execute("INSERT INTO %s (A) VALUES (2)" % table)
    con.rollback()
    con.close()
    assert rows_of(base, table) == [1]


def test_open_cursors_still_close_with_their_connection(base):
    con = interbase.connect(base)
    kept = [con.cursor() for _ in range(3)]
    kept[0].execute("SELECT 1 FROM RDB$DATABASE")
    con.close()
    assert all(repr(cur).endswith("CLOSED>") for cur in kept)


# ---- the interpreter's exit with daemon threads at work ----

EXIT_SCRIPT = CHILD_HELPERS + textwrap.dedent("""
    import threading, time, interbase
    # A database of this process's own engine: the test process's engine
    # may hold the shared one open.
    own_text = "Database=%s;Client Library=%s" % (make_database(), client_library())
    text = own_text
    interbase.connection_pool.enabled = POOLED
    setup = interbase.connect(text)
    cur = setup.cursor()
    try:
        cur.execute("CREATE TABLE EXITS (A INTEGER)")
        setup.commit()
    except interbase.Error:
        pass
    setup.close()
    ready = threading.Barrier(6)

    def loop():
        con = interbase.connect(text)
        ready.wait()
        while True:
            cur = con.cursor()
            cur.execute("SELECT COUNT(*) FROM RDB$RELATIONS")
            cur.fetchall()
            cur.close()

    def rows():
        while True:
            time.sleep(0.001)
            yield (1,)

    def many():
        con = interbase.connect(text, Autocommit=False)
        cur = con.cursor()
        ready.wait()
        cur.executemany("INSERT INTO EXITS (A) VALUES (?)", rows())

    # Two threads share a connection: one's call never ends, and the other's
    # waits for it.
    shared = interbase.connect(text, Autocommit=False)

    def holder():
        cur = shared.cursor()
        ready.wait()
        cur.executemany("INSERT INTO EXITS (A) VALUES (?)", rows())

    def waiter():
        cur = shared.cursor()
        ready.wait()
        time.sleep(0.05)
        cur.execute("SELECT COUNT(*) FROM EXITS")

    for target in (loop, loop, many, holder, waiter):
        threading.Thread(target=target, daemon=True).start()
    ready.wait()
    time.sleep(0.2)
    print("exiting")
""")


@pytest.mark.parametrize("pooled", [False, True], ids=["own", "pooled"])
def test_the_interpreter_exits_cleanly_with_daemon_threads_at_work(run_python, pooled):
    # What the daemon threads hold when the interpreter ends is never freed
    # (the interpreter's own records of the threads included): the sanitizer
    # checks this exit for faults, not for leaks.
    options = os.environ.get("ASAN_OPTIONS", "")
    for _ in range(3):
        out = run_python("POOLED = %r\n" % pooled + EXIT_SCRIPT,
                         env={"ASAN_OPTIONS": options + ":detect_leaks=0"})
        assert out.strip() == "exiting"


# Finalizers the collector runs as the interpreter finishes, each a call on a
# connection whose turn a daemon thread holds (its call's generator sleeps)
# while another daemon thread waits behind it: the exit ends both threads,
# so the turn is never given back, and each such call is refused at once.
FINALIZED_CALLS_SCRIPT = CHILD_HELPERS + textwrap.dedent("""
    import gc, os, threading, time, interbase
    text = "Database=%s;Client Library=%s" % (make_database(), client_library())
    shared = interbase.connect(text)
    shared.cursor().execute("CREATE TABLE HELD (A INTEGER)")
    shared.commit()
    idle = shared.cursor()
    ready = threading.Barrier(3)

    def held_row():
        # A row of a list is read inside the call, which holds its turn.
        ready.wait()
        while True:
            time.sleep(0.01)
        yield 1

    def holder():
        shared.cursor().executemany("INSERT INTO HELD (A) VALUES (?)", [(1,), held_row()])

    def waiter():
        ready.wait()
        time.sleep(0.05)
        shared.cursor().execute("SELECT COUNT(*) FROM HELD")

    for target in (holder, waiter):
        threading.Thread(target=target, daemon=True).start()
    ready.wait()
    time.sleep(0.2)

    CALLS = {
        "close": lambda: shared.close(),
        "commit": lambda: shared.commit(),
        "cursor": lambda: shared.cursor(),
        "execute": lambda: idle.execute("SELECT 1 FROM RDB$DATABASE"),
        "cursor close": lambda: idle.close(),
    }

    class Finalized:
        def __init__(self, name):
            self.name, self.me = name, self

        def __del__(self, write=os.write, calls=CALLS, Error=interbase.Error):
            try:
                calls[self.name]()
                outcome = "ran"
            except Error as error:
                outcome = "%s: %s" % (type(error).__name__, error)
            write(1, ("%s -> %s\\n" % (self.name, outcome)).encode())

    gc.disable()
    for name in CALLS:
        Finalized(name)
    print("exiting", flush=True)
""")


def test_a_finalizer_at_exit_never_waits_for_a_call_the_exit_ended():
    # The parked threads' holdings are never freed: no leak check (as above).
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    try:
        result = subprocess.run([sys.executable, "-c", FINALIZED_CALLS_SCRIPT], env=env,
                                capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        pytest.fail("the exit waits for a turn that no thread gives back")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "exiting"
    assert sorted(lines[1:]) == sorted(
        "%s -> ProgrammingError: the connection is in use by a running call" % name
        for name in ("close", "commit", "cursor", "execute", "cursor close"))
