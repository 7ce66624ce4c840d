# executemany's EXECUTE BLOCK road stores exactly what execute() stores, and
# refuses what execute() refuses with the same error class and nothing
# stored: each block variable is declared so that the server converts a value
# into it as it converts a statement's own parameter. Each value is written
# through execute(), executemany of one row (the row-by-row road) and
# executemany of two rows (one block), on every connection kind into columns
# of several sets; the stored bytes are read through a second connection as
# the server hands them over in OCTETS.
import decimal
import functools

import pytest

import interbase
from conftest import client_library

DEC = decimal.Decimal

ROADS = ("execute", "row road", "block road")

# The connection kinds: no set named (NONE), UTF8, a set of two bytes a
# character, a set of one byte, Use Unicode (a UNICODE_FSS attachment).
KINDS = [None, "UTF8", "SJIS_0208", "WIN1252", "Use Unicode=True"]
SETS = ["UTF8", "WIN1252", "GBK", "SJIS_0208", "NONE", "OCTETS"]
# The longest character of each column set, in bytes.
WIDTH = {"UTF8": 4, "WIN1252": 1, "GBK": 2, "SJIS_0208": 2, "NONE": 1, "OCTETS": 1}
KIND_WIDTH = {None: 1, "UTF8": 4, "SJIS_0208": 2, "WIN1252": 1, "Use Unicode=True": 3}

_tables = iter(range(1, 1000000))


def connect(database, kind):
    text = "Database=%s;Client Library=%s" % (database, client_library())
    if kind and "=" in kind:
        return interbase.connect(text + ";" + kind)
    return interbase.connect(text + (";Character Set=%s" % kind if kind else ""))


# The classes of the DB API, by which each road's error is compared.
CLASSES = (interbase.DataError, interbase.OperationalError, interbase.IntegrityError,
           interbase.InternalError, interbase.ProgrammingError, interbase.NotSupportedError,
           interbase.DatabaseError, interbase.InterfaceError, interbase.Error)


def attempt(run):
    """None when run succeeds, else the DB API class and the last line of its
    error. The connection commits each statement (autocommit): a road's
    rows are committed by the statement that wrote them, or taken back with
    the statement that failed, so each value's outcome is its own without a
    commit() or rollback() of the transaction, which would also make every
    value's statements prepared anew."""
    try:
        run()
    except interbase.Error as error:
        kind = next(c for c in CLASSES if isinstance(error, c))
        return kind, str(error).split("\n")[-1]
    return None


def write(con, table, sql, rows):
    """Each value through each road, each road's rows at keys of their own:
    the outcome of each road, by value and road, and the keys it wrote."""
    assert con.autocommit
    cursors = {road: con.cursor() for road in ROADS}
    sql = sql.format(t=table)
    results = []
    key = 0
    for value in rows:
        keys = {road: (key + 3 * n, key + 3 * n + 1) for n, road in enumerate(ROADS)}
        key += 9
        result = {
            "execute": attempt(lambda: (
                cursors["execute"].execute(sql, (keys["execute"][0], value)),
                cursors["execute"].execute(sql, (keys["execute"][1], value)))),
            "row road": attempt(lambda: (
                cursors["row road"].executemany(sql, [(keys["row road"][0], value)]),
                cursors["row road"].executemany(sql, [(keys["row road"][1], value)]))),
            "block road": attempt(lambda: cursors["block road"].executemany(
                sql, [(k, value) for k in keys["block road"]])),
        }
        results.append((value, result, keys))
    return results


def octets(reader, table, read):
    """The stored values by key, read through reader, a second connection of
    no set: as it reads them, and as the server hands over their bytes."""
    cur = reader.cursor()
    cur.execute("SELECT ID, %s FROM %s" % (read, table))
    return {row[0]: row[1:] for row in cur.fetchall()}


INSERT = "INSERT INTO {t} (ID, V) VALUES (?, ?)"
TEXT_READ = "V, CAST(V AS VARCHAR(200) CHARACTER SET OCTETS)"
BLOB_READ = "V, CAST(V AS BLOB SUB_TYPE 0)"


def lacks_tail(value, stored):
    """Whether a value that ends in "Z" was stored without it."""
    tail = b"Z" if isinstance(value, bytes) else "Z"
    return isinstance(value, (str, bytes)) and value.endswith(tail) and stored is not None and \
        b"Z" not in stored[-1]


