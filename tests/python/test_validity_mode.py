"""ValidityMode: members, repr, int, comparison and what the class refuses."""

import operator

import pytest

from helpers import Index


def test_class_shape(vd):
    cls = vd.ValidityMode
    assert cls.__module__ == "veldrian._veldrian"
    assert cls.__qualname__ == "ValidityMode"
    assert cls.__doc__ == (
        "How a call that reads UT1 treats an instant outside the UT1 table,\n"
        "mirroring the core `ValidityMode`."
    )
    assert cls.__text_signature__ is None
    members = [name for name in vars(cls) if name.isupper()]
    assert members == ["STRICT", "PERMISSIVE"]


@pytest.mark.parametrize(("member", "value"), [("STRICT", 0), ("PERMISSIVE", 1)])
def test_members(vd, member, value):
    mode = getattr(vd.ValidityMode, member)
    assert mode is getattr(vd.ValidityMode, member)
    assert type(mode) is vd.ValidityMode
    assert repr(mode) == f"ValidityMode.{member}"
    assert str(mode) == repr(mode)
    assert int(mode) == value
    assert type(int(mode)) is int


@pytest.mark.parametrize(
    ("member", "other", "equal"),
    [
        ("STRICT", "STRICT", True),
        ("STRICT", "PERMISSIVE", False),
        ("STRICT", 0, True),
        ("STRICT", 1, False),
        ("PERMISSIVE", 1, True),
        ("PERMISSIVE", 0, False),
        ("PERMISSIVE", True, True),
        ("STRICT", False, True),
        ("PERMISSIVE", Index(1), True),
        ("STRICT", -1, False),
        ("STRICT", 2**70, False),  # does not fit 64 bits: identity fallback
        ("STRICT", 0.0, False),  # a float has no integer index
        ("STRICT", "STRICT-TEXT", False),
        ("STRICT", None, False),
    ],
)
def test_equality(vd, member, other, equal):
    mode = getattr(vd.ValidityMode, member)
    if other in ("STRICT", "PERMISSIVE"):
        other = getattr(vd.ValidityMode, other)
    assert (mode == other) is equal
    assert (mode != other) is (not equal)
    assert (other == mode) is equal


def test_text_equal_to_member_name_is_not_equal(vd):
    assert (vd.ValidityMode.STRICT == "STRICT") is False


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
@pytest.mark.parametrize("other", ["PERMISSIVE", 1])
def test_ordering_is_refused(vd, op, other):
    if other == "PERMISSIVE":
        other = vd.ValidityMode.PERMISSIVE
    with pytest.raises(TypeError):
        op(vd.ValidityMode.STRICT, other)


def test_unhashable(vd):
    assert vd.ValidityMode.__hash__ is None
    with pytest.raises(TypeError):
        hash(vd.ValidityMode.STRICT)
    with pytest.raises(TypeError):
        {vd.ValidityMode.STRICT}
    with pytest.raises(TypeError):
        {vd.ValidityMode.PERMISSIVE: 1}


@pytest.mark.parametrize("args", [(), (0,), ("STRICT",)])
def test_no_constructor(vd, args):
    with pytest.raises(TypeError, match=r"^No constructor defined for ValidityMode$"):
        vd.ValidityMode(*args)


def test_not_subclassable(vd):
    with pytest.raises(TypeError):
        type("Derived", (vd.ValidityMode,), {})


def test_members_are_read_only(vd):
    with pytest.raises(TypeError):
        vd.ValidityMode.STRICT = vd.ValidityMode.PERMISSIVE
    assert int(vd.ValidityMode.STRICT) == 0
