import gzip
import math

import pytest

L1 = 1575420000.0
SCALE = 40.3e16 / (L1 * L1)


# ---------------------------------------------------------------- small products


def rec(data, label):
    return data.ljust(60) + label


def product_text(lats=(10.0, 0.0, -10.0), lons=(0.0, 10.0, 20.0, 30.0, 40.0), maps=2, mapping="COSZ",
                 value=lambda m, i, j: 100 * (m + 1) + 10 * i + j, heights=None):
    """An IONEX text with EXPONENT 0 and maps an hour apart from 2024-01-01 00:00;
    `value` gives an integer TEC or None (9999, not available); `heights` the
    HEIGHT cells the same way."""
    dlat = lats[1] - lats[0]
    dlon = lons[1] - lons[0]
    head = [
        ("     1.0            IONOSPHERE MAPS     GPS", "IONEX VERSION / TYPE"),
        ("testprog            TEST                2024-01-01", "PGM / RUN BY / DATE"),
        ("  2024     1     1     0     0     0", "EPOCH OF FIRST MAP"),
        (f"  2024     1     1{maps - 1:6d}     0     0", "EPOCH OF LAST MAP"),
        ("  3600", "INTERVAL"),
        (f"{maps:6d}", "# OF MAPS IN FILE"),
    ]
    if mapping is not None:
        head.append((f"  {mapping}", "MAPPING FUNCTION"))
    head += [
        ("  6371.0", "BASE RADIUS"),
        ("     2", "MAP DIMENSION"),
        ("   450.0 450.0   0.0", "HGT1 / HGT2 / DHGT"),
        (f"  {lats[0]:6.1f}{lats[-1]:6.1f}{dlat:6.1f}", "LAT1 / LAT2 / DLAT"),
        (f"  {lons[0]:6.1f}{lons[-1]:6.1f}{dlon:6.1f}", "LON1 / LON2 / DLON"),
        ("     0", "EXPONENT"),
    ]
    lines = [rec(d, l) for d, l in head] + [rec("", "END OF HEADER")]

    def block(kind, m, cell):
        out = [rec(f"{m + 1:6d}", f"START OF {kind} MAP"),
               rec(f"  2024     1     1{m:6d}     0     0", "EPOCH OF CURRENT MAP")]
        for i, lat in enumerate(lats):
            out.append(rec(f"  {lat:6.1f}{lons[0]:6.1f}{lons[-1]:6.1f}{dlon:6.1f} 450.0", "LAT/LON1/LON2/DLON/H"))
            row = [cell(m, i, j) for j in range(len(lons))]
            row = [9999 if v is None else v for v in row]
            for k in range(0, len(row), 16):
                out.append("".join(f"{v:5d}" for v in row[k:k + 16]))
        out.append(rec(f"{m + 1:6d}", f"END OF {kind} MAP"))
        return out

    for m in range(maps):
        lines += block("TEC", m, value)
    if heights is not None:
        for m in range(maps):
            lines += block("HEIGHT", m, heights)
    lines.append(rec("", "END OF FILE"))
    return "\n".join(lines) + "\n"


def product(vd, **kw):
    return vd.Ionex.parse_str(product_text(**kw))


T0 = 757339200  # 2024-01-01 00:00:00 UTC from J2000


@pytest.fixture(scope="module")
def rapid(fixtures_dir):
    from veldrian import _veldrian

    return _veldrian.load_ionex(fixtures_dir / "ionex" / "igrg3380.10i")


# ---------------------------------------------------------------- real products


