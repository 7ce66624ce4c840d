# What a child interpreter started by test_name_sets.py runs under the
# process locale it was given: columns named by each case of names, read on
# every connection set that can write them and every road that names a row's
# columns, and what the module made of them, as JSON on standard output.
# Kept apart from the test file, so that the child imports neither pytest nor
# Hypothesis.
import json
import locale
import sys

import interbase
from client_support import client_library, make_database

# Each case is a list of column names; the column at i holds i + 1.
CASES = {
    "accented, case aside": ["\u00e9", "\u00c9"],
    "accented, one byte long": ["\u00e9", "\u00f1", "\u00fc"],
    "Greek, final sigma": ["\u039b\u039f\u0393\u039f\u03a3", "\u03bb\u03bf\u03b3\u03bf\u03c2"],
    "Greek letters": ["\u03b1", "\u03b2", "\u0391"],
    "Cyrillic, case aside": ["\u0416\u0418\u0422\u042c", "\u0436\u0438\u0442\u044c"],
    "Cyrillic letters": ["\u0416", "\u0428", "\u0436"],
    "CJK": ["\u6f22", "\u5b57", "\u3042"],
    "dotted and dotless i": ["ID", "\u0131d", "\u0130D", "id"],
    "sharp s": ["stra\u00dfe", "STRASSE"],
    "case alone": ["Id", "iD", "ID"],
}

# Each connection set (a text holding "=" is an option) and the Python codec
# that tells which names it can write (the module refuses some more before
# sending: EUCJ_0208 has none of the codes Python's codec takes from JIS X
# 0212, so "é" is no name there).
SETS = {
    "WIN1252": "cp1252", "ISO8859_1": "latin-1", "WIN1250": "cp1250", "WIN1251": "cp1251",
    "DOS866": "cp866", "SJIS_0208": "shift_jis", "EUCJ_0208": "euc_jp", "GB18030": "gb18030",
    "UTF8": "utf-8", "NONE": "utf-8", "Use Unicode=True": "utf-8",
}

ROADS = ("select", "returning", "execute procedure", "callproc")


def connect(database, kind, user=None):
    text = "Database=%s;Client Library=%s" % (database, client_library())
    if user:
        text += ";User ID=%s;Password=%s" % tuple(user)
    text += ";" + (kind if "=" in kind else "Character Set=" + kind)
    return interbase.connect(text)


def writable(names, codec):
    try:
        for name in names:
            name.encode(codec)
    except UnicodeEncodeError:
        return False
    return True


def quoted(name):
    return '"%s"' % name


def prepare(database, user):
    """The table RETURNING writes to and a procedure per case, made through
    a UTF8 connection."""
    con = connect(database, "UTF8", user)
    cur = con.cursor()
    cur.execute("CREATE TABLE NT (ID INTEGER)")
    for at, names in enumerate(CASES.values()):
        outputs = ", ".join("%s INTEGER" % quoted(n) for n in names)
        sets = " ".join("%s = %d;" % (quoted(n), i + 1) for i, n in enumerate(names))
        cur.execute("CREATE PROCEDURE NP%d RETURNS (%s) AS BEGIN %s SUSPEND; END"
                    % (at, outputs, sets))
    con.commit()
    con.close()


def statement(road, at, names):
    columns = ", ".join("%d AS %s" % (i + 1, quoted(n)) for i, n in enumerate(names))
    if road == "select":
        return "SELECT %s FROM RDB$DATABASE" % columns
    if road == "returning":
        columns = ", ".join("ID + %d AS %s" % (i, quoted(n)) for i, n in enumerate(names))
        return "INSERT INTO NT (ID) VALUES (1) RETURNING %s" % columns
    return "EXECUTE PROCEDURE NP%d" % at


def row_of(con, road, at, names, cast=None, rowtype="tuple"):
    """The row a road gives, under a cursor's typecast of the name cast, with
    the names the cursor shows."""
    cur = con.cursor()
    cur.rowtype = rowtype
    if cast is not None:
        cur.addtypecast(cast, str)
    if road == "callproc":
        row = cur.callproc("NP%d" % at)
        shown = None
    else:
        cur.execute(statement(road, at, names))
        row = cur.fetchone()
        shown = [d[0] for d in cur.description]
    cur.close()
    return row, shown


def kinds(row):
    return [type(value).__name__ for value in row]


def read(con, at, names):
    """Per road: the names shown, the dictionary row's items, and the kinds
    of the values read under a typecast of each name in turn. The server's
    own name of each column is what it describes when that column is alone."""
    found = {"server": []}
    for name in names:
        try:
            found["server"].append(row_of(con, "select", 0, [name])[1][0])
        except interbase.OperationalError as error:
            # The server cannot hold the name in the set, or the module
            # refused to write it as the server would read another.
            if not any(refusal in str(error) for refusal in (
                    "Cannot transliterate", "cannot be written in the connection character set")):
                raise
            return None
    for road in ROADS:
        row, shown = row_of(con, road, at, names)
        if shown is None:
            # callproc's values are a tuple: the names a SELECT of them shows
            # are what a typecast goes by.
            shown = found["select"]["names"]
            items = None
        else:
            items = sorted(row_of(con, road, at, names, rowtype="dict")[0].items())
        casts = [kinds(row_of(con, road, at, names, cast=name)[0]) for name in shown]
        found[road] = {"names": shown, "row": list(row), "items": items, "casts": casts}
    return found


def main(database=None, sets=None, user=None):
    if database is None:
        database = make_database("names")
    prepare(database, user)
    results = {}
    for kind in sets or SETS:
        con = connect(database, kind, user)
        try:
            for at, (case, names) in enumerate(CASES.items()):
                found = read(con, at, names) if writable(names, SETS[kind]) else None
                if found is not None:
                    results["%s: %s" % (kind, case)] = found
        finally:
            con.close()
    return results


if __name__ == "__main__":
    # The whole locale the environment names, as a program that honours its
    # user's settings sets it (Python itself sets only LC_CTYPE).
    set_locale = locale.setlocale(locale.LC_ALL, "")
    arguments = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}
    json.dump({"locale": set_locale, "results": main(**arguments)}, sys.stdout)
