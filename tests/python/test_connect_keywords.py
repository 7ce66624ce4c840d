# A connect() keyword is the value given, or refused: None is the key not
# given; a str is the same text in the connection string; an int for a
# number key and a bool for a switch are taken as that text; anything else
# (bytes, a float, an int for a switch, a bool for a number, an object) is
# refused naming the key and the type, before anything is sent. Names and
# values that UTF-8 cannot write (a lone surrogate) and keys holding control
# characters are refused with the module's own error, showing them escaped;
# a key is named only up to its first ";" or "=", its comments hidden, so a
# quote in it never shows the entries after it.

import pytest

import interbase
from client_support import client_library, make_database
from conftest import remembered

IB_TEST_ATTACH_PATH = 0
IB_TEST_DPB = 1

NUMBER, SWITCH, TEXT = "number", "switch", "text"

# Every key of the README's table by a keyword name, its kind, and a str
# value it takes.
KEYS = [
    ("Host", TEXT, ""),
    ("Port", NUMBER, "3050"),
    ("Database", TEXT, None),  # the test's database
    ("User", TEXT, "SYSDBA"),
    ("Password", TEXT, "secret"),
    ("Role", TEXT, "R1"),
    ("CharacterSet", TEXT, "UTF8"),
    ("UseUnicode", SWITCH, "True"),
    ("SQLDialect", NUMBER, "1"),
    ("ClientLibrary", TEXT, None),  # the stand-in
    ("Protocol", TEXT, "TCP"),
    ("IPVersion", TEXT, "ivIPBoth"),
    ("WireCompression", SWITCH, "True"),
    ("UseSSL", SWITCH, "False"),
    ("SSLServerPublicFile", TEXT, "server.pem"),
    ("SSLServerPublicPath", TEXT, "/tmp"),
    ("SSLClientCertFile", TEXT, "client.pem"),
    ("SSLClientPassPhraseFile", TEXT, "phrase.txt"),
    ("SSLClientPassPhrase", TEXT, "phrase"),
    ("Autocommit", SWITCH, "False"),
    ("TimeKind", TEXT, "UTC"),
    ("DisablePooling", SWITCH, "True"),
    ("PoolId", NUMBER, "7"),
]


class Opaque:
    """An object whose text is not the module's to ask for."""

    def __str__(self):
        raise AssertionError("str() of a keyword's value was asked")


class Number(int):
    """An int whose own text is not its digits."""

    def __str__(self):
        raise AssertionError("str() of a keyword's value was asked")

    __repr__ = __str__


@pytest.fixture(scope="module", name="database")
def database_fixture():
    return make_database("keywords")


@pytest.fixture(name="remember", autouse=True)
def remember_fixture(monkeypatch):
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")


def outcome(*args, **keywords):
    """What connect() does: the connection's text, settings and the block it
    attached with, or the error it raised."""
    try:
        con = interbase.connect(*args, **keywords)
    except interbase.Error as error:
        return type(error), str(error)
    try:
        return (con.connectstring, con.autocommit, con.pool_id, con.pooled,
                remembered(IB_TEST_DPB))
    finally:
        con.close()


def keywords_with(database, key, value):
    """The test's database and client library, with key set to value."""
    keywords = {"Database": database, "ClientLibrary": client_library()}
    keywords[key] = value
    return keywords


def typed_values(kind, text):
    """Values of other types than str for a key of kind whose str value is
    text: (value, True where it stands for text, False where refused)."""
    return [(b"x", False), (float(len(text)), False), (Opaque(), False),
            (int(text) if kind == NUMBER else 1, kind == NUMBER),
            (Number(int(text)) if kind == NUMBER else Number(1), kind == NUMBER),
            (text == "True" if kind == SWITCH else True, kind == SWITCH)]


def type_refusal(key, kind, value):
    taken = {NUMBER: "a str or an int", SWITCH: "a str or a bool", TEXT: "a str"}[kind]
    return "Invalid connection parameter type: %s takes %s, not %s" % (
        key, taken, type(value).__name__)


@pytest.mark.parametrize("key, kind, text", KEYS, ids=[k[0] for k in KEYS])
def test_every_keyword_by_the_type_of_its_value(database, key, kind, text):
    text = text if text is not None else keywords_with(database, "X", "")[key]
    # None: the key is not given.
    without = keywords_with(database, key, None)
    del without[key]
    assert outcome(**keywords_with(database, key, None)) == outcome(**without)
    # A str: the same text in a connection string.
    keywords = keywords_with(database, key, text)
    as_str = outcome(**keywords)
    assert as_str == outcome(";".join("%s=%s" % pair for pair in keywords.items()))
    assert "Invalid connection parameter type" not in str(as_str)
    for value, stands_for_text in typed_values(kind, text):
        if stands_for_text:
            assert outcome(**keywords_with(database, key, value)) == as_str, type(value)
            continue
        # Refused before anything is sent: no attach is made, not even of
        # another database.
        attached = remembered(IB_TEST_ATTACH_PATH)
        keywords = keywords_with(database, key, value)
        if key != "Database":
            keywords["Database"] = database + ".other"
        with pytest.raises(interbase.OperationalError) as caught:
            interbase.connect(**keywords)
        assert str(caught.value) == type_refusal(key, kind, value)
        assert remembered(IB_TEST_ATTACH_PATH) == attached


