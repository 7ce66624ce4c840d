# The module functions (the date and time constructors, the constructors from
# ticks, Binary) and the binary type.
import array
import datetime
import io
import time

import pytest

import interbase
from interbase import Binary, Date, DateFromTicks, Time, TimeFromTicks, Timestamp
from interbase import TimestampFromTicks


@pytest.mark.parametrize(
    "call, expected",
    [(lambda: Date(2024, 2, 29), datetime.date(2024, 2, 29)),
     (lambda: Time(10, 20, 30.5), datetime.time(10, 20, 30, 500000)),
     (lambda: Time(10, 20, 30), datetime.time(10, 20, 30)),
     (lambda: Time(0, 0, 0.0000005), datetime.time(0, 0, 0, 0)),
     (lambda: Time(0, 0, 0.0000015), datetime.time(0, 0, 0, 2)),
     (lambda: Timestamp(2024, 2, 29), datetime.datetime(2024, 2, 29, 0, 0)),
     (lambda: Timestamp(2024, 2, 29, 12, 30, 15.25), datetime.datetime(2024, 2, 29, 12, 30, 15,
                                                                       250000)),
     (lambda: Time(1, 2, 3, datetime.timezone.utc),
      datetime.time(1, 2, 3, tzinfo=datetime.timezone.utc)),
     (lambda: Time(1, 2, 3, None), datetime.time(1, 2, 3)),
     (lambda: Timestamp(2024, 1, 2, 3, 4, 5, datetime.timezone.utc),
      datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc))],
)
def test_constructors(call, expected):
    value = call()
    assert type(value) is type(expected)
    assert value == expected
    if isinstance(expected, (datetime.time, datetime.datetime)):
        assert value.tzinfo is expected.tzinfo


@pytest.mark.parametrize(
    "call, error",
    [(lambda: Time(1, 2, -0.5), ValueError),
     (lambda: Time(1, 2, 1e300), ValueError),
     (lambda: Time(1, 2, float("nan")), ValueError),
     (lambda: Date(2023, 2, 29), ValueError),
     (lambda: Date("2024", 1, 1), TypeError),
     (lambda: Time(1, 2), TypeError),
     (lambda: Timestamp(2024, 1, 1, 1, 1, 1, None, 5), TypeError),
     (lambda: DateFromTicks("0"), TypeError)],
)
def test_interpreter_errors_pass_through(call, error):
    with pytest.raises(error):
        call()


@pytest.mark.parametrize("ticks", [1e300, -1e300, float("nan"), float("inf")])
def test_ticks_out_of_range(ticks):
    for function in (DateFromTicks, TimeFromTicks, TimestampFromTicks):
        with pytest.raises(interbase.ProgrammingError):
            function(ticks)


@pytest.fixture(name="zone")
def zone_fixture(monkeypatch):
    """Switches the process's time zone for one test."""
    def switch(name):
        monkeypatch.setenv("TZ", name)
        time.tzset()
    yield switch
    monkeypatch.undo()
    time.tzset()


def test_ticks_in_utc(zone):
    zone("UTC")
    assert DateFromTicks(0) == datetime.date(1970, 1, 1)
    assert TimestampFromTicks(0.75) == datetime.datetime(1970, 1, 1, 0, 0, 0, 750000)
    assert TimestampFromTicks(-0.5) == datetime.datetime(1969, 12, 31, 23, 59, 59, 500000)
    assert TimeFromTicks(3661.25) == datetime.time(1, 1, 1, 250000)


def test_ticks_west_of_utc(zone):
    zone("America/New_York")
    assert DateFromTicks(0) == datetime.date(1969, 12, 31)


@pytest.mark.parametrize(
    "ticks, local",
    [(1719835200, datetime.datetime(2024, 7, 1, 14, 0)),    # 12:00 UTC in summer
     (1704110400, datetime.datetime(2024, 1, 1, 13, 0))],   # 12:00 UTC in winter
)
def test_ticks_take_the_offset_of_their_own_instant(zone, ticks, local):
    zone("Europe/Berlin")
    assert TimestampFromTicks(ticks) == local
    assert DateFromTicks(ticks) == local.date()
    assert TimeFromTicks(ticks) == local.time()


# ---- binary ----

