"""What each interpreter runs against the stand-in client (try_interpreter.py):
a new database, a table, rows in and out, with the module from the folder
given.

    smoke.py MODULE_DIR     (IB_TEST_GDS_PATH names the stand-in)
"""
import ctypes
import os
import sys

import interbase

where = os.path.dirname(os.path.abspath(interbase.__file__))
assert where == os.path.abspath(sys.argv[1]), (where, sys.argv[1])
client = os.environ["IB_TEST_GDS_PATH"]
gds = ctypes.CDLL(client)
path = ctypes.create_string_buffer(4096)
error = ctypes.create_string_buffer(4096)
name = "cpython_%d_%d" % sys.version_info[:2]
if gds.ibtest_create_database(name.encode(), None, path, 4096, error, 4096) != 0:
    raise SystemExit(error.value.decode())
con = interbase.connect('Database="%s";Client Library="%s";Character Set=UTF8'
                        % (path.value.decode(), client))
cur = con.cursor()
cur.execute("CREATE TABLE T (ID INTEGER NOT NULL, NAME VARCHAR(20), PRICE DOUBLE PRECISION)")
con.commit()
cur.execute("INSERT INTO T (ID, NAME, PRICE) VALUES (:id, :name, :price)",
            {"id": 1, "name": "pomme \u00e0 cidre", "price": 0.75})
cur.executemany("INSERT INTO T (ID, NAME, PRICE) VALUES (?, ?, ?)", [(2, "fig", None)])
con.commit()
cur.execute("SELECT ID, NAME, PRICE FROM T ORDER BY ID")
rows = cur.fetchall()
assert rows == [(1, "pomme \u00e0 cidre", 0.75), (2, "fig", None)], rows
con.close()
print("CPython %s (%s): import, connect, insert, fetch: ok" % (sys.version.split()[0], sys.executable))
