"""Static PPP on a real day (SLAC, 2021-04-28, GRG final orbits and clocks)
with the corrections such a day needs, beside rnx2rtkp's PPP-static position
on the same files (scripts/ppp_day_compare.py); and each of those
corrections, left out alone, moves the position, so one that is dropped on
its way from the options to the solver shows here."""

import math

import pytest

import ppp_day
import ppp_slac


@pytest.fixture(scope="module")
def day(vd, fixtures_dir):
    return ppp_day.files(vd, fixtures_dir)


@pytest.fixture(scope="module")
def rows(vd, fixtures_dir):
    return ppp_slac.slac_rows(vd, fixtures_dir)


@pytest.fixture(scope="module")
def full(vd, fixtures_dir, day, rows):
    return ppp_day.solve(vd, fixtures_dir, rows=rows, day=day)


def test_lands_beside_the_peer(full):
    # 0.04 m today. The phase's sigma admits the SP3's 5-min clocks between
    # their samples; weighted as for 30-s clocks, the C1 code's biases pull
    # the position 0.13 m away, mostly east (the guide's PPP page). The
    # tour's configuration on this day lands 11 m away.
    assert full.converged
    assert math.dist(full.position_m, ppp_day.PEER) < 0.1


def test_phase_weight_admits_what_the_clocks_are_off(vd, fixtures_dir):
    # The weight the page and ppp_day take against the SP3's clocks
    # interpolated to CODE's 30-s epochs: an interpolation or clock reading
    # that drifts shows here before it moves the position.
    assert ppp_day.clock_interpolation_rms_m(vd, fixtures_dir) == pytest.approx(ppp_day.CLOCK_INTERPOLATION_M, abs=0.003)


# The least a correction moves SLAC's position when it alone is left out
# (the moves are 10.0 m, 0.27 m, 71, 21, 31, 8 and 2 mm).
@pytest.mark.parametrize(("correction", "least_m"), [
    ("troposphere", 5.0), ("solid_earth_tide", 0.1), ("phase_windup", 0.03), ("satellite_antenna", 0.01),
    ("receiver_antenna", 0.02), ("ocean_loading", 0.005), ("pole_tide", 0.0007),
])
def test_each_correction_moves_the_position(vd, fixtures_dir, day, rows, full, correction, least_m):
    without = ppp_day.solve(vd, fixtures_dir, leave_out=(correction,), rows=rows, day=day)
    assert math.dist(without.position_m, full.position_m) > least_m
