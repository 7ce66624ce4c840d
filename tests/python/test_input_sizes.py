# setinputsizes never changes a value that is not text: a number, a date or a
# time reaches its column as the same value, and a text column the same text
# it gets without setinputsizes, on every road (execute, executemany in a
# block and row by row, callproc), embedded and over TCP; a declared size,
# Python type or DB API type object, whatever it names. A text declaration
# never makes bytes text. What is stored is read back through a second
# connection and judged against what the same value stores without
# setinputsizes. And the text a float gets for a text parameter: the
# server's, NaN as "nan", whole at the room's exact length.
import datetime
import decimal
import itertools
import math
import struct

import pytest

import interbase
import server_support
from conftest import client_library, make_database

D = datetime.date
T = datetime.time
DT = datetime.datetime
NEG_NAN = -float("nan")
assert math.copysign(1.0, NEG_NAN) < 0

COLUMNS = {"D": "DOUBLE PRECISION", "N": "NUMERIC(18,4)", "T": "TIME", "TS": "TIMESTAMP",
           "V": "VARCHAR(40)"}
# Where bytes could be read as text: trailing zero bytes taken for pad, an
# empty value for NULL, a blob refused.
BYTES_COLUMNS = {"O": "VARCHAR(10) CHARACTER SET OCTETS", "C": "CHAR(4) CHARACTER SET NONE",
                 "U": "VARCHAR(10) CHARACTER SET UTF8", "I": "INTEGER", "DA": "DATE",
                 "BO": "BOOLEAN", "BB": "BLOB SUB_TYPE BINARY",
                 "BT": "BLOB SUB_TYPE TEXT CHARACTER SET NONE"}
ALL_COLUMNS = dict(COLUMNS, **BYTES_COLUMNS)
SCHEMA = ["CREATE TABLE X (ID INTEGER NOT NULL PRIMARY KEY, %s)"
          % ", ".join("%s %s" % item for item in ALL_COLUMNS.items())] + [
    "CREATE PROCEDURE PUT_%s (ID INTEGER, X %s) AS BEGIN "
    "INSERT INTO X (ID, %s) VALUES (:ID, :X); END" % (name, kind, name)
    for name, kind in ALL_COLUMNS.items()]

VALUES = [0.1 + 0.2, math.pi, -0.0, NEG_NAN, 1e300, 7, 2 ** 62 + 1, -2 ** 63, True,
          D(2024, 1, 2), T(3, 4, 5, 678900), DT(2024, 1, 2, 3, 4, 5, 600000)]
# A declared size: an int, a type object (of the value's own kind, of text,
# of another kind), or none for this parameter.
SIZES = {"30": 30, "1": 1, "None": None, "str": str, "bytes": bytes, "float": float,
         "int": int, "datetime": DT, "own": "own", "STRING": interbase.STRING,
         "BINARY": interbase.BINARY}
# The declarations of text, for the bytes values.
TEXT_SIZES = ["30", "1", "str", "STRING"]
BINARY = type(interbase.Binary(b""))
BYTES_VALUES = [b"a\x00", b"a\x00\x00", b"", b"ab", bytearray(b"a\x00"), memoryview(b"a\x00"),
                interbase.Binary(b"a\x00"), interbase.Binary(b"")]
ROADS = ["execute", "executemany block", "executemany row by row", "callproc"]
TCP_SIZES = ["30", "str", "own"]

_keys = itertools.count(1, 4)


class Place:
    """A database: a new connection to it when asked, and two kept for the
    tables of cases, made when first asked for and closed at the end (an
    attachment costs more than a case's writes, over TCP most): one that
    writes and one that reads what was committed."""

    def __init__(self, values):
        self.values = values
        self.cons = {}

    def connect(self):
        return interbase.connect(**self.values)

    def kept(self, use):
        if use not in self.cons:
            self.cons[use] = self.connect()
        return self.cons[use]

    def close(self):
        for con in self.cons.values():
            con.close()


def made(values):
    place = Place(values)
    con = place.connect()
    cur = con.cursor()
    for ddl in SCHEMA:
        cur.execute(ddl)
        con.commit()
    con.close()
    return place


@pytest.fixture(scope="module", name="embedded")
def embedded_fixture():
    place = made({"Database": make_database("input_sizes"), "Client Library": client_library()})
    yield place
    place.close()


@pytest.fixture(scope="module", name="tcp")
def tcp_fixture():
    serving = server_support.serving("input_sizes.fdb")
    server = next(serving)
    try:
        place = made({"Database": server.db, "User ID": server_support.USER,
                      "Password": server_support.PASSWORD, "Client Library": client_library()})
        yield place
        place.close()
    finally:
        serving.close()


