# A text parameter's room is the length the server describes for it, in bytes
# of the set its value travels in. A value longer than that room is refused
# before anything is sent, with a message that names the room, unless all it
# has beyond the room is the pad the server drops itself; it is never cut.
# (The server itself, converting a text longer than a column of UTF8, GBK,
# CP943C or GB18030 holds, stores the characters its bytes hold and drops
# the rest unchecked: the module sends no such value.)
#
# Each cell is a column of a set of several bytes a character, CHAR or
# VARCHAR, on a connection kind, written as str and as bytes through every
# road: execute, executemany as one EXECUTE BLOCK, executemany row by row
# (EXECUTE PROCEDURE, and the savepoint loop of an InterBase server), callproc
# and INSERT ... RETURNING. What is stored is read back as the server holds
# it (CAST to OCTETS) through a second connection.
import contextlib
import ctypes
import itertools
import re

import pytest

import interbase
from conftest import stand_in
from test_charset_roads import FirebirdReader, _xsqlda
from test_every_road import connect

N = 4  # the columns' length in characters
# Column sets: Python's codec, the bytes a character takes, and a character
# of that many bytes in the set (and in UTF-8, for a connection in UTF8).
SETS = {"UTF8": ("utf-8", 4, "\U0001F600"), "UNICODE_FSS": ("utf-8", 3, "\u65e5"),
        "SJIS_0208": ("shift_jis", 2, "\u65e5"), "GBK": ("gbk", 2, "\u4e2d")}
SET_IDS = {"UTF8": 4, "UNICODE_FSS": 3, "SJIS_0208": 5, "GBK": 67}
# Connection kinds: the set a value travels in there (None: the column's).
KINDS = {None: None, "UTF8": "UTF8", "own": "own", "Use Unicode=True": "UNICODE_FSS"}
ROADS = ["execute", "executemany", "executemany procedure", "callproc", "returning"]

_ids = itertools.count(1)
_tables = itertools.count(1)


def travel_set(kind, column_set):
    travel = KINDS[kind]
    return column_set if travel in (None, "own") else travel


def values(kind, column_set):
    """(value as str, room) of a cell: the room (the column's characters in
    the travel set's widest), a value of room bytes and of each length up to
    the travel set's width beyond it, ending in a character that is no pad;
    one whose bytes beyond the room are pad only; and a column full of the
    widest characters both sets hold."""
    travel = travel_set(kind, column_set)
    width = SETS[travel][1]
    room = N * width
    texts = ["abc" + " " * (length - 4) + "Z" for length in range(room, room + width + 1)]
    texts.append("abc" + " " * (room + 1 - 3))
    wide = SETS[column_set][2] if column_set != "UTF8" or travel == "UTF8" else "\u65e5"
    texts.append(wide * N)
    return texts, room


class Table:
    """A table of (ID, C CHAR(length), V VARCHAR(length)) in one set, with a
    procedure <name>_P that inserts a row."""

    def __init__(self, con, column_set, length=N):
        self.name = "PR%d" % next(_tables)
        declared = "C CHAR(%d) CHARACTER SET %s, V VARCHAR(%d) CHARACTER SET %s" % (
            length, column_set, length, column_set)
        cur = con.cursor()
        cur.execute("CREATE TABLE %s (ID INTEGER, %s)" % (self.name, declared))
        cur.execute("CREATE PROCEDURE %s_P (ID INTEGER, %s) AS BEGIN INSERT INTO %s "
                    "VALUES (:ID, :C, :V); END" % (self.name, declared, self.name))
        con.commit()


def write(cur, table, road, rows):
    """Writes rows (ID, C, V) through road on cur, a cursor kept for the
    road; None when it succeeds, else the error. The connection commits each
    statement (autocommit): the rows are committed by the statement that
    wrote them, or taken back with the statement that failed."""
    sql = "INSERT INTO %s (ID, C, V) VALUES (?, ?, ?)" % table.name
    try:
        if road == "execute":
            for row in rows:
                cur.execute(sql, row)
        elif road == "executemany":
            cur.executemany(sql, rows)
        elif road == "executemany procedure":
            cur.executemany("EXECUTE PROCEDURE %s_P (?, ?, ?)" % table.name, rows)
        elif road == "callproc":
            for row in rows:
                cur.callproc("%s_P" % table.name, row)
        else:
            for row in rows:
                cur.execute(sql + " RETURNING ID", row)
                assert cur.fetchone() == (row[0],)
    except interbase.Error as error:
        return error
    return None


