"""Row cost benchmark: what one row costs the module against a C loop of
client calls through the same stand-in, in the same run, as counts that the
load of a shared machine does not disturb.

Long text: ROWS single INSERTs by execute() of an id and a new str each row
(decoded from SIZE bytes of UTF-8 of Latin-1 letters for the row and dropped
after it, as a program reading texts from elsewhere does) into a BLOB
SUB_TYPE TEXT CHARACTER SET UTF8, for 36 KB, 92 KB and 0.9 MB, and a new
100 KB str each row for a VARCHAR(100) that refuses it; "str alone" is the
same loop making and dropping the str without executing anything (what the
caller's own str costs), "same str" the module's loop with one str for
every row; beside each, the C loop of the blob
benchmark (the prepared INSERT, a new BLOB of the same bytes a row, put in
segments of 65,535 bytes; for the VARCHAR sent as a text BLOB in its set, as
the module sends a text longer than the variable, and refused alike). The figure is minor page faults a row
(getrusage of the whole process, the embedded engine's threads included):
the growth from ROWS to 3 x ROWS rows, divided by 2 x ROWS, so that the
set-up counts for nothing. No allocator tunable is set.

Statements (--callgrind N): N and 3N single INSERTs of the six columns by
execute() (one commit), single INSERT ... RETURNING ID by execute() and
fetchone(), and single EXECUTE PROCEDURE calls of a procedure that inserts
the row and returns its key, by execute() and fetchone(); beside each, the C
loop that keeps the statement prepared and executes it per row (by
isc_dsql_execute2, its output read from the output area, where it has one).
The figure is the whole process's instructions counted by valgrind's
callgrind, the growth from N to 3N statements divided by 2N.

Each figure is the median of REPEAT runs, each in a new process, the lines
taking turns. Run by hand, never by the tests:

    python3 bench/row_cost_bench.py [build directory] [--rows N] [--callgrind N]
                                    [--repeat N]
"""
import ctypes
import os
import resource
import shutil
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import execute_bench  # noqa: E402
import tcp_bench  # noqa: E402

SCRIPT = os.path.abspath(__file__)
BLOB_TABLE = "RCB"
VARCHAR_TABLE = "RCV"
# (label, bytes of the str, its column)
TEXT_CASES = (("36 KB str into a text BLOB", 36 * 1024, "blob"),
              ("92 KB str into a text BLOB", 92 * 1024, "blob"),
              ("0.9 MB str into a text BLOB", 900 * 1024, "blob"),
              ("100 KB str refused by a VARCHAR(100)", 100 * 1000, "varchar"))
# The long texts: a line of Latin-1 letters repeated, so that the str holds
# a byte a character and its UTF-8 is about as long (a str whose UTF-8 copy,
# kept on it, doubles what goes when it goes).
LINE = "Zo\u00eb reads \u00e0 la carte in a na\u00efve caf\u00e9, plain ASCII too. "
STATEMENTS = (("single INSERT", {}),
              ("INSERT ... RETURNING", {"returning": True}),
              ("EXECUTE PROCEDURE", {"procedure": True}))