def write(con, road, column, key, value, size):
    """Writes value into column under key (and key + 1 on executemany) by
    road with the size declared for its parameter ("none": no
    setinputsizes); answers whether it was stored (refused: nothing is)."""
    cur = con.cursor()
    if size != "none":
        cur.setinputsizes(None, type(value) if size == "own" else SIZES.get(size, size))
    sql = "INSERT INTO X (ID, %s) VALUES (?, ?)" % column
    try:
        if road == "execute":
            cur.execute(sql, (key, value))
        elif road == "executemany block":
            cur.executemany(sql, [(key, value), (key + 1, value)])
        elif road == "executemany row by row":
            # An ID given as str in one row and int in the other: the rows
            # do not agree in kind, so they run one by one.
            cur.executemany(sql, [(key, value), (str(key + 1), value)])
        else:
            cur.callproc("PUT_%s" % column, (key, value))
    except interbase.DatabaseError:
        con.rollback()
        return False
    con.commit()
    return True


def same(value):
    """A stored value in a form that compares exactly (a float by its bits,
    any NaN alike)."""
    if isinstance(value, float):
        return "nan" if math.isnan(value) else struct.pack("<d", value)
    if isinstance(value, BINARY):
        return ("Binary", value.value)
    return value


def stored(place, column, keys):
    """The values of column stored under keys (and the key after each),
    read by the place's reading connection: another than the writer's."""
    con = place.kept("reader")
    try:
        cur = con.cursor()
        cur.execute("SELECT ID, %s FROM X WHERE ID BETWEEN ? AND ?" % column,
                    (min(keys), max(keys) + 1))
        return {row[0]: same(row[1]) for row in cur.fetchall()}
    finally:
        # A new transaction for the next reading, which sees what was
        # committed since.
        con.rollback()


def mismatches(place, road, value, sizes, columns=COLUMNS):
    """Every (column, size) whose outcome differs from the value's without
    setinputsizes: another value stored, stored where that was refused or
    the other way round."""
    found = []
    con = place.kept("writer")
    for column in columns:
        keys = {size: next(_keys) for size in ["none"] + sizes}
        done = {size: write(con, road, column, key, value, size)
                for size, key in keys.items()}
        got = stored(place, column, keys.values())
        rows = 1 if road in ("execute", "callproc") else 2
        outcome = {size: (done[size], [got.get(key + n, "absent") for n in range(rows)])
                   for size, key in keys.items()}
        for size in sizes:
            if outcome[size] != outcome["none"]:
                found.append((column, size, outcome[size], outcome["none"]))
        # Without setinputsizes, a refusal stores nothing.
        if not done["none"]:
            assert outcome["none"][1] == ["absent"] * rows, (column, outcome["none"])
    return found


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("value", VALUES, ids=repr)
def test_a_declared_size_changes_no_value_embedded(embedded, road, value):
    assert mismatches(embedded, road, value, list(SIZES)) == []


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("value", [math.pi, 0.1 + 0.2, NEG_NAN, T(3, 4, 5, 678900),
                                   DT(2024, 1, 2, 3, 4, 5, 600000)], ids=repr)
def test_a_declared_size_changes_no_value_over_tcp(tcp, road, value):
    assert mismatches(tcp, road, value, TCP_SIZES) == []


# A str under a declared size of any length goes as without one: an empty
# str for a number, date, time or Boolean is NULL, for text the empty text
# (a size from 65536 up once sent it as a text BLOB, which the server reads
# as no number).
LARGE_SIZES = [100, 65535, 65536, 70000]
STR_COLUMNS = {name: ALL_COLUMNS[name] for name in ("D", "N", "T", "TS", "V", "I", "DA", "BO",
                                                    "BT")}


@pytest.mark.parametrize("road", ROADS)
def test_a_declared_size_changes_no_empty_str_embedded(embedded, road):
    assert mismatches(embedded, road, "", LARGE_SIZES, STR_COLUMNS) == []


@pytest.mark.parametrize("road", ROADS)
def test_a_declared_size_changes_no_empty_str_over_tcp(tcp, road):
    assert mismatches(tcp, road, "", [65536], {"I": "INTEGER", "DA": "DATE", "V": "VARCHAR(40)"}) \
        == []


