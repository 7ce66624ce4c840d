# An escape (U+DC80..U+DCFF, the module's reading of a byte its set reads no
# character from) is written as its byte only where the server keeps that
# byte: for every escape a VARCHAR of each set reads back, the server's own
# judgement of each column kind (CHAR, VARCHAR, text BLOB) — the bytes
# written through a connection of set NONE and read back through another —
# against what the module does with the escape's reading on every road, on a
# connection of NONE: what the server keeps is stored as those bytes and
# reads back the same; anything else, and every escape on a connection in
# the set (which is not told the column), is refused, naming the escape,
# with nothing stored (embedded, and over TCP for one set). In the sets the
# server takes only as whole codes, an escape beside others and beside
# ASCII characters is stored where the server takes the bytes, and refused
# otherwise, naming the escape where the server's refusal begins. And a
# refusal names the first character of the text that the set cannot hold.
import ctypes
import itertools

import pytest

import interbase
from conftest import client_library, kept_connection, make_database, stand_in
from test_charset_codes import codes_block, every_code
from test_charset_roads import SERVER_SETS

# The sets that read escapes (UTF8 and UNICODE_FSS hold no byte that is no
# UTF-8).
SETS = [c for c in SERVER_SETS if c not in ("UTF8", "UNICODE_FSS")]
KINDS = {"C": "CHAR(8)", "V": "VARCHAR(8)", "B": "BLOB SUB_TYPE TEXT"}
# Write roads: execute, executemany as EXECUTE BLOCK statements and row by
# row (the savepoint loop of a server presented as InterBase), executemany
# of EXECUTE PROCEDURE, callproc, and execute with RETURNING.
ROADS = ["execute", "block", "rows", "procedure", "callproc", "returning"]

_keys = itertools.count(1)


def is_escape(character):
    return "\udc80" <= character <= "\udcff"


def first_escape(text):
    return next(i for i, c in enumerate(text) if is_escape(c))


def escape_readings(con, charset):
    """Every escape a VARCHAR of the set reads back, each in the module's
    reading of the lowest code holding it: {reading: the code's bytes}."""
    codes = every_code(charset)
    cur = con.cursor()
    cur.execute(codes_block(charset, charset))
    read = dict(cur.fetchall())
    con.rollback()
    seen, readings = set(), {}
    for k in sorted(read):
        new = {c for c in read[k] or "" if is_escape(c)} - seen
        if new:
            seen |= new
            readings[read[k]] = codes[k]
    return readings


def make_table(con, charset, prefix="X_"):
    """A table (K, C, V, B) of the kinds in the set, and its procedure
    <name>_P that inserts a row; committed."""
    name = prefix + charset
    declared = ", ".join("%s %s CHARACTER SET %s" % (k, t, charset) for k, t in KINDS.items())
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (K INTEGER, %s)" % (name, declared))
    cur.execute("CREATE PROCEDURE %s_P (K INTEGER, %s) AS BEGIN INSERT INTO %s VALUES "
                "(:K, :C, :V, :B); END" % (name, declared, name))
    con.commit()
    return name


def octets(kind, charset):
    """The stored bytes of a column, as the server reads them."""
    inner = "CAST(B AS VARCHAR(8) CHARACTER SET %s)" % charset if kind == "B" else kind
    return "CAST(%s AS VARCHAR(32) CHARACTER SET OCTETS)" % inner


def read_back(reader, table, charset, kind, keys):
    """{key: (the stored bytes, the text the reader reads)} of the rows of
    keys, read one by one where the server refuses to read some (the CHAR
    it stored so that no connection reads it): such a key is missing."""
    cur = reader.cursor()
    sql = "SELECT K, %s, %s FROM %s WHERE K " % (octets(kind, charset), kind, table)
    found = {}
    try:
        cur.execute(sql + "BETWEEN ? AND ?", (min(keys), max(keys)))
        found = {k: (data, text) for k, data, text in cur.fetchall()}
    except interbase.DatabaseError:
        reader.rollback()
        for key in keys:
            try:
                cur.execute(sql + "= ?", (key,))
                found.update({k: (data, text) for k, data, text in cur.fetchall()})
            except interbase.DatabaseError:
                reader.rollback()
    reader.rollback()
    return {k: v for k, v in found.items() if k in keys}


