# The example program that tools/setup.sh ends with runs through and exits 0
# on the build under test.
import os

from conftest import client_library


def test_the_example_program_runs(run_python, source_dir):
    program = os.path.join(source_dir, "examples", "first_steps.py")
    build = os.path.dirname(os.path.dirname(os.path.dirname(client_library())))
    out = run_python("""
        import runpy, sys
        sys.argv = [%r, %r]
        runpy.run_path(%r, run_name="__main__")
        """ % (program, build, program))
    assert "scroll(3, 'absolute'), fetchone()  (4, 'quince')" in out
    assert "(3, 'plum', 0.75, None, 'dark blue')" in out
    assert "numbers as str on this cursor      ('2', '2.5')" in out
    assert out.rstrip().endswith("Done.")
