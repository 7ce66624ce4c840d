# The README's examples stay true: every fenced ```python block of README.md
# runs as it stands, each against a new embedded database in place of the one
# it names, and each line's stated outcome is checked:
#   expression  # -> text         repr(expression) must be text
#   statement   # raises Name: t  it raises interbase.Name (or the built-in
#                                 Name) with a message holding t, where a
#                                 "..." in t stands for anything
# Every connect() of a block keeps its own settings (character set,
# autocommit, ...) and reaches that block's database through the stand-in.
# Before that, each connect() runs once as written, its attach failed by the
# stand-in: the server, port and database it names reach the client library
# as the README says they do, and nothing goes over a network. A connect()
# the module refuses before any attach raises that refusal, which only a
# line saying "# raises" expects.
import ast
import builtins
import ctypes
import io
import os
import re
import textwrap
import tokenize

import pytest

import interbase
from conftest import client_library, make_database, remembered, stand_in

SOURCE = os.environ.get("IB_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")

# Keys (compared without case and spaces) that say where the database is and
# who logs in: the block's own database takes their place.
PLACE_KEYS = {"datasource", "host", "server", "port", "database", "userid", "uid", "user",
              "username", "password", "pwd", "clientlibrary"}


def readme_blocks():
    """(first line number, code) of each ```python block of the README."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as readme:
        lines = readme.read().split("\n")
    blocks, start = [], None
    for number, line in enumerate(lines, 1):
        if start is None and line.strip() == "```python":
            start = number
        elif start is not None and line.strip() == "```":
            # A block inside a list item is indented with the item.
            blocks.append((start + 1, textwrap.dedent("\n".join(lines[start:number - 1]) + "\n")))
            start = None
    assert start is None, "a ```python block from line %d is never closed" % start
    return blocks


def key_of(name):
    return re.sub(r"[\s_]", "", name).lower()


def split_connection_text(text):
    """The key=value pairs of a connection string (a value may be quoted)."""
    pairs = []
    for match in re.finditer(r'\s*([^=;]+?)\s*=\s*("[^"]*"|[^;]*)\s*(;|$)', text):
        pairs.append((match.group(1), match.group(2).strip('"')))
    return pairs


# What the stand-in remembers of an attach, and the fault it answers one with
# while a connect() runs as written (a plain client error, which the module
# does not take for a lost connection to try again).
ATTACH_PATH, ATTACH_DPB = 0, 1
ATTACH_REFUSED = "isc_attach_database:1:335544321"
DPB_USER_NAME = 28


def dpb_items(dpb):
    """code -> text of a database parameter block's string items."""
    items, at = {}, 1  # past the version byte
    while at + 1 < len(dpb):
        code, size = dpb[at], dpb[at + 1]
        items[code] = dpb[at + 2:at + 2 + size].decode()
        at += 2 + size
    return items


SERVER_FORM = re.compile(r"^([^/:]{2,})(?:/(\w+))?:(.+)$")  # "C:\\..." is a local path


def place_as_written(pairs, keywords):
    """What the README says a connect() with these keys names: the server
    (host, port) from Data Source and Port, or from a server form
    host/port:path (host:path) inside Database, none for a local file; the
    database path; the user, where one is named."""
    given = {key_of(name): str(value) for name, value in pairs}
    given.update({key_of(name): str(value) for name, value in keywords.items()})
    host = given.get("datasource") or given.get("host") or given.get("server")
    port = given.get("port") or "3050"
    path = given.get("database", "")
    if not host:
        server = SERVER_FORM.match(path)
        host, port, path = (server.group(1), server.group(2) or port, server.group(3)) \
            if server else (None, None, path)
    place = {"server": (host, port) if host else None, "path": path}
    for key in ("userid", "uid", "user", "username"):
        if key in given:
            place["user"] = given[key]
    return place


def place_attached(path, dpb, written):
    """The same facts as the client library was handed them (the user only
    where one was written)."""
    server = SERVER_FORM.match(path)
    place = {"server": (server.group(1), server.group(2) or "3050") if server else None,
             "path": server.group(3) if server else path}
    if "user" in written:
        place["user"] = dpb_items(dpb).get(DPB_USER_NAME)
    return place


def attach_as_written(connect, monkeypatch, text, keywords):
    """Runs connect() as written, its attach refused by the stand-in: the
    path and parameter block it attached with; the module's refusal raised
    again where it refused before any attach."""
    monkeypatch.setenv("IB_GDS_REMEMBER", "1")
    monkeypatch.setenv("IB_GDS_FAIL", ATTACH_REFUSED)
    try:
        stand_in().ibtest_calls.restype = ctypes.c_long
        with pytest.raises(interbase.Error) as caught:
            connect(text, **keywords)
        if stand_in().ibtest_calls(b"isc_attach_database") == 0:
            raise caught.value
        return remembered(ATTACH_PATH).decode(), remembered(ATTACH_DPB)
    finally:
        monkeypatch.delenv("IB_GDS_FAIL")
        monkeypatch.delenv("IB_GDS_REMEMBER")


