"""SBAS protection levels from Python: designed skies against the cofactor
matrix, the error model from the GEO 131 store, the budget classes and the
typed failures."""

import math

import numpy as np
import pytest

EPOCH = 263095.0 + 2086 * 604800 - 630763200
LAT, LON = math.radians(37.4), math.radians(-122.2)


def enu_to_ecef(lat, lon, e, n, u):
    sl, cl, so, co = math.sin(lat), math.cos(lat), math.sin(lon), math.cos(lon)
    return np.array([-so * e - sl * co * n + cl * co * u, co * e - sl * so * n + cl * so * u, cl * n + sl * u])


def row(vd, token, el_deg, az_deg, lat=0.0, lon=0.0):
    el, az = math.radians(el_deg), math.radians(az_deg)
    los = enu_to_ecef(lat, lon, math.cos(el) * math.sin(az), math.cos(el) * math.cos(az), math.sin(el))
    return vd.ProtectionRow(token, los, el)


def sky(vd, lat=0.0, lon=0.0, tokens=("G01", "G02", "G03", "G04", "G05")):
    shape = [(90, 0), (30, 0), (30, 90), (30, 180), (30, 270)]
    rows = [row(vd, tok, el, az, lat, lon) for tok, (el, az) in zip(tokens, shape)]
    return vd.ProtectionGeometry(rows, vd.Wgs84Geodetic(lat, lon, 0.0), [vd.GnssSystem.GPS])


def test_designed_sky(vd):
    geometry = sky(vd)
    h = np.array([np.append(-r.line_of_sight_ecef, 1.0) for r in geometry.rows])
    q = np.linalg.inv(h.T @ h)  # x up, y east, z north at latitude 0, longitude 0
    sigma = 1.7
    model = vd.SbasErrorModel([vd.SbasSisError(f"G0{k}", sigma) for k in range(1, 6)])
    p = vd.sbas_protection_levels(geometry, model)
    assert p.hpl_m == pytest.approx(6.0 * sigma * math.sqrt(q[1, 1]), rel=1e-12)
    assert p.vpl_m == pytest.approx(5.33 * sigma * math.sqrt(q[0, 0]), rel=1e-12)
    assert p.d_en_m2 == pytest.approx(0.0, abs=1e-12)
    assert repr(p) == f"SbasProtection(hpl_m={p.hpl_m!r}, vpl_m={p.vpl_m!r})"
    same = vd.sbas_protection_levels(geometry, model, vd.SbasKMultipliers.precision_approach())
    assert (same.hpl_m, same.vpl_m) == (p.hpl_m, p.vpl_m)
    en_route = vd.sbas_protection_levels(geometry, model, k=vd.SbasKMultipliers.en_route_npa())
    assert en_route.hpl_m == pytest.approx(p.hpl_m * 6.18 / 6.0) and en_route.vpl_m == p.vpl_m


@pytest.mark.parametrize("build, message, kind", [
    (lambda vd, g, m: vd.sbas_protection_levels(g, m, vd.SbasKMultipliers(0.0)),
     "invalid SBAS protection-level error model", "invalid_error_model"),
    (lambda vd, g, m: vd.sbas_protection_levels(vd.ProtectionGeometry([], g.receiver, [vd.GnssSystem.GPS]), m),
     "insufficient SBAS protection-level geometry", "insufficient_geometry"),
    (lambda vd, g, m: vd.sbas_protection_levels(g, vd.SbasErrorModel(m.rows[1:])),
     "invalid SBAS protection-level error model", "invalid_error_model"),
    (lambda vd, g, m: vd.sbas_protection_levels(vd.ProtectionGeometry(g.rows, g.receiver, []), m),
     "insufficient SBAS protection-level geometry", "insufficient_geometry"),
    (lambda vd, g, m: vd.SbasErrorModel.from_store(vd.SbasCorrectionStore(), "G05", g, EPOCH),
     "invalid SBAS protection-level error model", "invalid_error_model"),
])
def test_failures_carry_their_kind(vd, build, message, kind):
    geometry = sky(vd)
    model = vd.SbasErrorModel([vd.SbasSisError(f"G0{k}", 1.0) for k in range(1, 6)])
    with pytest.raises(ValueError) as info:
        build(vd, geometry, model)
    assert str(info.value) == message
    assert info.value.detail == {"family": "SbasPlError", "message": message, "kind": kind}
    assert getattr(vd.SbasPlError, kind.upper()).label == kind


