"""Range rate, Doppler ratio and carrier shift of a satellite-ground link."""

import numpy as np
import pytest

OMEGA = 7.292115e-5
C_KM_S = 299792.458
L1 = 1575.42e6
STATION = (37.4, -122.2, 0.05)
POS = np.array([15000.0, -12000.0, 18000.0])
VEL = np.array([1.2, 2.9, -0.4])


@pytest.fixture
def epoch(vd):
    return vd.Instant.from_utc(2021, 4, 28, 19, 0, 0.0)


def reference_range_rate(vd, epoch, pos, vel):
    stamps = np.full(3, epoch.unix_micros, dtype=np.int64)
    rotation = vd.gcrs_to_itrs(np.eye(3), stamps, skyfield_compat=False).T
    r, v = rotation @ pos, rotation @ vel
    s = vd.geodetic_to_ecef(np.array([STATION]))[0]
    d = r - s
    u = d / np.linalg.norm(d)
    ve = v - np.cross([0.0, 0.0, OMEGA], r)
    return float(ve @ u)


@pytest.mark.parametrize("vel", [VEL, np.zeros(3)])
def test_range_rate_matches_the_frame_functions(vd, epoch, vel):
    rate, ratio = vd.range_rate_and_ratio(POS, vel, *STATION, epoch)
    expected = reference_range_rate(vd, epoch, POS, vel)
    assert rate == pytest.approx(expected, rel=1e-12, abs=1e-12)
    assert ratio == rate / -C_KM_S
    if not vel.any():
        # At rest in GCRS the satellite still moves against the rotating Earth.
        assert abs(rate) > 0.1


def test_doppler_shift_carries_the_same_rate(vd, epoch):
    shift = vd.doppler_shift(POS, VEL, *STATION, epoch, L1)
    rate, ratio = vd.range_rate_and_ratio(POS, VEL, *STATION, epoch)
    assert (shift.range_rate_km_s, shift.doppler_ratio) == (rate, ratio)
    assert shift.doppler_hz == L1 * ratio
    zero = vd.doppler_shift(POS, VEL, *STATION, epoch, 0.0)
    assert zero.doppler_hz == 0.0 and zero.range_rate_km_s == rate


def test_receding_satellite(vd, epoch):
    # Along the outward line of sight the satellite recedes: positive rate, negative shift.
    s = vd.geodetic_to_ecef(np.array([STATION]))[0]
    stamps = np.full(1, epoch.unix_micros, dtype=np.int64)
    direction = vd.itrs_to_gcrs(np.array([s]), stamps)[0]
    direction /= np.linalg.norm(direction)
    pos = vd.itrs_to_gcrs(np.array([s * 4.0]), stamps)[0]
    shift = vd.doppler_shift(pos, 5.0 * direction, *STATION, epoch, L1)
    assert shift.range_rate_km_s > 0 and shift.doppler_ratio < 0 and shift.doppler_hz < 0


def test_repr_and_class(vd, epoch):
    shift = vd.doppler_shift(POS, VEL, *STATION, epoch, L1)
    assert repr(shift) == (
        f"DopplerShift(range_rate_km_s={shift.range_rate_km_s:.6f}, doppler_hz={shift.doppler_hz:.6f}, "
        f"doppler_ratio={shift.doppler_ratio:.6e})".replace("e-0", "e-").replace("e+0", "e").replace("e+", "e")
    )
    assert vd.DopplerShift.__module__ == "veldrian._veldrian"
    with pytest.raises(TypeError, match="No constructor defined for DopplerShift"):
        vd.DopplerShift()


@pytest.mark.parametrize(
    "pos, vel, exc, message",
    [
        (POS, VEL[:2], ValueError, r"gcrs_velocity_km_s must be a length-3 numeric vector \(3,\)"),
        (np.array([1.0, np.nan, 2.0]), VEL, ValueError, r"gcrs_position_km\[1\] must be finite"),
        (POS.tolist(), VEL, TypeError, "argument 'gcrs_position_km'"),
    ],
)
def test_vector_refusals(vd, epoch, pos, vel, exc, message):
    with pytest.raises(exc, match=message):
        vd.doppler_shift(pos, vel, *STATION, epoch, L1)


def test_epoch_must_be_an_instant(vd):
    with pytest.raises(TypeError, match="argument 'epoch'"):
        vd.range_rate_and_ratio(POS, VEL, *STATION, 1619636400000000)


def test_frame_failures_raise_solve_error(vd, epoch):
    late = vd.Instant.from_utc(2200, 1, 1, 0, 0, 0.0)
    with pytest.raises(vd.SolveError, match="^doppler frame transform failed: frame transform reads UT1"):
        vd.doppler_shift(POS, VEL, *STATION, late, L1)
    with pytest.raises(vd.SolveError, match="^doppler frame transform failed: invalid frame transform"):
        vd.range_rate_and_ratio(POS, VEL, 95.0, 0.0, 0.0, epoch)

