"""Runs the thread-safety work of tests/python/test_threads.py at full size:
THREADS threads (default 8) of STATEMENTS statements each (default 1,000) on
shared pooled connections of a new database on the stand-in client's embedded
engine, then checks that every row written is there. Run by hand, never by
the tests (the test runs the same work smaller):

    python3 bench/threads.py [build directory] [threads] [statements]

Prints the time taken and exits non-zero on an error or a lost row. For the
sanitizer build, preload its run time as tests/python/pytest.cmake does.
"""
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
THREADS = int(sys.argv[2]) if len(sys.argv) > 2 else 8
STATEMENTS = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
os.environ.setdefault("IB_TEST_GDS_PATH", os.path.join(BUILD, "tests", "support", "libgds.so"))
sys.path[:0] = [os.path.join(BUILD, "python"), os.path.join(ROOT, "tests", "python")]

from conftest import client_library, make_database  # noqa: E402
from test_threads import run  # noqa: E402

text = "Database=%s;Client Library=%s;Autocommit=True" % (make_database("threads"),
                                                          client_library())
started = time.monotonic()
errors, found, expected = run(text, THREADS, STATEMENTS)
print("%d threads x %d statements: %.1f s" % (THREADS, STATEMENTS, time.monotonic() - started))
for error in errors:
    print("thread %d: %s" % error)
lost = sorted(set(expected) - set(found))
extra = sorted(set(found) - set(expected))
print("rows: %d found, %d expected, %d lost, %d unexpected"
      % (len(found), len(expected), len(lost), len(extra)))
sys.exit(1 if errors or lost or extra or found != expected else 0)
