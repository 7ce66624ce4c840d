"""Execute benchmark: SELECTS single-row "SELECT ... WHERE ID = :id" runs of
one prepared statement (a table of as many rows, indexed on ID); ROWS
rows of the fetch benchmark's six columns inserted with one commit, by one
execute() a row and by executemany on both of the module's batch roads:
EXECUTE BLOCK statements (a Firebird server) and the savepoint loop of one
execution per row (an InterBase server, as the stand-in presents itself
with IB_GDS_SERVER=interbase); ROWS single INSERTs by execute() with a
commit every 100 rows; and ROWS single "INSERT ... RETURNING ID" by
execute() and fetchone(), one commit.

References in the same run: plain C loops of client calls through the same
stand-in (the prepared SELECT executed and fetched per id, and the same
prepared again before each execution, as the module does; the prepared
INSERT executed once per row, one commit, or a commit every 100 rows with the
statement kept prepared; the prepared INSERT ... RETURNING executed once per
row, its value read from the execution's output message), and the two
drivers Firebird
users reach for, installed into a throw-away virtual environment (left out
with a note when they cannot be had). Each measurement runs REPEAT times in
a new process, the lines of a table taking turns round by round; the
tables show the median time, the ratio to the C loop and the peak resident
memory. Run by hand, never by the tests:

    python3 bench/execute_bench.py [build directory] [--rows N] [--selects N]
                                   [--repeat N] [--no-drivers] [--venv DIR]

The project aims at executemany within 2x of the C INSERT loop.
"""
import ctypes
import datetime
import decimal
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SCRIPT = os.path.abspath(__file__)
LOOKUP = "SEL"
TARGET = "INS"
SELECT_BY_ID = (benchlib.SELECT % LOOKUP) + " WHERE ID = %s"
INSERT = "INSERT INTO %s (ID, NAME, AMOUNT, RATIO, STAMP, FLAG) VALUES (%s)" % (TARGET, "%s")
NAMED = ":ID, :NAME, :AMOUNT, :RATIO, :STAMP, :FLAG"
QMARKS = "?, ?, ?, ?, ?, ?"
# The common way to learn a new row's key.
RETURNING = " RETURNING ID"
ROADS = {"blocks": None, "savepoint loop": "interbase"}
# Rows between two commits of the single INSERTs that commit as they go.
EVERY = 100


