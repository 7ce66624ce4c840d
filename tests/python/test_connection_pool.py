# The module's connection_pool: settings per pool id, their setters and texts,
# indexing, and pooled connections against the engine, up to a process that
# ends with pooled connections still open.
import itertools
import re
import textwrap

import pytest

import interbase
from test_fault_walk import CHILD_HELPERS

_pool_ids = itertools.count(100)


@pytest.fixture(name="pool_id")
def pool_id_fixture():
    """A pool id no other test uses, so that no idle connection is shared."""
    return next(_pool_ids)


@pytest.fixture(name="pooling")
def pooling_fixture():
    interbase.connection_pool.enabled = True
    yield interbase.connection_pool
    interbase.connection_pool.enabled = False


def test_defaults_after_import(run_python):
    out = run_python("""
        import interbase
        p = interbase.connection_pool
        print(p.enabled, p.id, p.min_size, p.max_size, p.lifetime, p.validate)
        q = p[7]
        print(q.id, q.min_size, q.max_size, q.lifetime, q.validate)
    """)
    assert out.split("\n")[:2] == ["False 0 0 100 0 False", "7 0 100 0 False"]


@pytest.mark.parametrize("name", ["min_size", "max_size", "lifetime"])
@pytest.mark.parametrize("value", [0, 1, 2**31 - 1])
def test_numbers_in_range_are_kept(pool_id, name, value):
    setattr(interbase.connection_pool[pool_id], name, value)
    assert getattr(interbase.connection_pool[pool_id], name) == value


REFUSALS = {"min_size": "Invalid pool size", "max_size": "Invalid value",
            "lifetime": "Invalid connection lifetime"}


@pytest.mark.parametrize("name", sorted(REFUSALS))
@pytest.mark.parametrize("value", [-1, 2**31, 2**32, 2**63, 2**64, -2**64])
def test_numbers_out_of_range_are_refused(pool_id, name, value):
    pool = interbase.connection_pool[pool_id]
    setattr(pool, name, 5)
    with pytest.raises(interbase.OperationalError, match="^%s$" % REFUSALS[name]):
        setattr(pool, name, value)
    assert getattr(pool, name) == 5


@pytest.mark.parametrize("name, value", [
    ("min_size", "1"), ("min_size", 1.0), ("max_size", True), ("lifetime", None),
    ("validate", 1), ("validate", "True"), ("enabled", 1), ("enabled", None),
])
def test_values_of_another_kind_are_refused(name, value):
    before = getattr(interbase.connection_pool, name)
    with pytest.raises(interbase.ProgrammingError, match="^invalid param type$"):
        setattr(interbase.connection_pool, name, value)
    assert getattr(interbase.connection_pool, name) == before


def test_validate_reads_back(pool_id):
    pool = interbase.connection_pool[pool_id]
    pool.validate = True
    assert interbase.connection_pool[pool_id].validate is True
    pool.validate = False
    assert interbase.connection_pool[pool_id].validate is False


def test_settings_of_an_id_are_shared_by_its_pool_objects():
    interbase.connection_pool[5].min_size = 2
    assert interbase.connection_pool[5].min_size == 2
    assert interbase.connection_pool[5].id == 5
    assert interbase.connection_pool[-5].min_size == 0
    assert interbase.connection_pool[-5].id == -5


@pytest.mark.parametrize("index", [2**31, -2**31 - 1, 2**40, -2**40])
def test_an_index_beyond_32_bits_raises(index):
    with pytest.raises(IndexError, match="^index out of range$"):
        interbase.connection_pool[index]


def test_the_extreme_32_bit_ids_are_pools():
    assert interbase.connection_pool[2**31 - 1].id == 2**31 - 1
    assert interbase.connection_pool[-2**31].id == -2**31


@pytest.mark.parametrize("use", [list, iter, lambda p: 1 in p, lambda p: [x for x in p]])
def test_connection_pool_is_not_iterable(use):
    with pytest.raises(TypeError):
        use(interbase.connection_pool)


def test_pool_objects_are_made_only_by_indexing():
    with pytest.raises(TypeError):
        type(interbase.connection_pool[0])()


def test_pool_objects_keep_their_settings_alive(run_python):
    # A pool object outlives the module object that made it.
    out = run_python("""
        import gc, sys
        import interbase
        pool = interbase.connection_pool[3]
        del interbase, sys.modules["interbase"]
        gc.collect()
        pool.max_size = 7
        print(pool.max_size)
    """)
    assert out == "7\n"


