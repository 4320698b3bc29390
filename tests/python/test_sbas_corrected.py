"""The SBAS-corrected broadcast ephemeris from Python: the GEO 131 log's
store over the day's broadcast file, the solve modes, the exact-epoch
queries and the argument checks."""

import pytest

EPOCH_TOW = 263095.0
WEEK = 2086


def axis(tow, week=WEEK):
    return tow + week * 604800 - 630763200


def rinex2_nav_text(path):
    """The voted broadcast file writes 20-column fields; RINEX 2 has 19."""
    lines = path.read_text().splitlines()
    end = next(i for i, line in enumerate(lines) if "END OF HEADER" in line)
    out = lines[:end + 1]
    for line in lines[end + 1:]:
        head = 3 if line.startswith("    ") else 22
        fields = [line[k:k + 20] for k in range(head, len(line), 20)]
        out.append(line[:head] + "".join(f[1:] for f in fields))
    return "\n".join(out) + "\n"


@pytest.fixture(scope="module")
def nav(vd, fixtures_dir):
    return vd.parse_rinex_nav(rinex2_nav_text(fixtures_dir / "rinex-nav" / "sugl0010.20n"))


def fixture_store(vd, fixtures_dir):
    path = fixtures_dir / "sbas" / "geo131_2086_2_23_55_4200.txt"
    store = vd.SbasCorrectionStore()
    for line in path.read_text().splitlines():
        if line.strip():
            w, t, h = line.split()
            store.ingest(vd.decode_sbas_block(bytes.fromhex(h), vd.SbasWireForm.FRAMED250), "S31", int(w), float(t))
    return store


@pytest.fixture(scope="module")
def store(vd, fixtures_dir):
    return fixture_store(vd, fixtures_dir)


def test_gps_state_is_its_iode_record(vd, nav, store):
    t = axis(EPOCH_TOW)
    source = vd.SbasCorrectedEphemeris(nav, store, "S31", vd.SbasSolveMode.SBAS_ONLY)
    assert store.long_term("S31", "G01").iode == 73
    record = next(r for r in nav.records if r.satellite == "G01" and r.issue == 73)
    expected = record.evaluate(EPOCH_TOW)
    position, clock = source.position_clock_at_j2000_s("G01", t)
    # Every correction in this log is zero.
    assert position == pytest.approx([expected.x_m, expected.y_m, expected.z_m], abs=1e-6)
    # The store's clock leaves the group delay apart.
    assert clock == pytest.approx(expected.clock_polynomial_s + expected.relativistic_clock_s, abs=1e-15)
    query = vd.ExactEpoch.from_binary_j2000_seconds(t)
    state = source.selected_state_at_epoch_query("G01", query, query)
    assert list(state.position_ecef_m) == pytest.approx(position, abs=1e-6)
    assert state.degraded_reason is None
    # The fast-correction variance: UDREI 6, and the log's type 7 states a
    # 1 s latency and indicator 2 (0.00009 m/s^2): 5 s + 2 x 1 s of age.
    assert source.ephemeris_variance_at_epoch_query("G01", query, query) == pytest.approx(1.2992 + 0.00009 * 49 / 2)
    rel = source.clock_relativity_for_state_at_epoch_query("G01", query, [1.0, 2.0, 3.0])
    assert (rel.kind, rel.term_s) == ("not_applicable", None)


