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
