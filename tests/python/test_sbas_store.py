"""The SBAS correction store from Python: the GEO 131 log ingested whole,
synthesised messages with non-zero corrections, the ionospheric grid and the
store's argument checks."""

import math

import pytest

J2000_FROM_GNSS_WEEK0 = 630763200


@pytest.fixture(scope="module")
def rows(fixtures_dir):
    path = fixtures_dir / "sbas" / "geo131_2086_2_23_55_4200.txt"
    return [line.split() for line in path.read_text().splitlines() if line.strip()]


@pytest.fixture(scope="module")
def store(vd, rows):
    text = "\n".join(f"{w} {t} 131 {int(h[2:4], 16) >> 2}: {h}" for w, t, h in rows)
    s = vd.SbasCorrectionStore()
    for block in vd.parse_sbas_rtklib_lines(text):
        s.ingest(block.decode(), block.satellite_id, block.week, block.tow_s)
    return s


def axis(week, tow):
    return tow + week * 604800 - J2000_FROM_GNSS_WEEK0


def test_fixture_store(vd, store, rows):
    end = axis(int(rows[-1][0]), float(rows[-1][1]))
    assert store.ready_geos(end) == ["S31"]
    geo = store.geo_nav("S31")
    assert geo.t0_j2000_s == 631112688
    position, clock = geo.state_at(geo.t0_j2000_s)
    assert position == geo.position_ecef_m and clock == geo.clock_offset_s
    assert store.fast("S31", "G01").udrei == 6
    assert store.fast("S31", "G02") is None
    assert store.long_term("S31", "G05").iode == 63
    grid = store.iono_grid("S31")
    assert len(grid.igps) == 291 and len(grid.unavailable_igps) == 15
    assert {p.reason for p in grid.unavailable_igps} <= {"do_not_use", "not_monitored"}
    assert all(p.give_variance_m2 is not None for p in grid.igps)
    assert store.unassigned_mask_corrections("S31") == {}
    assert store.unassigned_mask_corrections("S20") is None
    delay = grid.slant_delay_m(37.4, -122.2, 0.0, 0.8, 1.0, 1575.42e6)
    assert delay is not None and delay >= 0.0
    l5 = grid.slant_delay_m(37.4, -122.2, 0.0, 0.8, 1.0, 1176.45e6)
    assert l5 == pytest.approx(delay * (1575.42 / 1176.45) ** 2, rel=1e-12)
    assert grid.slant_delay_m(37.4, -122.2, 0.0, 0.8, 1.0, 0.0) is None


@pytest.mark.parametrize("lat, lon, height, field, reason", [
    (91.0, 0.0, 0.0, "lat_rad", "must be in [-pi/2, pi/2]"),
    (0.0, 181.0, 0.0, "lon_rad", "must be in [-pi, pi]"),
    (math.nan, 0.0, 0.0, "lat_rad", "must be finite"),
    (0.0, math.inf, 0.0, "lon_rad", "must be finite"),
    (91.0, 0.0, math.nan, "height_m", "must be finite"),
])
def test_slant_delay_receiver_checks(store, lat, lon, height, field, reason):
    with pytest.raises(ValueError, match=rf"^invalid frame value {field}: {re_escape(reason)}$"):
        store.iono_grid("S31").slant_delay_m(lat, lon, height, 0.5, 0.0, 1575.42e6)


def re_escape(text):
    import re

    return re.escape(text)


def test_store_arguments_and_refusals(vd, rows):
    block = vd.decode_sbas_block(bytes.fromhex(rows[1][2]), vd.SbasWireForm.FRAMED250)
    s = vd.SbasCorrectionStore()
    assert s.ready_geos(0.0) == []
    with pytest.raises(TypeError):
        vd.SbasCorrectionStore(360.0)
    with pytest.raises(vd.RtcmParseError) as info:
        s.ingest(block, "G01", 2300, 0.0)
    assert str(info.value) == "invalid input: SBAS source GEO must be an SBAS id"
    with pytest.raises(ValueError, match="^invalid time model tow_s: must be finite$"):
        s.ingest(block, "S20", 2300, math.nan)
    with pytest.raises(ValueError, match='invalid satellite_id "X1"'):
        s.ingest(block, "X1", 2300, 0.0)
    assert s.unassigned_mask_corrections("S20") is None
    with pytest.raises(TypeError, match="block"):
        s.ingest(b"raw", "S20", 2300, 0.0)
    with pytest.raises(OverflowError):
        s.ingest(block, "S20", -1, 0.0)
    with pytest.raises(TypeError, match="time_scale"):
        s.ingest(block, "S20", 2300, 0.0, 0)
    with pytest.raises(TypeError, match="satellite_id"):
        s.fast("S20", 5)
    s.ingest(block, "S20", 2300, 0.0, vd.TimeScale.GST)
    assert s.unassigned_mask_corrections("S20") == {}


# ------------------------------------------------------------ synthesised messages

