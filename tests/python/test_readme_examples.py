# The README's examples stay true: every fenced ```python block of README.md
# runs as it stands, each against a new embedded database in place of the one
# it names, and each line's stated outcome is checked:
#   expression  # -> text         repr(expression) must be text
#   statement   # raises Name: t  it raises interbase.Name (or the built-in
#                                 Name) with a message holding t, where a
#                                 "..." in t stands for anything
# Every connect() of a block keeps its own settings (character set,
# autocommit, ...) and reaches that block's database through the stand-in.
import ast
import builtins
import io
import os
import re
import textwrap
import tokenize

import pytest

import interbase
from conftest import client_library, make_database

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


def connect_to(database, made):
    """interbase.connect, with the place and the login replaced by database;
    each connection made joins the list made."""
    real = interbase.connect

    def connect(*texts, **keywords):
        pairs = [pair for text in texts for pair in split_connection_text(text)]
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


@pytest.mark.parametrize("line, code", BLOCKS, ids=["line%d" % line for line, _ in BLOCKS])
def test_an_example_runs_as_the_readme_says(monkeypatch, line, code):
    made = []
    monkeypatch.setattr(interbase, "connect", connect_to(make_database(), made))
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
