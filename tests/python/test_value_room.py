# A value of any type for a text parameter is stored whole or refused whole,
# never cut: a number, a Boolean, a date or a time goes as the text the
# server makes of it, measured against the parameter's room as a str is.
# What fits is stored as the text Firebird's own client stores of the value
# sent in its own type (the server's text of it); what does not is refused
# alike on every road, with nothing stored. A marker the server describes as text of
# no bytes (COALESCE(?, '')) takes the empty text alone, and pad beyond a
# room goes, of any length, as the server's rule for pad says. Each road is
# judged by what a second connection reads back as the server holds it
# (CAST to OCTETS).
import datetime
import decimal
import itertools
import re
import struct

import pytest

import interbase
from test_every_road import connect
from test_param_room import ROADS, FirebirdWriter, Table, stored, write

# The sets of the columns, and the connection kinds that write into them.
SETS = ["NONE", "OCTETS", "WIN1252", "UTF8"]
KINDS = [None, "UTF8", "WIN1252"]

MJD = datetime.date(1858, 11, 17)


def day_number(date):
    return (date - MJD).days


def time_units(time):
    return ((time.hour * 60 + time.minute) * 60 + time.second) * 10000 + time.microsecond // 100


def own_type(value):
    """(SQL type, bytes) of the value as Firebird's own client sends it in
    its own type; a str or bytes as text of set NONE."""
    if isinstance(value, bool):
        return 32764, bytes([value])
    if isinstance(value, int):
        return 580, struct.pack("<q", value)
    if isinstance(value, float):
        return 480, struct.pack("<d", value)
    if isinstance(value, datetime.datetime):
        return 510, struct.pack("<iI", day_number(value.date()), time_units(value.time()))
    if isinstance(value, datetime.date):
        return 570, struct.pack("<i", day_number(value))
    if isinstance(value, datetime.time):
        return 560, struct.pack("<I", time_units(value))
    return 452, value if isinstance(value, bytes) else value.encode("ascii")


VALUES = [7, -9223372036854775808, 3.141592653589793, 1e20, 0.1, -2.5e-10, True, False,
          datetime.date(2024, 1, 2), datetime.time(3, 4, 5, 600000),
          datetime.datetime(2024, 1, 2, 3, 4, 5, 600000), datetime.datetime(2024, 1, 2),
          "3.14159", b"3.14159"]

_keys = itertools.count(1)


def server_rows(database, table, value, travel=None):
    """The keys of two rows into which Firebird's own client wrote the value
    in its own type (text in the set numbered travel, NONE without one): one
    into C, one into V."""
    keys = [-next(_keys), -next(_keys)]
    sqltype, data = own_type(value)
    writer = FirebirdWriter(database, "UTF8")
    try:
        for column, key in enumerate(keys):
            writer.insert("INSERT INTO %s (ID, %s) VALUES (%d, ?)"
                          % (table.name, "CV"[column], key), data, travel, sqltype)
    finally:
        writer.close()
    return keys


def refusal(error):
    """An error as the roads compare it: its class and its text without the
    parameter's name, which each road gives its own."""
    return error and (type(error), re.sub(r"parameter \S+ is", "parameter is", str(error)))


