import math

import pytest

C = 299792458.0
L1 = 1575.42e6
L2 = 1227.60e6


def test_scalar_combinations(vd):
    assert vd.phase_meters(1.0, L1) == 0.19029367279836487
    assert vd.wide_lane_wavelength(L1, L2) == 0.8619184003220056
    assert vd.wide_lane_wavelength(L2, L1) == -0.8619184003220056
    assert vd.wide_lane_wavelength(L1, L1 + 1.0) == -299792458.0
    assert vd.narrow_lane_code(1.0, 3.0, L1, L1) == 2.0
    assert vd.geometry_free(5.0, 2.0) == 3.0
    assert vd.code_minus_carrier(10.0, 1.0, L1) == 10.0 - 1.0 * (C / L1)
    mw = vd.melbourne_wubbena(1e8, 7.8e7, 2e7, 2e7 + 5.0, L1, L2)
    assert vd.wide_lane_cycles(1e8, 7.8e7, 2e7, 2e7 + 5.0, L1, L2) == mw / (C / (L1 - L2))


@pytest.mark.parametrize(
    "call, kind",
    [
        (lambda vd: vd.wide_lane_wavelength(L1, L1 + 0.5), "equal_frequencies"),
        (lambda vd: vd.narrow_lane_code(1.0, 2.0, 0.3, 0.4), "equal_frequencies"),
        (lambda vd: vd.code_minus_carrier(math.nan, 1.0, -1.0), "invalid_observation"),
        (lambda vd: vd.phase_meters(1.0, 0.0), "invalid_frequency"),
        (lambda vd: vd.phase_meters(1e300, 1.0), "invalid_observation"),
        (lambda vd: vd.detect_cycle_slips([], vd.CycleSlipOptions(min_arc_gap_s=0.0)), "invalid_threshold"),
        (lambda vd: vd.detect_cycle_slips([], vd.CycleSlipOptions(gf_threshold_m=math.nan)), "invalid_threshold"),
    ],
)
def test_refusals_carry_the_detail(vd, call, kind):
    with pytest.raises(ValueError) as e:
        call(vd)
    d = e.value.detail
    assert list(d) == ["family", "message", "kind"]
    assert (d["family"], d["kind"], d["message"]) == ("CarrierPhaseError", kind, str(e.value))


def epoch(vd, k, **kw):
    """A complete dual-frequency epoch every 30 s, steady combinations."""
    args = dict(phi1_cycles=1e8 + 100.0 * k, phi2_cycles=7.8e7 + 100.0 * k * L2 / L1,
                p1_m=2e7 + 100.0 * k * C / L1, p2_m=2e7 + 100.0 * k * C / L1,
                f1_hz=L1, f2_hz=L2, gap_time_s=30.0 * k)
    args.update(kw)
    return vd.ArcEpoch(**args)


def test_slip_reasons_and_classes(vd):
    arc = [epoch(vd, k) for k in range(6)]
    arc[0] = epoch(vd, 0, lli1=1)
    arc[2] = epoch(vd, 2, f2_hz=None, lli1=1)
    arc[3] = epoch(vd, 3, phi1_cycles=1e8 + 305.0)
    arc[5] = epoch(vd, 5, gap_time_s=30.0 * 5 + 301.0)
    out = vd.detect_cycle_slips(arc)
    assert out[0].reasons == [vd.SlipReason.LLI] and out[0].slip
    assert out[2].skipped and not out[2].slip and out[2].gf_m is None
    assert out[3].reasons == [vd.SlipReason.GEOMETRY_FREE, vd.SlipReason.MELBOURNE_WUBBENA]
    assert out[5].reasons[0] == vd.SlipReason.DATA_GAP
    assert repr(out[3]).startswith("SlipResult(slip=true, reasons=[GEOMETRY_FREE, MELBOURNE_WUBBENA], gf_m=Some(")
    assert vd.SlipReason.DATA_GAP == 1 and vd.SlipReason.DATA_GAP.label == "data_gap"
    assert repr(vd.CycleSlipOptions()) == "CycleSlipOptions(gf_threshold_m=0.05, mw_threshold_cycles=4, min_arc_gap_s=300)"
    e = vd.ArcEpoch(lli1=2, gap_epoch=vd.ExactEpoch.from_civil(2000, 1, 1, 12, 0, 0.0))
    assert e.gap_epoch == e.gap_epoch and e.gap_epoch is not e.gap_epoch
    assert repr(vd.ArcEpoch(f1_hz=L1, lli1=2)) == (
        "ArcEpoch(phi1_cycles=None, phi2_cycles=None, p1_m=None, p2_m=None, lli1=Some(2), lli2=None, "
        "f1_hz=Some(1575420000.0), f2_hz=None, gap_time_s=None, gap_epoch=None)")
    assert "gap_epoch=Some(ExactEpoch { seconds: 0, attoseconds: 0, residue: Residue { digits: 0, places: 0 } })" in repr(e)
    with pytest.raises(TypeError, match="arc"):
        vd.detect_cycle_slips("G01")
    with pytest.raises(TypeError, match="arc"):
        vd.detect_cycle_slips([1])


