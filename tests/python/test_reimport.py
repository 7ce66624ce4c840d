# Importing the module again once its first module object is gone: the new
# module object has a native side of its own, so pooled connections pool
# again and parameters take their types.
import os

import pytest

REIMPORT = """
    import gc, sys, weakref
    sys.path.insert(0, %r)
    from client_support import client_library, make_database
    import interbase
    keep = interbase
    first = weakref.ref(interbase)
    del sys.modules["interbase"], interbase
    %s
    import interbase
    %s
    assert first() is None and interbase.version == "1.3.0"
    interbase.connection_pool.enabled = True
    text = "Database=%%s;Client Library=%%s" %% (make_database(), client_library())
    a = interbase.connect(text)
    pooled = [a.pooled]
    a.close()
    b = interbase.connect(text)
    pooled.append(b.pooled)
    cur = b.cursor()
    cur.execute("SELECT CAST(? AS INTEGER) + 1 FROM RDB$DATABASE", (41,))
    print(pooled, cur.fetchall())
    cur.close()
    b.close()
"""

FREE_FIRST = "del keep; gc.collect()"


@pytest.mark.parametrize("before, after", [
    (FREE_FIRST, ""),  # the first module object is gone before the import
    ("", FREE_FIRST),  # it goes after the import
])
def test_a_module_imported_again_pools_again(run_python, before, after):
    here = os.path.dirname(os.path.abspath(__file__))
    out = run_python(REIMPORT % (here, before, after))
    assert out.strip() == "[False, True] [(42,)]"


def test_both_module_objects_pool_while_both_live(run_python):
    # The second import replaces the first in the module table only; each
    # object keeps its own native side, and they share the pool managers.
    out = run_python("""
        import sys
        sys.path.insert(0, %r)
        from client_support import client_library, make_database
        import interbase
        first = interbase
        del sys.modules["interbase"]
        import interbase as second
        assert second is not first
        assert second.connection_pool is not first.connection_pool
        second.connection_pool.enabled = True
        text = "Database=%%s;Client Library=%%s" %% (make_database(), client_library())
        a = second.connect(text)
        a.close()
        b = second.connect(text)
        print(b.pooled)
        b.close()
        del first
        c = second.connect(text)
        print(c.pooled)
        c.close()
    """ % os.path.dirname(os.path.abspath(__file__)))
    assert out.split() == ["True", "True"]
