# Connection keys that would send a secret into a message or a login to a
# local file, on the string and the keyword roads alike. Encryption options
# written after a database's file (in a URL, after a server, beside a Data
# Source, in a local path, or after a host whose ':' was left out) are
# refused naming Database, never sent: the client would take them as part of
# the file name and repeat them, a pass phrase too. NetBEUI's and SPX's
# paths, which this client reads as local files, are refused naming
# Protocol, and a file of that name in the working folder is never opened;
# SPX takes no port whatever IP Version says. A control character in any
# value, a value past a parameter block item and a database path past the
# client's length are refused naming the key. No message, the module's or
# the client library's, shows the marker written in a pass phrase, an
# option or a comment, and nothing is attached.
import ctypes
import shutil

import pytest

import interbase
import server_support
from client_support import make_database
from conftest import client_library, stand_in

MARK = "zq7pp"
# Where the marker stands in the encryption options written after a file.
SUFFIXES = {
    "pass phrase": "?ssl=true?clientPassPhrase=%s??" % MARK,
    "option": "?ssl=true?serverPublicFile=/k/%s.pem??" % MARK,
    "comment": " /*%s*/?ssl=true??" % MARK,
}

OPTIONS_UNREAD = ("Invalid connection parameter or value: Database (encryption options go only "
                  "after the server of a classic path, closed by ?? before its ':')")


def not_reached(protocol):
    return ("Connection parameter can't be used: Protocol=%s (this client library reads its "
            "path as a file on this machine, not the Data Source's server: it reaches a server "
            "over TCP only)" % protocol)


def control_in(key, what="control"):
    return "Invalid connection parameter or value:\n  %s\nthe value holds a %s character" % (
        key, what)


def too_long(key, length):
    return ("Invalid connection parameter or value: %s (its value is %d bytes long; a parameter "
            "block item holds at most 255)" % (key, length))


def calls(entry):
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return gds.ibtest_calls(entry.encode())


# The keyword each key goes by.
KEYWORDS = {"Data Source": "Host", "IP Version": "IPVersion", "User ID": "User",
            "Client Library": "ClientLibrary"}


def connect(road, keys):
    """A connect from keys (a list of pairs) by the road: one connection
    string, or keywords."""
    if road == "keyword":
        return interbase.connect(**{KEYWORDS.get(key, key): value for key, value in keys})
    return interbase.connect(";".join(
        '%s="%s"' % (key, value.replace('"', '""')) for key, value in keys))


# Encryption options after a database's file, in each form a path takes:
# "{Q}" a port where nothing listens, "{D}" a temporary folder, "{S}" where
# the options stand.
OPTION_FORMS = {
    "URL": [("Database", "inet://127.0.0.1:{Q}/data/missing.fdb{S}")],
    "host/port:path": [("Database", "127.0.0.1/{Q}:data/missing.fdb{S}")],
    "Data Source and Port": [("Data Source", "127.0.0.1"), ("Port", "{Q}"),
                             ("Database", "data/missing.fdb{S}")],
    "local path": [("Database", "{D}/missing.fdb{S}")],
    "the ':' left out": [("Database", "dbhost{S}/data/x.gdb")],
}


@pytest.mark.parametrize("road", ["string", "keyword"])
@pytest.mark.parametrize("suffix", sorted(SUFFIXES))
@pytest.mark.parametrize("form", sorted(OPTION_FORMS))
def test_options_after_a_file_are_refused_and_never_shown(tmp_path, form, suffix, road):
    fill = {"Q": str(server_support._free_port()), "D": str(tmp_path), "S": SUFFIXES[suffix]}
    keys = [(key, value.format(**fill)) for key, value in OPTION_FORMS[form]]
    keys += [("User ID", "SYSDBA"), ("Password", "masterkey"), ("Client Library", client_library())]
    attaches = calls("isc_attach_database")
    with pytest.raises(interbase.OperationalError) as caught:
        connect(road, keys)
    assert MARK not in repr((str(caught.value), caught.value.args, vars(caught.value)))
    assert str(caught.value) == OPTIONS_UNREAD
    assert calls("isc_attach_database") == attaches
    assert list(tmp_path.iterdir()) == []