def stored(database, table):
    """{ID: (C, V)} of the table's rows, as the server holds them, read
    through a second connection."""
    reader = connect(database, "UTF8")
    try:
        cur = reader.cursor()
        cur.execute("SELECT ID, CAST(C AS VARCHAR(64) CHARACTER SET OCTETS), "
                    "CAST(V AS VARCHAR(64) CHARACTER SET OCTETS) FROM %s" % table.name)
        return {row[0]: row[1:] for row in cur.fetchall()}
    finally:
        reader.close()


class FirebirdWriter(FirebirdReader):
    """An attachment of Firebird's own client in a character set (NONE
    without one)."""

    def __init__(self, path, charset):
        self.fb = ctypes.CDLL("libfbclient.so.2")
        self.status = (ctypes.c_long * 20)()
        self.db = ctypes.c_uint(0)
        dpb = b"\x01" + (bytes([48, len(charset)]) + charset.encode() if charset else b"")
        self.check(self.fb.isc_attach_database(self.status, ctypes.c_short(len(path)),
                                               path.encode(), ctypes.byref(self.db),
                                               ctypes.c_short(len(dpb)), dpb))

    @contextlib.contextmanager
    def prepared(self, sql):
        """sql prepared in a transaction of its own, ended (rolled back
        unless committed) and the statement freed when done."""
        fb, status = self.fb, self.status
        tr, stmt = ctypes.c_uint(0), ctypes.c_uint(0)
        try:
            self.check(fb.isc_start_transaction(status, ctypes.byref(tr), ctypes.c_short(1),
                                                ctypes.byref(self.db), ctypes.c_short(0), None))
            self.check(fb.isc_dsql_allocate_statement(status, ctypes.byref(self.db),
                                                      ctypes.byref(stmt)))
            self.check(fb.isc_dsql_prepare(status, ctypes.byref(tr), ctypes.byref(stmt),
                                           ctypes.c_ushort(0), sql.encode(), ctypes.c_ushort(3),
                                           None))
            yield tr, stmt
        finally:
            if stmt.value:
                fb.isc_dsql_free_statement(status, ctypes.byref(stmt), ctypes.c_ushort(2))
            if tr.value:
                fb.isc_rollback_transaction(status, ctypes.byref(tr))

    def describe_bind(self, sql):
        """(sub type, length) of each marker of sql as the server describes
        it to this attachment."""
        with self.prepared(sql) as (_, stmt):
            area = _xsqlda(8)
            self.check(self.fb.isc_dsql_describe_bind(self.status, ctypes.byref(stmt),
                                                      ctypes.c_ushort(1), ctypes.byref(area)))
            return [(area.sqlvar[i].sqlsubtype, area.sqlvar[i].sqllen) for i in range(area.sqld)]

    def insert(self, sql, data, travel, sqltype=452):
        """Runs sql with the bytes data as its one parameter, a CHAR of the
        set travel, named or by its number (or a value of another SQL type,
        its bytes as the client holds them, travel None), in a transaction of
        its own (committed)."""
        fb, status = self.fb, self.status
        with self.prepared(sql) as (tr, stmt):
            area = _xsqlda(1)
            area.sqld = 1
            var = area.sqlvar[0]
            var.sqltype, var.sqlsubtype, var.sqlscale, var.sqllen = \
                sqltype, SET_IDS.get(travel, travel or 0), 0, len(data)
            buffer = ctypes.create_string_buffer(data)
            indicator = ctypes.c_short(0)
            var.sqldata = ctypes.cast(buffer, ctypes.c_void_p)
            var.sqlind = ctypes.pointer(indicator)
            self.check(fb.isc_dsql_execute(status, ctypes.byref(tr), ctypes.byref(stmt),
                                           ctypes.c_ushort(1), ctypes.byref(area)))
            self.check(fb.isc_commit_transaction(status, ctypes.byref(tr)))


