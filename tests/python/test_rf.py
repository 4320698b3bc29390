import math

import pytest


def test_values(vd):
    assert vd.fspl(1, 1) == 32.45
    assert vd.wavelength(299792458) == 1.0
    assert vd.eirp(30, 0) == 0.0
    assert vd.cn0(10, 200, 20) == 58.599999999999994
    assert vd.cn0(10, 200, 20, other_losses_db=1.0) == vd.cn0(10, 200, 20) - 1.0
    assert vd.dish_gain(1.0, 1e9, 1.0) == pytest.approx(10 * math.log10((math.pi / 0.299792458) ** 2), rel=1e-14)
    assert vd.link_margin(vd.LinkBudget(10, 200, 20, 40)) == 18.599999999999994


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd: vd.fspl(0, 1), "distance_km must be positive"),
        (lambda vd: vd.fspl(float("nan"), 1), "distance_km must be finite"),
        (lambda vd: vd.fspl(1, -1), "frequency_mhz must be positive"),
        (lambda vd: vd.wavelength(-1.0), "frequency_hz must be positive"),
        (lambda vd: vd.wavelength(5e-324), "invalid RF input wavelength_m: out of range"),
        (lambda vd: vd.eirp(float("inf"), 0), "tx_power_dbm must be finite"),
        (lambda vd: vd.eirp(1e308, 1e308), "invalid RF input eirp_dbw: out of range"),
        (lambda vd: vd.cn0(0, 0, 0, float("nan")), "other_losses_db must be finite"),
        (lambda vd: vd.dish_gain(1.0, 1e9, 1.5), "invalid RF input efficiency: out of range"),
        (lambda vd: vd.dish_gain(1.0, 1e9, 0), "efficiency must be positive"),
        (lambda vd: vd.dish_gain(1.0, 5e-324, 0.5), "invalid RF input wavelength_m: out of range"),
        (lambda vd: vd.LinkBudget(1, 2, 3, float("nan"), float("nan")), "other_losses_db must be finite"),
        (lambda vd: vd.link_margin(vd.LinkBudget(1.7e308, -1.7e308, 1.7e308, 0)),
         "invalid RF input cn0_dbhz: out of range"),
    ],
)
def test_refusals(vd, call, message):
    with pytest.raises(ValueError) as excinfo:
        call(vd)
    assert str(excinfo.value) == message


def test_conversion_errors(vd):
    with pytest.raises(TypeError):
        vd.cn0(10, 200, 20, None)
    with pytest.raises(TypeError):
        vd.link_margin(5)
    with pytest.raises(TypeError):
        vd.fspl("1", 1)


def test_link_budget_class(vd):
    b = vd.LinkBudget(1, 2, 3, 4)
    assert repr(b) == "LinkBudget(eirp_dbw=1, fspl_db=2, receiver_gt_dbk=3, required_cn0_dbhz=4, other_losses_db=0)"
    assert repr(vd.LinkBudget(0.1, -2, 3, 4, 10)).endswith("other_losses_db=10)")
    assert (b.eirp_dbw, b.fspl_db, b.receiver_gt_dbk, b.required_cn0_dbhz, b.other_losses_db) == (1, 2, 3, 4, 0)
    assert b == vd.LinkBudget(1, 2, 3, 4, 0.0)
    assert vd.LinkBudget(1, 2, 3, 4, -0.0) == b
    assert b != 5
    assert b != vd.LinkBudget(1, 2, 3, 5)
    with pytest.raises(TypeError):
        b < b
    with pytest.raises(TypeError):
        hash(b)
    with pytest.raises(AttributeError):
        b.eirp_dbw = 3
