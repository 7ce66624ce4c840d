# The connection type against the engine: arguments and the connect string,
# the module's connection-string keys, the client-library check, close,
# attributes, commit, rollback and autocommit.
import gc
import os

import pytest

import interbase
from conftest import client_library, make_database, remembered

IB_TEST_ATTACH_PATH = 0
IB_TEST_DPB = 1
DPB_USER_NAME = 28
DPB_SQL_ROLE_NAME = 60


@pytest.fixture(name="connection_type")
def connection_type_fixture(base):
    """The "connection" type, which the module does not publish."""
    con = interbase.connect(base)
    con.close()
    return type(con)


@pytest.fixture(name="unopened")
def unopened_fixture(connection_type):
    """Makes connection instances that no __init__ has run for."""
    return lambda: connection_type.__new__(connection_type)


class Unprintable:
    def __str__(self):
        raise RuntimeError("no text")


def dpb_items(dpb):
    """The items of a database parameter block as (code, value bytes) pairs."""
    assert dpb[0] == 1
    items, pos = [], 1
    while pos < len(dpb):
        code, length = dpb[pos], dpb[pos + 1]
        items.append((code, dpb[pos + 2:pos + 2 + length]))
        pos += 2 + length
    return items


@pytest.mark.parametrize(
    "args, kwargs, text",
    [(("Database=a.gdb",), {"Role": "R1"}, "Database=a.gdb;Role=R1"),
     ((), {"Port": 3050}, "Port=3050"),
     ((), {"Autocommit": False}, "Autocommit=False"),
     # None leaves its key out.
     ((), {"UseUnicode": True, "Role": None}, "UseUnicode=True"),
     (("a=1",), {"PoolId": 2}, "a=1;PoolId=2"),
     # Values that would end, split or swallow a pair are quoted.
     ((), {"User": "a;b"}, 'User="a;b"'),
     ((), {"User": "x;Role=R1"}, 'User="x;Role=R1"'),
     ((), {"User": 'say "hi"'}, 'User="say ""hi"""'),
     ((), {"User": "a/*b"}, 'User="a/*b"'),
     ((), {"User": "a\x01b"}, 'User="a\x01b"'),
     ((), {"User": '"x"'}, 'User="""x"""'),
     # Secrets never show, under any of their names.
     (("Database=a.gdb;Password=secret",), {}, "Database=a.gdb;Password=***"),
     (("PWD = secret ;Role=R1",), {}, "PWD =***;Role=R1"),
     ((), {"SSLClientPassPhrase": "p", "pwd": "s;t"}, "SSLClientPassPhrase=***;pwd=***"),
     (("SSL Client Passphrase=p;Password=",), {}, "SSL Client Passphrase=***;Password=")],
)
def test_connect_string_is_the_joined_text(unopened, args, kwargs, text):
    con = unopened()
    with pytest.raises(interbase.OperationalError):
        con.__init__(*args, **kwargs)
    assert con.connectstring == text
    assert repr(con).endswith('connectstring="%s", connected=False>' % text)


def test_an_empty_string_passes_the_checks_and_reads_none(unopened):
    con = unopened()
    with pytest.raises(interbase.OperationalError):
        con.__init__("")
    assert con.connectstring is None
    assert "<unintialized>" in repr(con)


@pytest.mark.parametrize("name", ["a;b", "a=b", 'a"b', "a/*b", "a\x01b"])
def test_key_names_that_cannot_stand_unquoted_are_refused(name):
    with pytest.raises(interbase.ProgrammingError, match="^invalid param name: "):
        interbase.connect("Database=a.gdb", **{name: "x"})


