"""The RTK enumerations: IntegerStatus and RtkStochasticModel."""

import pytest


@pytest.mark.parametrize(
    "cls, member, value, text",
    [
        ("IntegerStatus", "FIXED", 0, "IntegerStatus.FIXED"),
        ("IntegerStatus", "NOT_FIXED", 1, "IntegerStatus.NOT_FIXED"),
        ("RtkStochasticModel", "SIMPLE", 0, "RtkStochasticModel.SIMPLE"),
        ("RtkStochasticModel", "RTKLIB", 1, "RtkStochasticModel.RTKLIB"),
    ],
)
def test_members(vd, cls, member, value, text):
    m = getattr(getattr(vd, cls), member)
    assert int(m) == value
    assert m == value and not (m != value)
    assert m != 1 - value
    assert repr(m) == text and str(m) == text
    with pytest.raises(TypeError):
        hash(m)
    with pytest.raises(TypeError):
        {m: 1}


def test_classes(vd):
    assert vd.IntegerStatus.__doc__ == "Integer ambiguity-fix status."
    assert vd.RtkStochasticModel.__doc__ == "RTK stochastic measurement weighting model."
    assert vd.RtkStochasticModel.SIMPLE.label == "simple"
    assert vd.RtkStochasticModel.RTKLIB.label == "rtklib"
    assert not hasattr(vd.IntegerStatus.FIXED, "label")
    for cls in (vd.IntegerStatus, vd.RtkStochasticModel):
        with pytest.raises(TypeError, match=f"No constructor defined for {cls.__name__}"):
            cls()
    with pytest.raises(TypeError):
        vd.IntegerStatus.FIXED < vd.IntegerStatus.NOT_FIXED
    # Members of different classes with equal values are not equal.
    assert vd.IntegerStatus.FIXED != vd.RtkStochasticModel.SIMPLE
    assert vd.IntegerStatus.FIXED != "FIXED"