def test_smoothing_windows_and_restarts(vd):
    flat = [vd.ArcEpoch(phi1_cycles=5.0, p1_m=0.0, f1_hz=L1) for _ in range(10)]
    out = vd.smooth_code(flat)
    assert [r.window for r in out] == list(range(1, 11))
    assert all(r.p_smooth_m == 0.0 and not r.reset for r in out)
    assert [r.window for r in vd.smooth_code(flat[:6], hatch_window_cap=3)] == [1, 2, 3, 3, 3, 3]
    assert [r.window for r in vd.smooth_code(flat[:3], hatch_window_cap=0)] == [1, 1, 1]
    arc = [epoch(vd, k) for k in range(6)]
    arc[2] = epoch(vd, 2, lli2=1)
    arc[4] = epoch(vd, 4, p1_m=None)
    out = vd.smooth_code(arc)
    assert out[2].reset and out[2].window == 1
    assert out[4].p_smooth_m is None and out[4].window == 0
    assert out[5].window == 1 and not out[5].reset
    assert repr(out[4]) == "SmoothCodeResult(p_smooth_m=None, window=0, reset=false)"
    iono = vd.smooth_iono_free_code(arc)
    g = vd.gamma(L1, L2)
    assert iono[1].p_if_m == arc[1].p1_m * g - arc[1].p2_m * (g - 1)
    assert iono[2].reset
    with pytest.raises(TypeError, match="hatch_window_cap"):
        vd.smooth_code(flat, hatch_window_cap=-1)


@pytest.fixture(scope="module")
def ccj_arc(vd, fixtures_dir):
    """The GPS L1C/L2W arc of the first satellite seen in every epoch of ccj22100.21o."""
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "ccj22100.21o")
    codes = obs.obs_codes(vd.GnssSystem.GPS)
    at = {c: codes.index(c) for c in ("C1C", "C2W", "L1C", "L2W")}
    rows = []
    sat = None
    for epoch_ in obs.epochs:
        sats = epoch_.sats
        if sat is None:
            sat = next(s for s in sorted(sats) if s.startswith("G") and all(sats[s][i].value for i in at.values()))
        if sat not in sats:
            continue
        values = sats[sat]
        rows.append({c: values[i].value for c, i in at.items()} | {"lli1": values[at["L1C"]].lli})
    return rows


def test_real_arc_combinations_match_a_direct_computation(vd, ccj_arc):
    arc = [vd.ArcEpoch(phi1_cycles=r["L1C"], phi2_cycles=r["L2W"], p1_m=r["C1C"], p2_m=r["C2W"], f1_hz=L1, f2_hz=L2,
                       gap_time_s=30.0 * k) for k, r in enumerate(ccj_arc)]
    assert len(arc) > 100
    out = vd.detect_cycle_slips(arc)
    for r, res in zip(ccj_arc, out):
        assert res.gf_m == (C / L1) * r["L1C"] - (C / L2) * r["L2W"]
        assert res.mw_m == vd.melbourne_wubbena(r["L1C"], r["L2W"], r["C1C"], r["C2W"], L1, L2)
    # One L1 cycle injected into a copy is flagged there (geometry-free step).
    jumped = list(arc)
    k = len(arc) // 2
    jumped[k] = vd.ArcEpoch(phi1_cycles=ccj_arc[k]["L1C"] + 1.0, phi2_cycles=ccj_arc[k]["L2W"], p1_m=ccj_arc[k]["C1C"],
                            p2_m=ccj_arc[k]["C2W"], f1_hz=L1, f2_hz=L2, gap_time_s=30.0 * k)
    flagged = vd.detect_cycle_slips(jumped)
    assert vd.SlipReason.GEOMETRY_FREE in flagged[k].reasons and not out[k].slip
    smooth = vd.smooth_code(arc, hatch_window_cap=50)
    assert max(r.window for r in smooth) == 50
    for r, res in zip(ccj_arc, vd.smooth_iono_free_code(arc)):
        assert res.p_if_m == vd.ionosphere_free(r["C1C"], r["C2W"], L1, L2)
