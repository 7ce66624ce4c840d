"""Start-up benchmark: the time a new interpreter takes to import the module
over a bare interpreter, and connect/close round trips per second on the
stand-in client's embedded engine; the two drivers Firebird users reach for
(in a throw-away virtual environment, left out with a note when they cannot
be had) for reference. Each figure is the median of REPEAT runs (imports:
IMPORTS interpreters each, wall and processor time of the child); the peak
is the resident memory of the run.
Run by hand, never by the tests:

    python3 bench/startup_bench.py [build directory] [--imports N]
                                   [--connects N] [--repeat N]
                                   [--no-drivers] [--venv DIR]

The project aims at an import under 30 ms over a bare interpreter.
"""
import os
import resource
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchlib  # noqa: E402

SCRIPT = os.path.abspath(__file__)
IMPORTS = {"interbase": "interbase", "fdb": "fdb", "firebird-driver": "firebird.driver"}


def interpreter_seconds(python, code, env, times):
    """The median wall and processor times of TIMES new interpreters running
    CODE."""
    wall, cpu = [], []
    for _ in range(times):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.perf_counter()
        subprocess.run([python, "-c", code], env=env, check=True)
        wall.append(time.perf_counter() - start)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu.append(after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime)
    return statistics.median(wall), statistics.median(cpu)


def work_import(opts, args):
    env = dict(os.environ)
    if args["name"] == "interbase":
        env["PYTHONPATH"] = os.path.join(opts.build, "python")
    python = args["interpreter"]
    bare, bare_cpu = interpreter_seconds(python, "pass", env, args["count"])
    loaded, loaded_cpu = interpreter_seconds(python, "import " + IMPORTS[args["name"]], env,
                                             args["count"])
    benchlib.report(seconds=loaded - bare, bare=bare, cpu=loaded_cpu - bare_cpu,
                    bare_cpu=bare_cpu)


def work_connect(opts, args):
    count = args["count"]
    if args["name"] == "interbase":
        interbase = benchlib.import_module(opts.build)
        connect = lambda: benchlib.connect_module(interbase, opts.build, args["database"])  # noqa
    else:
        connect = lambda: benchlib.driver_connect(args["name"], args["database"])  # noqa
    connect().close()
    start = time.perf_counter()
    for _ in range(count):
        connect().close()
    seconds = time.perf_counter() - start
    benchlib.report(seconds=seconds / count, per_second=count / seconds)


WORKERS = {"import": work_import, "connect": work_connect}


def conduct(opts):
    print("Start-up benchmark: %d interpreters per import figure, %d connections per "
          "round-trip figure, %d repetitions; %s"
          % (opts.imports, opts.connects, opts.repeat, benchlib.machine_note()))
    with benchlib.Drivers(opts) as drivers, benchlib.Scratch(opts.build) as scratch:
        pythons = {"interbase": sys.executable}
        for driver in benchlib.DRIVERS if drivers.python else ():
            pythons[driver] = drivers.python
        database = scratch.create_database("startup_bench")

        print()
        print("== import over a bare interpreter")
        print("   %-24s %10s %10s %10s %10s" % ("", "median ms", "bare ms", "cpu ms",
                                                 "bare cpu"))
        readers = [benchlib.Reader(name, "import", opts.imports, name=name, interpreter=python,
                                   count=opts.imports) for name, python in pythons.items()]
        answers = benchlib.interleave(scratch, SCRIPT, readers, opts.repeat)
        for name, results in zip(pythons, answers):
            if results:
                ms = [benchlib.median_of(results, key) * 1e3
                      for key in ("seconds", "bare", "cpu", "bare_cpu")]
                print("   %-24s %10.1f %10.1f %10.1f %10.1f" % tuple([name] + ms))

        print()
        print("== connect() and close()")
        print("   %-30s %12s %12s %10s" % ("", "per second", "median ms", "peak MiB"))
        # Every reader logs in with the same credentials, and they take turns
        # round by round.
        readers = [benchlib.Reader(name, "connect", opts.connects, python=python, name=name,
                                   database=database, count=opts.connects)
                   for name, python in pythons.items()]
        answers = benchlib.interleave(scratch, SCRIPT, readers, opts.repeat)
        for name, results in zip(pythons, answers):
            if results:
                print("   %-30s %12.0f %12.2f %10.0f"
                      % (name, benchlib.median_of(results, "per_second"),
                         benchlib.median_of(results, "seconds") * 1e3,
                         max(r["peak_mib"] for r in results)))


if __name__ == "__main__":
    benchlib.main(__doc__, {"imports": 20, "connects": 200}, WORKERS, conduct)
