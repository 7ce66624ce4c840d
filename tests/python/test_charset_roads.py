# Text in every connection character set, against columns of every set: each
# cell (connection set, column, value) is written through execute and both
# roads of executemany (EXECUTE BLOCK, and row by row through a procedure),
# read back through fetch and callproc on the writing connection, through a
# second connection in the column's own set, and through Firebird's client
# directly (its bytes as stored), comparing characters exactly. A connection
# of set NONE (or naming none) keeps each value in its column's set; a
# character a set cannot hold is refused before anything is sent. Names
# (tables, columns, parameters, procedures) and server error texts read in
# the connection's set. A set the module has no codec for takes no str on
# any road (a connection in one is refused before it attaches), and its text
# reads byte by byte; every other set reads its text as the server itself
# does (each of its codes: test_charset_codes.py).
import ctypes
import gc
import itertools

import pytest

import interbase
from conftest import client_library, fits, make_database, stand_in
from test_cursor_params import in_own_process

# Connection sets: the Python codec each writes str in; None where each value
# travels in its column's set. "default" names no set.
CONNECTIONS = {"NONE": None, "default": None, "WIN1252": "cp1252", "WIN1251": "cp1251",
               "ISO8859_1": "latin-1", "UNICODE_FSS": "utf-8", "UTF8": "utf-8"}

# Columns: name, declaration, the set's id, its Python codec (None: NONE and
# OCTETS, which convert nothing).
COLUMNS = [
    ("V_UTF8", "VARCHAR(12) CHARACTER SET UTF8", 4, "utf-8"),
    ("V_WIN1252", "VARCHAR(12) CHARACTER SET WIN1252", 53, "cp1252"),
    ("V_WIN1251", "VARCHAR(12) CHARACTER SET WIN1251", 52, "cp1251"),
    ("V_LATIN1", "VARCHAR(12) CHARACTER SET ISO8859_1", 21, "latin-1"),
    ("V_NONE", "VARCHAR(24) CHARACTER SET NONE", 0, None),
    ("V_OCTETS", "VARCHAR(24) CHARACTER SET OCTETS", 1, None),
    ("B_UTF8", "BLOB SUB_TYPE TEXT CHARACTER SET UTF8", 4, "utf-8"),
    ("B_WIN1252", "BLOB SUB_TYPE TEXT CHARACTER SET WIN1252", 53, "cp1252"),
    ("B_WIN1251", "BLOB SUB_TYPE TEXT CHARACTER SET WIN1251", 52, "cp1251"),
    ("B_LATIN1", "BLOB SUB_TYPE TEXT CHARACTER SET ISO8859_1", 21, "latin-1"),
]
SET_NAMES = {4: "UTF8", 53: "WIN1252", 52: "WIN1251", 21: "ISO8859_1"}
NAMES = [c[0] for c in COLUMNS]

# The last is as long as the columns allow: its UTF-8 form is longer. A
# character beyond U+FFFF is held by UTF8, never written through UNICODE_FSS
# (the server would read another character).
VALUES = ["plain", "café", "é€", "Привет", "Zoë € и", "a😀b", "Привет, мир!"]

ROADS = ["execute", "executemany block", "executemany row by row"]


def outcome(charset, column, value):
    """What writing value into column through a connection of charset does:
    ("stored", bytes as stored), ("refused", the module's message) or
    ("server", None) where the server refuses the conversion."""
    _, _, _, column_codec = column
    connection_codec = CONNECTIONS[charset]
    # A column of NONE or OCTETS takes the bytes as they are: no UNICODE_FSS
    # text of the server's.
    if charset == "UNICODE_FSS" and max(map(ord, value)) > 0xFFFF and column_codec is not None:
        return "refused", "cannot be written in the connection character set UNICODE_FSS"
    if connection_codec is None:
        codec = column_codec or "utf-8"
        if not fits(value, codec):
            return "refused", "cannot be written in the column character set " + SET_NAMES[column[2]]
        return "stored", value.encode(codec)
    if not fits(value, connection_codec):
        return "refused", "cannot be written in the connection character set " + charset
    if column_codec is not None and not fits(value, column_codec):
        return "server", None
    return "stored", value.encode(column_codec or connection_codec)


