# Cycles that run through the module's objects (a connection subclass that
# keeps its cursors, a cursor subclass that keeps its connection, a cursor
# whose own state leads back to it, a pooling subclass that keeps its pool
# objects or a connection made under it) are freed by the cyclic collector.
# A connection freed so ends as a dropped one does: its work rolled back and its attachment gone, or back in
# its pool; nothing of it stays open until the process ends.
import gc
import itertools
import weakref

import pytest

import interbase
from conftest import client_library, make_database, new_table

_pool_ids = itertools.count(700)


@pytest.fixture(name="text")
def text_fixture():
    """A database of the test's own: its attachments are the test's alone."""
    return "Database=%s;Client Library=%s" % (make_database(), client_library())


@pytest.fixture(name="table")
def table_fixture(text):
    """A committed table holding one row, A = 1."""
    setup = interbase.connect(text)
    name = new_table(setup, "A INTEGER", ["1"])
    setup.close()
    return name


def other_attachments(text):
    """The user attachments to the database besides the one that asks."""
    watcher = interbase.connect(text)
    try:
        cur = watcher.cursor()
        cur.execute("SELECT COUNT(*) FROM MON$ATTACHMENTS"
                    " WHERE MON$SYSTEM_FLAG = 0 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION")
        return cur.fetchone()[0]
    finally:
        watcher.close()


def row_and_lock(text, table):
    """The row's committed value, and whether another connection's update of
    it meets a lock (the update itself is rolled back)."""
    other = interbase.connect(text, Autocommit=False)
    try:
        cur = other.cursor()
        cur.execute("SELECT A FROM %s" % table)
        value = cur.fetchone()[0]
        try:
            cur.execute("UPDATE %s SET A = 3" % table)
            locked = False
        except interbase.DatabaseError:
            locked = True
        other.rollback()
        return value, locked
    finally:
        other.close()


def module_types(text):
    probe = interbase.connect(text)
    types = type(probe), type(probe.cursor())
    probe.close()
    return types


# Each builds a cycle holding an open cursor on a connection made with the
# text and hands back that cursor; the caller's reference is the only other.

def connection_keeps_its_cursor(text, connection_type, cursor_type):
    class App(connection_type):
        pass

    app = App(text)
    app.cur = app.cursor()
    return app.cur


def connection_keeps_its_cursors_in_a_container(text, connection_type, cursor_type):
    class App(connection_type):
        pass

    app = App(text)
    app.state = {"cursors": [app.cursor()]}
    return app.state["cursors"][0]


def cursor_subclass_keeps_its_connection(text, connection_type, cursor_type):
    class App(connection_type):
        pass

    class Cursor(cursor_type):
        def __init__(self, connection):
            super().__init__(connection)
            self.owner = connection

    app = App(text)
    app.work = Cursor(app)
    return app.work


def cursor_reaches_itself_through_its_input_sizes(text, connection_type, cursor_type):
    # A plain connection and cursor: the cycle runs through what the cursor
    # keeps (the input sizes name a class that refers to the cursor).
    cur = interbase.connect(text).cursor()

    class Size(str):
        pass

    Size.cursor = cur
    cur.setinputsizes((Size,))
    return cur


def pooling_subclass_keeps_its_connection(text, connection_type, cursor_type):
    # The connection keeps the pooling settings it was made under: those
    # connect() is bound to.
    class Pooling(type(interbase.connection_pool)):
        pass

    holder = interbase.connect.__self__
    original = holder.connection_pool
    holder.connection_pool = pooling = Pooling()
    try:
        pooling.connection = interbase.connect(text)
    finally:
        holder.connection_pool = original
    return pooling.connection.cursor()


CYCLES = [connection_keeps_its_cursor, connection_keeps_its_cursors_in_a_container,
          cursor_subclass_keeps_its_connection, cursor_reaches_itself_through_its_input_sizes,
          pooling_subclass_keeps_its_connection]


@pytest.mark.parametrize("cycle", CYCLES, ids=lambda f: f.__name__)
def test_a_collected_cycle_rolls_back_and_detaches(text, table, cycle):
    cur = cycle(text + ";Autocommit=False", *module_types(text))
    cur.execute("UPDATE %s SET A = 2" % table)
    assert other_attachments(text) == 1
    assert row_and_lock(text, table) == (1, True)
    del cur
    gc.collect()
    assert other_attachments(text) == 0
    assert row_and_lock(text, table) == (1, False)


def test_a_pooled_connection_in_a_cycle_goes_back_to_its_pool(text):
    pooled = "%s;PoolId=%d" % (text, next(_pool_ids))
    interbase.connection_pool.enabled = True
    try:
        cur = connection_keeps_its_cursor(pooled, *module_types(text))
        cur.execute("SELECT 1 FROM RDB$DATABASE")
        held_id = cur.connection.id
        del cur
        gc.collect()
        again = interbase.connect(pooled)
        assert (again.pooled, again.id) == (True, held_id)
        again.close()
    finally:
        interbase.connection_pool.enabled = False


def test_a_pooling_subclass_that_keeps_its_pool_objects_is_freed():
    class Pooling(type(interbase.connection_pool)):
        pass

    pooling = Pooling()
    pooling.pools = [pooling[1], pooling[2]]
    gone = weakref.ref(pooling)
    del pooling
    gc.collect()
    assert gone() is None


def test_the_collector_sees_what_each_object_holds(text):
    con = interbase.connect(text)
    cur = con.cursor()
    cur.execute("SELECT 1 AS A FROM RDB$DATABASE")
    pool = interbase.connection_pool[3]
    held = [(cur, [con, cur.description]),
            (con, [con.connectstring, interbase.connection_pool]),
            (pool, [interbase.connection_pool]),
            (interbase.STRING, [interbase.STRING.values])]
    for holder, objects in held:
        assert gc.is_tracked(holder), holder
        referents = gc.get_referents(holder)
        assert all(any(item is obj for item in referents) for obj in objects), holder
    con.close()
