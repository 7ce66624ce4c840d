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


# A pool setting reads back as it applies, whichever module object it was
# made on: each object's connect() takes its own object's settings.
EACH_ITS_OWN = """
    import sys
    sys.path.insert(0, %r)
    from client_support import client_library, make_database
    import interbase
    first = interbase
    del sys.modules["interbase"]
    import interbase as second
    database = make_database()

    def pools(connect, pool_id):
        text = "Database=%%s;Client Library=%%s;PoolId=%%d" %% (database, client_library(), pool_id)
        connect(text).close()
        con = connect(text)
        pooled = con.pooled
        con.close()
        return pooled

    for pool_id, on in enumerate([first, second], 1):
        on.connection_pool.enabled = True
        print(first.connection_pool.enabled, second.connection_pool.enabled,
              pools(first.connect, pool_id), pools(second.connect, pool_id + 10))
        on.connection_pool.enabled = False
"""


def test_each_module_object_pools_by_its_own_setting(run_python):
    out = run_python(EACH_ITS_OWN % os.path.dirname(os.path.abspath(__file__)))
    assert out.splitlines() == ["True False True False", "False True False True"]


# mod_wsgi runs applications in legacy sub-interpreters, each importing the
# module: a module object of its own, made after the main interpreter's and
# alive beside it.
SUBINTERPRETER = """
import os, sys, threading
sys.path.insert(0, %(here)r)
from client_support import client_library, make_database
import _testcapi
import interbase
text = "Database=%%s;Client Library=%%s" %% (make_database(), client_library())
interbase.connection_pool.enabled = True
ready_r, ready_w = os.pipe()
done_r, done_w = os.pipe()
sub = '''
import os
import interbase

def pools():
    interbase.connect(%%(text)r).close()
    con = interbase.connect(%%(text)r)
    pooled = con.pooled
    con.close()
    return pooled

report = [interbase.connection_pool.enabled, pools()]
interbase.connection_pool.enabled = True
report.append(pools())
interbase.connection_pool.enabled = False
os.write(%%(ready)d, repr(report).encode())
os.read(%%(done)d, 1)  # this module object lives until the main interpreter is done
''' %% {"text": text, "ready": ready_w, "done": done_r}
thread = threading.Thread(target=_testcapi.run_in_subinterp, args=(sub,))
thread.start()
report = os.read(ready_r, 1000).decode()
interbase.connect(text).close()
con = interbase.connect(text)
print(report, interbase.connection_pool.enabled, con.pooled)
con.close()
os.write(done_w, b"x")
thread.join()
"""


def test_a_sub_interpreters_module_object_keeps_its_own_pool_setting(run_python):
    testcapi = pytest.importorskip("_testcapi")
    if not hasattr(testcapi, "run_in_subinterp"):
        pytest.skip("this interpreter cannot start a legacy sub-interpreter")
    out = run_python(SUBINTERPRETER % {"here": os.path.dirname(os.path.abspath(__file__))})
    assert out.split() == ["[False,", "False,", "True]", "True", "True"]


# A set of several bytes a code is read through its codec's decoder, which
# each interpreter's module object keeps for that interpreter: a legacy
# sub-interpreter reads first and ends (its module object and what it kept
# let go), then the main interpreter reads the same values, a readable one
# and one of a code the set reads nothing from, which the sub-interpreter's
# decoder must not have served.
READ_IN_EACH = """
import os, sys
sys.path.insert(0, %(here)r)
from client_support import client_library, make_database
import _testcapi
base = "Database=%%s;Client Library=%%s" %% (make_database(), client_library())
read_r, read_w = os.pipe()
sub = '''
import os
import interbase
con = interbase.connect(%%(base)r + ";Character Set=UTF8")
cur = con.cursor()
cur.execute("CREATE TABLE T (K INTEGER, V VARCHAR(20) CHARACTER SET SJIS_0208)")
con.commit()
cur.execute("INSERT INTO T VALUES (1, ?)", ("\\\\u30b3\\\\u30fc\\\\u30d2\\\\u30fc",))
cur.execute("INSERT INTO T VALUES (2, CAST(? AS VARCHAR(20) CHARACTER SET OCTETS))",
            (b"a\\\\xa0b",))
con.commit()
con.close()
con = interbase.connect(%%(base)r + ";Character Set=SJIS_0208")
cur = con.cursor()
cur.execute("SELECT V FROM T ORDER BY K")
os.write(%%(read)d, ascii(cur.fetchall()).encode())
con.close()
''' %% {"base": base, "read": read_w}
_testcapi.run_in_subinterp(sub)
print(os.read(read_r, 1000).decode())
import interbase
for charset in ("SJIS_0208", "UTF8"):
    con = interbase.connect(base + ";Character Set=" + charset)
    cur = con.cursor()
    cur.execute("SELECT V FROM T WHERE K = 1" if charset == "UTF8" else
                "SELECT V FROM T ORDER BY K")
    print(ascii(cur.fetchall()))
    con.close()
"""


def test_each_interpreter_reads_through_its_own_decoder(run_python):
    testcapi = pytest.importorskip("_testcapi")
    if not hasattr(testcapi, "run_in_subinterp"):
        pytest.skip("this interpreter cannot start a legacy sub-interpreter")
    sub, main, server = run_python(
        READ_IN_EACH % {"here": os.path.dirname(os.path.abspath(__file__))}).splitlines()
    assert sub == main
    # The readable value as the server reads it on a UTF8 connection.
    assert main.startswith(server[:-1] + ", (")
