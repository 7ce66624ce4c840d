# Long texts into text BLOBs, through every connection set whose characters
# take several bytes, into columns of other sets, on every write road,
# embedded and over TCP, given as str, as bytes in the connection's set and
# as Binary of those bytes: the server converts any value for a text BLOB
# from the set it described the marker in, segment by segment. So each
# segment the module puts (the stand-in keeps their lengths) ends between
# two characters of the set the text is sent in; and the server stores its
# own conversion of the text, read back as its bytes (as long as the
# server measures them) and, through a UTF8 connection, as the text, whose
# characters the server counts. (Firebird 3 dropped bytes of GB18030 codes
# from the conversion of a segment into more than 65532 bytes: a segment of
# text holds at most a quarter of that.)
import contextlib
import itertools
import os
import struct

import pytest

import interbase
import server_support
from conftest import (client_library, kept_connection, make_database, presented_as_interbase,
                      remembered)

# Connection kinds: the connection string's options and the set a text is
# sent in.
KINDS = {
    "UTF8": (";Character Set=UTF8", "UTF8"),
    "UNICODE_FSS": (";Character Set=UNICODE_FSS", "UNICODE_FSS"),
    "Use Unicode": (";Use Unicode=True", "UNICODE_FSS"),
    "SJIS_0208": (";Character Set=SJIS_0208", "SJIS_0208"),
    "CP943C": (";Character Set=CP943C", "CP943C"),
    "EUCJ_0208": (";Character Set=EUCJ_0208", "EUCJ_0208"),
    "GBK": (";Character Set=GBK", "GBK"),
    "GB_2312": (";Character Set=GB_2312", "GB_2312"),
    "GB18030": (";Character Set=GB18030", "GB18030"),
    "BIG_5": (";Character Set=BIG_5", "BIG_5"),
    "KSC_5601": (";Character Set=KSC_5601", "KSC_5601"),
    "WIN1252": (";Character Set=WIN1252", "WIN1252"),
    "ISO8859_1": (";Character Set=ISO8859_1", "ISO8859_1"),
}

# A connection kind, the set of the column written, and the characters the
# text repeats (each held by both sets; in the set sent in, of two bytes or
# more but for a few of one, and of four in GB18030 (ä, 😀)). A Big5 α, an
# SJIS_0208 ソ, and GBK's first codes end in a byte of ASCII. Into GB18030,
# a text of one byte a character becomes four times as long.
CASES = [
    ("UTF8", "WIN1252", "é€€"),
    ("UTF8", "GB18030", "é€ä😀"),
    ("UNICODE_FSS", "WIN1252", "é€a"),
    ("Use Unicode", "WIN1252", "é€€"),
    ("Use Unicode", "SJIS_0208", "漢Жソ"),
    ("SJIS_0208", "UTF8", "漢Жソa"),
    ("SJIS_0208", "GBK", "漢Ж"),
    ("CP943C", "UTF8", "漢αソ"),
    ("EUCJ_0208", "UTF8", "漢Ж"),
    ("EUCJ_0208", "BIG_5", "Ж漢"),
    ("GBK", "WIN1252", "éa"),
    ("GBK", "UTF8", "漢丂Ж"),
    ("GB_2312", "UTF8", "Жé"),
    ("GB18030", "WIN1252", "ä€é"),
    ("GB18030", "UTF8", "ä漢😀"),
    ("BIG_5", "UTF8", "漢α"),
    ("BIG_5", "SJIS_0208", "α漢"),
    ("KSC_5601", "UTF8", "漢Ж"),
    ("WIN1252", "GB18030", "äa"),
    ("ISO8859_1", "GB18030", "ä¡"),
]
COLUMN_SETS = sorted({column for _, column, _ in CASES})

# Write roads: execute, executemany as one EXECUTE BLOCK, executemany row by
# row (the road of a server presented as InterBase), callproc, and an INSERT
# with a RETURNING clause.
ROADS = ["execute", "block", "rows", "callproc", "returning"]

# How a text is given: as str, or as its bytes in the set it is sent in, as
# bytes and as Binary (which takes the same way as bytes: on fewer roads).
VALUES = {"str": ROADS, "bytes": ROADS, "Binary": ["execute", "block"]}



@contextlib.contextmanager
def segments_kept():
    """The stand-in keeps the lengths of the segments put into the blob it
    last created while inside."""
    os.environ["IB_GDS_REMEMBER"] = "1"
    try:
        yield
    finally:
        del os.environ["IB_GDS_REMEMBER"]


