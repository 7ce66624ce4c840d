# The memory a cursor keeps for its parameters between executions has a
# bound in total, whatever one execution needed (a huge str, then small
# ones), and close() gives it all back, on every road (execute, executemany
# as one batch and row by row, callproc). Measured as the bytes the process
# has allocated (the C library's count; the sanitizer's own where it
# replaces the allocator), over TCP, so that no engine shares the process.
import contextlib
import ctypes
import gc

import pytest

import interbase
import server_support
from conftest import client_library

MiB = 1 << 20
# The module's bound, and what else may move between two counts of a
# process that runs a client library.
KEPT_BOUND = 4 * MiB + 1 * MiB
CLOSED_BOUND = 1 * MiB
# (columns, the text each takes): one text BLOB or one VARCHAR (which refuses
# it: its text is kept all the same) of a str whose characters and UTF-8 take
# 12 MB each, and ten text BLOBs of 1.2 MB each, where a room per parameter
# would keep twelve times the bound.
SHAPES = {
    "BLOB": (["BLOB SUB_TYPE TEXT CHARACTER SET UTF8"], "\u0436" * 6_000_000),
    "VARCHAR": (["VARCHAR(100) CHARACTER SET UTF8"], "\u0436" * 6_000_000),
    "ten BLOBs": (["BLOB SUB_TYPE TEXT CHARACTER SET UTF8"] * 10, "\U0001F600" * 300_000),
}
ROADS = ["execute", "executemany block", "executemany row by row", "callproc"]


def ddl(name, kinds):
    columns = ", ".join("V%d %s" % (n, kind) for n, kind in enumerate(kinds))
    names = ", ".join("V%d" % n for n in range(len(kinds)))
    markers = ", ".join(":V%d" % n for n in range(len(kinds)))
    return ("CREATE TABLE T_%s (ID INTEGER, %s);\nSET TERM ^;\n"
            "CREATE PROCEDURE P_%s (ID INTEGER, %s) AS BEGIN "
            "INSERT INTO T_%s (ID, %s) VALUES (:ID, %s); END^\nSET TERM ;^\n"
            % (name, columns, name, columns, name, names, markers))


def table_name(shape):
    return shape.replace(" ", "_").upper()


SCHEMA = "".join(ddl(table_name(shape), kinds) for shape, (kinds, _) in SHAPES.items())


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def allocation_counter():
    """A function answering the bytes the process has allocated and not
    freed."""
    sanitizer = getattr(ctypes.CDLL(None), "__sanitizer_get_current_allocated_bytes", None)
    if sanitizer is not None:
        sanitizer.restype = ctypes.c_size_t
        return sanitizer
    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = MallInfo2

    def allocated():
        info = libc.mallinfo2()
        # Blocks of the heap, and those mapped on their own.
        return info.uordblks + info.hblkhd
    return allocated


_allocated = allocation_counter()


def allocated():
    gc.collect()
    return _allocated()


@pytest.fixture(scope="module", name="server")
def server_fixture():
    serving = server_support.serving("kept_room.fdb", SCHEMA)
    server = next(serving)
    try:
        yield server
    finally:
        serving.close()


def write(con, cur, road, shape, text, key):
    """Writes text into every column of the shape's table by road; a
    refusal (the VARCHAR's, of a long text) is rolled back."""
    name = table_name(shape)
    width = len(SHAPES[shape][0])
    sql = "INSERT INTO T_%s VALUES (%s)" % (name, ", ".join(["?"] * (width + 1)))
    row = [key] + [text] * width
    try:
        if road == "execute":
            cur.execute(sql, row)
        elif road == "executemany block":
            cur.executemany(sql, [row, [key + 1] + ["y"] * width])
        elif road == "executemany row by row":
            # A key given as str in one row: the rows run one by one.
            cur.executemany(sql, [row, [str(key + 1)] + ["y"] * width])
        else:
            cur.callproc("P_%s" % name, row)
        con.commit()
    except interbase.OperationalError:
        con.rollback()


