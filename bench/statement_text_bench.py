"""Statement text benchmark: what a long statement's text costs the module
per execution, against the C loop that prepares and runs the same text
through the same stand-in, in the same run.

A single-row SELECT by id on an indexed table of ROWS (1,000) rows, its
text lengthened by a comment of SIZE characters before it (100,000 and
1,000,000 by default, the labels' 100 KB and 1000 KB), executed COUNT (5)
and 3 x COUNT times, each with a new id, and its row fetched: by execute()
and fetchall() on a UTF8 connection with the same str every time (the
cursor prepares a SELECT again at every execution), and with a new equal
str every time, made before the loop (the str compared and its bytes
remembered); ASCII, and Latin-1 letters that take two bytes in UTF-8 (the
str's UTF-8 written by the module); beside each, the C loop of the execute
benchmark that prepares the statement again before every execution
(isc_dsql_prepare, execute, fetch), attached in UTF8 too. The figure is the
whole process's instructions counted by valgrind's callgrind (the growth
from COUNT to 3 x COUNT executions, over 2 x COUNT): the engine's prepare
of the text is most of it, in both loops.

With --reference BUILD every line of the module is measured with the module
of that build too (this build's stand-in and C loop), beside it, with the
ratio of the two: the previous round's build against this one, say.

Run by hand, never by the tests:

    python3 bench/statement_text_bench.py [build directory] [--count N] [--rows N]
                                          [--size CHARACTERS] [--reference BUILD]
"""
import ctypes
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402
import execute_bench  # noqa: E402

SCRIPT = os.path.abspath(__file__)
TABLE = "STB"
CHARSET = "UTF8"
# (label, the comment's character)
FILLERS = (("ASCII", "x"), ("Latin-1 letters", "\u00e9"))


def statement(size, filler, marker):
    return "/* %s */ %s WHERE ID = %s" % (filler * size, benchlib.SELECT % TABLE, marker)


def work_fill(opts, args):
    benchlib.fill_worker(opts.build, opts.database, TABLE, args["rows"], index=True)


def work_client(opts, args):
    # Attached in the set the module's connection names.
    loops = ctypes.CDLL(benchlib.client_loops(opts.build))
    loops.bench_client_charset.argtypes = [ctypes.c_char_p]
    loops.bench_client_charset(CHARSET.encode())
    rows, _ = execute_bench.client_call(
        opts, "bench_client_select_prepared",
        statement(args["size"], args["filler"], "?"), args["count"])
    benchlib.report(rows=rows)


def work_module(opts, args):
    interbase = benchlib.import_module(opts.build, args.get("module"))
    con = interbase.connect(Database=opts.database, User=benchlib.USER,
                            Password=benchlib.PASSWORD, CharacterSet=CHARSET,
                            ClientLibrary=benchlib.client_library(opts.build))
    con.autocommit = False
    cur = con.cursor()
    count, rows = args["count"], args["rows"]
    if args.get("fresh"):
        texts = [statement(args["size"], args["filler"], "?") for _ in range(count)]
    else:
        texts = [statement(args["size"], args["filler"], "?")] * count
    found = 0
    for i, text in enumerate(texts):
        cur.execute(text, (i % rows,))
        found += len(cur.fetchall())
    con.commit()
    benchlib.report(rows=found)


WORKERS = {"fill": work_fill, "client": work_client, "module": work_module}


def instructions_an_execution(scratch, worker, low, high, **args):
    counts = [benchlib.instructions(scratch, SCRIPT, worker, **dict(args, count=count))
              for count in (low, high)]
    if None in counts:
        return None
    return (counts[1] - counts[0]) / float(high - low)


def ratio(figure, reference):
    return "%7.2f" % (figure / reference) if reference >= 0.5 else "%7s" % "-"


def conduct(opts):
    if not shutil.which("valgrind"):
        raise SystemExit("valgrind is not installed: no instruction counts")
    print("Statement text benchmark: %d and %d executions, %d rows; %s"
          % (opts.count, 3 * opts.count, opts.rows, benchlib.machine_note()))
    modules = [None] + ([os.path.abspath(opts.reference)] if opts.reference else [])
    sizes = [opts.size] if opts.size else [100 * 1000, 1000 * 1000]
    low, high = opts.count, 3 * opts.count
    with benchlib.Scratch(opts.build) as scratch:
        database = scratch.create_database("statement_text_bench")
        if scratch.run(SCRIPT, "fill", database=database, rows=opts.rows) is None:
            return
        print()
        print("== instructions an execution (callgrind, whole process, the growth from %d to %d)"
              % (low, high))
        print("   %-44s %10s %10s %7s" % ("", "C loop", "interbase", "ratio")
              + ("%10s %7s" % ("reference", "ratio") if opts.reference else ""))
        for size in sizes:
            for label, filler in FILLERS:
                case = dict(database=database, rows=opts.rows, size=size, filler=filler)
                base = instructions_an_execution(scratch, "client", low, high, **case)
                for fresh in (False, True):
                    figures = [instructions_an_execution(scratch, "module", low, high,
                                                         module=where, fresh=fresh, **case)
                               for where in modules]
                    if None in [base] + figures:
                        return
                    line = "   %-44s %10.0f %10.0f %s" % (
                        "%d KB, %s, %s str" % (size // 1000, label,
                                               "a new equal" if fresh else "the same"),
                        base, figures[0], ratio(figures[0], base))
                    if opts.reference:
                        line += " %10.0f %s" % (figures[1], ratio(figures[0], figures[1]))
                    print(line)
                    sys.stdout.flush()


if __name__ == "__main__":
    benchlib.main(__doc__, {"count": 5, "rows": 1000, "size": 0},
                  benchlib.with_database(WORKERS), conduct)