def rows_to_insert(count, exact):
    """The rows the C loop makes, as Python values. The NUMERIC column takes
    a Decimal where EXACT (the drivers' form), else a float (the module's:
    it hands NUMERIC values out as floats and refuses Decimal parameters)."""
    base = datetime.datetime(2020, 1, 1, 0, 0, 0, 123000)
    number = (lambda i: decimal.Decimal(i * 10000 // 7).scaleb(-4)) if exact else \
        (lambda i: (i * 10000 // 7) / 10000.0)
    return [(i, "name %d" % i, number(i), i * 0.25, base + datetime.timedelta(seconds=i),
             i % 2 == 0) for i in range(count)]


def client_call(opts, name, sql, count, database=None, login=None, every=0):
    """Runs a C loop of the client loops library on database (the
    benchmark's own by default), logged in as login (user, password) when
    given, an INSERT loop committing after every EVERY rows (0: once at the
    end); answers its rows and times."""
    loops = ctypes.CDLL(benchlib.client_loops(opts.build))
    loops.bench_client_commit_every.argtypes = [ctypes.c_longlong]
    loops.bench_client_commit_every(every or 0)
    if login:
        loops.bench_client_login.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        loops.bench_client_login(login[0].encode(), login[1].encode())
    entry = getattr(loops, name)
    entry.restype = ctypes.c_longlong
    entry.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_longlong,
                      ctypes.POINTER(ctypes.c_double), ctypes.c_char_p, ctypes.c_int]
    seconds = (ctypes.c_double * 2)()
    error = ctypes.create_string_buffer(1024)
    rows = entry(benchlib.client_library(opts.build).encode(),
                 (database or opts.database).encode(), sql.encode(), count, seconds, error, 1024)
    if rows < 0:
        raise SystemExit(name + ": " + error.value.decode())
    return rows, {"seconds": seconds[0], "cpu": seconds[1]}


def recreate_target(con):
    cur = con.cursor()
    cur.execute("RECREATE TABLE %s (%s)" % (TARGET, benchlib.COLUMNS))
    con.commit()


def count_target(con):
    cur = con.cursor()
    cur.execute("SELECT COUNT(*) FROM %s" % TARGET)
    return cur.fetchone()[0]


def insert_one_by_one(con, cur, sql, rows, every=0, returning=False):
    """One execute() a row (and, RETURNING, a fetchone() of the key it
    gave), a commit after every EVERY rows (0: none) and one after the last
    row (firebird-driver refuses a commit without work)."""
    for n, row in enumerate(rows, 1):
        cur.execute(sql, row)
        if returning and cur.fetchone()[0] != row[0]:
            raise SystemExit("row %d: RETURNING gave another key" % n)
        if every and n % every == 0:
            con.commit()
    if not every or len(rows) % every:
        con.commit()


def work_client_select(opts, args):
    name = "bench_client_select_prepared" if args.get("prepare") else "bench_client_select"
    rows, times = client_call(opts, name, SELECT_BY_ID % "?", args["count"])
    benchlib.report(rows=rows, **times)


def work_client_insert(opts, args):
    interbase = benchlib.import_module(opts.build)
    con = benchlib.connect_module(interbase, opts.build, opts.database)
    recreate_target(con)
    con.close()
    sql = INSERT % QMARKS + (RETURNING if args.get("returning") else "")
    _, times = client_call(opts, "bench_client_insert", sql, args["count"],
                           every=args.get("every"))
    con = benchlib.connect_module(interbase, opts.build, opts.database)
    benchlib.report(rows=count_target(con), **times)


def timed_selects(cur, statement, count, param):
    """Executes statement for the ids 0 to count - 1 (param gives an id's
    parameters), fetches each result whole, and reports the time taken."""
    found = 0
    with benchlib.Clock() as clock:
        for i in range(count):
            cur.execute(statement, param(i))
            found += len(cur.fetchall())
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu, rows=found)


def work_module_select(opts, args):
    interbase = benchlib.import_module(opts.build)
    con = benchlib.connect_module(interbase, opts.build, opts.database)
    # Every statement in one transaction, as the C loop runs them: no commit
    # after each.
    con.autocommit = False
    cur = con.cursor()
    timed_selects(cur, SELECT_BY_ID % ":id", args["count"], lambda i: {"id": i})


def work_module_insert(opts, args):
    if args["server"]:
        os.environ["IB_GDS_SERVER"] = args["server"]
    interbase = benchlib.import_module(opts.build)
    con = benchlib.connect_module(interbase, opts.build, opts.database)
    recreate_target(con)
    rows = rows_to_insert(args["count"], exact=False)
    cur = con.cursor()
    with benchlib.Clock() as clock:
        if args.get("single"):
            # One execute() a row and the C loop's commits.
            con.autocommit = False
            returning = bool(args.get("returning"))
            insert_one_by_one(con, cur, INSERT % QMARKS + (RETURNING if returning else ""), rows,
                              args.get("every"), returning)
        else:
            cur.executemany(INSERT % NAMED, rows)
            con.commit()
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu, rows=count_target(con))


def work_driver_select(opts, args):
    con = benchlib.driver_connect(args["driver"], opts.database)
    cur = con.cursor()
    sql = SELECT_BY_ID % "?"
    statement = cur.prep(sql) if args["driver"] == "fdb" else cur.prepare(sql)
    timed_selects(cur, statement, args["count"], lambda i: (i,))


def work_driver_insert(opts, args):
    con = benchlib.driver_connect(args["driver"], opts.database)
    cur = con.cursor()
    cur.execute("RECREATE TABLE %s (%s)" % (TARGET, benchlib.COLUMNS))
    con.commit()
    rows = rows_to_insert(args["count"], exact=True)
    cur = con.cursor()
    with benchlib.Clock() as clock:
        if args.get("single"):
            returning = bool(args.get("returning"))
            insert_one_by_one(con, cur, INSERT % QMARKS + (RETURNING if returning else ""), rows,
                              args.get("every"), returning)
        else:
            cur.executemany(INSERT % QMARKS, rows)
            con.commit()
    cur.execute("SELECT COUNT(*) FROM %s" % TARGET)
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu, rows=cur.fetchone()[0])