def value_mismatches(database, roads):
    """Every value through every road into CHAR and VARCHAR columns of each
    set just long enough for the server's text of it, and one character
    shorter: stored as that text, or refused alike on every road with nothing
    stored. The text is what Firebird's own client stores of the value sent
    in its own type into a column with room to spare (into a column just
    long enough, the server rounds a float to fewer digits, keeping room for
    a sign it does not write: what the module refuses to do)."""
    found = []
    con = connect(database, "UTF8")
    try:
        tables = {}
        texts = {}
        for value in VALUES:
            wide = tables.setdefault(("NONE", 60), Table(con, "NONE", 60))
            key = server_rows(database, wide, value)[1]
            texts[repr(value)] = stored(database, wide)[key][1]
    finally:
        con.close()
    writes = []
    for kind in KINDS:
        con = connect(database, kind)
        try:
            cursors = {road: con.cursor() for road in roads}
            for value in VALUES:
                length = len(texts[repr(value)])
                for charset in SETS:
                    for room in (length, length - 1)[:length]:
                        table = tables.get((charset, room))
                        if table is None:
                            table = tables[charset, room] = Table(con, charset, room)
                        expected = texts[repr(value)] if room == length else None
                        for column in (0, 1):
                            errors = {}
                            for road in roads:
                                key, other = next(_keys), next(_keys)
                                row = [key, None, None]
                                row[1 + column] = value
                                rows = [tuple(row)] if road in ("execute", "callproc",
                                                                "returning") \
                                    else [(other, None, "a"), tuple(row)]
                                errors[road] = refusal(write(cursors[road], table, road, rows))
                                writes.append((kind, value, charset, room, column, road, key,
                                               other, expected, errors[road]))
                            if len(set(errors.values())) != 1:
                                found.append((kind, value, charset, room, column, errors))
        finally:
            con.close()
    held = {}
    for table in set(tables.values()):
        held.update(stored(database, table))
    for kind, value, charset, room, column, road, key, other, expected, error in writes:
        where = (kind, value, charset, room, "CV"[column], road)
        got = {k: held[k] for k in (key, other) if k in held}
        if expected is None:
            if error is None or got:
                found.append(where + ("not refused", error, got))
        elif error is not None:
            found.append(where + ("refused", error))
        elif got.get(key, (None, None))[column] != expected:
            found.append(where + ("stored", got, expected))
    return found


def test_a_value_of_any_type_for_text_is_stored_whole_or_refused(database):
    assert value_mismatches(database, ROADS) == []


def test_the_savepoint_loop_stores_a_value_for_text_alike(database, monkeypatch):
    # The InterBase server road runs every batch row by row in a savepoint.
    monkeypatch.setenv("IB_GDS_SERVER", "interbase")
    assert value_mismatches(database, ["executemany"]) == []


@pytest.mark.parametrize("kind", KINDS)
def test_a_value_too_long_for_text_is_refused_as_a_str_is(database, kind):
    # The text of each as a str meets the same refusal.
    con = connect(database, kind)
    try:
        table = Table(con, "WIN1252", 5)
        cur = con.cursor()
        sql = "INSERT INTO %s (ID, V) VALUES (1, ?)" % table.name
        for value, text in [(3.141592653589793, "3.141592653589793"),
                            (datetime.datetime(2024, 1, 2, 3, 4, 5, 600000),
                             "02-JAN-2024 3:04:05.6000"), (123456, "123456")]:
            errors = []
            for given in (value, text):
                with pytest.raises(interbase.OperationalError) as raised:
                    cur.execute(sql, (given,))
                errors.append(str(raised.value))
            # On UTF8 the room is 20 bytes, within which the server counts
            # the characters.
            assert errors[0] == errors[1]
            assert kind == "UTF8" or errors[0] == (
                "String value of parameter p0 is %d bytes long; the parameter holds at "
                "most 5 bytes" % len(text))
        # A Decimal takes no parameter: refused before anything is sent.
        with pytest.raises(interbase.Error, match="unsupported value type"):
            cur.execute(sql, (decimal.Decimal("1.5"),))
        con.commit()
    finally:
        con.close()
    assert stored(database, table) == {}


# ---- a marker of no bytes, and pad beyond the client's length ----

EMPTY_ROADS = ["execute", "executemany", "returning"]


