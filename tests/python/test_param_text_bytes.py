# A str parameter's text goes to the server in its parameter's set without
# leaving anything on the caller's str (a UTF-8 copy of its text kept on the
# str would live, and be given back, with the str), on every road and
# connection kind; and the room the cursor keeps for those bytes from one row
# to the next never gives one value's bytes to another.
import datetime
import sys

import pytest

import interbase
from conftest import fits
from test_every_road import (FSS_KINDS, Place, _keys, kept, kept_connections_fixture,  # noqa: F401
                             roads, stored, table)

KINDS = [None, "UTF8", "NONE", "Use Unicode=True", "WIN1252"]
COLUMNS = ["VARCHAR(4000) CHARACTER SET UTF8", "BLOB SUB_TYPE TEXT CHARACTER SET UTF8"]


@pytest.mark.parametrize("column", COLUMNS, ids=lambda c: c.split(" ")[0])
@pytest.mark.parametrize("kind", KINDS, ids=str)
def test_a_str_value_leaves_nothing_on_the_callers_str(database, kind, column):
    # A new str of characters beyond ASCII (all of them in WIN1252 too).
    text = "".join(["z\u00e9bra \u20ac "] * 300)
    size = sys.getsizeof(text)
    with kept(database, kind) as con:
        result, place = roads(con, database, column, text)
    assert result == {"execute": None, "executemany": None, "callproc": None}
    assert sys.getsizeof(text) == size
    assert stored(database, kind, place) == [(i, text) for i in (1, 2, 3, 4)]


# Texts of one kind and length that differ, the same characters in a new
# str, each kind of str, and ASCII between them.
TEXTS = ["\u00e9" * 500, "\u00e8" * 500, "".join(["\u00e9"] * 500), "plain " * 90,
         "\u20ac" * 500, "\u20ad" * 500, "caf\u00e9 \u20ac", "\U0001F600" * 100,
         "\U0001F601" * 100, "x\U0001F600\u00e9\u20ac" * 20, "\u00e9"]


@pytest.mark.parametrize("kind", [None, "UTF8", "NONE", "Use Unicode=True", "WIN1252"], ids=str)
@pytest.mark.parametrize("column", COLUMNS, ids=lambda c: c.split(" ")[0])
def test_texts_one_after_another_are_each_stored_as_given(database, kind, column):
    # Each road writes the texts one after another into the room kept from
    # the last (a shorter text after a longer one takes none of its bytes):
    # execute, executemany as one batch and row by row (a key given as str
    # in one row), callproc. UNICODE_FSS holds no character beyond U+FFFF,
    # WIN1252 its own alone.
    texts = [t for t in TEXTS if (kind not in FSS_KINDS or max(t) <= "\uffff")
             and (kind != "WIN1252" or fits(t, "cp1252"))]
    with kept(database, kind) as con:
        place = Place(table(con, database, column), next(_keys))
        cur = con.cursor()
        sql = "INSERT INTO %s (ID, V) VALUES (?, ?)" % place.name
        for n, text in enumerate(texts):
            cur.execute(sql, (place.base + n, text))
            cur.callproc("%s_P" % place.name, (place.base + 20 + n, text))
        cur.executemany(sql, [(place.base + 40 + n, text) for n, text in enumerate(texts)])
        cur.executemany(sql, [(place.base + 60, texts[0])] +
                        [(str(place.base + 60 + n), text) for n, text in enumerate(texts)][1:])
        con.commit()
    expected = sorted((at + n, t) for at in (0, 20, 40, 60) for n, t in enumerate(texts))
    assert stored(database, kind, place) == expected


def test_a_statement_prepared_again_takes_its_parameters_facts_anew(con):
    # Whether a date goes as its text, measured against the room of a text
    # variable, is what the parameter's last description says: the table made
    # again with a text column is a text variable's room, and the other way
    # round.
    name = "PTB%d" % next(_keys)
    sql = "INSERT INTO %s (ID, V) VALUES (?, ?)" % name
    cur = con.cursor()
    day = datetime.date(2024, 1, 2)
    for column, refused in (("DATE", False), ("VARCHAR(5)", True), ("DATE", False)):
        cur.execute("RECREATE TABLE %s (ID INTEGER, V %s)" % (name, column))
        con.commit()
        if refused:
            with pytest.raises(interbase.OperationalError,
                               match="is 10 bytes long; the parameter holds at most 5 bytes"):
                cur.execute(sql, (1, day))
            con.rollback()
        else:
            cur.execute(sql, (1, day))
            con.commit()
            cur.execute("SELECT V FROM %s" % name)
            assert cur.fetchall() == [(day,)]
