"""What the benchmark scripts share: their options, the scratch directory and
databases on the stand-in client's embedded engine, one measurement per
child process (so that each reports its own peak resident memory), medians,
and the throw-away virtual environment with the two reference drivers.

Each script runs as the conductor (no --worker option): it makes the data,
then runs every measurement REPEAT times, each in a new interpreter that it
starts with --worker and whose one line of JSON it reads back.
"""
import argparse
import glob
import json
import os
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DRIVERS = ("fdb", "firebird-driver")
COLUMNS = ("ID INTEGER, NAME VARCHAR(50), AMOUNT NUMERIC(18,4), RATIO DOUBLE PRECISION, "
           "STAMP TIMESTAMP, FLAG BOOLEAN")
SELECT = "SELECT ID, NAME, AMOUNT, RATIO, STAMP, FLAG FROM %s"
# The table's rows, made by the engine: row I holds I, 'name I', I / 7 to
# four places, I * 0.25, 2020-01-01 00:00:00.123 plus I seconds, I even.
FILL = ("EXECUTE BLOCK AS DECLARE I INTEGER = %d; BEGIN WHILE (I < %d) DO BEGIN "
        "INSERT INTO %s VALUES (:I, 'name ' || :I, :I / 7.0000, :I * 0.25, "
        "DATEADD(:I SECOND TO TIMESTAMP '2020-01-01 00:00:00.123'), MOD(:I, 2) = 0); "
        "I = I + 1; END END")


def options(description, sizes):
    """The command line: the build directory, sizes (name -> default),
    repetitions, and whether the drivers are measured."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"),
                        help="the build directory (default: ./build)")
    for name, default in sizes.items():
        parser.add_argument("--" + name, type=int, default=default,
                            help="default: %d" % default)
    parser.add_argument("--repeat", type=int, default=5, help="repetitions (default: 5)")
    parser.add_argument("--no-drivers", action="store_true",
                        help="leave out the two reference drivers")
    parser.add_argument("--venv", help="a virtual environment that already has the drivers "
                                       "(default: a new one in a temporary directory)")
    parser.add_argument("--reference", help="another build directory, whose module is measured "
                                            "beside this one's where a script says so")
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    parser.add_argument("--args", default="{}", help=argparse.SUPPRESS)
    result = parser.parse_args()
    result.build = os.path.abspath(result.build)
    return result


def client_library(build):
    return os.path.join(build, "tests", "support", "libgds.so")


def client_loops(build):
    return os.path.join(build, "bench", "libbench_client_loop.so")


def import_module(build, module=None):
    """The module of the build, or the one built in the build directory
    MODULE (a reference build) with this build's stand-in and loops."""
    sys.path.insert(0, os.path.join(module or build, "python"))
    import interbase
    return interbase


# The login every reader sends, the module as the drivers: the embedded
# engine takes the user name and checks no password; a server checks both.
USER = "SYSDBA"
PASSWORD = "masterkey"


def connect_module(interbase, build, database, charset=None):
    """A connection of the module to database, in the character set named
    (the module's default without one)."""
    keys = {"CharacterSet": charset} if charset else {}
    return interbase.connect(Database=database, ClientLibrary=client_library(build), User=USER,
                             Password=PASSWORD, **keys)


def peak_mib():
    """The process's peak resident memory so far."""
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


class Clock:
    """Wall and processor time of a measured stretch: with Clock() as c: ...
    then c.seconds and c.cpu (processor time of this process, user and
    system, which the load of a shared machine disturbs less)."""

    def __enter__(self):
        self.wall = time.perf_counter()
        self.process = time.process_time()
        return self

    def __exit__(self, *exc):
        self.seconds = time.perf_counter() - self.wall
        self.cpu = time.process_time() - self.process


def report(**values):
    """A worker's answer: one line of JSON, with its peak memory."""
    values.setdefault("peak_mib", peak_mib())
    sys.stdout.write(json.dumps(values) + "\n")
    sys.stdout.flush()