def empty_marker_mismatches(database, kind):
    """Values for a marker the server describes as text of no bytes: the
    empty text and pad alone stored (as the empty text), anything else
    refused by the module naming a room of 0 bytes, alike on every road,
    with nothing stored."""
    found = []
    con = connect(database, kind)
    try:
        name = "VE%d" % next(_keys)
        cur = con.cursor()
        cur.execute("CREATE TABLE %s (ID INTEGER, V VARCHAR(10))" % name)
        con.commit()
        sql = "INSERT INTO %s (ID, V) VALUES (?, COALESCE(?, ''))" % name
        for value, fits in [("", True), ("   ", True), (b"", True), ("a", False), (b"a", False),
                            (7, False), (True, False)]:
            for road in EMPTY_ROADS:
                key = next(_keys)
                try:
                    if road == "executemany":
                        cur.executemany(sql, [(key, value), (-key, "")])
                    elif road == "returning":
                        cur.execute(sql + " RETURNING ID", (key, value))
                    else:
                        cur.execute(sql, (key, value))
                    error = None
                    con.commit()
                except interbase.Error as raised:
                    error = str(raised)
                    con.rollback()
                cur.execute("SELECT V FROM %s WHERE ID IN (?, ?)" % name, (key, -key))
                got = cur.fetchall()
                con.commit()
                if fits and (error is not None or got[:1] != [("",)]):
                    found.append((kind, value, road, error, got))
                if not fits and (error is None or got or
                                 not re.search(r"is \d+ bytes long; the parameter holds at "
                                               r"most 0 bytes$", error)):
                    found.append((kind, value, road, error, got))
    finally:
        con.close()
    return found


@pytest.mark.parametrize("kind", KINDS)
def test_a_marker_of_no_bytes_takes_the_empty_text_alone(database, kind):
    assert empty_marker_mismatches(database, kind) == []


def test_the_savepoint_loop_refuses_for_a_marker_of_no_bytes(database, monkeypatch):
    monkeypatch.setenv("IB_GDS_SERVER", "interbase")
    assert empty_marker_mismatches(database, None) == []


# (set, the value's first byte and its pad): a value of that byte and 40,000 or 70,000
# bytes of pad, beyond what the client's length field takes.
PAD_SETS = [("UTF8", b"a", b" "), ("WIN1252", b"a", b" "), ("OCTETS", b"b", b"\x00")]


def pad_mismatches(database, roads):
    """A value whose bytes beyond its room are pad alone, more of them than
    the client's length takes: stored on every road as Firebird's own client
    stores the same value with less pad (the server drops the pad beyond a
    room)."""
    found = []
    con = connect(database, "UTF8")
    try:
        cursors = {road: con.cursor() for road in roads}
        for charset, first, pad in PAD_SETS:
            table = Table(con, charset, 10)
            expected = server_rows(database, table, first + pad * 32000,
                                   1 if charset == "OCTETS" else None)
            keys = {}
            # Past 65535 bytes too, where a str for a text BLOB would go as one.
            for long in (first + pad * 40000, first + pad * 70000):
                for road in roads:
                    for column in (0, 1):
                        for value in (long.decode() if pad == b" " else None, long):
                            if value is None:
                                continue
                            key = next(_keys)
                            row = [key, None, None]
                            row[1 + column] = value
                            rows = [tuple(row)] if road in ("execute", "callproc",
                                                            "returning") \
                                else [(next(_keys), None, "a"), tuple(row)]
                            keys[len(long), road, column, type(value)] = \
                                key, write(cursors[road], table, road, rows)
            held = stored(database, table)
            for (length, road, column, given), (key, error) in keys.items():
                if error is not None or held.get(key, (None, None))[column] != \
                        held[expected[column]][column]:
                    found.append((charset, length, road, "CV"[column], given.__name__, error,
                                  held.get(key)))
    finally:
        con.close()
    return found


def test_pad_beyond_the_client_length_goes_on_every_road(database):
    assert pad_mismatches(database, ROADS) == []


def test_the_savepoint_loop_takes_pad_beyond_the_client_length(database, monkeypatch):
    monkeypatch.setenv("IB_GDS_SERVER", "interbase")
    assert pad_mismatches(database, ["executemany"]) == []