def as_fetched(column, stored, charset):
    """The value the writing connection reads back."""
    if column[0] == "V_OCTETS":
        return stored
    return stored.decode(column[3] or CONNECTIONS[charset] or "utf-8")


# ---- Firebird's client, directly ----

class _XSQLVAR(ctypes.Structure):
    _fields_ = [("sqltype", ctypes.c_short), ("sqlscale", ctypes.c_short),
                ("sqlsubtype", ctypes.c_short), ("sqllen", ctypes.c_short),
                ("sqldata", ctypes.c_void_p), ("sqlind", ctypes.POINTER(ctypes.c_short)),
                ("sqlname_length", ctypes.c_short), ("sqlname", ctypes.c_char * 32),
                ("relname_length", ctypes.c_short), ("relname", ctypes.c_char * 32),
                ("ownname_length", ctypes.c_short), ("ownname", ctypes.c_char * 32),
                ("aliasname_length", ctypes.c_short), ("aliasname", ctypes.c_char * 32)]


def _xsqlda(count):
    class XSQLDA(ctypes.Structure):
        _fields_ = [("version", ctypes.c_short), ("sqldaid", ctypes.c_char * 8),
                    ("sqldabc", ctypes.c_int), ("sqln", ctypes.c_short),
                    ("sqld", ctypes.c_short), ("sqlvar", _XSQLVAR * count)]
    area = XSQLDA()
    area.version = 1
    area.sqln = count
    return area


class FirebirdReader:
    """An attachment of Firebird's own client without a character set: the
    server hands each text over in its column's set, unconverted."""

    def __init__(self, path):
        self.fb = ctypes.CDLL("libfbclient.so.2")
        self.status = (ctypes.c_long * 20)()
        self.db = ctypes.c_uint(0)
        self.check(self.fb.isc_attach_database(self.status, ctypes.c_short(len(path)),
                                               path.encode(), ctypes.byref(self.db),
                                               ctypes.c_short(0), None))

    def check(self, result):
        if result:
            vector = ctypes.pointer(ctypes.cast(self.status, ctypes.POINTER(ctypes.c_long)))
            text = ctypes.create_string_buffer(1024)
            lines = []
            while self.fb.fb_interpret(text, 1024, vector) > 0:
                lines.append(text.value.decode("utf-8", "replace"))
            raise RuntimeError("\n".join(lines))

    def rows(self, sql):
        """Every row of a query of VARCHAR columns: (set id, bytes) per value,
        None for null."""
        tr = ctypes.c_uint(0)
        self.check(self.fb.isc_start_transaction(self.status, ctypes.byref(tr), ctypes.c_short(1),
                                                 ctypes.byref(self.db), ctypes.c_short(0), None))
        stmt = ctypes.c_uint(0)
        try:
            self.check(self.fb.isc_dsql_allocate_statement(self.status, ctypes.byref(self.db),
                                                           ctypes.byref(stmt)))
            out = _xsqlda(len(NAMES) + 1)
            self.check(self.fb.isc_dsql_prepare(self.status, ctypes.byref(tr), ctypes.byref(stmt),
                                                ctypes.c_ushort(0), sql.encode(),
                                                ctypes.c_ushort(3), ctypes.byref(out)))
            buffers = []
            for i in range(out.sqld):
                var = out.sqlvar[i]
                assert var.sqltype & ~1 == 448, sql
                data = ctypes.create_string_buffer(var.sqllen + 2)
                indicator = ctypes.c_short(0)
                var.sqldata = ctypes.cast(data, ctypes.c_void_p)
                var.sqlind = ctypes.pointer(indicator)
                buffers.append((data, indicator, var.sqlsubtype & 0xFF))
            self.check(self.fb.isc_dsql_execute(self.status, ctypes.byref(tr), ctypes.byref(stmt),
                                                ctypes.c_ushort(1), None))
            rows = []
            while True:
                result = self.fb.isc_dsql_fetch(self.status, ctypes.byref(stmt),
                                                ctypes.c_ushort(1), ctypes.byref(out))
                if result == 100:
                    break
                self.check(result)
                row = []
                for data, indicator, charset in buffers:
                    if indicator.value == -1:
                        row.append(None)
                        continue
                    size = int.from_bytes(data.raw[:2], "little")
                    row.append((charset, data.raw[2:2 + size]))
                rows.append(row)
            return rows
        finally:
            if stmt.value:
                self.fb.isc_dsql_free_statement(self.status, ctypes.byref(stmt), ctypes.c_ushort(2))
            self.fb.isc_commit_transaction(self.status, ctypes.byref(tr))

    def close(self):
        self.check(self.fb.isc_detach_database(self.status, ctypes.byref(self.db)))


