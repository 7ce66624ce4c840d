# A client library that cannot serve says why: the loader's reason for a file
# it refuses, the name of the entry point a library lacks. A library named by
# Client Library is named by that key, never by its text, which may hold a
# comment (a "/*" in it turns the keys after it into the comment) or a secret
# written under the wrong key; a default library by its own name. Each case
# runs in a fresh interpreter, since a library that loads stays in the process.
import json

import pytest

NAMED = "Cannot load the client library that Client Library names"


@pytest.mark.parametrize("kind, written, expected", [
    ("missing", "{path}", NAMED + " (cannot open shared object file: No such file or directory)"),
    ("text", "{path}", NAMED + " (invalid ELF header)"),
    # A comment in the name, and one that takes the keys after it in.
    ("missing", "{path} /* old: Password=SeKrEt */",
     NAMED + " (cannot open shared object file: No such file or directory)"),
    ("missing", "{path}/*;Password=SeKrEt;Role=*/x.so",
     NAMED + " (cannot open shared object file: No such file or directory)"),
    ("missing", "SeKrEt", NAMED + " (cannot open shared object file: No such file or directory)"),
    # A library, but not a database client.
    ("libz.so.1", "libz.so.1", "GDS function is not linked: isc_attach_database"),
])
def test_an_unusable_client_library_says_why(tmp_path, run_python, kind, written, expected):
    path = str(tmp_path / "libclient.so")
    if kind == "text":
        with open(path, "w") as f:
            f.write("this text is not a library\n" * 10)
    out = run_python("""
        import json
        import interbase
        try:
            interbase.connect("Database=%%s;Client Library=%%s" %% (%r, %r))
        except interbase.OperationalError as e:
            print(json.dumps([str(e), e.args, vars(e)]))
    """ % (str(tmp_path / "x.gdb"), written.format(path=path)))
    message, args, attributes = json.loads(out)
    assert message == expected
    assert args == [expected]
    assert "SeKrEt" not in json.dumps(attributes) and "/*" not in message


# Without Client Library the library the module chose is named as it is.
def test_a_default_library_that_does_not_load_is_named(tmp_path, run_python):
    out = run_python("""
        import interbase
        try:
            interbase.connect(Database=%r)
        except interbase.OperationalError as e:
            print(e)
    """ % str(tmp_path / "x.gdb"), env={"LD_LIBRARY_PATH": str(tmp_path)})
    assert out.strip() == ("Cannot load the client library libgds.so (cannot open shared object "
                           "file: No such file or directory)")
