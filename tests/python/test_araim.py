import math

import numpy as np
import pytest


def sky_row(vd, token, el_deg, az_deg, system=None):
    # At latitude 0, longitude 0 the ECEF x axis is up, y east and z north.
    el, az = math.radians(el_deg), math.radians(az_deg)
    los = [math.sin(el), math.cos(el) * math.sin(az), math.cos(el) * math.cos(az)]
    return vd.AraimRow(token, los, el, system)


def nine_rows(vd):
    rows = []
    prn = 1
    for el in (30.0, 60.0, 90.0):
        for az in (0.0, 120.0, 240.0):
            rows.append(sky_row(vd, f"G{prn:02d}", el, az + el))
            prn += 1
    return rows


def unit_ism(vd, p_sat=1e-5, p_const=0.0):
    model = vd.SatelliteIsmModel.new_with_effective_sigmas(1.0, 1.0, 0.0, p_sat, 1.0, 1.0)
    return vd.Ism([vd.ConstellationIsm(vd.GnssSystem.GPS, p_const, model)], [])


def geometry(vd, rows, clocks=None):
    return vd.AraimGeometry(rows, vd.Wgs84Geodetic(0.0, 0.0, 0.0), clocks or [vd.GnssSystem.GPS])


def test_lpv_200_preset_and_allocation_defaults(vd):
    a = vd.IntegrityAllocation.lpv_200()
    assert (a.phmi_total, a.phmi_vert, a.phmi_hor, a.pfa_vert, a.pfa_hor) == (1e-07, 9.8e-08, 2e-09, 3.9e-06, 9e-08)
    assert (a.p_threshold_unmonitored, a.max_fault_order, a.p_emt) == (8e-08, 2, 1e-05)
    assert repr(a) == "IntegrityAllocation(phmi_total=0.0000001, max_fault_order=2)"
    b = vd.IntegrityAllocation(1e-7, 5e-8, 5e-8, 1e-6, 1e-6, 1e-8, 1)
    assert b.p_emt == 1e-05
    with pytest.raises(TypeError, match="p_emt"):
        vd.IntegrityAllocation(1e-7, 5e-8, 5e-8, 1e-6, 1e-6, 1e-8, 1, None)


def test_row_and_geometry_values(vd):
    row = vd.AraimRow("G07", (1, 0, 0), 0.5)
    assert row.system == vd.GnssSystem.GPS
    assert repr(row) == 'AraimRow(satellite_id="G07", system=GPS, elevation_rad=0.5)'
    first = row.line_of_sight_ecef
    assert first.dtype == np.float64 and first.shape == (3,)
    first[0] = 9.0
    assert row.line_of_sight_ecef[0] == 1.0
    g = geometry(vd, [row])
    assert g.ut1_degraded is None
    assert repr(g) == "AraimGeometry(rows=1)"
    assert g.receiver.lat_rad == 0.0
    assert g.clock_systems == [vd.GnssSystem.GPS]


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("X01", (1, 0, 0), 0.5), ValueError, 'invalid satellite_id "X01": invalid GNSS satellite token'),
        (("G01", (0, 0, math.nan), 0.5), ValueError, r"line_of_sight_ecef[2] must be finite"),
        (("G01", (1, 0), 0.5), ValueError, r"line_of_sight_ecef must be a length-3 numeric vector (3,)"),
    ],
)
def test_row_refusals(vd, args, error, message):
    with pytest.raises(error) as info:
        vd.AraimRow(*args)
    assert str(info.value) == message


def test_satellite_ism_parses_token_last(vd):
    with pytest.raises(TypeError, match="p_sat"):
        vd.SatelliteIsm("X01", 1.0, 0.5, 0.0, "bad")
    with pytest.raises(ValueError, match='invalid satellite_id "X01"'):
        vd.SatelliteIsm("X01", 1.0, 0.5, 0.0, 1e-5)
    s = vd.SatelliteIsm.new_with_effective_sigmas("E05", 1.0, 0.5, 0.0, 1e-5, 2.0, 1.0)
    assert (s.satellite_id, s.effective_sigma_int_m, s.effective_sigma_acc_m) == ("E05", 2.0, 1.0)
    ism = vd.Ism([], [s])
    assert repr(ism) == "Ism(constellations=0, satellites=1)"
    a, b = ism.satellites, ism.satellites
    assert a is not b and a[0] is not b[0] and a[0].satellite_id == b[0].satellite_id


def test_fault_free_levels_match_closed_form(vd):
    # Zenith plus three satellites at 30 degrees; no fault priors, order 0.
    rows = [sky_row(vd, "G01", 90, 0)] + [sky_row(vd, f"G0{i + 2}", 30, 120 * i) for i in range(3)]
    alloc = vd.IntegrityAllocation(1e-7, 9.8e-8, 2e-9, 3.9e-6, 9e-8, 8e-8, 0)
    r = vd.araim(geometry(vd, rows), unit_ism(vd, 0.0), alloc)
    from statistics import NormalDist

    def z(p):  # upper-tail quantile, without forming 1 - p
        return -NormalDist().inv_cdf(p)

    s_h = math.sqrt(1 / (1.5 * 0.75))
    s_v = math.sqrt(4 / (4 * 1.75 - 2.5**2))
    assert r.hpl_m == pytest.approx(math.sqrt(2) * s_h * z(2e-9 / 4), rel=1e-9)
    assert r.vpl_m == pytest.approx(s_v * z(9.8e-8 / 2), rel=1e-9)
    assert r.available and r.availability
    assert len(r.fault_modes) == 1 and r.emt_m == 0.0
    assert list(r.fault_modes[0].threshold_enu_m) == [0.0, 0.0, 0.0]