# ---- the database ----

@pytest.fixture(scope="module", name="roads_db")
def roads_db_fixture():
    # A default set of the database that is none of the values' own: text
    # declared without a set (by the module itself) would be read in it.
    path = make_database("roads", "UTF8")
    base = "Database=%s;Client Library=%s" % (path, client_library())
    con = interbase.connect(base + ";Character Set=UTF8")
    cur = con.cursor()
    declared = ", ".join("%s %s" % (name, kind) for name, kind, _, _ in COLUMNS)
    cur.execute("CREATE TABLE CT (ID INTEGER NOT NULL PRIMARY KEY, %s)" % declared)
    cur.execute("CREATE PROCEDURE PUT_CT (ID INTEGER, %s) AS BEGIN INSERT INTO CT VALUES "
                "(:ID, %s); END" % (declared, ", ".join(":" + n for n in NAMES)))
    cur.execute("CREATE PROCEDURE GET_CT (K INTEGER) RETURNS (%s) AS BEGIN "
                "SELECT %s FROM CT WHERE ID = :K INTO %s; END"
                % (declared, ", ".join(NAMES), ", ".join(":" + n for n in NAMES)))
    con.commit()
    con.close()
    reader = FirebirdReader(path)
    yield base, reader
    reader.close()
    close_kept(base)


def connect(base, charset):
    return interbase.connect(base + ("" if charset == "default" else ";Character Set=" + charset))


# Connections that only read, or make what a test then writes into, stay
# open from test to test (one per database and set; closed with the
# database's fixture); each test ends their transactions.
_kept = {}


def kept(base, charset):
    con = _kept.get((base, charset))
    if con is None:
        con = _kept[base, charset] = connect(base, charset)
    return con


def close_kept(base):
    for key in [k for k in _kept if k[0] == base]:
        _kept.pop(key).close()


_ids = itertools.count(1)


