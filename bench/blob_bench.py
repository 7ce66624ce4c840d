"""Text BLOB benchmark: ROWS single INSERTs by execute() of an id and a str of
SIZE bytes (100 KB by default, as UTF-8) into a BLOB SUB_TYPE TEXT CHARACTER
SET UTF8 column, one commit, on a connection in CHARSET (UTF8 by default).

References in the same run: a C loop of client calls through the same
stand-in that prepares the INSERT once and, per row, creates a BLOB, puts
the same bytes in segments of 65,535 bytes, closes it and executes the
statement with its BLOB variable as described (the column's set in its
scale); and the same loop with the set left out (scale 0), which makes the
server convert every BLOB again. Each measurement runs REPEAT times in a new
process, the lines taking turns round by round. With --callgrind N the three
loops also run under valgrind's callgrind for N and 3N rows, and the
instructions a row (the whole process's growth between the two, divided by
2N) are printed beside the C loop's: the figure to go by on a loaded
machine. Run by hand, never by the tests:

    python3 bench/blob_bench.py [build directory] [--rows N] [--size BYTES]
                                [--callgrind N] [--repeat N] [--charset NAME]

The project aims at the module within 1.2x of the C loop in instructions.
"""
import ctypes
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SCRIPT = os.path.abspath(__file__)
TABLE = "BT"
INSERT = "INSERT INTO %s (ID, T) VALUES (?, ?)" % TABLE
# A line of text in several scripts; the value is it repeated to SIZE bytes.
LINE = "Zoë reads € and и, 日本語のテキスト, plain ASCII too. "


def text_of(size):
    """A str whose UTF-8 form takes SIZE bytes or a few fewer."""
    unit = LINE.encode("utf-8")
    data = (unit * (size // len(unit) + 1))[:size]
    return data.decode("utf-8", "ignore")


def charset_of(args):
    return args.get("charset") or ""


def recreate_table(opts, args):
    interbase = benchlib.import_module(opts.build)
    con = connect(interbase, opts, args)
    cur = con.cursor()
    cur.execute("RECREATE TABLE %s (ID INTEGER, T BLOB SUB_TYPE TEXT CHARACTER SET UTF8)" % TABLE)
    con.commit()
    return interbase, con


def connect(interbase, opts, args):
    text = "Database=%s;Client Library=%s;User ID=%s;Password=%s" % (
        opts.database, benchlib.client_library(opts.build), benchlib.USER, benchlib.PASSWORD)
    if charset_of(args):
        text += ";Character Set=" + charset_of(args)
    return interbase.connect(text)


def count_rows(con, size):
    """The rows stored whole: as long as the value, in bytes."""
    cur = con.cursor()
    cur.execute("SELECT COUNT(*) FROM %s WHERE OCTET_LENGTH(T) = ?" % TABLE, (size,))
    return cur.fetchone()[0]


def work_client(opts, args):
    _, con = recreate_table(opts, args)
    con.close()
    data = text_of(args["size"]).encode("utf-8")
    loops = ctypes.CDLL(benchlib.client_loops(opts.build))
    loops.bench_client_login.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    loops.bench_client_login(benchlib.USER.encode(), benchlib.PASSWORD.encode())
    loops.bench_client_charset.argtypes = [ctypes.c_char_p]
    loops.bench_client_charset(charset_of(args).encode())
    entry = benchlib.blob_insert_loop(loops)
    seconds = (ctypes.c_double * 2)()
    error = ctypes.create_string_buffer(1024)
    rows = entry(benchlib.client_library(opts.build).encode(), opts.database.encode(),
                 INSERT.encode(), args["count"], data, len(data), int(args["keep"]), seconds,
                 error, 1024)
    if rows < 0:
        raise SystemExit("bench_client_blob_insert: " + error.value.decode())
    interbase = benchlib.import_module(opts.build)
    con = connect(interbase, opts, args)
    benchlib.report(seconds=seconds[0], cpu=seconds[1], rows=count_rows(con, len(data)))


def work_module(opts, args):
    interbase, con = recreate_table(opts, args)
    text = text_of(args["size"])
    con.autocommit = False
    cur = con.cursor()
    with benchlib.Clock() as clock:
        for i in range(args["count"]):
            cur.execute(INSERT, (i, text))
        con.commit()
    benchlib.report(seconds=clock.seconds, cpu=clock.cpu,
                    rows=count_rows(con, len(text.encode("utf-8"))))


WORKERS = {"client": work_client, "module": work_module}


def conduct(opts):
    print("Text BLOB benchmark: %d INSERTs of a %d-byte str into a text BLOB, %d repetitions; %s"
          % (opts.rows, opts.size, opts.repeat, benchlib.machine_note()))
    charset = "" if opts.charset.upper() == "NONE" else opts.charset
    with benchlib.Scratch(opts.build) as scratch:
        scratch.repeat = opts.repeat
        database = scratch.create_database("blob_bench")
        Reader = benchlib.Reader
        n = opts.rows
        common = dict(database=database, size=opts.size, charset=charset)
        readers = [Reader("C loop (the BLOB in its set)", "client", n, count=n, keep=1, **common),
                   Reader("C loop (the BLOB in no set)", "client", n, count=n, keep=0, **common),
                   Reader("interbase execute() per row", "module", n, count=n, **common)]
        table = benchlib.Table("%d INSERTs of a %d-byte str into a text BLOB, connection set %s"
                               % (n, opts.size, opts.charset), readers[0].name)
        answers = benchlib.interleave(scratch, SCRIPT, readers, opts.repeat)
        for reader, results in zip(readers, answers):
            for r in results:
                if r.get("rows") != n:
                    raise SystemExit("%s: %s rows stored whole, not %d"
                                     % (reader.name, r.get("rows"), n))
            table.add(reader.name, results)
        if not opts.callgrind:
            return
        if not shutil.which("valgrind"):
            print("   valgrind is not installed: no instruction counts")
            return
        low, high = opts.callgrind, 3 * opts.callgrind
        print()
        print("== instructions a row (callgrind, whole process, the growth from %d to %d rows)"
              % (low, high))
        reference = None
        for reader in readers:
            counts = [benchlib.instructions(scratch, SCRIPT, reader.worker,
                                           **dict(reader.args, count=rows))
                      for rows in (low, high)]
            if None in counts:
                return
            per_row = (counts[1] - counts[0]) / float(high - low)
            reference = reference or per_row
            print("   %-40s %14.0f %7.2f" % (reader.name, per_row, per_row / reference))
            sys.stdout.flush()


if __name__ == "__main__":
    def run_worker(worker):
        def run(opts, args):
            opts.database = args.pop("database")
            worker(opts, args)
        return run

    sizes = {"rows": 3000, "size": 100000, "callgrind": 0}
    # --charset is this script's own option; benchlib.options takes the rest.
    charset = "UTF8"
    if "--charset" in sys.argv:
        at = sys.argv.index("--charset")
        charset = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    opts = benchlib.options(__doc__.split("\n")[0], sizes)
    opts.charset = charset
    if opts.worker:
        {name: run_worker(w) for name, w in WORKERS.items()}[opts.worker](
            opts, json.loads(opts.args))
    else:
        conduct(opts)
