"""Times the module's fetchall() against a plain loop of client calls.

Makes a table of ROWS rows (default 1,000,000) of six columns (INTEGER,
VARCHAR(50), NUMERIC(18,4), DOUBLE PRECISION, TIMESTAMP, BOOLEAN) on the
stand-in client's embedded engine, then reads it twice in this process:
with execute() and fetchall(), and with the C loop of
<build>/bench/libbench_client_loop.so (prepare, execute, isc_dsql_fetch per
row into one row of buffers). Prints both times, their ratio and the peak
memory. Run by hand, never by the tests:

    python3 bench/fetch_bench.py [build directory] [rows]

The project aims at a ratio within 1.3.
"""
import ctypes
import gc
import os
import resource
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
ROWS = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
CLIENT_LIBRARY = os.path.join(BUILD, "tests", "support", "libgds.so")
CLIENT_LOOP = os.path.join(BUILD, "bench", "libbench_client_loop.so")
sys.path.insert(0, os.path.join(BUILD, "python"))

import interbase  # noqa: E402

SELECT = "SELECT ID, NAME, AMOUNT, RATIO, STAMP, FLAG FROM BENCH"


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def create_database():
    client = ctypes.CDLL(CLIENT_LIBRARY)
    path = ctypes.create_string_buffer(4096)
    error = ctypes.create_string_buffer(4096)
    if client.ibtest_create_database(b"fetch_bench", None, path, 4096, error, 4096) != 0:
        raise SystemExit("cannot create the database: " + error.value.decode())
    return path.value.decode()


def fill(con):
    cur = con.cursor()
    cur.execute("CREATE TABLE BENCH (ID INTEGER, NAME VARCHAR(50), AMOUNT NUMERIC(18,4), "
                "RATIO DOUBLE PRECISION, STAMP TIMESTAMP, FLAG BOOLEAN)")
    con.commit()
    cur.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < %d) DO BEGIN "
                "INSERT INTO BENCH VALUES (:I, 'name ' || :I, :I / 7.0000, :I * 0.25, "
                "DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 00:00:00.123'), MOD(:I, 2) = 0); "
                "I = I + 1; END END" % ROWS)
    con.commit()


def client_loop(database):
    loop = ctypes.CDLL(CLIENT_LOOP)
    loop.bench_client_fetch.restype = ctypes.c_longlong
    loop.bench_client_fetch.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                        ctypes.POINTER(ctypes.c_double), ctypes.c_char_p,
                                        ctypes.c_int]
    seconds = ctypes.c_double()
    error = ctypes.create_string_buffer(1024)
    rows = loop.bench_client_fetch(CLIENT_LIBRARY.encode(), database.encode(), SELECT.encode(),
                                   ctypes.byref(seconds), error, 1024)
    if rows < 0:
        raise SystemExit("client loop: " + error.value.decode())
    return rows, seconds.value


def main():
    database = create_database()
    con = interbase.connect(Database=database, ClientLibrary=CLIENT_LIBRARY)
    print("filling %d rows ..." % ROWS)
    fill(con)
    plain_rows, plain = client_loop(database)

    cur = con.cursor()
    before = peak_mib()
    gc.collect()
    start = time.perf_counter()
    cur.execute(SELECT)
    executed = time.perf_counter()
    rows = cur.fetchall()
    done = time.perf_counter()
    after = peak_mib()
    assert len(rows) == plain_rows == ROWS, (len(rows), plain_rows)
    print("sample row:            %r" % (rows[ROWS // 2],))
    print("client loop:           %.3f s" % plain)
    print("execute + fetchall():  %.3f s  (execute %.3f s, fetchall %.3f s)"
          % (done - start, executed - start, done - executed))
    print("ratio:                 %.2f  (aim: within 1.3)" % ((done - start) / plain))
    print("peak memory:           %.0f MiB (%.0f MiB before the select)" % (after, before))
    con.close()


if __name__ == "__main__":
    main()
