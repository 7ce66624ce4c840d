# Every code of every set with a codec, read through a connection in the set
# and one of NONE and written back, against the server's own reading: each
# code the server reads as a character reads as that character and is
# written back as the code the server writes for it; a code the server reads
# no character from reads as the escapes "surrogateescape" makes of its bytes
# and is written back as the same bytes. Apart from the other text roads so
# that the two run side by side.
import pytest

import interbase
from test_charset_roads import SERVER_SETS, connect, kept, sets_db_fixture  # noqa: F401


def escaped(code, server):
    """A code the server reads no character from, as the module reads it:
    each byte from 0x80 the lone surrogate "surrogateescape" makes of it,
    each byte below as the set reads it alone."""
    return "".join(server[b] if b < 0x80 else chr(0xDC00 + b) for b in code)


def every_code(charset):
    """Every code of the set, by number: each byte and, in a set of several
    bytes a character, each byte from 0x80 followed by each byte from 0x20
    (a control code the server takes as no byte of a code of two)."""
    codes = {b: bytes([b]) for b in range(0x100)}
    if SERVER_SETS[charset] > 1:
        codes.update({256 + (lead - 128) * 256 + trail: bytes([lead, trail])
                      for lead in range(0x80, 0x100) for trail in range(0x20, 0x100)})
    return codes


def codes_block(charset, target):
    """A block that returns each code the set stores (the server refuses the
    others) as K (its number in every_code) and T, the code read in the set
    and converted to target (null where the server cannot convert it)."""
    two = SERVER_SETS[charset] > 1
    loop = ("I = 128; WHILE (I < 256) DO BEGIN J = 32; WHILE (J < 256) DO BEGIN "
            "K = 256 + (I - 128) * 256 + J; C = ASCII_CHAR(I) || ASCII_CHAR(J);"
            if two else "")
    tail = "J = J + 1; END I = I + 1; END" if two else ""
    one = ("BEGIN S = CAST(C AS VARCHAR(2) CHARACTER SET {cs}); "
           "BEGIN T = CAST(S AS VARCHAR(4) CHARACTER SET {target}); "
           "WHEN ANY DO T = NULL; END SUSPEND; WHEN ANY DO UNSTORED = K; END ")
    return ("EXECUTE BLOCK RETURNS (K INTEGER, T VARCHAR(4) CHARACTER SET {target}) AS "
            "DECLARE I INTEGER; DECLARE J INTEGER; DECLARE UNSTORED INTEGER; "
            "DECLARE C VARCHAR(2) CHARACTER SET OCTETS; "
            "DECLARE S VARCHAR(2) CHARACTER SET {cs}; BEGIN "
            "K = 0; WHILE (K < 256) DO BEGIN C = ASCII_CHAR(K); " + one + "K = K + 1; END "
            + loop + (one if two else "") + tail + " END").format(cs=charset, target=target)


def read_codes(con, charset, target):
    try:
        cur = con.cursor()
        cur.execute(codes_block(charset, target))
        return dict(cur.fetchall())
    finally:
        con.rollback()


def as_the_module_reads(codes, server):
    """What the module reads each stored code as, from the server's own
    reading: its character, or where the server reads none (U+FFFD, or NUL
    from a code that is not 0) the code's escapes. A code of two bytes that
    the server reads as two characters, or refuses to convert, reads as
    each of its bytes alone."""
    def one(k):
        text = server.get(k)
        if text is None or text == "\ufffd" or (text == "\x00" and codes[k] != b"\x00"):
            return escaped(codes[k], server)
        return text
    expected = {}
    for k, text in server.items():
        if len(codes[k]) == 2 and (text is None or len(text) == 2):
            first, second = codes[k]
            assert text is None or text == server.get(first, "\ufffd") + server[second]
            expected[k] = one(first) + one(second)
        else:
            expected[k] = one(k)
    return expected


@pytest.mark.parametrize("charset", [c for c in SERVER_SETS if c not in ("UTF8", "UNICODE_FSS")])
def test_every_code_reads_and_writes_back_as_the_server(sets_db, charset):
    codes = every_code(charset)
    utf8 = kept(sets_db, "UTF8")
    con = connect(sets_db, charset)
    try:
        # The server's own reading, converted to UTF8; the module's, through
        # a connection in the set and one of NONE (the column's set).
        server = read_codes(utf8, charset, "UTF8")
        expected = as_the_module_reads(codes, server)
        for connection in (charset, "NONE"):
            read = read_codes(con if connection == charset else kept(sets_db, "NONE"),
                              charset, charset)
            assert set(read) == set(server)
            wrong = {codes[k].hex(): (read[k], expected[k])
                     for k in read if read[k] != expected[k]}
            assert wrong == {}, connection
        written_back(charset, codes, expected, utf8, con, kept(sets_db, "NONE"))
    finally:
        con.close()
        utf8.rollback()


