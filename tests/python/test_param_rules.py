# What a parameter of a type that is not text makes of an empty str and of a
# date-time carrying a UTC offset, and how far a UTF8 VARCHAR holding
# characters beyond U+FFFF reads on a UNICODE_FSS attachment (Use Unicode):
# each on every road, written through one connection and read back through
# another.
import datetime
import itertools

import pytest

import interbase
from test_every_road import connect

# Write roads: execute, executemany as one EXECUTE BLOCK, executemany row by
# row (the savepoint loop of a server presented as InterBase), executemany
# of EXECUTE PROCEDURE, callproc, and execute with RETURNING.
ROADS = ["execute", "block", "rows", "procedure", "callproc", "returning"]
COLUMNS = [("I", "INTEGER"), ("N", "NUMERIC(9,2)"), ("F", "DOUBLE PRECISION"), ("D", "DATE"),
           ("T", "TIME"), ("S", "TIMESTAMP"), ("B", "BOOLEAN")]
NAMES = [name for name, _ in COLUMNS]

_tables = itertools.count(1)
_keys = itertools.count(1)


@pytest.fixture(name="table")
def table_fixture(database):
    """A table of (ID, the columns of COLUMNS) and its procedure <name>_P
    that inserts a row."""
    name = "PU%d" % next(_tables)
    declared = ", ".join("%s %s" % column for column in COLUMNS)
    con = connect(database, None)
    try:
        cur = con.cursor()
        cur.execute("CREATE TABLE %s (ID INTEGER, %s)" % (name, declared))
        cur.execute("CREATE PROCEDURE %s_P (ID INTEGER, %s) AS BEGIN INSERT INTO %s VALUES "
                    "(:ID, %s); END" % (name, declared, name, ", ".join(":" + n for n in NAMES)))
        con.commit()
    finally:
        con.close()
    return name


def write_on_every_road(database, kind, table, values, monkeypatch):
    """Writes one row of values (one for each of COLUMNS) through each road
    on a connection of kind: each road's key."""
    keys = {}
    row_sql = "INSERT INTO %s VALUES (%s)" % (table, ", ".join("?" * (len(NAMES) + 1)))
    for road in ROADS:
        with monkeypatch.context() as patch:
            if road == "rows":
                patch.setenv("IB_GDS_SERVER", "interbase")
            con = connect(database, kind)
            try:
                cur = con.cursor()
                key = keys[road] = next(_keys)
                row = (key,) + tuple(values)
                if road == "execute":
                    cur.execute(row_sql, row)
                elif road in ("block", "rows"):
                    cur.executemany(row_sql, [row, (-key,) + tuple(values)])
                elif road == "procedure":
                    cur.executemany("EXECUTE PROCEDURE %s_P (%s)"
                                    % (table, ", ".join("?" * len(row))), [row])
                elif road == "callproc":
                    cur.callproc("%s_P" % table, row)
                else:
                    cur.execute(row_sql + " RETURNING ID", row)
                    assert cur.fetchone() == (key,)
                con.commit()
            finally:
                con.close()
    return keys


def stored_rows(database, table, keys):
    """Each road's row as a second connection reads it back."""
    con = connect(database, "UTF8")
    try:
        cur = con.cursor()
        rows = {}
        for road, key in keys.items():
            cur.execute("SELECT %s FROM %s WHERE ID = ?" % (", ".join(NAMES), table), (key,))
            rows[road] = cur.fetchall()
        return rows
    finally:
        con.close()


@pytest.mark.parametrize("kind", [None, "UTF8", "WIN1252", "Use Unicode=True"])
def test_an_empty_str_for_a_value_that_is_not_text_is_null(database, table, kind,
                                                          monkeypatch):
    keys = write_on_every_road(database, kind, table, [""] * len(NAMES), monkeypatch)
    assert stored_rows(database, table, keys) == {road: [(None,) * len(NAMES)] for road in ROADS}


# A date-time or time that carries a UTC offset is stored as the wall-clock
# time it shows, its offset dropped: never moved to UTC or to the server's
# zone (its naive twin stores the same).
EAST = datetime.timezone(datetime.timedelta(hours=5, minutes=30))
WEST = datetime.timezone(datetime.timedelta(hours=-8))


@pytest.mark.parametrize("zone", [EAST, WEST, datetime.timezone.utc], ids=["+0530", "-0800", "UTC"])
def test_a_utc_offset_is_dropped(database, table, zone, monkeypatch):
    moment = datetime.datetime(2024, 1, 2, 3, 4, 5, 600000)
    values = [None, None, None, None, moment.time().replace(tzinfo=zone), None,
              None]
    values[NAMES.index("S")] = moment.replace(tzinfo=zone)
    keys = write_on_every_road(database, None, table, values, monkeypatch)
    naive = [None, None, None, None, moment.time(), moment, None]
    assert stored_rows(database, table, keys) == {road: [tuple(naive)] for road in ROADS}


