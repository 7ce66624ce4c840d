# An escape of a byte a single-byte set reads no character from (WIN1252's
# 0x81 reads '\udc81') is written as that byte only where the column it
# reaches keeps the byte: the server converts a parameter from the
# connection's set into its column's, where such a byte becomes U+0000 in
# another set. For each set, every such byte (the server tells which: the
# escapes a VARCHAR of the set reads back) in one text, into a VARCHAR, a
# CHAR and a text BLOB of UTF8, of another single-byte set, of the set
# itself, of NONE and of OCTETS, on every road, through a connection in the
# set and one of NONE, read back on a second connection: the same bytes
# stored, or refused before anything is sent naming the escape and its
# position, never U+0000. A connection in a named set is not told the
# column (the server describes each parameter in the connection's set, but
# NONE and OCTETS), so there only NONE and OCTETS take the text; on NONE each
# value travels in its column's own set, which keeps its own escapes.
import itertools

import pytest

import interbase
from conftest import client_library, kept_connection, make_database
from test_charset_escapes import escape_readings
from test_charset_roads import SERVER_SETS

SINGLE_BYTE = [c for c, size in SERVER_SETS.items() if size == 1]
KINDS = {"V": "VARCHAR(%d)", "C": "CHAR(%d)", "B": "BLOB SUB_TYPE TEXT"}
ROADS = ["execute", "block", "rows", "procedure", "callproc", "returning"]
# Room for 'a', every escape of a set (ASCII's 128 at most) and 'b'.
ROOM = 140

_keys = itertools.count(1)


def targets(charset):
    """The sets of the columns: UTF8, another single-byte set, the set
    itself, NONE and OCTETS."""
    other = "WIN1252" if charset in ("WIN1251", "CYRL") else "WIN1251"
    return ["UTF8", other, charset, "NONE", "OCTETS"]


def make_table(con, charset):
    """A table of a column of each kind in each target set (named <set
    index><kind>) and its procedure <table>_P (K, the columns) inserting a
    row; committed. Answers the table's name and its columns {name: (set,
    kind)}."""
    table = "EC_" + charset
    columns = {"%s%d" % (kind, i): (target, kind)
               for i, target in enumerate(targets(charset)) for kind in KINDS}
    declared = ", ".join("%s %s CHARACTER SET %s" % (name, KINDS[kind].replace("%d", str(ROOM)),
                                                    target)
                         for name, (target, kind) in columns.items())
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (K INTEGER, %s)" % (table, declared))
    cur.execute("CREATE PROCEDURE %s_P (K INTEGER, %s) AS BEGIN INSERT INTO %s VALUES (:K, %s); "
                "END" % (table, declared, table, ", ".join(":" + c for c in columns)))
    con.commit()
    return table, columns


def write(con, road, table, columns, column, key, text):
    """Writes text into one column of a new row of key through the road
    (one of EXECUTE BLOCK statements or row by row as the connection
    sends its batches): a batch holds a row of -key before."""
    cur = con.cursor()
    row = (key, text)
    insert = "INSERT INTO %s (K, %s) VALUES (?, ?)" % (table, column)
    values = [None] * len(columns)
    values[list(columns).index(column)] = text
    if road == "execute":
        cur.execute(insert, row)
    elif road in ("block", "rows"):
        cur.executemany(insert, [(-key, None), row])
    elif road == "procedure":
        marks = ", ".join("?" * (len(columns) + 1))
        cur.executemany("EXECUTE PROCEDURE %s_P (%s)" % (table, marks), [[key] + values])
    elif road == "callproc":
        cur.callproc(table + "_P", [key] + values)
    else:
        cur.execute(insert + " RETURNING K", row)
        assert cur.fetchone() == (key,)


def stored_bytes(reader, table, column, target, kind, keys):
    """{key: the bytes stored in the column} of the rows of keys (and -key),
    read as the server stores them, a CHAR's pad taken off."""
    inner = "CAST(%s AS VARCHAR(%d) CHARACTER SET %s)" % (column, ROOM, target) \
        if kind == "B" else column
    cur = reader.cursor()
    cur.execute("SELECT K, CAST(%s AS VARCHAR(%d) CHARACTER SET OCTETS) FROM %s"
                % (inner, 4 * ROOM, table))
    found = {k: data for k, data in cur.fetchall() if abs(k) in keys}
    reader.rollback()
    if kind == "C":
        pad = b"\x00" if target == "OCTETS" else b" "
        found = {k: data and data.rstrip(pad) for k, data in found.items()}
    return found


@pytest.fixture(scope="module", name="escape_db")
def escape_db_fixture():
    base = "Database=%s;Client Library=%s" % (make_database("escapecolumns", "UTF8"),
                                              client_library())
    cons = {}
    yield base, cons
    for con in cons.values():
        con.close()


@pytest.mark.parametrize("charset", SINGLE_BYTE)
def test_an_escape_goes_only_where_its_column_keeps_its_byte(escape_db, charset):
    base, cons = escape_db
    own = base + ";Character Set=" + charset
    # The second connection, of set NONE, that reads what was stored.
    if "reader" not in cons:
        cons["reader"] = interbase.connect(base)
    reader = cons["reader"]
    readings = escape_readings(kept_connection(cons, own), charset)
    if not readings:
        # The set reads a character from every byte: no escape to write.
        return
    text = "a" + "".join(readings) + "b"
    data = b"a" + b"".join(readings.values()) + b"b"
    first = "(U+%04X) at position 1 cannot be written" % ord(text[1])
    table, columns = make_table(kept_connection(cons, base + ";Character Set=UTF8"), charset)
    outcome = {}
    for connection in (own, base):
        for road in ROADS:
            con = kept_connection(cons, connection, rows=road == "rows")
            for column in columns:
                key = next(_keys)
                try:
                    write(con, road, table, columns, column, key, text)
                    outcome[connection, road, column] = key, None
                except interbase.OperationalError as error:
                    outcome[connection, road, column] = key, str(error)
            con.commit()
    wrong = []
    for column, (target, kind) in columns.items():
        keys = {key for (_, _, c), (key, _) in outcome.items() if c == column}
        stored = stored_bytes(reader, table, column, target, kind, keys)
        for (connection, road, c), (key, error) in outcome.items():
            if c != column:
                continue
            case = ("own" if connection == own else "NONE", road, target, kind)
            # A column of NONE or OCTETS, which the server stores
            # unconverted, takes the text on every connection, and one of
            # the set itself on NONE; a connection in the set is told no
            # other column a parameter reaches, and writes no escape there,
            # saying why.
            told = target in ("NONE", "OCTETS") or (connection == base and target == charset)
            if error is None:
                batch_row = road not in ("block", "rows") or -key in stored
                if stored.get(key) != data or not batch_row or (connection == own and not told):
                    wrong.append((case, stored.get(key)))
            elif told or first not in error or key in stored or -key in stored or \
                    (connection == own and "(the server converts" not in error):
                wrong.append((case, error))
    assert wrong == []
