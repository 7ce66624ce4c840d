# Text that is no value on its way to the server: a statement's text (execute,
# executemany), a procedure's name (callproc) and a parameter's name (a key of
# a row given by name), given as a str (bytes are sent as they are:
# test_sent_text.py). Each is written in the connection's set by the
# encoder that writes values, under the same rule for the escape of a byte
# (U+DC80..U+DCFF, as the module reads a byte that is no text): written as
# its byte where that byte reads back as the escape (0xE7 on a NONE
# connection), else refused before anything is sent, with a value's class and
# message, naming the character and its place in the caller's str. A row
# type is a name that is never sent: one holding an escape names none.
import itertools
import re

import pytest

import interbase
from conftest import client_library, make_database

# No set named (NONE), UTF8, a set of one byte a character, and Use Unicode
# (UNICODE_FSS), with the set each names in a refusal.
KINDS = {None: "NONE (as UTF-8)", "UTF8": "UTF8", "WIN1252": "WIN1252",
         "Use Unicode=True": "UNICODE_FSS"}
# Sets whose codecs write some ASCII character otherwise, or not at all.
ASCII_KINDS = {"DOS864": "DOS864", "SJIS_0208": "SJIS_0208"}
# What the module reads of b'a\xe7b' in a NONE column: 0xE7 begins no UTF-8
# form before 'b'. WIN1252 reads 0xE7 as a character, and 0x81 as none.
ESCAPED = "a\udce7b"
# Blanks before a statement count in the place a refusal names.
LEAD = "  "
_ids = itertools.count(1)


def connect(database, kind):
    text = "Database=%s;Client Library=%s" % (database, client_library())
    if kind and "=" in kind:
        return interbase.connect(text + ";" + kind)
    return interbase.connect(text + (";Character Set=%s" % kind if kind else ""))


@pytest.fixture(scope="module", name="db")
def db_fixture():
    """A database whose table NT keeps the bytes sent into V, a procedure
    that writes into it, and a connection of each kind plus a reader."""
    database = make_database("names")
    cons = {kind: connect(database, kind) for kind in {**KINDS, **ASCII_KINDS}}
    cur = cons[None].cursor()
    cur.execute("CREATE TABLE NT (ID INTEGER, V VARCHAR(20) CHARACTER SET NONE)")
    cur.execute("CREATE PROCEDURE NT_ADD (ID INTEGER, V VARCHAR(20) CHARACTER SET NONE) AS "
                "BEGIN INSERT INTO NT (ID, V) VALUES (:ID, :V); END")
    cons[None].commit()
    cons["reader"] = connect(database, "UTF8")
    yield cons
    for con in cons.values():
        con.close()


def stored(db, ident):
    """The bytes of V in row ident as the server gives them (CAST to OCTETS),
    read through a connection of its own; None without the row."""
    reader = db["reader"]
    cur = reader.cursor()
    cur.execute("SELECT CAST(V AS VARCHAR(20) CHARACTER SET OCTETS) FROM NT WHERE ID = ?",
                (ident,))
    rows = cur.fetchall()
    reader.commit()
    return rows[0][0] if rows else None


def statement(ident, piece, marker=False):
    return "%sINSERT INTO NT (ID, V) VALUES (%s, '%s')" % (LEAD, "?" if marker else ident, piece)


# Each road: the text it gives holding piece (as str; positions are counted
# in it), how it runs that text on a cursor, and what the refusal names.
ROADS = {
    "execute": (lambda ident, piece: statement(ident, piece),
                lambda cur, text, ident: cur.execute(text), "the query"),
    "executemany": (lambda ident, piece: statement(ident, piece, True),
                    lambda cur, text, ident: cur.executemany(text, [(ident,)]), "the query"),
    "callproc": (lambda ident, piece: "NT_ADD" + piece,
                 lambda cur, text, ident: cur.callproc(text, (ident, "p")), "the procedure name"),
    "key": (lambda ident, piece: piece,
            lambda cur, text, ident: cur.execute("INSERT INTO NT (ID, V) VALUES (:id, 'k')",
                                                 {"id": ident, text: 1}),
            "the parameter name '%s'"),
}


def refused(kind, road, piece, index):
    """A value's refusal of piece[index], given as the road gives it: a
    function of the text given."""
    def message(text):
        where = ROADS[road][2]
        if "%s" in where:
            where %= text.encode("utf-8", "backslashreplace").decode()
        char = piece[index]
        shown = "" if 0xD800 <= ord(char) <= 0xDFFF else "'%s' " % char
        return ("^in %s, the character %s\\(U\\+%04X\\) at position %d cannot be written in "
                "the connection character set %s$" % (
                    re.escape(where), shown, ord(char), text.index(piece) + index,
                    re.escape({**KINDS, **ASCII_KINDS}[kind])))
    return interbase.OperationalError, message


# On NONE the escape is its byte: a statement holding it runs and stores it;
# a procedure's name or a key holding it is written, and names nothing (each
# named as given).
ON_NONE = {
    "execute": b"a\xe7b",
    "executemany": b"a\xe7b",
    "callproc": (interbase.OperationalError, "^Invalid procedure name: NT_ADDa\\\\udce7b "),
    "key": (interbase.OperationalError, "^parameter `a\\\\udce7b` not found$"),
}


