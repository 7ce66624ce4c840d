# Text the module hands the client goes whole or not at all. A statement's
# text, a procedure's name and a connection's database, user, password and
# role holding a null character are refused before anything is sent (read
# only up to it, each would be another statement, procedure or login), on
# every road, embedded and over TCP. Bytes given as a statement's text (or a
# procedure's name) are sent as they are, in the connection's set, on every
# road.
import ctypes

import pytest

import interbase
import server_support
from conftest import client_library, make_database, stand_in

# A procedure whose name is no ASCII, and one that changes a row; the text in
# WIN1252 where the engine has it (the server's own folder has no sets
# beyond those built in).
SCHEMA = [
    "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, V VARCHAR(20) CHARACTER SET %(set)s)",
    'CREATE PROCEDURE "PR\u00d6C" (ID INTEGER, V VARCHAR(20) CHARACTER SET %(set)s) AS '
    "BEGIN INSERT INTO T (ID, V) VALUES (:ID, :V); END",
    "CREATE PROCEDURE SET_V (ID INTEGER, V VARCHAR(20) CHARACTER SET %(set)s) AS "
    "BEGIN UPDATE T SET V = :V WHERE ID = :ID; END",
]
ROWS = [(1, "a"), (2, "b"), (3, "c")]


class Place:
    """A database with SCHEMA, embedded or on a server of the tests' own: its
    connection values (keyword to value), the login among them."""

    def __init__(self, values, charset):
        self.values = values
        self.charset = charset

    def connect(self, **changes):
        return interbase.connect(**dict(self.values, **changes))


@pytest.fixture(scope="module", name="place", params=["embedded", "tcp"])
def place_fixture(request):
    if request.param == "embedded":
        place = Place({"Database": make_database("sent_text"), "Client Library": client_library()},
                      "WIN1252")
        yield from made(place)
        return
    serving = server_support.serving("sent_text.fdb")
    server = next(serving)
    try:
        yield from made(Place({
            "Database": server.db, "User ID": server_support.USER,
            "Password": server_support.PASSWORD, "Client Library": client_library()}, "UTF8"))
    finally:
        serving.close()


def made(place):
    con = place.connect(**{"Character Set": "UTF8"})
    cur = con.cursor()
    for ddl in SCHEMA:
        cur.execute(ddl % {"set": place.charset})
        con.commit()
    con.close()
    yield place


def calls(entry):
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return gds.ibtest_calls(entry.encode())


def reset(con):
    cur = con.cursor()
    cur.execute("DELETE FROM T")
    cur.executemany("INSERT INTO T (ID, V) VALUES (?, ?)", ROWS)
    con.commit()


def rows(con):
    cur = con.cursor()
    cur.execute("SELECT ID, V FROM T ORDER BY ID")
    return [tuple(row) for row in cur.fetchall()]


# ---- a null character in a statement's text or a procedure's name ----

# Cut at the null character, the first three would change every row; the
# last would fail, or (trimmed) run as given.
STATEMENTS = {
    "in a comment": "UPDATE T SET V = ? --\x00\nWHERE ID = 2",
    "between tokens": "UPDATE T SET V = ?\x00WHERE ID = 2",
    "before a comment": "UPDATE T SET V = ?\x00/* */ WHERE ID = 2",
    "in a literal": "UPDATE T SET V = ? WHERE ID = 2 OR V = 'x\x00y'",
    "at the end": "UPDATE T SET V = ? WHERE ID = 2\x00",
}
# Cut, or trimmed, each names SET_V.
NAMES = {
    "after the name": "SET_V\x00X",
    "in a quoted name": '"SET_V\x00"',
    "before the name": "\x00SET_V",
    "at the end": "SET_V\x00",
}
ROADS = {
    "execute": lambda cur, text: cur.execute(text, ("zz",)),
    "executemany in a block": lambda cur, text: cur.executemany(text, [("zz",), ("yy",)]),
    "executemany row by row": lambda cur, text: cur.executemany(text, [("zz",)]),
    "callproc": lambda cur, name: cur.callproc(name, (2, "zz")),
}


def null_cases():
    for road in ROADS:
        texts = NAMES if road == "callproc" else STATEMENTS
        for where, text in texts.items():
            for form in ("str", "bytes"):
                yield pytest.param(road, text if form == "str" else text.encode(),
                                   id="%s-%s-%s" % (road, where, form))