@pytest.fixture(scope="module")
def store(vd, fixtures_dir):
    path = fixtures_dir / "sbas" / "geo131_2086_2_23_55_4200.txt"
    s = vd.SbasCorrectionStore()
    for line in path.read_text().splitlines():
        if line.strip():
            w, t, h = line.split()
            s.ingest(vd.decode_sbas_block(bytes.fromhex(h), vd.SbasWireForm.FRAMED250), "S31", int(w), float(t))
    return s


def pierce(lat, lon, az, el):
    s = 6371.0 / 6721.0 * math.cos(el)
    psi = math.pi / 2 - el - math.asin(s)
    plat = math.asin(math.sin(lat) * math.cos(psi) + math.cos(lat) * math.sin(psi) * math.cos(az))
    plon = lon + math.asin(math.sin(psi) * math.sin(az) / math.cos(plat))
    return math.degrees(plat), math.degrees(plon)


def test_from_store(vd, store):
    rows = [row(vd, "G01", 70.0, 30.0, LAT, LON), row(vd, "G05", 75.0, 200.0, LAT, LON)]
    geometry = vd.ProtectionGeometry(rows, vd.Wgs84Geodetic(LAT, LON, 0.0), [vd.GnssSystem.GPS])
    model = vd.SbasErrorModel.from_store(store, "S31", geometry, EPOCH)
    g01, g05 = model.rows
    assert (g01.satellite_id, g05.satellite_id) == ("G01", "G05")
    assert g01.sigma_flt_m ** 2 == pytest.approx(1.2992, rel=1e-12)
    assert g05.sigma_flt_m ** 2 == pytest.approx(0.8315, rel=1e-12)
    corners = {(p.lat_deg, p.lon_deg): p.give_variance_m2 for p in store.iono_grid("S31").igps}
    for r, budget in zip(rows, model.rows):
        los = r.line_of_sight_ecef
        e = -math.sin(LON) * los[0] + math.cos(LON) * los[1]
        n = (-math.sin(LAT) * math.cos(LON) * los[0] - math.sin(LAT) * math.sin(LON) * los[1]
             + math.cos(LAT) * los[2])
        plat, plon = pierce(LAT, LON, math.atan2(e, n), r.elevation_rad)
        assert 35.0 < plat < 40.0 and -125.0 < plon < -120.0  # one grid cell
        x, y = (plat - 35.0) / 5.0, (plon + 125.0) / 5.0
        give = ((1 - x) * (1 - y) * corners[(35.0, -125.0)] + (1 - x) * y * corners[(35.0, -120.0)]
                + x * (1 - y) * corners[(40.0, -125.0)] + x * y * corners[(40.0, -120.0)])
        obliquity = 1.0 / math.sqrt(1.0 - (math.cos(r.elevation_rad) * 6371.0 / 6721.0) ** 2)
        assert budget.sigma_uire_m == pytest.approx(obliquity * math.sqrt(give), rel=1e-9)
        assert budget.sigma_air_m == pytest.approx(vd.AirborneModel().sigma_air_m(r.elevation_rad))
        sin_el = math.sin(r.elevation_rad)
        assert budget.sigma_tropo_m == pytest.approx(0.12 * 1.001 / math.sqrt(0.002001 + sin_el ** 2))
    # Degradation terms: summed then squared, or root-sum-squared.
    plus = vd.SbasErrorModel.from_store(store, "S31", geometry, EPOCH, degradation=vd.DegradationParams(
        eps_fc_m=0.1, eps_rrc_m=0.1, eps_ltc_m=0.1, eps_er_m=0.1))
    assert plus.rows[0].sigma_flt_m ** 2 == pytest.approx(1.2992 + 0.16)
    rss = vd.SbasErrorModel.from_store(store, "S31", geometry, EPOCH, degradation=vd.DegradationParams(
        eps_fc_m=0.1, eps_rrc_m=0.1, eps_ltc_m=0.1, eps_er_m=0.1, rss_udre=True))
    assert rss.rows[0].sigma_flt_m ** 2 == pytest.approx(1.2992 + 0.04)
    empty = vd.ProtectionGeometry([], vd.Wgs84Geodetic(LAT, LON, 0.0), [vd.GnssSystem.GPS])
    assert vd.SbasErrorModel.from_store(store, "S31", empty, EPOCH).rows == []
    # A satellite with UDREI 14, a stale epoch and a GEO without a grid.
    for args in (([row(vd, "G26", 70.0, 30.0, LAT, LON)], EPOCH), (rows, EPOCH + 400.0)):
        g = vd.ProtectionGeometry(args[0], vd.Wgs84Geodetic(LAT, LON, 0.0), [vd.GnssSystem.GPS])
        with pytest.raises(ValueError, match="^invalid SBAS protection-level error model$"):
            vd.SbasErrorModel.from_store(store, "S31", g, args[1])
    with pytest.raises(ValueError):
        vd.SbasErrorModel.from_store(store, "S20", geometry, EPOCH)