def written_back(charset, codes, expected, utf8, con, none):
    # Written back, each reading is stored as the same code, or where the
    # server itself writes the character as another code that it reads
    # alike (SJIS_0208's of trail byte 0x7F, read as those of 0x7E;
    # EUCJ_0208's 0x80 and a byte, read as ASCII; CP943C's duplicates), as
    # that code: a reading of characters through the set's connection, one
    # holding escapes through a connection of NONE, which writes in the
    # column's set (one in the set is not told the column, and refuses it).
    table = "W_" + charset
    ucur, cur = utf8.cursor(), con.cursor()
    ucur.execute("CREATE TABLE %s (K INTEGER NOT NULL PRIMARY KEY, "
                 "T VARCHAR(4) CHARACTER SET %s, S VARCHAR(4) CHARACTER SET UTF8)"
                 % (table, charset))
    utf8.commit()
    readings = sorted(expected.items())
    escaped = {k for k, text in readings if any(0xDC80 <= ord(c) <= 0xDCFF for c in text)}
    cur.executemany("INSERT INTO %s (K, T) VALUES (?, ?)" % table,
                    [(k, text) for k, text in readings if k not in escaped])
    con.commit()
    none.cursor().executemany("INSERT INTO %s (K, T) VALUES (?, ?)" % table,
                              [(k, text) for k, text in readings if k in escaped])
    none.commit()
    characters = [(text, k) for k, text in readings if k not in escaped]
    ucur.executemany("UPDATE %s SET S = ? WHERE K = ?" % table, characters)
    utf8.commit()
    ucur.execute("EXECUTE BLOCK RETURNS (K INTEGER, T VARCHAR(4) CHARACTER SET OCTETS, "
                 "S VARCHAR(4) CHARACTER SET OCTETS) AS "
                 "DECLARE U VARCHAR(4) CHARACTER SET UTF8; BEGIN "
                 "FOR SELECT K, CAST(T AS VARCHAR(4) CHARACTER SET OCTETS), S FROM %s "
                 "INTO :K, :T, :U DO BEGIN S = NULL; "
                 "BEGIN S = CAST(CAST(U AS VARCHAR(4) CHARACTER SET %s) "
                 "AS VARCHAR(4) CHARACTER SET OCTETS); WHEN ANY DO S = NULL; END "
                 "SUSPEND; END END" % (table, charset))
    stored = {k: (t, s) for k, t, s in ucur.fetchall()}
    utf8.commit()
    reading = {codes[k]: text for k, text in readings}
    wrong = {codes[k].hex(): (text, stored[k]) for k, text in readings
             if stored[k][0] != codes[k] and
             (stored[k][0] != stored[k][1] or reading.get(stored[k][1]) != text)}
    assert wrong == {}
    # A code read as escapes is no text of UTF8: refused before anything
    # is sent.
    unread = [text for k, text in readings if k in escaped]
    if unread:
        for writer, shown in ((ucur, "UTF8"), (cur, charset)):
            with pytest.raises(interbase.OperationalError,
                               match="cannot be written in the connection character set " +
                               shown):
                writer.execute("INSERT INTO %s (K, T) VALUES (-1, ?)" % table, (unread[0],))


_fixed_tables = iter(range(1, 1000000))