@pytest.mark.parametrize(
    "args, kwargs, error, text",
    [((), {}, interbase.ProgrammingError, "no arguments specified"),
     ((), {"User": "\ud800"}, interbase.OperationalError,
      "the value of the connection parameter User holds a lone surrogate ('\\ud800' at "
      "position 0), which UTF-8 cannot write; nothing was sent"),
     (("User=\ud800",), {}, interbase.OperationalError,
      "the connection string holds a lone surrogate ('\\ud800' at position 5), which UTF-8 "
      "cannot write; nothing was sent"),
     # A value is never read through str(): its own code does not run.
     ((), {"User": Unprintable()}, interbase.OperationalError,
      "Invalid connection parameter type: User takes a str, not Unprintable"),
     (("a=1", "b=2"), {}, interbase.ProgrammingError, "incorrect number of arguments"),
     ((5,), {}, TypeError, None)],
)
def test_argument_faults(args, kwargs, error, text):
    with pytest.raises(error) as caught:
        interbase.connect(*args, **kwargs)
    if text is not None:
        assert str(caught.value) == text


def test_connect_and_close(base):
    con = interbase.connect(base)
    assert con.connectstring == base
    assert repr(con) == '<connection object at 0x%x; connectstring="%s", connected=True>' % (
        id(con), base)
    assert con.pooled is False and con.pool_id == 0 and con.autocommit is True
    assert isinstance(con.id, int)
    assert con.close() is None
    assert repr(con).endswith("connected=False>")
    assert (con.id, con.pooled, con.pool_id) == (None, None, None)
    assert con.connectstring == base
    for method in (con.close, con.commit, con.rollback, con.cleartypecast):
        with pytest.raises(interbase.InterfaceError, match="^connection is closed$"):
            method()
    with pytest.raises(interbase.InterfaceError, match="^connection is closed$"):
        con.autocommit
    with pytest.raises(interbase.InterfaceError, match="^connection is closed$"):
        con.autocommit = True


def test_keyword_connect_and_the_type_called_directly(database, connection_type):
    con = connection_type(Database=database, ClientLibrary=client_library())
    assert con.connectstring == "Database=%s;ClientLibrary=%s" % (database, client_library())
    con.close()


def test_live_connections_have_distinct_ids(base):
    first, second = interbase.connect(base), interbase.connect(base)
    assert first.id != second.id
    assert first.id == first.id
    first.close()
    second.close()


def test_a_second_init_on_an_open_connection_is_refused(base):
    con = interbase.connect(base)
    with pytest.raises(interbase.ProgrammingError, match="^connection is already open$"):
        con.__init__(base)
    assert con.connectstring == base
    con.close()
    with pytest.raises(interbase.InterfaceError, match="^connection is closed$"):
        con.__init__(base)


def test_a_dropped_connection_disconnects(base):
    con = interbase.connect(base)
    del con
    gc.collect()


def test_exception_classes_are_attributes(base):
    con = interbase.connect(base)
    for name in ("Warning", "Error", "InterfaceError", "DatabaseError", "DataError",
                 "OperationalError", "IntegrityError", "InternalError", "ProgrammingError",
                 "NotSupportedError"):
        assert getattr(con, name) is getattr(interbase, name)
    con.close()
    assert con.Error is interbase.Error


# ---- the module's connection-string keys ----

@pytest.mark.parametrize("keys", ["PoolId=2;DisablePooling=True", "pool_id=2;disable_pooling=True"])
def test_pool_keys(base, keys):
    con = interbase.connect(base + ";" + keys)
    assert con.pool_id == 2
    con.close()


@pytest.mark.parametrize("text, on", [("Autocommit=False", False), ("Autocommit=True", True),
                                      ("autocommit=false", False)])
def test_autocommit_key(base, text, on):
    con = interbase.connect(base + ";" + text)
    assert con.autocommit is on
    con.close()


@pytest.mark.parametrize("value", ["UTC", "tkUTC", "utc", "Local"])
def test_time_kind_values_are_accepted(base, value):
    interbase.connect(base + ";TimeKind=" + value).close()


def test_a_time_kind_none_of_its_values_is_refused(base):
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(base + ";TimeKind=GMT")
    assert str(caught.value) == \
        "Invalid connection parameter or value:\n  TimeKind\nnone of the values Local or UTC"


