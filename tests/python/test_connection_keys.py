# Connection keys taken only as written: a key given under two of its names
# is refused (in the string, as keywords, and string with keywords), and
# every numeric or enumerated value is checked for its range before it is
# used, at its edges and one past them, embedded and over TCP (a port past
# 65535 reaches nothing, also one inside a server or a database path); a
# keyword name holding a null character is named whole in the refusal; a
# port inside Data Source and a Port naming another are refused naming both.
# With no server named, the client opens the database file itself, whatever
# the IP version. Every key naming where to connect (Port, Data Source, the
# server a Database names as the client reads it) reaches a server on an
# unusual port or is refused naming the keys, before any attach; beside a
# Data Source a Database is the file on that server (a Windows path too).
# Data Source is read alike for every protocol, encryption options follow a
# port in the path sent, and an empty Database beside a Data Source is
# refused. A marker in every key (in a comment, options, a pass phrase, or
# as its whole value) never shows in any message: the module's refusals,
# the client library's load failure, the client's own errors.
import socket
import subprocess
import sys

import pytest

import interbase
import server_support
from conftest import client_library, remembered

IB_TEST_ATTACH_PATH = 0

# Every key's names, as the README's table of keys gives them.
SYNONYMS = [
    ["Data Source", "Host", "Server"],
    ["User ID", "UserID", "UID", "User", "User Name", "UserName"],
    ["Password", "PWD"],
    ["Client Library", "ClientLibrary"],
    ["Character Set", "CharacterSet", "Charset"],
    ["IP Version", "IPVersion"],
    ["Use SSL", "UseSSL"],
    ["SSL ServerPublicFile", "SSL Server Public File", "SSLServerPublicFile"],
    ["SSL ServerPublicPath", "SSL Server Public Path", "SSLServerPublicPath"],
    ["SSL ClientCertFile", "SSL Client Cert File", "SSLClientCertFile"],
    ["SSL ClientPassPhraseFile", "SSL Client Passphrase File", "SSLClientPassPhraseFile"],
    ["SSL ClientPassPhrase", "SSL Client Passphrase", "SSLClientPassPhrase"],
    ["Use Unicode", "UseUnicode"],
    ["DisablePooling", "disable_pooling"],
    ["PoolId", "pool_id"],
]


def twice(first, second):
    return "Connection parameter can't be added twice: %s and %s" % (first, second)


@pytest.mark.parametrize("road", ["string", "keywords", "string and keyword"])
@pytest.mark.parametrize("names", SYNONYMS, ids=lambda names: names[0])
def test_a_key_under_two_of_its_names_is_refused(road, names):
    # Values every key would take; the pair is refused before any is read.
    value = "1"
    for first in names:
        for second in names:
            if first == second:
                continue
            with pytest.raises(interbase.OperationalError) as caught:
                if road == "string":
                    interbase.connect("Database=x.gdb;%s=%s;Role=R;%s=%s"
                                      % (first, value, second, value))
                elif road == "keywords":
                    interbase.connect("Database=x.gdb", **{first: value, second: value})
                else:
                    interbase.connect("Database=x.gdb;%s=%s" % (first, value),
                                      **{second: value})
            assert str(caught.value) == twice(first, second)


def test_names_of_one_key_in_other_cases_are_refused_too(base):
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(base + ";User ID=SYSDBA", UID="BOB")
    assert str(caught.value) == twice("User ID", "UID")
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(base + ";user=a;USER=b")
    assert str(caught.value) == twice("user", "USER")
    # Each key once, under any one of its names, connects.
    interbase.connect(base + ";UID=SYSDBA;PWD=x;Charset=UTF8;pool_id=1").close()


def test_a_keyword_name_holding_a_null_character_is_named_whole():
    with pytest.raises(interbase.ProgrammingError) as caught:
        interbase.connect("Database=x.gdb", **{"Us\0er ID": "x"})
    assert str(caught.value) == "invalid param name: Us\\x00er ID"


# ---- numbers and enumerations ----

def refusal(key, number, reason):
    """The message of a value refused: the key, the number the value reads as
    (None: it reads as none, or one past 64 bits) and why; never the value's
    text, which may be a secret written under the wrong key."""
    shown = key if number is None else "%s=%s" % (key, number)
    return "Invalid connection parameter or value:\n  %s\n%s" % (shown, reason)


def out_of_range(low, high):
    return "out of range: the value is %s to %s" % (low, high)


NOT_A_PORT = "not a port number: the value is 1 to 65535"


def refused(text, **keywords):
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(text, **keywords)
    return str(caught.value).replace("\r\n", "\n")


INT32 = (-2147483648, 2147483647)

