"""Row cost benchmark: what one row costs the module against a C loop of
client calls through the same stand-in, in the same run, as counts that the
load of a shared machine does not disturb.

Long text: ROWS single INSERTs by execute() of an id and a new str each row
(decoded from SIZE bytes of UTF-8 of Latin-1 letters for the row and dropped
after it, as a program reading texts from elsewhere does; the first eight
bytes are the row's number, so that no two rows' texts are alike) into a BLOB
SUB_TYPE TEXT CHARACTER SET UTF8, for 36 KB, 92 KB and 0.9 MB, a new
100 KB str each row for a VARCHAR(100) that refuses it, and 100 KB of each
other set's text of the long text lines (below) into a text BLOB of that
set on a connection in it; "str alone" is the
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
fetchone(), single EXECUTE PROCEDURE calls of a procedure that inserts
the row and returns its key, by execute() and fetchone(), and single
INSERTs with a commit every 100 rows; beside each, the C loop that keeps
the statement prepared and executes it per row (by isc_dsql_execute2, its
output read from the output area, where it has one; committing as often).
Then the text BLOB lines (below), beside the C loop of the blob benchmark
in the same set, and the new 100 KB str refused by the VARCHAR(100) beside
the C loop sending it and refused alike; and the single INSERT with named markers and a
dictionary a row on a SJIS_0208 connection beside the same on a UTF8 one
(the statement's text and the names are ASCII: a set of two bytes a
character costs the values' encoding alone). The figure is the whole
process's instructions counted by valgrind's callgrind, the growth from N
to 3N statements divided by 2N (N / 10 and 3N / 10 for the 100 KB str).

Long text lines: ROWS single INSERTs by execute() of 100 KB of text (in the
set's bytes) into a BLOB SUB_TYPE TEXT of the connection's set, and of
8,000 characters into a VARCHAR(8000) of it, for UTF8 (Latin-1 letters, as
above), SJIS_0208 and EUCJ_0208 (kanji, kana and some ASCII), GB18030 and
BIG_5 (hanzi and some ASCII), WIN1251 (Cyrillic) and WIN1253 (Greek), each
as a new str a row (decoded for the row, as above; for UTF8 and SJIS_0208
as one str for every row too); beside each, the C loop with the text's
bytes in that set (the blob benchmark's for the BLOB; for the VARCHAR the
prepared INSERT, the bytes sent as the text variable's value in its set),
and "codec alone": the same loop making the new str and encoding it with
Python's codec of the set, executing nothing (what CPython's own codec
costs a row), and the two reference drivers' same loop (a new str a row, on
a connection in the set, through Firebird's own client and the same
engine; --no-drivers leaves them out, and a line one of them cannot run
shows a dash). The figure is the processor time a row (user and system, the
whole process: the embedded engine's threads too) of the rows' loop, the
median of REPEAT runs taking turns; and with --callgrind the instructions
a row as above. The page faults of the 100 KB BLOB line of each set are in
the first table.

--faults 0 leaves out the page faults, --statements 0 the statements'
instruction counts, --texts 0 the long text lines (processor time and
instructions) but for the refused VARCHAR(100)'s instructions.

With --reference BUILD every line of the module is measured with the module
of that build too (this build's stand-in and C loops), beside it, with the
ratio of the two: last round's build against this one, say.

Each figure is the median of REPEAT runs, each in a new process, the lines
taking turns. Run by hand, never by the tests:

    python3 bench/row_cost_bench.py [build directory] [--rows N] [--callgrind N]
                                    [--repeat N] [--reference BUILD] [--faults 0]
                                    [--statements 0] [--texts 0]
                                    [--no-drivers] [--venv DIR]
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
# (label, bytes of the str, its column, the connection's and the column's set)
TEXT_CASES = (("36 KB str into a text BLOB", 36 * 1024, "blob", "UTF8"),
              ("92 KB str into a text BLOB", 92 * 1024, "blob", "UTF8"),
              ("0.9 MB str into a text BLOB", 900 * 1024, "blob", "UTF8"),
              ("100 KB str refused by a VARCHAR(100)", 100 * 1000, "varchar", "UTF8"),
              ("100 KB str, SJIS_0208 text BLOB", 100 * 1024, "blob", "SJIS_0208"),
              ("100 KB str, EUCJ_0208 text BLOB", 100 * 1024, "blob", "EUCJ_0208"),
              ("100 KB str, GB18030 text BLOB", 100 * 1024, "blob", "GB18030"),
              ("100 KB str, BIG_5 text BLOB", 100 * 1024, "blob", "BIG_5"),
              ("100 KB str, WIN1251 text BLOB", 100 * 1024, "blob", "WIN1251"),
              ("100 KB str, WIN1253 text BLOB", 100 * 1024, "blob", "WIN1253"))
# The long-text lines of each set: (label, the connection's and the column's
# set, the column, one str for every row). A text BLOB takes 100 KB of the
# set's bytes a row, a VARCHAR(8000) of the set 8,000 characters.
SETS = ("UTF8", "SJIS_0208", "EUCJ_0208", "GB18030", "BIG_5", "WIN1251", "WIN1253")
BLOB_LINES = (("one 100 KB str, UTF8 text BLOB", "UTF8", "blob", True),
              ("one 100 KB str, SJIS_0208 text BLOB", "SJIS_0208", "blob", True))
BLOB_LINES += tuple(("new 100 KB str, %s text BLOB" % charset, charset, "blob", False)
                    for charset in SETS)
BLOB_LINES += tuple(("new str, %s VARCHAR(8000)" % charset, charset, "fits", False)
                    for charset in SETS)
# Counted in instructions beside the long text lines: a new 100 KB str a row
# that a VARCHAR(100) refuses (the first table's line).
REFUSED_LINE = ("new 100 KB str refused by a VARCHAR(100)", "UTF8", "varchar", False)
BLOB_SIZE = 100 * 1024
VARCHAR_CHARACTERS = 8000
# The long texts: a line of Latin-1 letters repeated, so that the str holds
# a byte a character and its UTF-8 is about as long (a str whose UTF-8 copy,
# kept on it, doubles what goes when it goes).
LINE = "Zo\u00eb reads \u00e0 la carte in a na\u00efve caf\u00e9, plain ASCII too. "
# The other sets' texts: some ASCII (first, where a row's number goes) and
# letters of the set; for SJIS_0208 and EUCJ_0208 kanji, kana and full-width
# punctuation of JIS X 0208, none of the characters whose codes Python's
# codec writes otherwise than the server.
SJIS_LINE = "ASCII 12 too. \u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3001\u6f22\u5b57\u3068\u304b\u306a\u30ab\u30ca\u3002"
# (the set, Python's codec, the line)
TEXTS = {"UTF8": ("utf-8", LINE), "SJIS_0208": ("shift_jis", SJIS_LINE),
         "EUCJ_0208": ("euc_jp", SJIS_LINE),
         "GB18030": ("gb18030", "ASCII 12 too. \u4e2d\u6587\u7684\u6587\u7ae0\uff0c"
                     "\u6c49\u5b57\u548c\u6807\u70b9\u3002"),
         "BIG_5": ("big5", "ASCII 12 too. \u4e2d\u6587\u7684\u6587\u7ae0\uff0c"
                   "\u6f22\u5b57\u548c\u6a19\u9ede\u3002"),
         "WIN1251": ("cp1251", "ASCII 12 too. \u0421\u044a\u0435\u0448\u044c "
                     "\u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
                     "\u0431\u0443\u043b\u043e\u043a. "),
         "WIN1253": ("cp1253", "ASCII 12 too. \u039e\u03b5\u03c3\u03ba\u03b5\u03c0"
                     "\u03ac\u03b6\u03c9 \u03c4\u03b7\u03bd \u03c8\u03c5\u03c7\u03bf"
                     "\u03c6\u03b8\u03cc\u03c1\u03b1. ")}
STATEMENTS = (("single INSERT", {}),
              ("INSERT ... RETURNING", {"returning": True}),
              ("EXECUTE PROCEDURE", {"procedure": True}),
              ("single INSERT, a commit every 100", {"every": 100}))


def text_of(size, charset="UTF8"):
    """A str whose bytes in CHARSET take SIZE bytes or one fewer."""
    codec, line = TEXTS[charset]
    unit = line.encode(codec)
    return (unit * (size // len(unit) + 1))[:size].decode(codec, "ignore")


def characters_of(count, charset):
    """A str of COUNT characters of CHARSET's text."""
    line = TEXTS[charset][1]
    return (line * (count // len(line) + 1))[:count]


def text_for(args, charset):
    """The text of a line: 100 KB in the set, or VARCHAR_CHARACTERS for a
    VARCHAR it fits."""
    if args["column"] == "fits":
        return characters_of(VARCHAR_CHARACTERS, charset)
    return text_of(args["size"], charset)


def blob_table(charset):
    return BLOB_TABLE if charset == "UTF8" else "%s_%s" % (BLOB_TABLE, charset)


def fits_table(charset):
    return "RCF_%s" % charset


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def connect(opts, args, charset="UTF8"):
    """The module (a reference build's where ARGS name one) and a connection
    in CHARSET (None: none named) to the benchmark's database."""
    interbase = benchlib.import_module(opts.build, args.get("module"))
    return interbase, interbase.connect(
        "Database=%s;Client Library=%s;User ID=%s;Password=%s%s"
        % (opts.database, benchlib.client_library(opts.build), benchlib.USER, benchlib.PASSWORD,
           ";Character Set=" + charset if charset else ""))


def recreate_text_tables(con, charset="UTF8"):
    cur = con.cursor()
    cur.execute("RECREATE TABLE %s (ID INTEGER, T BLOB SUB_TYPE TEXT CHARACTER SET %s)"
                % (blob_table(charset), charset))
    cur.execute("RECREATE TABLE %s (ID INTEGER, T VARCHAR(100) CHARACTER SET UTF8)"
                % VARCHAR_TABLE)
    cur.execute("RECREATE TABLE %s (ID INTEGER, T VARCHAR(%d) CHARACTER SET %s)"
                % (fits_table(charset), VARCHAR_CHARACTERS, charset))
    con.commit()


def table_of(args, charset):
    return {"blob": blob_table(charset), "varchar": VARCHAR_TABLE,
            "fits": fits_table(charset)}[args["column"]]


def work_text_client(opts, args):
    charset = args.get("charset", "UTF8")
    _, con = connect(opts, args, charset)
    recreate_text_tables(con, charset)
    con.close()
    data = text_for(args, charset).encode(TEXTS[charset][0])
    loops = ctypes.CDLL(benchlib.client_loops(opts.build))
    loops.bench_client_charset.argtypes = [ctypes.c_char_p]
    loops.bench_client_charset(charset.encode())
    refused = args["column"] == "varchar"
    loops.bench_client_blob_refused.argtypes = [ctypes.c_int]
    loops.bench_client_blob_refused(int(refused))
    if args["column"] == "fits":
        entry = loops.bench_client_text_insert
        entry.restype = ctypes.c_longlong
        entry.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_longlong,
                          ctypes.c_char_p, ctypes.c_longlong, ctypes.POINTER(ctypes.c_double),
                          ctypes.c_char_p, ctypes.c_int]
    else:
        blob = benchlib.blob_insert_loop(loops)

        def entry(*given):
            return blob(*(given[:6] + (1,) + given[6:]))
    seconds = (ctypes.c_double * 2)()
    error = ctypes.create_string_buffer(1024)
    before = minor_faults()
    rows = entry(benchlib.client_library(opts.build).encode(), opts.database.encode(),
                 ("INSERT INTO %s (ID, T) VALUES (?, ?)" % table_of(args, charset)).encode(),
                 args["count"], data, len(data), seconds, error, 1024)
    faults = minor_faults() - before
    if rows < 0:
        raise SystemExit("bench_client_blob_insert: " + error.value.decode())
    benchlib.report(faults=faults, rows=rows, seconds=seconds[0], cpu=seconds[1])


def work_text_module(opts, args):
    charset = args.get("charset", "UTF8")
    interbase, con = connect(opts, args, charset)
    recreate_text_tables(con, charset)
    con.autocommit = False
    cur = con.cursor()
    sql = "INSERT INTO %s (ID, T) VALUES (?, ?)" % table_of(args, charset)
    # A new str a row, decoded from the bytes read for the row (its number
    # first) and gone with it; "alone" makes and drops it, no more, and
    # "codec" makes it and encodes it with Python's codec of the set (what
    # CPython's own codec costs).
    data = bytearray(text_for(args, charset).encode("utf-8"))
    alone = args.get("alone")
    codec = TEXTS[charset][0] if alone == "codec" else None
    same = data.decode("utf-8") if args.get("same") else None
    stored = refused = 0
    before = minor_faults()
    with benchlib.Clock() as clock:
        for i in range(args["count"]):
            data[:8] = b"%08d" % i
            if codec:
                stored += len(data.decode("utf-8").encode(codec)) > 0
                continue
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
                    else stored, seconds=clock.seconds, cpu=clock.cpu)


