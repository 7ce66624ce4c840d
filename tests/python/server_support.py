# A Firebird server of the tests' own: Debian's Firebird 3 server binary run on
# 127.0.0.1 at a free port, with a root folder, configuration, security
# database and lock folder of its own in a scratch folder, as the `firebird`
# user when the tests run as root, and stopped by its pid.
import glob
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time

import pytest

# The login comes from settings; the defaults are those the set-up writes into
# the server's own security database.
USER = os.environ.get("IB_TEST_SERVER_USER", "SYSDBA")
PASSWORD = os.environ.get("IB_TEST_SERVER_PASSWORD", "masterkey")

# Bounds, never expectations: how long a start or a stop may take before it
# is given up.
START_BOUND = 60
STOP_BOUND = 10

# What the root folder takes over from the installed Firebird.
_SHARED = ("plugins", "UDF", "lib", "firebird.msg", "plugins.conf", "fbtrace.conf")
# The character sets' module and its configuration are copied: through a link
# the engine finds the module loaded elsewhere than its root names and takes
# no set from it ("CHARACTER SET WIN1252 is not installed").
_COPIED = ("intl/libfbintl.so", "intl/fbintl.conf")


def _first(paths):
    return next((p for p in paths if p and os.path.exists(p)), None)


def installed_root():
    """The installed Firebird 3's folder holding its plugins and messages."""
    found = sorted(glob.glob("/usr/lib/*/firebird/3.0/plugins/libEngine12.so"))
    return _first([os.environ.get("IB_TEST_FIREBIRD_ROOT"),
                   os.path.dirname(os.path.dirname(found[0])) if found else None,
                   "/opt/firebird"])


def server_binary():
    return _first([os.environ.get("IB_TEST_FIREBIRD_SERVER"), "/usr/sbin/firebird",
                   "/opt/firebird/bin/firebird"])


def isql_binary():
    return shutil.which("isql-fb") or _first(["/opt/firebird/bin/isql"])


def missing():
    """Why no server can be started here, or None."""
    if not server_binary():
        return "Firebird's server binary is not installed (Debian: firebird3.0-server)"
    if not isql_binary():
        return "Firebird's isql is not installed (Debian: firebird3.0-utils)"
    if not installed_root():
        return "Firebird's plugins folder is not found (Debian: firebird3.0-server-core)"
    return None


def _quoted(text):
    return "'" + text.replace("'", "''") + "'"


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """One server process at a time over one root folder; start() again after
    stop() serves the same databases at the same port."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="ib-server-")
        self.port = _free_port()
        self.process = None
        self._as_firebird = os.geteuid() == 0
        base = installed_root()
        for name in _SHARED:
            if os.path.exists(os.path.join(base, name)):
                os.symlink(os.path.join(base, name), os.path.join(self.root, name))
        for name in ("lock", "tmp", "data", "intl"):
            os.mkdir(os.path.join(self.root, name))
        for name in _COPIED:
            if os.path.exists(os.path.join(base, name)):
                shutil.copy(os.path.join(base, name), os.path.join(self.root, name))
        with open(os.path.join(self.root, "firebird.conf"), "w") as conf:
            conf.write("RemoteBindAddress = 127.0.0.1\n"
                       "RemoteServicePort = %d\n"
                       "SecurityDatabase = %s\n"
                       "UdfAccess = None\n" % (self.port, self.path("security3.fdb")))
        open(os.path.join(self.root, "databases.conf"), "w").close()
        # The security database, made through the embedded engine before the
        # server runs; the login's secret goes on standard input, never on a
        # command line.
        self._isql(embedded=True, script="""
            CREATE DATABASE %s;
            INPUT %s;
            CREATE USER %s PASSWORD %s;
            COMMIT;
        """ % (_quoted(self.path("security3.fdb")),
               _quoted(_first(["/usr/share/firebird/3.0/security.sql",
                               os.path.join(base, "security.sql")]) or "security.sql"),
               USER, _quoted(PASSWORD)))
        if self._as_firebird:
            for folder, names, files in os.walk(self.root):
                for name in [folder] + [os.path.join(folder, n) for n in names + files]:
                    os.lchown(name, *self._ids())

    def _ids(self):
        entry = pwd.getpwnam("firebird")
        return entry.pw_uid, entry.pw_gid

    def _env(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ISC_", "FIREBIRD", "IB_GDS_", "LD_PRELOAD", "ASAN_",
                                    "LSAN_", "UBSAN_"))}
        env.update(FIREBIRD=self.root, FIREBIRD_LOCK=self.path("lock"),
                   FIREBIRD_TMP=self.path("tmp"))
        return env

    def _isql(self, script, embedded=False):
        result = subprocess.run([isql_binary(), "-q", "-b"], input=script, text=True,
                                capture_output=True, env=self._env(), cwd=self.root,
                                timeout=START_BOUND, **({} if embedded else self._user()))
        if result.returncode != 0:
            raise RuntimeError("isql failed: " + result.stdout + result.stderr)

    def _user(self):
        if not self._as_firebird:
            return {}
        uid, gid = self._ids()
        return {"user": uid, "group": gid, "extra_groups": []}

    def path(self, name):
        return os.path.join(self.root, name)

    def database(self, name):
        """The remote name of a database file of this server (host/port:path)."""
        return "127.0.0.1/%d:%s" % (self.port, self.path(os.path.join("data", name)))

    def create_database(self, name, script=""):
        """A new database made through the server (so that its file is the
        server's), then the isql script given run on it."""
        self._isql("CREATE DATABASE %s USER %s PASSWORD %s;\n%s\nCOMMIT;\n" % (
            _quoted(self.database(name)), _quoted(USER), _quoted(PASSWORD), script))
        return self.database(name)

    def start(self):
        log = open(self.path("server.log"), "ab")
        with log:
            self.process = subprocess.Popen([server_binary()], stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log, env=self._env(),
                                            cwd=self.root, **self._user())
        deadline = time.monotonic() + START_BOUND
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("the server ended at start: " + self._log())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise RuntimeError("the server did not listen: " + self._log())

    def stop(self):
        """SIGTERM, which the server catches to shut down, then SIGKILL after a bound."""
        if self.process is None:
            return
        self.process.terminate()
        try:
            self.process.wait(STOP_BOUND)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None

    def remove(self):
        self.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def _log(self):
        with open(self.path("server.log"), errors="replace") as log:
            return log.read()[-2000:]


def serving(name, script=""):
    """For a module's fixture: a started server whose database `name`, made
    by the isql script given, is at `server.db`; removed at the end. Skips
    where no server can be started."""
    reason = missing()
    if reason:
        pytest.skip(reason)
    server = Server()
    try:
        server.start()
        server.db = server.create_database(name, script)
        yield server
    finally:
        server.remove()