# Each numeric or enumerated key: values taken (its edges, in every way of
# writing a number) and refused (one past them however written, naming the
# number as it reads, never the text; words none of its values, and texts
# that are no number, naming the key alone).
PORT = out_of_range(1, 65535)
DIALECT = out_of_range(1, 3)
POOL = out_of_range(*INT32)
NUMBERS = [
    # Beside the local database only the default port is taken (the edges
    # are taken over TCP below, and a port going nowhere is refused there).
    ("Port", ["+3050", " 3050 ", "3050"],
     [("0", 0, PORT), ("65536", 65536, PORT), ("68610", 68610, PORT), ("-1", -1, PORT),
      ("-0", 0, PORT), ("000070000", 70000, PORT),
      # A port is read as the client reads one inside a path: in decimal
      # digits, any other text naming a service, which this key does not take.
      ("$10C02", None, NOT_A_PORT), ("0x10", None, NOT_A_PORT), ("gds_db", None, NOT_A_PORT),
      ("s3cr3tPass", None, NOT_A_PORT)]),
    ("SQLDialect", ["1", "2", "3", "0x3", "+$2", " 1 "],
     [("0", 0, DIALECT), ("4", 4, DIALECT), ("257", 257, DIALECT), ("259", 259, DIALECT),
      ("300", 300, DIALECT), ("0x80000000", 2147483648, DIALECT),
      ("0xffffffff", 4294967295, DIALECT), ("0x100000003", 4294967299, DIALECT),
      ("-0x1", -1, DIALECT), ("3x", None, "not an integer: the value is 1 to 3")]),
    ("PoolId", ["-2147483648", "2147483647", "0x7FFFFFFF", "-0x80000000", "$10"],
     [("2147483648", 2147483648, POOL), ("-2147483649", -2147483649, POOL),
      ("0x80000000", 2147483648, POOL), ("0xffffffff", 4294967295, POOL),
      ("$FFFFFFFFFFFFFFFF", 18446744073709551615, POOL), ("-0x80000001", -2147483649, POOL),
      ("99999999999999999999", None, POOL)]),
    ("Protocol", ["TCP", "_TCP", "local", "NetBEUI", "SPX"],
     [("IPX", None, "none of the values TCP, NetBEUI, SPX or Local"),
      ("4", None, "none of the values TCP, NetBEUI, SPX or Local")]),
    # With no server named, every IP version opens the local file.
    ("IP Version", ["ivipboth", "ivIPv4", "ivIPv6"],
     [("ivIPv7", None, "none of the values ivIPv4, ivIPv6 or ivIPBoth"),
      ("IPv4", None, "none of the values ivIPv4, ivIPv6 or ivIPBoth")]),
    ("TimeKind", ["Local", "UTC", "tkUTC"],
     [("GMT", None, "none of the values Local or UTC")]),
    ("Use SSL", [], [("maybe", None, "not a boolean: the value is True, False or a number")]),
    ("DisablePooling", ["True", "0"],
     [("s3cr3t", None, "not a boolean: the value is True, False or a number")]),
]


@pytest.mark.parametrize("key, taken, refusals", NUMBERS, ids=[n[0] for n in NUMBERS])
def test_numbers_and_words_at_their_edges_embedded(base, key, taken, refusals):
    for value in taken:
        con = interbase.connect("%s;%s=%s" % (base, key, value))
        if key == "PoolId":
            # The number the digits say, in their base.
            assert con.pool_id == int(value.replace("$", "0x"), 0)
        con.close()
    for value, number, reason in refusals:
        assert refused("%s;%s=%s" % (base, key, value)) == refusal(key, number, reason)
        # As a keyword alike.
        assert refused(base, **{key.replace(" ", ""): value}) == \
            refusal(key, number, reason)


# Every form of a number the README names: decimal, hexadecimal after "0x",
# "x" or "$", octal after "&", binary after "%".
@pytest.mark.parametrize("dialect, quoted", [
    ("1", ("x",)), ("2", None), ("3", None), ("0x1", ("x",)), ("x1", ("x",)), ("$1", ("x",)),
    ("&1", ("x",)), ("%1", ("x",)), ("X3", None), ("&3", None), ("%11", None),
])
def test_the_dialect_named_is_the_one_used(base, dialect, quoted):
    # Dialect 1 reads a double-quoted text as a string; 2 and 3 do not.
    con = interbase.connect("%s;SQLDialect=%s" % (base, dialect))
    cur = con.cursor()
    if quoted is None:
        with pytest.raises(interbase.DatabaseError):
            cur.execute('SELECT "x" FROM RDB$DATABASE')
    else:
        cur.execute('SELECT "x" FROM RDB$DATABASE')
        assert cur.fetchone() == quoted
    con.close()


@pytest.mark.parametrize("version", ["ivIPv4", "ivIPv6", "ivIPBoth"])
def test_without_a_server_every_ip_version_opens_the_file_itself(base, monkeypatch, version):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    con = interbase.connect("%s;IP Version=%s" % (base, version))
    con.close()
    database = base.split(";")[0].split("=", 1)[1]
    assert remembered(IB_TEST_ATTACH_PATH) == database.encode()


def path_refusal(key, port):
    """A port out of range inside a key's value: the key and the number, never
    the value, which may hold a comment or encryption options."""
    return "Invalid connection parameter or value: %s (its port %s is not 1 to 65535)" % (
        key, port)


# A port written inside a server or a database path meets the range the
# Port key does: the client would cut a larger number to 16 bits and reach
# another port. Refused before anything is loaded or sent.
@pytest.mark.parametrize("key, value, port", [
    ("Database", "127.0.0.1/68609:/data/x.fdb", "68609"),
    ("Database", "127.0.0.1/0:/data/x.fdb", "0"),
    ("Database", "[::1]/99999999999:/data/x.fdb", "99999999999"),
    ("Database", "inet://127.0.0.1:70000//data/x.fdb", "70000"),
    ("Database", "inet6://[::1]:-1//data/x.fdb", "-1"),
    ("Data Source", "127.0.0.1/68609", "68609"),
])
def test_a_port_inside_a_path_keeps_to_the_range(key, value, port):
    text = "%s=%s;Client Library=%s" % (key, value, client_library())
    if key != "Database":
        text += ";Database=/data/x.fdb"
    assert refused(text) == path_refusal(key, port)


