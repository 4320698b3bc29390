import math

import pytest


def test_options_defaults_and_repr(vd):
    o = vd.ReliabilityOptions()
    assert (o.alpha, o.beta, o.lambda0_override, o.min_redundancy) == (0.001, 0.2, None, 1e-9)
    assert repr(o) == "ReliabilityOptions(alpha=0.001, beta=0.2, min_redundancy=0.000000001)"


def test_wtest_constants(vd):
    w = vd.wtest_noncentrality(0.001)
    assert w.delta0 == pytest.approx(4.13214796506484, abs=1e-13)
    assert w.lambda0 == pytest.approx(17.074646805189502, abs=1e-12)
    assert repr(w) == f"WtestNoncentrality(delta0={w.delta0:.15f}, lambda0={w.lambda0:.15f})"
    assert vd.wtest_noncentrality(0.001, beta=0.2).delta0 == w.delta0
    assert vd.wtest_noncentrality(0.001, None, beta=0.2).delta0 == w.delta0
    assert vd.wtest_noncentrality(0.001, 0.8).delta0 == pytest.approx(w.delta0, abs=1e-12)
    with pytest.raises(ValueError, match="^provide either power or beta, not both$"):
        vd.wtest_noncentrality(0.001, 0.8, beta=0.2)


@pytest.mark.parametrize(
    "alpha, beta, kind",
    [(1.0, 0.2, "invalid_probability"), (0.001, 1.0, "invalid_reliability_parameter")],
)
def test_wtest_refusals(vd, alpha, beta, kind):
    with pytest.raises(vd.QualityError) as info:
        vd.wtest_noncentrality(alpha, beta=beta)
    assert info.value.kind == kind


def test_design_report(vd):
    rows = [vd.RangeReliabilityRow(f"r{i}", [1.0, 0.1 * i, (i % 2) * 1.0], 1.0 + 0.1 * i) for i in range(4)]
    rep = vd.reliability_design(rows)
    s = rep.summary
    assert (s.n_obs, s.n_params, s.dof) == (4, 3, 1)
    assert [o.id for o in rep.per_observation] == ["r0", "r1", "r2", "r3"]
    assert s.sum_redundancy == pytest.approx(1.0, abs=1e-12)
    for o in rep.per_observation:
        if not o.uncheckable:
            assert o.mdb_m == pytest.approx(math.sqrt(s.lambda0 / o.redundancy) * rows[int(o.id[1])].sigma_m)
            assert isinstance(o.external_enu_m, tuple) and len(o.external_enu_m) == 3
    assert repr(rep) == "ReliabilityReport(observations=4, dof=1)"
    assert repr(s) == "ReliabilitySummary(n_obs=4, n_params=3, n_uncheckable=0)"
    two = vd.reliability_design([vd.RangeReliabilityRow(f"x{i}", [1.0, float(i)], 1.0) for i in range(4)])
    assert all(o.external_enu_m is None for o in two.per_observation)


def test_uncheckable_rows_and_ties(vd):
    # A mean of four equal rows: every redundancy number is 0.75.
    rows = [vd.RangeReliabilityRow(f"r{i}", [1.0], 1.0) for i in range(4)]
    rep = vd.reliability_design(rows, vd.ReliabilityOptions(min_redundancy=0.8))
    assert rep.summary.n_uncheckable == 4 and rep.summary.max_mdb_m is None
    assert rep.summary.min_redundancy == ("r0", pytest.approx(0.75))
    o = rep.per_observation[1]
    assert (o.mdb_m, o.bias_to_noise, o.external_enu_m, o.uncheckable) == (None, None, None, True)
    assert repr(o) == 'ObservationReliability(id="r1", redundancy=0.750000, uncheckable=true)'
    assert vd.reliability_design(rows).summary.max_mdb_m[0] == "r0"


@pytest.mark.parametrize(
    "rows, kind",
    [
        ([], "invalid_design"),
        ([("a", [1.0, 0.0, 0.0], 1.0), ("b", [1.0, 0.0, 0.0, 1.0], 1.0)], "invalid_design"),
        ([("a", [1.0], 0.0), ("b", [1.0], 1.0)], "invalid_weight"),
        ([("a", [1.0, 0.0], 1.0), ("b", [2.0, 0.0], 1.0)], "singular_geometry"),
    ],
)
def test_design_refusals(vd, rows, kind):
    with pytest.raises(vd.QualityError) as info:
        vd.reliability_design([vd.RangeReliabilityRow(*r) for r in rows])
    assert info.value.kind == kind


def test_row_class(vd):
    row = vd.RangeReliabilityRow("a", [1.0, 2.0, 3.0], 0.5)
    assert repr(row) == 'RangeReliabilityRow(id="a", parameters=3, sigma_m=0.5)'
    first = row.design_row
    first.append(9.0)
    assert row.design_row == [1.0, 2.0, 3.0]
    with pytest.raises(TypeError, match="design_row"):
        vd.RangeReliabilityRow("a", "123", 0.5)


def test_reliability_araim(vd):
    rows = []
    prn = 1
    for el in (30.0, 60.0, 90.0):
        for az in (0.0, 120.0, 240.0):
            e, a = math.radians(el), math.radians(az + el)
            los = [math.sin(e), math.cos(e) * math.sin(a), math.cos(e) * math.cos(a)]
            rows.append(vd.AraimRow(f"G{prn:02d}", los, e))
            prn += 1
    g = vd.AraimGeometry(rows, vd.Wgs84Geodetic(0.0, 0.0), [vd.GnssSystem.GPS])
    model = vd.SatelliteIsmModel(1.0, 0.5, 0.0, 1e-5)
    ism = vd.Ism([vd.ConstellationIsm(vd.GnssSystem.GPS, 0.0, model)], [])
    rep = vd.reliability_araim(g, ism)
    assert [o.id for o in rep.per_observation] == [f"G{i:02d}" for i in range(1, 10)]
    assert rep.summary.n_params == 4
    assert all(len(o.external_enu_m) == 3 for o in rep.per_observation)
    with pytest.raises(ValueError) as info:
        vd.reliability_araim(g, ism, vd.ReliabilityOptions(beta=1.0))
    assert type(info.value) is ValueError and str(info.value) == "invalid ARAIM allocation"
    short = vd.AraimGeometry(rows[:3], vd.Wgs84Geodetic(0.0, 0.0), [vd.GnssSystem.GPS])
    with pytest.raises(ValueError, match="^insufficient ARAIM geometry$"):
        vd.reliability_araim(short, ism)