def last_segments():
    kept = remembered(3) or b""
    return list(struct.unpack("<%dH" % (len(kept) // 2), kept))


class Database:
    """A table T_<set> (ID, V a text BLOB of the set) and a procedure P_<set>
    that writes a row of it, for each column set; one connection of each
    kind (and of each kind presented as InterBase), made when first asked
    for."""

    def __init__(self, base):
        self.base = base
        self.cons = {}
        self.ids = itertools.count(1)
        con = self.connect("UTF8")
        cur = con.cursor()
        for charset in COLUMN_SETS:
            declaration = "BLOB SUB_TYPE TEXT CHARACTER SET " + charset
            cur.execute("CREATE TABLE T_%s (ID INTEGER, V %s)" % (charset, declaration))
            cur.execute("CREATE PROCEDURE P_%s (ID INTEGER, V %s) AS BEGIN "
                        "INSERT INTO T_%s (ID, V) VALUES (:ID, :V); END"
                        % (charset, declaration, charset))
        con.commit()

    def connect(self, kind, rows=False):
        return kept_connection(self.cons, self.base + KINDS[kind][0], rows)

    def server_bytes(self, text, charset):
        """text in charset as the server writes it: its CAST from UTF8."""
        con = self.connect("UTF8")
        cur = con.cursor()
        cur.execute("SELECT CAST(CAST(CAST(? AS VARCHAR(100) CHARACTER SET UTF8) AS VARCHAR(100) "
                    "CHARACTER SET %s) AS VARCHAR(400) CHARACTER SET OCTETS) FROM RDB$DATABASE"
                    % charset, (text,))
        data = bytes(cur.fetchone()[0])
        con.rollback()
        return data

    def close(self):
        for con in self.cons.values():
            con.close()


def write(db, kind, charset, road, key, text):
    """Writes text (str, bytes or Binary) as row key of T_<charset> by road on
    a connection of kind (committed); the lengths of the segments put for
    it."""
    con = db.connect(kind, rows=road == "rows")
    cur = con.cursor()
    sql = "INSERT INTO T_%s (ID, V) VALUES (?, ?)" % charset
    with segments_kept():
        if road == "execute":
            cur.execute(sql, (key, text))
        elif road == "returning":
            cur.execute(sql + " RETURNING ID", (key, text))
            assert cur.fetchone() == (key,)
        elif road == "callproc":
            cur.callproc("P_" + charset, (key, text))
        elif road == "rows":
            with presented_as_interbase():
                cur.executemany(sql, [(-key, text), (key, text)])
        else:
            cur.executemany(sql, [(-key, text), (key, text)])
        segments = last_segments()
    con.commit()
    return segments


def texts(unit):
    """Texts of unit repeated after 0 to 3 "a": characters of every width
    lie across the segments' ends, and each text ends within a unit after
    65,535 bytes of UTF-8 (past the most one segment can hold)."""
    for lead in range(4):
        count = (65535 - lead) // len(unit.encode("utf-8")) + 1
        yield lead, "a" * lead + unit * count


def check_case(db, kind, column, unit, make=texts):
    """The faults of writing the case's texts on the roads, each a short
    text (empty when there are none)."""
    found = []
    travels = KINDS[kind][1]
    # These sets are read a character at a time: a text is sent as, and
    # converted into, its characters' codes one after another.
    sent = {c: db.server_bytes(c, travels) for c in set(unit) | {"a"}}
    stored = {c: db.server_bytes(c, column) for c in set(unit) | {"a"}}
    utf8 = db.connect("UTF8")
    reader = utf8.cursor()
    for lead, text in make(unit):
        ends = set(itertools.accumulate(len(sent[c]) for c in text))
        encoded = b"".join(sent[c] for c in text)
        given = {"str": text, "bytes": encoded, "Binary": interbase.Binary(encoded)}
        expected = b"".join(stored[c] for c in text)
        keys = {}
        for value_kind, roads in VALUES.items():
            for road in roads:
                how = "%s %s %s" % (lead, value_kind, road)
                keys[how] = key = next(db.ids)
                segments = write(db, kind, column, road, key, given[value_kind])
                at = 0
                for length in segments:
                    at += length
                    if at not in ends:
                        found.append("%s: a segment ends at byte %d, inside a character"
                                     % (how, at))
                if at != max(ends):
                    found.append("%s: segments of %d bytes put for %d" % (how, at, max(ends)))
        for how, key in keys.items():
            reader.execute("SELECT CAST(V AS BLOB SUB_TYPE BINARY), OCTET_LENGTH(V), "
                           "CHAR_LENGTH(V), V FROM T_%s WHERE ID IN (?, ?)" % column, (key, -key))
            for data, octets, characters, value in reader.fetchall():
                if bytes(data) != expected or octets != len(expected):
                    found.append("%s: stored %d bytes (%d said), not the server's own %d"
                                 % (how, len(bytes(data)), octets, len(expected)))
                elif characters != len(text) or value != text:
                    found.append("%s: read back otherwise through UTF8" % how)
        utf8.commit()
    return found


@pytest.fixture(scope="module", name="db")
def db_fixture():
    db = Database("Database=%s;Client Library=%s" % (make_database("longtext"), client_library()))
    yield db
    db.close()


@pytest.mark.parametrize("kind, column, unit", CASES, ids=["%s-%s" % c[:2] for c in CASES])
def test_a_long_text_is_sent_in_whole_characters_and_stored_as_the_server_converts_it(
        db, kind, column, unit):
    assert check_case(db, kind, column, unit) == []


# ---- over TCP ----

@pytest.fixture(scope="module", name="server_db")
def server_db_fixture():
    for server in server_support.serving("longtext.fdb"):
        db = Database("Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
            server.db, server_support.USER, server_support.PASSWORD, client_library()))
        yield db
        db.close()


def issue_text(unit):
    """The text once stored cut over TCP: each byte from the second
    segment's split character on stored as 0x00."""
    yield 0, unit * 40000


@pytest.mark.parametrize("kind, column, unit, make", [
    ("UTF8", "WIN1252", "é€€", issue_text),
    ("GB18030", "UTF8", "ä漢😀", texts),
    ("Use Unicode", "SJIS_0208", "漢Жソ", texts),
], ids=["UTF8-WIN1252", "GB18030-UTF8", "Use Unicode-SJIS_0208"])
def test_over_tcp_too(server_db, kind, column, unit, make):
    assert check_case(server_db, kind, column, unit, make=make) == []
