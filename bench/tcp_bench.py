"""TCP benchmark: single statements through a Firebird server of its own on
127.0.0.1 (Debian's Firebird 3 server, started as the server-road tests
start it), where every request the client sends and waits for is a round
trip over the network: COUNT single-row "SELECT ... WHERE ID = :id" by
execute() and fetchall() on an indexed table, COUNT single INSERTs of the
fetch benchmark's six columns by execute() (one commit), both also in
autocommit mode (a commit retaining after each), COUNT single INSERTs with a
commit every 100 rows, COUNT single "INSERT ... RETURNING ID" by execute()
and fetchone() (one commit), COUNT single "EXECUTE PROCEDURE" calls of a
procedure that inserts the row and returns its key, by execute() and
fetchone() (one commit), and connect() and close().

Per statement kind it reports the round trips a statement costs, counted on
the client's socket with strace (the growth between two runs of different
lengths, so that attaching and the rest count for nothing), and the wall and
processor time against C loops of client calls through the same stand-in
client in the same run: the SELECT prepared again before every execution
(as the module does), and prepared once; the INSERT prepared once (and
kept prepared across its commits); the INSERT ... RETURNING and the
EXECUTE PROCEDURE prepared once, the value read from the execution's output
message.
Every reader logs in with the same user name and password. The readers
take turns round by round (each measurement a new process), so that a
machine's drift does not favour one. Run by hand, never by the tests:

    python3 bench/tcp_bench.py [build directory] [--count N] [--connects N]
                               [--repeat N] [--no-drivers] [--venv DIR]

The project aims at a single INSERT within 1.1x of the C loop and a
single-row SELECT within 1.2x of the C loop that prepares every time.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "python"))
import benchlib  # noqa: E402
import execute_bench  # noqa: E402

SCRIPT = os.path.abspath(__file__)
SELECT_BY_ID = execute_bench.SELECT_BY_ID
INSERT = execute_bench.INSERT
QMARKS = execute_bench.QMARKS
LOOKUP = execute_bench.LOOKUP
TARGET = execute_bench.TARGET
# The two lengths whose difference of round trips, divided by theirs, is a
# statement's count.
TRACE_COUNTS = (10, 30)


# ---- workers (one measurement each, in a process of its own) ----

def connect_module(opts, args):
    interbase = benchlib.import_module(opts.build)
    return interbase.connect("Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
        args["database"], args["user"], args["password"], benchlib.client_library(opts.build)))


def driver_connect(args):
    if args["driver"] == "fdb":
        import fdb
        return fdb.connect(dsn=args["dsn"], user=args["user"], password=args["password"])
    from firebird.driver import connect
    return connect(args["dsn"], user=args["user"], password=args["password"])


# A procedure that inserts the row the INSERT does and returns its key.
PROCEDURE = "INS_P"
CALL = "EXECUTE PROCEDURE %s (%s)" % (PROCEDURE, QMARKS)
PROCEDURE_HEAD = ("CREATE OR ALTER PROCEDURE %s (ID INTEGER, NAME VARCHAR(50), "
                  "AMOUNT NUMERIC(18,4), RATIO DOUBLE PRECISION, STAMP TIMESTAMP, FLAG BOOLEAN) "
                  "RETURNS (NEW_ID INTEGER) AS BEGIN " % PROCEDURE)


def recreate_target(cur, con):
    """The empty target table and, when a reader calls it, the procedure that
    fills it: emptied first, since a table a procedure uses cannot be made
    anew."""
    cur.execute(PROCEDURE_HEAD + "NEW_ID = 0; END")
    con.commit()
    cur.execute("RECREATE TABLE %s (%s)" % (TARGET, benchlib.COLUMNS))
    con.commit()
    cur.execute(PROCEDURE_HEAD + "INSERT INTO %s (ID, NAME, AMOUNT, RATIO, STAMP, FLAG) "
                "VALUES (:ID, :NAME, :AMOUNT, :RATIO, :STAMP, :FLAG); NEW_ID = :ID; END" % TARGET)
    con.commit()


def statement_of(args):
    """The reader's statement: the INSERT, with RETURNING ID where asked, or
    the procedure's call."""
    if args.get("procedure"):
        return CALL
    return INSERT % QMARKS + (execute_bench.RETURNING if args.get("returning") else "")