class Scratch:
    """A scratch directory for the databases and the engine's lock and
    temporary files, shared by every child, removed at the end."""

    def __init__(self, build):
        self.build = build
        self.dir = tempfile.mkdtemp(prefix="ib-bench-")
        for sub in ("lock", "tmp"):
            os.mkdir(os.path.join(self.dir, sub))
        self.env = dict(os.environ, FIREBIRD_LOCK=os.path.join(self.dir, "lock"),
                        FIREBIRD_TMP=os.path.join(self.dir, "tmp"),
                        IB_TEST_DIR=self.dir, IB_TEST_DIR_OWNER="0")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.dir, ignore_errors=True)

    def create_database(self, name):
        """A new database made by the stand-in client in a child process."""
        code = ("import ctypes, os, sys\n"
                "os.environ['IB_TEST_DIR_OWNER'] = str(os.getpid())\n"
                "c = ctypes.CDLL(sys.argv[1]); p = ctypes.create_string_buffer(4096)\n"
                "e = ctypes.create_string_buffer(4096)\n"
                "if c.ibtest_create_database(sys.argv[2].encode(), None, p, 4096, e, 4096):\n"
                "    sys.exit(e.value.decode())\n"
                "print(p.value.decode())\n")
        out = subprocess.run([sys.executable, "-c", code, client_library(self.build), name],
                             env=self.env, capture_output=True, text=True)
        if out.returncode != 0:
            raise SystemExit("cannot create the database: " + (out.stderr or out.stdout))
        return out.stdout.strip()

    def run(self, script, worker, python=None, **args):
        """One measurement in a new interpreter; its JSON answer, or None with
        the reason printed."""
        command = [python or sys.executable, script, self.build, "--worker", worker,
                   "--args", json.dumps(args)]
        out = subprocess.run(command, env=self.env, capture_output=True, text=True)
        lines = [line for line in out.stdout.splitlines() if line.startswith("{")]
        if out.returncode != 0 or not lines:
            reason = (out.stderr.strip().splitlines() or ["exit %d" % out.returncode])[-1]
            print("   %s: failed (%s)" % (worker, reason))
            return None
        return json.loads(lines[-1])


def fill_sets(scratch, script, name, sets, key, left_out, **args):
    """Makes the database name and fills it through script's fill worker, a
    table for each of sets; prints the sets missing from the answer's key
    (left_out says what they are). (database, answer[key]), or None where the
    fill failed."""
    database = scratch.create_database(name)
    filled = scratch.run(script, "fill", database=database, sets=sets, **args)
    if filled is None:
        return None
    kept = filled[key]
    print("   %s: %s" % (left_out, ", ".join(s for s in sets if s not in kept) or "none"))
    return database, kept


def instructions(scratch, script, worker, **args):
    """The instructions of one run of WORKER with ARGS (see Scratch.run), the
    whole process, counted by callgrind; None with the reason printed."""
    counts = callgrind_parts(scratch, script, worker, [], args)[1]
    return counts[-1] if counts else None


