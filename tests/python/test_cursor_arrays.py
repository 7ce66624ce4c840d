# ARRAY columns through the cursor: the module has no Python form for an
# array, so a null array fetches as None and a stored one fails its fetch
# with "unsupported value type" naming the column, leaving the cursor usable.
# The stored array is written through the client library's own array calls.
import ctypes

import pytest

import interbase
from conftest import client_library, make_database, stand_in


class _Bound(ctypes.Structure):
    _fields_ = [("lower", ctypes.c_short), ("upper", ctypes.c_short)]


class _ArrayDesc(ctypes.Structure):
    _fields_ = [("dtype", ctypes.c_ubyte), ("scale", ctypes.c_byte), ("length", ctypes.c_ushort),
                ("field_name", ctypes.c_char * 32), ("relation_name", ctypes.c_char * 32),
                ("dimensions", ctypes.c_short), ("flags", ctypes.c_short),
                ("bounds", _Bound * 16)]


def _names(*fields):
    return [(f, ctypes.c_short) if f.endswith("_length") else (f, ctypes.c_char * 32)
            for f in fields]


class _Var(ctypes.Structure):
    _fields_ = [("sqltype", ctypes.c_short), ("sqlscale", ctypes.c_short),
                ("sqlsubtype", ctypes.c_short), ("sqllen", ctypes.c_short),
                ("sqldata", ctypes.c_void_p), ("sqlind", ctypes.POINTER(ctypes.c_short))] + \
        _names("sqlname_length", "sqlname", "relname_length", "relname", "ownname_length",
               "ownname", "aliasname_length", "aliasname")


class _Area(ctypes.Structure):
    _fields_ = [("version", ctypes.c_short), ("sqldaid", ctypes.c_char * 8),
                ("sqldabc", ctypes.c_int), ("sqln", ctypes.c_short), ("sqld", ctypes.c_short),
                ("sqlvar", _Var * 1)]


class _Teb(ctypes.Structure):
    _fields_ = [("db", ctypes.POINTER(ctypes.c_uint)), ("tpb_len", ctypes.c_long),
                ("tpb", ctypes.c_char_p)]


SQL_ARRAY = 540


def write_array_row(path):
    """Creates ARR (ID INTEGER, A INTEGER[1:3]) and stores the row (1, [7, 8, 9])."""
    gds = stand_in()
    status = (ctypes.c_long * 20)()
    db, tr = ctypes.c_uint(0), ctypes.c_uint(0)

    def check(rc):
        assert rc == 0 and status[1] == 0, list(status[:4])

    def start():
        tr.value = 0
        teb = _Teb(ctypes.pointer(db), 0, None)
        check(gds.isc_start_multiple(status, ctypes.byref(tr), 1, ctypes.byref(teb)))

    def run(sql, area=None):
        check(gds.isc_dsql_execute_immediate(status, ctypes.byref(db), ctypes.byref(tr), 0, sql,
                                             3, ctypes.byref(area) if area else None))

    check(gds.isc_attach_database(status, 0, path.encode(), ctypes.byref(db), 0, None))
    try:
        start()
        run(b"CREATE TABLE ARR (ID INTEGER, A INTEGER[1:3], B INTEGER)")
        check(gds.isc_commit_transaction(status, ctypes.byref(tr)))
        start()
        desc = _ArrayDesc()
        check(gds.isc_array_lookup_bounds(status, ctypes.byref(db), ctypes.byref(tr), b"ARR",
                                          b"A", ctypes.byref(desc)))
        values = (ctypes.c_int * 3)(7, 8, 9)
        array_id = (ctypes.c_ubyte * 8)()
        size = ctypes.c_long(ctypes.sizeof(values))
        check(gds.isc_array_put_slice(status, ctypes.byref(db), ctypes.byref(tr), array_id,
                                      ctypes.byref(desc), values, ctypes.byref(size)))
        area = _Area(version=1, sqln=1, sqld=1)
        indicator = ctypes.c_short(0)
        var = area.sqlvar[0]
        var.sqltype, var.sqllen = SQL_ARRAY + 1, 8
        var.sqldata = ctypes.cast(array_id, ctypes.c_void_p)
        var.sqlind = ctypes.pointer(indicator)
        run(b"INSERT INTO ARR (ID, A, B) VALUES (1, ?, 10)", area)
        check(gds.isc_commit_transaction(status, ctypes.byref(tr)))
    finally:
        gds.isc_detach_database(status, ctypes.byref(db))


@pytest.fixture(scope="module", name="array_base")
def array_base_fixture():
    path = make_database()
    write_array_row(path)
    base = "Database=%s;Client Library=%s" % (path, client_library())
    con = interbase.connect(base)
    con.cursor().execute("INSERT INTO ARR (ID, B) VALUES (2, 20)")
    con.commit()
    con.close()
    return base


@pytest.fixture(name="cur")
def cur_fixture(array_base):
    con = interbase.connect(array_base)
    yield con.cursor()
    con.close()


def test_an_array_column_is_described_by_its_type_code(cur):
    cur.execute("SELECT A FROM ARR")
    column = cur.description[0]
    assert (column[0], column[1], column[2], column[3]) == ("A", 418, None, 8)


def test_a_null_array_fetches_as_none(cur):
    cur.execute("SELECT ID, A, B FROM ARR WHERE ID = 2")
    assert cur.fetchall() == [(2, None, 20)]


@pytest.mark.parametrize("fetch", [lambda c: c.fetchone(), lambda c: c.fetchall(),
                                   lambda c: c.fetchmany(5), lambda c: next(c)],
                         ids=["fetchone", "fetchall", "fetchmany", "next"])
def test_a_stored_array_is_refused_and_the_cursor_goes_on(cur, fetch):
    cur.execute("SELECT ID, A, B FROM ARR ORDER BY ID")
    with pytest.raises(interbase.OperationalError) as caught:
        fetch(cur)
    assert str(caught.value) == ("unsupported value type: A is an ARRAY column, "
                                 "and the module reads no array values")
    cur.execute("SELECT ID, B FROM ARR ORDER BY ID")
    assert cur.fetchall() == [(1, 10), (2, 20)]


def test_arrays_take_no_python_values_and_no_typecast(cur):
    with pytest.raises(interbase.OperationalError, match="^unsupported value type$"):
        cur.execute("INSERT INTO ARR (ID, A) VALUES (?, ?)", (3, [1, 2, 3]))
    # Arrays have no entry in the database type catalogue.
    with pytest.raises(interbase.ProgrammingError, match="^invalid database type$"):
        cur.addtypecast(418, str)