@pytest.mark.parametrize(
    "extra, message",
    [(";DSN=x", "Connection parameter name is unknown: DSN"),
     (";Bogus=1;Other=2", "Connection parameter name is unknown: Bogus"),
     (";Autocommit=maybe", "Autocommit"),
     (";Role=a;Role=b", "Connection parameter can't be added twice: Role")],
)
def test_bad_connection_strings(base, extra, message):
    with pytest.raises(interbase.OperationalError, match=message):
        interbase.connect(base + extra)


def test_an_empty_dsn_is_dropped(base):
    interbase.connect(base + ";DSN=").close()


def test_a_quoted_user_reaches_the_attach_whole(base, monkeypatch):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    con = interbase.connect(base, User="x;Role=R1")
    items = dpb_items(remembered(IB_TEST_DPB))
    con.close()
    assert (DPB_USER_NAME, b"x;Role=R1") in items
    assert all(code != DPB_SQL_ROLE_NAME for code, _ in items)


def test_a_firebird_client_is_refused_before_any_attach(run_python):
    # The client's version is read when the library loads, so the switch
    # applies in a process of its own.
    out = run_python(
        """
        import interbase
        from conftest import client_library, make_database, remembered
        db = make_database("refused")
        try:
            interbase.connect(Database=db, ClientLibrary=client_library())
        except interbase.OperationalError as e:
            print(e)
        print(db.encode() in (remembered(0) or b""))
        """,
        env={"IB_GDS_CLIENT": "firebird", "IB_GDS_REMEMBER": "1",
             "PYTHONPATH": os.pathsep.join([os.path.dirname(__file__),
                                            os.environ.get("PYTHONPATH", "")])},
    )
    message, attached = out.splitlines()
    # First what was loaded (named by its key: the path is a value's text)
    # and what the module needs, then the version record.
    assert message.startswith(
        "The client library that Client Library names was loaded, and it is a Firebird client. "
        "The module needs an InterBase client library: name one with the Client Library "
        "connection parameter (a path, or a name the dynamic loader finds). "
        "Client library is not supported . PlatformCode:"), message
    for field in (" . Distribution:", " . VerStr:", " . Major:", " . Minor:",
                  " . MinorMinor:", " . Build:"):
        assert field in message
    assert attached == "False"


# ---- transactions and autocommit ----

def test_commit_and_rollback_without_a_transaction_do_nothing(base):
    con = interbase.connect(base)
    assert con.commit() is None
    assert con.rollback() is None
    con.close()


@pytest.mark.parametrize(
    "value, error",
    [(False, None), (True, None), (1, "invalid param type"), (0, "invalid param type"),
     (None, "invalid param type"), ("True", "invalid param type")],
)
def test_autocommit_setter(base, value, error):
    con = interbase.connect(base)
    if error is None:
        con.autocommit = value
        assert con.autocommit is value
    else:
        with pytest.raises(interbase.ProgrammingError, match="^%s$" % error):
            con.autocommit = value
        assert con.autocommit is True
    con.close()


def test_autocommit_cannot_be_deleted(base):
    con = interbase.connect(base)
    with pytest.raises(interbase.ProgrammingError, match="^invalid param type$"):
        del con.autocommit
    con.close()


def test_autocommit_switched_back_and_forth(base):
    con = interbase.connect(base + ";Autocommit=False")
    con.autocommit = True
    con.autocommit = False
    assert con.autocommit is False
    con.close()


def test_connection_to_a_missing_database_fails(tmp_path):
    missing = str(tmp_path / "missing.gdb")
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(Database=missing, ClientLibrary=client_library())
    assert hasattr(caught.value, "error_code")


def test_a_database_made_here_connects():
    db = make_database()
    con = interbase.connect(Database=db, ClientLibrary=client_library())
    con.close()
