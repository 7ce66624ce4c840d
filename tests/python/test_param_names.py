# Named parameters whose names hold characters of two bytes, on connections
# of sets whose second byte can be an ASCII symbol (SJIS_0208, BIG_5, GBK:
# 0x5C, 0x5B, 0x5E, 0x40, ...) and on UTF8 and NONE: each name is found as
# its characters on every road where names apply (execute, a kept
# statement, both roads of executemany, EXECUTE PROCEDURE and callproc), as
# a str or a bytes statement, and the values are read back through a second
# connection. A key holding a null character is named whole when refused.
import itertools

import pytest

import interbase
from conftest import fits

# The sets and the Python codec each writes its text in (NONE: UTF-8).
CHARSETS = {"SJIS_0208": "shift_jis", "BIG_5": "big5", "GBK": "gbk", "UTF8": "utf-8",
            "NONE": "utf-8"}

# Names whose code has a second byte among ASCII's symbols in one set or
# another (表 is 95 5C in SJIS_0208, 功 A5 5C in BIG_5, 乗 81 5E in GBK,
# 丂 81 40), and names whose codes have none (名, 許 in SJIS_0208).
NAMES = ["データ", "表", "ソ", "能", "十", "予", "申", "貼", "功", "許", "名", "構", "暴",
         "噂", "兔", "浬", "蓋", "乗", "珮", "丂"]

_keys = itertools.count(1)


def names_of(charset):
    return [name for name in NAMES if fits(name, CHARSETS[charset])]


@pytest.fixture(scope="module", name="tables")
def tables_fixture(database):
    """A table (ID, V) and a procedure per set, each procedure's input named
    by every name the set writes, made through a UTF8 connection."""
    from conftest import client_library
    con = interbase.connect("Database=%s;Client Library=%s;Character Set=UTF8"
                            % (database, client_library()))
    cur = con.cursor()
    made = {}
    for n, charset in enumerate(CHARSETS):
        table = "NAMED_%d" % n
        cur.execute("CREATE TABLE %s (ID INTEGER, K VARCHAR(10), V VARCHAR(20) CHARACTER SET UTF8)"
                    % table)
        inputs = ", ".join('"%s" VARCHAR(20)' % name for name in names_of(charset))
        body = " || ".join('COALESCE(:"%s", \'\')' % name for name in names_of(charset))
        cur.execute('CREATE PROCEDURE %s_P (%s) RETURNS (R VARCHAR(400)) AS BEGIN R = %s; END'
                    % (table, inputs, body))
        made[charset] = table
    con.commit()
    con.close()
    return made


def connect(base, charset):
    return interbase.connect(base + ";Character Set=" + charset)


def stored(base, table, key):
    """The rows at key, read through a second connection."""
    con = connect(base, "UTF8")
    cur = con.cursor()
    cur.execute("SELECT K, V FROM %s WHERE ID = ? ORDER BY K" % table, (key,))
    rows = cur.fetchall()
    con.close()
    return rows


@pytest.mark.parametrize("charset", list(CHARSETS))
def test_names_are_found_by_their_characters(base, tables, charset):
    table = tables[charset]
    codec = CHARSETS[charset]
    con = connect(base, charset)
    cur = con.cursor()
    for name in names_of(charset):
        # A name right before a symbol, and the same name twice.
        select = ("SELECT CAST((:%s) AS VARCHAR(20)) || CAST(:%s AS VARCHAR(20)) || '!' "
                  "FROM RDB$DATABASE" % (name, name))
        for statement in (select, select.encode(codec)):
            cur.execute(statement, {name: "v"})
            assert cur.fetchall() == [("vv!",)], (name, statement)
        # A kept statement, given again.
        cur.execute(select, {name: "w"})
        assert cur.fetchall() == [("ww!",)], name

        key = next(_keys)
        insert = "INSERT INTO %s (ID, K, V) VALUES (:ID, :K, :%s)" % (table, name)
        cur.execute(insert, {"ID": key, "K": "execute", name: name})
        cur.executemany(insert, [{"ID": key, "K": "block %d" % i, name: name} for i in (1, 2)])
        cur.executemany(insert + " RETURNING ID",
                        [{"ID": key, "K": "row %d" % i, name: name} for i in (1, 2)])
        con.commit()
        assert stored(base, table, key) == [(k, name) for k in (
            "block 1", "block 2", "execute", "row 1", "row 2")], name

        cur.execute('EXECUTE PROCEDURE %s_P(%s)' % (
            table, ", ".join(":%s" % other if other == name else "NULL"
                             for other in names_of(charset))), {name: "p"})
        assert cur.fetchall() == [("p",)], name
        given = {other: None for other in names_of(charset)}
        given[name] = "q"
        assert cur.callproc(table + "_P", given)[-1] == "q", name
    con.close()


@pytest.mark.parametrize("charset", ["SJIS_0208", "UTF8"])
def test_a_key_holding_a_null_character_is_named_whole(base, charset):
    con = connect(base, charset)
    cur = con.cursor()
    with pytest.raises(interbase.DatabaseError) as caught:
        cur.execute("SELECT CAST(:id AS INTEGER) FROM RDB$DATABASE", {"id\0表": 1})
    assert str(caught.value) == "parameter `id\\x00表` not found"
    if charset == "UTF8":
        # One the set cannot write (UTF8 writes no escape) is named whole too.
        with pytest.raises(interbase.DatabaseError) as caught:
            cur.execute("SELECT CAST(:id AS INTEGER) FROM RDB$DATABASE", {"id\0\udce7": 1})
        assert str(caught.value).startswith("in the parameter name 'id\\x00\\udce7', ")
    con.close()