def port_twice(port, inside, key):
    """Port and a port inside a key's value: the numbers, a service name
    (inside None) not at all, for it is text of the value."""
    inside = "the service" if inside is None else "the port %s" % inside
    return "Connection parameter can't be added twice: Port=%s and %s in %s" % (
        port, inside, key)


# A port inside Data Source, or inside a Database that names its own server,
# is the one the path takes: a Port naming another is refused, naming both,
# before any attach, in the string, as keywords and in both, in every IP
# version. (key, its value, the port inside it or None for a service name,
# Port, IP Version)
@pytest.mark.parametrize("key, value, inside, port, version", [
    ("Data Source", "127.0.0.1/3050", "3050", 3051, "ivIPBoth"),
    ("Data Source", "127.0.0.1/3050", "3050", 3051, "ivIPv4"),
    ("Data Source", "127.0.0.1/3051", "3051", 65535, "ivIPv6"),
    ("Data Source", "127.0.0.1/gds_db", None, 3051, "ivIPBoth"),
    ("Data Source", "127.0.0.1/3051", "3051", 3055, "ivIPBoth"),
    ("Database", "127.0.0.1/3051:/data/x.fdb", "3051", 3055, "ivIPBoth"),
    ("Database", "[::1]/gds_db:/data/x.fdb", None, 3051, "ivIPv6"),
    ("Database", "inet://127.0.0.1:3051//data/x.fdb", "3051", 3055, "ivIPv4"),
])
def test_a_port_inside_the_server_and_another_port_are_refused(monkeypatch, key, value, inside,
                                                               port, version):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    base = "Client Library=%s;IP Version=%s" % (client_library(), version)
    if key != "Database":
        base = "Database=/data/x.fdb;" + base
    # The key's synonyms as keywords: Host and Server, or Database itself.
    first, second = ("Host", "Server") if key == "Data Source" else (key, key)
    attached = remembered(IB_TEST_ATTACH_PATH)
    for text, keywords in [("%s;%s=%s;Port=%d" % (base, key, value, port), {}),
                           (base, {first: value, "Port": port}),
                           ("%s;Port=%d" % (base, port), {second: value})]:
        assert refused(text, **keywords) == port_twice(port, inside, key)
        assert remembered(IB_TEST_ATTACH_PATH) == attached


def port_unused(port, where):
    return "Connection parameter can't be used: Port=%s (%s takes no port)" % (port, where)


NO_SERVER = "a Database naming no server, with no Data Source,"
# Neither server is shown: a value may hold a comment, or encryption options.
SERVER_TWICE = ("Connection parameter can't be added twice: Data Source and the server in "
                "Database are not the same server and port")
DATABASE_MISSING = ("Invalid connection parameter or value: Database (empty: beside a Data "
                    "Source it names the database on that server)")
OPTIONS_UNREAD = ("Invalid connection parameter or value: Database (encryption options go only "
                  "after the server of a classic path, closed by ?? before its ':')")
SERVER_UNREADABLE = ("Invalid connection parameter or value: Data Source (not one host and its "
                     "port: host, host/port, host:port, an IPv6 address, [address]/port or "
                     "[address]:port)")


# Keys that say where to connect and disagree, or that the path would not
# carry: refused naming the keys, before any attach.
DISAGREE = [
    ("Database=/data/x.fdb;Port=3051",
     port_unused(3051, NO_SERVER)),
    ("Database=employee;Port=3051;IP Version=ivIPv4",
     port_unused(3051, NO_SERVER)),
    # The client reads these as this machine's server, at port 3055 and at
    # the service "data/x".
    ("Database=/3055:/data/x.fdb;Port=3052", port_twice(3052, 3055, "Database")),
    ("Database=/data/x:y.fdb;Port=3051", port_twice(3051, None, "Database")),
    ("Data Source=127.0.0.1/3099;Database=inet://127.0.0.1:3073//data/x.fdb", SERVER_TWICE),
    ("Data Source=127.0.0.1;Database=localhost:/data/x.fdb", SERVER_TWICE),
    ("Data Source=::1;Database=[::1]/3051:/data/x.fdb", SERVER_TWICE),
    ("Data Source=[::1]:3051;Database=[::1]/3052:/data/x.fdb", SERVER_TWICE),
    ("Data Source=winserver;Database=other:C:\\data\\shop.gdb", SERVER_TWICE),
    # A Data Source the client would not read as one host and its port.
    ("Data Source=[::1;Database=/data/x.fdb", SERVER_UNREADABLE),
    ("Data Source=[::1;Database=/data/x.fdb;IP Version=ivIPv6", SERVER_UNREADABLE),
    ("Data Source=[::1]x;Database=/data/x.fdb", SERVER_UNREADABLE),
    ("Data Source=[::1]:;Database=/data/x.fdb", SERVER_UNREADABLE),
    ("Data Source=dbhost:;Database=/data/x.fdb", SERVER_UNREADABLE),
    ("Data Source=dbhost:3051/3052;Database=/data/x.fdb", SERVER_UNREADABLE),
    # Blanks and control characters the client would send as part of the
    # host (a control character is refused in any value, naming the key); an
    # '@', NetBEUI's own port separator, under every protocol.
    ("Data Source=db\thost;Database=/data/x.fdb",
     "Invalid connection parameter or value:\n  Data Source\nthe value holds a control character"),
    ('Data Source="[ ::1]";Database=/data/x.fdb', SERVER_UNREADABLE),
    ("Data Source=127.0.0.1 /*SeKrEt*/;Database=/data/x.fdb", SERVER_UNREADABLE),
    ("Data Source=dbhost@3052;Port=3051;Protocol=NetBEUI;Database=/data/x.fdb",
     SERVER_UNREADABLE),
    ("Data Source=dbhost@3052;Database=/data/x.fdb", SERVER_UNREADABLE),
    ("Data Source=dbhost/3052;Port=3051;Protocol=NetBEUI;Database=/data/x.fdb",
     port_twice(3051, 3052, "Data Source")),
    # Beside a Data Source an empty Database would be a local file "dbhost:".
    ("Data Source=dbhost;Database=", DATABASE_MISSING),
    ("Data Source=dbhost", DATABASE_MISSING),
    ("Data Source=dbhost;Protocol=NetBEUI", DATABASE_MISSING),
    # Options in a Database the client would read as the host or the port.
    ("Database=inet://127.0.0.1?ssl=true?clientPassPhrase=SeKrEt??/data/x.fdb",
     OPTIONS_UNREAD),
    ("Database=127.0.0.1?ssl=true?clientPassPhrase=SeKrEt:/data/x.fdb", OPTIONS_UNREAD),
    # Read as host and port, then the Port rules apply.
    ("Data Source=[::1]:3051;Port=3052;Database=/data/x.fdb",
     port_twice(3052, 3051, "Data Source")),
    ("Data Source=[::1]:3051;Port=3052;Database=/data/x.fdb;IP Version=ivIPv6",
     port_twice(3052, 3051, "Data Source")),
    ("Data Source=dbhost:3051;Port=3052;Database=/data/x.fdb",
     port_twice(3052, 3051, "Data Source")),
    ("Data Source=srv;Protocol=Local;Database=/data/x.fdb",
     "Connection parameter can't be used: Data Source (Protocol=Local takes no server)"),
    ("Data Source=srv;Protocol=SPX;Port=3051;Database=/data/x.fdb",
     port_unused(3051, "Protocol=SPX")),
]


