# Text read under a typecast to a datetime, date or time: the fraction of a
# second as the text gives it, whatever width the column has (a VARCHAR of
# more than 31 bytes is kept apart from the record, and its text once read
# to milliseconds where a narrow one read microseconds), with a date part or
# without, on every road that reads a value (the four fetches, RETURNING,
# EXECUTE PROCEDURE and callproc) and every kind of connection. What each
# text is comes from the server: CAST of the same text AS TIMESTAMP, a time
# alone taken on 1899-12-30 (where a typecast puts a time without a date).
import datetime

import pytest

import interbase
import server_support
import value_roads as roads
from client_support import client_library, make_database

TEXTS = [
    "2024-01-02 03:04:05",
    "2024-01-02 03:04:05.5",
    "2024-01-02 03:04:05.05",
    "2024-01-02 03:04:05.0001",
    "2024-01-02 03:04:05.9999",
    "9999-12-31 23:59:59.9999",
    "0001-01-01 00:00:00.0001",
    "03:04:05",
    "03:04:05.5",
    "00:00:00.0001",
    "23:59:59.9999",
    "2024-01-02",
    "9999-12-31",
    # The server's own text of a time stamp.
    "02-JAN-2024 3:04:05.6789",
    "31-DEC-9999",
]

# A narrow text in the record, a wide one apart from it, a padded one.
COLUMNS = ["S VARCHAR(24)", "L VARCHAR(200)", "C CHAR(30)"]
NAMES = roads.names_of(COLUMNS)

KINDS = [None, "UTF8", "WIN1252", "Use Unicode=True"]
TARGETS = {datetime.datetime: "TIMESTAMP", datetime.date: "DATE", datetime.time: "TIME"}


def server_value(column, target):
    """The server's value of the column's text as the target's type: a text
    without a date (no '-') is taken on 1899-12-30."""
    stamp = ("CAST(CASE WHEN POSITION('-' IN %s) = 0 THEN '1899-12-30 ' || %s ELSE %s END "
             "AS TIMESTAMP)" % (column, column, column))
    return stamp if target is datetime.datetime else "CAST(%s AS %s)" % (stamp, TARGETS[target])


def expected_rows(cur, table, names, target, where=""):
    cur.execute("SELECT %s FROM %s %s ORDER BY ID"
                % (", ".join(server_value(n, target) for n in names), table, where))
    return cur.fetchall()


@pytest.fixture(scope="module", name="database")
def database_fixture():
    """A database whose table T holds every text in every column, with a
    procedure P that hands a row's texts back."""
    database = make_database()
    con = roads.connect(database)
    cur = con.cursor()
    cur.execute("CREATE TABLE T (ID INTEGER, %s)" % ", ".join(COLUMNS))
    cur.execute("CREATE PROCEDURE P (K INTEGER) RETURNS (%s) AS BEGIN "
                "SELECT %s FROM T WHERE ID = :K INTO %s; END"
                % (", ".join(COLUMNS), ", ".join(NAMES), ", ".join(":" + n for n in NAMES)))
    con.commit()
    cur.executemany("INSERT INTO T VALUES (?, ?, ?, ?)",
                    [(key, text, text, text) for key, text in enumerate(TEXTS)])
    con.commit()
    con.close()
    return database


def fetched(cur, how):
    cur.execute("SELECT %s FROM T ORDER BY ID" % ", ".join(NAMES))
    if how == "fetchall":
        return cur.fetchall()
    if how == "iteration":
        return list(cur)
    rows = []
    while True:
        got = [cur.fetchone()] if how == "fetchone" else cur.fetchmany(3)
        if got in ([None], []):
            return rows
        rows += got


def returned(cur, road, key):
    if road == "RETURNING":
        cur.execute("UPDATE T SET ID = ID WHERE ID = ? RETURNING %s" % ", ".join(NAMES), (key,))
        return cur.fetchone()
    if road == "EXECUTE PROCEDURE":
        cur.execute("EXECUTE PROCEDURE P ?", (key,))
        return cur.fetchone()
    return cur.callproc("P", (key,))[1:]


