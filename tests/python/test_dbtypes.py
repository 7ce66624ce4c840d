# The DB API type objects, the specific type and the special numbers NaN and
# Infinity.
import pytest

import interbase
from interbase import BINARY, DATETIME, NUMBER, ROWID, SPECIFIC, STRING


@pytest.mark.parametrize(
    "value, dbtype, member",
    [(412, STRING, True), ("varchar", STRING, True), ("VARCHAR", STRING, False),
     (401, STRING, False), (401, NUMBER, True), (416, BINARY, True), (409, DATETIME, True),
     (412 + 65536, STRING, False), (-1, STRING, False), (10**30, STRING, False),
     (412, ROWID, False), ("char", SPECIFIC, False)],
)
def test_membership(value, dbtype, member):
    assert (value in dbtype) is member


@pytest.mark.parametrize("value", [1.5, True, None, b"char", (412,), STRING])
def test_membership_refuses_other_kinds(value):
    with pytest.raises(interbase.NotSupportedError, match="^incorrect argument type$"):
        value in STRING


@pytest.mark.parametrize(
    "left, right, equal",
    [(STRING, 412, True), (412, STRING, True), (STRING, 401, False), (NUMBER, 401, True),
     (STRING, STRING, True), (STRING, NUMBER, False), (True, NUMBER, False),
     (NUMBER, 1.0, False), (STRING, "varchar", False), (STRING, None, False),
     (STRING, 412 + 65536, False)],
)
def test_equality_with_codes_by_membership_else_identity(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


def test_type_objects_hash_by_identity():
    table = {STRING: 1, NUMBER: 2}
    assert table[STRING] == 1 and table[NUMBER] == 2
    assert len({STRING, STRING, NUMBER}) == 2


def test_ordering_is_not_supported():
    with pytest.raises(TypeError):
        STRING < 412


def test_values_items_and_length():
    assert dict(NUMBER.values) == {401: "boolean", 402: "smallint", 403: "integer", 404: "bigint",
                                   405: "float", 406: "double", 407: "decimal", 408: "numeric"}
    assert list(STRING) == [(412, "char"), (413, "varchar"), (417, "text")]
    assert list(BINARY) == [(414, "binary"), (415, "varbinary"), (416, "blob")]
    assert len(NUMBER) == 8 and len(ROWID) == 0 and len(SPECIFIC) == 0
    assert DATETIME[0] == (411, "timestamp") and DATETIME[-1] == (410, "time")
    with pytest.raises(IndexError):
        DATETIME[3]
    assert str(DATETIME) == str({411: "timestamp", 409: "date", 410: "time"})


def test_names_are_read_only():
    assert [t.name for t in (STRING, BINARY, NUMBER, DATETIME, ROWID, SPECIFIC)] == \
        ["STRING", "BINARY", "NUMBER", "DATETIME", "ROWID", "SPECIFIC"]
    with pytest.raises(AttributeError):
        STRING.name = "X"
    with pytest.raises(AttributeError):
        STRING.values = {}


def test_type_of_type_objects():
    dbtype = type(STRING)
    assert dbtype.__name__ == "dbtype" and dbtype.__module__ == "interbase"
    assert all(type(t) is dbtype for t in (BINARY, NUMBER, DATETIME, ROWID, SPECIFIC))


def test_dbtype_made_by_calling_its_type_is_harmless():
    made = type(STRING)()
    assert len(made) == 0 and list(made) == []
    assert 412 not in made and "char" not in made
    assert made != 412 and made == made
    assert made.name is None and made.values is None
    assert str(made) == "{}"
    del made


def test_nan_comparisons():
    nan = interbase.NaN
    assert (nan == nan) is True and (nan != nan) is False
    assert (nan == 1.0) is False and (nan != 1.0) is True
    assert (nan < 1.0) is False and (nan >= 1.0) is False and (1.0 > nan) is False
    assert (nan == float("nan")) is False
    assert type(nan)() == nan
    with pytest.raises(TypeError):
        -nan


def test_infinity_negation():
    neg = -interbase.Infinity
    assert neg is -interbase.Infinity
    assert type(neg).__name__ == "-Infinity"
    assert not hasattr(interbase, "NegInfinity")
    with pytest.raises(TypeError):
        -neg
    assert type(interbase.Infinity).__name__ == "Infinity"
    assert type(interbase.NaN).__name__ == "NaN"