@pytest.mark.parametrize("text, message", DISAGREE, ids=[d[0] for d in DISAGREE])
def test_keys_naming_where_to_connect_that_disagree_are_refused(monkeypatch, text, message):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    attached = remembered(IB_TEST_ATTACH_PATH)
    assert refused("%s;Client Library=%s" % (text, client_library())) == message
    assert remembered(IB_TEST_ATTACH_PATH) == attached


# ---- over TCP ----

@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("keys.fdb")


def tcp(server, port, *more):
    """A connection string naming the server by Data Source and Port."""
    path = server.path("data/keys.fdb")
    return ";".join(["Data Source=127.0.0.1", "Port=%s" % port, "Database=%s" % path,
                     "User ID=%s" % server_support.USER,
                     "Password=%s" % server_support.PASSWORD,
                     "Client Library=%s" % client_library()] + list(more))


def test_the_port_named_is_the_one_reached(server):
    con = interbase.connect(tcp(server, server.port))
    con.close()
    # A sign before the digits is read as the client reads it.
    interbase.connect(tcp(server, "+%d" % server.port)).close()
    # The edges are taken and reach their own ports, where nothing listens.
    for port in (1, 65535):
        if port == server.port:
            continue
        with pytest.raises(interbase.OperationalError) as caught:
            interbase.connect(tcp(server, port))
        assert "Invalid connection parameter" not in str(caught.value)


def test_a_port_past_65535_reaches_nothing(server, monkeypatch):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    interbase.connect(tcp(server, server.port)).close()
    attached = remembered(IB_TEST_ATTACH_PATH)
    # 65536 more is the same port modulo 65536: refused, and no attach made.
    for port in (server.port + 65536, server.port + 131072):
        assert refused(tcp(server, port)) == refusal("Port", port, PORT)
        assert remembered(IB_TEST_ATTACH_PATH) == attached


@pytest.mark.parametrize("dialect", ["1", "3"])
def test_dialects_at_their_edges_over_tcp(server, dialect):
    con = interbase.connect(tcp(server, server.port, "SQLDialect=" + dialect))
    cur = con.cursor()
    cur.execute("SELECT 1 FROM RDB$DATABASE")
    assert cur.fetchone() == (1,)
    con.close()
    for value in ("0", "4", "257", "259"):
        assert refused(tcp(server, server.port, "SQLDialect=" + value)) == \
            refusal("SQLDialect", value, DIALECT)


@pytest.mark.parametrize("version", ["ivIPv4", "ivIPBoth"])
def test_enumerations_over_tcp(server, version):
    con = interbase.connect(tcp(server, server.port, "IP Version=" + version, "Protocol=TCP"))
    con.close()
    assert refused(tcp(server, server.port, "IP Version=ivIPv7")) == \
        refusal("IP Version", None, "none of the values ivIPv4, ivIPv6 or ivIPBoth")


