# executemany's EXECUTE BLOCK road stores exactly what execute() stores, and
# refuses what execute() refuses with the same error class and nothing
# stored: each block variable is declared so that the server converts a value
# into it as it converts a statement's own parameter. Each value is written
# through execute(), executemany of one row (the row-by-row road) and
# executemany of two rows (one block), on every connection kind into columns
# of several sets; the stored bytes are read through a second connection as
# the server hands them over in OCTETS.
import decimal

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

_tables = iter(range(1, 1000000))


def connect(database, kind):
    text = "Database=%s;Client Library=%s" % (database, client_library())
    if kind and "=" in kind:
        return interbase.connect(text + ";" + kind)
    return interbase.connect(text + (";Character Set=%s" % kind if kind else ""))


def attempt(con, run):
    """None when run succeeds (committed), else its error's class (rolled
    back)."""
    try:
        run()
    except interbase.Error as error:
        con.rollback()
        return type(error), str(error).split("\n")[-1]
    con.commit()
    return None


def write(con, table, sql, rows):
    """Each value through each road, each road's rows at keys of their own:
    the outcome of each road, by value and road, and the keys it wrote."""
    cur = con.cursor()
    sql = sql.format(t=table)
    results = []
    key = 0
    for value in rows:
        keys = {road: (key + 3 * n, key + 3 * n + 1) for n, road in enumerate(ROADS)}
        key += 9
        result = {
            "execute": attempt(con, lambda: (
                cur.execute(sql, (keys["execute"][0], value)),
                cur.execute(sql, (keys["execute"][1], value)))),
            "row road": attempt(con, lambda: (
                cur.executemany(sql, [(keys["row road"][0], value)]),
                cur.executemany(sql, [(keys["row road"][1], value)]))),
            "block road": attempt(con, lambda: cur.executemany(
                sql, [(k, value) for k in keys["block road"]])),
        }
        results.append((value, result, keys))
    return results


def octets(database, table, read):
    """The stored values by key, as the server hands over their bytes."""
    other = connect(database, None)
    try:
        cur = other.cursor()
        cur.execute("SELECT ID, %s FROM %s" % (read, table))
        return {k: v for k, v in cur.fetchall()}
    finally:
        other.close()


INSERT = "INSERT INTO {t} (ID, V) VALUES (?, ?)"
TEXT_READ = "CAST(V AS VARCHAR(200) CHARACTER SET OCTETS)"
BLOB_READ = "CAST(V AS BLOB SUB_TYPE 0)"


def mismatches(database, kind, cases):
    """The values whose block road (or row road) does not store what
    execute() stores, or is not refused alike; cases are (column type,
    statement, values)."""
    found = []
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
    for table, (column, sql, values), results in zip(tables, cases, written):
        read = BLOB_READ if column.startswith("BLOB") else \
            TEXT_READ if "CHAR" in column else "V"
        stored = octets(database, table, read)
        for value, result, keys in results:
            first = result["execute"]
            for road in ROADS[1:]:
                got = result[road]
                if first is None:
                    good = got is None and \
                        [stored.get(k) for k in keys[road]] == \
                        [stored.get(k) for k in keys["execute"]]
                else:
                    good = got is not None and got[0] is first[0] and \
                        all(k not in stored for k in keys[road])
                if not good:
                    found.append((kind, column, sql, value, road, first, got,
                                  [stored.get(k) for k in keys["execute"]],
                                  [stored.get(k) for k in keys[road]]))
    return found


def over(width_room):
    """str and bytes of each length from room + 1 to room + width, each a
    letter, blanks and a letter at its end."""
    room, width = width_room
    values = []
    for n in range(room, room + width + 1):
        text = "a" + " " * (n - 2) + "Z"
        values += [text, text.encode()]
    return values


# Codes a set cannot convert, as bytes and as str.
UNCONVERTIBLE = [b"\xf0", b"\xff", b"\x81 ", b"a\xe9", "\u0101", "\u00e9", "\u4e2d",
                 "\u20ac", "\U0001F600", "ab", b"ab", ""]


def text_cases(kind):
    cases = []
    for charset in SETS:
        lengths = sorted({4 * w for w in (1, 2, 3, 4)})
        tails = [v for room in lengths for v in over((room, WIDTH[charset]))]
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
    "BLOB SUB_TYPE 0", "BLOB SUB_TYPE -5", "BLOB SUB_TYPE TEXT", "BLOB SUB_TYPE TEXT CHARACTER SET OCTETS",
    "BLOB SUB_TYPE TEXT CHARACTER SET GBK")]

# Markers whose type the statement gives them, or none at all.
UNTYPED = [
    "INSERT INTO {t} (ID, V) VALUES (?, ? || '')",
    "INSERT INTO {t} (ID, V) VALUES (?, CAST(? AS VARCHAR(6)))",
    "INSERT INTO {t} (ID, V) VALUES (?, CAST(? AS CHAR(6)))",
    "INSERT INTO {t} (ID, V) VALUES (?, CAST(? AS CHAR(6) CHARACTER SET UTF8))",
    "INSERT INTO {t} (ID, V) VALUES (?, CAST(? AS VARCHAR(6) CHARACTER SET OCTETS))",
    "INSERT INTO {t} (ID, V) SELECT ?, 'x' FROM RDB$DATABASE WHERE ? IS NOT NULL",
]
UNTYPED_VALUES = UNCONVERTIBLE + [v for room in (6, 12, 18, 24) for v in over((room, 4))]
UNTYPED_CASES = [("VARCHAR(40) CHARACTER SET %s" % charset, sql, UNTYPED_VALUES)
                 for charset in ("UTF8", "WIN1252", "OCTETS") for sql in UNTYPED]


def shown(found):
    return "\n".join(repr(f) for f in found)


@pytest.mark.parametrize("kind", KINDS)
def test_text_takes_the_block_road_as_execute(database, kind):
    found = mismatches(database, kind, text_cases(kind))
    assert not found, shown(found)


@pytest.mark.parametrize("kind", KINDS)
def test_numbers_and_blobs_take_the_block_road_as_execute(database, kind):
    found = mismatches(database, kind, NUMERIC_CASES + BLOB_CASES)
    assert not found, shown(found)


@pytest.mark.parametrize("kind", KINDS)
def test_markers_of_a_statement_type_take_the_block_road_as_execute(database, kind):
    found = mismatches(database, kind, UNTYPED_CASES)
    assert not found, shown(found)