@pytest.mark.parametrize("rule", ["cursor", "connection"])
@pytest.mark.parametrize("target", list(TARGETS))
@pytest.mark.parametrize("kind", KINDS)
def test_a_text_reads_as_the_server_reads_it_on_every_road(database, kind, target, rule):
    con = roads.connect(database, kind)
    try:
        expected = [row * len(NAMES) for row in expected_rows(con.cursor(), "T", NAMES[:1],
                                                              target)]
        cur = con.cursor()
        if rule == "cursor":
            cur.addtypecast(tuple(NAMES), target)
        else:
            con.addtypecast(interbase.STRING, target)
        got = {how: fetched(cur, how) for how in ("fetchone", "fetchmany", "fetchall",
                                                   "iteration")}
        for road in ("RETURNING", "EXECUTE PROCEDURE", "callproc"):
            got[road] = [tuple(returned(cur, road, key)) for key in range(len(TEXTS))]
        con.rollback()
        wrong = {road: [(text, row) for text, row, want in zip(TEXTS, rows, expected)
                        if tuple(row) != want]
                 for road, rows in got.items()}
        assert {road: rows for road, rows in wrong.items() if rows} == {}
        assert all(type(value) is target for rows in got.values() for row in rows
                   for value in row)
    finally:
        con.close()


# A date, time or datetime written into text goes as the text the server
# makes of it ("02-JAN-2024 3:04:05.1234"); under a typecast that text reads
# back as the server reads it, through a second connection, whichever road
# wrote it.
WRITTEN = [datetime.datetime(2024, 1, 2, 3, 4, 5, 123456), datetime.datetime(2024, 1, 2),
           datetime.datetime(9999, 12, 31, 23, 59, 59, 999999), datetime.date(2024, 1, 2),
           datetime.time(3, 4, 5, 999999)]
WRITTEN_COLUMNS = ["V%d VARCHAR(40)" % n for n in range(len(WRITTEN))]


@pytest.mark.parametrize("kind", KINDS)
def test_a_written_date_reads_back_as_the_server_keeps_it(kind):
    database = make_database()
    con, reader = roads.connect(database, kind), roads.connect(database, kind)
    try:
        table = roads.new_table(con, WRITTEN_COLUMNS)
        roads.write(con, table, WRITTEN_COLUMNS, 0, WRITTEN)
        names = roads.names_of(WRITTEN_COLUMNS)
        for target in TARGETS:
            cur = reader.cursor()
            want = expected_rows(cur, table, names, target)
            cur.addtypecast(tuple(names), target)
            cur.execute("SELECT %s FROM %s ORDER BY ID" % (", ".join(names), table))
            got = cur.fetchall()
            assert len(got) == sum(len(keys) for keys in roads.ROADS.values())
            assert got == want, target
    finally:
        con.close()
        reader.close()


# ---- one instant per text, on every road and under every typecast ----

# A generated table of texts in the forms a typecast reads: the module's (a
# date and a time, a time alone, on a 12-hour clock with the fraction before
# AM/PM) and the server's ("02-JAN-2024 3:04:05.6789"), with fractions of 0
# to 9 digits, a point without digits and a second fraction, and texts that
# are no instant. Each text reads as one instant, which each typecast takes
# its part of, or as every typecast's zero value. The oracle is the server's
# CAST AS TIMESTAMP of the text it is given for each: a text of the server's
# form as it stands; one of the module's form on the 24-hour clock, a time
# alone on 1899-12-30 and the fraction to the server's four digits, the
# microseconds after those added to what it gives. A text it refuses reads
# as the zero value under every typecast.
FRACTIONS = (["", ".", ".5.5", ".0000001", ".999999999"]
             + ["." + "123456789"[:digits] for digits in range(1, 10)])
ZERO = datetime.datetime(1899, 12, 30)


def server_fraction(fraction):
    """The fraction as the server is asked for it, and the microseconds the
    text gives beyond the server's four digits."""
    digits = fraction[1:]
    if fraction.count(".") != 1 or not digits.isdigit() or len(digits) <= 4:
        return fraction, 0
    return "." + digits[:4], int(digits[4:6].ljust(2, "0"))