def fast_all_do_not_use(vd, iodf, iodp):
    """A type 2 message whose 13 slots all carry UDREI 15 ("do not use")."""
    bits = "01010011" + format(2, "06b") + format(iodf, "02b") + format(iodp, "02b")
    bits += "0" * (12 * 13) + "1111" * 13 + "0" * 6
    return vd.decode_sbas_block(int(bits, 2).to_bytes(29, "big"), vd.SbasWireForm.BODY226)


def test_from_store_refuses_a_do_not_use_satellite(vd, fixtures_dir):
    # A later UDREI 15 leaves the earlier correction in place but marks the
    # satellite unusable: it must not get a budget.
    s = vd.SbasCorrectionStore()
    for line in (fixtures_dir / "sbas" / "geo131_2086_2_23_55_4200.txt").read_text().splitlines():
        if line.strip():
            w, t, h = line.split()
            s.ingest(vd.decode_sbas_block(bytes.fromhex(h), vd.SbasWireForm.FRAMED250), "S31", int(w), float(t))
    geometry = vd.ProtectionGeometry([row(vd, "G01", 70.0, 30.0, LAT, LON)], vd.Wgs84Geodetic(LAT, LON, 0.0),
                                     [vd.GnssSystem.GPS])
    assert vd.SbasErrorModel.from_store(s, "S31", geometry, EPOCH).rows[0].satellite_id == "G01"
    iodf = s.fast("S31", "G01").iodf
    for iodp in range(4):  # only the mask's own IODP is taken
        s.ingest(fast_all_do_not_use(vd, iodf, iodp), "S31", 2086, 263095.0)
    assert s.fast("S31", "G01").udrei == 6  # the earlier correction stays
    with pytest.raises(ValueError, match="^invalid SBAS protection-level error model$"):
        vd.SbasErrorModel.from_store(s, "S31", geometry, EPOCH)


def test_levels_from_the_store(vd, store):
    tokens = ("G01", "G05", "G07", "G08", "G09")
    geometry = sky(vd, LAT, LON, tokens)
    model = vd.SbasErrorModel.from_store(store, "S31", geometry, EPOCH)
    p = vd.sbas_protection_levels(geometry, model)
    assert p.hpl_m > 0 and p.vpl_m > 0
    assert p.hpl_m == pytest.approx(6.0 * p.d_major_m) and p.vpl_m == pytest.approx(5.33 * p.sigma_u_m)
    assert p.d_major_m >= max(p.d_east_m, p.d_north_m) - 1e-12


