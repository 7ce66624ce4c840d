# A client library that cannot serve says why: the loader's reason for a file
# it refuses, the name of the entry point a library lacks. Each case runs in a
# fresh interpreter, since a library that loads stays in the process.
import pytest


@pytest.mark.parametrize("kind, expected", [
    ("missing", "Cannot load client library: {path} "
                "(cannot open shared object file: No such file or directory)"),
    ("text", "Cannot load client library: {path} (invalid ELF header)"),
    # A library, but not a database client.
    ("libz.so.1", "GDS function is not linked: isc_attach_database"),
])
def test_an_unusable_client_library_says_why(tmp_path, run_python, kind, expected):
    path = str(tmp_path / "libclient.so")
    if kind == "text":
        with open(path, "w") as f:
            f.write("this text is not a library\n" * 10)
    elif kind != "missing":
        path = kind
    out = run_python("""
        import interbase
        try:
            interbase.connect(Database=%r, ClientLibrary=%r)
        except interbase.OperationalError as e:
            print(e)
    """ % (str(tmp_path / "x.gdb"), path))
    assert out.strip() == expected.format(path=path)
