# What a worker process started by spawn runs for test_pep249.py: it makes a
# database of its own (a local database belongs to one process) and hands
# back what it fetched, pickled on the way. Kept apart from the test file, so
# that the worker imports neither pytest nor Hypothesis.
import interbase
from client_support import client_library, make_database


def fetch_binary_rows(values):
    """The rows (ID, BLOB) of a new table holding values, as fetched, with the
    cursor's description."""
    con = interbase.connect("Database=%s;Client Library=%s" % (make_database(), client_library()))
    try:
        cur = con.cursor()
        cur.execute("CREATE TABLE B (ID INTEGER, V BLOB SUB_TYPE BINARY)")
        con.commit()
        cur.executemany("INSERT INTO B (ID, V) VALUES (?, ?)", list(enumerate(values)))
        cur.execute("SELECT ID, V FROM B ORDER BY ID")
        return cur.fetchall(), cur.description
    finally:
        con.close()
