# Every character each set's Python codec writes, written through a
# connection in the set and read back through one in UTF8, against the
# server's own conversion (CAST) of the same character from UTF8 into the
# set and back: a character the module stores reads back as itself, and a
# character the server's conversion gives back is never refused; any other
# is refused before anything is sent, naming it. (The reverse, every code
# of each set read as the server reads it: test_charset_codes.py.)
import os
import re

import pytest

import interbase
from test_charset_roads import connect, kept, sets_db_fixture  # noqa: F401

# The Python codec the module writes each set in (UTF8 and UNICODE_FSS are
# written by the module's own UTF-8 encoder).
SET_CODECS = {
    "ASCII": "ascii", "DOS437": "cp437", "DOS737": "cp737", "DOS775": "cp775",
    "DOS850": "cp850", "DOS852": "cp852", "DOS857": "cp857", "DOS858": "cp858",
    "DOS860": "cp860", "DOS861": "cp861", "DOS862": "cp862", "DOS863": "cp863",
    "DOS864": "cp864", "DOS865": "cp865", "DOS866": "cp866", "DOS869": "cp869",
    "ISO8859_1": "latin-1", "ISO8859_2": "iso8859-2", "ISO8859_3": "iso8859-3",
    "ISO8859_4": "iso8859-4", "ISO8859_5": "iso8859-5", "ISO8859_6": "iso8859-6",
    "ISO8859_7": "iso8859-7", "ISO8859_8": "iso8859-8", "ISO8859_9": "iso8859-9",
    "ISO8859_13": "iso8859-13", "WIN1250": "cp1250", "WIN1251": "cp1251", "CYRL": "cp1251",
    "WIN1252": "cp1252", "WIN1253": "cp1253", "WIN1254": "cp1254", "WIN1255": "cp1255",
    "WIN1256": "cp1256", "WIN1257": "cp1257", "WIN1258": "cp1258", "KOI8R": "koi8_r",
    "KOI8U": "koi8_u", "TIS620": "cp874", "GB_2312": "gb2312", "GBK": "gbk",
    "SJIS_0208": "shift_jis", "EUCJ_0208": "euc_jp", "KSC_5601": "cp949", "BIG_5": "big5",
    "GB18030": "gb18030", "CP943C": "cp932"}

# Characters a value: as many as a VARCHAR of UTF8 holds four bytes each
# of, well within the 32765 bytes of a parameter.
CHUNK = 2000
# Every code point but the surrogates and the line feed, which stands
# between them below.
EVERY = [chr(c) for c in range(0x110000) if not 0xD800 <= c <= 0xDFFF and c != 0x0A]
EVERY_LINES = "\n".join(EVERY)


def written_by(codec):
    """Every character Python's codec writes: each is encoded alone
    between line feeds, which no codec here writes inside a code of
    another character, so a character it does not write leaves its piece
    empty."""
    pieces = EVERY_LINES.encode(codec, "ignore").split(b"\n")
    assert len(pieces) == len(EVERY)
    found = [c for c, piece in zip(EVERY, pieces) if piece]
    return found + ["\n"] if "\n".encode(codec) == b"\n" else found


