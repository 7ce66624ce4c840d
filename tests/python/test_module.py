# The module object: its attributes, exception classes, doc string, shared
# object, and what importing it twice, or in a decimal-comma locale, does.
import ctypes
import gc
import os
import subprocess
import sys
import sysconfig

import pytest

import interbase


@pytest.mark.parametrize(
    "name, value, kind",
    [("apilevel", "2.0", str), ("threadsafety", 2, int), ("paramstyle", "named", str),
     ("version", "1.3.0", str)],
)
def test_attributes(name, value, kind):
    attr = getattr(interbase, name)
    assert type(attr) is kind
    assert attr == value


HIERARCHY = [
    ("Warning", Exception),
    ("Error", Exception),
    ("InterfaceError", "Error"),
    ("DatabaseError", "Error"),
    ("DataError", "DatabaseError"),
    ("OperationalError", "DatabaseError"),
    ("IntegrityError", "DatabaseError"),
    ("InternalError", "DatabaseError"),
    ("ProgrammingError", "DatabaseError"),
    ("NotSupportedError", "DatabaseError"),
    ("IBCOperationalError", "OperationalError"),
]


@pytest.mark.parametrize("name, base", HIERARCHY)
def test_exception_hierarchy(name, base):
    cls = getattr(interbase, name)
    base_cls = base if isinstance(base, type) else getattr(interbase, base)
    assert cls.__bases__ == (base_cls,)
    assert cls.__module__ == "interbase"
    assert cls.__name__ == name


def test_exception_docs():
    doc = interbase.ProgrammingError.__doc__
    assert doc == "Exception raised for programming errors."
    assert interbase.Warning.__doc__ == "Exception raised for important warnings."
    assert interbase.IBCOperationalError.__doc__ == interbase.OperationalError.__doc__


def test_exception_carries_code_attribute_when_set():
    # Instances behave as plain exceptions: "error_code" is only set by the module.
    err = interbase.IBCOperationalError("message")
    assert str(err) == "message"
    assert not hasattr(err, "error_code")


def test_module_doc():
    lines = interbase.__doc__.split("\r\n")
    assert lines[:3] == [
        "Mirlon Quellset for InterBase",
        "",
        "Quellset for InterBase is a connectivity solution for accessing",
    ]
    assert "Version: 1.3.0" in lines
    assert lines[-2:] == ["Homepage:", "    https://interbase.example.org/python/interbase"]
    assert "\n" not in interbase.__doc__.replace("\r\n", "")


def test_shared_object_exports_only_its_entry():
    path = interbase.__file__
    assert os.path.basename(path) == "interbase" + sysconfig.get_config_var("EXT_SUFFIX")
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True,
                         check=True).stdout
    assert [line.split()[-1] for line in out.splitlines()] == ["PyInit_interbase"]


def test_import_needs_no_client_library(run_python):
    out = run_python("""
        import interbase
        with open("/proc/self/maps") as maps:
            print(sorted({l.split()[-1] for l in maps if "libgds" in l or "fbclient" in l}))
    """)
    assert out.strip() == "[]"


def test_reimport_then_dropping_first_module(run_python):
    out = run_python("""
        import gc, sys
        import interbase
        first = interbase
        # The classes and type objects are the process's; the type codes and
        # special numbers belong to each module object.
        classes = {n: getattr(first, n) for n in dir(first)
                   if n[0].isupper() and isinstance(getattr(first, n), type)}
        del sys.modules["interbase"], interbase
        import interbase as second
        assert second is not first
        assert len(classes) == 11
        assert all(getattr(second, n) is c for n, c in classes.items())
        assert second.binary is first.binary
        assert all(type(getattr(second, n)) is type(getattr(first, n))
                   for n in ("STRING", "NUMBER", "SPECIFIC", "NaN", "Infinity"))
        del first
        gc.collect()
        assert second.version == "1.3.0" and second.paramstyle == "named"
        try:
            raise second.IBCOperationalError("still usable")
        except second.OperationalError as e:
            print(e)
    """)
    assert out.strip() == "still usable"


def test_second_entry_call_shares_types_and_frees_only_its_own():
    # A second call of the entry makes a second module object; freeing it
    # leaves the first one and its classes intact.
    entry = ctypes.PyDLL(interbase.__file__).PyInit_interbase
    entry.restype = ctypes.py_object
    other = entry()
    assert other is not interbase
    assert other.Error is interbase.Error
    assert other.IBCOperationalError is interbase.IBCOperationalError
    del other
    gc.collect()
    assert interbase.version == "1.3.0"
    with pytest.raises(interbase.DatabaseError):
        raise interbase.IBCOperationalError("x")


def test_import_leaves_decimal_comma_locale_alone(run_python):
    out = run_python("""
        import locale
        try:
            locale.setlocale(locale.LC_ALL, "de_DE.UTF-8")
        except locale.Error:
            print("missing")
            raise SystemExit(0)
        before = (locale.setlocale(locale.LC_ALL), locale.localeconv())
        import interbase
        after = (locale.setlocale(locale.LC_ALL), locale.localeconv())
        assert before == after, (before, after)
        print(after[1]["decimal_point"])
    """)
    if out.strip() == "missing":
        pytest.skip("the de_DE.UTF-8 locale is not generated (tools/deps.sh makes it)")
    assert out.strip() == ","
