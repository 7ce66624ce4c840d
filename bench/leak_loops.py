"""Leak loops: rounds of connect/close, execute/fetch, a blob round trip (a
blob parameter read back), typecast add/clear and pool get/put, each kind in
this process on the stand-in client's embedded engine. After EARLY rounds and
again after ROUNDS rounds it takes the process's resident memory, the length
of gc.get_objects() and the tracemalloc total; the growth between the two
must stay below

    objects   50 + 1 per 100 rounds
    traced    64 KiB + 8 bytes a round
    resident  4 MiB + 256 bytes a round

(a leak of one object, of 16 traced bytes or of 1 KiB of native memory a
round passes its bound at the full counts; the small counts of the tests
catch objects and traced memory, and leave native leaks to the sanitizer). Prints one line a kind and exits 1 when a bound is
passed. Run by hand with the full counts:

    python3 bench/leak_loops.py [build directory] [rounds] [early] [kind...]

(defaults: build, 10000, 1000, every kind). The tests run it with small
counts, naming the module and the client through PYTHONPATH and
IB_TEST_GDS_PATH.
"""
import ctypes
import gc
import json
import os
import sys
import tracemalloc

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARGS = sys.argv[1:]
BUILD = os.path.abspath(ARGS[0] if ARGS else os.path.join(ROOT, "build"))
ROUNDS = int(ARGS[1]) if len(ARGS) > 1 else 10000
EARLY = int(ARGS[2]) if len(ARGS) > 2 else 1000
KINDS = ARGS[3:]
CLIENT_LIBRARY = os.environ.get("IB_TEST_GDS_PATH") or os.path.join(
    BUILD, "tests", "support", "libgds.so")
sys.path.insert(0, os.path.join(BUILD, "python"))

import interbase  # noqa: E402

BLOB = bytes(range(256)) * 64
# Under AddressSanitizer freed memory waits in its quarantine, still resident:
# resident memory is not bounded there (the sanitizer reports native leaks).
# GCC's run time is libasan, clang's libclang_rt.asan-<arch>.
SANITIZED = any("asan" in os.path.basename(path)
                for path in os.environ.get("LD_PRELOAD", "").split(":"))


def bounds(rounds):
    return {"objects": 50 + rounds // 100, "traced": 65536 + 8 * rounds,
            "resident": 4 * 1048576 + 256 * rounds}


def create_database():
    client = ctypes.CDLL(CLIENT_LIBRARY)
    path = ctypes.create_string_buffer(4096)
    error = ctypes.create_string_buffer(4096)
    if client.ibtest_create_database(b"leak_loops", None, path, 4096, error, 4096) != 0:
        raise SystemExit("cannot create the database: " + error.value.decode())
    return path.value.decode()


def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def measure():
    gc.collect()
    return {"objects": len(gc.get_objects()),
            "traced": tracemalloc.get_traced_memory()[0],
            "resident": resident()}


# Each kind: a set-up taking the connection string, giving the round.
def connect_close(base):
    def round_(i):
        interbase.connect(base).close()
    return round_, None


def execute_fetch(base):
    con = interbase.connect(base)

    def round_(i):
        cur = con.cursor()
        cur.execute("SELECT R, S FROM LOOP_ROWS WHERE R <= ? ORDER BY R", (i % 5 + 1,))
        assert len(cur.fetchall()) == i % 5 + 1
        cur.close()
    return round_, con.close


def blob_round_trip(base):
    # Each round ends its transaction: under autocommit's commit retaining the
    # engine keeps every temporary blob of the transaction until a real end.
    con = interbase.connect(base, Autocommit=False)
    cur = con.cursor()

    def round_(i):
        data = BLOB[:i % 1000 + 1] + BLOB
        cur.execute("SELECT CAST(? AS BLOB SUB_TYPE 0) FROM RDB$DATABASE", (data,))
        assert bytes(cur.fetchone()[0]) == data
        con.commit()
    return round_, con.close


def typecast_add_clear(base):
    con = interbase.connect(base)

    def round_(i):
        con.addtypecast(412, str)
        con.cleartypecast()
    return round_, con.close


def pool_get_put(base):
    pool = interbase.connection_pool
    pool.enabled = True
    text = base + ";PoolId=7"
    interbase.connect(text).close()

    def round_(i):
        con = interbase.connect(text)
        assert con.pooled
        con.close()

    def end():
        pool.enabled = False
    return round_, end


KIND_FUNCTIONS = {"connect_close": connect_close, "execute_fetch": execute_fetch,
                  "blob_round_trip": blob_round_trip, "typecast_add_clear": typecast_add_clear,
                  "pool_get_put": pool_get_put}


def prepare(base):
    con = interbase.connect(base)
    cur = con.cursor()
    cur.execute("CREATE TABLE LOOP_ROWS (R INTEGER, S VARCHAR(20))")
    con.commit()
    cur.executemany("INSERT INTO LOOP_ROWS VALUES (?, ?)", [(r, "row %d" % r) for r in range(1, 6)])
    con.commit()
    con.close()


def run(kind, base):
    round_, end = KIND_FUNCTIONS[kind](base)
    for i in range(EARLY):
        round_(i)
    early = measure()
    for i in range(EARLY, ROUNDS):
        round_(i)
    late = measure()
    if end:
        end()
    growth = {key: late[key] - early[key] for key in early}
    limit = bounds(ROUNDS - EARLY)
    return {"kind": kind, "growth": growth, "bounds": limit,
            "passed": all(growth[key] < limit[key] for key in growth
                          if not (SANITIZED and key == "resident"))}


def main():
    base = "Database=%s;Client Library=%s" % (create_database(), CLIENT_LIBRARY)
    prepare(base)
    tracemalloc.start()
    results = [run(kind, base) for kind in KINDS or KIND_FUNCTIONS]
    tracemalloc.stop()
    for result in results:
        print(json.dumps(result))
    return 0 if all(result["passed"] for result in results) else 1


if __name__ == "__main__":
    sys.exit(main())