def work_statement_client(opts, args):
    interbase = benchlib.import_module(opts.build)
    con = benchlib.connect_module(interbase, opts.build, opts.database)
    tcp_bench.recreate_target(con.cursor(), con)
    con.close()
    rows, _ = execute_bench.client_call(opts, "bench_client_insert",
                                        tcp_bench.statement_of(args), args["count"],
                                        every=args.get("every"))
    benchlib.report(rows=rows)


def work_statement_module(opts, args):
    _, con = connect(opts, args, args.get("charset"))
    tcp_bench.recreate_target(con.cursor(), con)
    con.autocommit = False
    rows = execute_bench.rows_to_insert(args["count"], exact=False)
    statement = tcp_bench.statement_of(args)
    if args.get("named"):
        statement = execute_bench.INSERT % execute_bench.NAMED
        names = [name.strip()[1:] for name in execute_bench.NAMED.split(",")]
        rows = [dict(zip(names, row)) for row in rows]
    returning = bool(args.get("returning") or args.get("procedure"))
    execute_bench.insert_one_by_one(con, con.cursor(), statement, rows, args.get("every", 0),
                                    returning)
    benchlib.report(rows=execute_bench.count_target(con))


def work_text_driver(opts, args):
    """The module's long text loop (a new str a row) through a reference
    driver, on a connection in the line's set."""
    charset = args["charset"]
    con = benchlib.driver_connect(args["driver"], opts.database, charset)
    recreate_text_tables(con, charset)
    cur = con.cursor()
    sql = "INSERT INTO %s (ID, T) VALUES (?, ?)" % table_of(args, charset)
    data = bytearray(text_for(args, charset).encode("utf-8"))
    with benchlib.Clock() as clock:
        for i in range(args["count"]):
            data[:8] = b"%08d" % i
            cur.execute(sql, (i, data.decode("utf-8")))
        con.commit()
    benchlib.report(rows=args["count"], seconds=clock.seconds, cpu=clock.cpu)