def unpadded(kind, stored):
    """A CHAR's value without the pad the server adds."""
    data, text = stored
    return (data.rstrip(b" "), text.rstrip(" ")) if kind == "C" else stored


def server_keeps(none, reader, table, charset, readings, kinds=tuple(KINDS)):
    """{(reading, kind): whether the server keeps its code's bytes there},
    each code written as bytes through a connection of set NONE and read
    back through another: the same bytes (a CHAR's padded), which read back
    as the same escapes."""
    kept = {}
    cur = none.cursor()
    for kind in kinds:
        keys = {}
        for text, code in readings.items():
            keys[next(_keys)] = text
        cur.executemany("INSERT INTO %s (K, %s) VALUES (?, ?)" % (table, kind),
                        [(key, readings[text]) for key, text in keys.items()])
        none.commit()
        stored = read_back(reader, table, charset, kind, list(keys))
        for key, text in keys.items():
            kept[text, kind] = key in stored and \
                unpadded(kind, stored[key]) == unpadded(kind, (readings[text], text))
    return kept


def writer(cons, text, road):
    """A new cursor of the connection of text (kept in cons; one presented
    as InterBase for the savepoint loop), for the writes of one road: they
    run in one transaction, committed by the caller, and a statement run
    again is not prepared again (the requests to the server, one a prepare,
    an execution or a transaction's end, are most of the time over TCP)."""
    return kept_connection(cons, text, rows=road == "rows").cursor()


def write(cur, road, table, row):
    """Writes the row (K, C, V, B) through the road on the cursor; not
    committed. A refusal, made before anything is sent, leaves the
    transaction as it was: the caller's commit would store anything sent."""
    insert = "INSERT INTO %s (K, C, V, B) VALUES (?, ?, ?, ?)" % table
    if road == "execute":
        cur.execute(insert, row)
    elif road in ("block", "rows"):
        cur.executemany(insert, [(-row[0], None, None, None), row])
    elif road == "procedure":
        cur.executemany("EXECUTE PROCEDURE %s_P (?, ?, ?, ?)" % table, [row])
    elif road == "callproc":
        cur.callproc(table + "_P", row)
    else:
        cur.execute(insert + " RETURNING K", row)
        assert cur.fetchone() == (row[0],)


def refusal(charset, connection, text):
    """The module's refusal of the reading's first escape."""
    at = first_escape(text)
    return "(U+%04X) at position %d cannot be written in the %s character set %s" % (
        ord(text[at]), at, "column" if connection is None else "connection", charset)


def reader_of(cons, text):
    """The second connection of text, kept in cons: it reads what the
    others wrote."""
    reader = cons.get(("reader", text))
    if reader is None:
        reader = cons["reader", text] = interbase.connect(text)
    return reader