def client_call(opts, args, name, sql):
    return execute_bench.client_call(opts, name, sql, args["count"], args["database"],
                                     (args["user"], args["password"]), args.get("every"))


def work_client_select(opts, args):
    name = "bench_client_select_prepared" if args["prepare"] else "bench_client_select"
    rows, times = client_call(opts, args, name, SELECT_BY_ID % "?")
    benchlib.report(rows=rows, **times)


def work_client_insert(opts, args):
    con = connect_module(opts, args)
    recreate_target(con.cursor(), con)
    con.close()
    _, times = client_call(opts, args, "bench_client_insert", statement_of(args))
    con = connect_module(opts, args)
    benchlib.report(rows=execute_bench.count_target(con), **times)


def insert_one_by_one(con, cur, rows, args):
    """The embedded group's single INSERTs (or procedure calls), with the
    reader's commits and, where asked, RETURNING ID (or the procedure's
    output) and a fetchone() of the key."""
    returning = bool(args.get("returning") or args.get("procedure"))
    execute_bench.insert_one_by_one(con, cur, statement_of(args), rows, args.get("every"),
                                    returning)


def work_module_select(opts, args):
    con = connect_module(opts, args)
    con.autocommit = args["autocommit"]
    cur = con.cursor()
    execute_bench.timed_selects(cur, SELECT_BY_ID % ":id", args["count"], lambda i: {"id": i})


def work_module_insert(opts, args):
    con = connect_module(opts, args)
    recreate_target(con.cursor(), con)
    rows = execute_bench.rows_to_insert(args["count"], exact=False)
    con.autocommit = args["autocommit"]
    cur = con.cursor()
    with benchlib.Clock() as clock:
        insert_one_by_one(con, cur, rows, args)
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu, rows=execute_bench.count_target(con))


def work_driver_select(opts, args):
    con = driver_connect(args)
    cur = con.cursor()
    execute_bench.timed_selects(cur, SELECT_BY_ID % "?", args["count"], lambda i: (i,))


def work_driver_insert(opts, args):
    con = driver_connect(args)
    recreate_target(con.cursor(), con)
    rows = execute_bench.rows_to_insert(args["count"], exact=True)
    cur = con.cursor()
    with benchlib.Clock() as clock:
        insert_one_by_one(con, cur, rows, args)
    cur.execute("SELECT COUNT(*) FROM %s" % TARGET)
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu, rows=cur.fetchone()[0])


def work_connect(opts, args):
    if args.get("driver"):
        connect = lambda: driver_connect(args)  # noqa: E731
    else:
        connect = lambda: connect_module(opts, args)  # noqa: E731
    connect().close()
    with benchlib.Clock() as clock:
        for _ in range(args["count"]):
            connect().close()
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu, rows=args["count"])


def work_fill(opts, args):
    con = connect_module(opts, args)
    benchlib.fill_table(con, LOOKUP, args["rows"], index=True)
    con.close()
    benchlib.report(seconds=0.0)


WORKERS = {"client-select": work_client_select, "client-insert": work_client_insert,
           "module-select": work_module_select, "module-insert": work_module_insert,
           "driver-select": work_driver_select, "driver-insert": work_driver_insert,
           "connect": work_connect, "fill": work_fill}


# ---- round trips ----

SOCKET_CALL = re.compile(r"^(\d+)\s+(connect|close|sendto|recvfrom|sendmsg|recvmsg)\((\d+),(.*)$")