def test_zenith_on_nodes_and_the_end_of_coverage(vd, rapid):
    epochs = [int(s) for s in rapid.map_epochs_j2000_s]
    row = 20  # 37.5 degrees, a node after the pierce-point round trip
    assert rapid.lat_nodes_deg[row] == 37.5 and rapid.lon_nodes_deg[36] == 0.0
    for m in (0, 6, len(epochs) - 1):
        delay = rapid.slant_delay(37.5, 0.0, 0.0, 90.0, epochs[m], L1)
        assert delay == pytest.approx(rapid.tec_maps[m, row, 36] * SCALE, rel=1e-13)
        assert vd.ionex_slant_delay(rapid, 37.5, 0.0, 0.0, 90.0, epochs[m], L1) == delay

    last = rapid.slant_delay(40.0, 10.0, 30.0, 25.0, epochs[-1], L1)
    with pytest.raises(ValueError, match="^IONEX out of coverage: epoch follows last map$"):
        rapid.slant_delay(40.0, 10.0, 30.0, 25.0, epochs[-1] + 1, L1)
    assert rapid.slant_delay(40.0, 10.0, 30.0, 25.0, epochs[-1] + 1, L1, hold_out_of_coverage=True) == last
    held = rapid.slant_delay_with_policy(40.0, 10.0, 30.0, 25.0, epochs[-1] + 1, L1,
                                         vd.IonexSlantPolicy(coverage=vd.IonexCoveragePolicy.HOLD))
    assert held.delay_m == last and held.held == vd.IonexCoverageError.EPOCH_AFTER_LAST_MAP
    assert not held.is_valid and held.status.is_held
    assert repr(held.status) == ("IonexSlantDelayStatus(is_valid=false, held=Some(EPOCH_AFTER_LAST_MAP), "
                                 "degraded=None, assumed_mapping=None)")


def test_instants_keep_their_scale_and_fraction(vd, rapid):
    epochs = [int(s) for s in rapid.map_epochs_j2000_s]
    s = epochs[3]
    utc = rapid.slant_delay(-20.0, 100.0, 200.0, 40.0, s, L1)
    # GPS time was 15 s ahead of UTC in 2010.
    gpst = vd.ClockInstant.from_nanos(vd.TimeScale.GPST, (s + 15) * 10**9)
    assert rapid.slant_delay_at_instant(-20.0, 100.0, 200.0, 40.0, gpst, L1) == utc
    assert vd.ionex_slant_delay_at_instant(rapid, -20.0, 100.0, 200.0, 40.0, gpst, L1) == utc
    half = vd.ClockInstant.from_nanos(vd.TimeScale.UTC, epochs[-1] * 10**9 + 500_000_000)
    with pytest.raises(ValueError, match="epoch follows last map"):
        rapid.slant_delay_at_instant(-20.0, 100.0, 200.0, 40.0, half, L1)
    mid = vd.ClockInstant.from_nanos(vd.TimeScale.UTC, s * 10**9 + 500_000_000)
    between = rapid.slant_delay_at_instant_with_policy(-20.0, 100.0, 200.0, 40.0, mid, L1)
    assert between.delay_m != utc and between.is_nominal

    tdb = vd.ClockInstant.from_nanos(vd.TimeScale.TDB, s * 10**9)
    with pytest.raises(vd.SolveError) as info:
        rapid.slant_delay_at_instant(-20.0, 100.0, 200.0, 40.0, tdb, L1)
    assert str(info.value) == "invalid input: IONEX map epoch in TDB has no exact offset to UTC"
    assert info.value.detail.kind == "no_exact_utc_offset" and info.value.detail.scale == vd.TimeScale.TDB
    [entry] = rapid.slant_delays_at_instants_batch_results([vd.IonexInstantSlantRequest(-20.0, 100.0, 200.0, 40.0,
                                                                                         tdb, L1)])
    assert entry.refusal.kind == "EPOCH" and entry.refusal.epoch_error.kind == "no_exact_utc_offset"
    assert entry.refusal.message == str(info.value)


