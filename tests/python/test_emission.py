"""Emission-epoch media batches from Python.

Real products of 2010-07-01: the IGS final orbit (GPS only, so E01 is a
gap), the merged broadcast navigation file, and the IGS rapid GIM of
2010-12-04, which covers another day until it is re-dated by 156 days.
At 12:00 GPS time G15 and G27 are high over the receiver and G04 is below
the horizon.
"""

import numpy as np
import pytest

NOON = 331257600.0  # 2010-07-01 12:00 GPS time
RECEIVER = [4075580.4, 931853.9, 4801568.2]
CUTOFF = 0.1745  # 10 degrees
SATS = ["G15", "E01", "G04", "G27"]
DAY = 86400


@pytest.fixture(scope="module")
def sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")


@pytest.fixture(scope="module")
def december(vd, fixtures_dir):
    return vd.load_ionex(fixtures_dir / "ionex" / "igrg3380.10i")


@pytest.fixture(scope="module")
def july(vd, december):
    """The December grid with its maps moved 156 days back, onto 2010-07-01."""
    g = december.tec_grid_samples()
    return vd.Ionex.from_samples(
        vd.TecGridSamples(
            map_epochs_j2000_s=np.array(g.map_epochs_j2000_s, dtype=np.int64) - 156 * DAY,
            lat_nodes_deg=g.lat_nodes_deg,
            lon_nodes_deg=g.lon_nodes_deg,
            dlat_deg=g.dlat_deg,
            dlon_deg=g.dlon_deg,
            shell_height_km=g.shell_height_km,
            base_radius_km=g.base_radius_km,
            exponent=g.exponent,
            tec_maps=g.tec_maps,
            tec_valid=g.tec_valid,
            header=g.header,
        )
    )


def epochs(n=len(SATS), t=NOON):
    return np.full(n, t)


def batch(vd, source, sats=SATS, ts=None, **kw):
    return vd.emission_media_batch_at_j2000_s(source, sats, epochs(len(sats)) if ts is None else ts, RECEIVER, **kw)


def test_status_enumeration(vd):
    s = vd.EmissionMediaStatus
    assert s.GAP == 1 and int(s.ERROR) == 3 and s.VALID != s.GAP
    assert [m.label for m in (s.VALID, s.GAP, s.BELOW_ELEVATION_CUTOFF, s.ERROR)] == [
        "valid",
        "gap",
        "below_elevation_cutoff",
        "error",
    ]
    assert repr(s.BELOW_ELEVATION_CUTOFF) == "EmissionMediaStatus.BELOW_ELEVATION_CUTOFF"
    with pytest.raises(TypeError):
        s.VALID < s.GAP
    with pytest.raises(TypeError, match="No constructor defined for EmissionMediaBatch"):
        vd.EmissionMediaBatch()


def test_rows_without_media(vd, sp3):
    b = batch(vd, sp3, min_elevation_rad=CUTOFF)
    s = vd.EmissionMediaStatus
    assert b.statuses == [s.VALID, s.GAP, s.BELOW_ELEVATION_CUTOFF, s.VALID]
    assert len(b) == b.element_count == 4 and not b.is_empty
    assert repr(b) == "EmissionMediaBatch(element_count=4)"
    # Valid rows carry zero delays; no other row carries any.
    np.testing.assert_array_equal(b.troposphere_delays_m[[0, 3]], [0.0, 0.0])
    np.testing.assert_array_equal(b.ionosphere_slant_delays_m[[0, 3]], [0.0, 0.0])
    assert np.isnan(b.troposphere_delays_m[[1, 2]]).all()
    expected = sp3.interpolate("G15", np.array([NOON]))
    np.testing.assert_array_equal(b.positions_ecef_m[0], expected.position_m[0])
    assert b.clocks_s[0] == expected.clock_s[0]
    assert np.isnan(b.positions_ecef_m[1]).all() and not np.isnan(b.positions_ecef_m[2]).any()
    errors = b.element_errors
    assert errors[0] is None and errors[2] is None and errors[1]
    assert b.element_status(2) == s.BELOW_ELEVATION_CUTOFF
    with pytest.raises(ValueError, match="^element index 4 out of range$"):
        b.element_status(4)


def test_grid_of_another_day_keeps_the_states(vd, sp3, december):
    b = batch(vd, sp3, troposphere=True, ionex=december, min_elevation_rad=CUTOFF)
    s = vd.EmissionMediaStatus
    assert b.statuses == [s.ERROR, s.GAP, s.BELOW_ELEVATION_CUTOFF, s.ERROR]
    assert not np.isnan(b.positions_ecef_m[[0, 3]]).any()
    assert np.isnan(b.troposphere_delays_m[[0, 3]]).all()
    first_map = int(december.map_epochs_j2000_s[0])
    with pytest.raises(ValueError) as info:
        december.slant_delay(48.0, 11.0, 0.0, 60.0, first_map - 3600, 1575.42e6)
    # The row's error is the grid's own coverage refusal.
    assert b.element_errors[0] == str(info.value)