def text_of(size):
    """A str whose UTF-8 form takes SIZE bytes or one fewer."""
    unit = LINE.encode("utf-8")
    return (unit * (size // len(unit) + 1))[:size].decode("utf-8", "ignore")


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def connect(opts):
    interbase = benchlib.import_module(opts.build)
    return interbase, interbase.connect(
        "Database=%s;Client Library=%s;User ID=%s;Password=%s;Character Set=UTF8"
        % (opts.database, benchlib.client_library(opts.build), benchlib.USER, benchlib.PASSWORD))


def recreate_text_tables(con):
    cur = con.cursor()
    cur.execute("RECREATE TABLE %s (ID INTEGER, T BLOB SUB_TYPE TEXT CHARACTER SET UTF8)"
                % BLOB_TABLE)
    cur.execute("RECREATE TABLE %s (ID INTEGER, T VARCHAR(100) CHARACTER SET UTF8)"
                % VARCHAR_TABLE)
    con.commit()


def work_text_client(opts, args):
    _, con = connect(opts)
    recreate_text_tables(con)
    con.close()
    data = text_of(args["size"]).encode("utf-8")
    loops = ctypes.CDLL(benchlib.client_loops(opts.build))
    loops.bench_client_charset.argtypes = [ctypes.c_char_p]
    loops.bench_client_charset(b"UTF8")
    refused = args["column"] == "varchar"
    loops.bench_client_blob_refused.argtypes = [ctypes.c_int]
    loops.bench_client_blob_refused(int(refused))
    entry = benchlib.blob_insert_loop(loops)
    seconds = (ctypes.c_double * 2)()
    error = ctypes.create_string_buffer(1024)
    before = minor_faults()
    rows = entry(benchlib.client_library(opts.build).encode(), opts.database.encode(),
                 ("INSERT INTO %s (ID, T) VALUES (?, ?)"
                  % (VARCHAR_TABLE if refused else BLOB_TABLE)).encode(), args["count"],
                 data, len(data), 1, seconds, error, 1024)
    faults = minor_faults() - before
    if rows < 0:
        raise SystemExit("bench_client_blob_insert: " + error.value.decode())
    benchlib.report(faults=faults, rows=rows)


def work_text_module(opts, args):
    interbase, con = connect(opts)
    recreate_text_tables(con)
    con.autocommit = False
    cur = con.cursor()
    table = BLOB_TABLE if args["column"] == "blob" else VARCHAR_TABLE
    sql = "INSERT INTO %s (ID, T) VALUES (?, ?)" % table
    # The same characters, but a new str a row, decoded from the bytes read
    # for the row and gone with it; "alone" makes and drops it, no more.
    data = text_of(args["size"]).encode("utf-8")
    alone = args.get("alone")
    same = data.decode("utf-8") if args.get("same") else None
    stored = refused = 0
    before = minor_faults()
    for i in range(args["count"]):
        if alone:
            stored += len(data.decode("utf-8")) > 0
            continue
        try:
            cur.execute(sql, (i, same if same is not None else data.decode("utf-8")))
            stored += 1
        except interbase.Error:
            refused += 1
    con.commit()
    faults = minor_faults() - before
    benchlib.report(faults=faults, rows=refused if args["column"] == "varchar" and not alone
                    else stored)


def work_statement_client(opts, args):
    interbase = benchlib.import_module(opts.build)
    con = benchlib.connect_module(interbase, opts.build, opts.database)
    tcp_bench.recreate_target(con.cursor(), con)
    con.close()
    rows, _ = execute_bench.client_call(opts, "bench_client_insert",
                                        tcp_bench.statement_of(args), args["count"])
    benchlib.report(rows=rows)


def work_statement_module(opts, args):
    interbase = benchlib.import_module(opts.build)
    con = benchlib.connect_module(interbase, opts.build, opts.database)
    tcp_bench.recreate_target(con.cursor(), con)
    con.autocommit = False
    rows = execute_bench.rows_to_insert(args["count"], exact=False)
    returning = bool(args.get("returning") or args.get("procedure"))
    execute_bench.insert_one_by_one(con, con.cursor(), tcp_bench.statement_of(args), rows, 0,
                                    returning)
    benchlib.report(rows=execute_bench.count_target(con))


WORKERS = {"text-client": work_text_client, "text-module": work_text_module,
           "statement-client": work_statement_client,
           "statement-module": work_statement_module}


def faults_a_row(scratch, worker, rows, repeat, **args):
    """Minor page faults a row of WORKER: the growth from ROWS to 3 x ROWS
    rows over 2 x ROWS, the median of REPEAT pairs of runs."""
    figures = []
    for _ in range(repeat):
        low = scratch.run(SCRIPT, worker, count=rows, **args)
        high = scratch.run(SCRIPT, worker, count=3 * rows, **args)
        if low is None or high is None:
            return None
        if (low["rows"], high["rows"]) != (rows, 3 * rows):
            raise SystemExit("%s: %s and %s rows, not %d and %d"
                             % (worker, low["rows"], high["rows"], rows, 3 * rows))
        figures.append((high["faults"] - low["faults"]) / (2.0 * rows))
    return statistics.median(figures)


def conduct(opts):
    print("Row cost benchmark: %d and %d rows, %d repetitions; %s"
          % (opts.rows, 3 * opts.rows, opts.repeat, benchlib.machine_note()))
    with benchlib.Scratch(opts.build) as scratch:
        database = scratch.create_database("row_cost_bench")
        print()
        print("== minor page faults a row (the growth from %d to %d rows)"
              % (opts.rows, 3 * opts.rows))
        print("   %-40s %10s %10s %10s %10s" % ("", "C loop", "interbase", "str alone",
                                                "same str"))
        for label, size, column in TEXT_CASES:
            rows = opts.rows if size < 500 * 1024 else max(opts.rows // 4, 10)
            client = faults_a_row(scratch, "text-client", rows, opts.repeat,
                                  database=database, size=size, column=column)
            module = faults_a_row(scratch, "text-module", rows, opts.repeat,
                                  database=database, size=size, column=column)
            alone = faults_a_row(scratch, "text-module", rows, opts.repeat,
                                 database=database, size=size, column=column, alone=True)
            same = faults_a_row(scratch, "text-module", rows, opts.repeat,
                                database=database, size=size, column=column, same=True)
            if None in (client, module, alone, same):
                continue
            print("   %-40s %10.2f %10.2f %10.2f %10.2f" % (label, client, module, alone, same))
            sys.stdout.flush()
        if not opts.callgrind:
            return
        if not shutil.which("valgrind"):
            print("   valgrind is not installed: no instruction counts")
            return
        # A database of their own: the long texts' rows would weigh on them.
        database = scratch.create_database("row_cost_statements")
        low, high = opts.callgrind, 3 * opts.callgrind
        print()
        print("== instructions a statement (callgrind, whole process, the growth from %d to %d)"
              % (low, high))
        print("   %-40s %10s %10s %7s" % ("", "C loop", "interbase", "ratio"))
        for label, form in STATEMENTS:
            figures = []
            for worker in ("statement-client", "statement-module"):
                counts = [benchlib.instructions(scratch, SCRIPT, worker,
                                                **dict(form, database=database, count=rows))
                          for rows in (low, high)]
                if None in counts:
                    return
                figures.append((counts[1] - counts[0]) / float(high - low))
            print("   %-40s %10.0f %10.0f %7.2f" % (label, figures[0], figures[1],
                                                   figures[1] / figures[0]))
            sys.stdout.flush()


if __name__ == "__main__":
    benchlib.main(__doc__, {"rows": 1000, "callgrind": 0}, benchlib.with_database(WORKERS),
                  conduct)