# The local file each protocol's path names where this client reads it as
# one, made in the working folder as a real database: refused naming
# Protocol, never opened.
LOCAL_FORMS = [
    ("NetBEUI", [("Data Source", "dbhost"), ("Protocol", "NetBEUI"), ("Database", "x.fdb")],
     "\\\\dbhost\\x.fdb"),
    ("NetBEUI", [("Data Source", "dbhost"), ("Port", "3052"), ("Protocol", "NetBEUI"),
                 ("Database", "x.fdb")], "\\\\dbhost@3052\\x.fdb"),
    ("NetBEUI", [("Data Source", "dbhost/3052"), ("Protocol", "NetBEUI"),
                 ("Database", "x.fdb")], "\\\\dbhost@3052\\x.fdb"),
    ("SPX", [("Data Source", "dbhost"), ("Protocol", "SPX"), ("Database", "x.fdb")],
     "dbhost@x.fdb"),
    # An IPv6 host: the client would look for the host "\\[".
    ("NetBEUI", [("Data Source", "::1"), ("Protocol", "NetBEUI"), ("Database", "x.fdb")],
     "\\\\[::1]\\x.fdb"),
]


@pytest.mark.parametrize("road", ["string", "keyword"])
@pytest.mark.parametrize("protocol, keys, file", LOCAL_FORMS,
                         ids=["%s %s" % (f[0], f[2]) for f in LOCAL_FORMS])
def test_a_path_this_client_reads_as_a_local_file_is_refused(tmp_path, monkeypatch, protocol,
                                                             keys, file, road):
    shutil.copyfile(make_database(), tmp_path / file)
    monkeypatch.chdir(tmp_path)
    attaches = calls("isc_attach_database")
    with pytest.raises(interbase.OperationalError) as caught:
        connect(road, keys + [("Client Library", client_library())]).close()
    assert str(caught.value) == not_reached(protocol)
    assert calls("isc_attach_database") == attaches


@pytest.mark.parametrize("road", ["string", "keyword"])
@pytest.mark.parametrize("version", ["ivIPv4", "ivIPv6", "ivIPBoth"])
def test_spx_takes_no_port_whatever_the_ip_version(road, version):
    port = server_support._free_port()
    keys = [("Data Source", "127.0.0.1"), ("Database", "who"), ("Port", str(port)),
            ("Protocol", "SPX"), ("IP Version", version), ("Client Library", client_library())]
    attaches = calls("isc_attach_database")
    with pytest.raises(interbase.OperationalError) as caught:
        connect(road, keys)
    assert str(caught.value) == (
        "Connection parameter can't be used: Port=%d (Protocol=SPX takes no port)" % port)
    assert calls("isc_attach_database") == attaches


# Values the module refuses naming the key, the marker in them never shown:
# a control character anywhere (where a trim would drop it at the end, too),
# a value past a parameter block item, a database path past the client's
# length.
@pytest.mark.parametrize("road", ["string", "keyword"])
@pytest.mark.parametrize("key, value, message", [
    ("Password", "ab\x01c" + MARK, control_in("Password")),
    ("Password", MARK + "\x01", control_in("Password")),
    ("Password", MARK + "\x00", control_in("Password", "null")),
    ("Role", "R\x7f" + MARK, control_in("Role")),
    ("Role", "R" + MARK + "\tX", control_in("Role")),
    ("Data Source", "127.0.0.1\x01" + MARK, control_in("{K}")),
    ("Data Source", "127.0.0.1/{Q}\x01", control_in("{K}")),
    ("User ID", MARK * 60, too_long("User ID", 300)),
    ("Password", MARK * 60, too_long("Password", 300)),
    ("Role", MARK * 60, too_long("Role", 300)),
    ("Data Source", MARK * 13107,
     "Invalid connection parameter or value: Data Source and Database (the database path is "
     "65547 bytes long; the client takes at most 32767)"),
])
def test_a_refused_value_names_its_key(road, key, value, message):
    port = server_support._free_port()
    value = value.replace("{Q}", str(port))
    keys = [("Database", "/data/x.fdb"), ("User ID", "SYSDBA"), ("Client Library",
                                                                  client_library())]
    keys = [(k, v) for k, v in keys if k != key] + [(key, value)]
    attaches = calls("isc_attach_database")
    with pytest.raises(interbase.OperationalError) as caught:
        connect(road, keys)
    # A key is named as given: the keyword road gives Data Source as Host.
    shown = "Host" if road == "keyword" and key == "Data Source" else key
    assert str(caught.value).replace("\r\n", "\n") == message.replace("{K}", shown)
    assert MARK not in repr((str(caught.value), caught.value.args, vars(caught.value)))
    assert calls("isc_attach_database") == attaches