def test_troposphere_and_ionex_delays(vd, sp3, july):
    b = batch(vd, sp3, troposphere=True, ionex=july, min_elevation_rad=CUTOFF)
    s = vd.EmissionMediaStatus
    assert b.statuses == [s.VALID, s.GAP, s.BELOW_ELEVATION_CUTOFF, s.VALID]
    tropo, iono = b.troposphere_delays_m, b.ionosphere_slant_delays_m
    # About 2.3 m at the zenith, more at G27's lower elevation.
    assert 2.2 < tropo[0] < 2.6 and tropo[3] > tropo[0]
    assert 0.0 < iono[0] < 50.0
    # The ionospheric delay is the grid's slant delay along the row's line
    # of sight (noon GPS time is 11:59:45 UTC in 2010).
    lat, lon, _ = vd.ecef_to_geodetic(np.array([RECEIVER]) / 1000.0)[0]
    seen = vd.observe(sp3, "G15", np.array(RECEIVER), NOON, 1575.42e6)
    direct = july.slant_delay(lat, lon, seen.azimuth_deg, seen.elevation_deg, int(NOON) - 15, 1575.42e6)
    assert iono[0] == pytest.approx(direct, rel=1e-9)
    # Another carrier scales the dispersive delay by the frequency ratio squared.
    l5 = batch(vd, sp3, ionex=july, carrier_hz=1176.45e6).ionosphere_slant_delays_m
    assert l5[0] == pytest.approx(iono[0] * (1575.42 / 1176.45) ** 2, rel=1e-12)


def test_broadcast_source(vd, sp3, fixtures_dir, july):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1820.10n")
    b = batch(vd, nav, troposphere=True, ionex=july, min_elevation_rad=CUTOFF)
    s = vd.EmissionMediaStatus
    assert b.statuses == [s.VALID, s.GAP, s.BELOW_ELEVATION_CUTOFF, s.VALID]
    precise = batch(vd, sp3, troposphere=True, ionex=july, min_elevation_rad=CUTOFF)
    # Broadcast orbits agree with the final orbit to a few metres.
    assert np.abs(b.positions_ecef_m[0] - precise.positions_ecef_m[0]).max() < 10.0
    assert b.troposphere_delays_m[0] == pytest.approx(precise.troposphere_delays_m[0], abs=1e-3)


@pytest.mark.parametrize(
    "sats, kw, field, reason",
    [
        (["G15", "G27"], dict(ts=epochs(3)), "emission_epochs_j2000_s", "out_of_range"),
        (SATS, dict(min_elevation_rad=1.6), "options.min_elevation_rad", "out_of_range"),
        (SATS, dict(min_elevation_rad=float("nan")), "options.min_elevation_rad", "non_finite"),
        (SATS, dict(carrier_hz=0.0, ionex="july"), "options.carrier_hz", "not_positive"),
    ],
)
def test_entry_checks_raise(vd, sp3, july, sats, kw, field, reason):
    if kw.get("ionex") == "july":
        kw = dict(kw, ionex=july)
    with pytest.raises(ValueError) as info:
        batch(vd, sp3, sats, **kw)
    d = info.value.detail
    assert (d["family"], d["kind"], d["field"], d["reason"]) == ("ObservablesError", "invalid_input", field, reason)
    assert str(info.value) == d["message"]


def test_other_entry_refusals(vd, sp3):
    # A zero carrier is not read without a grid.
    assert len(batch(vd, sp3, carrier_hz=0.0)) == 4
    assert batch(vd, sp3, min_elevation_rad=0.0).statuses[2] == vd.EmissionMediaStatus.BELOW_ELEVATION_CUTOFF
    with pytest.raises(ValueError, match="receiver_ecef_m: not finite"):
        vd.emission_media_batch_at_j2000_s(sp3, SATS, epochs(), [np.inf, 0.0, 0.0])
    with pytest.raises(ValueError, match='^invalid satellite token "X1": '):
        batch(vd, sp3, ["G15", "X1"], ts=epochs(2))
    with pytest.raises(ValueError, match="not contiguous"):
        batch(vd, sp3, ["G15", "G27"], ts=epochs(4)[::2])
    with pytest.raises(TypeError, match="^source must be Sp3, "):
        batch(vd, "sp3")
    with pytest.raises(TypeError, match="argument 'ionex'"):
        batch(vd, sp3, ionex=sp3)
    empty = vd.emission_media_batch_at_j2000_s(sp3, [], np.array([]), RECEIVER)
    assert empty.is_empty and empty.positions_ecef_m.shape == (0, 3)


def test_registration_order_and_signature(vd):
    i = vd.__all__.index("EmissionMediaStatus")
    assert vd.__all__[i : i + 3] == ["EmissionMediaStatus", "EmissionMediaBatch", "emission_media_batch_at_j2000_s"]
    assert vd.emission_media_batch_at_j2000_s.__text_signature__ == (
        "(source, satellites, emission_epochs_j2000_s, receiver_ecef_m, *, carrier_hz=1575420000.0, "
        "troposphere=False, ionex=None, min_elevation_rad=None)"
    )