def test_a_secret_of_another_type_is_refused_without_showing_it(database):
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(Database=database, Password=b"hunter2")
    assert "hunter2" not in str(caught.value)


def test_a_key_unknown_is_refused_as_unknown_whatever_its_value(database):
    attached = remembered(IB_TEST_ATTACH_PATH)
    for value in ("red", 5, True, b"red", None):
        with pytest.raises(interbase.OperationalError) as caught:
            interbase.connect(Database=database, ClientLibrary=client_library(), Colour=value)
        assert str(caught.value) == "Connection parameter name is unknown: Colour"
        assert remembered(IB_TEST_ATTACH_PATH) == attached
    # None leaves out a name the module drops when empty, as it does "".
    for value in (None, ""):
        interbase.connect(Database=database, ClientLibrary=client_library(), dsn=value).close()


# ---- what UTF-8 cannot write, and control characters ----

def test_names_and_values_holding_a_lone_surrogate_are_refused_escaped(database):
    with pytest.raises(interbase.ProgrammingError) as caught:
        interbase.connect(Database=database, **{"Us\udc80er": "x"})
    assert str(caught.value) == ("invalid param name: Us\\udc80er (it holds '\\udc80' at "
                                 "position 2, a lone surrogate UTF-8 cannot write)")
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(Database=database, Password="se\ud800cret")
    assert str(caught.value) == (
        "the value of the connection parameter Password holds a lone surrogate ('\\ud800' "
        "at position 2), which UTF-8 cannot write; nothing was sent")
    text = "Database=%s;Role=R\udfff" % database
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(text)
    assert str(caught.value) == (
        "the connection string holds a lone surrogate ('\\udfff' at position %d), which "
        "UTF-8 cannot write; nothing was sent" % text.index("\udfff"))


@pytest.mark.parametrize("name, shown", [("Us\x01er", "Us\\x01er"), ("Us\ner", "Us\\x0aer"),
                                         ("U\x1fser ID", "U\\x1fser ID"),
                                         ("User\x7f", "User\\x7f"),
                                         ('"U\x02"', '"U\\x02"')])
def test_a_control_character_inside_a_connection_string_key_is_named(database, name, shown):
    for text in ("%s=x;Database=%s" % (name, database), "Database=%s;%s=x" % (database, name)):
        with pytest.raises(interbase.OperationalError) as caught:
            interbase.connect(text)
        assert str(caught.value) == "invalid param name: " + shown


@pytest.mark.parametrize("text, name", [
    # A control character after "=" is a value's: inside a comment, past a
    # ";" the comment holds, it is still the value's, and so never shown.
    ("Database=%s;Password=se/*;cr\tet*/", None),
    ("Password=/*x;se\x01cret*/;Database=%s", None),
    ("Database=%s;Password=se/*;cr\x01et", None),
    ("Database=%s;Password=secr\x01et", None),
    # In a key, the key is named up to its "=", never what follows; a
    # comment in it, which may hold anything, shows as "/*...*/".
    ("Database=%s;Us\x01er=secret", "invalid param name: Us\\x01er"),
    ("Database=%s;Us/*\x01*/er=secret", "Connection parameter name is unknown: Us/*...*/er"),
])
def test_a_control_character_never_shows_a_value(database, text, name):
    text %= database
    try:
        interbase.connect(text).close()
    except interbase.Error as error:
        shown = str(error)
        words = shown.replace("Database", "").replace("parameter", "")
        assert "cr" not in words and "et" not in words, shown
        if name is not None:
            assert shown == name
    else:
        assert name is None


OPEN_QUOTE = "A double quote is not closed in the value of the connection parameter Password"


# A double quote left open would take every entry after it into its value,
# and a comment may hold anything: refused before anything is sent, naming
# the key, never a value or a comment's words.
@pytest.mark.parametrize("text, message", [
    ('Password="S3CR;et;Database=%s', OPEN_QUOTE),
    ('Database=%s;Password="hunter2', OPEN_QUOTE),
    ('Database=%s;Password=hun"ter2', OPEN_QUOTE),
    ('Database=%s;"Pass;word=hunter2',
     'A double quote is not closed in the connection parameter name "Pass'),
    ("Database=%s;Role=/*;Password=hunter2",
     "A comment is not closed in the value of the connection parameter Role"),
    ("Database=%s;/* Password=hunter2 */Colour=x",
     "Connection parameter name is unknown: /*...*/Colour"),
    ("Database=%s;Colour /*;Password=hunter2", "Connection parameter name is unknown: Colour /*..."),
    ("Database=%s;SQLDialect=3/* Password=hunter2 */x",
     "Invalid connection parameter or value:\n  SQLDialect\n"
     "not an integer: the value is 1 to 3"),
    # A set refused by the module itself (no codec) is named by its key.
    ("Database=%s;Character Set=UTF8 /* Password=hunter2 */",
     "text cannot be written in the connection character set that Character Set names: the "
     "module has no codec for it (name another set: UTF8 holds every character)"),
])
def test_an_open_quote_or_a_comment_never_shows_a_value(database, text, message):
    attached = remembered(IB_TEST_ATTACH_PATH)
    with pytest.raises(interbase.OperationalError) as caught:
        interbase.connect(text % database)
    shown = str(caught.value).replace("\r\n", "\n")
    assert shown == message
    assert "hunter2" not in shown and "S3CR" not in shown
    assert remembered(IB_TEST_ATTACH_PATH) == attached