def mismatches(base, cons, charset):
    """Writes every escape a VARCHAR of the set reads back into each kind
    on every road, on a connection in the set and one of NONE (connections
    kept in cons); answers what did not go as the server's own judgement
    says."""
    def text_of(connection):
        return base + ("" if connection is None else ";Character Set=" + connection)

    own = kept_connection(cons, text_of(charset))
    none = kept_connection(cons, text_of(None))
    # The second connection, in the set: it reads each escape as the
    # module reads it.
    reader = reader_of(cons, text_of(charset))
    readings = escape_readings(own, charset)
    if not readings:
        return []
    table = make_table(own, charset)
    keeps = server_keeps(none, reader, table, charset, readings)
    found = []
    for connection in (charset, None):
        # A connection in the set is not told the column a parameter
        # reaches (the server describes it in the connection's set), whose
        # set the server converts it into: it writes no escape.
        told = {key: kept and connection is None for key, kept in keeps.items()}
        for road in ROADS:
            cur = writer(cons, text_of(connection), road)
            # Each reading in one row, in every kind that keeps it.
            written = {}
            for text in readings:
                key = next(_keys)
                row = tuple(text if told[text, kind] else None for kind in KINDS)
                written[key] = text
                write(cur, road, table, (key,) + row)
            # Each reading a kind does not keep, alone: refused.
            refused = []
            for text in readings:
                for at, kind in enumerate(KINDS):
                    if told[text, kind]:
                        continue
                    key = next(_keys)
                    refused.append(key)
                    row = [key, None, None, None]
                    row[at + 1] = text
                    try:
                        write(cur, road, table, tuple(row))
                        found.append((connection, road, kind, ascii(text), "written"))
                    except interbase.OperationalError as error:
                        if refusal(charset, connection, text) not in str(error):
                            found.append((connection, road, kind, ascii(text), str(error)))
            cur.connection.commit()
            for kind in KINDS:
                keys = [k for k, text in written.items() if told[text, kind]]
                stored = read_back(reader, table, charset, kind, keys) if keys else {}
                found += [(connection, road, kind, ascii(written[k]), stored.get(k))
                          for k in keys if unpadded(kind, stored.get(k, (b"", ""))) !=
                          unpadded(kind, (readings[written[k]], written[k]))]
            if refused:
                cur = reader.cursor()
                cur.execute("SELECT K FROM %s WHERE K BETWEEN ? AND ? OR K BETWEEN ? AND ?"
                            % table, (min(refused), max(refused), -max(refused),
                                      -min(refused)))
                stored = cur.fetchall()
                reader.rollback()
                found += [(connection, road, "stored", len(stored))] if stored else []
    return found


@pytest.fixture(scope="module", name="escapes_db")
def escapes_db_fixture():
    base = "Database=%s;Client Library=%s" % (make_database("escapes", "UTF8"),
                                              client_library())
    cons = {}
    yield base, cons
    for con in cons.values():
        con.close()


@pytest.mark.parametrize("charset", SETS)
def test_an_escape_goes_only_where_the_server_keeps_it(escapes_db, charset):
    base, cons = escapes_db
    assert mismatches(base, cons, charset) == []


# ---- sets the server takes only as whole codes ----

# The server takes a VARCHAR or a text BLOB of these sets only as whole
# codes, whatever character a code reads as ("Malformed string"): an escape
# of a byte that begins a code at the end of the text, or (GB_2312) before
# a byte that cannot end one, is no code. Escapes of bytes of every kind
# these sets have, each alone, at the end, before and after an ASCII
# character and beside escapes.
WHOLE_CODE_SETS = ["GB_2312", "SJIS_0208", "EUCJ_0208", "KSC_5601", "BIG_5"]
WHOLE_CODE_BYTES = [0x80, 0x84, 0xA0, 0xA2, 0xC9, 0xEB, 0xF9, 0xFF]
WHOLE_CODE_FORMS = ["{e}", "a{e}", "{e}b", "a{e}b", "{e}{e}", "{e}{e}{e}", "{e}b{e}"]


def as_bytes(text):
    """The bytes of a text of ASCII characters and escapes."""
    return bytes(ord(c) - 0xDC00 if is_escape(c) else ord(c) for c in text)


def server_takes(none, table, kind, data):
    """Whether the server stores data in the kind of column, written as
    bytes through a connection of set NONE (it refuses them as a "Malformed
    string" otherwise); nothing is kept."""
    try:
        none.cursor().execute("INSERT INTO %s (K, %s) VALUES (0, ?)" % (table, kind), (data,))
    except interbase.DatabaseError as error:
        assert "Malformed string" in str(error)
        return False
    finally:
        none.rollback()
    return True


def whole_code_expectations(none, reader, table, charset, texts):
    """{(text, kind): None where the server keeps the text's bytes and they
    read back as the text, else the position of the escape the module must
    name: the first byte after the longest start of the bytes the server
    takes (read back as that start of the text)}; a text whose bytes, or
    whose start the server takes, read otherwise is left out (the module
    refuses it as an escape that reads back otherwise)."""
    readings = {text: as_bytes(text) for text in texts}
    starts = {}
    for kind in ("V", "B"):
        for text, data in readings.items():
            if server_takes(none, table, kind, data):
                starts[text, kind] = len(data)
            else:
                starts[text, kind] = max(at for at in range(len(data))
                                         if server_takes(none, table, kind, data[:at]))
    heads = {text[:at] for (text, _), at in starts.items() if at}
    keeps = server_keeps(none, reader, table, charset, {h: as_bytes(h) for h in heads},
                         ("V", "B"))
    expected = {}
    for (text, kind), at in starts.items():
        if at == 0 or keeps[text[:at], kind]:
            expected[text, kind] = None if at == len(text) else at
    return expected


