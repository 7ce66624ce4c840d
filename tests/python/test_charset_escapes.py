# A refusal names the first character of the text that the set cannot
# hold.
import pytest

import interbase
from conftest import client_library, kept_connection, make_database


@pytest.fixture(scope="module", name="escapes_db")
def escapes_db_fixture():
    base = "Database=%s;Client Library=%s" % (make_database("escapes", "UTF8"),
                                              client_library())
    cons = {}
    yield base, cons
    for con in cons.values():
        con.close()


# ---- the first character refused ----

# (connection set, the type of the parameter, the str, the character named
# and its position): the first character of the str that the set cannot
# hold, whatever the walk meets first: a character only the codec refuses
# before one the set's table refuses, or before an escape whose byte reads
# otherwise; a character beyond the basic plane after an escape UNICODE_FSS
# refuses.
FIRST_REFUSED = [
]


@pytest.mark.parametrize("charset, kind, text, named, at", FIRST_REFUSED, ids=ascii)
def test_a_refusal_names_the_first_character_the_set_cannot_hold(escapes_db, charset, kind,
                                                                 text, named, at):
    base, cons = escapes_db
    con = kept_connection(cons, base + ";Character Set=" + charset)
    cur = con.cursor()
    sql = "SELECT CAST(? AS %s CHARACTER SET %s) FROM RDB$DATABASE" % (
        kind, "UTF8" if charset == "UNICODE_FSS" else charset)
    with pytest.raises(interbase.OperationalError) as raised:
        cur.execute(sql, (text,))
    assert "(U+%04X) at position %d cannot be written in the connection character set %s" % (
        ord(named), at, charset) in str(raised.value)
    # What stands before it is written.
    cur.execute(sql, (text[:at],))
    assert cur.fetchone()[0].rstrip(" ") == text[:at]
    con.rollback()
