"""Stand-in benchmark: what the stand-in client library itself costs.
ROUNDS rounds of prepare, execute, fetch and close of a one-row SELECT of
the fetch benchmark's six columns, run by the same C loop twice on the same
embedded engine, database and statement: through the stand-in
(libgds.so, with version-2 descriptor areas, as the module hands them) and
through Firebird's own client beneath it (libfbclient.so.2, with version-1
areas, the only ones it takes). Each runs REPEAT times in a new process;
the table shows the median wall and processor time and the ratio to
Firebird's client.

With --callgrind N, each loop also runs once for N rounds under valgrind's
callgrind, and the instructions spent inside each client call per round are
shown side by side: isc_dsql_prepare (with the description of the
columns), isc_dsql_execute, and isc_dsql_fetch with the close of the cursor
(isc_dsql_free_statement). Instruction counts do not depend on the load of
the machine. Run by hand, never by the tests:

    python3 bench/standin_bench.py [build directory] [--rounds N] [--repeat N]
                                   [--callgrind N]

The project aims at the stand-in within 1.3x of Firebird's client for
prepare, execute and fetch.
"""
import ctypes
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SCRIPT = os.path.abspath(__file__)
TABLE = "ONEROW"
STATEMENT = (benchlib.SELECT % TABLE) + " WHERE ID = 1"
FIREBIRD_CLIENT = "libfbclient.so.2"
# The loops: name, client library (None: the stand-in), descriptor area version.
LOOPS = (("stand-in (libgds.so)", None, 2), ("Firebird client (%s)" % FIREBIRD_CLIENT,
                                             FIREBIRD_CLIENT, 1))
CALLS = (("prepare", ("isc_dsql_prepare",)), ("execute", ("isc_dsql_execute",)),
         ("fetch and close", ("isc_dsql_fetch", "isc_dsql_free_statement")))


def work_rounds(opts, args):
    loops = ctypes.CDLL(benchlib.client_loops(opts.build))
    entry = loops.bench_client_rounds
    entry.restype = ctypes.c_longlong
    entry.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_longlong,
                      ctypes.c_int, ctypes.POINTER(ctypes.c_double), ctypes.c_char_p,
                      ctypes.c_int]
    seconds = (ctypes.c_double * 2)()
    error = ctypes.create_string_buffer(1024)
    library = args["library"] or benchlib.client_library(opts.build)
    rows = entry(library.encode(), opts.database.encode(), STATEMENT.encode(), args["count"],
                 args["version"], seconds, error, 1024)
    if rows < 0:
        raise SystemExit("bench_client_rounds: " + error.value.decode())
    benchlib.report(rows=rows, seconds=seconds[0], cpu=seconds[1])


def work_fill(opts, args):
    benchlib.fill_worker(opts.build, opts.database, TABLE, 10, index=True)


WORKERS = {"rounds": work_rounds, "fill": work_fill}


def instructions(scratch, library, version, rounds):
    """Instructions per round inside each call of CALLS, counted by
    callgrind over one run of the loop; None with the reason printed."""
    where = tempfile.mkdtemp(prefix="ib-callgrind-")
    try:
        out = os.path.join(where, "callgrind.out")
        command = ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                   sys.executable, SCRIPT, scratch.build, "--worker", "rounds", "--args",
                   json.dumps({"database": scratch.database, "library": library,
                               "version": version, "count": rounds})]
        run = subprocess.run(command, env=scratch.env, capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(out):
            print("   callgrind failed: %s" % (run.stderr.strip().splitlines() or ["?"])[-1])
            return None
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100",
                                    out], capture_output=True, text=True).stdout
    finally:
        shutil.rmtree(where, ignore_errors=True)
    # Lines such as "12,345,678 (12.3%)  ???:isc_dsql_prepare [/path/libgds.so]".
    # The library as loaded: libfbclient.so.2 is a link to its full version.
    wanted = os.path.basename(library).split(".so")[0] + ".so" if library else "libgds.so"
    counts = {}
    for line in annotated.splitlines():
        found = re.match(r"\s*([\d,]+)\s.*?:(\w+)\s+\[(.*)\]\s*$", line)
        if found and os.path.basename(found.group(3)).startswith(wanted):
            counts[found.group(2)] = int(found.group(1).replace(",", ""))
    return {name: sum(counts.get(f, 0) for f in functions) / rounds
            for name, functions in CALLS}


def conduct(opts):
    print("Stand-in benchmark: %d rounds of prepare, execute, fetch of one row, %d repetitions; %s"
          % (opts.rounds, opts.repeat, benchlib.machine_note()))
    with benchlib.Scratch(opts.build) as scratch:
        scratch.database = scratch.create_database("standin_bench")
        if scratch.run(SCRIPT, "fill", database=scratch.database) is None:
            raise SystemExit("cannot fill the table")
        reference = LOOPS[1][0]
        table = benchlib.Table("%d rounds of: %s" % (opts.rounds, STATEMENT), reference)
        results = {}
        for name, library, version in LOOPS:
            results[name] = benchlib.repeat(scratch, SCRIPT, "rounds", opts.repeat,
                                            database=scratch.database, library=library,
                                            version=version, count=opts.rounds)
            for r in results[name]:
                if r.get("rows") != opts.rounds:
                    raise SystemExit("%s: %s rows, not %d" % (name, r.get("rows"), opts.rounds))
        # The reference first, so that the other line gets its ratio.
        for name in (reference, LOOPS[0][0]):
            table.add(name, results[name])
        if not opts.callgrind:
            return
        if not shutil.which("valgrind") or not shutil.which("callgrind_annotate"):
            print("   valgrind is not installed: no instruction counts")
            return
        counts = [instructions(scratch, library, version, opts.callgrind)
                  for _, library, version in LOOPS]
        if None in counts:
            return
        print()
        print("== instructions per round inside each call (callgrind, %d rounds)" % opts.callgrind)
        print("   %-20s %14s %14s %7s" % ("", "stand-in", "Firebird", "ratio"))
        totals = [0, 0]
        for name, _ in CALLS:
            ours, theirs = counts[0][name], counts[1][name]
            totals[0] += ours
            totals[1] += theirs
            print("   %-20s %14.0f %14.0f %7.2f" % (name, ours, theirs,
                                                  ours / theirs if theirs else float("nan")))
        print("   %-20s %14.0f %14.0f %7.2f" % ("round", totals[0], totals[1],
                                              totals[0] / totals[1] if totals[1] else float("nan")))


if __name__ == "__main__":
    if "--callgrind" in sys.argv and "--worker" not in sys.argv:
        at = sys.argv.index("--callgrind")
        callgrind = int(sys.argv[at + 1])
        del sys.argv[at:at + 2]
    else:
        callgrind = 0

    def conduct_with(opts):
        opts.callgrind = callgrind
        conduct(opts)
    benchlib.main(__doc__, {"rounds": 100000}, benchlib.with_database(WORKERS), conduct_with)