def write(cur, road, rows):
    marks = ", ".join("?" * (len(NAMES) + 1))
    insert = "INSERT INTO CT (ID, %s) VALUES (%s)" % (", ".join(NAMES), marks)
    if road == "execute":
        for row in rows:
            cur.execute(insert, row)
    elif road == "executemany block":
        cur.executemany(insert, rows)
    else:
        cur.executemany("EXECUTE PROCEDURE PUT_CT (%s)" % marks, rows)


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("charset", list(CONNECTIONS))
def test_every_value_through_every_road(roads_db, charset, road):
    base, firebird = roads_db
    con = connect(base, charset)
    try:
        cur = con.cursor()
        # Each value in one row, in every column that can take it.
        expected = {}
        rows = []
        for value in VALUES:
            key = next(_ids)
            row = [key]
            for column in COLUMNS:
                what, stored = outcome(charset, column, value)
                row.append(value if what == "stored" else None)
                expected[key, column[0]] = stored if what == "stored" else None
            rows.append(tuple(row))
        write(cur, road, rows)
        con.commit()
        keys = [row[0] for row in rows]

        # Fetched and called for on the writing connection.
        cur.execute("SELECT ID, %s FROM CT WHERE ID BETWEEN ? AND ? ORDER BY ID"
                    % ", ".join(NAMES), (keys[0], keys[-1]))
        fetched = cur.fetchall()
        called = [cur.callproc("GET_CT", key)[1:] for key in keys]
        con.commit()
        want = [tuple(None if expected[key, c[0]] is None
                      else as_fetched(c, expected[key, c[0]], charset) for c in COLUMNS)
                for key in keys]
        assert [row[1:] for row in fetched] == want
        assert called == want

        # Through a connection in each column's own set.
        for set_id, set_name in SET_NAMES.items():
            own = [i for i, c in enumerate(COLUMNS) if c[2] == set_id]
            reader = kept(base, set_name)
            try:
                rcur = reader.cursor()
                rcur.execute("SELECT %s FROM CT WHERE ID BETWEEN ? AND ? ORDER BY ID"
                             % ", ".join(NAMES[i] for i in own), (keys[0], keys[-1]))
                assert rcur.fetchall() == [tuple(row[i] for i in own) for row in want], set_name
            finally:
                reader.rollback()

        # Firebird's client reads the bytes as stored, in each column's set.
        casts = ", ".join(
            "CAST(%s AS VARCHAR(40) CHARACTER SET %s)" % (name, SET_NAMES[set_id])
            if name.startswith("B_") else name for name, _, set_id, _ in COLUMNS)
        stored = firebird.rows("SELECT %s FROM CT WHERE ID BETWEEN %d AND %d ORDER BY ID"
                               % (casts, keys[0], keys[-1]))
        assert stored == [[None if expected[key, c[0]] is None else (c[2], expected[key, c[0]])
                           for c in COLUMNS] for key in keys]
        for key, row in zip(keys, stored):
            for column, value in zip(COLUMNS, row):
                if value is not None and column[3] is not None:
                    assert value[1].decode(column[3]) == VALUES[keys.index(key)]

        # What a column cannot take: the module refuses it before anything is
        # sent, or (the connection's set holding it) the server does; and
        # none of the refused rows is stored.
        refused = {}
        for column_index, column in enumerate(COLUMNS):
            for value in VALUES:
                what, message = outcome(charset, column, value)
                if what == "stored":
                    continue
                key = next(_ids)
                row = [key] + [None] * len(COLUMNS)
                row[column_index + 1] = value
                other = next(_ids)
                with pytest.raises(interbase.OperationalError) as raised:
                    write(cur, road, [tuple(row)] if road == "execute" else
                          [(other,) + (None,) * len(COLUMNS), tuple(row)])
                text = str(raised.value)
                if what == "refused":
                    assert message in text, (column[0], value, text)
                    assert raised.value.__cause__ is None
                else:
                    assert "transliterat" in text.lower(), (column[0], value, text)
                con.commit()
                refused[key] = refused[other] = (column[0], value)
        if refused:
            cur.execute("SELECT ID FROM CT WHERE ID IN (%s)" % ", ".join(map(str, refused)))
            assert [refused[key] for key, in cur.fetchall()] == []
    finally:
        con.close()


# A connection whose attachment is UNICODE_FSS (named, or any set but UTF8
# with Use Unicode) reads a character beyond U+FFFF as the server hands it
# out there (the UTF-8 forms of its two surrogates), and writes none.
FSS_CONNECTIONS = ["Character Set=UNICODE_FSS", "Character Set=WIN1251;Use Unicode=True",
                   "Use Unicode=True"]


@pytest.mark.parametrize("options", FSS_CONNECTIONS)
def test_a_unicode_fss_attachment_reads_and_refuses_characters_beyond_the_basic_plane(
        roads_db, options):
    base, _ = roads_db
    value = "a😀b"
    row = {name: None for name in NAMES}
    row["V_UTF8"] = row["B_UTF8"] = value
    key = next(_ids)
    utf8 = connect(base, "UTF8")
    con = interbase.connect(base + ";" + options)
    try:
        write(utf8.cursor(), "execute", [(key,) + tuple(row[n] for n in NAMES)])
        utf8.commit()
        cur = con.cursor()
        cur.execute("SELECT V_UTF8, B_UTF8 FROM CT WHERE ID = ?", (key,))
        assert cur.fetchone() == (value, value)
        assert cur.callproc("GET_CT", key)[1:][NAMES.index("B_UTF8")] == value
        for road in ROADS:
            other = next(_ids)
            with pytest.raises(interbase.OperationalError, match="cannot be written in the "
                               "connection character set UNICODE_FSS"):
                write(cur, road, [(other,) + tuple(row[n] for n in NAMES)])
            con.commit()
            cur.execute("SELECT COUNT(*) FROM CT WHERE ID = ?", (other,))
            assert cur.fetchone() == (0,)
    finally:
        con.close()
        utf8.close()


# ---- names ----

# A table, a column, a parameter and a procedure named in letters of each
# set: the statement names them in the connection's set, the description,
# dictionary rows and server error texts read them in it, and a second
# connection finds them in the catalogue as written.
NAMED = {"NONE": "ИМЯ", "default": "ÉTÉ", "WIN1252": "ÉTÉ", "WIN1251": "ИМЯ",
         "ISO8859_1": "ÉTÉ", "UNICODE_FSS": "ИМЯ", "UTF8": "ИМЯ"}