@pytest.mark.parametrize(
    "value, stored",
    [("abc", b"abc"), ("\u00e9", b"\xc3\xa9"), ("a\0b", b"a\0b"), (b"xy", b"xy"),
     (bytearray(b"q\0r"), b"q\0r"), (memoryview(b"mv"), b"mv"), (array.array("B", [1, 2]),
                                                                 b"\x01\x02"),
     (b"", b"")],
)
def test_binary_values(value, stored):
    made = Binary(value)
    assert type(made) is interbase.binary
    assert type(made.value) is bytes
    assert made.value == stored
    assert bytes(made) == stored
    assert str(made) == str(stored)
    assert repr(made) == "<interbase.binary object at 0x%x; value=%r>" % (id(made), stored)


def test_a_bytes_value_is_kept_as_it_is():
    value = b"same"
    assert interbase.binary(value=value).value is value


@pytest.mark.parametrize(
    "left, right, equal",
    [(Binary("abc"), b"abc", True), (Binary("abc"), "abc", True),
     (Binary("\u00e9"), "\u00e9", True), (Binary("\u00e9"), b"\xc3\xa9", True),
     (Binary("a\0b"), "a\0b", True), (Binary("a\0b"), "a", False),
     (Binary(b"a"), Binary(b"b"), False), (Binary(b"a"), Binary("a"), True),
     (Binary(b""), "", True), (Binary(b"1"), 1, False)],
)
def test_binary_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is not equal
    assert (right == left) is equal


def test_binary_order_is_refused():
    with pytest.raises(TypeError):
        Binary(b"a") < Binary(b"b")


def test_binary_hashes_as_the_bytes_it_equals():
    assert hash(Binary(b"a\x00\xff")) == hash(b"a\x00\xff")
    assert hash(interbase.binary.__new__(interbase.binary)) == hash(b"")
    assert Binary(b"x") in {b"x"} and b"x" in {Binary(b"x")}
    assert {b"x": 1}[Binary(b"x")] == 1


@pytest.mark.parametrize("args, kwargs", [((), {}), ((b"a", b"b"), {}), ((b"a",), {"value": b"b"})])
def test_binary_argument_count(args, kwargs):
    with pytest.raises(interbase.ProgrammingError, match="^incorrect number of arguments$"):
        interbase.binary(*args, **kwargs)


def test_binary_refuses_other_kinds():
    with pytest.raises(BufferError, match="^incorrect argument type$"):
        Binary(5)
    made = Binary(b"ab")
    with pytest.raises(BufferError, match="^incorrect argument type$"):
        made.value = 5
    assert made.value is None
    assert str(made) == "b''"
    assert repr(made).endswith("value=b''>")
    assert made == b""


def test_binary_value_setter():
    made = Binary(b"ab")
    made.value = "cd"
    assert made.value == b"cd"


def test_binary_views_are_read_only():
    made = Binary(b"ab")
    view = memoryview(made)
    assert view.readonly
    assert view.tobytes() == b"ab"
    with pytest.raises(TypeError):
        view[0] = 0
    with pytest.raises(TypeError, match="read-write"):
        io.BytesIO(b"xx").readinto(made)
    assert made.value == b"ab"


def test_a_view_outlives_a_new_value():
    made = Binary(b"ab")
    view = memoryview(made)
    made.value = b"cd"
    assert view.tobytes() == b"ab"


def test_a_binary_without_value_has_no_buffer():
    empty = interbase.binary.__new__(interbase.binary)
    assert empty.value is None
    with pytest.raises(BufferError):
        memoryview(empty)
    with pytest.raises(BufferError):
        Binary(empty)
    assert empty == b"" and str(empty) == "b''"


def test_binary_of_a_binary():
    assert Binary(Binary(b"ab")).value == b"ab"


def test_functions_outlive_the_first_module_object_of_a_reimport(run_python):
    # A re-import makes a module object of its own; once the first one is
    # gone the functions still work.
    out = run_python("""
        import gc, sys
        import interbase
        first = interbase
        del sys.modules["interbase"], interbase
        import interbase as second
        del first
        gc.collect()
        print(second.Date(2024, 1, 2), second.Time(1, 2, 3.5), second.Binary("x").value)
        try:
            second.DateFromTicks(1e300)
        except second.ProgrammingError as e:
            print(e)
    """)
    assert out.splitlines() == ["2024-01-02 01:02:03.500000 b'x'", "ticks value is out of range"]
