# Reading and writing a text costs work linear in its length whatever it
# holds: a text of codes its set reads no character from (each read as its
# escape) is fetched, written back and refused at its end with the set's
# codec handed as many characters again for four times the codes, not
# sixteen times (the cost of a codec called again after each such code on
# the rest of the text). What the codec is handed is counted in a child
# interpreter whose codecs are wrapped before their first use: the work of
# every call of the set's codec, its decode and encode alike, whatever the
# module asks it.
import json
import os

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

# A set of each kind of reading, and a byte of it that the server reads no
# character from (checked below: it reads as its escape): a set of one byte
# a character without a table of differences and with one, and sets of two
# bytes a code (EUCJ_0208's with codes split from what Python reads).
SETS = [("DOS857", 0xE7), ("ISO8859_7", 0xAE), ("WIN1252", 0x81), ("SJIS_0208", 0xA0),
        ("EUCJ_0208", 0x80), ("KSC_5601", 0x80), ("BIG_5", 0x80), ("GB18030", 0xFF),
        ("CP943C", 0x85)]
# The codes of the shorter text; the longer holds four times as many.
CODES = 1500
# Sets of one byte a code: the module asks their codec once for the
# process what it reads each byte as (the bytes it writes the characters of
# the basic plane as, and their reading) and which ASCII it writes as its own
# bytes, and reads every text of the set through what it was told: a fetch
# after the first hands the codec no more than the statement's text,
# whatever its length.
ONE_BYTE = {"DOS857", "ISO8859_7", "WIN1252"}

CHILD = r"""
import codecs, encodings, json, sys
sys.path.insert(0, %(here)r)

# Each codec looked up from here on counts the characters (or bytes) each
# call of its encoder and decoder is handed.
work = [0]

def counted(function):
    def call(data, errors="strict"):
        work[0] += len(data)
        return function(data, errors)
    return call

class CountingCache(dict):
    # The registry's search asks its cache first: a codec not met yet is
    # found by the search itself and kept wrapped.
    searching = False

    def get(self, key, default=None):
        if key in self or self.searching:
            return dict.get(self, key, default)
        self.searching = True
        try:
            entry = encodings.search_function(key)
        finally:
            self.searching = False
        if isinstance(entry, codecs.CodecInfo):
            entry = codecs.CodecInfo(
                counted(entry.encode), counted(entry.decode), entry.streamreader,
                entry.streamwriter, entry.incrementalencoder, entry.incrementaldecoder,
                entry.name)
            self[key] = entry
        return entry if entry is not None else default

encodings._cache = CountingCache(encodings._cache)

import interbase
from client_support import client_library, make_database

charset, code, codes = %(charset)r, %(code)d, %(codes)d
database = make_database()
con = interbase.connect("Database=%%s;Client Library=%%s;Character Set=%%s"
                        %% (database, client_library(), charset))
cur = con.cursor()
cur.execute("CREATE TABLE T (K INTEGER, B BLOB SUB_TYPE TEXT CHARACTER SET %%s)" %% charset)
con.commit()
# A connection in the set is not told the column a parameter reaches, so it
# writes no escape: the text goes back through one of set NONE, where each
# value travels in its column's own set, through the same codec.
none = interbase.connect("Database=%%s;Client Library=%%s" %% (database, client_library()))
back_cur = none.cursor()
found = {}
for count in (codes, 4 * codes):
    stored = (b"a" + bytes([code])) * count + b"a"
    cur.execute("INSERT INTO T VALUES (?, CAST(? AS BLOB SUB_TYPE TEXT CHARACTER SET OCTETS))",
                (count, stored))
    con.commit()
    before = work[0]
    cur.execute("SELECT B FROM T WHERE K = ?", (count,))
    text = cur.fetchone()[0]
    fetch = work[0] - before
    before = work[0]
    back_cur.execute("INSERT INTO T VALUES (?, ?)", (-count, text))
    write = work[0] - before
    before = work[0]
    try:
        back_cur.execute("INSERT INTO T VALUES (0, ?)", (text + "\ud800",))
        refusal = "none"
    except interbase.Error as e:
        refusal = str(e)
    refuse = work[0] - before
    back_cur.execute("SELECT CAST(B AS BLOB SUB_TYPE TEXT CHARACTER SET OCTETS) FROM T WHERE K = ?",
                     (-count,))
    back = back_cur.fetchone()[0].encode("utf-8", "surrogateescape")
    found[count] = dict(fetch=fetch, write=write, refuse=refuse, refusal=refusal,
                        read=text == ("a" + chr(0xDC00 + code)) * count + "a", back=back == stored)
none.rollback()
none.close()
con.close()
print(json.dumps(found))
"""


@pytest.mark.parametrize("charset,code", SETS, ids=[s for s, _ in SETS])
def test_a_text_of_unread_codes_costs_the_codec_work_linear_in_its_length(run_python, charset,
                                                                          code):
    found = json.loads(run_python(CHILD % dict(here=HERE, charset=charset, code=code,
                                               codes=CODES)))
    short, long = found[str(CODES)], found[str(4 * CODES)]
    for count, figures in ((CODES, short), (4 * CODES, long)):
        # Each code reads as its escape and writes back as its byte; the
        # character after them is refused where it stands.
        assert figures["read"] and figures["back"], figures
        assert "at position %d " % (2 * count + 1) in figures["refusal"], figures["refusal"]
    for step in ("fetch", "write", "refuse"):
        if charset in ONE_BYTE:
            # The statement's text aside, a fetch after the first hands the
            # codec nothing; a write hands it at most the text, and a refusal
            # the text before the character refused once more.
            assert long[step] <= (256 if step == "fetch" else 2 * (2 * 4 * CODES + 2)), (
                step, short, long)
            continue
        # The codec is handed the text (at least its characters) and, at four
        # times the length, about four times as much: sixteen where the rest
        # of the text went to the codec again at each code.
        assert short[step] >= 2 * CODES, (step, short, long)
        assert long[step] <= 5 * short[step], (step, short, long)