@pytest.mark.parametrize("charset", list(NAMED))
def test_names_in_the_connection_set(roads_db, charset):
    base, _ = roads_db
    n = next(_ids)
    name = "%s%d" % (NAMED[charset], n)
    table, column, proc = "Т" + name if NAMED[charset] == "ИМЯ" else "À" + name, name, "P" + name
    con = connect(base, charset)
    try:
        cur = con.cursor()
        cur.execute('CREATE TABLE "%s" ("%s" VARCHAR(10) NOT NULL PRIMARY KEY, N INTEGER)'
                    % (table, column))
        cur.execute('CREATE PROCEDURE "%s" ("%s" INTEGER) RETURNS (R INTEGER) AS '
                    'BEGIN R = "%s" + 1; END' % (proc, column, column))
        con.commit()
        param = column.lower()
        cur.execute('INSERT INTO "%s" ("%s", N) VALUES (:%s, :n)' % (table, column, param),
                    {param: "a", "n": 1})
        cur.executemany('INSERT INTO "%s" ("%s", N) VALUES (:%s, :n)' % (table, column, param),
                        [{param: "b", "n": 2}, {param: "c", "n": 3}])
        cur.execute('SELECT "%s", N FROM "%s" WHERE "%s" = :%s' % (column, table, column, param),
                    {param: "a"})
        assert [d[0] for d in cur.description] == [column, "N"]
        cur.rowtype = "dict"
        cur.execute('SELECT "%s", N FROM "%s" ORDER BY N' % (column, table))
        assert cur.fetchall() == [{column: "a", "N": 1}, {column: "b", "N": 2},
                                  {column: "c", "N": 3}]
        cur.execute('INSERT INTO "%s" ("%s", N) VALUES (?, 4) RETURNING "%s"'
                    % (table, column, column), ("d",))
        assert [d[0] for d in cur.description] == [column]
        assert cur.fetchall() == [{column: "d"}]
        assert cur.callproc('"%s"' % proc, 4) == (4, 5)
        with pytest.raises(interbase.OperationalError) as raised:
            cur.execute('INSERT INTO "%s" ("%s", N) VALUES (?, ?)' % (table, column), ("a", 9))
        assert '"%s"' % table in str(raised.value)
        with pytest.raises(interbase.OperationalError) as raised:
            cur.execute('SELECT "%sX" FROM "%s"' % (column, table))
        assert column + "X" in str(raised.value)
        con.rollback()
    finally:
        con.close()
    reader = connect(base, "UTF8")
    try:
        rcur = reader.cursor()
        rcur.execute("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
                     "WHERE RDB$RELATION_NAME = ? ORDER BY RDB$FIELD_POSITION", (table,))
        assert rcur.fetchall() == [(column,), ("N",)]
        rcur.execute("SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = ?", (proc,))
        assert rcur.fetchone() == (1,)
    finally:
        reader.close()


# ---- sets without a codec ----

# Sets the module has no codec for: NEXT the server knows; BASE64 and the
# ids the module's table calls Unknown only the module names.
NO_CODEC = ["NEXT", "next", "BASE64", "Unknown"]


def attaches():
    gds = stand_in()
    gds.ibtest_calls.restype = ctypes.c_long
    return gds.ibtest_calls(b"isc_attach_database")


@pytest.mark.parametrize("charset", NO_CODEC)
def test_a_connection_set_without_a_codec_is_refused_before_the_attach(roads_db, charset):
    base, _ = roads_db
    before = attaches()
    with pytest.raises(interbase.OperationalError) as raised:
        connect(base, charset)
    # The set is named by its key: no message shows a value's text.
    assert str(raised.value) == (
        "text cannot be written in the connection character set that Character Set names: the "
        "module has no codec for it (name another set: UTF8 holds every character)")
    assert attaches() == before
    # Refused again and again: nothing is kept of a refused connection.
    gc.collect()
    objects = len(gc.get_objects())
    for _ in range(200):
        with pytest.raises(interbase.OperationalError):
            connect(base, charset)
    gc.collect()
    assert len(gc.get_objects()) - objects < 20
    assert attaches() == before