def test_a_port_inside_the_database_or_the_server_is_the_one_reached(server, monkeypatch):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    login = ";User ID=%s;Password=%s;Client Library=%s" % (
        server_support.USER, server_support.PASSWORD, client_library())
    path = server.path("data/keys.fdb")
    # In range, each form reaches the server; the database's own server form
    # goes as written, whatever the IP version.
    taken = ["Database=127.0.0.1/%d:%s" % (server.port, path),
             "Database=127.0.0.1/+%d:%s" % (server.port, path),
             "Database=127.0.0.1/%d:%s;IP Version=ivIPv4" % (server.port, path),
             "Database=inet4://127.0.0.1:%d/%s" % (server.port, path),
             "Data Source=127.0.0.1/%d;Database=%s" % (server.port, path)]
    for text in taken:
        interbase.connect(text + login).close()
        if "Data Source" not in text:
            assert remembered(IB_TEST_ATTACH_PATH) == text.split(";")[0][9:].encode()
    attached = remembered(IB_TEST_ATTACH_PATH)
    # 65536 more would be the server's port again once the client cut it.
    wrapped = server.port + 65536
    for key, value, more in [
            ("Database", "127.0.0.1/%d:%s" % (wrapped, path), ""),
            ("Database", "inet4://127.0.0.1:%d/%s" % (wrapped, path), ""),
            ("Data Source", "127.0.0.1/%d" % wrapped, ";Database=" + path)]:
        assert refused("%s=%s%s%s" % (key, value, more, login)) == path_refusal(key, wrapped)
        assert remembered(IB_TEST_ATTACH_PATH) == attached
    # Any other text is a service name, as the client reads it, and passes
    # (no service has that name).
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect("Database=127.0.0.1/0x%x:%s%s" % (server.port, path, login))
    assert "Invalid connection parameter" not in str(caught.value)


def test_a_port_inside_the_server_and_port_agree_or_are_refused(server, monkeypatch):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    login = ";User ID=%s;Password=%s;Client Library=%s" % (
        server_support.USER, server_support.PASSWORD, client_library())
    path = server.path("data/keys.fdb")
    other = server.port + 1 if server.port < 65535 else server.port - 1
    for key, inside in [("Data Source", "Data Source=127.0.0.1/%d;Database=%s"),
                        ("Database", "Database=127.0.0.1/%d:%s")]:
        inside %= (server.port, path)
        # The same port however written, or Port's default however written,
        # which names none.
        for port in (str(server.port), "+%d" % server.port, "3050", "+3050"):
            interbase.connect(inside + ";Port=" + port + login).close()
        attached = remembered(IB_TEST_ATTACH_PATH)
        assert refused(inside + ";Port=%d" % other + login) == \
            port_twice(other, server.port, key)
        assert refused(inside + login, Port=other) == port_twice(other, server.port, key)
        assert remembered(IB_TEST_ATTACH_PATH) == attached


def _idle_port(server):
    """A port where nothing listens, other than the server's."""
    port = server_support._free_port()
    return port if port != server.port else _idle_port(server)


# Each way of saying where the server is, against a server on an unusual
# port: it reaches that server, or it is refused naming the keys before any
# attach. {P} is the server's port, {Q} one where nothing listens, {F} the
# database file. (connection text, None to reach the server, else the refusal)
WHERE = [
    # Port joins a Database naming its server without a port, in each form.
    ("Port={P};Database=127.0.0.1:{F}", None),
    ("Port={P};Database=inet://127.0.0.1/{F}", None),
    ("Port={P};Database=inet4://127.0.0.1/{F}", None),
    ("Port={P};Database=[::ffff:127.0.0.1]:{F}", None),
    ("Port={P};Database=/{P}:{F}", None),
    ("Database=/{P}:{F}", None),
    ("Database=inet://:{P}/{F}", None),
    # An IPv6 Data Source is a host, bare or in brackets, in either form.
    ("Data Source=::ffff:127.0.0.1;Port={P};Database={F}", None),
    ("Data Source=[::ffff:127.0.0.1]/{P};Database={F}", None),
    ("Data Source=::ffff:127.0.0.1;Port={P};Database={F};IP Version=ivIPv6", None),
    # A Data Source and a Database naming the same server and port.
    ("Data Source=127.0.0.1;Port={P};Database=127.0.0.1:{F}", None),
    ("Data Source=127.0.0.1/{P};Database=127.0.0.1/{P}:{F}", None),
    # Disagreeing keys.
    ("Port={Q};Database=127.0.0.1/{P}:{F}", port_twice("{Q}", "{P}", "Database")),
    ("Port={Q};Database=/{P}:{F}", port_twice("{Q}", "{P}", "Database")),
    ("Port={Q};Database=inet://127.0.0.1:{P}/{F}", port_twice("{Q}", "{P}", "Database")),
    ("Data Source=127.0.0.1/{Q};Database=inet://127.0.0.1:{P}/{F}", SERVER_TWICE),
    ("Data Source=127.0.0.1;Database=127.0.0.1/{P}:{F}", SERVER_TWICE),
    ("Data Source=127.0.0.1/{P};Database=127.0.0.1:{F}", SERVER_TWICE),
    ("Data Source=localhost/{P};Database=127.0.0.1/{P}:{F}", SERVER_TWICE),
    ("Port={P};Database={F}", port_unused("{P}", NO_SERVER)),
]


@pytest.mark.parametrize("text, message", WHERE, ids=[w[0] for w in WHERE])
def test_where_to_connect_reaches_the_server_or_is_refused(server, monkeypatch, text, message):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    fill = {"P": server.port, "Q": _idle_port(server), "F": server.path("data/keys.fdb")}
    login = ";User ID=%s;Password=%s;Client Library=%s" % (
        server_support.USER, server_support.PASSWORD, client_library())
    text = text.format(**fill) + login
    if message is None:
        con = interbase.connect(text)
        cur = con.cursor()
        cur.execute("SELECT 1 FROM RDB$DATABASE")
        assert cur.fetchall() == [(1,)]
        con.close()
    else:
        attached = remembered(IB_TEST_ATTACH_PATH)
        assert refused(text) == message.format(**fill)
        assert remembered(IB_TEST_ATTACH_PATH) == attached