def server_made(database, table, data, travel, charset):
    """The keys of two rows into which Firebird's own client, attached in
    charset, wrote the bytes data, whole, in the set travel: one into C, one
    into V. What the server stored there is read with the cell's rows."""
    keys = [-next(_ids), -next(_ids)]
    writer = FirebirdWriter(database, charset)
    try:
        for column, key in enumerate(keys):
            writer.insert("INSERT INTO %s (ID, %s) VALUES (%d, ?)"
                          % (table.name, "CV"[column], key), data, travel)
    finally:
        writer.close()
    return keys


def cell_mismatches(database, kind, column_set, roads):
    """What went otherwise than it should in one cell: each value refused
    with nothing stored, or stored whole; a value beyond the room refused by
    the module, naming the room, with the class the server's own refusal of
    a long value has; a value whose bytes beyond the room are pad stored as
    the server stores the same bytes sent whole through Firebird's client.
    Each write has keys of its own, so the rows are read back once, after
    every write, and each write is judged by its own keys."""
    found = []
    codec, _, _ = SETS[column_set]
    travel = travel_set(kind, column_set)
    texts, room = values(kind, column_set)
    padded = texts[-2]
    writes = []
    con = connect(database, column_set if kind == "own" else kind)
    try:
        assert con.autocommit
        table = Table(con, column_set)
        cursors = {road: con.cursor() for road in roads}
        attachment = "UNICODE_FSS" if kind == "Use Unicode=True" else \
            column_set if kind == "own" else kind
        literal_keys = server_made(database, table, padded.encode(SETS[travel][0]), travel,
                                   attachment)
        for text in texts:
            data = text.encode(SETS[travel][0])
            for value in (text, data):
                for column in (0, 1):
                    for road in roads:
                        key, other = next(_ids), next(_ids)
                        row = [key, None, None]
                        row[1 + column] = value
                        rows = [tuple(row)] if road in ("execute", "callproc", "returning") \
                            else [(other, None, "a"), tuple(row)]
                        error = write(cursors[road], table, road, rows)
                        writes.append((text, data, value, column, road, key, other,
                                       error and (type(error), str(error))))
    finally:
        con.close()
    held = stored(database, table)
    literal = [held[key] for key in literal_keys]
    server_class = None
    for text, data, value, column, road, key, other, error in writes:
        got = {k: held[k] for k in (key, other) if k in held}
        where = (kind, column_set, "CV"[column], road, len(data), value)
        if error is not None:
            error_class, message = error
            if got:
                found.append(where + ("refused, yet stored", got))
            if len(data) > room:
                if padded == text:
                    found.append(where + ("refused", message))
                elif "holds at most %d bytes" % room not in message:
                    found.append(where + ("not the room's refusal", message))
                elif server_class is not None and error_class is not server_class:
                    found.append(where + ("another class", error_class))
            elif "string right truncation" in message:
                server_class = error_class
            continue
        whole = text.encode(codec)
        if column == 0:
            whole += b" " * (N - len(text))
        expected = literal[column][column] if text == padded else whole
        if got.get(key, (None, None))[column] != expected:
            found.append(where + ("stored", got))
        if len(data) > room and text != padded:
            found.append(where + ("stored beyond the room", got))
    return found


CELLS = [(kind, column_set) for kind in KINDS for column_set in SETS]


@pytest.mark.parametrize("kind, column_set", CELLS, ids=["%s-%s" % c for c in CELLS])
def test_a_value_beyond_its_room_is_refused_whole_or_stored_whole(database, kind, column_set):
    assert cell_mismatches(database, kind, column_set, ROADS) == []


def executions():
    """How often the stand-in was asked to execute a prepared statement."""
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return gds.ibtest_calls(b"isc_dsql_execute")