def test_modes_and_the_unusable_geo(vd, nav, store):
    t = axis(EPOCH_TOW)
    mixed = vd.SbasCorrectedEphemeris(nav, store, "S31")
    only = vd.SbasCorrectedEphemeris(nav, store, "S31", mode=vd.SbasSolveMode.SBAS_ONLY)
    # G26's UDREI is 14: unusable even with the broadcast record at hand.
    assert mixed.position_clock_at_j2000_s("G26", t) is None
    # S31's own UDREI is 14 or 15.
    assert mixed.position_clock_at_j2000_s("S31", t) is None
    query = vd.ExactEpoch.from_binary_j2000_seconds(t)
    assert mixed.selected_state_at_epoch_query("S31", query, query) is None
    assert mixed.ephemeris_variance_at_epoch_query("S31", query, query) == 0.0
    # Its transmit clock needs no availability.
    assert mixed.transmit_epoch_clock_at_epoch_query("S31", query, query) == (0.0, None)
    # G02's corrections say do not use: no fast correction kept, and
    # unavailable though the broadcast store has it.
    assert store.fast("S31", "G02") is None
    assert mixed.position_clock_at_j2000_s("G02", t) is None
    assert nav.selected_state_at_epoch_query("G02", query, query) is not None
    # 400 s on, G01's corrections are stale: the broadcast state in the mixed
    # mode only.
    later = vd.ExactEpoch.from_binary_j2000_seconds(t + 400.0)
    assert only.position_clock_at_j2000_s("G01", t + 400.0) is None
    plain = mixed.position_clock_at_j2000_s("G01", t + 400.0)
    broadcast = nav.selected_state_at_epoch_query("G01", later, later)
    assert plain[0] == pytest.approx(list(broadcast.position_ecef_m), abs=1e-6)
    grid = mixed.iono_grid()
    assert len(grid.igps) == 291


def test_later_ingests_take_effect(vd, nav, fixtures_dir):
    store = fixture_store(vd, fixtures_dir)
    t = axis(EPOCH_TOW)
    source = vd.SbasCorrectedEphemeris(nav, store, "S31", vd.SbasSolveMode.SBAS_ONLY)
    grid = source.iono_grid()
    assert source.position_clock_at_j2000_s("G01", t) is not None
    do_not_use = bytes([0x53, 0x00]) + bytes(27)  # type 0, body form
    store.ingest(vd.decode_sbas_block(do_not_use, vd.SbasWireForm.BODY226), "S31", WEEK, EPOCH_TOW - 10.0)
    assert source.position_clock_at_j2000_s("G01", t) is None
    assert source.position_clock_at_j2000_s("G01", t + 51.0) is not None
    assert source.iono_grid() is None
    assert len(grid.igps) == 291  # a copy


def test_solve_mode_enumeration(vd):
    mode = vd.SbasSolveMode
    assert int(mode.SBAS_ONLY) == 1 and mode.SBAS_ONLY == 1 and mode.MIXED_AUGMENTATION != mode.SBAS_ONLY
    assert repr(mode.MIXED_AUGMENTATION) == "SbasSolveMode.MIXED_AUGMENTATION"
    assert mode.SBAS_ONLY.label == "sbas_only"
    with pytest.raises(TypeError):
        mode.SBAS_ONLY < mode.MIXED_AUGMENTATION
    with pytest.raises(TypeError):
        hash(mode.SBAS_ONLY)


def test_argument_checks(vd, nav, store):
    with pytest.raises(TypeError, match="broadcast"):
        vd.SbasCorrectedEphemeris(store, store, "S31")
    with pytest.raises(TypeError, match="store"):
        vd.SbasCorrectedEphemeris(nav, nav, "S31")
    with pytest.raises(TypeError, match="mode"):
        vd.SbasCorrectedEphemeris(nav, store, "S31", 1)
    with pytest.raises(ValueError, match=r'^invalid satellite_id "X1": invalid GNSS satellite token$'):
        vd.SbasCorrectedEphemeris(nav, store, "X1")
    source = vd.SbasCorrectedEphemeris(nav, store, "G05")  # no partition: corrects nothing
    assert source.position_clock_at_j2000_s("G02", axis(EPOCH_TOW)) is not None
    query = vd.ExactEpoch.from_binary_j2000_seconds(axis(EPOCH_TOW))
    with pytest.raises(ValueError, match=r'^invalid satellite token "Z9": invalid GNSS satellite token$'):
        source.clock_relativity_for_state_at_epoch_query("Z9", query, [0.0, 0.0, 0.0])
    with pytest.raises(ValueError, match='^invalid satellite_id "Z9"'):
        source.position_clock_at_j2000_s("Z9", 0.0)
    with pytest.raises(TypeError, match="satellite_id"):
        source.selected_state_at_epoch_query(1, query, query)
    with pytest.raises(TypeError, match="t_j2000_s"):
        source.position_clock_at_j2000_s("G01", "now")
    assert vd.SbasCorrectedEphemeris.__text_signature__ == "(broadcast, store, geo_satellite_id, mode=...)"