# Codes the module once read otherwise than the server, read through a
# connection in the set and one of NONE, and written back (read, modified,
# written) through each: the server's character where it reads one, written
# back as the code (or, for EUCJ_0208's 0xA1C0, as the server writes the
# backslash); else the escapes of the bytes, written back as the same bytes
# in the set and refused by UTF8 before anything is sent. (0x8F and a byte
# is one code of EUCJ_0208 that the server reads nothing from, which Python
# would read with the next byte.)
@pytest.mark.parametrize("charset, stored, server, text, written", [
    ("EUCJ_0208", b"\xa1\xc0", "\\", "\\", b"\\"),
    ("SJIS_0208", b"\x81\x7f", "\u00d7", "\u00d7", b"\x81\x7e"),
    ("SJIS_0208", b"\x81\x5f", "\\", "\\", b"\x81\x5f"),
    ("GBK", b"\xa1\x40", "\ue4c6", "\ue4c6", b"\xa1\x40"),
    ("GBK", b"\x80", "€", "€", b"\x80"),
    ("DOS857", b"\xe7\x87", "\x00ç", "\udce7ç", b"\xe7\x87"),
    ("DOS864", b"\xa6", "\x00", "\udca6", b"\xa6"),
    ("ISO8859_8", b"\xd7", "\x00", "\udcd7", b"\xd7"),
    ("EUCJ_0208", b"\x8e\xa1", "\ufffd", "\udc8e\udca1", b"\x8e\xa1"),
    ("EUCJ_0208", b"\x8f\xb0\xa1\xa1", "\ufffd\u3000", "\udc8f\udcb0\u3000", b"\x8f\xb0\xa1\xa1"),
    ("KSC_5601", b"\xa2\xe6", "\ufffd", "\udca2\udce6", b"\xa2\xe6"),
    ("BIG_5", b"\xa2\x40\xa2\x42", "\ufffd＼", "\udca2@＼", b"\xa2\x40\xa2\x42"),
])
def test_codes_read_and_written_back_as_the_server(sets_db, charset, stored, server, text,
                                                    written):
    # A table of its own: the kept connections have used those of the
    # other cases.
    table = "F%d_%s" % (next(_fixed_tables), charset)
    none = kept(sets_db, "default")
    utf8 = kept(sets_db, "UTF8")
    con = connect(sets_db, charset)
    try:
        ncur, ucur = none.cursor(), utf8.cursor()
        ucur.execute("RECREATE TABLE %s (K INTEGER, T VARCHAR(8) CHARACTER SET %s)"
                     % (table, charset))
        utf8.commit()
        ncur.execute("INSERT INTO %s (K, T) VALUES (1, ?)" % table, (stored,))
        none.commit()
        # The server's own reading: U+FFFD or NUL where it reads nothing.
        ucur.execute("SELECT T FROM %s" % table)
        assert ucur.fetchone() == (server,)
        utf8.commit()
        escapes = any(0xDC80 <= ord(c) <= 0xDCFF for c in text)
        for writer in (con, none):
            cur = writer.cursor()
            cur.execute("SELECT T FROM %s" % table)
            read = cur.fetchone()[0]
            assert read == text
            if escapes and writer is con:
                # Not told the column, the set's connection writes no
                # escape.
                with pytest.raises(interbase.OperationalError, match="cannot be written in the "
                                   "connection character set " + charset):
                    cur.execute("UPDATE %s SET T = ?" % table, (read,))
                writer.rollback()
                continue
            cur.execute("UPDATE %s SET T = ?" % table, (read,))
            cur.execute("SELECT CAST(T AS VARCHAR(8) CHARACTER SET OCTETS) FROM %s" % table)
            assert cur.fetchone()[0] == written
            writer.rollback()
        if escapes:
            with pytest.raises(interbase.OperationalError,
                               match="cannot be written in the connection character set UTF8"):
                ucur.execute("UPDATE %s SET T = ?" % table, (text,))
    finally:
        con.close()
        utf8.rollback()
        none.rollback()