# A UNICODE_FSS attachment (Use Unicode=True without Character Set=UTF8) is
# handed a UTF8 VARCHAR(n) whole while its UTF-8 bytes, each character beyond
# U+FFFF counted as 6 (two halves of 3 bytes), fit n * 3 bytes; a longer one
# the server refuses with "string right truncation" (Firebird's own client
# alike), on every read road. A UTF8 attachment reads each whole.
FAR = "\U0001F600"
READS = [(10, FAR * 5, True), (10, "abcdef" + FAR * 2, True), (10, "\u65e5" * 8 + FAR, True),
         (10, "a" + FAR * 5, False), (10, FAR * 6, False), (10, "\u65e5" * 9 + FAR, False),
         (8191, FAR * 4095, True), (8191, "abc" + FAR * 4095, True),
         (8191, "abcd" + FAR * 4095, False), (8191, FAR * 4096, False)]


def fss_bytes(text):
    return sum(6 if ord(c) > 0xFFFF else len(c.encode()) for c in text)


@pytest.mark.parametrize("length, value, whole", READS,
                         ids=["%d-%d" % (n, fss_bytes(v)) for n, v, _ in READS])
def test_a_varchar_beyond_the_bmp_on_use_unicode(database, length, value, whole):
    assert (fss_bytes(value) <= length * 3) == whole
    name = "PF%d" % next(_tables)
    utf8 = connect(database, "UTF8")
    try:
        cur = utf8.cursor()
        cur.execute("CREATE TABLE %s (ID INTEGER, V VARCHAR(%d) CHARACTER SET UTF8)"
                    % (name, length))
        cur.execute("CREATE PROCEDURE %s_G RETURNS (V VARCHAR(%d) CHARACTER SET UTF8) AS "
                    "BEGIN SELECT V FROM %s INTO :V; END" % (name, length, name))
        utf8.commit()
        cur.execute("INSERT INTO %s VALUES (1, ?)" % name, (value,))
        utf8.commit()
        cur.execute("SELECT V FROM %s" % name)
        assert cur.fetchone() == (value,)
    finally:
        utf8.close()
    con = connect(database, "Use Unicode=True")
    try:
        cur = con.cursor()
        def first(sql):
            cur.execute(sql)
            return cur.fetchone()[0]

        roads = {
            "fetch": lambda: first("SELECT V FROM %s" % name),
            "RETURNING": lambda: first("UPDATE %s SET ID = ID RETURNING V" % name),
            "EXECUTE PROCEDURE": lambda: first("EXECUTE PROCEDURE %s_G" % name),
            "callproc": lambda: cur.callproc("%s_G" % name)[0],
        }
        for road, read in roads.items():
            if whole:
                assert (road, read()) == (road, value)
            else:
                with pytest.raises(interbase.OperationalError, match="string right truncation"):
                    read()
            con.rollback()
    finally:
        con.close()


# The server measures what a CHAR or VARCHAR of a set of several bytes a
# character stores in bytes: one of SJIS_0208's length 4 takes five codes of
# one byte. Read in its own set it comes back whole; on a UTF8 attachment the
# server refuses it with "string right truncation", and on a UNICODE_FSS one
# where its UTF-8 takes more than 4 * 3 bytes (a half-width katakana is 3).
KANA = [(b"\xa1!\xa1!\xa1", True), (b"\xa1!\xa1\xa1\xa1", False)]


@pytest.mark.parametrize("declared", ["CHAR(4)", "VARCHAR(4)"])
@pytest.mark.parametrize("data, fits_fss", KANA, ids=["11 bytes", "13 bytes"])
def test_more_characters_than_the_length(database, declared, data, fits_fss):
    name = "PK%d" % next(_tables)
    text = data.decode("shift_jis")
    con = connect(database, None)
    try:
        cur = con.cursor()
        cur.execute("CREATE TABLE %s (V %s CHARACTER SET SJIS_0208)" % (name, declared))
        con.commit()
        cur.execute("INSERT INTO %s VALUES (?)" % name, (data,))
        con.commit()
        cur.execute("SELECT CHAR_LENGTH(V), V FROM %s" % name)
        assert cur.fetchall() == [(5, text)]
    finally:
        con.close()
    for kind, whole in [("SJIS_0208", True), ("UNICODE_FSS", fits_fss),
                        ("Use Unicode=True", fits_fss), ("UTF8", False),
                        ("Use Unicode=True;Character Set=UTF8", False)]:
        other = connect(database, kind)
        try:
            cur = other.cursor()
            if whole:
                cur.execute("SELECT V FROM %s" % name)
                assert cur.fetchall() == [(text,)]
            else:
                with pytest.raises(interbase.OperationalError,
                                   match="string right truncation"):
                    cur.execute("SELECT V FROM %s" % name)
        finally:
            other.close()
