# The pool across a server restart, on the tests' own Firebird server: idle
# connections whose server went away are never lent again once one of them
# has reported the loss; connect() then makes fresh ones.
import pytest

import interbase
import server_support
from conftest import client_library


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("pool.fdb", "CREATE TABLE P (A INTEGER);")


@pytest.fixture(name="pooling")
def pooling_fixture():
    interbase.connection_pool.enabled = True
    yield
    interbase.connection_pool.enabled = False


def connect(server):
    # A pool of this test's own: the pool key holds the whole text.
    return interbase.connect("Database=%s;User ID=%s;Password=%s;Client Library=%s;PoolId=58"
                             % (server.db, server_support.USER, server_support.PASSWORD,
                                client_library()))


def count(con):
    cur = con.cursor()
    cur.execute("SELECT COUNT(*) FROM P")
    return cur.fetchall()[0][0]


def test_after_a_restart_the_pool_lends_no_dead_connection(server, pooling):
    # Two connections go idle into the pool.
    first, second = connect(server), connect(server)
    assert count(first) == count(second) == 0
    first.close()
    second.close()
    server.stop()
    server.start()
    # The one lent next meets the loss; nothing has been done on it.
    con = connect(server)
    assert con.pooled
    with pytest.raises(interbase.OperationalError) as lost:
        count(con)
    assert lost.value.error_code == "-902"
    con.close()
    # Neither it nor the other idle one (checked before reuse) comes back:
    # every connect() from now on gets a working connection.
    for _ in range(3):
        con = connect(server)
        cur = con.cursor()
        cur.execute("INSERT INTO P VALUES (1)")
        con.commit()
        con.close()
    con = connect(server)
    assert con.pooled
    assert count(con) == 3
    con.close()