def test_declared_mapping_none(vd, fixtures_dir):
    text = gzip.decompress((fixtures_dir / "ionex" / "CKMG0080.09I.gz").read_bytes())
    ion = vd.Ionex.parse(text)
    assert ion.mapping_function.code == "NONE"
    epoch = int(ion.map_epochs_j2000_s[0])
    lat = float(ion.lat_nodes_deg[len(ion.lat_nodes_deg) // 2])
    lon = float(ion.lon_nodes_deg[len(ion.lon_nodes_deg) // 2])
    e = ion.slant_delay_with_policy(lat, lon, 0.0, 90.0, epoch, L1)
    assert e.assumed_mapping == vd.IonexAssumedMapping.NO_MAPPING
    assert e.is_valid and not e.is_nominal and e.status.has_assumed_mapping
    assert ion.slant_delay(lat, lon, 0.0, 90.0, epoch, L1) == e.delay_m
    declared = vd.IonexSlantPolicy().with_mapping(vd.IonexMappingPolicy.DECLARED)
    with pytest.raises(vd.SolveError) as info:
        ion.slant_delay_with_policy(lat, lon, 0.0, 90.0, epoch, L1, declared)
    assert str(info.value) == ("IONEX slant delay unavailable: MAPPING FUNCTION NONE defines no factor the slant "
                               "delay applies; IonexMappingPolicy::SingleLayer, the default, applies 1/cos(z')")


# ---------------------------------------------------------------- built products


@pytest.mark.parametrize("mapping, assumed", [
    ("COSZ", None), ("QFAC", "Q_FACTOR"), ("NONE", "NO_MAPPING"), ("MSLM", "OTHER"), (None, "ABSENT"),
])
def test_mapping_policies(vd, mapping, assumed):
    ion = product(vd, mapping=mapping)
    e = ion.slant_delay_with_policy(0.0, 20.0, 0.0, 90.0, T0, L1)
    assert e.delay_m == pytest.approx(112 * SCALE, rel=1e-12)
    if assumed is None:
        assert e.assumed_mapping is None and e.is_nominal
        assert ion.slant_delay_with_policy(0.0, 20.0, 0.0, 90.0, T0, L1,
                                           vd.IonexSlantPolicy(mapping=vd.IonexMappingPolicy.DECLARED)) == e
        return
    assert e.assumed_mapping == getattr(vd.IonexAssumedMapping, assumed)
    with pytest.raises(vd.SolveError, match="^IONEX slant delay unavailable: ") as info:
        ion.slant_delay_with_policy(0.0, 20.0, 0.0, 90.0, T0, L1,
                                    vd.IonexSlantPolicy(mapping=vd.IonexMappingPolicy.DECLARED))
    [r] = ion.slant_delays_batch_results([vd.IonexSlantRequest(0.0, 20.0, 0.0, 90.0, T0, L1)],
                                         vd.IonexSlantPolicy(mapping=vd.IonexMappingPolicy.DECLARED))
    assert r.refusal.kind == "MAPPING_FUNCTION"
    assert "IONEX slant delay unavailable: " + r.refusal.message == str(info.value)
    assert r.refusal.mapping_declaration == ion.mapping_declaration
    assert r.refusal.map_number is None and r.refusal.coverage_error is None


def test_height_maps(vd):
    even = product(vd, heights=lambda m, i, j: 50)
    low = product(vd)
    # A higher shell pierces elsewhere: the same slant ray gives another delay.
    assert even.slant_delay(0.0, 20.0, 90.0, 40.0, T0, L1) != low.slant_delay(0.0, 20.0, 90.0, 40.0, T0, L1)
    cases = [
        (lambda m, i, j: 60 if (m, i, j) == (1, 2, 3) else 50, "VARYING_HEIGHTS", (2, 2, 3),
         "height map 2 gives node [2][3] another single-layer height than the first node; "
         "the slant delay uses one shell height"),
        (lambda m, i, j: None if (m, i, j) == (0, 1, 4) else 50, "HEIGHT_NOT_AVAILABLE", (1, 1, 4),
         "height map 1 gives the height of node [1][4] as non-available"),
    ]
    for heights, kind, node, text in cases:
        ion = product(vd, heights=heights)
        with pytest.raises(vd.SolveError) as info:
            ion.slant_delay(0.0, 20.0, 0.0, 90.0, T0, L1)
        assert str(info.value) == "IONEX slant delay unavailable: " + text
        [r] = vd.ionex_slant_delay_results(ion, [vd.IonexSlantRequest(0.0, 20.0, 0.0, 90.0, T0, L1)])
        assert (r.refusal.kind, r.refusal.message) == (kind, text)
        assert (r.refusal.map_number, r.refusal.lat_index, r.refusal.lon_index) == node
        assert r.refusal.mapping_declaration is None and r.refusal.node_gap is None


def test_regional_and_closing_cell_longitudes(vd):
    regional = product(vd)
    with pytest.raises(ValueError, match="longitude outside grid"):
        regional.slant_delay(0.0, -10.0, 0.0, 90.0, T0, L1)
    # Held at longitude 0 (10 degrees across the meridian), not at 40.
    held = regional.slant_delay(0.0, -10.0, 0.0, 90.0, T0, L1, True)
    assert held == pytest.approx(110 * SCALE, rel=1e-12)

    lons = tuple(-180.0 + 5.0 * k for k in range(72))
    closing = product(vd, lons=lons, value=lambda m, i, j: 100 + j)
    # 177.5 lies halfway between the nodes 175 (column 71) and -180 (column 0).
    assert closing.slant_delay(0.0, 177.5, 0.0, 90.0, T0, L1) == pytest.approx(0.5 * (171 + 100) * SCALE, rel=1e-12)


def test_single_map_product(vd):
    ion = product(vd, maps=1)
    on = ion.slant_delay(0.0, 20.0, 0.0, 90.0, T0, L1)
    with pytest.raises(ValueError, match="epoch follows last map"):
        ion.slant_delay(0.0, 20.0, 0.0, 90.0, T0 + 1, L1)
    for s in (T0 - 86400, T0 + 1, T0 + 86400):
        assert ion.slant_delay(0.0, 20.0, 0.0, 90.0, s, L1, hold_out_of_coverage=True) == on


def test_missing_nodes(vd):
    # Map 1 lacks node (1, 2); map 2 lacks every node of the cell rows 1-2, columns 2-3.
    def value(m, i, j):
        if m == 0 and (i, j) == (1, 2):
            return None
        if m == 1 and i in (1, 2) and j in (2, 3):
            return None
        return 100 * (m + 1)

    ion = product(vd, value=value)
    with pytest.raises(vd.SolveError) as info:
        ion.slant_delay(-5.0, 25.0, 0.0, 90.0, T0, L1)
    assert str(info.value) == "IONEX nodes not available: map 1 cell [1][2] missing [1][2]"

    renorm = vd.IonexSlantPolicy(missing_nodes=vd.IonexMissingNodePolicy.RENORMALIZE)
    e = ion.slant_delay_with_policy(-5.0, 25.0, 0.0, 90.0, T0, L1, renorm)
    assert e.delay_m == pytest.approx(100 * SCALE, rel=1e-12)
    gap = e.degraded
    assert gap.later is None and str(gap) == "map 1 cell [1][2] missing [1][2]"
    n = gap.earlier
    assert (n.map_number, n.lat_index, n.lon_index, n.lon_index_next) == (1, 1, 2, 3)
    assert n.missing == (True, False, False, False) and n.missing_list == [True, False, False, False]
    assert (n.missing_00, n.missing_01, n.missing_10, n.missing_11) == (True, False, False, False)
    assert repr(n) == ("IonexMissingNodes(map_number=1, lat_index=1, lon_index=2, lon_index_next=3, "
                       "missing=[true, false, false, false])")
    assert repr(gap) == ("IonexNodeGap(earlier=Some(PyIonexMissingNodes { inner: IonexMissingNodes { map_number: 1, "
                         "lat_index: 1, lon_index: 2, lon_index_next: 3, missing: [true, false, false, false] } }), "
                         "later=None)")
    assert e.status.degraded == gap and e.degraded is not e.degraded

    # Halfway: map 2's cell is wholly missing, map 1 alone gives the value.
    half = ion.slant_delay_with_policy(-5.0, 25.0, 0.0, 90.0, T0 + 1800, L1, renorm)
    assert half.delay_m == pytest.approx(100 * SCALE, rel=1e-12)
    assert half.degraded.later.map_number == 2 and half.degraded.later.missing_11
    assert repr(half.status).startswith("IonexSlantDelayStatus(is_valid=false, held=None, degraded=Some(PyIonexNodeGap "
                                        "{ inner: IonexNodeGap { earlier: Some(IonexMissingNodes { map_number: 1,")
    # On map 2's epoch nothing is usable.
    [r] = ion.slant_delays_batch_results([vd.IonexSlantRequest(-5.0, 25.0, 0.0, 90.0, T0 + 3600, 1.0e9)], renorm)
    assert r.refusal.kind == "MISSING_NODES" and r.refusal.node_gap.later.map_number == 2
    assert r.refusal.message.startswith("IONEX nodes not available: map 2 cell [1][2] missing")
    # Outside coverage and short of nodes: the coverage refusal.
    with pytest.raises(ValueError, match="epoch follows last map"):
        ion.slant_delay_with_policy(-5.0, 25.0, 0.0, 90.0, T0 + 3601, L1, renorm)


# ---------------------------------------------------------------- input refusals


def test_scalar_input_refusals(vd):
    ion = product(vd)
    with pytest.raises(ValueError, match=r"^invalid frame value lat_rad: must be in \[-pi/2, pi/2\]$"):
        ion.slant_delay(91.0, 20.0, 0.0, 90.0, T0, L1)
    with pytest.raises(ValueError, match=r"^invalid frame value lon_rad: must be finite$"):
        vd.ionex_slant_delay_with_policy(ion, 0.0, math.nan, 0.0, 90.0, T0, L1)
    with pytest.raises(ValueError, match="^invalid IONEX slant input: elevation_rad out of range$"):
        ion.slant_delay(0.0, 20.0, 0.0, 95.0, T0, L1)
    with pytest.raises(ValueError, match="^invalid IONEX slant input: frequency_hz not positive$"):
        ion.slant_delay(0.0, 20.0, 0.0, 45.0, T0, 0.0)
    assert ion.slant_delay(0.0, 20.0, 725.0, 89.0, T0, L1) > 0.0  # any finite azimuth
    with pytest.raises(TypeError, match="epoch_j2000_s"):
        ion.slant_delay(0.0, 20.0, 0.0, 90.0, 1.5, L1)
    with pytest.raises(TypeError, match="ionex"):
        vd.ionex_slant_delay("not a product", 0.0, 20.0, 0.0, 90.0, T0, L1)
    with pytest.raises(TypeError, match="policy"):
        ion.slant_delay_with_policy(0.0, 20.0, 0.0, 90.0, T0, L1, vd.IonexCoveragePolicy.HOLD)
    with pytest.raises(TypeError, match="epoch"):
        ion.slant_delay_at_instant(0.0, 20.0, 0.0, 90.0, T0, L1)


def test_batch_order_and_refusals(vd):
    ion = product(vd)
    good = vd.IonexSlantRequest(0.0, 20.0, 0.0, 90.0, T0, L1)
    requests = [good, vd.IonexSlantRequest(0.0, math.nan, 0.0, 90.0, T0, L1),
                vd.IonexSlantRequest(2.0, 21.0, 10.0, 70.0, T0 + 100, L1),
                vd.IonexSlantRequest(0.0, 20.0, 0.0, 95.0, T0, L1),
                vd.IonexSlantRequest(0.0, 20.0, 0.0, 90.0, T0, 0.0)]
    out = vd.ionex_slant_delay_results(ion, requests)
    assert [r.is_ok for r in out] == [True, False, True, False, False]
    assert out[0].delay_m == ion.slant_delay(0.0, 20.0, 0.0, 90.0, T0, L1)
    assert out[2].evaluation == ion.slant_delay_with_policy(2.0, 21.0, 10.0, 70.0, T0 + 100, L1)
    assert out[0].status == vd.IonexSlantDelayStatus.VALID and out[0].value == out[0].unwrap()
    assert out[0].refusal is None and out[0].error is None
    assert repr(out[0]).startswith("IonexSlantBatchResult(ok=True, evaluation=IonexSlantDelayEvaluation(delay_m=")

    bad = out[1]
    assert (bad.refusal.kind, bad.refusal.message) == (
        "INVALID_INPUT", "invalid receiver: invalid frame value lon_rad: must be finite")
    assert bad.delay_m is None and bad.status is None and bad.evaluation is None and bad.value is None
    assert bad.refusal is not bad.refusal and bad.error.message == bad.refusal.message
    assert str(bad.refusal) == bad.refusal.message
    assert repr(bad) == ("IonexSlantBatchResult(ok=False, refusal=IonexSlantRefusal(kind='INVALID_INPUT', "
                         "message='invalid receiver: invalid frame value lon_rad: must be finite'))")
    with pytest.raises(ValueError, match="^invalid receiver: invalid frame value lon_rad: must be finite$"):
        bad.unwrap()
    assert out[3].refusal.message == "invalid input: elevation_rad out of range"
    assert out[4].refusal.message == "invalid input: frequency_hz not positive"
    assert all(r.refusal.coverage_error is None and r.refusal.epoch_error is None for r in out[3:])

    assert ion.slant_delays_batch_results([]) == []
    assert vd.ionex_slant_delay_results_at_instants(ion, ()) == []
    with pytest.raises(TypeError, match="requests"):
        ion.slant_delays_batch_results([good, 3])
    with pytest.raises(TypeError, match="requests"):
        ion.slant_delays_at_instants_batch_results([good])

    held = ion.slant_delays_batch_results([vd.IonexSlantRequest(0.0, 20.0, 0.0, 90.0, T0 - 5, L1)],
                                          vd.IonexSlantPolicy().with_coverage(vd.IonexCoveragePolicy.HOLD))
    assert held[0].status.held == vd.IonexCoverageError.EPOCH_BEFORE_FIRST_MAP
    strict = ion.slant_delays_batch_results([vd.IonexSlantRequest(0.0, 20.0, 0.0, 90.0, T0 - 5, L1)])
    assert strict[0].refusal.kind == "COVERAGE"
    assert strict[0].refusal.coverage_error == vd.IonexCoverageError.EPOCH_BEFORE_FIRST_MAP
    assert strict[0].refusal.message == "IONEX out of coverage: epoch precedes first map"


# ---------------------------------------------------------------- classes


def test_policy_class(vd):
    p = vd.IonexSlantPolicy()
    assert p == vd.IonexSlantPolicy.default_policy()
    assert repr(p) == "IonexSlantPolicy(coverage=STRICT, missing_nodes=STRICT, mapping=SINGLE_LAYER)"
    h = p.with_coverage(vd.IonexCoveragePolicy.HOLD)
    assert h.coverage == vd.IonexCoveragePolicy.HOLD and p.coverage == vd.IonexCoveragePolicy.STRICT and h != p
    q = vd.IonexSlantPolicy(vd.IonexCoveragePolicy.HOLD, vd.IonexMissingNodePolicy.RENORMALIZE,
                            vd.IonexMappingPolicy.DECLARED)
    assert repr(q) == "IonexSlantPolicy(coverage=HOLD, missing_nodes=RENORMALIZE, mapping=DECLARED)"
    assert q == p.with_coverage(vd.IonexCoveragePolicy.HOLD).with_missing_nodes(
        vd.IonexMissingNodePolicy.RENORMALIZE).with_mapping(vd.IonexMappingPolicy.DECLARED)
    with pytest.raises(TypeError, match="coverage"):
        p.with_coverage(None)
    with pytest.raises(TypeError, match="missing_nodes"):
        vd.IonexSlantPolicy(missing_nodes=1)
    with pytest.raises(TypeError, match="mapping"):
        vd.IonexSlantPolicy(mapping=vd.IonexCoveragePolicy.HOLD)
    with pytest.raises(TypeError):
        hash(p)


def test_request_classes(vd):
    r = vd.IonexSlantRequest(45.0, 7.5, 180.0, 30.0, 0, 1575420000.0)
    assert repr(r) == ("IonexSlantRequest(lat_deg=45, lon_deg=7.5, azimuth_deg=180, elevation_deg=30, "
                       "epoch_j2000_s=0, frequency_hz=1575420000)")
    assert r == vd.IonexSlantRequest(45.0, 7.5, 180.0, 30.0, 0, 1575420000.0)
    with pytest.raises(TypeError, match="epoch_j2000_s"):
        r.epoch_j2000_s = 1.5
    # Beyond a pole is refused when set, as when built; a NaN is judged by
    # the evaluation, request by request.
    with pytest.raises(ValueError, match=r"^lat_deg must be in \[-90, 90\]: 100$"):
        r.lat_deg = 100
    assert r.lat_deg == 45.0
    r.lat_deg = math.nan
    [entry] = product(vd).slant_delays_batch_results([r])
    assert entry.refusal.kind == "INVALID_INPUT"
    nan = vd.IonexSlantRequest(math.nan, 0.0, 0.0, 0.0, 0, 1.0)
    assert nan != nan

    epoch = vd.ClockInstant.from_split_julian_date(vd.TimeScale.UTC, 2451545.0, 0.5)
    i = vd.IonexInstantSlantRequest(1e-7, -2.0, 3.0, 4.0, epoch, 5.0)
    assert repr(i) == ("IonexInstantSlantRequest(lat_deg=0.0000001, lon_deg=-2, azimuth_deg=3, elevation_deg=4, "
                       "epoch=Instant { scale: Utc, repr: JulianDate(JulianDateSplit { jd_whole: 2451545.0, "
                       "fraction: 0.5 }) }, frequency_hz=5)")
    assert i.epoch == epoch and i.epoch is not i.epoch
    assert i == vd.IonexInstantSlantRequest(1e-7, -2.0, 3.0, 4.0, epoch, 5.0)
    as_nanos = vd.ClockInstant.from_nanos(vd.TimeScale.UTC, 43200 * 10**9)
    assert i != vd.IonexInstantSlantRequest(1e-7, -2.0, 3.0, 4.0, as_nanos, 5.0)
    with pytest.raises(AttributeError):
        i.lat_deg = 1.0


def test_enumerations(vd):
    assert vd.IonexCoveragePolicy.HOLD == 1 and int(vd.IonexMissingNodePolicy.RENORMALIZE) == 1
    assert vd.IonexCoveragePolicy.STRICT != vd.IonexCoveragePolicy.HOLD
    assert repr(vd.IonexMissingNodePolicy.RENORMALIZE) == "IonexMissingNodePolicy.RENORMALIZE"
    e = vd.IonexCoverageError.LONGITUDE_OUT_OF_RANGE
    assert (e.kind, e.message, int(e)) == ("LONGITUDE_OUT_OF_RANGE", "longitude outside grid", 3)
    assert [m.message for m in (vd.IonexCoverageError.EPOCH_BEFORE_FIRST_MAP,
                                vd.IonexCoverageError.EPOCH_AFTER_LAST_MAP,
                                vd.IonexCoverageError.LATITUDE_OUT_OF_RANGE)] == [
        "epoch precedes first map", "epoch follows last map", "latitude outside grid"]
    a = vd.IonexAssumedMapping
    assert [(m.code, m.kind, int(m)) for m in (a.NO_MAPPING, a.Q_FACTOR, a.OTHER, a.ABSENT)] == [
        ("NONE", "NO_MAPPING", 0), ("QFAC", "Q_FACTOR", 1), ("OTHER", "OTHER", 2), ("ABSENT", "ABSENT", 3)]
    assert repr(a.ABSENT) == "IonexAssumedMapping.ABSENT"
    assert vd.IonexMappingPolicy.SINGLE_LAYER == 1 and repr(vd.IonexMappingPolicy.DECLARED) == \
        "IonexMappingPolicy.DECLARED"
    for cls in (vd.IonexCoveragePolicy, vd.IonexAssumedMapping, vd.IonexMappingPolicy):
        with pytest.raises(TypeError, match="No constructor defined for"):
            cls()


@pytest.mark.parametrize("name", ["IonexMissingNodes", "IonexNodeGap", "IonexSlantDelayStatus",
                                  "IonexSlantDelayEvaluation", "IonexSlantRefusal", "IonexSlantBatchResult"])
def test_outcome_classes_have_no_constructor(vd, name):
    with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
        getattr(vd, name)()
    assert getattr(vd, name).__module__ == "veldrian._veldrian"


def test_status_and_evaluation(vd):
    v = vd.IonexSlantDelayStatus.VALID
    assert v.is_valid and v.is_nominal and (v.held, v.degraded, v.assumed_mapping) == (None, None, None)
    assert repr(v) == "IonexSlantDelayStatus(is_valid=true, held=None, degraded=None, assumed_mapping=None)"
    e = product(vd, value=lambda m, i, j: 20).slant_delay_with_policy(0.0, 20.0, 0.0, 90.0, T0, L1)
    assert e.status == v and e.status is not e.status
    assert e == product(vd, value=lambda m, i, j: 20).slant_delay_with_policy(0.0, 20.0, 0.0, 90.0, T0, L1)
    assert (e == 3) is False
    with pytest.raises(TypeError):
        e < e
    with pytest.raises(TypeError):
        hash(e)
    assert repr(e) == (f"IonexSlantDelayEvaluation(delay_m={e.delay_m!r}, status=IonexSlantDelayStatus("
                       "is_valid=true, held=None, degraded=None, assumed_mapping=None))")
    q = product(vd, mapping="QFAC").slant_delay_with_policy(0.0, 20.0, 0.0, 90.0, T0, L1)
    assert q.status.is_valid and not q.status.is_nominal and q.status.is_assumed_mapping
    assert repr(q.status).endswith("assumed_mapping=Some(Q_FACTOR))")


def test_text_signatures(vd):
    assert vd.ionex_slant_delay.__text_signature__ == (
        "(ionex, lat_deg, lon_deg, azimuth_deg, elevation_deg, epoch_j2000_s, frequency_hz, "
        "hold_out_of_coverage=False)")
    assert vd.Ionex.slant_delay_at_instant_with_policy.__text_signature__ == (
        "($self, lat_deg, lon_deg, azimuth_deg, elevation_deg, epoch, frequency_hz, policy=None)")
    assert vd.ionex_slant_delay_results.__text_signature__ == "(ionex, requests, policy=None)"
    assert vd.IonexSlantRequest.__text_signature__ == (
        "(lat_deg, lon_deg, azimuth_deg, elevation_deg, epoch_j2000_s, frequency_hz)")
    assert vd.Ionex.slant_delay.__doc__.endswith(
        "Preserves scalar strict convenience and exact DEG_TO_RAD conversion order.")