def test_the_savepoint_loop_keeps_the_room(database, monkeypatch):
    # The InterBase server road runs every batch row by row in a savepoint.
    # The stand-in presents the server as InterBase to each connection made
    # and used while IB_GDS_SERVER says so: a batch of three rows is three
    # executions there.
    monkeypatch.setenv("IB_GDS_SERVER", "interbase")
    con = connect(database, None)
    try:
        name = "PS%d" % next(_tables)
        con.cursor().execute("CREATE TABLE %s (ID INTEGER)" % name)
        before = executions()
        con.cursor().executemany("INSERT INTO %s (ID) VALUES (?)" % name, [(1,), (2,), (3,)])
        assert executions() - before == 3
    finally:
        con.close()
    assert [m for kind, column_set in CELLS
            for m in cell_mismatches(database, kind, column_set, ["executemany"])] == []


@pytest.mark.parametrize("kind", [None, "UTF8", "Use Unicode=True"])
def test_a_long_value_is_refused_naming_the_room(database, kind):
    # 40,000 bytes for a VARCHAR(10) of UTF8: its room is 40 bytes in UTF8,
    # 30 in UNICODE_FSS (a Use Unicode connection's set).
    room = 30 if kind == "Use Unicode=True" else 40
    con = connect(database, kind)
    try:
        name = "PL%d" % next(_tables)
        cur = con.cursor()
        cur.execute("CREATE TABLE %s (ID INTEGER, V VARCHAR(10) CHARACTER SET UTF8)" % name)
        con.commit()
        # (Counted without being written where more characters than the
        # room has bytes end in one that is no pad: a text ending in spaces
        # beyond its room, or of characters of two bytes.)
        for value in ("x" * 40000, b"x" * 40000, "x" * (room + 1), "x" * (room + 1) + " " * 9,
                      "\u00e9" * 40000):
            with pytest.raises(interbase.OperationalError) as raised:
                cur.execute("INSERT INTO %s (ID, V) VALUES (1, ?)" % name, (value,))
            size = len(value.encode("utf-8") if isinstance(value, str) else value)
            assert str(raised.value) == ("String value of parameter p0 is %d bytes long; the "
                                         "parameter holds at most %d bytes" % (size, room))
            con.rollback()
        # A lone surrogate, which no UTF-8 holds, is refused as such first.
        with pytest.raises(interbase.OperationalError, match=r"\(U\+D800\) at position 40000 "
                           "cannot be written"):
            cur.execute("INSERT INTO %s (ID, V) VALUES (1, ?)" % name, ("x" * 40000 + "\ud800",))
    finally:
        con.close()


# ---- the room is a fact of the prepared statement ----
#
# The room a parameter's texts are measured against is read once per prepare
# and kept with the statement's other facts, never asked again at every row;
# a statement described again (after a change of definitions on the same
# connection, a commit or a rollback, by the method or as a statement, that
# freed it, or a failure) measures by what the server describes then. Each
# road writes through a cursor of its own, kept from step to step, a value of
# the columns' old length (which prepares the statements), then one too long
# for them; then the steps run; then a value that only the widened columns
# hold and one too long for them too. The room each refusal must name, and
# whether a value fits, is what the server describes for the statement at
# that moment to an attachment of Firebird's own client; what is stored is
# read back through a second connection.

WIDE = 2 * N  # the columns' length once widened
# The connection's and the columns' set, and the character the values are
# made of: four bytes in UTF8 (a str of the widest kind, measured before it
# is encoded), one in WIN1252 (measured once encoded).
OWNER_KINDS = {"UTF8": "\U0001F600", "WIN1252": "\u00e9"}
# Each case: whether the connection commits each statement, and the steps.
# (A change of definitions rolled back is left out: the server goes on
# describing the changed columns to the attachment that made the change,
# while it executes, and describes to any other attachment, the old ones.)
OWNER_CASES = {
    "autocommit, another cursor widens": (True, ["widen"]),
    "autocommit, a failure, then widened": (True, ["fail", "widen"]),
    "autocommit, widened, then a failure": (True, ["widen", "fail"]),
    "autocommit, widened, then rollback()": (True, ["widen", "rollback()"]),
    "autocommit, widened, then ROLLBACK": (True, ["widen", "ROLLBACK"]),
    "widened, commit()": (False, ["widen", "commit()"]),
    "widened, COMMIT": (False, ["widen", "COMMIT"]),
    "widened, committed, then rollback()": (False, ["widen", "commit()", "rollback()"]),
    "commit() alone": (False, ["commit()"]),
    "COMMIT alone": (False, ["COMMIT"]),
    "rollback() alone": (False, ["rollback()"]),
    "ROLLBACK alone": (False, ["ROLLBACK"]),
    "a failure alone": (False, ["fail"]),
}