# A Port where nothing listens goes where it says, not to the default port
# nor to the server: the client is given it, and reaches nothing.
@pytest.mark.parametrize("database, sent", [
    ("127.0.0.1:{F}", "127.0.0.1/{Q}:{F}"),
    ("inet://127.0.0.1/{F}", "inet://127.0.0.1:{Q}/{F}"),
])
def test_a_port_where_nothing_listens_is_not_passed_over(server, monkeypatch, database, sent):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    fill = {"Q": _idle_port(server), "F": server.path("data/keys.fdb")}
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect("Port=%d;Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
            fill["Q"], database.format(**fill), server_support.USER, server_support.PASSWORD,
            client_library()))
    assert "Unable to complete network request" in str(caught.value)
    assert remembered(IB_TEST_ATTACH_PATH) == sent.format(**fill).encode()


# Forms users copy, beside a Data Source naming the server on its unusual
# port: the Database is the file on that server (the server is reached, and
# answers that it cannot open such a file here), and the client is handed
# the path in its own form. {P} is the server's port, {F} its database file.
FILE_ON_THE_SERVER = [
    ("Data Source=127.0.0.1;Port={P};Database=C:\\data\\shop.gdb",
     "127.0.0.1/{P}:C:\\data\\shop.gdb"),
    ("Data Source=127.0.0.1/{P};Database=D:/fb/shop.fdb", "127.0.0.1/{P}:D:/fb/shop.fdb"),
    ("Data Source=127.0.0.1:{P};Database=/data/x:y.fdb", "127.0.0.1/{P}:/data/x:y.fdb"),
    ("Data Source=LOCALHOST;Port={P};Database=/{P}:{F}", "LOCALHOST/{P}:/{P}:{F}"),
    ("Data Source=127.0.0.1;Port={P};Database=C:\\data\\shop.gdb;IP Version=ivIPv4",
     "inet4://127.0.0.1:{P}/C:\\data\\shop.gdb"),
]


@pytest.mark.parametrize("text, sent", FILE_ON_THE_SERVER, ids=[f[0] for f in FILE_ON_THE_SERVER])
def test_a_database_beside_a_data_source_is_the_file_on_that_server(server, monkeypatch, text,
                                                                    sent):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    fill = {"P": server.port, "F": server.path("data/keys.fdb")}
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(text.format(**fill) + ";User ID=%s;Password=%s;Client Library=%s" % (
            server_support.USER, server_support.PASSWORD, client_library()))
    # The server answered: nothing listening would be "Unable to complete
    # network request".
    assert "unavailable database" in str(caught.value)
    assert remembered(IB_TEST_ATTACH_PATH) == sent.format(**fill).encode()


def _ipv6_loopback():
    """Why no socket can listen on ::1 here, or None."""
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
    except OSError as error:
        return "this machine has no IPv6 loopback (::1): %s" % error
    return None


# A listener of the test's own on ::1, in a process of its own (a connect
# holds this one's interpreter): it prints its port, takes one connection,
# closes it and prints "reached"; it gives up after a bound.
LISTENER = """
import socket
with socket.socket(socket.AF_INET6) as listener:
    listener.bind(("::1", 0))
    listener.listen(4)
    listener.settimeout(%d)
    print(listener.getsockname()[1], flush=True)
    peer, _ = listener.accept()
    peer.close()
    print("reached", flush=True)
""" % server_support.START_BOUND


# A Data Source in the host:port form users copy, "[::1]:port": the client
# goes to that port of ::1 (the listener, which takes the connection and
# closes it), never to port 3050.
@pytest.mark.parametrize("more", ["", ";Port={Q}", ";IP Version=ivIPv6",
                                  ";Port={Q};IP Version=ivIPv6"])
def test_an_ipv6_data_source_with_a_port_reaches_that_port(monkeypatch, more):
    reason = _ipv6_loopback()
    if reason:
        pytest.skip(reason)
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    listener = subprocess.Popen([sys.executable, "-c", LISTENER], stdout=subprocess.PIPE,
                                text=True)
    try:
        port = int(listener.stdout.readline())
        with pytest.raises(interbase.OperationalError):
            interbase.connect(("Data Source=[::1]:{Q};Database=/data/x.fdb" + more).format(Q=port)
                              + ";User ID=%s;Password=%s;Client Library=%s" % (
                                  server_support.USER, server_support.PASSWORD,
                                  client_library()))
        assert listener.stdout.readline() == "reached\n"
    finally:
        listener.kill()
        listener.wait()
    sent = "inet6://[::1]:%d//data/x.fdb" if "IPv6" in more else "[::1]/%d:/data/x.fdb"
    assert remembered(IB_TEST_ATTACH_PATH) == (sent % port).encode()