def server_refuses(cur, charset, text):
    """The characters of text that the server's own conversion from UTF8
    into the set and back does not give back (where it refuses one, or
    gives another), from a CAST of the whole text and, where that fails, of
    each of its characters."""
    whole = ("SELECT CAST(CAST(CAST(? AS VARCHAR({n}) CHARACTER SET UTF8) AS VARCHAR({n}) "
             "CHARACTER SET {cs}) AS VARCHAR({n}) CHARACTER SET UTF8) FROM RDB$DATABASE")
    try:
        cur.execute(whole.format(n=CHUNK, cs=charset), (text,))
        if cur.fetchone()[0] == text:
            return set()
    except interbase.DatabaseError:
        pass
    each = ("EXECUTE BLOCK (T VARCHAR({n}) CHARACTER SET UTF8 = ?) RETURNS (I INTEGER) AS "
            "DECLARE C VARCHAR(1) CHARACTER SET UTF8; DECLARE S VARCHAR(1) CHARACTER SET {cs}; "
            "DECLARE N INTEGER; BEGIN N = CHAR_LENGTH(T); I = 1; WHILE (I <= N) DO BEGIN "
            "C = SUBSTRING(T FROM I FOR 1); "
            "BEGIN S = CAST(C AS VARCHAR(1) CHARACTER SET {cs}); "
            "IF (CAST(S AS VARCHAR(1) CHARACTER SET UTF8) IS DISTINCT FROM C) THEN SUSPEND; "
            "WHEN ANY DO SUSPEND; END I = I + 1; END END")
    cur.execute(each.format(n=CHUNK, cs=charset), (text,))
    return {text[i - 1] for i, in cur.fetchall()}


def module_writes(cur, table, charset, key, text):
    """Writes text through the module, leaving out each character it
    refuses (the refusal names it and its place): the characters refused,
    and the text stored at key."""
    refused = []
    message = re.compile(r"\(U\+([0-9A-F]{4,6})\) at position (\d+) cannot be written in the "
                         r"connection character set " + charset + "$")
    while True:
        try:
            cur.execute("INSERT INTO %s (K, V) VALUES (?, ?)" % table, (key, text))
            return refused, text
        except interbase.OperationalError as error:
            found = message.search(str(error))
            assert found, str(error)
            at = int(found.group(2))
            assert ord(text[at]) == int(found.group(1), 16)
            refused.append(text[at])
            text = text[:at] + text[at + 1:]


def read_back(ucur, table):
    """Each row's text read through UTF8, or None where the server cannot
    convert it."""
    ucur.execute("EXECUTE BLOCK RETURNS (K INTEGER, U VARCHAR({n}) CHARACTER SET UTF8) AS "
                 "BEGIN FOR SELECT K FROM {t} INTO :K DO BEGIN U = NULL; "
                 "BEGIN SELECT V FROM {t} WHERE K = :K INTO :U; WHEN ANY DO U = NULL; END "
                 "SUSPEND; END END".format(n=CHUNK, t=table))
    return dict(ucur.fetchall())


@pytest.mark.parametrize("charset", list(SET_CODECS))
def test_every_character_the_codec_writes_reads_back_or_is_refused(sets_db, charset):
    utf8 = kept(sets_db, "UTF8")
    database = sets_db + ";Character Set=" + charset
    con = interbase.connect(database)
    try:
        ucur, cur = utf8.cursor(), con.cursor()
        table = "W_" + charset
        cur.execute("CREATE TABLE %s (K INTEGER NOT NULL PRIMARY KEY, "
                    "V VARCHAR(%d) CHARACTER SET %s)" % (table, CHUNK, charset))
        con.commit()
        characters = written_by(SET_CODECS[charset])
        chunks = ["".join(characters[at:at + CHUNK])
                  for at in range(0, len(characters), CHUNK)]
        expected, wrong = {}, {}
        for key, text in enumerate(chunks):
            server = server_refuses(ucur, charset, text)
            refused, stored = module_writes(cur, table, charset, key, text)
            # Refused only where the server's conversion does not give the
            # character back either.
            needless = [c for c in refused if c not in server]
            if needless:
                wrong["refused %04X" % key] = " ".join("U+%04X" % ord(c) for c in needless)
            expected[key] = stored
        utf8.commit()
        con.commit()
        read = read_back(ucur, table)
        utf8.commit()
        for key, text in expected.items():
            back = read.get(key)
            if back != text:
                # Where the stored text first reads otherwise.
                at = next((i for i, (a, b) in enumerate(zip(text, back or ""))
                           if a != b), min(len(text), len(back or "")))
                wrong["stored %04X" % key] = "U+%04X at %d reads %r" % (
                    ord(text[at]) if at < len(text) else 0, at,
                    None if back is None else back[at:at + 2])
        assert wrong == {}
    finally:
        con.close()
        utf8.rollback()


