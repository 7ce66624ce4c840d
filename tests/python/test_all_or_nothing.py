# A statement reported failed has none of its work committed, and one
# reported done has all of it: autocommit whose commit is refused (a database
# trigger ON TRANSACTION COMMIT), executemany of statements that run row by
# row, with and without autocommit and on the InterBase-server road; and the
# DB API surface of setinputsizes and fetchmany.
import pytest

import interbase
from conftest import new_table
from test_cursor_params import in_own_process


@pytest.fixture(name="poisoned")
def poisoned_fixture(con):
    """A table whose negative values make every commit fail."""
    table = new_table(con, "A INTEGER")
    cur = con.cursor()
    cur.execute("CREATE EXCEPTION %s_E 'poisoned'" % table)
    cur.execute("CREATE TRIGGER %s_C ON TRANSACTION COMMIT AS BEGIN "
                "IF (EXISTS(SELECT 1 FROM %s WHERE A < 0)) THEN EXCEPTION %s_E; END"
                % (table, table, table))
    cur.execute("CREATE PROCEDURE %s_P (X INTEGER) AS BEGIN INSERT INTO %s VALUES (:X); END"
                % (table, table))
    con.commit()
    yield table
    # The trigger would refuse other tests' commits on this database.
    cur.execute("DELETE FROM %s" % table)
    cur.execute("DROP TRIGGER %s_C" % table)
    con.commit()


def values(con, table):
    cur = con.cursor()
    cur.execute("SELECT A FROM %s ORDER BY A" % table)
    return [a for (a,) in cur.fetchall()]


@pytest.mark.parametrize("call", [
    lambda cur, t: cur.execute("INSERT INTO %s VALUES (?)" % t, (-1,)),
    lambda cur, t: cur.executemany("INSERT INTO %s VALUES (?)" % t, [(7,), (-1,)]),
    lambda cur, t: cur.executemany(
        "MERGE INTO %s USING RDB$DATABASE ON 1 = 0 WHEN NOT MATCHED THEN INSERT VALUES (?)" % t,
        [(7,), (-1,)]),
    lambda cur, t: cur.callproc("%s_P" % t, -1),
], ids=["execute", "executemany", "row by row", "callproc"])
def test_a_refused_autocommit_commits_nothing_later(con, poisoned, call):
    cur = con.cursor()
    with pytest.raises(interbase.OperationalError, match="poisoned"):
        call(cur, poisoned)
    # The next statement commits its own work only.
    cur.execute("INSERT INTO %s VALUES (?)" % poisoned, (1,))
    con.rollback()
    assert values(con, poisoned) == [1]


ROW_BY_ROW = {
    "merge": "MERGE INTO {t} USING RDB$DATABASE ON 1 = 0 WHEN NOT MATCHED THEN INSERT VALUES (?)",
    "execute block": "EXECUTE BLOCK (X INTEGER = ?) AS BEGIN INSERT INTO {t} VALUES (:X); END",
    "procedure": "EXECUTE PROCEDURE {t}_P (?)",
    "returning": "INSERT INTO {t} VALUES (?) RETURNING A",
    "insert": "INSERT INTO {t} VALUES (?)",
}


@pytest.fixture(name="strict")
def strict_fixture(con):
    table = new_table(con, "A INTEGER NOT NULL")
    con.cursor().execute("CREATE PROCEDURE %s_P (X INTEGER) AS BEGIN INSERT INTO %s VALUES (:X); "
                         "END" % (table, table))
    con.commit()
    return table


@pytest.mark.parametrize("autocommit", [True, False], ids=["autocommit", "no autocommit"])
@pytest.mark.parametrize("kind", sorted(ROW_BY_ROW))
def test_a_failing_row_takes_the_rows_before_it_back(con, strict, kind, autocommit):
    con.autocommit = autocommit
    cur = con.cursor()
    rows = [(i,) for i in range(1, 6)] + [(None,)]
    with pytest.raises(interbase.OperationalError):
        cur.executemany(ROW_BY_ROW[kind].format(t=strict), rows)
    cur.execute("INSERT INTO %s VALUES (?)" % strict, (9,))
    con.commit()
    assert values(con, strict) == [9]
    # The same rows without the bad one all arrive.
    cur.executemany(ROW_BY_ROW[kind].format(t=strict), rows[:-1])
    con.commit()
    assert values(con, strict) == [1, 2, 3, 4, 5, 9]