# The issue's own values, judged against the server: a DOUBLE gets the exact
# double, a TIMESTAMP and a TIME keep their fraction, and a text column the
# server's text (what CAST makes of the same value, where CAST writes the
# text a parameter gets).
@pytest.mark.parametrize("size", [30, str, None])
@pytest.mark.parametrize("column, value, expected", [
    ("D", math.pi, math.pi),
    ("D", 0.1 + 0.2, 0.30000000000000004),
    ("TS", DT(2024, 1, 2, 3, 4, 5, 600000), DT(2024, 1, 2, 3, 4, 5, 600000)),
    ("T", T(3, 4, 5, 678900), T(3, 4, 5, 678900)),
    ("V", math.pi, "SELECT CAST(CAST('3.141592653589793' AS DOUBLE PRECISION) AS VARCHAR(40))"
                   " FROM RDB$DATABASE"),
    ("V", 0.1 + 0.2, "SELECT CAST(CAST('0.30000000000000004' AS DOUBLE PRECISION)"
                     " AS VARCHAR(40)) FROM RDB$DATABASE"),
    ("V", T(3, 4, 5, 678900), "SELECT CAST(TIME '03:04:05.6789' AS VARCHAR(40))"
                              " FROM RDB$DATABASE"),
    ("V", NEG_NAN, "nan"),
], ids=repr)
def test_the_value_stored_under_a_declared_size(embedded, size, column, value, expected):
    con = embedded.connect()
    try:
        key = next(_keys)
        cur = con.cursor()
        cur.setinputsizes(None, size)
        cur.execute("INSERT INTO X (ID, %s) VALUES (?, ?)" % column, (key, value))
        con.commit()
        if isinstance(expected, str) and expected.startswith("SELECT"):
            cur.execute(expected)
            expected = cur.fetchone()[0]
    finally:
        con.close()
    assert stored(embedded, column, [key]) == {key: same(expected)}


def test_a_declared_size_changes_no_str_or_bytes(embedded):
    # A str and bytes for a text parameter go as without setinputsizes
    # too: a declared size shorter than a text cuts nothing.
    con = embedded.connect()
    try:
        cur = con.cursor()
        key = next(_keys)
        cur.setinputsizes(None, 3)
        cur.executemany("INSERT INTO X (ID, V) VALUES (?, ?)",
                        [(key, "abcdef"), (key + 1, b"xyz"), (key + 2, None)])
        con.commit()
    finally:
        con.close()
    assert stored(embedded, "V", [key, key + 2]) == {key: "abcdef", key + 1: "xyz",
                                                     key + 2: None}


# Bytes, a bytearray, a memoryview and Binary go exactly as without a text
# declaration: no trailing zero byte dropped, no empty value made NULL, no
# blob refused (and what is refused without one is refused with one).
@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("value", BYTES_VALUES, ids=repr)
def test_a_text_declaration_leaves_bytes_as_they_are_embedded(embedded, road, value):
    assert mismatches(embedded, road, value, TEXT_SIZES, BYTES_COLUMNS) == []


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("value", [b"a\x00", b"", interbase.Binary(b"ab")], ids=repr)
def test_a_text_declaration_leaves_bytes_as_they_are_over_tcp(tcp, road, value):
    assert mismatches(tcp, road, value, ["30", "STRING"], BYTES_COLUMNS) == []


# The cases, judged against the server's own value of the same
# bytes (a hex literal cast to the column's type): nothing dropped, nothing
# made NULL, nothing refused that goes without a declaration.
@pytest.mark.parametrize("size", [10, str, interbase.STRING], ids=repr)
@pytest.mark.parametrize("column, value, literal", [
    ("O", b"a\x00", "CAST(x'6100' AS VARCHAR(10) CHARACTER SET OCTETS)"),
    ("BB", b"ab", "CAST(x'6162' AS BLOB SUB_TYPE BINARY)"),
    ("BT", interbase.Binary(b"ab"), "CAST('ab' AS BLOB SUB_TYPE TEXT CHARACTER SET NONE)"),
    ("I", b"", None),
], ids=repr)
def test_the_bytes_stored_under_a_text_declaration(embedded, size, column, value, literal):
    con = embedded.connect()
    try:
        key = next(_keys)
        cur = con.cursor()
        cur.setinputsizes(None, size)
        sql = "INSERT INTO X (ID, %s) VALUES (?, ?)" % column
        if literal is None:
            # Refused as without a declaration: an empty value is no number.
            with pytest.raises(interbase.DatabaseError):
                cur.execute(sql, (key, value))
            con.rollback()
            return
        cur.execute(sql, (key, value))
        con.commit()
        cur.execute("SELECT %s FROM RDB$DATABASE" % literal)
        expected = cur.fetchone()[0]
    finally:
        con.close()
    assert stored(embedded, column, [key]) == {key: same(expected)}


