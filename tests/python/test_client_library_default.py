# The client library a connection without `Client Library` uses, in a process
# that met a library the module refused: Firebird's own client, which the
# loader finds as libfbclient.so for a `.fdb` database name. A refused or
# failed connect never changes what later connects use. Each case runs in an
# interpreter of its own: the default library is the process's.
import json
import os
import shutil
import subprocess
import sys

import pytest

import server_support
from conftest import client_library, make_database

REFUSED = ("The client library libfbclient.so was loaded, and it is a Firebird client. "
           "The module needs an InterBase client library")

# Each step connects, runs a query and closes; it reports "connected" or the
# error's text.
CHILD = r"""
import json, sys
import interbase
out = []
for database, named in json.loads(sys.argv[1]):
    text = "Database=%s;%s" % (database, LOGIN)
    if named:
        text += ";Client Library=%s" % named
    try:
        con = interbase.connect(text)
        cur = con.cursor()
        cur.execute("SELECT 1 FROM RDB$DATABASE")
        cur.fetchall()
        con.close()
        out.append("connected")
    except interbase.Error as error:
        out.append(str(error))
print(json.dumps(out))
"""


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("default.gdb")


@pytest.fixture(scope="module", name="names")
def names_fixture(server):
    """A database of each kind of name: local files ending in .gdb, .fdb and
    none (copies of one new database), and the server form of .gdb and .fdb
    files."""
    gdb = make_database("default")
    stem = os.path.splitext(gdb)[0]
    shutil.copyfile(gdb, stem + ".fdb")
    shutil.copyfile(gdb, stem)
    return {
        ".gdb": gdb,
        ".fdb": stem + ".fdb",
        "no ending": stem,
        "server .gdb": server.db,
        "server .fdb": server.create_database("default.fdb"),
    }


def connects(steps):
    """What each (database, library named or None) step answered, in one new
    interpreter whose dynamic loader finds the stand-in as libgds.so and
    Firebird's client as libfbclient.so."""
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = os.pathsep.join(
        [os.path.dirname(client_library()), env.get("LD_LIBRARY_PATH", "")])
    code = "LOGIN = %r\n" % ("User ID=%s;Password=%s" % (
        server_support.USER, server_support.PASSWORD)) + CHILD
    result = subprocess.run([sys.executable, "-c", code, json.dumps(steps)],
                            capture_output=True, text=True, timeout=120, env=env)
    assert result.returncode == 0, result.stderr[-3000:]
    return json.loads(result.stdout)


# A database name picks Firebird's client for a .fdb file, the InterBase
# default for any other name, until a connect has succeeded.
@pytest.mark.parametrize("named", [False, True], ids=["unnamed", "named"])
@pytest.mark.parametrize("kind", [".gdb", ".fdb", "no ending", "server .gdb", "server .fdb"])
def test_a_refused_library_is_not_the_default(names, kind, named):
    refused, then = connects([(names[".fdb"], None),
                              (names[kind], client_library() if named else None)])
    assert refused.startswith(REFUSED), refused
    if kind.endswith(".fdb") and not named:
        # Refused again for the same reason, never because of the first.
        assert then.startswith(REFUSED), then
    else:
        assert then == "connected"


def test_the_first_successful_connect_sets_the_default(names):
    missing = "/nonexistent/libgds.so"
    answers = connects([
        # Neither a refused library, nor one whose attach failed, nor one
        # that did not load becomes the default.
        (names[".fdb"], None),
        (names[".gdb"] + ".missing", client_library()),
        (names[".gdb"], missing),
        (names["no ending"], None),
        # The stand-in connected (named as the loader finds it, libgds.so):
        # from then on it serves every name without a library of its own,
        # after a failed connect as before it.
        (names[".fdb"], None),
        (names[".gdb"], missing),
        (names["server .fdb"], None),
    ])
    assert answers[0].startswith(REFUSED), answers[0]
    assert answers[1] != "connected"
    assert answers[2].startswith("Cannot load the client library that Client Library names ("), \
        answers[2]
    assert answers[3:] == ["connected", "connected", answers[2], "connected"]
