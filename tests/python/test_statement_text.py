# Text that is no value on its way to the server: a statement's text (execute,
# executemany), a procedure's name (callproc) and a parameter's name (a key of
# a row given by name), given as a str (bytes are sent as they are:
# test_sent_text.py). Each is written in the connection's set by the
# encoder that writes values, under the same rule for the escape of a byte
# (U+DC80..U+DCFF, as the module reads a byte that is no text) as a value
# whose set the module is not told: written as its byte where that byte
# reads back as the escape on a NONE connection (0xE7), refused on a
# connection in a named set (the server converts a literal's byte into the
# set of the column it reaches, U+0000 or U+FFFD in another, and cuts a name
# at it), else refused before anything is sent, with a value's class and
# message, naming the character and its place in the caller's str. A key is
# never sent: it keeps an escape whose byte reads back, naming a marker of a
# statement given as bytes. A row type is a name that is never sent: one
# holding an escape names none.
import ctypes
import itertools
import re

import pytest

import interbase
from conftest import client_library, make_database, stand_in

# No set named (NONE), UTF8, a set of one byte a character, and Use Unicode
# (UNICODE_FSS), with the set each names in a refusal.
KINDS = {None: "NONE (as UTF-8)", "UTF8": "UTF8", "WIN1252": "WIN1252",
         "Use Unicode=True": "UNICODE_FSS"}
