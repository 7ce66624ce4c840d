# The module's thread safety as published (threadsafety 2): threads share the
# module and connections, each with cursors of its own, with the connection
# pool on. Rows written by every thread all arrive, and nothing crashes.
# bench/threads.py runs the same work at full size (8 threads x 1,000).
import os
import threading

import interbase
from conftest import client_library, make_database

THREADS = 8
# Statements per thread here; the bench script runs 1,000.
STATEMENTS = int(os.environ.get("IB_TEST_THREAD_STATEMENTS", "120"))
SHARED = 2  # connections the threads share
POOL_ID = 51  # a pool of its own, so that no other test's connection is lent


def work(text, me, shared, statements, errors):
    """One thread's statements through a cursor of its own on a shared
    connection: inserts, reads of its own rows back, and now and then a
    pooled connection of its own taken and given back."""
    try:
        cur = shared.cursor()
        written = 0
        for i in range(statements):
            step = i % 5
            if step in (0, 1, 2):
                cur.execute("INSERT INTO TT (T, I, S) VALUES (:t, :i, :s)",
                            (me, written, "t%d-%d" % (me, written)))
                written += 1
            elif step == 3:
                cur.execute("SELECT COUNT(*), MAX(I) FROM TT WHERE T = :t", (me,))
                assert cur.fetchall() == [(written, written - 1)]
            elif i % 25 == 4:
                own = interbase.connect(text)
                check = own.cursor()
                check.execute("SELECT S FROM TT WHERE T = :t AND I = 0", (me,))
                assert check.fetchone() == ("t%d-0" % me,)
                own.close()
            else:
                cur.execute("SELECT T, I, S FROM TT WHERE T = :t ORDER BY I", (me,))
                rows = cur.fetchmany(3)
                assert rows == [(me, n, "t%d-%d" % (me, n)) for n in range(min(3, written))]
        cur.close()
    except BaseException as error:  # reported by the test
        errors.append((me, repr(error)))


def run(text, threads=THREADS, statements=STATEMENTS):
    """Runs the threads on SHARED pooled connections of the string given;
    returns the errors, the rows found, and the rows expected."""
    text = "%s;PoolId=%d" % (text, POOL_ID)
    interbase.connection_pool.enabled = True
    try:
        setup = interbase.connect(text)
        setup.cursor().execute(
            "CREATE TABLE TT (T INTEGER NOT NULL, I INTEGER NOT NULL, S VARCHAR(20),"
            " PRIMARY KEY (T, I))")
        setup.commit()
        setup.close()  # back to the pool: one of the shared connections below
        shared = [interbase.connect(text) for _ in range(SHARED)]
        errors = []
        workers = [threading.Thread(target=work,
                                    args=(text, n, shared[n % SHARED], statements, errors))
                   for n in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        for con in shared:
            con.close()
        check = interbase.connect(text + ";DisablePooling=True")
        cur = check.cursor()
        cur.execute("SELECT T, I, S FROM TT ORDER BY T, I")
        found = cur.fetchall()
        check.close()
    finally:
        interbase.connection_pool.enabled = False
    per_thread = len([i for i in range(statements) if i % 5 in (0, 1, 2)])
    expected = [(t, n, "t%d-%d" % (t, n)) for t in range(threads) for n in range(per_thread)]
    return errors, found, expected


def test_threads_sharing_pooled_connections_lose_no_row():
    text = "Database=%s;Client Library=%s;Autocommit=True" % (make_database(), client_library())
    errors, found, expected = run(text)
    assert errors == []
    assert found == expected
