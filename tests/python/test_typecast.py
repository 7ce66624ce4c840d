# Typecasts on a connection against the engine: every argument form is taken,
# every refused one raises its error, and a closed connection refuses both
# methods.
import datetime

import pytest

import interbase
from interbase import NUMBER, ROWID, STRING


@pytest.fixture(name="con")
def con_fixture(base):
    con = interbase.connect(base)
    yield con
    con.close()


@pytest.mark.parametrize(
    "args",
    [(412, str), (STRING, str), (ROWID, str), ((412, 413), 100), (["AMOUNT", 406], float),
     ("AMOUNT", 32765), ({"A": int, "B": str},), ({"A": 5, 409: datetime.date}, None),
     (NUMBER, bool), (410, datetime.time), (411, datetime.datetime), (414, bytes),
     (415, type(interbase.Binary(b""))), ((), str)],
)
def test_each_form_is_taken(con, args):
    assert con.addtypecast(*args) is None
    assert con.cleartypecast() is None


PROGRAMMING = [
    ((), "incorrect number of arguments"),
    ((412, str, 1), "incorrect number of arguments"),
    ((412,), "invalid python type"),
    ((412, None), "invalid python type"),
    ((412, 3.5), "invalid python type"),
    ((412, list), "invalid python type"),
    ((412, 0), "invalid python type"),
    ((412, 10**6), "invalid python type"),
    (({"A": list},), "invalid python type"),
    ((999, str), "invalid database type"),
    ((412 + 65536, str), "invalid database type"),
    ((-1, str), "invalid database type"),
    (({999: str},), "invalid database type"),
    ((1.5, str), "incorrect argument type"),
    ((True, str), "incorrect argument type"),
    (((412, "X", 1.5), str), "incorrect argument type"),
    (({1.5: str},), "incorrect argument type"),
]


@pytest.mark.parametrize("args, message", PROGRAMMING)
def test_refused_forms(con, args, message):
    with pytest.raises(interbase.ProgrammingError, match="^%s$" % message):
        con.addtypecast(*args)


# A refused call changes no typecast, on a connection or a cursor, whatever
# item refuses it and wherever it stands: the parser reads every item first,
# and a rule the type mapping refuses takes the call's earlier ones back.
# The rules made before stay. (WIN1252 cannot write the name "\u6f22".)
REFUSED_CALLS = [
    (({"ID": str, "\u6f22": int},), interbase.OperationalError),
    ((["ID", "\u6f22"], str), interbase.OperationalError),
    ((("ID", 1.5), str), interbase.ProgrammingError),
    ((("ID", "A\x00B"), str), interbase.ProgrammingError),
    (({"ID": str, "N": list},), interbase.ProgrammingError),
    (({"ID": str, 999: str},), interbase.ProgrammingError),
    (((404, "ID", ""), str), interbase.OperationalError),
]


@pytest.mark.parametrize("owner", ["connection", "cursor"])
@pytest.mark.parametrize("args, error", REFUSED_CALLS, ids=[ascii(c[0]) for c in REFUSED_CALLS])
def test_a_refused_call_changes_no_typecast(base, owner, args, error):
    con = interbase.connect(base + ";Character Set=WIN1252")
    try:
        cur = con.cursor()
        target = con if owner == "connection" else cur
        target.addtypecast("N", str)
        sql = "SELECT 1 AS ID, 2 AS N, CAST(3 AS BIGINT) AS B FROM RDB$DATABASE"
        cur.execute(sql)
        assert cur.fetchall() == [(1, "2", 3)]
        with pytest.raises(error):
            target.addtypecast(*args)
        for reader in (cur, con.cursor()) if owner == "connection" else (cur,):
            reader.execute(sql)
            assert reader.fetchall() == [(1, "2", 3)]
    finally:
        con.close()


def test_a_rule_the_type_mapping_refuses_is_an_operational_error(con):
    # A column rule needs a name: an empty one names no column.
    with pytest.raises(interbase.OperationalError, match="^Database type is not defined$"):
        con.addtypecast("", str)


def test_keyword_arguments_are_refused(con):
    with pytest.raises(TypeError):
        con.addtypecast(412, pythontype=str)


def test_typecasts_on_a_closed_connection(base):
    con = interbase.connect(base)
    con.addtypecast(412, str)
    con.close()
    unopened = type(con).__new__(type(con))
    for closed in (con, unopened):
        with pytest.raises(interbase.InterfaceError, match="^connection is closed$"):
            closed.addtypecast(412, str)
        with pytest.raises(interbase.InterfaceError, match="^connection is closed$"):
            closed.cleartypecast()



# A column name beyond ASCII names the column description shows under it,
# on a connection of any set; a name the set cannot write names no column
# there and is refused, naming it. "GRÖSSE" is "Größe" case aside (ß folds
# to ss), so it is shown renamed and the typecast does not reach it.
@pytest.mark.parametrize("charset", ["NONE", "UTF8", "WIN1252", "Use Unicode"])
def test_a_name_beyond_ascii_names_its_column(base, charset):
    extra = ";Use Unicode=True" if charset == "Use Unicode" else ";Character Set=" + charset
    con = interbase.connect(base + extra)
    try:
        for owner in (con, con.cursor()):
            con.cleartypecast()
            owner.addtypecast("Gr\u00f6\u00dfe", str)
            cur = con.cursor() if owner is con else owner
            cur.execute('SELECT 1 AS "Gr\u00f6\u00dfe", 2 AS "GR\u00d6SSE" FROM RDB$DATABASE')
            assert [d[0] for d in cur.description] == ["Gr\u00f6\u00dfe", "GR\u00d6SSE_1"]
            assert cur.fetchall() == [("1", 2)]
            if charset == "WIN1252":
                with pytest.raises(interbase.OperationalError,
                                   match="^in the typecast name '\u0100', the character "):
                    owner.addtypecast("\u0100", str)
            else:
                assert owner.addtypecast("\u0100", str) is None
    finally:
        con.close()