# A character whose bytes the server would read back as another is refused
# on every road and into every kind of text, naming it, and nothing is
# stored: EUCJ_0208's characters of JIS X 0212, which Python writes as three
# bytes from 0x8F and the server reads as a code of two and a byte (alone,
# the server refused them; two of them were stored and read back as other
# characters), beside characters of other sets the server reads otherwise.
# (connection: the set, or NONE, whose values go in their column's set;
# the column's set; the text; where the refused character stands)
REFUSALS = [
    ("EUCJ_0208", "EUCJ_0208", "\u4e02\u4e02", 0),
    ("EUCJ_0208", "EUCJ_0208", "a\u4e02", 1),
    ("EUCJ_0208", "EUCJ_0208", "\u4e00\u00a6", 1),
    ("NONE", "EUCJ_0208", "\u4e02\u4e02", 0),
    ("SJIS_0208", "SJIS_0208", "ab~", 2),
    ("ISO8859_7", "ISO8859_7", "\u20ac", 0),
    # Escapes of bytes right before the character: a codec that maps
    # through a table refuses the run of them all from its first, which the
    # set holds; the character named is the one it cannot hold. (On NONE,
    # which writes in the column's set: a connection in the set is not told
    # the column, and refuses the escape first.)
    ("NONE", "WIN1252", "\udc81\u0100", 1),
    ("NONE", "WIN1252", "a\udc81\udc8d\u0100", 3),
    ("NONE", "ISO8859_7", "\u02bd\udcae\u4e00", 2),
    # So do the escaped codes of characters the server writes otherwise.
    ("TIS620", "TIS620", "\uf8c1\uf8c2\u4e00", 2),
]
KINDS = ["VARCHAR(40)", "CHAR(40)", "BLOB SUB_TYPE TEXT"]
_refusal_tables = iter(range(1, 1000000))


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("connection, charset, text, at", REFUSALS)
def test_a_character_read_back_otherwise_is_refused_on_every_road(sets_db, connection, charset,
                                                                   text, at, kind):
    table = "R%d" % next(_refusal_tables)
    column = "%s CHARACTER SET %s" % (kind, charset)
    utf8 = kept(sets_db, "UTF8")
    con = connect(sets_db, connection)
    try:
        ucur, cur = utf8.cursor(), con.cursor()
        ucur.execute("CREATE TABLE %s (K INTEGER, V %s)" % (table, column))
        ucur.execute("CREATE PROCEDURE P_%s (K INTEGER, V %s) AS "
                     "BEGIN INSERT INTO %s (K, V) VALUES (:K, :V); END" % (table, column, table))
        utf8.commit()
        insert = "INSERT INTO %s (K, V) VALUES (?, ?)" % table

        def row_by_row():
            os.environ["IB_GDS_SERVER"] = "interbase"
            try:
                cur.executemany(insert, [(3, "x"), (3, text)])
            finally:
                del os.environ["IB_GDS_SERVER"]

        roads = {
            "execute": lambda: cur.execute(insert, (1, text)),
            "executemany": lambda: cur.executemany(insert, [(2, "x"), (2, text)]),
            "executemany row by row": row_by_row,
            "callproc": lambda: cur.callproc("P_" + table, (4, text)),
            "RETURNING": lambda: cur.execute(insert + " RETURNING V", (5, text)),
        }
        where = "column" if connection == "NONE" else "connection"
        for road, write in roads.items():
            with pytest.raises(interbase.OperationalError) as raised:
                write()
            assert str(raised.value) == (
                "the character '%s' (U+%04X) at position %d cannot be written in the %s "
                "character set %s" % (text[at], ord(text[at]), at, where, charset)), road
            con.rollback()
        ucur.execute("SELECT COUNT(*) FROM %s" % table)
        assert ucur.fetchone() == (0,)
    finally:
        con.close()
        utf8.rollback()