def test_texts(pool_id):
    pool = interbase.connection_pool[pool_id]
    pool.min_size, pool.max_size, pool.lifetime = 1, 2, 3
    assert re.fullmatch(r"<connection_pool object at 0x[0-9a-f]+; size = 1, "
                        r"max_connections = 2, lifetime = 3>", repr(pool))
    assert re.fullmatch(r"<connection_pool object at 0x[0-9a-f]+; enabled=False, size = 0, "
                        r"max_connections = 100, lifetime = 0, validate = False>",
                        repr(interbase.connection_pool))
    assert type(pool).__name__ == type(interbase.connection_pool).__name__ == "connection_pool"


def test_a_closed_connection_is_lent_to_the_next_with_the_same_string(base, pooling, pool_id):
    text = "%s;PoolId=%d" % (base, pool_id)
    first = interbase.connect(text)
    assert (first.pooled, first.pool_id) == (False, pool_id)
    first_id = first.id
    first.close()
    second = interbase.connect(text)
    assert (second.id, second.pooled) == (first_id, True)
    # The idle one is taken: a third gets a connection of its own.
    third = interbase.connect(text)
    assert third.pooled is False and third.id != first_id
    second.close()
    third.close()


def test_a_connection_only_a_cursor_holds_goes_back_when_the_cursor_goes(base, pooling, pool_id):
    text = "%s;PoolId=%d" % (base, pool_id)
    cur = interbase.connect(text).cursor()
    cur.execute("SELECT 1 FROM RDB$DATABASE")
    held_id = cur.connection.id
    # Held by the cursor: another request gets a connection of its own.
    other = interbase.connect(text)
    assert other.pooled is False and other.id != held_id
    del cur
    again = interbase.connect(text)
    assert (again.pooled, again.id) == (True, held_id)
    again.close()
    other.close()


def test_disable_pooling_never_reuses(base, pooling, pool_id):
    text = "%s;PoolId=%d;DisablePooling=True" % (base, pool_id)
    ids = set()
    for _ in range(3):
        con = interbase.connect(text)
        assert con.pooled is False
        ids.add(con.id)
        con.close()
    assert len(ids) == 3


def test_pooling_off_never_reuses(base, pool_id):
    text = "%s;PoolId=%d" % (base, pool_id)
    first = interbase.connect(text)
    first_id = first.id
    first.close()
    second = interbase.connect(text)
    assert second.pooled is False and second.id != first_id
    second.close()


@pytest.mark.parametrize("change", [
    lambda text, pool: (text + ";Password=other", pool),
    lambda text, pool: (text.replace(";PoolId=%d" % pool, ";PoolId=%d" % (pool + 10000)), pool),
    lambda text, pool: setattr(interbase.connection_pool[pool], "max_size", 5) or (text, pool),
    lambda text, pool: setattr(interbase.connection_pool[pool], "validate", True) or (text, pool),
])
def test_another_string_or_changed_settings_use_another_pool(base, pooling, pool_id, change):
    text = "%s;PoolId=%d" % (base, pool_id)
    first = interbase.connect(text)
    first_id = first.id
    first.close()
    text, _ = change(text, pool_id)
    second = interbase.connect(text)
    assert second.pooled is False and second.id != first_id
    second.close()


EXIT_WITH_OPEN_CONNECTIONS = """
    import gc, sys
    import interbase
    interbase.connection_pool.enabled = True
    # A database of this process's own engine.
    text = "Database=%%s;Client Library=%%s" %% (make_database(), client_library())
    idle = interbase.connect(text)
    idle.close()
    kept = [interbase.connect(text), interbase.connect(text)]
    assert kept[0].pooled and not kept[1].pooled
    %s
    print("done")
"""


@pytest.mark.parametrize("ending", [
    "",
    # The module object goes first; the connections close without their pool.
    "del interbase, sys.modules['interbase']; gc.collect(); kept[0].close(); kept[1].close()",
    # They are freed without a close after the module object went.
    "del interbase, sys.modules['interbase']; gc.collect(); del kept; gc.collect()",
])
def test_a_process_ends_cleanly_with_pooled_connections(run_python, ending):
    code = CHILD_HELPERS + textwrap.dedent(EXIT_WITH_OPEN_CONNECTIONS % ending)
    assert run_python(code) == "done\n"
