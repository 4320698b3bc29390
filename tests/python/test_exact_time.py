import math
import os
import struct
import subprocess
import sys
from fractions import Fraction

import pytest

ATTO = 10**18


def dec(x):
    """The value of a float's shortest decimal, exactly."""
    return Fraction(repr(x))


def epoch_value(e):
    digits, places = e.sub_attosecond
    return e.whole_seconds + Fraction(e.attoseconds, ATTO) + Fraction(digits, 10 ** (18 + places))


def assert_canonical(e):
    assert 0 <= e.attoseconds < ATTO
    digits, places = e.sub_attosecond
    if digits == 0:
        assert places == 0
    else:
        assert digits % 10 != 0
        assert Fraction(-1, 2) <= Fraction(digits, 10**places) < Fraction(1, 2)


# ---------------------------------------------------------------- oracles

DECIMAL_PAIRS = [
    (0.1, 0.0),
    (0.0, 0.1),
    (86400.1, 0.2),
    (1e-20, 0.0),
    (-1e-20, 3e-19),
    (1.7e-18, -1.7e-18),
    (123456789.123456789, -987654321.987654321),
    (9.2e18, -9.2e18),
    (5e-324, 1e-300),
    (1e-30, 1e-31),
    (0.30000000000000004, 0.1),
    (-12345.678e-9, 1e10),
]


@pytest.mark.parametrize("a, b", DECIMAL_PAIRS)
def test_epoch_difference_is_the_decimal_difference_rounded_once(vd, a, b):
    E = vd.ExactEpoch
    ea, eb = E.from_j2000_seconds(a), E.from_j2000_seconds(b)
    assert epoch_value(ea) == dec(a)
    assert_canonical(ea)
    got = ea.seconds_since(eb)
    assert got == float(dec(a) - dec(b))
    assert ea.j2000_seconds() == a


# Pairs whose sum and difference stay representable (no seconds overflow, and
# residues that share 64-bit digits).
OFFSET_PAIRS = [p for p in DECIMAL_PAIRS if p not in [(9.2e18, -9.2e18), (5e-324, 1e-300)]] + [
    (0.0, -0.1),
    (1e-19, 1e-37),
    (-0.5, 0.5),
    (4.6e18, 4.6e18),
]


@pytest.mark.parametrize("a, x", OFFSET_PAIRS)
def test_checked_add_and_sub_move_by_the_decimal_exactly(vd, a, x):
    e = vd.ExactEpoch.from_j2000_seconds(a)
    added = e.checked_add_seconds(x)
    subbed = e.checked_sub_seconds(x)
    assert epoch_value(added) == dec(a) + dec(x)
    assert epoch_value(subbed) == dec(a) - dec(x)
    assert_canonical(added)
    assert_canonical(subbed)


@pytest.mark.parametrize(
    "offsets",
    [
        [0.1] * 10,
        [1e300, 5e-324, -1e300],
        [0.1, -0.1000000000000001, 1e-30],
        [2.0**-1074, 2.0**1023, -(2.0**1023)],
        [1e308, 1e308],
        [1.0 / 3.0, 2.0 / 3.0, -1.0],
    ],
)
def test_query_offsets_add_exactly_and_round_once(vd, offsets):
    base = vd.ExactEpoch.from_j2000_seconds(1e-30)
    q = base.query()
    for x in offsets:
        q = q.checked_add_binary_seconds(x) if x >= 0 else q.checked_sub_binary_seconds(-x)
    exact = sum((Fraction(x) for x in offsets), Fraction(0))
    try:
        expected_since_base = float(exact)
    except OverflowError:
        expected_since_base = math.inf
    assert q.seconds_since_epoch(base) == expected_since_base
    total = dec(1e-30) + exact
    try:
        expected_total = float(total)
    except OverflowError:
        expected_total = math.inf
    assert q.j2000_seconds() == expected_total
    assert q.seconds_since_query(base.query()) == expected_since_base