NX_COLUMNS = "V VARCHAR(12) CHARACTER SET NEXT, B BLOB SUB_TYPE TEXT CHARACTER SET NEXT"
NO_CODEC_REFUSAL = "text cannot be written in the column character set NEXT: the module has " \
    "no codec for it"


def make_next_table(database):
    """A table NX (ID, V, B) of columns in NEXT, a procedure PUT_NX that
    inserts into it, and GET_NX that reads one row back."""
    con = interbase.connect("Database=%s;Client Library=%s;Character Set=UTF8"
                            % (database, client_library()))
    cur = con.cursor()
    cur.execute("CREATE TABLE NX (ID INTEGER, %s)" % NX_COLUMNS)
    cur.execute("CREATE PROCEDURE PUT_NX (ID INTEGER, %s) AS BEGIN "
                "INSERT INTO NX (ID, V, B) VALUES (:ID, :V, :B); END" % NX_COLUMNS)
    cur.execute("CREATE PROCEDURE GET_NX (K INTEGER) RETURNS (%s) AS BEGIN "
                "SELECT V, B FROM NX WHERE ID = :K INTO :V, :B; END" % NX_COLUMNS)
    con.commit()
    con.close()


def next_refusals(database, roads):
    """Writes a str into each NEXT column on a connection of set NONE through
    each road; answers what did not go as it should: each road refused with
    the module's error, and nothing stored (read through a second
    connection)."""
    base = "Database=%s;Client Library=%s" % (database, client_library())
    found = []
    con = interbase.connect(base)
    try:
        cur = con.cursor()
        for column in ("V", "B"):
            for road in roads:
                # 'café' fits NEXT: the refusal is the module's, not the server's.
                values = {"V": None, "B": None}
                values[column] = "café"
                row = (1, values["V"], values["B"])
                try:
                    if road == "execute":
                        cur.execute("INSERT INTO NX (ID, V, B) VALUES (?, ?, ?)", row)
                    elif road == "executemany":
                        cur.executemany("INSERT INTO NX (ID, V, B) VALUES (?, ?, ?)",
                                        [(2, None, None), row])
                    else:
                        cur.callproc("PUT_NX", row)
                    outcome = None
                except interbase.Error as error:
                    outcome = (type(error), str(error))
                con.commit()
                if outcome is None or not issubclass(outcome[0], interbase.OperationalError) or \
                        not outcome[1].startswith(NO_CODEC_REFUSAL):
                    found.append((column, road, outcome))
        reader = interbase.connect(base + ";Character Set=UTF8")
        try:
            rcur = reader.cursor()
            rcur.execute("SELECT COUNT(*) FROM NX")
            stored = rcur.fetchone()[0]
        finally:
            reader.close()
        if stored:
            found.append(("stored", stored))
    finally:
        con.close()
    return found


def test_a_column_set_without_a_codec_takes_no_str(roads_db):
    database = make_database("nx")
    make_next_table(database)
    assert next_refusals(database, ["execute", "executemany", "callproc"]) == []


def test_a_column_set_without_a_codec_takes_no_str_row_by_row(run_python):
    # The InterBase server road runs every batch row by row in a savepoint.
    out = in_own_process(run_python, """
        import test_charset_roads as t
        con.close()
        database = make_database()
        t.make_next_table(database)
        print(t.next_refusals(database, ["executemany"]) or "ok")
    """, "interbase")
    assert out == ["ok"]


def test_text_of_a_set_without_a_codec_reads_as_its_bytes():
    # Written through UTF8, which the server converts: 'ˆ’' is NEXT's
    # C3 A9, which UTF-8 would read as one 'é'.
    database = make_database("nxread")
    make_next_table(database)
    base = "Database=%s;Client Library=%s" % (database, client_library())
    writer = interbase.connect(base + ";Character Set=UTF8")
    writer.cursor().execute("INSERT INTO NX (ID, V, B) VALUES (1, ?, ?)", ("ˆ’ ", "ˆ’ "))
    writer.commit()
    writer.close()
    stored = "\xc3\xa9 "
    con = interbase.connect(base)
    try:
        cur = con.cursor()
        cur.execute("SELECT V, B FROM NX")
        assert cur.fetchall() == [(stored, stored)]
        cur.execute("UPDATE NX SET ID = 1 WHERE ID = 1 RETURNING V, B")
        assert cur.fetchall() == [(stored, stored)]
        assert cur.callproc("GET_NX", 1)[1:] == (stored, stored)
        cur.addtypecast({"V": 1})
        cur.execute("SELECT V, B FROM NX")
        assert cur.fetchall() == [(stored[:1], stored)]
        # Bytes are written as they are, and read back the same.
        cur.execute("INSERT INTO NX (ID, V, B) VALUES (2, ?, ?)", (b"\xc3\xa9", b"\xc3\xa9"))
        con.commit()
        cur = con.cursor()
        cur.execute("SELECT V, B FROM NX WHERE ID = 2")
        assert [tuple(v.encode("latin-1") for v in row) for row in cur.fetchall()] == \
            [(b"\xc3\xa9", b"\xc3\xa9")]
    finally:
        con.close()


