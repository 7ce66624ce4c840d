"""Builds the module for one CPython version, imports it, connects, inserts
and fetches (the CTest tests cpython_<version>).

    try_interpreter.py --list
    try_interpreter.py VERSION --tree-module DIR --work DIR --layers FILE
                       --generator NAME --compiler PATH [--launcher L]

--list prints each version from 3.9 up that the machine has. Otherwise the
interpreter of VERSION is looked for under pyenv and on the path; when it is
the one running this script, the tree's own module (--tree-module) is tried;
any other gets python/ compiled for it in --work over the tree's libraries
(tests/python/interpreters/CMakeLists.txt). Exits 77 (skipped) when the
machine has no such interpreter or no headers for it.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))

# Asked of a candidate: its version, and whether it is a CPython with the
# interpreter lock (a free-threaded build takes another module build) whose
# headers are there.
PROBE = r"""
import os, platform, sys, sysconfig
print("%d.%d" % sys.version_info[:2])
print(platform.python_implementation() == "CPython"
      and not sysconfig.get_config_var("Py_GIL_DISABLED"))
print(os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")))
"""


def pyenv_root():
    return os.environ.get("PYENV_ROOT") or os.path.expanduser("~/.pyenv")


def patch_key(path):
    return [int(n) for n in re.findall(r"\d+", os.path.basename(path))]


def candidates(version):
    """Executables that may be CPython VERSION: pyenv's newest patch first,
    then the path (pyenv's shims left out: they run whatever pyenv selects)."""
    found = []
    pattern = os.path.join(pyenv_root(), "versions", version + ".*")
    for folder in sorted(glob.glob(pattern), key=patch_key, reverse=True):
        found.append(os.path.join(folder, "bin", "python" + version))
    shims = os.path.join(pyenv_root(), "shims")
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        if folder and os.path.abspath(folder) != shims:
            found.append(os.path.join(folder, "python" + version))
    return [f for f in found if os.path.isfile(f) and os.access(f, os.X_OK)]


def probe(executable):
    try:
        out = subprocess.run([executable, "-I", "-c", PROBE], capture_output=True,
                             text=True, timeout=60).stdout.split()
    except (OSError, subprocess.SubprocessError):
        return None
    return out if len(out) == 3 else None


def find(version):
    """(executable, has headers) of a CPython VERSION, else (None, False)."""
    headerless = None
    for executable in candidates(version):
        answer = probe(executable)
        if answer and answer[0] == version and answer[1] == "True":
            if answer[2] == "True":
                return executable, True
            headerless = headerless or executable
    return headerless, False


def versions_on_machine():
    names = [os.path.basename(p) for p in glob.glob(os.path.join(pyenv_root(), "versions", "3.*"))]
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        names += [os.path.basename(p)[len("python"):]
                  for p in glob.glob(os.path.join(folder or ".", "python3.*"))]
    minors = set()
    for name in names:
        match = re.match(r"3\.(\d+)", name)
        if match and int(match.group(1)) >= 9:
            minors.add(int(match.group(1)))
    return ["3.%d" % m for m in sorted(minors)]


def run(command, **kwargs):
    print("$ " + " ".join(command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def build(executable, args):
    """Configures and builds the module for executable; returns the folder
    that holds it."""
    work = os.path.abspath(args.work)
    configure = ["cmake", "-S", HERE, "-B", work, "-G", args.generator,
                 "-DPython3_EXECUTABLE=" + executable,
                 "-DIB_TREE_LAYERS=" + args.layers,
                 "-DCMAKE_CXX_COMPILER=" + args.compiler,
                 "-DCMAKE_CXX_COMPILER_LAUNCHER=" + args.launcher]
    run(configure, stdout=subprocess.DEVNULL)
    run(["cmake", "--build", work, "--parallel", "2", "--target", "interbase"])
    return os.path.join(work, "python")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("version", nargs="?")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--tree-module")
    parser.add_argument("--work")
    parser.add_argument("--layers")
    parser.add_argument("--generator")
    parser.add_argument("--compiler")
    parser.add_argument("--launcher", default="")
    args = parser.parse_args()
    if args.list:
        print("\n".join(versions_on_machine()))
        return 0

    if args.version == "%d.%d" % sys.version_info[:2]:
        # This tree's own interpreter and module.
        executable, module_dir = sys.executable, args.tree_module
    else:
        executable, headers = find(args.version)
        if executable is None:
            print("skipped: no CPython %s on this machine (looked under %s and on the path)"
                  % (args.version, pyenv_root()))
            return SKIPPED
        if not headers:
            print("skipped: CPython %s at %s has no development headers" % (args.version, executable))
            return SKIPPED
        module_dir = build(executable, args)
    env = dict(os.environ, PYTHONPATH=module_dir)
    env.pop("PYTHONHOME", None)
    run([executable, os.path.join(HERE, "smoke.py"), module_dir], env=env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