@pytest.mark.parametrize("charset", WHOLE_CODE_SETS)
def test_an_escape_goes_into_a_set_of_whole_codes_only_in_a_code_the_server_takes(escapes_db,
                                                                                  charset):
    base, cons = escapes_db

    def text_of(connection):
        return base + ("" if connection is None else ";Character Set=" + connection)

    own = kept_connection(cons, text_of(charset))
    none = kept_connection(cons, text_of(None))
    reader = reader_of(cons, text_of(charset))
    table = make_table(own, charset, "W_")
    texts = sorted({form.format(e=chr(0xDC00 + byte)) for byte in WHOLE_CODE_BYTES
                    for form in WHOLE_CODE_FORMS})
    expected = whole_code_expectations(none, reader, table, charset, texts)
    assert None in expected.values() and any(expected.values())
    found = []
    for connection in (charset, None):
        for road in ROADS:
            for kind in ("V", "B"):
                column = list(KINDS).index(kind) + 1
                cur = writer(cons, text_of(connection), road)
                stored, refused = {}, []
                for (text, of), at in expected.items():
                    if of != kind:
                        continue
                    if connection is not None:
                        # A connection in the set is not told the column:
                        # its first escape is refused, whatever follows.
                        at = next(i for i, c in enumerate(text) if is_escape(c))
                    key = next(_keys)
                    row = [key, None, None, None]
                    row[column] = text
                    try:
                        write(cur, road, table, tuple(row))
                        stored[key] = text
                        if at is not None:
                            found.append((connection, road, kind, ascii(text), "written"))
                    except interbase.OperationalError as error:
                        refused.append(key)
                        named = "(U+%04X) at position %s cannot be written in the %s " \
                                "character set %s" % (
                                    ord(text[at or 0]), at, "column" if connection is None
                                    else "connection", charset)
                        if at is None or named not in str(error):
                            found.append((connection, road, kind, ascii(text), str(error)))
                cur.connection.commit()
                back = read_back(reader, table, charset, kind, list(stored)) if stored else {}
                found += [(connection, road, kind, ascii(text), back.get(key))
                          for key, text in stored.items()
                          if back.get(key) != (as_bytes(text), text)]
                if refused:
                    cur = reader.cursor()
                    cur.execute("SELECT COUNT(*) FROM %s WHERE ABS(K) IN (%s)"
                                % (table, ", ".join(map(str, refused))))
                    count = cur.fetchone()[0]
                    reader.rollback()
                    found += [(connection, road, kind, "stored", count)] if count else []
    assert found == []


def executions():
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return gds.ibtest_calls(b"isc_dsql_execute")


def test_the_savepoint_loop_runs_row_by_row(escapes_db):
    # The premise of the road "rows": a batch of two rows is two executions.
    base, cons = escapes_db
    con = kept_connection(cons, base + ";Character Set=SJIS_0208", rows=True)
    cur = con.cursor()
    cur.execute("CREATE TABLE ROWS_ONE (K INTEGER)")
    con.commit()
    before = executions()
    cur.executemany("INSERT INTO ROWS_ONE (K) VALUES (?)", [(1,), (2,)])
    assert executions() - before == 2
    con.rollback()