def body_block(vd, message_type, fields):
    """A BODY226 block: preamble 0x53, the type, then (value, width) fields
    filling the 212-bit data field, MSB first."""
    bits = "01010011" + format(message_type, "06b")
    for value, width in fields:
        bits += format(value & ((1 << width) - 1), f"0{width}b")
    assert len(bits) == 226, len(bits)
    bits += "000000"
    return vd.decode_sbas_block(int(bits, 2).to_bytes(29, "big"), vd.SbasWireForm.BODY226)


def prn_mask(vd, numbers, iodp):
    return body_block(vd, 1, [(1 if n in numbers else 0, 1) for n in range(1, 211)] + [(iodp, 2)])


def fast(vd, iodf, iodp, prcs, udreis):
    prcs = list(prcs) + [0] * (13 - len(prcs))
    udreis = list(udreis) + [15] * (13 - len(udreis))
    return body_block(vd, 2, [(iodf, 2), (iodp, 2)] + [(p, 12) for p in prcs] + [(u, 4) for u in udreis])


def long_term_velocity(vd, index, iode, dxyz, daf0, rates, daf1, t0_raw, iodp):
    half = [(1, 1), (index, 6), (iode, 8)] + [(d, 11) for d in dxyz] + [(daf0, 11)]
    half += [(r, 8) for r in rates] + [(daf1, 8), (t0_raw, 13), (iodp, 2)]
    empty = [(0, 1)] + [(0, 51), (0, 51), (iodp, 2), (0, 1)]
    return body_block(vd, 25, half + empty)


def test_synthesised_corrections(vd):
    s = vd.SbasCorrectionStore()
    week, tow = 2300, 86400.0 * 2 + 10.0
    t = axis(week, tow)
    s.ingest(fast(vd, 0, 1, [8], [3]), "S20", week, tow)
    assert s.fast("S20", "G01") is None  # no mask yet
    s.ingest(prn_mask(vd, {1, 62, 120}, 1), "S20", week, tow)
    s.ingest(fast(vd, 1, 1, [-8, 16, 24], [3, 3, 4]), "S20", week, tow)
    g01 = s.fast("S20", "G01")
    assert (g01.prc_m, g01.rrc_m_s, g01.udrei, g01.iodf, g01.t_of_j2000_s) == (-1.0, 0.0, 3, 1, t)
    assert s.fast("S20", "S20").prc_m == 3.0
    assert s.unassigned_mask_corrections("S20") == {62: 1}
    assert repr(g01) == "SbasFastCorrection(prc_m=-1.000000, rrc_m_s=0.000000, udrei=3, iodf=1)"
    s.ingest(fast(vd, 1, 1, [40], [3]), "S20", week, tow + 6.0)
    assert s.fast("S20", "G01").rrc_m_s == pytest.approx((5.0 + 1.0) / 6.0)
    assert g01.prc_m == -1.0  # a copy, untouched by the later ingest

    # Time of day 5399 (86384 s) read at 00:00:10 is 26 s before it.
    s.ingest(long_term_velocity(vd, 1, 73, [8, -16, 24], 256, [100, 0, -1], 3, 5399, 1), "S20", week, tow)
    lt = s.long_term("S20", "G01")
    assert lt.iode == 73
    assert lt.delta_ecef_m == [1.0, -2.0, 3.0]
    assert lt.delta_ecef_rate_m_s == [100 * 2.0**-11, 0.0, -(2.0**-11)]
    assert (lt.delta_af0_s, lt.delta_af1_s_s) == (256 * 2.0**-31, 3 * 2.0**-39)
    assert lt.t0_j2000_s == t - 26.0
    assert repr(lt) == f"SbasLongTermCorrection(iode=73, delta_af0_s=1.192093e-7, t0_j2000_s={t - 26.0:.3f})"
    assert s.ready_geos(t) == ["S20"]


def test_reprs_of_grid_classes(vd, store):
    grid = store.iono_grid("S31")
    assert repr(grid) == f"SbasIonoGrid(iodi={grid.iodi}, igps=291)"
    p = grid.igps[0]
    assert repr(p) == f"SbasIgp(lat_deg={p.lat_deg:.3f}, lon_deg={p.lon_deg:.3f}, vertical_delay_m={p.vertical_delay_m:.6f})"
    u = grid.unavailable_igps[0]
    # Integral degrees print without a decimal point.
    assert repr(u) == f'SbasUnavailableIgp(lat_deg={int(u.lat_deg)}, lon_deg={int(u.lon_deg)}, reason="{u.reason}")'
    geo = store.geo_nav("S31")
    assert repr(geo).startswith("SbasGeoState(t0_j2000_s=631112688.000, clock_offset_s=")
    for name in ("SbasFastCorrection", "SbasLongTermCorrection", "SbasGeoState", "SbasIonoGrid", "SbasIgp",
                 "SbasUnavailableIgp"):
        with pytest.raises(TypeError, match="No constructor defined"):
            getattr(vd, name)()
    assert vd.SbasCorrectionStore.__text_signature__ == "()"
    assert vd.SbasCorrectionStore.ingest.__text_signature__ == (
        "($self, block, geo_satellite_id, week, tow_s, time_scale=...)")