# PEP 249's type objects are declarations too: STRING as `str`, BINARY as
# `bytes`, NUMBER, DATETIME and ROWID as None; none changes a value.
@pytest.mark.parametrize("declared, as_", [
    (interbase.STRING, str), (interbase.BINARY, bytes), (interbase.NUMBER, None),
    (interbase.DATETIME, None), (interbase.ROWID, None)], ids=repr)
def test_the_type_objects_declare_what_their_values_are(embedded, declared, as_):
    values = [7, "seven", b"7", D(2024, 1, 2), None]
    con = embedded.connect()
    try:
        cur = con.cursor()
        cur.setinputsizes(declared)
        with_object = []
        for value in values:
            cur.execute("SELECT CAST(? AS VARCHAR(20)) FROM RDB$DATABASE", (value,))
            with_object.append(cur.fetchall())
        cur.setinputsizes(as_)
        with_type = []
        for value in values:
            cur.execute("SELECT CAST(? AS VARCHAR(20)) FROM RDB$DATABASE", (value,))
            with_type.append(cur.fetchall())
    finally:
        con.close()
    assert with_object == with_type
    assert with_object == [[("7",)], [("seven",)], [("7",)], [("2024-01-02",)], [(None,)]]


@pytest.mark.parametrize("refused", [interbase.SPECIFIC, type(interbase.STRING)()], ids=repr)
def test_a_type_object_of_no_kind_is_refused(embedded, refused):
    con = embedded.connect()
    try:
        cur = con.cursor()
        with pytest.raises(interbase.OperationalError,
                           match="invalid inputsize, must be an `int` or Type Object"):
            cur.setinputsizes(refused)
    finally:
        con.close()


def test_a_decimal_is_refused_with_nothing_stored(embedded):
    con = embedded.connect()
    try:
        cur = con.cursor()
        key = next(_keys)
        cur.setinputsizes(None, 30)
        with pytest.raises(interbase.DatabaseError):
            cur.execute("INSERT INTO X (ID, V) VALUES (?, ?)", (key, decimal.Decimal("2.5")))
        con.rollback()
    finally:
        con.close()
    assert stored(embedded, "V", [key]) == {}


@pytest.mark.parametrize("nan", [float("nan"), NEG_NAN], ids=["nan", "-nan"])
def test_a_nan_is_written_nan_whatever_its_sign(embedded, nan):
    # The server and Python write a NaN whose sign bit is set as "nan": its
    # three bytes fit a VARCHAR(3).
    con = embedded.connect()
    try:
        cur = con.cursor()
        cur.execute("SELECT CAST(? AS VARCHAR(3)) FROM RDB$DATABASE", (nan,))
        assert cur.fetchall() == [("nan",)]
    finally:
        con.close()


# A float's text is the server's for a wide text (16 significant digits),
# stored whole where its bytes fit, also at the room's exact length (where
# the server's own CAST keeps a byte for a sign and writes a digit fewer),
# and refused where they do not.
@pytest.mark.parametrize("value, width, expected, server", [
    (math.pi, 17, "3.141592653589793", "3.14159265358979"),
    (math.pi, 16, None, "3.1415926535898"),
    (0.1 + 0.2, 18, "0.3000000000000000", "0.300000000000000"),
    (1e300, 22, "1.000000000000000e+300", "1.00000000000000e+300"),
    (-1.5e-7, 22, "-1.500000000000000e-07", "-1.500000000000000e-07"),
    (2.0 / 3, 40, "0.6666666666666666", "0.6666666666666666"),
], ids=repr)
def test_a_float_for_a_text_parameter_at_its_width(embedded, value, width, expected, server):
    con = embedded.connect()
    try:
        cur = con.cursor()
        cur.execute("SELECT CAST(CAST('%r' AS DOUBLE PRECISION) AS VARCHAR(%d))"
                    " FROM RDB$DATABASE" % (value, width))
        assert cur.fetchall() == [(server,)]
        sql = "SELECT CAST(? AS VARCHAR(%d)) FROM RDB$DATABASE" % width
        if expected is None:
            with pytest.raises(interbase.OperationalError, match="holds at most %d" % width):
                cur.execute(sql, (value,))
        else:
            cur.execute(sql, (value,))
            assert cur.fetchall() == [(expected,)]
    finally:
        con.close()