@pytest.mark.parametrize("road, text", list(null_cases()))
def test_a_null_character_in_sent_text_is_refused_before_anything_is_sent(place, road, text):
    con = place.connect()
    reset(con)
    cur = con.cursor()
    prepares = calls("isc_dsql_prepare")
    what = "procedure name" if road == "callproc" else "query"
    with pytest.raises(interbase.ProgrammingError,
                       match="^the %s contains a null character$" % what):
        ROADS[road](cur, text)
    assert calls("isc_dsql_prepare") == prepares
    # Read in the same transaction: nothing ran.
    assert rows(con) == ROWS
    # The cursor goes on.
    cur.execute("SELECT COUNT(*) FROM T")
    assert cur.fetchall() == [(3,)]
    con.close()


# ---- a null character in a connection's values ----

# Each cut (or trimmed) at the null character is the value that logs in.
# Refused naming its key, in the text quoted or not (the value last there,
# so a null character at its end is the text's end too).
CONNECTION_VALUES = {
    "Database": lambda place: place.values["Database"],
    "User ID": lambda place: place.values.get("User ID", "SYSDBA"),
    "Password": lambda place: place.values.get("Password", "masterkey"),
    "Role": lambda place: "R",
}


def connection_cases():
    for name in CONNECTION_VALUES:
        for where, tail in (("inside", "\x00x"), ("at the end", "\x00")):
            for form in ("keyword", "text", "unquoted text"):
                yield pytest.param(name, tail, form, id="%s-%s-%s" % (name, where, form))


@pytest.mark.parametrize("name, tail, form", list(connection_cases()))
def test_a_null_character_in_a_connection_value_is_refused_before_the_attach(
        place, name, tail, form):
    values = dict(place.values, **{name: CONNECTION_VALUES[name](place) + tail})
    attaches = calls("isc_attach_database")
    last = {key: value for key, value in values.items() if key != name}
    last[name] = values[name]
    quote = '"' if form == "text" else ""
    with pytest.raises(interbase.OperationalError) as caught:
        if form == "keyword":
            interbase.connect(**values)
        else:
            interbase.connect(";".join('%s=%s%s%s' % (key, quote, value, quote)
                                       for key, value in last.items()))
    assert str(caught.value).replace("\r\n", "\n") == (
        "Invalid connection parameter or value:\n  %s\nthe value holds a null character" % name)
    assert calls("isc_attach_database") == attaches


# ---- bytes as a statement's text ----

# Each road given bytes in the connection's set (WIN1252: 0xE9 is 'é'),
# storing a row of its own: the name of PRÖC as bytes too.
BYTES_ROADS = {
    "execute": lambda cur, ident, text: cur.execute(
        b"INSERT INTO T (ID, V) VALUES (%d, '%s')" % (ident, text)),
    "executemany in a block": lambda cur, ident, text: cur.executemany(
        b"INSERT INTO T (ID, V) VALUES (?, '%s')" % text, [(ident,), (ident + 100,)]),
    "executemany row by row": lambda cur, ident, text: cur.executemany(
        b"INSERT INTO T (ID, V) VALUES (?, '%s')" % text, [(ident,)]),
    "callproc": lambda cur, ident, text: cur.callproc(b'"PR\xd6C"', (ident, "caf\u00e9")),
}


@pytest.mark.parametrize("road", list(BYTES_ROADS))
def test_bytes_statement_text_is_sent_as_it_is_in_the_connections_set(place, road):
    if place.charset != "WIN1252":
        pytest.skip("the server's own folder has no WIN1252")
    con = place.connect(**{"Character Set": "WIN1252"})
    reset(con)
    BYTES_ROADS[road](con.cursor(), 10, b"caf\xe9")
    con.commit()
    cur = con.cursor()
    cur.execute("SELECT V, CAST(V AS VARCHAR(20) CHARACTER SET OCTETS) FROM T WHERE ID >= 10")
    stored = cur.fetchall()
    assert stored and all(tuple(row) == ("caf\u00e9", b"caf\xe9") for row in stored)
    con.close()


def test_bytes_the_set_cannot_read_are_refused_by_the_server(place):
    """Bytes that are no UTF-8 on a UTF8 connection are refused, nothing
    stored; its UTF-8 is stored."""
    con = place.connect(**{"Character Set": "UTF8"})
    reset(con)
    cur = con.cursor()
    with pytest.raises(interbase.DatabaseError, match="Malformed string"):
        cur.execute(b"INSERT INTO T (ID, V) VALUES (10, 'caf\xe9')")
    assert rows(con) == ROWS
    cur.execute(b"INSERT INTO T (ID, V) VALUES (10, 'caf\xc3\xa9')")
    assert rows(con) == ROWS + [(10, "caf\u00e9")]
    con.close()