# A double quote in a key opens a string that runs over ";" and "=" to the
# next quote: the key is named up to its first ";" or "=", never with its
# value or the entries after it, and a comment in a key (a keyword's name
# too) never shows, whatever quotes surround it.
@pytest.mark.parametrize("text, keywords, message", [
    ('Database=%s;Us"er=SYSDBA;Password=hunter2;Role="r', {},
     'Connection parameter name is unknown: Us"er'),
    ('Database=%s;User=SYSDBA;Pass"word=hunter2;"Role=r', {},
     'Connection parameter name is unknown: Pass"word'),
    ('Database=%s;User=SYSDBA;Pass"word=hunter2";Role=r', {},
     'Connection parameter name is unknown: Pass"word'),
    ('Database=%s;Us"er;Password=hunter2"=x;Us"er;Password=hunter2"=y', {},
     'Connection parameter can\'t be added twice: Us"er'),
    ('Database=%s;Us"/* Password=hunter2 */"er=x', {},
     'Connection parameter name is unknown: Us"/*...*/"er'),
    ("Database=%s", {'Us"er=SYSDBA;Password=hunter2;Role="r': "x"},
     'invalid param name: Us"er'),
    ("Database=%s", {"Us;Password=hunter2": "x"}, "invalid param name: Us"),
    ("Database=%s", {"/* Password=hunter2 */": "x"}, "invalid param name: /*...*/"),
    ("Database=%s", {"Us/*hunter2*/er": "x"}, "invalid param name: Us/*...*/er"),
    ("Database=%s", {"Us\udc80er;Password=hunter2": "x"},
     "invalid param name: Us\\udc80er (it holds '\\udc80' at position 2, a lone surrogate "
     "UTF-8 cannot write)"),
])
def test_a_quote_in_a_key_never_shows_what_follows_it(database, text, keywords, message):
    attached = remembered(IB_TEST_ATTACH_PATH)
    with pytest.raises(interbase.Error) as caught:
        interbase.connect(text % database, **keywords)
    assert str(caught.value) == message
    assert remembered(IB_TEST_ATTACH_PATH) == attached


def test_line_breaks_around_keys_are_taken(database):
    text = "Database=%s;\r\n  Client Library=%s;\n\tRole=\"R\";\n" % (
        database, client_library())
    con = interbase.connect(text)
    assert con.connectstring == text.strip()
    con.close()


# A control character in a value, in quotes too, is refused naming the key,
# as the keyword road's value (which comes quoted) is.
@pytest.mark.parametrize("road", ["string", "keyword"])
def test_a_control_character_in_quotes_is_refused_naming_the_key(database, road):
    with pytest.raises(interbase.OperationalError) as caught:
        if road == "string":
            interbase.connect("Database=%s;Client Library=%s;Role=\"R\x01\"" % (
                database, client_library()))
        else:
            interbase.connect("Database=%s;Client Library=%s" % (database, client_library()),
                              Role="R\x01")
    assert str(caught.value).replace("\r\n", "\n") == (
        "Invalid connection parameter or value:\n  Role\nthe value holds a control character")


@pytest.mark.parametrize("kind", [None, "NONE", "SJIS_0208", "WIN1252", "UTF8"])
def test_a_parameter_key_is_named_as_given(database, kind):
    text = "Database=%s;Client Library=%s" % (database, client_library())
    con = interbase.connect(text + (";Character Set=%s" % kind if kind else ""))
    cur = con.cursor()
    sql = "SELECT CAST(:A AS INTEGER) FROM RDB$DATABASE"
    for key in ("a\udc80", "\udc81b", "A\x01"):
        # Not found, or (where the set writes no such code) refused as a
        # value would be: named as given either way.
        with pytest.raises(interbase.OperationalError) as caught:
            cur.execute(sql, {key: 1})
        shown = key.encode("utf-8", "backslashreplace").decode().replace("\x01", "\\x01")
        assert shown in str(caught.value) and "\ufffd" not in str(caught.value)
    # SJIS_0208 takes 0x80 only as the first byte of a code of two, so there
    # the key is refused as a value of it would be (above).
    if kind in (None, "NONE"):
        with pytest.raises(interbase.OperationalError) as caught:
            cur.execute(sql, {"a\udc80": 1})
        assert str(caught.value) == "parameter `a\\udc80` not found"
    con.close()