@pytest.mark.parametrize(
    "fields",
    [
        (2000, 1, 1, 12, 0, 0.0),
        (2000, 1, 1, 0, 0, 0.0),
        (1999, 12, 31, 18, 0, 0.0),
        (2024, 2, 29, 23, 59, 59.999999999999996),
        (1858, 11, 17, 0, 0, 1e-20),
        (2000, 1, 1, 7, 0, 12.345678901234567),
    ],
)
def test_split_julian_date_fraction_is_correctly_rounded(vd, fields):
    e = vd.ExactEpoch.from_civil(*fields)
    whole, fraction = e.split_julian_date()
    value = epoch_value(e) + 43200  # seconds since 2000-01-01 00:00
    day = math.floor(value / 86400)
    assert whole == 2451545 + day - 0.5
    assert fraction == float((value - day * 86400) / 86400)


# -------------------------------------------------------------- ExactEpoch

def test_civil_fields_count_uniformly(vd):
    E = vd.ExactEpoch
    assert E.from_civil(2000, 1, 1, 12) == E.J2000
    assert repr(E.from_civil(2000, 1, 1, 12)) == (
        "ExactEpoch(whole_seconds=0, attoseconds=0, sub_attosecond=(0, 0))"
    )
    # A leap-second label counts as the first second of the next minute.
    assert E.from_civil(1999, 12, 31, 23, 59, 60.0) == E.from_civil(2000, 1, 1, 0, 0, 0.0)
    assert E.from_civil(2016, 12, 31, 23, 59, 60.5) == E.from_civil(2017, 1, 1, 0, 0, 0.5)
    assert E.from_civil(2000, 1, 1, 24) == E.from_civil(2000, 1, 2)
    assert E.from_civil(year=2000, month=2, day=29, second=0.1).attoseconds == 10**17
    assert E.from_civil(2000, 1, 1, 0, 0, 0.0).whole_seconds == -43200


def test_constructors_and_properties(vd):
    E = vd.ExactEpoch
    assert E.ATTOSECONDS_PER_SECOND == ATTO
    assert E.new(-3, ATTO - 1).attoseconds == ATTO - 1
    assert E.new(seconds=5, attoseconds=0) == E.from_j2000_seconds(5.0)
    e = E.from_j2000_seconds(-0.5)
    assert (e.whole_seconds, e.attoseconds, e.sub_attosecond) == (-1, 5 * 10**17, (0, 0))
    assert repr(e) == "ExactEpoch(whole_seconds=-1, attoseconds=500000000000000000, sub_attosecond=(0, 0))"
    tiny = E.from_j2000_seconds(1e-20)
    assert (tiny.whole_seconds, tiny.sub_attosecond) == (0, (1, 2))
    assert E.J2000.split_julian_date() == (2451544.5, 0.5)
    assert E.from_j2000_seconds(-1.7e-18).sub_attosecond == (3, 1)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda E: E.new(0, 10**18), "attoseconds must be below one second"),
        (lambda E: E.from_civil(2023, 2, 29), "civil fields do not name a representable epoch"),
        (lambda E: E.from_civil(2000, 13, 1), "civil fields do not name a representable epoch"),
        (lambda E: E.from_civil(2000, -1, 1), "civil fields do not name a representable epoch"),
        (lambda E: E.from_civil(1900, 2, 29), "civil fields do not name a representable epoch"),
        (lambda E: E.from_civil(2000, 1, 1, 0, 0, math.nan), "civil fields do not name a representable epoch"),
        (lambda E: E.from_j2000_seconds(math.nan), "seconds must name a representable finite epoch"),
        (lambda E: E.from_j2000_seconds(1e19), "seconds must name a representable finite epoch"),
        (lambda E: E.from_binary_j2000_seconds(math.inf), "seconds must be finite"),
        (lambda E: E.J2000.checked_add_seconds(math.nan), "addition does not produce a representable epoch"),
        (lambda E: E.J2000.checked_sub_seconds(math.inf), "subtraction does not produce a representable epoch"),
        (
            lambda E: E.from_j2000_seconds(1e-19).checked_add_seconds(1e-40),
            "addition does not produce a representable epoch",
        ),
        (
            lambda E: E.new(2**63 - 1, 0).checked_add_seconds(1.0),
            "addition does not produce a representable epoch",
        ),
    ],
)
def test_epoch_refusals(vd, call, message):
    with pytest.raises(ValueError) as info:
        call(vd.ExactEpoch)
    assert type(info.value) is ValueError
    assert str(info.value) == message