def twelve_hour(time):
    """A 24-hour hh:mm:ss on the 12-hour clock, without its marker, and the
    marker."""
    hour = int(time[:2])
    return "%d%s" % ((hour + 11) % 12 + 1, time[2:]), "AM" if hour < 12 else "PM"


def generated_texts():
    """(text, the text the server is asked, microseconds beyond its four
    digits) for every generated text."""
    cases = []

    def module(date, time, fraction, twelve=False, blank=" "):
        asked, beyond = server_fraction(fraction)
        shown = time
        if twelve:
            clock, marker = twelve_hour(time)
            shown = clock + fraction + blank + marker
        else:
            shown = time + fraction
        text = (date + " " if date else "") + shown
        cases.append((text, (date or "1899-12-30") + " " + time + asked, beyond))

    for fraction in FRACTIONS:
        module("2024-01-02", "03:04:05", fraction)
        module(None, "03:04:05", fraction)  # a time alone
        cases.append(("02-JAN-2024 3:04:05" + fraction,) * 2 + (0,))
    for date, time, fraction in [("9999-12-31", "23:59:59", ".999999999"),
                                 ("0001-01-01", "00:00:00", ".000001"),
                                 ("2024-02-29", "12:00:00", "")]:
        module(date, time, fraction)
    for n, (time, fraction) in enumerate(
            (time, fraction) for time in ("03:04:05", "15:04:05", "00:30:00", "12:30:00")
            for fraction in ("", ".", ".5", ".123456789")):
        module(None if n % 2 else "2024-01-02", time, fraction, twelve=True)
    module(None, "15:04:05", ".25", twelve=True, blank="")
    for text in ("02-jan-2024 23:59:59.9999", "31-DEC-9999", "29-FEB-2024", "02-JAN-2024 3:04",
                 "02-JAN-2024 3:04:05 PM", "02-JAN-2024 3:04:05.5 PM", "29-FEB-2023",
                 ".123456", "2024-01-02 .5", "2024-02-30 03:04:05", "2024-01-02 03:04:05.5x",
                 "13:00:00 PM", "not a date"):
        cases.append((text, text, 0))
    cases.append(("25:00:00", "1899-12-30 25:00:00", 0))
    assert len({text for text, _, _ in cases}) == len(cases)
    return cases


INSTANT_COLUMNS = ["S VARCHAR(31)", "L VARCHAR(200)", "C CHAR(40)", "B BLOB SUB_TYPE TEXT"]
INSTANT_NAMES = roads.names_of(INSTANT_COLUMNS)


def server_instants(cur, cases):
    """What the server's CAST gives each case: its instant, or None where it
    refuses the text."""
    instants = []
    for _, asked, beyond in cases:
        try:
            cur.execute("SELECT CAST(CAST(? AS VARCHAR(60)) AS TIMESTAMP) FROM RDB$DATABASE",
                        (asked,))
            instants.append(cur.fetchone()[0] + datetime.timedelta(microseconds=beyond))
        except interbase.DatabaseError:
            instants.append(None)
    return instants


def part_of(instant, target):
    """A typecast's part of an instant; the zero value of none."""
    moment = instant or ZERO
    if target is datetime.date:
        return moment.date()
    if target is datetime.time:
        return moment.time()
    return moment


def instant_table(con, cases, all_roads=True):
    """A new table holding each case's text in every column, at the keys of
    every writing road from the case's number times roads.STEP (the execute
    road's alone unless all_roads), with its procedure <table>_G (K) that
    returns a row's texts."""
    table = roads.new_table(con, INSTANT_COLUMNS)
    cur = con.cursor()
    cur.execute("CREATE PROCEDURE %s_G (K INTEGER) RETURNS (%s) AS BEGIN SELECT %s FROM %s "
                "WHERE ID = :K INTO %s; END"
                % (table, ", ".join(INSTANT_COLUMNS), ", ".join(INSTANT_NAMES), table,
                   ", ".join(":" + name for name in INSTANT_NAMES)))
    con.commit()
    for n, (text, _, _) in enumerate(cases):
        assert len(text) <= 31
        if all_roads:
            roads.write(con, table, INSTANT_COLUMNS, n * roads.STEP, (text,) * 4)
        else:
            cur.execute("INSERT INTO %s (ID, %s) VALUES (?, ?, ?, ?, ?)"
                        % (table, ", ".join(INSTANT_NAMES)), (n * roads.STEP + 1,) + (text,) * 4)
    con.commit()
    return table