def connect_to(database, made, monkeypatch):
    """interbase.connect, with the place and the login replaced by database;
    each connection made joins the list made. Each call first runs as
    written, with the stand-in as its client: what it names must reach the
    client as written."""
    real = interbase.connect

    def connect(*texts, **keywords):
        pairs = [pair for text in texts for pair in split_connection_text(text)]
        written = ";".join(list(texts) + ['Client Library="%s"' % client_library()])
        attached = attach_as_written(real, monkeypatch, written, keywords)
        place = place_as_written(pairs, keywords)
        assert place_attached(*attached, place) == place, \
            "connect(%r, %r) reached the client as %r" % (texts, keywords, attached[0])
        kept = ['%s="%s"' % (name, value) for name, value in pairs
                if key_of(name) not in PLACE_KEYS]
        text = ";".join(['Database="%s"' % database,
                         'Client Library="%s"' % client_library()] + kept)
        made.append(real(text, **{name: value for name, value in keywords.items()
                                  if key_of(name) not in PLACE_KEYS}))
        return made[-1]
    return connect


def comments(code):
    """Line number -> the comment on that line."""
    found = {}
    for token in tokenize.generate_tokens(io.StringIO(code).readline):
        if token.type == tokenize.COMMENT:
            found[token.start[0]] = token.string
    return found


class Outcomes(ast.NodeTransformer):
    """Turns each statement whose last line states an outcome into its check."""

    def __init__(self, notes):
        self.notes = notes
        self.checks = 0

    def generic_visit(self, node):
        super().generic_visit(node)
        for field in ("body", "orelse", "finalbody"):
            statements = getattr(node, field, None)
            if isinstance(statements, list):
                setattr(node, field, [self.checked(s) if isinstance(s, ast.stmt) else s
                                      for s in statements])
        return node

    def checked(self, statement):
        note = self.notes.get(statement.end_lineno, "")
        shows = re.match(r"#\s*->\s*(.*)$", note)
        raises = re.match(r"#\s*raises\s+(\w+)\s*:\s*(.*)$", note)
        if shows:
            assert isinstance(statement, ast.Expr), "line %d: '# ->' needs an expression" % (
                statement.lineno)
            self.checks += 1
            call = ast.Call(ast.Name("_shows", ast.Load()),
                            [statement.value, ast.Constant(shows.group(1).rstrip()),
                             ast.Constant(statement.lineno)], [])
            return ast.copy_location(ast.Expr(call), statement)
        if raises:
            self.checks += 1
            context = ast.Call(ast.Name("_raises", ast.Load()),
                               [ast.Constant(raises.group(1)),
                                ast.Constant(raises.group(2).rstrip())], [])
            return ast.copy_location(
                ast.With([ast.withitem(context, None)], [statement]), statement)
        return statement


def shows(value, text, line):
    assert repr(value) == text, "README line %d gives %r, not %s" % (line, value, text)


def raises(name, text):
    kind = getattr(interbase, name, None) or getattr(builtins, name)
    pattern = ".*".join(re.escape(piece) for piece in text.split("..."))
    return pytest.raises(kind, match=re.compile(pattern, re.S))


BLOCKS = readme_blocks()


def test_the_readme_has_examples_to_run():
    # A fence written otherwise (```py, ```Python) would leave nothing to run.
    assert BLOCKS and any("# ->" in code for _, code in BLOCKS)


def test_the_examples_name_a_server_both_ways():
    # The as-written check above has server forms to check: Data Source and
    # Port, and a server form inside Database.
    code = "".join(code for _, code in BLOCKS)
    assert re.search(r"Data Source=\w+;Port=\d+;Database=/", code)
    assert re.search(r"Database=\w+/\d+:/", code)


def run_example(monkeypatch, line, code):
    """Runs a block of README code from its line as the README says it runs;
    interbase.connect is its own again afterwards."""
    with monkeypatch.context() as patch:
        made = []
        patch.setattr(interbase, "connect", connect_to(make_database(), made, patch))
        tree = ast.parse(code, "README.md")
        ast.increment_lineno(tree, line - 1)
        notes = {number + line - 1: text for number, text in comments(code).items()}
        outcomes = Outcomes(notes)
        tree = ast.fix_missing_locations(outcomes.visit(tree))
        # Every stated outcome ends a statement, or it would go unchecked.
        stated = [n for n in notes.values() if re.match(r"#\s*(->|raises\s)", n)]
        assert outcomes.checks == len(stated)
        names = {"interbase": interbase, "_shows": shows, "_raises": raises}
        try:
            exec(compile(tree, "README.md", "exec"), names)
        finally:
            # What the block leaves open closes here, not in a later test.
            for con in made:
                try:
                    con.close()
                except interbase.Error:
                    pass


@pytest.mark.parametrize("line, code", BLOCKS, ids=["line%d" % line for line, _ in BLOCKS])
def test_an_example_runs_as_the_readme_says(monkeypatch, line, code):
    run_example(monkeypatch, line, code)


# An example whose connect() the module refuses fails unless its line says
# so: the README's server form given a Port naming another port.
REFUSED = 'interbase.connect("Database=dbhost/3050:/data/shop.gdb;Port=3051")'


def test_an_example_refused_fails_unless_its_line_says_raises(monkeypatch):
    with pytest.raises(interbase.OperationalError, match="added twice"):
        run_example(monkeypatch, 1, REFUSED + "\n")
    run_example(monkeypatch, 1, REFUSED + "  # raises OperationalError: added twice: Port=3051\n")