def widen(cur, table, column_set):
    declared = "C CHAR(%d) CHARACTER SET %s, V VARCHAR(%d) CHARACTER SET %s" % (
        WIDE, column_set, WIDE, column_set)
    cur.execute("ALTER TABLE %s ALTER C TYPE CHAR(%d) CHARACTER SET %s, "
                "ALTER V TYPE VARCHAR(%d) CHARACTER SET %s"
                % (table.name, WIDE, column_set, WIDE, column_set))
    cur.execute("ALTER PROCEDURE %s_P (ID INTEGER, %s) AS BEGIN INSERT INTO %s "
                "VALUES (:ID, :C, :V); END" % (table.name, declared, table.name))


def described_rooms(database, table, charset):
    """The room of V, by road, that the server describes to an attachment of
    Firebird's own client in charset for the road's statement."""
    writer = FirebirdWriter(database, charset)
    try:
        insert = writer.describe_bind("INSERT INTO %s (ID, C, V) VALUES (?, ?, ?)" % table.name)
        call = writer.describe_bind("EXECUTE PROCEDURE %s_P (?, ?, ?)" % table.name)
    finally:
        writer.close()
    return {road: (call if road in ("executemany procedure", "callproc") else insert)[2][1]
            for road in ROADS}


def owner_mismatches(database, case, charset):
    autocommit, steps = OWNER_CASES[case]
    unit = OWNER_KINDS[charset]
    codec = "utf-8" if charset == "UTF8" else "cp1252"
    found, writes = [], []
    con = connect(database, charset)
    try:
        table = Table(con, charset)
        con.autocommit = autocommit
        cursors = {road: con.cursor() for road in ROADS}
        other = con.cursor()

        def write_all(length, phase):
            rooms = described_rooms(database, table, charset)
            text = unit * length
            for road in ROADS:
                key, first = next(_ids), next(_ids)
                row = (key, text, text)
                rows = [row] if road in ("execute", "callproc", "returning") \
                    else [(first, None, "a"), row]
                error = write(cursors[road], table, road, rows)
                writes.append((phase, road, text, key, first, rooms[road], error and str(error)))

        write_all(N, "before")
        write_all(N + 1, "before")
        if not autocommit:
            con.commit()
        for step in steps:
            if step == "widen":
                widen(other, table, charset)
            elif step == "fail":
                for road in ROADS:
                    assert write(cursors[road], table, road, [("not a number", "a", "a")])
            elif step.endswith("()"):
                getattr(con, step[:-2])()
            else:
                other.execute(step)
        write_all(WIDE, "after")
        write_all(WIDE + 1, "after")
        if not autocommit:
            con.commit()
    finally:
        con.close()
    held = stored(database, table)
    for phase, road, text, key, first, room, error in writes:
        data = text.encode(codec)
        where = (case, charset, phase, road, len(data))
        got = {k: held[k] for k in (key, first) if k in held}
        if len(data) > room:
            if error is None or "holds at most %d bytes" % room not in error:
                found.append(where + ("not refused naming room %d" % room, error))
            if got:
                found.append(where + ("refused, yet stored", got))
        elif error is not None:
            found.append(where + ("refused", error))
        elif got.get(key) != (data.ljust(len(got.get(key, (b"",))[0]), b" "), data):
            found.append(where + ("stored", got))
    return found


@pytest.mark.parametrize("charset", sorted(OWNER_KINDS))
@pytest.mark.parametrize("case", sorted(OWNER_CASES))
def test_the_room_is_the_statements_as_last_described(database, case, charset):
    assert owner_mismatches(database, case, charset) == []