def instant_mismatches(con, table, cases, instants, returned_roads):
    """Every value that is not its text's part of the instant under its
    typecast, on the fetch and on each returned road, with what it read."""
    wrong = []
    for target in TARGETS:
        cur = con.cursor()
        cur.addtypecast(tuple(INSTANT_NAMES), target)
        want = [part_of(instant, target) for instant in instants]

        def check(road, key, values):
            text = cases[key // roads.STEP][0]
            for name, value in zip(INSTANT_NAMES, values):
                expected = want[key // roads.STEP]
                if value != expected or type(value) is not target:
                    wrong.append((target.__name__, road, name, text, value, expected))

        cur.execute("SELECT ID, %s FROM %s ORDER BY ID" % (", ".join(INSTANT_NAMES), table))
        for row in cur.fetchall():
            check("fetch", row[0], row[1:])
        for n in range(len(cases)):
            key = n * roads.STEP + 1
            if "RETURNING" in returned_roads:
                cur.execute("UPDATE %s SET ID = ID WHERE ID = ? RETURNING %s"
                            % (table, ", ".join(INSTANT_NAMES)), (key,))
                check("RETURNING", key, cur.fetchone())
            if "EXECUTE PROCEDURE" in returned_roads:
                cur.execute("EXECUTE PROCEDURE %s_G ?" % table, (key,))
                check("EXECUTE PROCEDURE", key, cur.fetchone())
            if "callproc" in returned_roads:
                check("callproc", key, cur.callproc("%s_G" % table, (key,))[1:])
        con.rollback()
    return wrong


@pytest.fixture(scope="module", name="instants")
def instants_fixture():
    """A database whose table holds every generated text, written by every
    road, and what the server makes of each text."""
    database = make_database()
    con = roads.connect(database)
    try:
        cases = generated_texts()
        table = instant_table(con, cases)
        instants = server_instants(con.cursor(), cases)
        con.commit()
    finally:
        con.close()
    # The generated table holds both kinds of text on every form.
    assert sum(instant is None for instant in instants) >= 10
    assert sum(instant is not None for instant in instants) >= 40
    return database, table, cases, instants


@pytest.mark.parametrize("kind", KINDS)
def test_a_text_reads_as_one_instant_on_every_road(instants, kind):
    database, table, cases, moments = instants
    con = roads.connect(database, kind)
    try:
        assert instant_mismatches(con, table, cases, moments,
                                  ("RETURNING", "EXECUTE PROCEDURE", "callproc")) == []
    finally:
        con.close()


@pytest.fixture(scope="module", name="server_instants_text")
def server_instants_text_fixture():
    for server in server_support.serving("instants.fdb"):
        yield "Database=%s;User ID=%s;Password=%s;Client Library=%s" % (
            server.db, server_support.USER, server_support.PASSWORD, client_library())


# Over TCP the text BLOB comes from the server in segments: the same
# instants, fetched and returned by RETURNING, on every kind of connection.
def test_a_text_reads_as_one_instant_over_tcp(server_instants_text):
    cases = generated_texts()
    con = interbase.connect(server_instants_text)
    try:
        table = instant_table(con, cases, all_roads=False)
        instants = server_instants(con.cursor(), cases)
        con.commit()
    finally:
        con.close()
    for kind in KINDS:
        option = "" if kind is None else ";" + (kind if "=" in kind else "Character Set=" + kind)
        con = interbase.connect(server_instants_text + option)
        try:
            assert instant_mismatches(con, table, cases, instants, ("RETURNING",)) == [], kind
        finally:
            con.close()
