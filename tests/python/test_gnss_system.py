"""GnssSystem: members, text forms, comparison, hashing and what the class refuses."""

import operator

import pytest

from helpers import Index

MEMBERS = [
    # name, value, letter, label
    ("GPS", 0, "G", "GPS"),
    ("GLONASS", 1, "R", "GLONASS"),
    ("GALILEO", 2, "E", "Galileo"),
    ("BEIDOU", 3, "C", "BeiDou"),
    ("QZSS", 4, "J", "QZSS"),
    ("NAVIC", 5, "I", "NavIC"),
    ("SBAS", 6, "S", "SBAS"),
]


class Member:
    """A member of GnssSystem named in a case table (resolved inside the test)."""

    def __init__(self, name):
        self.name = name


def test_class_shape(vd):
    cls = vd.GnssSystem
    assert cls.__module__ == "veldrian._veldrian"
    assert cls.__qualname__ == "GnssSystem"
    assert cls.__doc__ == "GNSS constellation identifier shared across the RINEX and observable bindings."
    assert cls.__text_signature__ is None
    assert [name for name in vars(cls) if name.isupper()] == [m[0] for m in MEMBERS]
    assert cls.letter.__doc__ == "Canonical RINEX one-letter system identifier."
    assert cls.label.__doc__ == "Stable display name for the constellation."


def test_registered_once_among_the_rinex_names(vd):
    assert list(vd.__all__).count("GnssSystem") == 1


@pytest.mark.parametrize(("name", "value", "letter", "label"), MEMBERS)
def test_members(vd, name, value, letter, label):
    system = getattr(vd.GnssSystem, name)
    assert system is getattr(vd.GnssSystem, name)
    assert type(system) is vd.GnssSystem
    assert repr(system) == f"GnssSystem.{name}"
    assert str(system) == repr(system)
    assert int(system) == value and type(int(system)) is int
    assert system.letter == letter
    assert system.label == label
    assert hash(system) == hash(value)


def test_equal_integers_find_members_in_sets_and_dicts(vd):
    by_value = {0: "gps", 6: "sbas"}
    assert by_value[vd.GnssSystem.GPS] == "gps"
    assert vd.GnssSystem.SBAS in {6}
    assert {vd.GnssSystem.GLONASS: "r"}[1] == "r"


def test_members_are_distinct_keys(vd):
    members = [getattr(vd.GnssSystem, m[0]) for m in MEMBERS]
    assert len(set(members)) == 7
    assert len({hash(m) for m in members}) == 7
    lookup = {m: m.label for m in members}
    assert lookup[vd.GnssSystem.NAVIC] == "NavIC"


@pytest.mark.parametrize(
    ("member", "other", "equal"),
    [
        ("GPS", Member("GPS"), True),
        ("GPS", Member("SBAS"), False),
        ("GLONASS", 1, True),
        ("GLONASS", True, True),
        ("GPS", False, True),
        ("GPS", 0, True),
        ("GPS", 6, False),
        ("SBAS", Index(6), True),
        ("GPS", -1, False),
        ("GPS", 2**70, False),  # does not fit 64 bits: identity fallback
        ("GPS", 0.0, False),  # a float has no integer index
        ("GPS", "G", False),
        ("GPS", None, False),
    ],
)
def test_equality(vd, member, other, equal):
    system = getattr(vd.GnssSystem, member)
    if isinstance(other, Member):
        other = getattr(vd.GnssSystem, other.name)
    assert (system == other) is equal
    assert (system != other) is (not equal)
    assert (other == system) is equal


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
@pytest.mark.parametrize("other", ["member", 3])
def test_ordering_is_refused(vd, op, other):
    rhs = vd.GnssSystem.SBAS if other == "member" else other
    with pytest.raises(TypeError):
        op(vd.GnssSystem.GPS, rhs)


def test_no_constructor(vd):
    with pytest.raises(TypeError, match="^No constructor defined for GnssSystem$"):
        vd.GnssSystem()
    with pytest.raises(TypeError, match="^No constructor defined for GnssSystem$"):
        vd.GnssSystem(0)


def test_not_subclassable(vd):
    with pytest.raises(TypeError):
        type("Sub", (vd.GnssSystem,), {})


@pytest.mark.parametrize("attr", ["letter", "label"])
def test_read_only(vd, attr):
    with pytest.raises(AttributeError):
        setattr(vd.GnssSystem.GPS, attr, "X")