def callgrind_parts(scratch, script, worker, options, args):
    """One run of WORKER with ARGS (see Scratch.run) under callgrind with
    its OPTIONS: the worker's answer (None where it gave none) and the
    instructions of each part callgrind counted (the whole process), in
    their order: one for each dump the options asked for (each the part
    before it) and the last from the last dump to the end; (None, None)
    with the reason printed. The arguments are padded to one length: the
    environment then lies at the same place in every run, and the stand-in
    reads it at every call, in string compares whose instructions change
    with a string's place."""
    where = tempfile.mkdtemp(prefix="ib-callgrind-")
    given = json.dumps(args)
    given += " " * max(0, 4096 - len(given))
    try:
        out = os.path.join(where, "callgrind.out")
        command = (["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out] + options
                   + [sys.executable, script, scratch.build, "--worker", worker, "--args", given])
        run = subprocess.run(command, env=scratch.env, capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(out):
            print("   callgrind failed: %s" % (run.stderr.strip().splitlines() or ["?"])[-1])
            return None, None
        dumps = sorted(glob.glob(out + ".*"), key=lambda part: int(part.rsplit(".", 1)[1]))
        counts = []
        for part in dumps + [out]:
            with open(part) as counted:
                for line in counted:
                    found = re.match(r"(summary|totals):\s+(\d+)", line)
                    if found:
                        counts.append(int(found.group(2)))
                        break
        lines = [line for line in run.stdout.splitlines() if line.startswith("{")]
        return (json.loads(lines[-1]) if lines else None), counts
    finally:
        shutil.rmtree(where, ignore_errors=True)


def blob_insert_loop(loops):
    """The C loop's BLOB INSERT entry of the client loops library, typed."""
    import ctypes
    entry = loops.bench_client_blob_insert
    entry.restype = ctypes.c_longlong
    entry.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_longlong,
                      ctypes.c_char_p, ctypes.c_longlong, ctypes.c_int,
                      ctypes.POINTER(ctypes.c_double), ctypes.c_char_p, ctypes.c_int]
    return entry


def fill_table(con, table, rows, index=False):
    """Makes TABLE with ROWS rows (and an index on ID if asked)."""
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (%s)" % (table, COLUMNS))
    con.commit()
    # EXECUTE BLOCK in parts, so that no transaction grows too big.
    done = 0
    while done < rows:
        part = min(rows - done, 250000)
        cur.execute(FILL % (done, done + part, table))
        con.commit()
        done += part
    if index:
        cur.execute("CREATE UNIQUE INDEX %s_ID ON %s (ID)" % (table, table))
        con.commit()


def fill_worker(build, database, table, rows, index=False):
    """A worker's filling of TABLE (see fill_table) through the module,
    reported when done."""
    interbase = import_module(build)
    con = connect_module(interbase, build, database)
    fill_table(con, table, rows, index)
    con.close()
    report(seconds=0.0)


def median_of(results, key):
    values = [r[key] for r in results if r is not None and key in r]
    return statistics.median(values) if values else None


def repeat(scratch, script, worker, times, python=None, **args):
    """Runs a measurement TIMES times; the answers that came."""
    results = [scratch.run(script, worker, python=python, **args) for _ in range(times)]
    return [r for r in results if r is not None]


class Reader:
    """One line of a table: its name, the worker measuring it, the rows it
    must report, the interpreter (None: this one) and the worker's
    arguments."""

    def __init__(self, label, worker, rows, python=None, **args):
        self.name, self.worker, self.rows, self.python, self.args = label, worker, rows, python, args


def interleave(scratch, script, readers, times):
    """Runs every reader once a round, TIMES rounds (each run a new
    process), so that a machine's drift falls on all of them alike; the
    answers that came, a list per reader."""
    answers = [[] for _ in readers]
    for _ in range(times):
        for reader, got in zip(readers, answers):
            result = scratch.run(script, reader.worker, python=reader.python, **reader.args)
            if result is not None:
                got.append(result)
    return answers


class Table:
    """Lines of figures: name, median wall and processor seconds, their ratios
    to the reference line's, peak resident memory."""

    def __init__(self, title, reference_name):
        self.title = title
        self.reference_name = reference_name
        self.reference = None
        print()
        print("== " + title)
        print("   %-40s %9s %7s %9s %7s %9s" % ("", "median s", "ratio", "cpu s", "ratio",
                                               "peak MiB"))

    def add(self, name, results):
        seconds = median_of(results, "seconds")
        cpu = median_of(results, "cpu")
        if seconds is None:
            print("   %-40s %9s" % (name, "n/a"))
            return
        if name == self.reference_name:
            self.reference = (seconds, cpu)
        ratios = ["%7s" % "-", "%7s" % "-"]
        if self.reference:
            ratios = ["%7.2f" % (seconds / self.reference[0]),
                      "%7.2f" % (cpu / self.reference[1]) if cpu and self.reference[1] else "%7s" % "-"]
        peak = max(r["peak_mib"] for r in results)
        print("   %-40s %9.3f %s %9s %s %9.0f" % (name, seconds, ratios[0],
                                                 "%.3f" % cpu if cpu is not None else "-",
                                                 ratios[1], peak))
        sys.stdout.flush()


class Drivers:
    """The interpreter of a virtual environment with the reference drivers
    (`python`), or None with the reason printed. A new environment lives in
    a temporary directory, removed at the end."""

    def __init__(self, opts):
        self.python = None
        self.where = None
        if opts.no_drivers:
            print("   the reference drivers are left out (--no-drivers)")
        elif opts.venv:
            self.python = os.path.join(opts.venv, "bin", "python")
        else:
            self.install()

    def install(self):
        self.where = tempfile.mkdtemp(prefix="ib-bench-venv-")
        python = os.path.join(self.where, "bin", "python")
        started = time.perf_counter()
        steps = ([sys.executable, "-m", "venv", self.where],
                 [python, "-m", "pip", "install", "--quiet", "--disable-pip-version-check"]
                 + list(DRIVERS))
        for step in steps:
            out = subprocess.run(step, capture_output=True, text=True)
            if out.returncode != 0:
                lines = [l for l in out.stderr.splitlines() if not l.startswith("WARNING")]
                reason = (lines or ["exit %d" % out.returncode])[-1]
                print("   the reference drivers are not available (%s): left out" % reason)
                return
        self.python = python
        print("   reference drivers installed into a throw-away environment (%.0f s)"
              % (time.perf_counter() - started))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.where:
            shutil.rmtree(self.where, ignore_errors=True)


def driver_connect(name, database, charset=None):
    """A connection of a reference driver to DATABASE on Firebird's own
    client library (its embedded engine), in CHARSET (None: none named)."""
    if name == "fdb":
        import fdb
        return fdb.connect(database=database, user=USER, password=PASSWORD, charset=charset)
    from firebird.driver import connect
    return connect(database, user=USER, password=PASSWORD, charset=charset)


def machine_note():
    """A line on the machine: cores and its load when the run began."""
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else float("nan")
    return "%d cores, load average %.1f at the start (a shared machine: figures vary)" % (
        os.cpu_count() or 0, load)


def with_database(workers):
    """The workers, each given its database (the argument "database") as
    opts.database."""
    def bind(worker):
        def run(opts, args):
            opts.database = args.pop("database")
            worker(opts, args)
        return run
    return {name: bind(worker) for name, worker in workers.items()}


def take_list_option(name):
    """A script's own option --NAME A,B,... taken out of the command line
    before the shared ones are read: its items, or [] where it is not
    given."""
    option = "--" + name
    if option not in sys.argv[:-1]:
        return []
    at = sys.argv.index(option)
    items = sys.argv[at + 1].split(",")
    del sys.argv[at:at + 2]
    return items


def main(doc, sizes, workers, conduct):
    """A script's entry: a worker's measurement (--worker), or the conductor."""
    opts = options(doc.split("\n")[0], sizes)
    if opts.worker:
        workers[opts.worker](opts, json.loads(opts.args))
    else:
        conduct(opts)
