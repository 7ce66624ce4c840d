"""A first tour of the interbase module.

It makes a new database with the stand-in client library that the build
leaves in <build>/tests/support/libgds.so (a test double that runs an
embedded engine: no server needed), then connects, creates a table, inserts
rows with named parameters and executemany, reads them back in each form
(fetchone, fetchmany, fetchall, iteration, tuples, lists and dictionaries),
casts numbers to text, scrolls, and shows commit and rollback.

    python3 examples/first_steps.py [build directory]

The build directory defaults to ./build; tools/setup.sh runs this program as
its last step.
"""
import ctypes
import datetime
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
CLIENT_LIBRARY = os.path.join(BUILD, "tests", "support", "libgds.so")
sys.path.insert(0, os.path.join(BUILD, "python"))

import interbase  # noqa: E402  (the module as built)


def step(title):
    print()
    print("== " + title)


def show(label, value):
    print("   %-34s %r" % (label, value))


def create_database(name):
    """A new database file, made by the stand-in client library."""
    client = ctypes.CDLL(CLIENT_LIBRARY)
    path = ctypes.create_string_buffer(4096)
    error = ctypes.create_string_buffer(4096)
    if client.ibtest_create_database(name.encode(), None, path, 4096, error, 4096) != 0:
        raise SystemExit("cannot create the database: " + error.value.decode())
    return path.value.decode()


def main():
    step("A new database")
    database = create_database("first_steps")
    show("database file", database)
    show("client library", CLIENT_LIBRARY)

    step("Connect")
    con = interbase.connect(
        'Database="%s";Client Library="%s";Character Set=UTF8' % (database, CLIENT_LIBRARY))
    show("connection", con)
    show("DB API level, parameter style", (interbase.apilevel, interbase.paramstyle))

    cur = con.cursor()
    step("Create a table")
    cur.execute("CREATE TABLE FRUIT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30), "
                "PRICE NUMERIC(9,2), PICKED DATE, NOTE BLOB SUB_TYPE TEXT)")
    con.commit()
    print("   FRUIT (ID, NAME, PRICE, PICKED, NOTE)")

    step("Insert with named parameters")
    insert = ("INSERT INTO FRUIT (ID, NAME, PRICE, PICKED, NOTE) "
              "VALUES (:id, :name, :price, :picked, :note)")
    cur.execute(insert, {"id": 1, "name": "apple", "price": 1.25,
                         "picked": datetime.date(2024, 9, 1), "note": "crisp and sweet, pomme à cidre"})
    show("rows inserted", cur.rowcount)
    cur.executemany(insert, [
        {"id": 2, "name": "pear", "price": 2.5, "picked": datetime.date(2024, 9, 15),
         "note": None},
        {"id": 3, "name": "plum", "price": 0.75, "picked": None, "note": "dark blue"},
        {"id": 4, "name": "quince", "price": 3.0, "picked": datetime.date(2024, 10, 2),
         "note": "golden, with a scent of honey"},
        {"id": 5, "name": "fig", "price": None, "picked": None, "note": ""},
    ])
    show("rows inserted by executemany", cur.rowcount)
    con.commit()

    step("Select")
    cur.execute("SELECT ID, NAME, PRICE, PICKED, NOTE FROM FRUIT ORDER BY ID")
    show("rowcount (before any fetch)", cur.rowcount)
    for column in cur.description:
        print("   column %-8s type_code %d  null_ok %s" % (column[0], column[1], column[6]))

    step("Fetch in each form")
    show("fetchone()", cur.fetchone())
    show("rownumber", cur.rownumber)
    show("fetchmany(2)", cur.fetchmany(2))
    show("fetchall()", cur.fetchall())
    show("fetchone() at the end", cur.fetchone())

    cur.rowtype = "dict"
    cur.execute("SELECT ID, NAME FROM FRUIT WHERE ID <= 2 ORDER BY ID")
    show("rows as dictionaries", cur.fetchall())
    cur.rowtype = "list"
    cur.execute("SELECT ID, NAME FROM FRUIT WHERE ID <= 2 ORDER BY ID")
    show("rows as lists", cur.fetchall())
    cur.rowtype = "tuple"
    cur.execute("SELECT NAME FROM FRUIT ORDER BY ID")
    print("   iterating:", ", ".join(name for (name,) in cur))

    step("Typecasts")
    cur.addtypecast(interbase.NUMBER, str)
    cur.execute("SELECT ID, PRICE FROM FRUIT WHERE ID = 2")
    show("numbers as str on this cursor", cur.fetchone())
    cur.cleartypecast()
    cur.execute("SELECT ID, PRICE FROM FRUIT WHERE ID = 2")
    show("after cleartypecast()", cur.fetchone())

    step("Scroll")
    cur.execute("SELECT ID, NAME FROM FRUIT ORDER BY ID")
    cur.scroll(3, "absolute")
    show("scroll(3, 'absolute'), fetchone()", cur.fetchone())
    cur.scroll(-2)
    show("scroll(-2), fetchone()", cur.fetchone())
    cur.scroll(0, "absolute")
    show("scroll(0, 'absolute'), fetchone()", cur.fetchone())
    try:
        cur.scroll(10, "absolute")
    except IndexError as error:
        show("scroll(10, 'absolute')", error)

    step("Commit and rollback")
    work = interbase.connect(
        'Database="%s";Client Library="%s";Character Set=UTF8' % (database, CLIENT_LIBRARY),
        Autocommit=False)
    wcur = work.cursor()
    wcur.execute("UPDATE FRUIT SET PRICE = PRICE * 2")
    show("prices doubled (not committed)", wcur.rowcount)
    work.rollback()
    wcur.execute("SELECT PRICE FROM FRUIT WHERE ID = 1")
    show("after rollback, apple costs", wcur.fetchone()[0])
    wcur.execute("DELETE FROM FRUIT WHERE ID = 5")
    work.commit()
    wcur.execute("SELECT COUNT(*) FROM FRUIT")
    show("rows after deleting the fig, commit", wcur.fetchone()[0])
    work.close()

    con.close()
    print()
    print("Done.")


if __name__ == "__main__":
    main()