@pytest.mark.parametrize("shape", list(SHAPES))
@pytest.mark.parametrize("road", ROADS)
def test_a_huge_value_leaves_the_bound_and_close_leaves_nothing(server, road, shape):
    con = interbase.connect(Database=server.db, User=server_support.USER,
                            Password=server_support.PASSWORD, ClientLibrary=client_library(),
                            CharacterSet="UTF8")
    with contextlib.closing(con):
        cur = con.cursor()
        write(con, cur, road, shape, "x", 10)
        before = allocated()
        write(con, cur, road, shape, SHAPES[shape][1], 20)
        after_huge = allocated() - before
        for key in (30, 40, 50):
            write(con, cur, road, shape, "x", key)
        kept = allocated() - before
        cur.close()
    closed = allocated() - before
    assert after_huge < KEPT_BOUND, "%.1f MiB kept after the huge value" % (after_huge / MiB)
    assert kept < KEPT_BOUND, "%.1f MiB kept after small values" % (kept / MiB)
    assert closed < CLOSED_BOUND, "%.1f MiB kept after close" % (closed / MiB)


def test_a_batch_of_many_rows_keeps_no_room_for_them(server):
    # An entry a row for each parameter (the values are small): 200,000 rows
    # would keep several times the bound.
    con = interbase.connect(Database=server.db, User=server_support.USER,
                            Password=server_support.PASSWORD, ClientLibrary=client_library(),
                            CharacterSet="UTF8")
    with contextlib.closing(con):
        cur = con.cursor()
        sql = "INSERT INTO T_VARCHAR VALUES (?, ?)"
        cur.execute(sql, [1, "x"])
        before = allocated()
        cur.executemany(sql, [[key, "y"] for key in range(200_000)])
        kept = allocated() - before
        con.rollback()
    assert kept < KEPT_BOUND, "%.1f MiB kept after the batch" % (kept / MiB)


# ---- the peak of one execution ----

# A child interpreter (its peak is its own) writes a 20 MB str into a text
# BLOB on each road, and answers how far each write raised its resident
# memory above what it held just before (the heap's free memory given back
# and the peak reset through /proc/self/clear_refs first). The str's bytes
# go to the server from where they lie: an ASCII str's own characters,
# another str's UTF-8 from the one room it is encoded into; no second copy
# of the text is made. (callproc's answer holds its inputs' values: a new
# str of the text, read back.)
PEAK_SCRIPT = r"""
import ctypes, sys
import interbase
db, user, password, library = sys.argv[1:5]
libc = ctypes.CDLL("libc.so.6")


def peak_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])


def reset_peak():
    libc.malloc_trim(0)
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")


con = interbase.connect(Database=db, User=user, Password=password, ClientLibrary=library,
                        CharacterSet="UTF8")
cur = con.cursor()
sql = "INSERT INTO T_BLOB VALUES (?, ?)"
texts = {"ASCII": "x" * 20_000_000, "not ASCII": "\u0436" * 10_000_000}
for road in ("execute", "executemany block", "executemany row by row"):
    for name, text in texts.items():
        def write(value):
            if road == "execute":
                cur.execute(sql, (1, value))
            elif road == "executemany block":
                cur.executemany(sql, [(1, value), (2, "y")])
            else:
                # A key given as str in one row: the rows run one by one.
                cur.executemany(sql, [(1, value), ("2", "y")])
            con.rollback()
        write("y")
        reset_peak()
        before = peak_kib()
        write(text)
        print(road, name, peak_kib() - before, len(text.encode("utf-8")) // 1024)
con.close()
"""


def test_a_long_text_goes_to_a_blob_with_no_second_copy(server, run_python):
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pytest.skip("the peak of resident memory cannot be reset here")
    out = run_python(PEAK_SCRIPT.replace("sys.argv[1:5]", repr(
        [server.db, server_support.USER, server_support.PASSWORD, client_library()])))
    grown = {}
    for line in out.splitlines():
        *what, kib, text_kib = line.rsplit(" ", 2)
        grown[" ".join(what)] = (int(kib), int(text_kib))
    assert len(grown) == 6, out
    for what, (kib, text_kib) in grown.items():
        # The one room of a str that is not ASCII, and a little for the
        # client library, the interpreter (and a sanitizer's shadow of the
        # room): well below a second copy.
        room = text_kib if what.endswith("not ASCII") else 0
        assert kib < room + 8 * 1024, "%s: %d KiB more at the peak" % (what, kib)
