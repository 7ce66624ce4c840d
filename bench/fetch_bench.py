"""Fetch benchmark: reading a table of ROWS rows x 6 columns (INTEGER,
VARCHAR(50), NUMERIC(18,4), DOUBLE PRECISION, TIMESTAMP, BOOLEAN) on the
stand-in client's embedded engine.

Readers: fetchall(), fetchmany(1000) in a loop and iteration, each with
tuple and dictionary rows; every one times execute plus reading every row.
References in the same run: a plain C loop of client calls through the
same stand-in (prepare, execute, isc_dsql_fetch per row into one descriptor
area, reading every value), and the two drivers Firebird users reach for,
on Firebird's own client library, installed into a throw-away virtual
environment (left out with a note when the package index or the client
cannot serve them). Each measurement runs REPEAT times in a new process;
the table shows the median time, the ratio to the C loop and the peak
resident memory. Run by hand, never by the tests:

    python3 bench/fetch_bench.py [build directory] [--rows N] [--repeat N]
                                 [--no-drivers] [--venv DIR]

The project aims at fetchall() within 1.3x of the C loop, with less peak
memory than fdb's fetchall() of the same rows.
"""
import ctypes
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SCRIPT = os.path.abspath(__file__)
TABLE = "BENCH"
READERS = ("fetchall", "fetchmany", "iterate")
ROW_TYPES = ("tuple", "dict")


def read(cur, reader, many):
    """Every row through READER; the number read and the rows kept (only
    fetchall keeps them, as a program using it does)."""
    if reader == "fetchall":
        rows = many()
        return len(rows), rows
    count = 0
    if reader == "fetchmany":
        while True:
            part = many(1000)
            if not part:
                break
            count += len(part)
    else:
        for _ in cur:
            count += 1
    return count, None


def work_client(opts, args):
    loops = ctypes.CDLL(benchlib.client_loops(opts.build))
    loops.bench_client_fetch.restype = ctypes.c_longlong
    loops.bench_client_fetch.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                         ctypes.POINTER(ctypes.c_double), ctypes.c_char_p,
                                         ctypes.c_int]
    seconds = (ctypes.c_double * 2)()
    error = ctypes.create_string_buffer(1024)
    rows = loops.bench_client_fetch(benchlib.client_library(opts.build).encode(),
                                    args["database"].encode(),
                                    (benchlib.SELECT % TABLE).encode(), seconds, error, 1024)
    if rows < 0:
        raise SystemExit("client loop: " + error.value.decode())
    benchlib.report(seconds=seconds[0], cpu=seconds[1], rows=rows)


def work_module(opts, args):
    interbase = benchlib.import_module(opts.build)
    con = benchlib.connect_module(interbase, opts.build, args["database"])
    cur = con.cursor()
    cur.rowtype = args["rowtype"]
    reader = args["reader"]
    many = cur.fetchall if reader == "fetchall" else cur.fetchmany
    with benchlib.Clock() as clock:
        cur.execute(benchlib.SELECT % TABLE)
        count, rows = read(cur, reader, many)
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu, rows=count,
                    sample=repr(rows[1]) if rows else None)


def work_driver(opts, args):
    con = benchlib.driver_connect(args["driver"], args["database"])
    cur = con.cursor()
    reader, rowtype = args["reader"], args["rowtype"]
    if rowtype == "dict":
        if args["driver"] != "fdb":
            raise SystemExit("no dictionary rows")
        many = cur.fetchallmap if reader == "fetchall" else cur.fetchmanymap
        iterate = cur.itermap
    else:
        many = cur.fetchall if reader == "fetchall" else cur.fetchmany
        iterate = None
    with benchlib.Clock() as clock:
        cur.execute(benchlib.SELECT % TABLE)
        if reader == "iterate" and iterate is not None:
            count = sum(1 for _ in iterate())
            rows = None
        else:
            count, rows = read(cur, reader, many)
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu, rows=count,
                    sample=repr(rows[1]) if rows else None)


def work_fill(opts, args):
    benchlib.fill_worker(opts.build, args["database"], TABLE, args["rows"])


WORKERS = {"client": work_client, "module": work_module, "driver": work_driver,
           "fill": work_fill}


def check(results, rows, name):
    for r in results:
        if r.get("rows") != rows:
            raise SystemExit("%s read %s rows, not %d" % (name, r.get("rows"), rows))


def conduct(opts):
    print("Fetch benchmark: %d rows x 6 columns, %d repetitions; %s"
          % (opts.rows, opts.repeat, benchlib.machine_note()))
    with benchlib.Drivers(opts) as drivers, benchlib.Scratch(opts.build) as scratch:
        python = drivers.python
        database = scratch.create_database("fetch_bench")
        started = time.perf_counter()
        if scratch.run(SCRIPT, "fill", database=database, rows=opts.rows) is None:
            raise SystemExit("cannot fill the table")
        print("   table filled in %.0f s" % (time.perf_counter() - started))
        table = benchlib.Table("execute + read every row", "C loop (isc_dsql_fetch)")
        results = benchlib.repeat(scratch, SCRIPT, "client", opts.repeat, database=database)
        check(results, opts.rows, "the C loop")
        table.add("C loop (isc_dsql_fetch)", results)
        samples = []
        for rowtype in ROW_TYPES:
            for reader in READERS:
                results = benchlib.repeat(scratch, SCRIPT, "module", opts.repeat,
                                          database=database, reader=reader, rowtype=rowtype)
                check(results, opts.rows, "the module")
                table.add("interbase %s() %s" % (reader, rowtype), results)
                samples += [("interbase " + rowtype, r["sample"]) for r in results[:1]
                            if r.get("sample")]
        if python is not None:
            for driver in benchlib.DRIVERS:
                for rowtype in ROW_TYPES:
                    for reader in READERS:
                        name = "%s %s() %s" % (driver, reader, rowtype)
                        if driver != "fdb" and rowtype == "dict":
                            print("   %-44s %10s" % (name, "n/a (no dictionary rows)"))
                            continue
                        results = benchlib.repeat(scratch, SCRIPT, "driver", opts.repeat,
                                                  python=python, database=database,
                                                  driver=driver, reader=reader,
                                                  rowtype=rowtype)
                        check(results, opts.rows, driver)
                        table.add(name, results)
                        samples += [(driver + " " + rowtype, r["sample"]) for r in results[:1]
                                    if r.get("sample")]
        print()
        print("== the second row as each hands it out")
        for name, sample in samples:
            print("   %-28s %s" % (name, sample))


if __name__ == "__main__":
    benchlib.main(__doc__, {"rows": 1000000}, WORKERS, conduct)