def count_round_trips(trace, port):
    """Round trips on the sockets connected to PORT in an strace log: every
    receive that follows a send on the same socket."""
    sockets, last, trips = set(), {}, 0
    marker = "htons(%d)" % port
    with open(trace, errors="replace") as log:
        for line in log:
            m = SOCKET_CALL.match(line)
            if not m:
                continue
            pid, call, fd, rest = m.group(1), m.group(2), int(m.group(3)), m.group(4)
            key = (pid, fd)
            if call == "connect":
                if marker in rest:
                    sockets.add(fd)
                continue
            if call == "close":
                sockets.discard(fd)
                continue
            if fd not in sockets:
                continue
            if call.startswith("send"):
                last[key] = "send"
            elif "= -1" not in rest:
                if last.get(key) == "send":
                    trips += 1
                last[key] = "receive"
    return trips


def traced_run(scratch, worker, python, port, **args):
    """The round trips of one traced run of WORKER, or None."""
    fd, trace = tempfile.mkstemp(prefix="ib-bench-trace-")
    os.close(fd)
    try:
        command = ["strace", "-f", "-qq", "-e", "signal=none", "-o", trace, "-e",
                   "trace=connect,close,sendto,recvfrom,sendmsg,recvmsg",
                   python or sys.executable, SCRIPT, scratch.build, "--worker", worker,
                   "--args", json.dumps(args)]
        out = subprocess.run(command, env=scratch.env, capture_output=True, text=True)
        if out.returncode != 0:
            return None
        return count_round_trips(trace, port)
    finally:
        os.unlink(trace)


def round_trips(scratch, reader, counts=TRACE_COUNTS):
    """Round trips per statement of READER: the growth between two traced
    runs of different lengths (COUNTS)."""
    if not shutil.which("strace"):
        return None
    short, long = (traced_run(scratch, reader.worker, reader.python, scratch.port,
                              **dict(reader.args, count=n)) for n in counts)
    if short is None or long is None:
        return None
    return (long - short) / float(counts[1] - counts[0])


# ---- the conductor ----

def Reader(label, worker, rows, python=None, **args):
    return benchlib.Reader(label, worker, rows, python=python, count=rows, **args)


def run_group(scratch, title, readers, repeat, counts=TRACE_COUNTS):
    """The readers' table: round trips a statement (traced over COUNTS
    statements), then median times (the readers taking turns round by round)
    and their ratios to the first reader's."""
    trips = [round_trips(scratch, r, counts) for r in readers]
    answers = benchlib.interleave(scratch, SCRIPT, readers, repeat)
    print()
    print("== " + title)
    print("   %-44s %6s %9s %7s %9s %7s" % ("", "trips", "median s", "ratio", "cpu s", "ratio"))
    reference = None
    for r, trip, results in zip(readers, trips, answers):
        trip = "%6.2f" % trip if trip is not None else "%6s" % "n/a"
        wrong = [a.get("rows") for a in results if a.get("rows") != r.rows]
        seconds = benchlib.median_of(results, "seconds")
        cpu = benchlib.median_of(results, "cpu")
        if wrong or seconds is None:
            print("   %-44s %s %9s" % (r.name, trip, "n/a" if not wrong else
                                          "rows %s, not %d" % (wrong[0], r.rows)))
            continue
        if reference is None:
            reference = (seconds, cpu)
        print("   %-44s %s %9.3f %7.2f %9.3f %7.2f" % (
            r.name, trip, seconds, seconds / reference[0], cpu, cpu / reference[1]))
    sys.stdout.flush()


