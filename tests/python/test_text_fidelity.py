# Text in the connection's character set both ways, parameters bound by
# name, and the line breaks of error messages, against the real engine.
import re

import pytest

import interbase
from conftest import client_library, fits, make_database

LATIN = "café"
EURO = "é€"
CYRILLIC = "Привет"
SAMPLES = [LATIN, EURO, CYRILLIC]

# Columns by the Python codec of their character set.
COLUMNS = {"U": "utf-8", "W": "cp1252", "L": "latin-1", "C": "cp1251", "M": "utf-8"}
CONNECTIONS = {"NONE": None, "WIN1252": "cp1252", "ISO8859_1": "latin-1",
               "WIN1251": "cp1251", "UNICODE_FSS": "utf-8", "UTF8": "utf-8"}


@pytest.fixture(scope="module", name="text_base")
def text_base_fixture():
    base = "Database=%s;Client Library=%s" % (make_database("text"), client_library())
    con = interbase.connect(base + ";Character Set=UTF8")
    con.cursor().execute(
        "CREATE TABLE TX (ID INTEGER, U VARCHAR(20) CHARACTER SET UTF8,"
        " W VARCHAR(20) CHARACTER SET WIN1252, L VARCHAR(20) CHARACTER SET ISO8859_1,"
        " C VARCHAR(20) CHARACTER SET WIN1251, N VARCHAR(20) CHARACTER SET NONE,"
        " M BLOB SUB_TYPE TEXT CHARACTER SET UTF8)")
    con.commit()
    con.close()
    return base


def connect(base, charset, extra=""):
    return interbase.connect(base + (";Character Set=" + charset if charset else "") + extra)


@pytest.fixture(name="reader")
def reader_fixture(text_base):
    con = connect(text_base, "UTF8")
    yield con
    con.close()


def read(con, column, key):
    cur = con.cursor()
    cur.execute("SELECT %s FROM TX WHERE ID = :id" % column, {"id": key})
    rows = cur.fetchall()
    con.commit()
    return rows


_keys = iter(range(1, 1000000))


# Every sample that both the connection's set and the column's can hold is
# stored as given: read back through the same connection and a UTF8 one.
# NONE converts nothing: its statement text (and so its literals) travels as
# UTF-8, so only UTF8 columns hold non-ASCII literals written through it as
# the same characters (its parameters take each column's own set: see
# test_charset_roads.py).
@pytest.mark.parametrize("charset", list(CONNECTIONS))
@pytest.mark.parametrize("column", list(COLUMNS))
def test_text_through_each_character_set(text_base, reader, charset, column):
    codec = CONNECTIONS[charset] or "utf-8"
    con = connect(text_base, None if charset == "NONE" else charset)
    try:
        cur = con.cursor()
        for text in SAMPLES:
            if not fits(text, codec) or not fits(text, COLUMNS[column]):
                continue
            if charset == "NONE" and column not in ("U", "M"):
                continue
            key = next(_keys)
            cur.execute("INSERT INTO TX (ID, %s) VALUES (:id, :v)" % column, {"id": key, "v": text})
            con.commit()
            assert read(con, column, key) == [(text,)], (charset, column, text)
            assert read(reader, column, key) == [(text,)], (charset, column, text)
            # The same text as a literal of the statement.
            key = next(_keys)
            cur.execute("INSERT INTO TX (ID, %s) VALUES (%d, '%s')" % (column, key, text))
            con.commit()
            assert read(reader, column, key) == [(text,)], (charset, column, text)
    finally:
        con.close()


# NONE: bytes are stored as they are. A column with a character set reads
# them in that set, for other connections and through NONE itself; a NONE
# column's byte that is not UTF-8 comes back as its escape, so nothing is
# lost and no other text reads alike.
@pytest.mark.parametrize("column, data, other, same", [
    ("W", b"caf\xe9", "café", "café"),
    ("L", b"caf\xe9", "café", "café"),
    ("C", b"\xcf\xf0\xe8", "При", "При"),
    ("N", b"caf\xe9", "caf\udce9", "caf\udce9"),
    ("N", "café".encode(), "café", "café"),
    ("U", "é€".encode(), "é€", "é€"),
])
def test_bytes_through_none(text_base, reader, column, data, other, same):
    con = connect(text_base, None)
    try:
        key = next(_keys)
        cur = con.cursor()
        cur.execute("INSERT INTO TX (ID, %s) VALUES (:id, :v)" % column, {"id": key, "v": data})
        con.commit()
        assert read(con, column, key) == [(same,)]
        assert read(reader, column, key) == [(other,)]
    finally:
        con.close()


# A NONE column gives its bytes to every connection unconverted: text that is
# not valid in the reader's set still reads, each byte that is no UTF-8 as
# its escape.
def test_unconverted_bytes_read_in_any_set(text_base, reader):
    con = connect(text_base, "WIN1252")
    try:
        key = next(_keys)
        con.cursor().execute("INSERT INTO TX (ID, N) VALUES (:id, :v)", {"id": key, "v": "é€"})
        con.commit()
        assert read(reader, "N", key) == [("\udce9\udc80",)]
        assert read(con, "N", key) == [("é€",)]
    finally:
        con.close()


