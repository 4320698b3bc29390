"""Module batches over NumPy rows (frame transforms, geodetic conversions,
geoid lookups, leap seconds, eclipse and angle batches, the Sun and Moon,
normality tests, signal spectra and chip correlations) let other threads
run while they work, their input checks included, and stop soon after
Ctrl-C with a bare KeyboardInterrupt."""

import pytest

from ctrl_c import table_outcomes

# One call per pair of arguments: inputs made by `setup` before the call is
# announced, then the call on them. The child keeps to one CPU, as a busy
# machine would leave it, and its other thread ticks every 5 ms; it reports
# per call what it raised, when it stopped and when its ticks came.
# Rows repeat one value through a zero stride where the call allows it, so
# that tens of millions of rows take no memory of their own; calls that read
# only contiguous arrays get zeros, whose pages the kernel maps without
# memory of their own until written.
CHILD = r"""
import os, sys
sys.path.insert(0, sys.argv[1])
os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
import numpy as np
from veldrian import _veldrian as vd

JAN01_2015 = 1_420_070_400_000_000


def rows(n, *row):
    return np.broadcast_to(np.array(row, dtype=type(row[0])), (n, len(row)))


def seconds(n):
    return JAN01_2015 + np.arange(n, dtype=np.int64) * 1_000_000


from ctrl_c import run_calls

run_calls(sys.argv[3::2], globals(), inputs=sys.argv[2::2])
"""

# (inputs, call): each call runs for a few seconds on one CPU.
BATCHES = [
    ("rows(200_000, 7000.0, 0.0, 0.0), seconds(200_000)", "vd.gcrs_to_itrs(*data)"),
    ("rows(200_000, 7000.0, 0.0, 0.0), seconds(200_000)", "vd.itrs_to_gcrs(*data)"),
    ("rows(200_000, 7000.0, 0.0, 0.0), rows(200_000, 0.0, 7.5, 0.0), seconds(200_000)", "vd.teme_to_gcrs(*data)"),
    ("rows(30_000_000, 6378.0, 1000.0, 500.0)", "vd.ecef_to_geodetic(data)"),
    ("rows(40_000_000, 37.4, -122.2, 0.03)", "vd.geodetic_to_ecef(data)"),
    ("rows(80_000_000, 37.4, -122.2)", "vd.egm96_undulations_deg(data)"),
    ("rows(80_000_000, 0.65, -2.13)", "vd.geoid_undulations_rad(data)"),
    ("rows(80_000_000, 2016, 12, 31)", "vd.leap_seconds_batch(data)"),
    # In the shadow: the fraction works out the discs' overlap.
    ("rows(40_000_000, -7000.0, 100.0, 0.0), rows(40_000_000, 1.5e8, 0.0, 0.0)", "vd.shadow_fraction(*data)"),
    ("rows(40_000_000, -7000.0, 100.0, 0.0), rows(40_000_000, 1.5e8, 0.0, 0.0)", "vd.eclipse_status(*data)"),
    ("rows(40_000_000, 7000.0, 100.0, 0.0), rows(40_000_000, 1.5e8, 0.0, 0.0)", "vd.sun_angle(*data)"),
    ("seconds(200_000)", "vd.sun_moon_ecef(data)"),
    # Every check and sum over the residuals, then the zero variance refused.
    ("np.zeros(600_000_000)", "vd.jarque_bera(data)"),
    ("np.zeros(600_000_000)", "vd.moments(data)"),
    ("np.random.default_rng(1).standard_normal(40_000_000)", "vd.shapiro_wilk(data)"),
    # Twenty sub-chips an offset.
    ("np.linspace(-1e7, 1e7, 3_000_000)", "vd.signal_psd(vd.SignalModulation.boc_cosine(10.0, 1.0), data)"),
    # Transforms of 2^24 points.
    ("np.broadcast_to(np.int8(1), 4_200_000)", "vd.autocorrelation(data)"),
    ("np.broadcast_to(np.int8(1), 4_200_000)", "vd.cross_correlation(data, data)"),
]
SIGNAL_AFTER_S = 0.8


@pytest.fixture(scope="module")
def outcomes():
    """Per call: what it raised, how long it took to stop after the signal,
    and how many ticks came in the 0.3 s before the signal."""
    return table_outcomes(CHILD, BATCHES, SIGNAL_AFTER_S)


@pytest.mark.parametrize("call", [call for _, call in BATCHES])
def test_batches_let_threads_run_and_stop_at_ctrl_c(outcomes, call):
    raised, stopping, ticks = outcomes[call]
    assert raised == "KeyboardInterrupt"
    assert stopping < 1.0
    assert ticks >= 10  # of about 60: the lock was let go while the call worked