def mismatches(database, kind, cases):
    """The values whose block road (or row road) does not store what
    execute() stores, or is not refused alike with nothing stored, and the
    values some road stores without their tail (each road of a value a few
    bytes beyond its parameter's room cuts it, a fault of its own: a value
    execute() cuts is left out of the first list); cases are (column type,
    statement, values)."""
    found, cuts = [], []
    con = connect(database, kind)
    try:
        cur = con.cursor()
        tables = []
        for column, sql, values in cases:
            tables.append("BR%d" % next(_tables))
            cur.execute("CREATE TABLE %s (ID INTEGER, V %s)" % (tables[-1], column))
        con.commit()
        written = [write(con, table, sql, values)
                   for table, (column, sql, values) in zip(tables, cases)]
    finally:
        con.close()
    reader = connect(database, None)
    try:
        held = [octets(reader, table, BLOB_READ if column.startswith("BLOB") or
                       column in LONG_CHARS else TEXT_READ if "CHAR" in column else "V")
                for table, (column, _, _) in zip(tables, cases)]
    finally:
        reader.close()
    for (column, sql, values), results, stored in zip(cases, written, held):
        for value, result, keys in results:
            first = result["execute"]
            rows = {road: [stored.get(k) for k in keys[road]] for road in ROADS}
            cut = [road for road in ROADS if any(lacks_tail(value, r) for r in rows[road])]
            if cut and "'x'" not in sql:
                cuts.append((kind, column, sql, value, cut))
                if "execute" in cut:
                    continue
            for road in ROADS[1:]:
                got = result[road]
                if first is None:
                    good = got is None and rows[road] == rows["execute"]
                else:
                    good = got is not None and got[0] is first[0] and rows[road] == [None, None]
                if not good:
                    found.append((kind, column, sql, value, road, first, got, rows["execute"],
                                  rows[road]))
    return found, cuts


def over(rooms, width):
    """str and bytes of each length from a room - 1 to the room + width, each
    a letter, blanks and a letter at its end."""
    lengths = sorted({n for room in rooms for n in range(room - 1, room + width + 1)})
    texts = ["a" + " " * (n - 2) + "Z" for n in lengths]
    return texts + [text.encode() for text in texts]


# Codes a set cannot convert, as bytes and as str.
UNCONVERTIBLE = [b"\xf0", b"\xff", b"\x81 ", b"a\xe9", "\u0101", "\u00e9", "\u4e2d",
                 "\u20ac", "\U0001F600", "ab", b"ab", ""]


def text_cases(kind):
    cases = []
    for charset in SETS:
        # The room of a CHAR(4) in the set a value travels in: the
        # connection's, or the column's.
        tails = over((4, 8, 12, 16), max(WIDTH[charset], KIND_WIDTH[kind]))
        for column in ("CHAR(4)", "VARCHAR(4)"):
            cases.append(("%s CHARACTER SET %s" % (column, charset), INSERT,
                          UNCONVERTIBLE + tails))
        cases.append(("BLOB SUB_TYPE TEXT CHARACTER SET %s" % charset, INSERT, UNCONVERTIBLE))
    return cases


# Exact numbers: each scale and storage, values that round at the scale,
# given as Decimal, float, int and text, and values beyond the storage.
NUMBERS = [DEC("1.005"), DEC("1.015"), DEC("-2.675"), DEC("0.0049999"), DEC("1.23456789"), 1.005,
           2.675, -0.125, 7, "1.005", "-2.675", " 3.14159 ", "1e2", DEC("21474836.475"),
           DEC("327.675"), 99999999999, DEC("NaN"), "abc", None]
NUMERIC_CASES = [(column, INSERT, NUMBERS) for column in (
    "NUMERIC(4, 2)", "NUMERIC(9, 2)", "DECIMAL(4, 3)", "DECIMAL(9, 3)", "NUMERIC(18, 4)",
    "NUMERIC(18, 0)", "DECIMAL(10, 1)", "NUMERIC(3)")]

BLOB_VALUES = [b"\xf0\xff\x00", b"abc", "abc", "\u00e9\u4e2d", b"", "", None]
BLOB_CASES = [(column, INSERT, BLOB_VALUES) for column in (
    "BLOB SUB_TYPE 0", "BLOB SUB_TYPE -5", "BLOB SUB_TYPE TEXT",
    "BLOB SUB_TYPE TEXT CHARACTER SET OCTETS", "BLOB SUB_TYPE TEXT CHARACTER SET GBK")]