def cases():
    table = [(kind, road, ESCAPED, ON_NONE[road] if kind is None else
              refused(kind, road, ESCAPED, 1)) for kind in KINDS for road in ROADS]
    # Escapes whose bytes would read back as another character ('é').
    misread = "\udcc3\udca9"
    table.append((None, "execute", misread, refused(None, "execute", misread, 0)))
    table.append((None, "key", misread, refused(None, "key", misread, 0)))
    # An escape of a byte WIN1252 reads no character from is that byte; a
    # character it does not hold is refused, named.
    for road in ("execute", "executemany"):
        table.append(("WIN1252", road, "a\udc81b", b"a\x81b"))
    # A procedure's name is refused named as given: the escape of a byte the
    # set shows no character for, a character it holds, a control character.
    for kind, piece, shown in [("WIN1252", "a\udc81b", "a\\\\udc81b"),
                               ("WIN1252", "\u00e9", "\u00e9"), ("UTF8", "\u00e9", "\u00e9"),
                               (None, "a\tb", "a\\\\x09b")]:
        table.append((kind, "callproc", piece,
                      (interbase.OperationalError, "^Invalid procedure name: NT_ADD%s " % shown)))
    table.append(("WIN1252", "execute", "a\u0416", refused("WIN1252", "execute", "a\u0416", 1)))
    table.append(("WIN1252", "callproc", "\u0416", refused("WIN1252", "callproc", "\u0416", 0)))
    # ASCII that a set writes otherwise: DOS864 has no '%', SJIS_0208's '~'
    # is no code of the server's.
    table.append(("DOS864", "execute", "a%b", refused("DOS864", "execute", "a%b", 1)))
    table.append(("SJIS_0208", "executemany", "a~b", refused("SJIS_0208", "executemany", "a~b", 1)))
    table.append(("SJIS_0208", "execute", "ab", b"ab"))
    # UNICODE_FSS holds no character beyond U+FFFF.
    beyond = "a\U0001F600"
    table.append(("Use Unicode=True", "execute", beyond,
                  refused("Use Unicode=True", "execute", beyond, 1)))
    return table


@pytest.mark.parametrize("kind, road, piece, expected", cases(),
                         ids=lambda v: repr(v) if isinstance(v, str) else "")
def test_text_that_is_no_value_is_written_or_refused_as_a_value(db, kind, road, piece, expected):
    con = db[kind]
    cur = con.cursor()
    give, run, _ = ROADS[road]
    ident = next(_ids)
    text = give(ident, piece)
    if isinstance(expected, bytes):
        run(cur, text, ident)
        con.commit()
        assert stored(db, ident) == expected
        return
    error, message = expected
    with pytest.raises(interbase.Error) as raised:
        run(cur, text, ident)
    assert isinstance(raised.value, error)
    message = message(text) if callable(message) else message
    assert re.search(message, str(raised.value)), str(raised.value)
    con.rollback()
    assert stored(db, ident) is None
    # The cursor goes on.
    cur.execute("SELECT 1 FROM RDB$DATABASE")
    assert cur.fetchall() == [(1,)]


def test_an_escape_names_a_marker_where_it_is_its_byte(db):
    """On NONE a marker's name may hold an escape: the key holding the same
    escape gives its value."""
    con = db[None]
    ident = next(_ids)
    con.cursor().execute("INSERT INTO NT (ID, V) VALUES (:id, :v\udce7)",
                         {"id": ident, "V\udce7": "named"})
    con.commit()
    assert stored(db, ident) == b"named"


@pytest.mark.parametrize("kind", list(KINDS))
def test_a_row_type_holding_an_escape_names_none(db, kind):
    cur = db[kind].cursor()
    for name in ("tu\udce7ple", "\udce7"):
        with pytest.raises(interbase.ProgrammingError, match="^invalid row type$"):
            cur.rowtype = name
    assert cur.rowtype is tuple
    cur.rowtype = " Dict "
    assert cur.rowtype is dict


# A statement's text is encoded once and its bytes kept with the cursor: the
# same text again (that str, or an equal new one) runs those bytes, another
# text its own, and a text refused before anything is sent leaves the kept
# one as it was.
@pytest.mark.parametrize("kind, pieces", [
    ("SJIS_0208", ("\u8868", "\u529f", "a~b")), ("WIN1252", ("\u00e9", "\u00e8", "a\u0416")),
    ("UTF8", ("\u00e9", "\u00e8", "a\udce7"))])
def test_each_statement_runs_its_own_text(db, kind, pieces):
    first, second, unwritable = pieces
    con = db[kind]
    cur = con.cursor()
    idents = []
    for piece in (first, second, first, unwritable, "".join([first]), second):
        ident = next(_ids)
        if piece == unwritable:
            with pytest.raises(interbase.OperationalError, match="cannot be written"):
                cur.execute(statement(ident, piece))
            continue
        cur.execute(statement(ident, piece))
        idents.append((piece, ident))
    con.commit()
    stores = [(piece, stored(db, ident)) for piece, ident in idents]
    assert [bytes_ for piece, bytes_ in stores if piece == first] == [stores[0][1]] * 3
    assert [bytes_ for piece, bytes_ in stores if piece == second] == [stores[1][1]] * 2
    assert stores[0][1] != stores[1][1]