# GB18030's codes of four bytes for the basic plane (from 0x81308130) and the
# first beyond it (from 0x90308130), read through the server and the
# module, and written back.
def test_four_byte_codes_of_gb18030_read_and_write_back_as_the_server(sets_db):
    block = ("EXECUTE BLOCK RETURNS (K BIGINT, T VARCHAR(4) CHARACTER SET {target}) AS "
             "DECLARE A INTEGER; DECLARE B INTEGER; DECLARE C INTEGER; DECLARE D INTEGER; "
             "DECLARE X VARCHAR(4) CHARACTER SET OCTETS; "
             "DECLARE S VARCHAR(4) CHARACTER SET GB18030; BEGIN "
             "FOR SELECT A FROM (SELECT 129 A FROM RDB$DATABASE UNION ALL "
             "SELECT 130 FROM RDB$DATABASE UNION ALL SELECT 131 FROM RDB$DATABASE UNION ALL "
             "SELECT 132 FROM RDB$DATABASE UNION ALL SELECT 144 FROM RDB$DATABASE) INTO :A DO "
             "BEGIN B = 48; WHILE (B < 58) DO BEGIN C = 129; WHILE (C < 255) DO BEGIN "
             "D = 48; WHILE (D < 58) DO BEGIN "
             "K = ((CAST(A AS BIGINT) * 256 + B) * 256 + C) * 256 + D; "
             "X = ASCII_CHAR(A) || ASCII_CHAR(B) || ASCII_CHAR(C) || ASCII_CHAR(D); "
             "BEGIN S = CAST(X AS VARCHAR(4) CHARACTER SET GB18030); "
             "BEGIN T = CAST(S AS VARCHAR(4) CHARACTER SET {target}); "
             "WHEN ANY DO T = NULL; END SUSPEND; WHEN ANY DO K = NULL; END "
             "D = D + 1; END C = C + 1; END B = B + 1; END END END")
    read = {}
    for target in ("UTF8", "GB18030"):
        con = connect(sets_db, target)
        try:
            cur = con.cursor()
            cur.execute(block.format(target=target))
            read[target] = dict(cur.fetchall())
        finally:
            con.close()
    server = read["UTF8"]
    assert len(server) > 40000
    codes = {k: k.to_bytes(4, "big") for k in server}
    # Beyond the basic plane's last code the server reads nothing: the bytes
    # read escaped (the digits as digits). (0x8431A437 is U+FFFD's own code.)
    expected = {k: text if text not in (None, "\ufffd") or k == 0x8431A437 else
                "".join(chr(b) if b < 0x80 else chr(0xDC00 + b) for b in codes[k])
                for k, text in server.items()}
    assert read["GB18030"] == expected
    # Written back through a connection in the set, each is stored as its
    # own code.
    con = connect(sets_db, "GB18030")
    try:
        cur = con.cursor()
        cur.execute("CREATE TABLE W4_GB18030 (K BIGINT NOT NULL PRIMARY KEY, "
                    "T VARCHAR(4) CHARACTER SET GB18030)")
        con.commit()
        cur.executemany("INSERT INTO W4_GB18030 (K, T) VALUES (?, ?)", sorted(expected.items()))
        con.commit()
        cur.execute("SELECT K, CAST(T AS VARCHAR(16) CHARACTER SET OCTETS) FROM W4_GB18030")
        stored = dict(cur.fetchall())
    finally:
        con.close()
    assert {hex(k): v for k, v in stored.items() if v != codes[k]} == {}
    assert set(stored) == set(codes)


# ---- escapes written ----

REFUSED = None

# An escape of a byte is written as that byte only where the set's server
# reads no character from the code it stands in (so that it reads back as
# written); anywhere else it is refused before anything is sent, as a
# character the set cannot hold. (connection kind, the column's set, the
# str, the bytes stored or REFUSED.) A connection of set NONE writes in the
# column's set; one in a named set in its own, which the server converts
# into the column's: it is told only a column of NONE or OCTETS, which the
# server stores unconverted, and writes an escape into no other (the
# server would convert its byte into U+0000 in another set).
ESCAPES = [
    ("NONE", "NONE", "caf\udc9e", b"caf\x9e"),
    ("NONE", "NONE", "\udced\udcb2\udc80", b"\xed\xb2\x80"),
    ("NONE", "NONE", "caf\udcc3\udca9", REFUSED),
    ("NONE", "OCTETS", "\udcc3(", b"\xc3("),
    ("NONE", "UTF8", "a\udc80b", REFUSED),
    ("NONE", "WIN1252", "a\udce7b", REFUSED),
    ("NONE", "WIN1252", "a\udc81b", b"a\x81b"),
    ("NONE", "DOS857", "a\udce7b", b"a\xe7b"),
    ("NONE", "DOS857", "a\udc87b", REFUSED),
    ("NONE", "SJIS_0208", "a\udc80b", b"a\x80b"),
    ("NONE", "SJIS_0208", "a\udc88\udc9f", REFUSED),
    ("NONE", "SJIS_0208", "\udc81A", REFUSED),
    ("NONE", "SJIS_0208", "\udc88A", b"\x88A"),
    ("UTF8", "NONE", "caf\udc9e", b"caf\x9e"),
    ("UTF8", "NONE", "\udcc3\udca9", REFUSED),
    ("UTF8", "UTF8", "a\udc80b", REFUSED),
    ("Use Unicode=True", "OCTETS", "caf\udc9e", b"caf\x9e"),
    ("Use Unicode=True", "UTF8", "a\udc80b", REFUSED),
    ("WIN1252", "WIN1252", "a\udce7b", REFUSED),
    ("WIN1252", "WIN1252", "a\udc81b", REFUSED),
    ("WIN1252", "UTF8", "a\udc81b", REFUSED),
    ("WIN1252", "WIN1251", "a\udc81b", REFUSED),
    ("WIN1252", "NONE", "a\udc8db", b"a\x8db"),
    ("WIN1252", "OCTETS", "a\udc81b", b"a\x81b"),
    ("DOS857", "DOS857", "a\udce7b", REFUSED),
    ("DOS857", "NONE", "a\udc87b", REFUSED),
]
CODECS = {"NONE": "utf-8", "UTF8": "utf-8", "WIN1252": "cp1252", "DOS857": "cp857",
          "SJIS_0208": "shift_jis"}