# A character the connection's set cannot hold is refused before anything is
# sent, with the module's error; nothing is stored.
# (A lone surrogate has no form in any set; a statement text holding one is
# refused before it reaches the connection's set.)
@pytest.mark.parametrize("how, charset, text", [
    (how, charset, text)
    for charset, text in [("WIN1252", CYRILLIC), ("ISO8859_1", EURO), ("WIN1251", LATIN),
                          ("UTF8", "a\udc80")]
    for how in ["parameter", "literal", "many"]
    if how != "literal" or charset != "UTF8"
])
def test_unencodable_text_is_refused(text_base, reader, charset, text, how):
    con = connect(text_base, charset)
    key = next(_keys)
    try:
        cur = con.cursor()
        with pytest.raises(interbase.OperationalError) as raised:
            if how == "parameter":
                cur.execute("INSERT INTO TX (ID, U) VALUES (:id, :v)", {"id": key, "v": text})
            elif how == "many":
                cur.executemany("INSERT INTO TX (ID, U) VALUES (:id, :v)",
                                [{"id": key, "v": "ok"}, {"id": key, "v": text}])
            else:
                cur.execute("INSERT INTO TX (ID, U) VALUES (%d, '%s')" % (key, text))
        assert "cannot be written in the connection character set " + charset in str(raised.value)
        assert raised.value.__cause__ is None and raised.value.__context__ is None
        con.commit()
    finally:
        con.close()
    assert read(reader, "U", key) == []


# Unicode mode works in UTF-8 whatever set is named.
def test_use_unicode_works_in_utf8(text_base, reader):
    con = connect(text_base, "WIN1252", ";Use Unicode=True")
    try:
        key = next(_keys)
        cur = con.cursor()
        cur.execute("INSERT INTO TX (ID, U, M) VALUES (:id, :v, :v)", {"id": key, "v": CYRILLIC})
        con.commit()
        cur.execute("SELECT U, M FROM TX WHERE ID = ?", (key,))
        assert cur.fetchall() == [(CYRILLIC, CYRILLIC)]
        assert read(reader, "U", key) == [(CYRILLIC,)]
    finally:
        con.close()


# executemany stores text of a single-byte set on both of its roads.
@pytest.mark.parametrize("rows", [2, 300])
def test_executemany_text_in_the_connection_set(text_base, reader, rows):
    con = connect(text_base, "WIN1252")
    try:
        first = next(_keys)
        for _ in range(rows):
            next(_keys)
        con.cursor().executemany("INSERT INTO TX (ID, W, M) VALUES (?, ?, ?)",
                                 [(first + i, EURO * (i % 3 + 1), LATIN) for i in range(rows)])
        con.commit()
        cur = reader.cursor()
        cur.execute("SELECT ID, W, M FROM TX WHERE ID BETWEEN ? AND ? ORDER BY ID",
                    (first, first + rows - 1))
        assert cur.fetchall() == [(first + i, EURO * (i % 3 + 1), LATIN) for i in range(rows)]
        reader.commit()
    finally:
        con.close()


# ---- parameter names ----

@pytest.mark.parametrize("sql, params, message", [
    ("SELECT ID FROM TX WHERE ID = :id", {"id": 1, "ID": 2},
     "parameter `id` is given twice, as `id` and `ID`"),
    ("SELECT ID FROM TX WHERE ID = :a OR ID = :A", {"a": 1, "A": 2},
     "parameter names `a` and `A` differ only in case"),
    ("SELECT ID FROM TX WHERE ID = :a OR ID = :A", {"a": 1},
     "parameter names `a` and `A` differ only in case"),
    ("SELECT ID FROM TX WHERE ID = :a OR ID = :b", {"a": 1},
     "incorrect number of parameter values"),
    ("SELECT ID FROM TX WHERE ID = :a OR ID = :b", {"a": 1, "c": 2},
     "parameter `c` not found"),
    ("SELECT ID FROM TX WHERE ID = :a OR ID = :a", {"a": 1, "b": 2},
     "parameter `b` not found"),
])
def test_ambiguous_or_missing_names_are_refused(reader, sql, params, message):
    with pytest.raises(interbase.OperationalError, match="^%s$" % re.escape(message)):
        reader.cursor().execute(sql, params)


# A name used twice binds every marker from its one entry, in execute and in
# both roads of executemany; a key matches its name in any case.
@pytest.mark.parametrize("many", [0, 2, 20])
def test_name_used_twice_binds_every_marker(text_base, reader, many):
    con = connect(text_base, "UTF8")
    try:
        cur = con.cursor()
        first = next(_keys)
        for _ in range(max(many, 1)):
            next(_keys)
        sql = "INSERT INTO TX (ID, U, W) VALUES (:k, :t, :t)"
        if many:
            cur.executemany(sql, [{"k": first + i, "T": "v%d" % i} for i in range(many)])
        else:
            cur.execute(sql, {"K": first, "t": "v0"})
        con.commit()
        cur.execute("SELECT U, W FROM TX WHERE ID >= :a AND ID < :a + :n ORDER BY ID",
                    {"a": first, "n": max(many, 1)})
        assert cur.fetchall() == [("v%d" % i, "v%d" % i) for i in range(max(many, 1))]
    finally:
        con.close()


# ---- error texts ----

def test_client_error_lines_are_joined_by_line_feeds(reader):
    cur = reader.cursor()
    cur.execute("CREATE TABLE PKT (ID INTEGER NOT NULL PRIMARY KEY)")
    reader.commit()
    cur.execute("INSERT INTO PKT VALUES (1)")
    reader.commit()
    with pytest.raises(interbase.OperationalError) as raised:
        cur.execute("INSERT INTO PKT VALUES (1)")
    reader.rollback()
    text = str(raised.value)
    assert "\r" not in text
    lines = text.split("\n")
    assert len(lines) >= 2 and lines[-1] == 'Problematic key value is ("ID" = 1)'
    assert raised.value.error_code == "-803"
