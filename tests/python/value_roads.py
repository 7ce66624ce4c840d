# Every road a value takes to the server, for the tests that check a value
# is written alike whatever the process holds (a patched "datetime" module, a
# locale whose decimal point is a comma): execute, executemany as EXECUTE
# BLOCK statements and row by row (as an InterBase server takes every
# batch), and callproc of a procedure that inserts. What each road stored is
# read back through a second connection. Child interpreters import it too.
import itertools
import os

import interbase
from client_support import client_library

_tables = itertools.count(1)

# Each road and the keys it writes, counted from a row's first key; a row
# takes STEP keys.
ROADS = {"execute": (1,), "executemany": (2, 3), "executemany row by row": (4, 5),
         "callproc": (6,)}
STEP = 10


def connect(database, kind=None):
    """A connection in the character set named (a text holding "=" is an
    option instead, "Use Unicode=True"); None names no set (NONE)."""
    text = "Database=%s;Client Library=%s" % (database, client_library())
    if kind:
        text += ";" + (kind if "=" in kind else "Character Set=" + kind)
    return interbase.connect(text)


def names_of(columns):
    return [column.split()[0] for column in columns]


def new_table(con, columns):
    """A new committed table R<n> (ID INTEGER, columns...) and its procedure
    R<n>_P (ID, columns...), which inserts a row."""
    name = "R%d" % next(_tables)
    names = names_of(columns)
    cur = con.cursor()
    cur.execute("CREATE TABLE %s (ID INTEGER, %s)" % (name, ", ".join(columns)))
    cur.execute("CREATE PROCEDURE %s_P (ID INTEGER, %s) AS BEGIN INSERT INTO %s (ID, %s) "
                "VALUES (:ID, %s); END" % (name, ", ".join(columns), name, ", ".join(names),
                                           ", ".join(":" + n for n in names)))
    con.commit()
    return name


def write(con, table, columns, base, row):
    """Writes row (a value for each column) through every road, at the
    road's keys from base; committed."""
    names = names_of(columns)
    sql = "INSERT INTO %s (ID, %s) VALUES (?%s)" % (table, ", ".join(names), ", ?" * len(names))
    cur = con.cursor()
    for road, keys in ROADS.items():
        rows = [(base + key,) + tuple(row) for key in keys]
        if road == "execute":
            cur.execute(sql, rows[0])
        elif road == "callproc":
            cur.callproc(table + "_P", rows[0])
        else:
            # The stand-in answers as an InterBase server while the switch
            # is on, and the batch then goes row by row.
            if road == "executemany row by row":
                os.environ["IB_GDS_SERVER"] = "interbase"
            try:
                cur.executemany(sql, rows)
            finally:
                os.environ.pop("IB_GDS_SERVER", None)
    con.commit()


def stored(con, table, columns, base):
    """What each road stored from base, read through con: {road: [rows]}."""
    cur = con.cursor()
    cur.execute("SELECT ID, %s FROM %s WHERE ID BETWEEN ? AND ? ORDER BY ID"
                % (", ".join(names_of(columns)), table), (base, base + STEP - 1))
    rows = {row[0] - base: tuple(row[1:]) for row in cur.fetchall()}
    con.commit()
    return {road: [rows.get(key) for key in keys] for road, keys in ROADS.items()}


def mismatches(con, table, columns, base, expected):
    """The roads whose rows from base are not the expected row, with what
    they stored."""
    return [(road, rows) for road, rows in stored(con, table, columns, base).items()
            if rows != [tuple(expected)] * len(rows)]
