# The road through a server: the stand-in client attaching a Firebird server of
# the tests' own over TCP on 127.0.0.1 by a host/port:path name; logins from
# settings, a refused login, a large fetch, the server stopped in the middle of
# a fetch and a reconnect once it is back.
import subprocess
import sys
import time

import pytest

import interbase
import server_support
from conftest import client_library

ROWS = 100000

# Rows 0 .. ROWS-1 made on the server side, so that the tests spend their
# time fetching them; and STALLED, the same rows that stop coming after row
# STALL: the server spins there (counting in SPIN, which other attachments
# see at once) until it is stopped, so a fetch is surely in the middle.
STALL = 5000
BIG_SCRIPT = """
CREATE TABLE BIG (N INTEGER NOT NULL PRIMARY KEY, T VARCHAR(20));
CREATE SEQUENCE SPIN;
COMMIT;
SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < %d) DO BEGIN
    INSERT INTO BIG VALUES (:I, 'row ' || :I);
    I = I + 1;
  END
END ^
CREATE PROCEDURE STALLED RETURNS (N INTEGER, T VARCHAR(20)) AS BEGIN
  FOR SELECT N, T FROM BIG ORDER BY N INTO :N, :T DO BEGIN
    IF (N = %d) THEN
      WHILE (GEN_ID(SPIN, 1) > 0) DO N = N;
    SUSPEND;
  END
END ^
SET TERM ; ^
""" % (ROWS, STALL)

# How long a fetch may take to notice a stopped server: a bound against a
# hang, not a measure.
LOSS_BOUND = 60


@pytest.fixture(scope="module", name="server")
def server_fixture():
    yield from server_support.serving("road.fdb", BIG_SCRIPT)


def login(user=server_support.USER, password=server_support.PASSWORD):
    return "User ID=%s;Password=%s;Client Library=%s" % (user, password, client_library())


def connect(server, **changes):
    return interbase.connect("Database=%s;%s" % (server.db, login(**changes)))


@pytest.mark.parametrize("form", ["whole", "parts"])
def test_a_login_from_the_settings_connects(server, form):
    if form == "whole":
        text = "Database=%s;%s" % (server.db, login())
    else:
        text = "Data Source=127.0.0.1;Port=%d;Database=%s;%s" % (
            server.port, server.path("data/road.fdb"), login())
    con = interbase.connect(text)
    cur = con.cursor()
    cur.execute("SELECT CURRENT_USER, COUNT(*) FROM BIG")
    assert cur.fetchall() == [(server_support.USER.upper(), ROWS)]
    con.close()


@pytest.mark.parametrize("changes", [
    {"password": server_support.PASSWORD + "x"},
    {"user": "NOBODY_" + server_support.USER}], ids=["password", "user"])
def test_a_wrong_login_is_refused_with_the_servers_code(server, changes):
    with pytest.raises(interbase.OperationalError) as refused:
        connect(server, **changes)
    # Firebird's and InterBase's login failure: SQL code -902, status 335544472.
    assert refused.value.error_code == "-902"
    assert "user name and password are not defined" in str(refused.value)
    # The refusal leaves nothing behind: the right login still connects.
    connect(server).close()


def test_all_rows_of_a_large_result_arrive_in_order(server):
    con = connect(server)
    cur = con.cursor()
    cur.execute("SELECT N, T FROM BIG ORDER BY N")
    first = cur.fetchmany(1000)
    rows = first + cur.fetchall()
    assert rows == [(n, "row %d" % n) for n in range(ROWS)]
    assert cur.fetchone() is None
    con.close()


# The fetch runs in a process of its own: a client call holds the module's
# interpreter lock while it waits for the server, so no other thread of the
# same process could watch it or bound it.
FETCH = """
import sys, interbase
con = interbase.connect(sys.argv[1])
try:
    con.cursor().execute("SELECT N, T FROM STALLED")  # the whole result is fetched here
    print("ended")
except Exception as error:
    print(isinstance(error, interbase.OperationalError), getattr(error, "error_code", None))
try:
    con.close()  # the lost connection closes without a server
except interbase.Error:
    pass
print("closed")
"""


def spins(server):
    """Whether STALLED has reached its stall (asked on an attachment of its own)."""
    con = interbase.connect("Database=%s;%s;DisablePooling=True" % (server.db, login()))
    cur = con.cursor()
    cur.execute("SELECT GEN_ID(SPIN, 0) FROM RDB$DATABASE")
    count = cur.fetchall()[0][0]
    con.close()
    return count > 0


def test_a_server_stopped_in_a_fetch_gives_operational_error_then_reconnects(server):
    fetching = subprocess.Popen(
        [sys.executable, "-c", FETCH, "Database=%s;%s" % (server.db, login())],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        try:
            deadline = time.monotonic() + LOSS_BOUND
            while not spins(server):
                assert fetching.poll() is None and time.monotonic() < deadline, \
                    fetching.communicate()
                time.sleep(0.05)
        finally:
            server.stop()
        try:
            out, err = fetching.communicate(timeout=LOSS_BOUND)
        except subprocess.TimeoutExpired:
            pytest.fail("the fetch hangs on a stopped server")
        assert fetching.returncode == 0, err
        # A lost connection: OperationalError with the client's SQL code.
        assert out.split("\n")[:2] == ["True -902", "closed"], out
    finally:
        if fetching.poll() is None:
            fetching.kill()
            fetching.wait()
        server.start()
    again = connect(server)
    cur = again.cursor()
    cur.execute("SELECT COUNT(*), MIN(N), MAX(N) FROM BIG")
    assert cur.fetchall() == [(ROWS, 0, ROWS - 1)]
    again.close()