# Sets whose codecs write some ASCII character otherwise, or not at all.
ASCII_KINDS = {"DOS864": "DOS864", "SJIS_0208": "SJIS_0208"}
# Named sets of codecs other than UTF-8, whose refusal of an escape in sent
# text says why: the set of what the text reaches is not told.
UNTOLD = {"WIN1252", "DOS864", "SJIS_0208"}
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
        untold = kind in UNTOLD and road != "key" and "\udc80" <= char <= "\udcff"
        return ("^in %s, the character %s\\(U\\+%04X\\) at position %d cannot be written in "
                "the connection character set %s%s$" % (
                    re.escape(where), shown, ord(char), text.index(piece) + index,
                    re.escape({**KINDS, **ASCII_KINDS}[kind]),
                    " \\(the server converts the escape's byte into the set of the column or "
                    "the name it reaches, .*\\)" if untold else ""))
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
    # An escape of a byte a named set reads no character from (0x81 in
    # WIN1252, 0x80 before an ASCII byte in SJIS_0208) is refused all the
    # same in sent text, the column it reaches untold; as a key, never sent,
    # it is that byte and names no marker here.
    for kind, piece in (("WIN1252", "a\udc81b"), ("SJIS_0208", "a\udc80b")):
        for road in ("execute", "executemany", "callproc"):
            table.append((kind, road, piece, refused(kind, road, piece, 1)))
        table.append((kind, "key", piece, (interbase.OperationalError,
                                           "^parameter `%s` not found$" % re.escape(
                                               ascii(piece)[1:-1]))))
    # A procedure's name is refused named as given: a character the set
    # holds, a control character.
    for kind, piece, shown in [("WIN1252", "\u00e9", "\u00e9"), ("UTF8", "\u00e9", "\u00e9"),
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


@pytest.mark.parametrize("kind, sql", [
    (None, "INSERT INTO NT (ID, V) VALUES (:id, :v\udce7)"),
    ("WIN1252", b"INSERT INTO NT (ID, V) VALUES (:id, :v\x81)"),
    ("SJIS_0208", b"INSERT INTO NT (ID, V) VALUES (:id, :v\x80b)")])
def test_an_escape_names_a_marker_where_it_is_its_byte(db, kind, sql):
    """A marker's name may hold an escape where its byte reads back as it:
    the key holding the same escape gives its value. On a connection in a
    named set such a marker stands in a statement given as bytes."""
    con = db[kind]
    ident = next(_ids)
    key = {None: "V\udce7", "WIN1252": "V\udc81", "SJIS_0208": "V\udc80b"}[kind]
    con.cursor().execute(sql, {"id": ident, key: "named"})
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


# ---- an escape in the statement's own text, the server as the oracle ----

# Each connection kind and its escape, 'a<escape>b', of a byte its set reads
# no character from (checked against the server below): 0xE7 before 'b' in
# UTF-8 (NONE, UTF8, Use Unicode), 0x81 in WIN1252, 0x80 in SJIS_0208 (one
# code with the 'b' after it); and the codec that writes the same statement
# as the bytes the module would send.
ESCAPE_KINDS = {
    None: ("a\udce7b", "utf-8"),
    "UTF8": ("a\udce7b", "utf-8"),
    "WIN1252": ("a\udc81b", "cp1252"),
    "SJIS_0208": ("a\udc80b", "shift_jis"),
    "Use Unicode=True": ("a\udce7b", "utf-8"),
}
# The columns a literal reaches: UTF8, NONE, and one of each named set.
TARGETS = {"U": "UTF8", "N": "NONE", "W": "WIN1252", "S": "SJIS_0208"}
# What the server may make of an escape's byte in another set.
SPOILT = [b"a\x00b", b"a\xef\xbf\xbd", b"a\xef\xbf\xbdb"]


@pytest.fixture(scope="module", name="edb")
def escapes_fixture():
    """A database with a table SE of a column of each target set, a
    procedure SE_<column> (ID, V of the column's set) inserting into it, and
    a table SEL holding, in each column that takes them, each kind's escape
    bytes and the bytes the server spoils them to (ID 1, 2, ...); a
    connection of each kind plus a reader."""
    database = make_database("statement_escapes")
    cons = {kind: connect(database, kind) for kind in ESCAPE_KINDS}
    cons["reader"] = connect(database, "UTF8")
    none = cons[None]
    cur = none.cursor()
    columns = ", ".join("%s VARCHAR(10) CHARACTER SET %s" % item for item in TARGETS.items())
    for table in ("SE", "SEL"):
        cur.execute("CREATE TABLE %s (ID INTEGER, %s)" % (table, columns))
    for column, charset in TARGETS.items():
        cur.execute("CREATE PROCEDURE SE_%s (ID INTEGER, V VARCHAR(10) CHARACTER SET %s) AS "
                    "BEGIN INSERT INTO SE (ID, %s) VALUES (:ID, :V); END"
                    % (column, charset, column))
    none.commit()
    values = sorted({text.encode(codec, "surrogateescape")
                     for text, codec in ESCAPE_KINDS.values()} | set(SPOILT))
    for ident, value in enumerate(values, 1):
        cur.execute("INSERT INTO SEL (ID) VALUES (?)", (ident,))
        none.commit()
        for column in TARGETS:
            try:
                cur.execute("UPDATE SEL SET %s = ? WHERE ID = ?" % column, (value, ident))
                none.commit()
            except interbase.DatabaseError:
                none.rollback()
    none.commit()
    yield cons
    for con in cons.values():
        con.close()


def se_stored(edb, ident, column):
    """The bytes of a column of SE in row ident, read through a connection
    of their own; None without the row or the value."""
    reader = edb["reader"]
    cur = reader.cursor()
    cur.execute("SELECT CAST(%s AS VARCHAR(40) CHARACTER SET OCTETS) FROM SE WHERE ID = ?"
                % column, (ident,))
    rows = cur.fetchall()
    reader.commit()
    return rows[0][0] if rows else None


def sel_holding(edb, column, data):
    """The IDs of SEL whose column holds exactly data, as the server gives
    them."""
    cur = edb["reader"].cursor()
    cur.execute("SELECT ID, CAST(%s AS VARCHAR(40) CHARACTER SET OCTETS) FROM SEL" % column)
    found = sorted(ident for ident, held in cur.fetchall() if held == data)
    edb["reader"].commit()
    return found


# Each road of the statement's own text: the statement holding text (for a
# row ident and a column), and what it gives back where it stores nothing
# ("rows": the IDs it finds; "name": its column's name). A marker's name
# takes the escape's bytes by the key holding it.
STATEMENT_ROADS = {
    "INSERT literal": ("INSERT INTO SE (ID, {column}) VALUES ({ident}, '{text}')", None),
    "UPDATE literal": ("UPDATE SE SET {column} = '{text}' WHERE ID = {ident}", None),
    "SELECT WHERE literal": ("SELECT ID FROM SEL WHERE {column} = '{text}' ORDER BY ID", "rows"),
    "EXECUTE PROCEDURE argument": ("EXECUTE PROCEDURE SE_{column} ({ident}, '{text}')", None),
    "EXECUTE BLOCK body": ("EXECUTE BLOCK AS BEGIN INSERT INTO SE (ID, {column}) "
                           "VALUES ({ident}, '{text}'); END", None),
    "parameter name": ("INSERT INTO SE (ID, {column}) VALUES (:id, :v{text})", None),
    "alias": ('SELECT 1 AS "{text}" FROM RDB$DATABASE', "name"),
}


def prepares():
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return gds.ibtest_calls(b"isc_dsql_prepare")


class Outcome:
    """What a road's statement did: "stored" (the column's bytes read back
    through another connection), "gives" (what the road gives back), or
    "refused" (the error, whether anything was prepared, and what is
    stored all the same); the statement as given."""

    def __init__(self, sql, what, value=None, error=None, prepared=False):
        self.sql, self.what, self.value = sql, what, value
        self.error, self.prepared = error, prepared

    def __repr__(self):
        return "%s %r %r" % (self.what, self.value, self.error)


def outcome(edb, kind, road, column, sent):
    """Runs the road's statement on the kind's connection, given as a str
    or (sent "bytes") as the bytes its set writes."""
    text, codec = ESCAPE_KINDS[kind]
    data = text.encode(codec, "surrogateescape")
    form, gives = STATEMENT_ROADS[road]
    con = edb[kind]
    cur = con.cursor()
    ident = next(_ids)
    if road == "UPDATE literal":
        cur.execute("INSERT INTO SE (ID) VALUES (?)", (ident,))
        con.commit()
    sql = form.format(text=text, ident=ident, column=column)
    args = [sql.encode(codec, "surrogateescape") if sent == "bytes" else sql]
    if ":v" in form:
        args.append({"id": ident, "v" + text: data})
    before = prepares()
    try:
        cur.execute(*args)
        back = None
        if gives == "rows":
            back = [row[0] for row in cur.fetchall()]
        elif gives == "name":
            back = cur.description[0][0]
        con.commit()
    except interbase.Error as error:
        prepared = prepares() != before
        con.rollback()
        return Outcome(sql, "refused", column and se_stored(edb, ident, column), error, prepared)
    if gives:
        return Outcome(sql, "gives", back)
    return Outcome(sql, "stored", se_stored(edb, ident, column))


def test_each_kind_reads_its_escape_from_the_byte(edb):
    """The premise: each kind's server reads the escape's byte as no
    character, which the module reads as the escape; the Unicode kinds
    refuse the byte."""
    for kind, (text, codec) in ESCAPE_KINDS.items():
        cur = edb[kind].cursor()
        sql = ("SELECT '%s' FROM RDB$DATABASE" % text).encode(codec, "surrogateescape")
        if codec == "utf-8" and kind is not None:
            with pytest.raises(interbase.DatabaseError):
                cur.execute(sql)
        else:
            assert cur.execute(sql).fetchall() == [(text,)]
        edb[kind].rollback()


@pytest.mark.parametrize("kind", ["WIN1252", "SJIS_0208"])
def test_the_server_spoils_a_literals_escape_in_another_set(edb, kind):
    """Why a named set refuses the escape in its text: the same statement
    sent as bytes stores U+0000 (or U+FFFD) in a UTF8 column."""
    found = outcome(edb, kind, "INSERT literal", "U", "bytes")
    assert found.what == "stored" and found.value in SPOILT


@pytest.mark.parametrize("road", list(STATEMENT_ROADS))
@pytest.mark.parametrize("kind", list(ESCAPE_KINDS), ids=str)
def test_an_escape_in_the_statements_text_is_stored_as_its_byte_or_refused(edb, kind, road):
    """On every kind, the text stores the escape's bytes (or gives back the
    rows holding them, or the name as given) or is refused with nothing
    stored; never U+0000 or U+FFFD. On NONE it runs as the same statement
    sent as bytes does; on a connection in a named set (and the Unicode
    kinds) it is refused before anything is sent, naming the escape and its
    place in the str given."""
    text, codec = ESCAPE_KINDS[kind]
    data = text.encode(codec, "surrogateescape")
    escape = next(c for c in text if "\udc80" <= c <= "\udcff")
    wrong = []
    for column in [None] if road == "alias" else list(TARGETS):
        found = outcome(edb, kind, road, column, "str")
        if found.what == "refused" and found.value is not None:
            wrong.append((column, "refused, yet stored", found))
        elif found.what == "stored" and found.value != data:
            wrong.append((column, "stored otherwise", found))
        elif found.what == "gives":
            expected = text if road == "alias" else sel_holding(edb, column, data)
            if found.value != expected:
                wrong.append((column, "gives otherwise", found, expected))
        if kind is None:
            oracle = outcome(edb, kind, road, column, "bytes")
            if (found.what, found.value) != (oracle.what, oracle.value):
                wrong.append((column, "otherwise than as bytes", found, oracle))
        elif found.what != "refused" or found.prepared:
            wrong.append((column, "not refused before anything is sent", found))
        elif not isinstance(found.error, interbase.OperationalError) or \
                "(U+%04X) at position %d " % (ord(escape), found.sql.index(escape)) \
                not in str(found.error):
            wrong.append((column, "refusal", found))
    assert wrong == []