# Markers whose type the statement gives them, or none at all.
UNTYPED = [
    "INSERT INTO {t} (ID, V) VALUES (?, ? || '')",
    "INSERT INTO {t} (ID, V) VALUES (?, CAST(? AS VARCHAR(6)))",
    "INSERT INTO {t} (ID, V) VALUES (?, CAST(? AS CHAR(6)))",
    "INSERT INTO {t} (ID, V) VALUES (?, CAST(? AS CHAR(6) CHARACTER SET UTF8))",
    "INSERT INTO {t} (ID, V) VALUES (?, CAST(? AS VARCHAR(6) CHARACTER SET OCTETS))",
    "INSERT INTO {t} (ID, V) SELECT ?, 'x' FROM RDB$DATABASE WHERE ? IS NOT NULL",
    # Compared, not stored: the value is measured by the type the comparison
    # gives its marker, in characters of GBK and UTF8.
    "INSERT INTO {t} (ID, V) SELECT ?, 'x' FROM RDB$DATABASE "
    "WHERE CAST('zzz' AS CHAR(4) CHARACTER SET GBK) <> ?",
    "INSERT INTO {t} (ID, V) SELECT ?, 'x' FROM RDB$DATABASE "
    "WHERE CAST('zzz' AS CHAR(4) CHARACTER SET UTF8) <> ?",
]
UNTYPED_VALUES = UNCONVERTIBLE + over((6, 12, 18, 24), 4)
UNTYPED_CASES = [("VARCHAR(40) CHARACTER SET %s" % charset, sql, UNTYPED_VALUES)
                 for sql in UNTYPED
                 for charset in (("UTF8",) if "'x'" in sql else ("UTF8", "WIN1252", "OCTETS"))]


# CHARs of up to the longest VARCHAR of their set, in bytes, and beyond it.
LONG_CHARS = ["CHAR(16382) CHARACTER SET GBK", "CHAR(16383) CHARACTER SET GBK",
              "CHAR(8191) CHARACTER SET GB18030", "CHAR(8191) CHARACTER SET UTF8",
              "CHAR(32765) CHARACTER SET NONE", "CHAR(32767) CHARACTER SET NONE",
              "CHAR(32767) CHARACTER SET OCTETS", "CHAR(10922) CHARACTER SET UNICODE_FSS"]
LONG_VALUES = ["abc", b"abc", "\u00e9" * 3, "x" * 8191, "a" + " " * 8190, "x" * 8192,
               b"x" * 16382, b"x" * 16383, "x" * 32767]


def shown(found):
    return "\n".join(repr(f) for f in found)


@functools.lru_cache(maxsize=None)
def text_mismatches(database, kind, group):
    """The mismatches of the text cases or the marker cases, written once
    for the tests that judge them."""
    return mismatches(database, kind, text_cases(kind) if group == "text" else UNTYPED_CASES)


@pytest.mark.parametrize("kind", KINDS)
def test_text_takes_the_block_road_as_execute(database, kind):
    found, _ = text_mismatches(database, kind, "text")
    assert not found, shown(found)


@pytest.mark.parametrize("kind", KINDS)
def test_markers_of_a_statement_type_take_the_block_road_as_execute(database, kind):
    found, _ = text_mismatches(database, kind, "markers")
    assert not found, shown(found)


# In this order, each pair falls into the share (of two, as CTest runs the
# file) whose test above has already written its cells.
TAIL_CELLS = [("text", None), ("text", "UTF8"), ("markers", "UTF8"), ("markers", None)]


@pytest.mark.parametrize("group, kind", TAIL_CELLS, ids=["%s-%s" % c for c in TAIL_CELLS])
def test_no_road_stores_a_value_without_its_tail(database, kind, group):
    _, cuts = text_mismatches(database, kind, group)
    assert not cuts, shown(cuts)


@pytest.mark.parametrize("kind", KINDS)
def test_numbers_and_blobs_take_the_block_road_as_execute(database, kind):
    found, cuts = mismatches(database, kind, NUMERIC_CASES + BLOB_CASES)
    assert not found + cuts, shown(found + cuts)



@pytest.mark.parametrize("kind", [None, "UTF8", "WIN1252"])
def test_long_chars_take_the_block_road_as_execute(database, kind):
    found, cuts = mismatches(database, kind, [(c, INSERT, LONG_VALUES) for c in LONG_CHARS])
    assert not found + cuts, shown(found + cuts)
