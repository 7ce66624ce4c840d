# Column names are read as the characters they are in the connection's set
# and compared case aside by Unicode's case folding, never by the process
# locale: on every set that can write them and every road that names a row's
# columns (SELECT, RETURNING, EXECUTE PROCEDURE, callproc), child
# interpreters under LC_ALL=C, C.UTF-8 and de_DE.UTF-8 (tools/deps.sh makes
# it) show the same names, each once, each value under its name, and a
# typecast by a name reaches that column alone. The names expected are the
# server's (each column described alone), renamed where Python's
# str.casefold() finds two of them alike; what a child found is in
# spawned_names.py.
import json
import os
import subprocess
import sys

import pytest

import interbase
import server_support
import spawned_names
from client_support import client_library, make_database

LOCALES = ["C", "C.UTF-8", "de_DE.UTF-8"]
CHILD = os.path.join(os.path.dirname(__file__), "spawned_names.py")
BOUND = 120  # seconds a child may take, a guard against a hang only


def start_child(locale, arguments=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k != "LANG"}
    env["LC_ALL"] = locale
    return subprocess.Popen([sys.executable, CHILD, json.dumps(arguments or {})], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finish_child(locale, child):
    out, err = child.communicate(timeout=BOUND)
    assert child.returncode == 0, err[-3000:]
    found = json.loads(out)
    # A missing locale leaves the child in "C": tools/deps.sh makes it.
    assert found["locale"] == locale, "the %s locale is missing" % locale
    return found["results"]


@pytest.fixture(scope="module", name="results")
def results_fixture():
    children = {locale: start_child(locale) for locale in LOCALES}
    return {locale: finish_child(locale, child) for locale, child in children.items()}


def expected_names(server):
    """The server's names, the first of those alike case aside keeping its
    name and the others numbered after theirs."""
    seen = {}
    shown = []
    for name in server:
        count = seen.get(name.casefold(), 0)
        shown.append(name if count == 0 else "%s_%d" % (name, count))
        seen[name.casefold()] = count + 1
    return shown


def faults(found):
    """What a child found that breaks the rule, per set, case and road."""
    wrong = []
    for case, roads in found.items():
        names = expected_names(roads["server"])
        values = list(range(1, len(names) + 1))
        for road in spawned_names.ROADS:
            got = roads[road]
            if got["names"] != names:
                wrong.append((case, road, "names", got["names"], names))
            if got["row"] != values:
                wrong.append((case, road, "row", got["row"]))
            if road != "callproc" and got["items"] != sorted(map(list, zip(names, values))):
                wrong.append((case, road, "dictionary row", got["items"]))
            casts = [["str" if j == i else "int" for j in values] for i in values]
            if got["casts"] != casts:
                wrong.append((case, road, "typecasts", got["casts"]))
    return wrong


def test_names_are_the_same_under_every_locale(results):
    assert results["C"] == results["C.UTF-8"]
    assert results["C"] == results["de_DE.UTF-8"]


def unread(found):
    """The sets and cases that should have been read and were not."""
    wanted = ["%s: case alone" % kind for kind in spawned_names.SETS]
    wanted += ["%s: %s" % (kind, case) for case in spawned_names.CASES
               for kind in ("UTF8", "NONE", "Use Unicode=True", "GB18030")]
    # Each set's own letters, where it has them.
    wanted += ["%s: %s" % (kind, case) for kind in ("WIN1252", "ISO8859_1")
               for case in ("accented, case aside", "accented, one byte long", "sharp s")]
    wanted += ["%s: Cyrillic letters" % kind
               for kind in ("WIN1251", "DOS866", "SJIS_0208", "EUCJ_0208")]
    wanted += ["%s: CJK" % kind for kind in ("SJIS_0208", "EUCJ_0208")]
    return [key for key in wanted if key not in found]


@pytest.mark.parametrize("locale", LOCALES)
def test_each_name_is_its_own_on_every_set_and_road(results, locale):
    assert unread(results[locale]) == []
    assert faults(results[locale]) == []


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("names.fdb")


# Over TCP, a set of each kind: the names are those of the embedded engine.
def test_over_tcp(server, results):
    sets = ["WIN1252", "SJIS_0208", "UTF8"]
    child = start_child("C", {"database": server.db, "sets": sets,
                              "user": [server_support.USER, server_support.PASSWORD]})
    found = finish_child("C", child)
    assert faults(found) == []
    assert found == {key: value for key, value in results["C"].items()
                     if key.split(":")[0] in sets}


# On NONE the server hands over an alias's bytes as they were written: a byte
# that is no UTF-8 reads as its escape, as in values, so two such names stay
# two, each value under its own, and a typecast by one reaches it alone.
def test_bytes_that_are_no_utf8_name_their_own_column():
    con = interbase.connect("Database=%s;Client Library=%s" % (make_database("escapes"),
                                                                client_library()))
    try:
        sql = b'SELECT 1 AS "a\xff", 2 AS "a\xfe", 3 AS "A\xff" FROM RDB$DATABASE'
        cur = con.cursor()
        cur.execute(sql)
        assert [d[0] for d in cur.description] == ["a\udcff", "a\udcfe", "A\udcff_1"]
        cur.rowtype = "dict"
        cur.execute(sql)
        assert cur.fetchone() == {"a\udcff": 1, "a\udcfe": 2, "A\udcff_1": 3}
        cur.addtypecast("a\udcfe", str)
        cur.rowtype = "tuple"
        cur.execute(sql)
        assert cur.fetchone() == (1, "2", 3)
    finally:
        con.close()


# A name of escapes is never a name of characters: on every set, a typecast
# named by escapes whose bytes spell another character's UTF-8 (C3 AE is
# "\xee", C5 BF is U+017F, which folds to "s") reaches only a column whose
# name the server describes as those very escapes, and a dictionary row keeps
# such a column apart from the character's. Each case: a connection set, its
# columns' names (bytes in the set where a name holds a byte the set reads no
# character from: given as a str, the escape is refused on a connection in a
# named set, and on NONE the server keeps an alias's bytes as written), and
# the names typecasts go by, each a cursor's in turn. A single-byte set's
# server drops such bytes from an alias: what it names the column is what is
# expected. On a connection in a named set, where the server describes no
# name holding such a byte, a typecast named by an escape is refused, naming
# it, as the escape is in a statement's text.
ESCAPE_CASES = {
    "ISO8859_3, escapes spelling a letter": (
        "ISO8859_3", [b"\xee", b"S", b"\xc3\xae"], ["\udcc3\udcae", "\xee", "\xce"]),
    "ISO8859_8, escapes spelling a letter folding to s": (
        "ISO8859_8", [b"S", b"s2", b"\xc5\xbf"], ["\udcc5\udcbf", "s"]),
    "WIN1252, escapes and letters": (
        "WIN1252", [b"\xc3\xae", b"\xee", b"\x81\x8d"], ["\udc81\udc8d", "\xc3\xae", "\xee"]),
    "SJIS_0208, escapes spelling a sign": (
        "SJIS_0208", ["\uff21", "\u30a2"], ["\udcf0\udca0\udc80\udc80", "\uff41"]),
    "NONE, escapes and the letter they spell": (
        "NONE", [b"\xc3", b"\xae", b"\xc3\xae", b"\xed\xb3\xbf", b"\xff", b"\xc3\xbf"],
        ["\udcc3", "\udcae", "\xee", "\udced\udcb3\udcbf", "\udcff", "\xff", "\u0178"]),
    "NONE, escapes spelling a letter folding to s": (
        "NONE", [b"S", b"\xc5", b"\xbf"], ["\udcc5", "\udcbf", "\u017f"]),
    "UTF8, a letter": ("UTF8", ["\xee", "S"], ["\xee", "s"]),
    "Use Unicode, a letter": ("Use Unicode=True", ["\xee", "S"], ["\xee", "s"]),
}
ESCAPE_ROADS = ("select", "returning")


def escape_statement(road, columns):
    """A statement of the road naming its columns, in the kind of text they
    are (str or bytes)."""
    text = (lambda part: part.encode()) if isinstance(columns[0], bytes) else str
    if road == "select":
        parts = [text("%d AS " % (i + 1)) + text('"') + c + text('"') for i, c in enumerate(columns)]
        return text("SELECT ") + text(", ").join(parts) + text(" FROM RDB$DATABASE")
    parts = [text("ID + %d AS " % i) + text('"') + c + text('"') for i, c in enumerate(columns)]
    return text("INSERT INTO NE (ID) VALUES (1) RETURNING ") + text(", ").join(parts)


def escape_row(con, road, columns, cast=None, rowtype="tuple"):
    cur = con.cursor()
    try:
        cur.rowtype = rowtype
        if cast is not None:
            cur.addtypecast(cast, str)
        cur.execute(escape_statement(road, columns))
        return cur.fetchone(), [d[0] for d in cur.description]
    finally:
        cur.close()


def escape_faults(database, user=None):
    """What breaks the rule, per case, road and typecast name."""
    made = spawned_names.connect(database, "UTF8", user)
    made.cursor().execute("CREATE TABLE NE (ID INTEGER)")
    made.commit()
    made.close()
    wrong = []
    for case, (kind, columns, casts) in ESCAPE_CASES.items():
        con = spawned_names.connect(database, kind, user)
        try:
            # The server's name of each column: what it describes of it alone.
            server = [escape_row(con, "select", [c])[1][0] for c in columns]
            names = expected_names(server)
            values = list(range(1, len(columns) + 1))
            for road in ESCAPE_ROADS:
                row, shown = escape_row(con, road, columns)
                if (list(row), shown) != (values, names):
                    wrong.append((case, road, "row", list(row), shown, names))
                items = sorted(escape_row(con, road, columns, rowtype="dict")[0].items())
                if items != sorted(zip(names, values)):
                    wrong.append((case, road, "dictionary row", items))
                for cast in casts:
                    if kind != "NONE" and any("\udc80" <= c <= "\udcff" for c in cast):
                        try:
                            escape_row(con, road, columns, cast)
                            wrong.append((case, road, "typecast taken", cast))
                        except interbase.OperationalError as error:
                            if "in the typecast name '%s'" % ascii(cast)[1:-1] not in str(error):
                                wrong.append((case, road, "typecast", cast, str(error)))
                        continue
                    kinds = spawned_names.kinds(escape_row(con, road, columns, cast)[0])
                    expected = ["str" if n.casefold() == cast.casefold() else "int" for n in server]
                    if kinds != expected:
                        wrong.append((case, road, "typecast", cast, kinds, expected))
        finally:
            con.close()
    return wrong


def test_a_name_of_escapes_is_never_a_name_of_characters():
    assert escape_faults(make_database("name_escapes")) == []


def test_a_name_of_escapes_over_tcp(server):
    assert escape_faults(server.db, [server_support.USER, server_support.PASSWORD]) == []


# Where an escape's byte would read back as another character (UTF-8 reads C3
# AE as "\xee") the typecast's name is refused, naming it, rather than read as
# the character's name.
@pytest.mark.parametrize("kind", ["UTF8", "NONE", "Use Unicode=True"])
def test_a_name_of_escapes_spelling_a_character_is_refused(kind):
    con = spawned_names.connect(make_database(), kind)
    try:
        cur = con.cursor()
        with pytest.raises(interbase.Error, match=r"typecast name '\\udcc3\\udcae'"):
            cur.addtypecast("\udcc3\udcae", str)
        cur.execute('SELECT 1 AS "\xee" FROM RDB$DATABASE')
        assert cur.fetchone() == (1,)
    finally:
        con.close()


# A parameter's name is read as a column's is: a key of escapes whose bytes
# spell a marker's name in UTF-8 names no parameter.
@pytest.mark.parametrize("kind, marker, key, found", [
    ("ISO8859_3", "\xee", "\udcc3\udcae", False),
    ("ISO8859_3", "\xee", "\xee", True),
    ("ISO8859_8", "s", "\udcc5\udcbf", False),
    ("ISO8859_8", "s", "S", True),
])
def test_a_key_of_escapes_is_never_a_parameter_of_characters(kind, marker, key, found):
    con = spawned_names.connect(make_database(), kind)
    try:
        cur = con.cursor()
        sql = "SELECT CAST(:%s AS INTEGER) FROM RDB$DATABASE" % marker
        if found:
            cur.execute(sql, {key: 5})
            assert cur.fetchone() == (5,)
        else:
            with pytest.raises(interbase.OperationalError) as caught:
                cur.execute(sql, {key: 5})
            assert str(caught.value) == "parameter `%s` not found" % ascii(key)[1:-1]
    finally:
        con.close()


# A refusal naming a parameter of escapes shows each escape as the caller
# writes it ("\udcc3"), whether the name comes from the statement's marker
# or from the dictionary's key: never the bytes of its form read as text. On
# a connection in a named set such a marker stands only in a statement given
# as bytes (given as a str, the escape is refused before anything is sent).
@pytest.mark.parametrize("kind", ["ISO8859_3", "NONE"])
@pytest.mark.parametrize("markers, params, message", [
    ([":x\udcc3"], {"x\udcc3": 1, "X\udcc3": 2},
     "parameter `x\\udcc3` is given twice, as `x\\udcc3` and `X\\udcc3`"),
    ([":x\udcc3", ":X\udcc3"], {"x\udcc3": 1},
     "parameter names `x\\udcc3` and `X\\udcc3` differ only in case"),
    ([":x\udcc3"], {"y\udcc3": 1}, "parameter `y\\udcc3` not found"),
], ids=["given twice", "differ only in case", "not found"])
def test_a_refused_parameter_name_shows_its_escapes(kind, markers, params, message):
    con = spawned_names.connect(make_database(), kind)
    try:
        sql = "SELECT %s FROM RDB$DATABASE" % ", ".join(
            "CAST(%s AS INTEGER)" % m for m in markers)
        if kind != "NONE":
            sql = sql.encode({"ISO8859_3": "iso8859-3"}[kind], "surrogateescape")
        with pytest.raises(interbase.OperationalError) as caught:
            con.cursor().execute(sql, params)
        assert str(caught.value) == message
    finally:
        con.close()