# A CHAR of a set whose CHAR keeps no escape, on a connection in Unicode
# mode: the server converts from UTF-8, which holds no escape; refused
# before anything is sent.
@pytest.mark.parametrize("connection", ["UTF8", "Use Unicode=True"])
def test_an_escape_on_a_unicode_connection_is_refused(escapes_db, connection):
    base, cons = escapes_db
    charset = "BIG_5"
    con = kept_connection(cons, base + ";" + (connection if "=" in connection else
                                              "Character Set=" + connection))
    table = "U_%s" % connection.split("=")[0].replace(" ", "")
    con.cursor().execute("CREATE TABLE %s (K INTEGER, C CHAR(8) CHARACTER SET %s)"
                         % (table, charset))
    con.commit()
    cur = con.cursor()
    for send in (lambda: cur.execute("INSERT INTO %s VALUES (1, ?)" % table, ("\udca2@",)),
                 lambda: cur.executemany("INSERT INTO %s VALUES (?, ?)" % table,
                                         [(2, "a"), (3, "\udca2@")])):
        with pytest.raises(interbase.OperationalError, match=r"\(U\+DCA2\) at position 0"):
            send()
        con.rollback()
    cur.execute("SELECT COUNT(*) FROM %s" % table)
    assert cur.fetchone() == (0,)
    con.rollback()


# ---- over TCP ----

@pytest.fixture(scope="module", name="server")
def server_fixture():
    import server_support
    yield from server_support.serving("escapes.fdb")


def test_an_escape_goes_only_where_the_server_keeps_it_over_tcp(server):
    import server_support
    base = "Database=%s;Client Library=%s;User ID=%s;Password=%s" % (
        server.db, client_library(), server_support.USER, server_support.PASSWORD)
    cons = {}
    try:
        assert mismatches(base, cons, "SJIS_0208") == []
    finally:
        for con in cons.values():
            con.close()


# ---- the first character refused ----

# (connection set, the type of the parameter, the str, the character named
# and its position): the first character of the str that the set cannot
# hold, whatever the walk meets first: a character only the codec refuses
# before one the set's table refuses, before an escape whose byte reads
# otherwise, or before an escape a CHAR keeps none of; a character beyond
# the basic plane after an escape UNICODE_FSS refuses.
FIRST_REFUSED = [
    ("CP943C", "VARCHAR(10)", "a\U00010804b\x80", "\U00010804", 1),
    ("SJIS_0208", "VARCHAR(10)", "a\u0100b~", "\u0100", 1),
    ("SJIS_0208", "VARCHAR(10)", "\u0100\udc81A", "\u0100", 0),
    ("SJIS_0208", "CHAR(10)", "a\u0100\udc80", "\u0100", 1),
    ("SJIS_0208", "CHAR(10)", "ab\udcfd\u0100", "\udcfd", 2),
    ("BIG_5", "CHAR(10)", "x\u0100\udca2@", "\u0100", 1),
    ("KSC_5601", "VARCHAR(10)", "a\u0100\u20ac", "\u0100", 1),
    ("ISO8859_7", "VARCHAR(10)", "a\u0100\u2018", "\u0100", 1),
    ("WIN1252", "VARCHAR(10)", "x\udce7y\u0100", "\udce7", 1),
    ("WIN1252", "VARCHAR(10)", "x\u0100\udce7", "\u0100", 1),
    ("UNICODE_FSS", "VARCHAR(10)", "a\udc80\U0001F600", "\udc80", 1),
    ("UNICODE_FSS", "VARCHAR(10)", "a\u00e9\U0001F600\udc80", "\U0001F600", 2),
]


@pytest.mark.parametrize("charset, kind, text, named, at", FIRST_REFUSED, ids=ascii)
def test_a_refusal_names_the_first_character_the_set_cannot_hold(escapes_db, charset, kind,
                                                                 text, named, at):
    base, cons = escapes_db
    con = kept_connection(cons, base + ";Character Set=" + charset)
    cur = con.cursor()
    sql = "SELECT CAST(? AS %s CHARACTER SET %s) FROM RDB$DATABASE" % (
        kind, "UTF8" if charset == "UNICODE_FSS" else charset)
    with pytest.raises(interbase.OperationalError) as raised:
        cur.execute(sql, (text,))
    assert "(U+%04X) at position %d cannot be written in the connection character set %s" % (
        ord(named), at, charset) in str(raised.value)
    # What stands before it is written.
    cur.execute(sql, (text[:at],))
    assert cur.fetchone()[0].rstrip(" ") == text[:at]
    con.rollback()