_escape_tables = iter(range(1, 1000000))


def connect_kind(base, kind):
    if "=" in kind:
        return interbase.connect(base + ";" + kind)
    return connect(base, kind)


def judging_set(kind, charset):
    """The set the str is written in: the column's on a connection of set
    NONE; else the connection's (UTF-8 for Use Unicode), which a column of
    NONE or OCTETS stores unconverted (NONE: any bytes)."""
    if kind == "NONE":
        return "NONE" if charset == "OCTETS" else charset
    own = "UTF8" if "=" in kind else kind
    return "NONE" if own == "UTF8" and charset in ("NONE", "OCTETS") else own


def server_reads_a_character(cur, charset, data):
    """Whether the server reads a character where the escapes stand in
    data: its reading in the set, converted to UTF8, shows none (NUL, U+FFFD
    or a refusal) there. (For NONE: whether data is UTF-8.)"""
    inner = "CAST(? AS VARCHAR(8) CHARACTER SET OCTETS)"
    if charset != "NONE":
        inner = "CAST(%s AS VARCHAR(8) CHARACTER SET %s)" % (inner, charset)
    try:
        cur.execute("SELECT CAST(%s AS VARCHAR(8) CHARACTER SET UTF8) FROM RDB$DATABASE"
                    % inner, (data,))
        text = cur.fetchone()[0]
    except interbase.DatabaseError:
        return False
    return "\ufffd" not in text and "\x00" not in text


@pytest.mark.parametrize("kind, charset, text, stored", ESCAPES, ids=repr)
def test_an_escape_is_written_only_where_it_reads_back(sets_db, kind, charset, text, stored):
    table = "E%d" % next(_escape_tables)
    column = ("BLOB SUB_TYPE TEXT CHARACTER SET OCTETS" if charset == "OCTETS" else
              "VARCHAR(8) CHARACTER SET %s" % charset)
    utf8 = kept(sets_db, "UTF8")
    con = connect_kind(sets_db, kind)
    try:
        ucur, cur = utf8.cursor(), con.cursor()
        # The table's premise, judged by the server: the bytes the escapes
        # stand for read as no character exactly where they are stored. (UTF8
        # holds no byte that is no UTF-8: the server refuses them.)
        judge = judging_set(kind, charset)
        data = text.encode(CODECS[judge], "surrogateescape")
        if kind == "NONE" or charset in ("NONE", "OCTETS"):
            assert server_reads_a_character(ucur, judge, data) == \
                (stored is REFUSED and judge != "UTF8")
        else:
            # Not told the column.
            assert stored is REFUSED
        utf8.commit()
        ucur.execute("CREATE TABLE %s (K INTEGER, V %s)" % (table, column))
        ucur.execute("CREATE PROCEDURE P_%s (K INTEGER, V %s) AS "
                     "BEGIN INSERT INTO %s (K, V) VALUES (:K, :V); END" % (table, column, table))
        utf8.commit()
        insert = "INSERT INTO %s (K, V) VALUES (?, ?)" % table
        roads = {
            1: lambda: cur.execute(insert, (1, text)),
            2: lambda: cur.executemany(insert, [(2, text), (-2, text)]),
            3: lambda: cur.executemany("EXECUTE PROCEDURE P_%s (?, ?)" % table,
                                       [(3, text), (-3, text)]),
            4: lambda: cur.callproc("P_" + table, (4, text)),
        }
        for key, road in roads.items():
            if stored is REFUSED:
                with pytest.raises(interbase.OperationalError) as raised:
                    road()
                assert "U+DC" in str(raised.value) and "cannot be written in the" in str(raised.value)
                assert raised.value.__cause__ is None and raised.value.__context__ is None
                con.rollback()
            else:
                road()
                con.commit()
        ucur.execute("SELECT K, CAST(V AS VARCHAR(8) CHARACTER SET OCTETS) FROM %s ORDER BY K"
                     % table)
        rows = ucur.fetchall()
        utf8.commit()
        if stored is REFUSED:
            assert rows == []
        else:
            assert rows == sorted((k, stored) for k in (1, 2, -2, 3, -3, 4))
            # And it reads back as written, through the writing connection.
            cur.execute("SELECT V FROM %s WHERE K = 1" % table)
            assert cur.fetchone() == (text,)
            con.commit()
    finally:
        con.close()
        utf8.rollback()