def test_argument_conversion_errors(vd):
    E = vd.ExactEpoch
    with pytest.raises(OverflowError):
        E.new(0, -1)
    with pytest.raises(OverflowError):
        E.from_civil(2**31, 1, 1)
    with pytest.raises(TypeError, match=r"^argument 'seconds': "):
        E.from_j2000_seconds("1.0")
    with pytest.raises(TypeError, match=r"^argument 'earlier': "):
        E.J2000.seconds_since(E.J2000.query())
    with pytest.raises(TypeError, match=r"^argument 'epoch': "):
        vd.ExactEpochQuery.at_epoch(0)


def test_epoch_ordering_and_equality(vd):
    E = vd.ExactEpoch
    before, after = E.from_j2000_seconds(-1e-20), E.from_j2000_seconds(1e-20)
    ordered = [E.new(-1, ATTO - 1), before, E.J2000, E.from_j2000_seconds(1e-30), after, E.new(0, 1)]
    for i, a in enumerate(ordered):
        for j, b in enumerate(ordered):
            assert (a < b, a <= b, a > b, a >= b, a == b, a != b) == (i < j, i <= j, i > j, i >= j, i == j, i != j)
    assert E.J2000 < after and E.J2000 > before
    with pytest.raises(TypeError):
        E.J2000 < 0
    assert (E.J2000 == 0) is False
    assert (E.J2000 != 0) is True


def _reference_hash(payloads):
    """Python's own bytes hash under a zero key is SipHash-1-3 of the bytes."""
    code = "import sys\nfor h in sys.argv[1:]: print(hash(bytes.fromhex(h)))"
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run(
        [sys.executable, "-c", code, *[p.hex() for p in payloads]],
        env=env, check=True, capture_output=True, text=True,
    ).stdout.split()
    return [int(v) for v in out]


def test_epoch_hash_is_siphash_of_the_fields(vd):
    if sys.hash_info.algorithm != "siphash13":
        pytest.skip("reference needs an interpreter hashing bytes with SipHash-1-3")
    E = vd.ExactEpoch
    epochs = [
        E.J2000,
        E.from_j2000_seconds(-0.5),
        E.from_j2000_seconds(1e-20),
        E.from_j2000_seconds(-1.5e-18),
        E.new(-(2**63), ATTO - 1),
        E.from_civil(2024, 6, 1, 0, 0, 5e-324),
    ]
    payloads = [
        struct.pack("<qQqH", e.whole_seconds, e.attoseconds, *e.sub_attosecond) for e in epochs
    ]
    assert payloads[0] == bytes(26)
    assert [hash(e) for e in epochs] == _reference_hash(payloads)
    # Equal values built differently hash alike.
    assert hash(E.from_civil(2000, 1, 1, 12, 0, 0.1)) == hash(E.from_j2000_seconds(0.1))
    assert len({E.from_j2000_seconds(0.5), E.J2000.checked_add_seconds(0.5), E.J2000}) == 2


# --------------------------------------------------------- ExactEpochQuery