def test_value_classes(vd):
    k = vd.SbasKMultipliers()
    assert (k.k_h, k.k_v) == (6.0, 5.33) and repr(k) == "SbasKMultipliers(k_h=6, k_v=5.33)"
    assert vd.SbasKMultipliers(6.18).k_v == 5.33
    assert (vd.SbasKMultipliers.en_route_npa().k_h, vd.SbasKMultipliers.en_route_npa().k_v) == (6.18, 5.33)
    sis = vd.SbasSisError("G05", 3.0, 4.0)
    assert (sis.sigma_m(), sis.variance_m2()) == (5.0, 25.0)
    assert vd.SbasSisError("G05", 0.0).sigma_m() is None
    assert vd.SbasSisError("G05", -1.0, 4.0).variance_m2() is None
    assert repr(sis) == 'SbasSisError(satellite_id="G05", sigma_flt_m=3)'
    air = vd.AirborneModel.aad_a()
    mp = 0.13 + 0.53 * math.exp(-9.0)
    assert air.sigma_air_m(math.pi / 2) == pytest.approx(math.sqrt(0.36 ** 2 + mp ** 2), rel=1e-15)
    assert vd.AirborneModel(-1.0).sigma_air_m(0.5) is None and air.sigma_air_m(math.nan) is None
    assert repr(air) == "AirborneModel(sigma_noise_divergence_m=0.36)"
    none = vd.DegradationParams.none()
    assert none.is_valid() and repr(none) == "DegradationParams(delta_udre=1, rss_udre=false)"
    assert not vd.DegradationParams(delta_udre=0.0).is_valid()
    assert vd.DegradationParams(eps_fc_m=-0.0).is_valid()
    assert not vd.DegradationParams(eps_iono_m=math.inf).is_valid()
    model = vd.SbasErrorModel([sis, vd.SbasSisError("G05", 1.0)])
    assert model.row_for("G05").sigma_flt_m == 3.0 and model.row_for("G06") is None
    assert repr(model) == "SbasErrorModel(rows=2)"
    e11 = vd.ProtectionRow("E11", np.array([1.0, 0.0, 0.0]), 0.5)
    assert e11.system == vd.GnssSystem.GALILEO
    j02 = vd.ProtectionRow("J02", np.array([1.0, 0.0, 0.0]), 0.5, system=vd.GnssSystem.GPS)
    assert repr(j02) == 'ProtectionRow(satellite_id="J02", system=GPS, elevation_rad=0.5)'
    geometry = vd.ProtectionGeometry([e11], vd.Wgs84Geodetic(0.1, 0.2, 0.0), [vd.GnssSystem.GALILEO])
    assert geometry.ut1_degraded is None and repr(geometry) == "ProtectionGeometry(rows=1)"
    assert vd.SbasPlError.INVALID_ERROR_MODEL == 2 and int(vd.SbasPlError.UT1_OUTSIDE_COVERAGE) == 3
    with pytest.raises(TypeError):
        vd.SbasPlError.NUMERICAL_FAILURE < 2
    with pytest.raises(TypeError, match="No constructor defined for SbasProtection"):
        vd.SbasProtection()


@pytest.mark.parametrize("call, error, text", [
    (lambda vd: vd.ProtectionRow("G01", [1.0, 0.0, 0.0], 0.5), TypeError, "line_of_sight_ecef"),
    (lambda vd: vd.ProtectionRow("X99", np.zeros(3), 0.5), ValueError,
     '^invalid satellite_id "X99": invalid GNSS satellite token$'),
    (lambda vd: vd.ProtectionRow("G01", np.array([1.0, math.nan, 0.0]), 0.5), ValueError,
     r"^line_of_sight_ecef\[1\] must be finite$"),
    (lambda vd: vd.SbasErrorModel("abc"), TypeError, "^argument 'rows': Can't extract `str` to `Vec`$"),
    (lambda vd: vd.sbas_protection_levels(None, None), TypeError, "geometry"),
])
def test_argument_errors(vd, call, error, text):
    with pytest.raises(error, match=text):
        call(vd)


def test_registration_order(vd):
    names = list(vd.__all__)
    start = names.index("SbasPlError")
    assert names[start:start + 10] == [
        "SbasPlError", "ProtectionRow", "ProtectionGeometry", "SbasKMultipliers", "SbasProtection",
        "SbasErrorModel", "AirborneModel", "DegradationParams", "SbasSisError", "sbas_protection_levels",
    ]
    assert vd.sbas_protection_levels.__text_signature__ == "(geometry, model, k=None)"