# ---- a long str refused without being written ----
#
# A str much longer than its room is refused on every road with the room's
# message, its length the bytes of its UTF-8, and nothing stored; one that
# holds a lone surrogate anywhere is refused for that character, as strict
# UTF-8 refuses it, however long the text around it; one whose excess is
# only pad is stored as the server stores it. Each kind of str (one, two or four
# bytes a character) is its own case: each is measured in its own way.
LONG_VALUES = {
    "ascii": "x" * 40000,
    "latin-1": "\u00e9" * 40000,
    "two bytes a character": "\u0100" * 40000,
    "four bytes a character": "\U0001F600" * 20000,
    "one to three bytes a character": "a\u00e9\u0800" * 13333,
    "one to four bytes a character": "a\u00e9\u0800\U0001F600" * 10000,
    "ascii, pad beyond the room": "x" * 10 + " " * 40000,
    "a surrogate last": "x" * 40000 + "\ud800",
    "a surrogate first": "\udc80" + "\u0100" * 40000,
    "a surrogate within": "\u0100" * 5000 + "\udbff" + "\u0100" * 40000,
    "a surrogate among wide ones": "\U0001F600" * 20000 + "\udfff" + "x",
}
LONG_KINDS = {None: 40, "UTF8": 40, "Use Unicode=True": 30}


def long_str_mismatches(database, kind, name, roads):
    """What went otherwise than it should for the long value name on a
    connection of kind, written through each of roads by a cursor of its
    own whose statement a short value prepared first."""
    room = LONG_KINDS[kind]
    value = LONG_VALUES[name]
    con = connect(database, kind)
    writes, found = [], []
    try:
        table = Table(con, "UTF8", length=10)
        for road in roads:
            cur = con.cursor()
            assert write(cur, table, road, [(next(_ids), None, "short")]) is None
            key, first = next(_ids), next(_ids)
            rows = [(key, None, value)] if road in ("execute", "callproc", "returning") \
                else [(first, None, "a"), (key, None, value)]
            error = write(cur, table, road, rows)
            writes.append((road, key, first, error))
    finally:
        con.close()
    held = stored(database, table)
    surrogate = next((i for i, c in enumerate(value) if "\ud800" <= c <= "\udfff"), None)
    for road, key, first, error in writes:
        got = {k: held[k] for k in (key, first) if k in held}
        where = (kind, name, road)
        if name.endswith("pad beyond the room"):
            # The server drops a text's pad beyond its column's length.
            if error is not None or got.get(key, (None, None))[1] != \
                    value.rstrip(" ").encode("utf-8"):
                found.append(where + (str(error), got))
            continue
        if surrogate is not None:
            expected = r"\(U\+%04X\) at position %d cannot be written" % (
                ord(value[surrogate]), surrogate)
        else:
            expected = "is %d bytes long; the parameter holds at most %d bytes" % (
                len(value.encode("utf-8")), room)
        if not isinstance(error, interbase.OperationalError) or \
                not re.search(expected, str(error)):
            found.append(where + (str(error)[:300],))
        if got:
            found.append(where + ("refused, yet stored", got))
    return found


@pytest.mark.parametrize("kind", list(LONG_KINDS), ids=str)
@pytest.mark.parametrize("name", list(LONG_VALUES))
def test_a_long_str_is_refused_on_every_road(database, kind, name):
    if kind == "Use Unicode=True" and max(LONG_VALUES[name]) > "\uffff":
        pytest.skip("UNICODE_FSS holds no character beyond U+FFFF")
    assert long_str_mismatches(database, kind, name, ROADS) == []


def test_a_long_str_is_refused_on_the_savepoint_loop(database, monkeypatch):
    # executemany's other road (an InterBase server's, as in
    # test_the_savepoint_loop_keeps_the_room), every long value.
    monkeypatch.setenv("IB_GDS_SERVER", "interbase")
    assert [m for name in LONG_VALUES
            for m in long_str_mismatches(database, "UTF8", name,
                                         ["executemany", "executemany procedure"])] == []