def work_fill(opts, args):
    benchlib.fill_worker(opts.build, opts.database, LOOKUP, args["rows"], index=True)


WORKERS = {"client-select": work_client_select, "client-insert": work_client_insert,
           "module-select": work_module_select, "module-insert": work_module_insert,
           "driver-select": work_driver_select, "driver-insert": work_driver_insert,
           "fill": work_fill}


def check(results, rows, name):
    for r in results:
        if r.get("rows") != rows:
            raise SystemExit("%s: %s rows, not %d" % (name, r.get("rows"), rows))


def measure(scratch, title, readers):
    """A table of READERS, measured in turns; the first is the reference."""
    table = benchlib.Table(title, readers[0].name)
    answers = benchlib.interleave(scratch, SCRIPT, readers, scratch.repeat)
    for reader, results in zip(readers, answers):
        check(results, reader.rows, reader.name)
        table.add(reader.name, results)


def conduct(opts):
    print("Execute benchmark: %d single-row selects, executemany of %d rows, %d repetitions; %s"
          % (opts.selects, opts.rows, opts.repeat, benchlib.machine_note()))
    with benchlib.Drivers(opts) as drivers, benchlib.Scratch(opts.build) as scratch:
        python = drivers.python
        scratch.repeat = opts.repeat
        database = scratch.create_database("execute_bench")
        if scratch.run(SCRIPT, "fill", database=database, rows=opts.selects) is None:
            raise SystemExit("cannot fill the table")
        Reader = benchlib.Reader
        n = opts.selects
        readers = [Reader("C loop (execute, fetch)", "client-select", n, database=database,
                          count=n),
                   Reader("C loop (prepare, execute, fetch)", "client-select", n,
                          database=database, count=n, prepare=True),
                   Reader("interbase execute() + fetchall()", "module-select", n,
                          database=database, count=n)]
        readers += [Reader("%s execute() + fetchall()" % driver, "driver-select", n,
                           python=python, database=database, driver=driver, count=n)
                    for driver in (benchlib.DRIVERS if python else ())]
        measure(scratch, "%d single-row selects of one prepared statement" % n, readers)

        n = opts.rows
        readers = [Reader("C loop (prepared INSERT per row)", "client-insert", n,
                          database=database, count=n)]
        readers += [Reader("interbase executemany() (%s)" % road, "module-insert", n,
                           database=database, count=n, server=server)
                    for road, server in ROADS.items()]
        readers.append(Reader("interbase execute() per row", "module-insert", n,
                              database=database, count=n, server=None, single=True))
        readers += [Reader("%s executemany()" % driver, "driver-insert", n, python=python,
                           database=database, driver=driver, count=n)
                    for driver in (benchlib.DRIVERS if python else ())]
        measure(scratch, "%d rows inserted, one commit" % n, readers)

        readers = [Reader("C loop (prepared INSERT per row)", "client-insert", n,
                          database=database, count=n, every=EVERY),
                   Reader("interbase execute() per row", "module-insert", n,
                          database=database, count=n, server=None, single=True, every=EVERY)]
        readers += [Reader("%s execute() per row" % driver, "driver-insert", n, python=python,
                           database=database, driver=driver, count=n, single=True, every=EVERY)
                    for driver in (benchlib.DRIVERS if python else ())]
        measure(scratch, "%d single INSERTs, a commit every %d rows" % (n, EVERY), readers)

        readers = [Reader("C loop (prepared INSERT ... RETURNING)", "client-insert", n,
                          database=database, count=n, returning=True),
                   Reader("interbase execute() + fetchone()", "module-insert", n,
                          database=database, count=n, server=None, single=True, returning=True)]
        readers += [Reader("%s execute() + fetchone()" % driver, "driver-insert", n,
                           python=python, database=database, driver=driver, count=n, single=True,
                           returning=True)
                    for driver in (benchlib.DRIVERS if python else ())]
        measure(scratch, "%d single INSERT ... RETURNING ID, one commit" % n, readers)


if __name__ == "__main__":
    benchlib.main(__doc__, {"rows": 100000, "selects": 100000}, benchlib.with_database(WORKERS),
                  conduct)