def test_query_equality_goes_by_exact_value(vd):
    E, Q = vd.ExactEpoch, vd.ExactEpochQuery
    assert E.from_binary_j2000_seconds(0.5) == E.from_j2000_seconds(0.5).query()
    assert E.from_binary_j2000_seconds(0.1) != E.from_j2000_seconds(0.1).query()
    assert Q.from_binary_j2000_seconds(0.1).j2000_seconds() == 0.1
    assert Q.from_binary_j2000_seconds(1.0).checked_sub_binary_seconds(1.0) == E.J2000.query()
    assert Q.from_binary_j2000_seconds(-0.0) == Q.at_epoch(E.J2000)
    assert E.J2000.query() == Q.at_epoch(epoch=E.J2000)
    assert E.J2000.query() != E.J2000
    assert (E.J2000 == E.J2000.query()) is False
    q = E.from_binary_j2000_seconds(0.1)
    assert q.epoch() == E.J2000
    assert q.seconds_since_query(q) == 0.0 and math.copysign(1, q.seconds_since_query(q)) == 1
    assert q.seconds_since_epoch(E.from_j2000_seconds(0.1)) == float(Fraction(0.1) - Fraction("0.1"))
    with pytest.raises(TypeError):
        q < q
    with pytest.raises(TypeError):
        hash(q)


@pytest.mark.parametrize(
    "query, text",
    [
        (lambda E: E.from_binary_j2000_seconds(0.1), "ExactEpochQuery(j2000_seconds=0.1)"),
        (lambda E: E.from_binary_j2000_seconds(1e21), "ExactEpochQuery(j2000_seconds=1000000000000000000000)"),
        (lambda E: E.from_binary_j2000_seconds(-1e-7), "ExactEpochQuery(j2000_seconds=-0.0000001)"),
        (lambda E: E.new(86400, 0).query(), "ExactEpochQuery(j2000_seconds=86400)"),
        (
            lambda E: E.from_binary_j2000_seconds(1e308).checked_add_binary_seconds(1e308),
            "ExactEpochQuery(j2000_seconds=inf)",
        ),
    ],
)
def test_query_repr(vd, query, text):
    assert repr(query(vd.ExactEpoch)) == text


@pytest.mark.parametrize(
    "call",
    [
        lambda Q: Q.from_binary_j2000_seconds(math.nan),
        lambda Q: Q.from_binary_j2000_seconds(-math.inf),
    ],
)
def test_query_constructor_refusal(vd, call):
    with pytest.raises(ValueError, match="^seconds must be finite$"):
        call(vd.ExactEpochQuery)


@pytest.mark.parametrize("method", ["checked_add_binary_seconds", "checked_sub_binary_seconds"])
@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf])
def test_query_offset_refusal(vd, method, value):
    q = vd.ExactEpochQuery.from_binary_j2000_seconds(1.0)
    with pytest.raises(ValueError, match="^offset must be finite$"):
        getattr(q, method)(value)


def test_classes_have_no_constructor(vd):
    for cls in (vd.ExactEpoch, vd.ExactEpochQuery):
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()


@pytest.mark.parametrize(
    "cls, name, signature",
    [
        ("ExactEpoch", "new", "(seconds, attoseconds)"),
        ("ExactEpoch", "from_civil", "(year, month, day, hour=0, minute=0, second=0.0)"),
        ("ExactEpoch", "from_j2000_seconds", "(seconds)"),
        ("ExactEpoch", "from_binary_j2000_seconds", "(seconds)"),
        ("ExactEpoch", "seconds_since", "($self, earlier)"),
        ("ExactEpoch", "checked_add_seconds", "($self, seconds)"),
        ("ExactEpoch", "split_julian_date", "($self)"),
        ("ExactEpochQuery", "at_epoch", "(epoch)"),
        ("ExactEpochQuery", "checked_sub_binary_seconds", "($self, seconds)"),
        ("ExactEpochQuery", "seconds_since_query", "($self, earlier)"),
        ("ExactEpochQuery", "epoch", "($self)"),
    ],
)
def test_text_signatures(vd, cls, name, signature):
    assert getattr(getattr(vd, cls), name).__text_signature__ == signature


def test_module_surface(vd):
    assert vd.__all__.index("ExactEpoch") + 1 == vd.__all__.index("ExactEpochQuery")
    assert vd.ExactEpoch.__module__ == "veldrian._veldrian"
    assert vd.ExactEpoch.__doc__ in ("", None)