# ---- every set with a codec, against the server's own definition ----

# Text beyond single bytes in the sets of several bytes a character.
# (The server reads SJIS_0208's backslash from a code of two bytes, and
# GB18030's U+E7C7 and U+1E3F each from the code Python gives the other.)
WIDE_SAMPLES = {
    "UTF8": "Zoë € и 日本 😀", "UNICODE_FSS": "Zoë € и 日本",
    "SJIS_0208": "日本語のテキスト C:\\", "EUCJ_0208": "日本語のテキスト",
    "CP943C": "日本語のテキスト", "KSC_5601": "한국어 텍스트", "BIG_5": "中文字",
    "GB_2312": "简体中文", "GBK": "简体中文 €", "GB18030": "简体中文 𠀀 \u1e3f\ue7c7"}

# Characters that a set's Python codec writes as a byte the server reads as
# another (found by reading each byte through the server): refused.
MISREAD = [("ISO8859_7", "\u2018"), ("ISO8859_7", "€"), ("ISO8859_8", "\u00af"),
           ("KOI8U", "\u255d"), ("SJIS_0208", "\uff3c"), ("SJIS_0208", "~"),
           ("EUCJ_0208", "\uff71"), ("KSC_5601", "€"), ("BIG_5", "\u2574"),
           # Characters the set does not hold that Python's codec writes as
           # codes of other characters.
           ("EUCJ_0208", "¥"), ("EUCJ_0208", "\u203e"), ("EUCJ_0208", "\uff3c"),
           ("CP943C", "¢"), ("CP943C", "£"), ("CP943C", "¬"), ("CP943C", "\u2016"),
           ("CP943C", "\u2212"), ("CP943C", "\u301c")]

# The server's sets (but NONE, OCTETS and NEXT, which has no codec) and the
# bytes each takes for a character.
SERVER_SETS = {
    "ASCII": 1, "UNICODE_FSS": 3, "UTF8": 4, "SJIS_0208": 2, "EUCJ_0208": 2, "DOS737": 1,
    "DOS437": 1, "DOS850": 1, "DOS865": 1, "DOS860": 1, "DOS863": 1, "DOS775": 1, "DOS858": 1,
    "DOS862": 1, "DOS864": 1, "ISO8859_1": 1, "ISO8859_2": 1, "ISO8859_3": 1, "ISO8859_4": 1,
    "ISO8859_5": 1, "ISO8859_6": 1, "ISO8859_7": 1, "ISO8859_8": 1, "ISO8859_9": 1,
    "ISO8859_13": 1, "KSC_5601": 2, "DOS852": 1, "DOS857": 1, "DOS861": 1, "DOS866": 1,
    "DOS869": 1, "CYRL": 1, "WIN1250": 1, "WIN1251": 1, "WIN1252": 1, "WIN1253": 1,
    "WIN1254": 1, "BIG_5": 2, "GB_2312": 2, "WIN1255": 1, "WIN1256": 1, "WIN1257": 1,
    "KOI8R": 1, "KOI8U": 1, "WIN1258": 1, "TIS620": 1, "GBK": 2, "CP943C": 2, "GB18030": 4}


@pytest.fixture(scope="module", name="sets_db")
def sets_db_fixture():
    base = "Database=%s;Client Library=%s" % (make_database(charset="UTF8"), client_library())
    yield base
    close_kept(base)