# A marker placed in a comment, in encryption options or a pass phrase (their
# closing "??" there or not) of every form never shows in the refusal, and
# nothing is attached.
MARK = "M4RK"
MARKED = [
    "Data Source=127.0.0.1/3072 /*%s*/;Database=/x.gdb;Port=3071",
    "Data Source=127.0.0.1/3072%s;Database=/x.gdb;Port=3071",
    "Data Source=127.0.0.1/70000 /*%s*/;Database=/x.gdb",
    "Data Source=[::1 /*%s*/;Database=/x.gdb",
    "Data Source=127.0.0.1/3075?ssl=true?clientPassPhrase=%s;Database=/x.gdb",
    "Data Source=127.0.0.1/3075?ssl=true?clientPassPhrase=%s??;Database=/x.gdb;Port=3071",
    "Database=127.0.0.1/3072 /*%s*/:/x.gdb;Port=3071",
    "Database=127.0.0.1/3075?ssl=true?clientPassPhrase=%s:/x.gdb;Port=3071",
    "Database=127.0.0.1/3075?ssl=true?clientPassPhrase=%s??:/x.gdb;Port=3071",
    "Database=inet://127.0.0.1:3075?ssl=true?clientPassPhrase=%s??/x.gdb;Port=3071",
    "Database=inet://127.0.0.1:3075?ssl=true?clientPassPhrase=%s/x.gdb;Port=3071",
    "Database=127.0.0.1/70000:/x.gdb /*%s*/",
    "Database=127.0.0.1/70000?ssl=true?clientPassPhrase=%s??:/x.gdb",
    "Database=/%s/x:y.gdb;Port=3071",
    "Data Source=other;Database=127.0.0.1/3075?ssl=true?clientPassPhrase=%s??:/x.gdb",
    "Data Source=other;Database=127.0.0.1/3075 /*%s*/:/x.gdb",
    "Data Source=%s;Protocol=Local;Database=/x.gdb",
]


@pytest.mark.parametrize("text", MARKED)
def test_no_refusal_shows_a_comment_an_option_or_a_pass_phrase(monkeypatch, text):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    attached = remembered(IB_TEST_ATTACH_PATH)
    message = refused(text % MARK + ";Client Library=%s" % client_library())
    assert MARK not in message
    assert "/*" not in message
    assert remembered(IB_TEST_ATTACH_PATH) == attached


# Encryption options written in a Data Source, or in a Database naming its
# server without a port, follow a port in the path the client is given (the
# default one where none is named): with none before them the client reads
# them as part of the host, and its error would show them (a pass phrase).
# Over TCP to a port where nothing listens, or to the default port, which
# Firebird's client takes "3050?ssl=..." for the name of a service.
@pytest.mark.parametrize("text, sent", [
    ("Data Source=127.0.0.1?ssl=true?clientPassPhrase=SeKrEt??;Database=/data/shop.gdb",
     "127.0.0.1/3050?ssl=true?clientPassPhrase=SeKrEt??:/data/shop.gdb"),
    ("Data Source=127.0.0.1?ssl=true?clientPassPhrase=SeKrEt??;Port={Q};Database=/data/shop.gdb",
     "127.0.0.1/{Q}?ssl=true?clientPassPhrase=SeKrEt??:/data/shop.gdb"),
    # A blank, an '@' or a '\\' in an option is the option's, as in the SSL keys.
    ("Data Source=127.0.0.1?ssl=true?clientPassPhrase=a@b SeKrEt\\c??;Database=/data/shop.gdb",
     "127.0.0.1/3050?ssl=true?clientPassPhrase=a@b SeKrEt\\c??:/data/shop.gdb"),
    ("Database=127.0.0.1?ssl=true?clientPassPhrase=SeKrEt??:/data/shop.gdb",
     "127.0.0.1/3050?ssl=true?clientPassPhrase=SeKrEt??:/data/shop.gdb"),
    ("Database=127.0.0.1?ssl=true?clientPassPhrase=SeKrEt??:/data/shop.gdb;Port={Q}",
     "127.0.0.1/{Q}?ssl=true?clientPassPhrase=SeKrEt??:/data/shop.gdb"),
    ("Data Source=127.0.0.1;Database=127.0.0.1?ssl=true?serverPublicFile=SeKrEt??:/data/shop.gdb",
     "127.0.0.1/3050?ssl=true?serverPublicFile=SeKrEt??:/data/shop.gdb"),
])
def test_options_follow_a_port_in_the_path_sent(monkeypatch, text, sent):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    fill = {"Q": server_support._free_port()}
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(text.format(**fill) + ";User ID=SYSDBA;Password=x;Client Library=%s"
                          % client_library())
    assert str(caught.value).startswith('Unable to complete network request to host "127.0.0.1".')
    assert "SeKrEt" not in str(caught.value)
    assert remembered(IB_TEST_ATTACH_PATH) == sent.format(**fill).encode()


# ---- a marker in any key never shows in any message ----

MARKER = "SeKrEt"
# Where the marker is written in a key's value: after a value the key takes.
PLACEMENTS = {
    "comment": "%s /*" + MARKER + "*/",
    "option": "%s?ssl=true?serverPublicFile=" + MARKER + "??",
    "pass phrase": "%s?ssl=true?clientPassPhrase=" + MARKER + "??",
    "whole value": MARKER,
}
ALL = set(PLACEMENTS)
# Every key: a value it takes on each road below ("{Q}" a port where nothing
# listens, "{L}" the stand-in), the placements of the marker the module takes
# as it does that value (the others it refuses, or the library does not
# load), and keys it needs beside it to use it.
KEYS = [
    ("Data Source", "127.0.0.1", {"option", "pass phrase", "whole value"}, ""),
    # Options after the file would be read as part of its name: refused.
    ("Database", "/data/x.gdb", {"comment", "whole value"}, ""),
    ("Port", "{Q}", set(), ""),
    ("User ID", "SYSDBA", ALL, ""),
    ("Password", "masterkey", ALL, ""),
    ("Client Library", "{L}", set(), ""),
    ("Character Set", "UTF8", set(), ""),
    ("Protocol", "TCP", set(), ""),
    ("IP Version", "ivIPBoth", set(), ""),
    ("WireCompression", "False", set(), ""),
    ("Use SSL", "False", set(), ""),
    # Values holding a '?' would change the keys the client reads: refused.
    ("SSL ServerPublicFile", "/k/pub.pem", {"comment", "whole value"}, "Use SSL=True"),
    ("SSL ServerPublicPath", "/k", {"comment", "whole value"}, "Use SSL=True"),
    ("SSL ClientCertFile", "/k/cert.pem", {"comment", "whole value"}, "Use SSL=True"),
    ("SSL ClientPassPhraseFile", "/k/phrase", {"comment", "whole value"}, "Use SSL=True"),
    ("SSL ClientPassPhrase", "phrase", {"comment", "whole value"}, "Use SSL=True"),
    ("Role", "R", ALL, ""),
    ("SQLDialect", "3", set(), ""),
    ("Use Unicode", "False", set(), ""),
    ("Autocommit", "True", set(), ""),
    ("TimeKind", "Local", set(), ""),
    ("DisablePooling", "False", set(), ""),
    ("PoolId", "0", set(), ""),
]
# The keyword each key goes by (a key with spaces by a synonym without them).
KEYWORDS = {"Data Source": "Host"}