WORKERS = {"text-client": work_text_client, "text-module": work_text_module,
           "text-driver": work_text_driver,
           "statement-client": work_statement_client,
           "statement-module": work_statement_module}


def instructions_a_row(scratch, worker, low, high, **args):
    """The instructions a row of WORKER: the growth from LOW to HIGH rows
    over their difference; None where callgrind failed."""
    counts = [benchlib.instructions(scratch, SCRIPT, worker, **dict(args, count=rows))
              for rows in (low, high)]
    if None in counts:
        return None
    return (counts[1] - counts[0]) / float(high - low)


def ratio(figure, reference):
    """FIGURE over REFERENCE, or a dash where the reference is about 0."""
    return "%7.2f" % (figure / reference) if reference >= 0.5 else "%7s" % "-"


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
    # The builds whose module is measured: this one's, and the reference's.
    modules = [("interbase", None)]
    if opts.reference:
        modules.append(("reference", os.path.abspath(opts.reference)))
    with benchlib.Drivers(opts) as drivers, benchlib.Scratch(opts.build) as scratch:
        # The drivers' lines: processor time a row of the long text lines.
        drivers_run = benchlib.DRIVERS if drivers.python else ()
        database = scratch.create_database("row_cost_bench")
        print()
        print("== minor page faults a row (the growth from %d to %d rows)"
              % (opts.rows, 3 * opts.rows))
        print("   %-40s %10s %10s %7s %10s %10s" % ("", "C loop", "interbase", "ratio",
                                                    "str alone", "same str")
              + ("%10s %7s" % ("reference", "ratio") if opts.reference else ""))
        for label, size, column, charset in TEXT_CASES if opts.faults else ():
            rows = opts.rows if size < 500 * 1024 else max(opts.rows // 4, 10)
            case = dict(database=database, size=size, column=column, charset=charset)
            client = faults_a_row(scratch, "text-client", rows, opts.repeat, **case)
            module = [faults_a_row(scratch, "text-module", rows, opts.repeat, module=where, **case)
                      for _, where in modules]
            alone = faults_a_row(scratch, "text-module", rows, opts.repeat, alone=True, **case)
            same = faults_a_row(scratch, "text-module", rows, opts.repeat, same=True, **case)
            if None in [client, alone, same] + module:
                continue
            line = "   %-40s %10.2f %10.2f %s %10.2f %10.2f" % (
                label, client, module[0], ratio(module[0], client), alone, same)
            if opts.reference:
                line += " %10.2f %s" % (module[1], ratio(module[0], module[1]))
            print(line)
            sys.stdout.flush()
        blob_database = scratch.create_database("row_cost_blob_time")
        if opts.texts:
            print()
            print("== processor time a row, long text (microseconds; the median of %d runs of "
                  "%d rows)" % (opts.repeat, opts.rows))
            print("   %-40s %10s %10s %7s %10s" % ("", "C loop", "interbase", "ratio",
                                                   "codec alone")
                  + ("%10s %7s" % ("reference", "ratio") if opts.reference else "")
                  + "".join("%16s %7s" % (driver, "ratio") for driver in drivers_run))
        for label, charset, column, same in BLOB_LINES if opts.texts else ():
            case = dict(database=blob_database, size=BLOB_SIZE, column=column, charset=charset,
                        count=opts.rows)
            # The database's file grows first: no line pays for it.
            scratch.run(SCRIPT, "text-client", **case)
            readers = [benchlib.Reader("C loop", "text-client", opts.rows, **case)]
            readers += [benchlib.Reader(name, "text-module", opts.rows, module=where, same=same,
                                        **case) for name, where in modules]
            readers.append(benchlib.Reader("codec", "text-module", opts.rows, alone="codec",
                                           **case))
            # A line the module sends one str for every row has no drivers'.
            driven = () if same else drivers_run
            readers += [benchlib.Reader(driver, "text-driver", opts.rows, python=drivers.python,
                                        driver=driver, **case) for driver in driven]
            answers = benchlib.interleave(scratch, SCRIPT, readers, opts.repeat)
            cpu = [benchlib.median_of(got, "cpu") for got in answers]
            codec = len(modules) + 1
            # A driver that cannot run a line shows a dash there.
            if None in cpu[:codec + 1]:
                continue
            cpu = [1e6 * seconds / opts.rows if seconds is not None else None for seconds in cpu]
            line = "   %-40s %10.1f %10.1f %s %10.1f" % (label, cpu[0], cpu[1],
                                                        ratio(cpu[1], cpu[0]), cpu[codec])
            if opts.reference:
                line += " %10.1f %s" % (cpu[2], ratio(cpu[1], cpu[2]))
            # Each driver's time, and the module's over it.
            line += "".join(" %16.1f %s" % (seconds, ratio(cpu[1], seconds))
                            if seconds is not None else " %16s %7s" % ("-", "-")
                            for seconds in cpu[codec + 1:])
            print(line)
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
        print("   %-40s %10s %10s %7s" % ("", "C loop", "interbase", "ratio")
              + ("%10s %7s" % ("reference", "ratio") if opts.reference else ""))

        def show(label, base, figures):
            line = "   %-40s %10.0f %10.0f %s" % (label, base, figures[0], ratio(figures[0], base))
            if opts.reference:
                line += " %10.0f %s" % (figures[1], ratio(figures[0], figures[1]))
            print(line)
            sys.stdout.flush()

        for label, form in STATEMENTS if opts.statements else ():
            case = dict(form, database=database)
            base = instructions_a_row(scratch, "statement-client", low, high, **case)
            figures = [instructions_a_row(scratch, "statement-module", low, high, module=where,
                                          **case) for _, where in modules]
            if None in [base] + figures:
                return
            show(label, base, figures)
        # 100 KB of text a row into the text BLOB of each line's set, 8,000
        # characters into its VARCHAR; and Python's codec alone on the same
        # str (the last column).
        blob_database = scratch.create_database("row_cost_blob")
        few, more = max(low // 10, 10), max(low // 10, 10) * 3
        bases = {}
        print("   %-40s %10s %10s %7s %10s" % ("", "C loop", "interbase", "ratio", "codec alone")
              + ("%10s %7s" % ("reference", "ratio") if opts.reference else ""))
        for label, charset, column, same in (BLOB_LINES if opts.texts else ()) + (REFUSED_LINE,):
            size = 100 * 1000 if column == "varchar" else BLOB_SIZE
            case = dict(database=blob_database, size=size, column=column, charset=charset)
            if (charset, column) not in bases:
                scratch.run(SCRIPT, "text-client", count=more, **case)
                bases[charset, column] = (
                    instructions_a_row(scratch, "text-client", few, more, **case),
                    # The refused str's line: the str alone (it is never encoded).
                    instructions_a_row(scratch, "text-module", few, more,
                                       alone=True if column == "varchar" else "codec", **case))
            figures = [instructions_a_row(scratch, "text-module", few, more, module=where,
                                          same=same, **case) for _, where in modules]
            if None in list(bases[charset, column]) + figures:
                return
            base, codec = bases[charset, column]
            line = "   %-40s %10.0f %10.0f %s %10.0f" % (label, base, figures[0],
                                                        ratio(figures[0], base), codec)
            if opts.reference:
                line += " %10.0f %s" % (figures[1], ratio(figures[0], figures[1]))
            print(line)
            sys.stdout.flush()
        if not opts.statements:
            return
        # Named markers on a set of two bytes a character, against UTF8: the
        # ratio is SJIS_0208's over UTF8's.
        named = {}
        for charset in ("UTF8", "SJIS_0208"):
            named[charset] = [
                instructions_a_row(scratch, "statement-module", low, high, module=where,
                                   database=database, named=True, charset=charset)
                for _, where in modules]
            if None in named[charset]:
                return
        print("   %-40s %10s %10s %7s" % ("", "UTF8", "interbase", "ratio")
              + ("%10s %7s" % ("reference", "ratio") if opts.reference else ""))
        for charset in ("UTF8", "SJIS_0208"):
            show("named INSERT on %s" % charset, named["UTF8"][0], named[charset])


if __name__ == "__main__":
    benchlib.main(__doc__, {"rows": 1000, "callgrind": 0, "faults": 1, "statements": 1,
                            "texts": 1},
                  benchlib.with_database(WORKERS),
                  conduct)