def test_rows_one_by_one_on_the_interbase_server_road(run_python):
    statements = dict(ROW_BY_ROW, update="UPDATE {t} SET A = ? WHERE A >= 0")
    assert in_own_process(run_python, """
        cur.execute("CREATE TABLE S (A INTEGER NOT NULL)")
        cur.execute("CREATE PROCEDURE S_P (X INTEGER) AS BEGIN INSERT INTO S VALUES (:X); END")
        con.commit()
        for autocommit in (True, False):
            con.autocommit = autocommit
            for sql in %r:
                cur.execute("INSERT INTO S VALUES (0)")
                con.commit()
                try:
                    cur.executemany(sql.format(t="S"), [(1,), (2,), (None,)])
                    print("done")
                except interbase.OperationalError:
                    con.commit()
                    cur.execute("SELECT COUNT(*) FROM S WHERE A > 0")
                    print(cur.fetchall()[0][0])
                cur.execute("DELETE FROM S")
                con.commit()
    """ % sorted(statements.values()), server="interbase") == ["0"] * 2 * len(statements)


# setinputsizes: what it keeps never fails a later statement.

@pytest.mark.parametrize("sizes", [
    ([4],), ((4,),), (4,), ([None],), (None,), ([str],), (str,), ([int],)])
def test_sizes_apply_where_they_fit(con, sizes):
    cur = con.cursor()
    cur.setinputsizes(*sizes)
    cur.execute("SELECT CAST(? AS VARCHAR(10)) FROM RDB$DATABASE", (12,))
    assert cur.fetchall() == [("12",)]
    # A statement with another number of parameters runs without them.
    cur.execute("SELECT CAST(? AS INTEGER), CAST(? AS INTEGER) FROM RDB$DATABASE", (1, 2))
    assert cur.fetchall() == [(1, 2)]
    cur.execute("SELECT 3 FROM RDB$DATABASE")
    assert cur.fetchall() == [(3,)]


@pytest.mark.parametrize("sizes", [([],), ((),), ()])
def test_no_sizes_leave_nothing(con, sizes):
    cur = con.cursor()
    cur.setinputsizes(7)
    cur.setinputsizes(*sizes)
    cur.execute("SELECT CAST(? AS INTEGER) FROM RDB$DATABASE", (12,))
    assert cur.fetchall() == [(12,)]


@pytest.mark.parametrize("sizes", [
    ([interbase.SPECIFIC],), (type(interbase.STRING)(),), ([[4]],), ((-1,),), (2 ** 70,),
    ((list,),), ("10",), (4, [5])])
def test_sizes_it_cannot_use_are_refused_at_once(con, sizes):
    cur = con.cursor()
    cur.setinputsizes(7)
    with pytest.raises(interbase.OperationalError,
                       match="invalid inputsize, must be an `int` or Type Object"):
        cur.setinputsizes(*sizes)
    # The sizes set before stay: the int becomes text.
    cur.execute("SELECT CAST(? AS VARCHAR(10)) || 'x' FROM RDB$DATABASE", (12,))
    assert cur.fetchall() == [("12x",)]


def test_a_list_of_sizes_changed_afterwards_changes_nothing(con):
    cur = con.cursor()
    sizes = [4]
    cur.setinputsizes(sizes)
    sizes[0] = [int]
    cur.execute("SELECT CAST(? AS INTEGER) FROM RDB$DATABASE", (12,))
    assert cur.fetchall() == [(12,)]


# fetchmany names its argument "size", as the DB API does.

def test_fetchmany_takes_size_by_keyword(con):
    cur = con.cursor()
    cur.arraysize = 2
    cur.execute("SELECT RDB$RELATION_ID FROM RDB$RELATIONS ORDER BY 1 ROWS 6")
    assert len(cur.fetchmany(size=3)) == 3
    assert len(cur.fetchmany(1)) == 1
    assert len(cur.fetchmany()) == 2
    with pytest.raises(TypeError):
        cur.fetchmany(count=1)
    with pytest.raises(TypeError):
        cur.fetchmany(1, size=1)