# Each road to a message, from the keys every connection there has: the
# module's refusal (a Data Source with Protocol=Local, refused whatever its
# text), the client library's load, the client's own connect over TCP to a
# port where nothing listens; and how the message the road ends in starts
# when the module takes the marked value.
ROADS = {
    # (Or, with Use SSL, that no such path carries the encryption settings.)
    "refusal": ("Data Source=127.0.0.1;Protocol=Local;Database=/data/x.gdb;Client Library={L}",
                ("Connection parameter can't be used: Data Source", '"Use SSL" needs')),
    "load": ("Database=/data/x.gdb;Client Library={D}/libgds.so",
             "Cannot load the client library that Client Library names (cannot open"),
    "client": ("Data Source=127.0.0.1;Port={Q};Database=/data/x.gdb;User ID=SYSDBA;"
               "Password=masterkey;Client Library={L}",
               'Unable to complete network request to host "127.0.0.1".'),
}


def marked(road, key, value, placement, extra):
    """The other keys of the road (and those the key needs), as a connection
    string, and the key's value with the marker in its placement."""
    text = PLACEMENTS[placement] % value if "%s" in PLACEMENTS[placement] else MARKER
    keys = [part for part in ROADS[road][0].split(";") if part.split("=")[0] != key]
    keys += [extra] if extra else []
    return ";".join(keys), text


def shown(error):
    """Everything an exception shows: its text, its arguments, its attributes
    and the exceptions it chains."""
    return repr((str(error), error.args, vars(error), error.__cause__, error.__context__))


@pytest.mark.parametrize("via", ["string", "keyword"])
@pytest.mark.parametrize("road", sorted(ROADS))
@pytest.mark.parametrize("placement", sorted(PLACEMENTS))
@pytest.mark.parametrize("key, value, taken, extra", KEYS, ids=[k[0] for k in KEYS])
def test_a_marker_in_any_key_never_shows_in_a_message(tmp_path, monkeypatch, key, value, taken,
                                                      extra, placement, road, via):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    if road == "client" and key == "Data Source" and placement == "whole value":
        pytest.skip("README, Connecting: the client library's own message names the host it "
                    "could not reach as it was written")
    fill = {"Q": server_support._free_port(), "L": client_library(), "D": str(tmp_path)}
    keys, text = marked(road, key, value.format(**fill), placement, extra)
    keys = keys.format(**fill)
    attached = remembered(IB_TEST_ATTACH_PATH)
    with pytest.raises(interbase.Error) as caught:
        if via == "string":
            interbase.connect(keys + ";%s=%s" % (key, quoted_value(text)))
        else:
            interbase.connect(keys, **{KEYWORDS.get(key, key.replace(" ", "")): text})
    message = str(caught.value)
    assert MARKER not in shown(caught.value)
    assert "/*" not in message or "/*...*/" in message
    if placement in taken:
        assert message.startswith(ROADS[road][1]), message
    else:
        # Refused by the module itself (or not loaded), never sent.
        assert vars(caught.value).get("error_code", "0") == "0", message
    if road != "client":
        assert remembered(IB_TEST_ATTACH_PATH) == attached


def quoted_value(text):
    """A value as a connection string writes it: in double quotes when it
    holds a ';' or '='."""
    return '"%s"' % text.replace('"', '""') if ";" in text or "=" in text else text


# The client library's own message repeats what it was given (the file it
# could not open): a comment written in a value is hidden there too, the
# rest of the message kept.
@pytest.mark.parametrize("text, file", [
    ("Database={D}/x.gdb /*SeKrEt*/", "{D}/x.gdb /*...*/"),
    ("Database={D}/x.gdb /*SeKrEt*/;Role=R /*SeKrEt*/", "{D}/x.gdb /*...*/"),
    # In double quotes "/*" opens no comment, but a message hides it all the
    # same, to the end where nothing closes it.
    ('Database="{D}/x.gdb /*SeKrEt"', "{D}/x.gdb /*..."),
])
def test_a_comment_never_shows_where_the_client_repeats_a_value(tmp_path, text, file):
    fill = {"D": str(tmp_path)}
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(text.format(**fill) + ";Client Library=%s" % client_library())
    assert MARKER not in shown(caught.value)
    assert str(caught.value).startswith(
        'I/O error during "open" operation for file "%s"' % file.format(**fill))
