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
    # 0.13 m today, mostly east: the code's C1-P1 biases pull the peer's
    # filter (ambiguity noise, slip resets, its weighting) and our batch
    # apart (the guide's PPP page). The tour's configuration on this day
    # lands 11 m away.
    assert full.converged
    assert math.dist(full.position_m, ppp_day.PEER) < 0.2


# The least a correction moves SLAC's position when it alone is left out
# (the moves are 10.5 m, 0.27 m, 76, 64, 36, 10 and 1.5 mm).
@pytest.mark.parametrize(("correction", "least_m"), [
    ("troposphere", 5.0), ("solid_earth_tide", 0.1), ("phase_windup", 0.03), ("satellite_antenna", 0.03),
    ("receiver_antenna", 0.02), ("ocean_loading", 0.005), ("pole_tide", 0.0007),
])
def test_each_correction_moves_the_position(vd, fixtures_dir, day, rows, full, correction, least_m):
    without = ppp_day.solve(vd, fixtures_dir, leave_out=(correction,), rows=rows, day=day)
    assert math.dist(without.position_m, full.position_m) > least_m