def test_nine_satellites_lpv_200(vd):
    g = geometry(vd, nine_rows(vd))
    alloc = vd.IntegrityAllocation.lpv_200()
    hyps = vd.enumerate_fault_modes(g, unit_ism(vd, 1e-5, 0.0), alloc)
    assert len(hyps) == 10
    assert hyps[0].excluded == [] and hyps[0].excluded_constellation is None
    assert hyps[0].prior == pytest.approx(1 - 9e-5 - 36e-10, abs=1e-12)
    assert [h.excluded for h in hyps[1:]] == [[f"G{i:02d}"] for i in range(1, 10)]

    with_const = vd.enumerate_fault_modes(g, unit_ism(vd, 1e-5, 1e-4), alloc)
    assert len(with_const) == 11  # the 36 pairs stay unmonitored
    assert with_const[-1].excluded_constellation == vd.GnssSystem.GPS

    r = vd.araim(g, unit_ism(vd, 1e-5, 0.0), alloc)
    sum_s = 4.5 + 1.5 * math.sqrt(3)
    assert r.fault_modes[0].sigma_int_enu_m[2] == pytest.approx(math.sqrt(9 / (54 - sum_s**2)), rel=1e-12)
    assert r.available
    assert r.emt_m == max(m.threshold_enu_m[2] for m in r.fault_modes)
    assert r.p_unmonitored == pytest.approx(36e-10, rel=1e-4)

    unavailable = vd.araim(g, unit_ism(vd, 1e-5, 1e-4), alloc)
    assert not unavailable.fault_modes[-1].monitorable
    assert repr(unavailable) == "AraimResult(hpl_m=inf, vpl_m=inf, available=false)"
    assert unavailable.availability is False


def test_check_order_and_refusals(vd):
    rows = nine_rows(vd)
    ism = unit_ism(vd)
    lpv = vd.IntegrityAllocation.lpv_200()
    bad_alloc = vd.IntegrityAllocation(1e-7, 1e-7 * (1 + 1e-12), 0.0, 1e-6, 1e-6, 1e-8, 1)
    empty = vd.Ism([], [])
    cases = [
        (geometry(vd, rows[:3]), empty, bad_alloc, "insufficient ARAIM geometry"),
        (geometry(vd, rows), empty, bad_alloc, "invalid ARAIM allocation"),
        (geometry(vd, rows), empty, lpv, "invalid ARAIM ISM"),
        (geometry(vd, rows[:8] + [vd.AraimRow("J01", (1, 0, 0), 1.5, vd.GnssSystem.GPS)]), ism, lpv,
         "insufficient ARAIM geometry"),
        (geometry(vd, rows[:8] + [vd.AraimRow("G09", (1.002, 0, 0), 1.5)]), ism, lpv, "insufficient ARAIM geometry"),
        (geometry(vd, rows[:8] + [vd.AraimRow("G09", (1, 0, 0), math.nan)]), ism, lpv, "insufficient ARAIM geometry"),
    ]
    for g, i, a, message in cases:
        with pytest.raises(ValueError) as info:
            vd.araim(g, i, a)
        assert type(info.value) is ValueError and str(info.value) == message
    # 1.0005 passes the norm test; the lpv_200 split is one rounding step over.
    assert vd.araim(geometry(vd, rows[:8] + [vd.AraimRow("G09", (1.0005, 0, 0), 1.5)]), ism, lpv).available
    with pytest.raises(ValueError, match="invalid ARAIM ISM"):
        vd.enumerate_fault_modes(geometry(vd, rows[:2]), empty, lpv)
    only_int = vd.SatelliteIsmModel(1.0, 0.5, 0.0, 1e-5, effective_sigma_int_m=2.0)
    with pytest.raises(ValueError, match="invalid ARAIM ISM"):
        vd.araim(geometry(vd, rows), vd.Ism([vd.ConstellationIsm(vd.GnssSystem.GPS, 0.0, only_int)], []), lpv)
    # A zero elevation without effective sigmas has no elevation term.
    plain_model = vd.SatelliteIsmModel(1.0, 0.5, 0.0, 1e-5)
    flat = rows[:8] + [vd.AraimRow("G09", (1, 0, 0), 0.0)]
    with pytest.raises(ValueError, match="invalid ARAIM ISM"):
        vd.araim(geometry(vd, flat), vd.Ism([vd.ConstellationIsm(vd.GnssSystem.GPS, 0.0, plain_model)], []), lpv)


def test_fault_order_is_bounded(vd):
    rows = [sky_row(vd, f"G{i:02d}", 20 + 2 * i, 12 * i) for i in range(1, 31)]
    big = vd.IntegrityAllocation(1e-7, 9.8e-8, 2e-9, 3.9e-6, 9e-8, 8e-8, 15)
    for fn in (vd.araim, vd.enumerate_fault_modes):
        with pytest.raises(ValueError, match="^invalid ARAIM allocation$"):
            fn(geometry(vd, rows), unit_ism(vd), big)
    with pytest.raises((ValueError, OverflowError, TypeError)):
        vd.IntegrityAllocation(1e-7, 9.8e-8, 2e-9, 3.9e-6, 9e-8, 8e-8, -1)


def test_text_signatures(vd):
    assert vd.araim.__text_signature__ == "(geometry, ism, allocation)"
    assert vd.enumerate_fault_modes.__text_signature__ == "(geometry, ism, allocation)"
    with pytest.raises(TypeError, match="No constructor defined for AraimResult"):
        vd.AraimResult()