def conduct(opts):
    # The server's set-up, as the tests have it (only the conductor needs it:
    # a driver's environment has no pytest).
    import server_support
    print("TCP benchmark: %d single statements a run, %d connects, %d repetitions; %s"
          % (opts.count, opts.connects, opts.repeat, benchlib.machine_note()))
    reason = server_support.missing()
    if reason:
        raise SystemExit("no server can be started here: " + reason)
    server = server_support.Server()
    try:
        server.start()
        with benchlib.Drivers(opts) as drivers, benchlib.Scratch(opts.build) as scratch:
            scratch.port = server.port
            database = server.create_database("tcp_bench.fdb")
            login = {"database": database, "user": server_support.USER,
                     "password": server_support.PASSWORD}
            drivers_login = dict(login, dsn=database)
            if scratch.run(SCRIPT, "fill", rows=opts.count, **login) is None:
                raise SystemExit("cannot fill the table")
            python = drivers.python
            driver_names = benchlib.DRIVERS if python else ()

            readers = [Reader("C loop (prepare, execute, fetch)", "client-select", opts.count,
                              prepare=True, **login),
                       Reader("C loop (execute, fetch; prepared once)", "client-select",
                              opts.count, prepare=False, **login),
                       Reader("interbase execute() + fetchall()", "module-select", opts.count,
                              autocommit=False, **login),
                       Reader("interbase execute() + fetchall(), autocommit",
                              "module-select", opts.count, autocommit=True, **login)]
            readers += [Reader("%s execute() + fetchall()" % d, "driver-select", opts.count,
                               python=python, driver=d, **drivers_login) for d in driver_names]
            run_group(scratch, "%d single-row selects, one transaction" % opts.count, readers,
                      opts.repeat)

            readers = [Reader("C loop (prepared INSERT per row)", "client-insert", opts.count,
                              **login),
                       Reader("interbase execute() per row", "module-insert", opts.count,
                              autocommit=False, **login),
                       Reader("interbase execute() per row, autocommit", "module-insert",
                              opts.count, autocommit=True, **login)]
            readers += [Reader("%s execute() per row" % d, "driver-insert", opts.count,
                               python=python, driver=d, **drivers_login) for d in driver_names]
            run_group(scratch, "%d single INSERTs, one commit" % opts.count, readers,
                      opts.repeat)

            every = execute_bench.EVERY
            readers = [Reader("C loop (prepared INSERT per row)", "client-insert", opts.count,
                              every=every, **login),
                       Reader("interbase execute() per row", "module-insert", opts.count,
                              autocommit=False, every=every, **login)]
            readers += [Reader("%s execute() per row" % d, "driver-insert", opts.count,
                               python=python, driver=d, every=every, **drivers_login)
                        for d in driver_names]
            # Traced over whole commit intervals, so that the commits count.
            run_group(scratch, "%d single INSERTs, a commit every %d rows" % (opts.count, every),
                      readers, opts.repeat, (2 * every, 4 * every))

            # Statements that hand their values back in their execute: the
            # module against the C loop and the drivers, each run alike.
            for kind, statement, title in (
                    ("returning", "INSERT ... RETURNING", "single INSERT ... RETURNING ID"),
                    ("procedure", "EXECUTE PROCEDURE",
                     "single EXECUTE PROCEDURE calls returning the key")):
                form = {kind: True}
                readers = [Reader("C loop (prepared %s)" % statement, "client-insert",
                                  opts.count, **form, **login),
                           Reader("interbase execute() + fetchone()", "module-insert", opts.count,
                                  autocommit=False, **form, **login)]
                readers += [Reader("%s execute() + fetchone()" % d, "driver-insert", opts.count,
                                   python=python, driver=d, **form, **drivers_login)
                            for d in driver_names]
                run_group(scratch, "%d %s, one commit" % (opts.count, title), readers,
                          opts.repeat)

            readers = [Reader("interbase connect() + close()", "connect", opts.connects,
                              **login)]
            readers += [Reader("%s connect() + close()" % d, "connect", opts.connects,
                               python=python, driver=d, **drivers_login) for d in driver_names]
            run_group(scratch, "%d connects and closes, one login" % opts.connects, readers,
                      opts.repeat)
    finally:
        server.remove()


if __name__ == "__main__":
    benchlib.main(__doc__, {"count": 10000, "connects": 100}, WORKERS, conduct)