def test_the_table_holds_every_set_of_the_server(sets_db):
    con = interbase.connect(sets_db + ";Character Set=UTF8")
    try:
        cur = con.cursor()
        cur.execute("SELECT TRIM(RDB$CHARACTER_SET_NAME), RDB$BYTES_PER_CHARACTER "
                    "FROM RDB$CHARACTER_SETS")
        assert dict(cur.fetchall()) == dict(SERVER_SETS, NONE=1, OCTETS=1, NEXT=1)
    finally:
        con.close()


@pytest.mark.parametrize("charset", list(SERVER_SETS))
def test_every_set_with_a_codec_writes_and_reads_as_the_server(sets_db, charset):
    base = sets_db
    utf8 = kept(base, "UTF8")
    none = kept(base, "default")
    con = connect(base, charset)
    try:
        # Sets of several bytes a character: their single bytes.
        ascii = SERVER_SETS[charset] > 1 or charset == "ASCII"
        table = "S_" + charset
        ucur, ncur, cur = utf8.cursor(), none.cursor(), con.cursor()
        ucur.execute("CREATE TABLE %s (B INTEGER, T VARCHAR(1) CHARACTER SET %s, "
                     "U VARCHAR(40) CHARACTER SET UTF8)" % (table, charset))
        utf8.commit()
        # The server's own reading of each byte (one a character): written
        # as bytes through NONE, read converted through UTF8.
        if charset != "UTF8" and charset != "UNICODE_FSS":
            ncur.executemany("INSERT INTO %s (B, T) VALUES (?, ?)" % table,
                             [(b, bytes([b])) for b in range(0x20, 0x80 if ascii else 0x100)])
            none.commit()
        ucur.execute("UPDATE %s SET U = T" % table)
        ucur.execute("SELECT B, U FROM %s ORDER BY B" % table)
        server = {b: u for b, u in ucur.fetchall() if u != "\x00"}
        utf8.commit()
        # Each byte reads through the set's own connection as the server
        # reads it, unconverted (T) and converted from UTF8 (U).
        cur.execute("SELECT B, T FROM %s ORDER BY B" % table)
        assert {b: t for b, t in cur.fetchall() if b in server} == server
        # Read in one query, or byte by byte where the server refuses to
        # convert a byte.
        try:
            cur.execute("SELECT B, U FROM %s ORDER BY B" % table)
            every = dict(cur.fetchall())
        except interbase.OperationalError:
            con.rollback()
            every = None
        read, expected = {}, dict(server)
        for b in server:
            # The server's own conversion from UTF8 into WIN1258 refuses a few
            # characters and writes the trade mark as the byte of the bullet.
            try:
                if every is None:
                    cur.execute("SELECT U FROM %s WHERE B = ?" % table, (b,))
                    read[b] = cur.fetchone()[0]
                else:
                    read[b] = every[b]
            except interbase.OperationalError as error:
                assert charset == "WIN1258" and "Cannot transliterate" in str(error)
                del expected[b]
            if charset == "WIN1258" and server[b] == "\u2122":
                expected[b] = "\u2022"
        assert read == expected
        con.commit()
        # Every character written through the set's connection reads back
        # the same through UTF8, or is refused by the module.
        texts = list(server.values()) + [WIDE_SAMPLES.get(charset, "")]
        written, refused = [], []
        for key, text in enumerate(texts, 1000):
            try:
                cur.execute("INSERT INTO %s (B, U) VALUES (?, ?)" % table, (key, text))
                written.append((key, text))
            except interbase.OperationalError as error:
                refused.append((text, str(error)))
        con.commit()
        ucur.execute("SELECT B, U FROM %s WHERE B >= 1000 ORDER BY B" % table)
        assert ucur.fetchall() == written
        utf8.commit()
        # Every character the server reads in the set is written.
        assert refused == []
        # The sample of several bytes a character reads back through the
        # set's own connection too, the server converting it from UTF8.
        if charset in WIDE_SAMPLES:
            cur.execute("SELECT U FROM %s WHERE B = ?" % table, (written[-1][0],))
            assert cur.fetchone() == (WIDE_SAMPLES[charset],)
            con.commit()
        for name, text in MISREAD:
            if name == charset:
                with pytest.raises(interbase.OperationalError, match="cannot be written in the "
                                   "connection character set " + charset):
                    cur.execute("INSERT INTO %s (B, U) VALUES (0, ?)" % table, (text,))
    finally:
        con.close()
        none.rollback()
        utf8.rollback()
