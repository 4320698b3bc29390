"""Allan-family deviations: input series, gap policies, grids, the combined
driver and their Python classes."""

import math

import numpy as np
import pytest

SQRT3 = 1.7320508075688772


def clock_rows(path, satellite):
    """(epoch text, bias) of every clock record of `satellite`."""
    rows = []
    for line in path.read_text().splitlines():
        if line.startswith("AS " + satellite):
            fields = line.split()
            rows.append((tuple(float(x) for x in fields[2:8]), float(fields[9])))
    return rows


@pytest.fixture(scope="module")
def cod_g01(fixtures_dir):
    rows = clock_rows(fixtures_dir / "clock" / "COD0MGXFIN_20211180000_01D_30S_CLK.CLK", "G01")
    return np.array([bias for _, bias in rows])


@pytest.fixture(scope="module")
def grg_g01_slots(fixtures_dir):
    """G01 on the 30-s grid from 18:00 to 20:06, None where no record is."""
    rows = clock_rows(fixtures_dir / "clock" / "grg21553.clk", "G01")
    slots = [None] * 253
    for (_, _, _, hour, minute, second), bias in rows:
        index = round(((hour - 18) * 3600 + minute * 60 + second) / 30)
        if 0 <= index < len(slots):
            slots[index] = bias
    return slots


def options(vd, estimators=None, grid=None, policy=None):
    if policy is None:
        return vd.AllanOptions(estimators, grid)
    return vd.AllanOptions(estimators, grid, policy)


def curves(vd, series, tau0=1.0, **kwargs):
    return vd.compute_allan_deviations(vd.AllanInput(series, tau0, options(vd, **kwargs)))


def phase(vd, values):
    return vd.AllanSeries.phase_seconds(np.asarray(values, dtype=float))


# ------------------------------------------------------------------ reference formulas (vectorised)


def ref_curve(x, tau0, m, kind):
    """Textbook deviation and term count at factor m, by whole-array sums."""
    x = np.asarray(x, dtype=float)
    n = len(x)
    tau = tau0 * m
    if kind == "adev":
        d = x[2 * m :: m][: (n - 1) // m - 1] - 2 * x[m::m][: (n - 1) // m - 1] + x[::m][: (n - 1) // m - 1]
        return math.sqrt(np.sum(d * d) / (2 * tau * tau * len(d))), len(d)
    if kind == "oadev":
        d = x[2 * m :] - 2 * x[m : n - m] + x[: n - 2 * m]
        return math.sqrt(np.sum(d * d) / (2 * tau * tau * len(d))), len(d)
    if kind == "hdev":
        d = x[3 * m :] - 3 * x[2 * m : n - m] + 3 * x[m : n - 2 * m] - x[: n - 3 * m]
        return math.sqrt(np.sum(d * d) / (6 * tau * tau * len(d))), len(d)
    second = x[2 * m :] - 2 * x[m : n - m] + x[: n - 2 * m]
    windows = np.array([second[j : j + m].sum() for j in range(n - 3 * m + 1)])
    mdev = math.sqrt(np.sum(windows**2) / (2 * m * m * tau * tau * len(windows)))
    if kind == "mdev":
        return mdev, len(windows)
    return tau * mdev / SQRT3, len(windows)


# ------------------------------------------------------------------ real data


EXPECTED_COD_COUNTS = {
    "adev": [119, 59, 29, 14, 6, 2],
    "overlapping_adev": [119, 117, 113, 105, 89, 57],
    "mdev": [119, 116, 110, 98, 74, 26],
    "tdev": [119, 116, 110, 98, 74, 26],
    "hdev": [118, 115, 109, 97, 73, 25],
}
REF_KIND = {"adev": "adev", "overlapping_adev": "oadev", "mdev": "mdev", "tdev": "tdev", "hdev": "hdev"}


@pytest.mark.parametrize("name", list(EXPECTED_COD_COUNTS))
def test_octave_curves_of_a_final_clock_product(vd, cod_g01, name):
    assert len(cod_g01) == 121
    result = getattr(curves(vd, phase(vd, cod_g01), 30.0, estimators=vd.AllanEstimatorSet.all()), name)
    assert result.n == EXPECTED_COD_COUNTS[name]
    factors = [1, 2, 4, 8, 16, 32][: len(result.n)]
    np.testing.assert_array_equal(result.tau_s, [30.0 * m for m in factors])
    expected = [ref_curve(cod_g01, 30.0, m, REF_KIND[name]) for m in factors]
    assert [n for _, n in expected] == result.n
    np.testing.assert_allclose(result.deviation, [d for d, _ in expected], rtol=1e-9)


GRG_OMIT_COUNTS = {
    "adev": [40, 19, 8, 2],
    "overlapping_adev": [40, 36, 28, 12],
    "mdev": [40, 34, 22],
    "tdev": [40, 34, 22],
    "hdev": [38, 32, 20],
}


def test_gapped_clock_under_omit_terms(vd, grg_g01_slots):
    present = [i for i, v in enumerate(grg_g01_slots) if v is not None]
    assert (len(grg_g01_slots), len(present)) == (253, 44)
    assert grg_g01_slots[21] is None and all(v is not None for v in grg_g01_slots[:21])
    series = vd.AllanSeries.phase_seconds_with_gaps(grg_g01_slots)
    assert (series.sample_count, series.missing_sample_count) == (253, 209)
    with pytest.raises(ValueError, match=r"^sample 21 is missing$"):
        curves(vd, series, 30.0, estimators=vd.AllanEstimatorSet.all())
    got = curves(vd, series, 30.0, estimators=vd.AllanEstimatorSet.all(), policy=vd.GapPolicy.OMIT_TERMS)
    for name, counts in GRG_OMIT_COUNTS.items():
        assert getattr(got, name).n == counts, name
    assert got.tdev.n == got.mdev.n
    np.testing.assert_array_equal(got.tdev.deviation, got.mdev.tau_s * got.mdev.deviation / SQRT3)


# ------------------------------------------------------------------ phase preparation


@pytest.mark.parametrize(
    "tau0, text",
    [
        (0.0, "tau0_s must be finite and positive, got 0"),
        (-1.0, "tau0_s must be finite and positive, got -1"),
        (-0.5, "tau0_s must be finite and positive, got -0.5"),
        (float("nan"), "tau0_s must be finite and positive, got NaN"),
        (float("inf"), "tau0_s must be finite and positive, got inf"),
        (float("-inf"), "tau0_s must be finite and positive, got -inf"),
    ],
)
def test_invalid_tau0_comes_before_an_empty_series(vd, tau0, text):
    empty = phase(vd, [])
    with pytest.raises(ValueError) as info:
        vd.allan_deviation(empty, tau0, [1])
    assert str(info.value) == text
    assert type(info.value) is ValueError


def test_smallest_subnormal_tau0_passes_preparation(vd):
    # Accepted as an interval; its square then underflows in the normaliser.
    with pytest.raises(ValueError, match="^OADEV deviation is not finite for averaging factor 1$"):
        vd.overlapping_adev(phase(vd, [0.0, 1.0, 2.0]), 5e-324, [1])


@pytest.mark.parametrize(
    "make, values, policy, text",
    [
        ("phase_seconds", [], None, "Allan series is empty"),
        ("phase_seconds", [1.0, math.nan, 2.0], None, "sample 1 is not finite"),
        ("fractional_frequency", [0.0, math.inf], None, "sample 1 is not finite"),
        # The integrated phase overflows at the frequency sample that adds it.
        ("fractional_frequency", [1e308, 1e308], None, "sample 1 is not finite"),
        ("phase_seconds_with_gaps", [1.0, None, math.nan], "REJECT", "sample 1 is missing"),
        ("phase_seconds_with_gaps", [1.0, math.nan, None], "REJECT", "sample 1 is not finite"),
        ("phase_seconds_with_gaps", [1.0, math.nan, None], "OMIT_TERMS", "sample 1 is not finite"),
        # Missing samples of a gapped frequency series are scanned first.
        ("fractional_frequency_with_gaps", [0.0, 0.0, math.nan, 0.0, 0.0, None], "REJECT", "sample 5 is missing"),
        ("fractional_frequency_with_gaps", [0.0, 0.0, math.nan, 0.0, 0.0, None], "OMIT_TERMS", "sample 2 is not finite"),
        ("fractional_frequency_with_gaps", [None, None], "REJECT", "sample 0 is missing"),
    ],
)
def test_preparation_errors(vd, make, values, policy, text):
    source = values if "gaps" in make else np.array(values, dtype=float)
    series = getattr(vd.AllanSeries, make)(source)
    with pytest.raises(ValueError, match="^" + text + "$"):
        curves(vd, series, 1.0, estimators=vd.AllanEstimatorSet.all(),
               policy=getattr(vd.GapPolicy, policy) if policy else None)


def test_gapped_frequency_runs_restart_their_phase(vd):
    # Runs [y0, y1] and [y3] become phases 0, y0, y0+y1 | 0, y3: the ADEV
    # term at m = 1 exists only inside the first run.
    y0, y1, y3 = 1e-3, 4e-3, 2.0
    series = vd.AllanSeries.fractional_frequency_with_gaps([y0, y1, None, y3])
    got = vd.compute_allan_deviations(
        vd.AllanInput(series, 1.0, vd.AllanOptions(vd.AllanEstimatorSet(True, True, False, False, False),
                                                   vd.TauGrid.explicit([1]), vd.GapPolicy.OMIT_TERMS))
    )
    term = 0.0 + ((y0 + y1) - 2 * y0)
    for result in (got.adev, got.overlapping_adev):
        assert result.n == [1]
        assert result.deviation[0] == math.sqrt(term * term / 2.0)


def test_all_absent_frequency_series_finds_no_terms(vd):
    series = vd.AllanSeries.fractional_frequency_with_gaps([None, None, None])
    with pytest.raises(ValueError, match="^OADEV has no valid terms for averaging factor 1 with 4 phase samples$"):
        curves(vd, series, policy=vd.GapPolicy.OMIT_TERMS)


def test_omit_terms_never_has_more_terms_than_the_filled_series(vd):
    rng = np.random.default_rng(5)
    values = np.cumsum(rng.normal(size=64))
    gapped = [float(v) for v in values]
    gapped[17] = None
    gapped[40] = None
    full = curves(vd, phase(vd, values), estimators=vd.AllanEstimatorSet.all(), grid=vd.TauGrid.all())
    omit = curves(vd, vd.AllanSeries.phase_seconds_with_gaps(gapped), estimators=vd.AllanEstimatorSet.all(),
                  grid=vd.TauGrid.all(), policy=vd.GapPolicy.OMIT_TERMS)
    for name in ("adev", "overlapping_adev", "mdev", "hdev", "tdev"):
        a, b = getattr(omit, name), getattr(full, name)
        by_tau = dict(zip(b.tau_s, b.n))
        assert all(n <= by_tau[t] for t, n in zip(a.tau_s, a.n)), name
        assert min(a.n) >= 1


def test_a_gapped_series_without_gaps_matches_the_contiguous_one(vd, cod_g01):
    gapped = vd.AllanSeries.phase_seconds_with_gaps([float(v) for v in cod_g01])
    for f in (vd.allan_deviation, vd.overlapping_adev, vd.modified_adev, vd.hadamard_deviation, vd.time_deviation):
        a = f(gapped, 30.0, [1, 3, 7])
        b = f(phase(vd, cod_g01), 30.0, [1, 3, 7])
        assert a.n == b.n
        np.testing.assert_array_equal(a.deviation, b.deviation)
    with pytest.raises(ValueError, match="^sample 1 is missing$"):
        vd.allan_deviation(vd.AllanSeries.phase_seconds_with_gaps([1.0, None, 2.0]), 1.0, [1])


# ------------------------------------------------------------------ grids and estimators


@pytest.mark.parametrize(
    "n, grid, name, factors, counts",
    [
        (100, "octave", "adev", [1, 2, 4, 8, 16, 32], None),
        (10, "all", "mdev", [1, 2, 3], [8, 5, 2]),
        (3, "octave", "adev", [1], [1]),
        (3, "octave", "overlapping_adev", [1], [1]),
        (3, "octave", "mdev", [1], [1]),
        (3, "octave", "tdev", [1], [1]),
        (10, "octave", "overlapping_adev", [1, 2, 4], [8, 6, 2]),
        (10, "octave", "hdev", [1, 2], [7, 4]),
    ],
)
def test_generated_grids(vd, n, grid, name, factors, counts):
    single = vd.AllanEstimatorSet(**{k: k == name for k in ("adev", "overlapping_adev", "mdev", "hdev", "tdev")})
    result = getattr(curves(vd, phase(vd, np.arange(n) ** 2.0), 2.0, estimators=single,
                            grid=getattr(vd.TauGrid, grid)()), name)
    np.testing.assert_array_equal(result.tau_s, [2.0 * m for m in factors])
    if counts is not None:
        assert result.n == counts


@pytest.mark.parametrize(
    "n, name, text",
    [
        (1, "adev", "ADEV has no valid terms for averaging factor 1 with 1 phase samples"),
        (1, "tdev", "TDEV has no valid terms for averaging factor 1 with 1 phase samples"),
        (3, "hdev", "HDEV has no valid terms for averaging factor 1 with 3 phase samples"),
    ],
)
def test_generated_grid_without_any_factor(vd, n, name, text):
    single = vd.AllanEstimatorSet(**{k: k == name for k in ("adev", "overlapping_adev", "mdev", "hdev", "tdev")})
    for grid in (vd.TauGrid.octave(), vd.TauGrid.all()):
        with pytest.raises(ValueError, match="^" + text + "$"):
            curves(vd, phase(vd, np.zeros(n)), estimators=single, grid=grid)


@pytest.mark.parametrize(
    "function, factors, text",
    [
        ("allan_deviation", [], "explicit tau grid is empty"),
        ("allan_deviation", [1, 0], "averaging factor must be positive, got 0"),
        ("allan_deviation", [9], "ADEV has no valid terms for averaging factor 9 with 10 phase samples"),
        ("allan_deviation", [10], "ADEV has no valid terms for averaging factor 10 with 10 phase samples"),
        ("overlapping_adev", [5], "OADEV has no valid terms for averaging factor 5 with 10 phase samples"),
        ("hadamard_deviation", [4], "HDEV has no valid terms for averaging factor 4 with 10 phase samples"),
        ("modified_adev", [4], "MDEV has no valid terms for averaging factor 4 with 10 phase samples"),
        ("time_deviation", [4], "TDEV has no valid terms for averaging factor 4 with 10 phase samples"),
        # Factors whose double or triple overflows are inadmissible, not wrapped.
        ("overlapping_adev", [2**63 + 1], f"OADEV has no valid terms for averaging factor {2**63 + 1} with 10 phase samples"),
        ("modified_adev", [2**64 - 1], f"MDEV has no valid terms for averaging factor {2**64 - 1} with 10 phase samples"),
    ],
)
def test_explicit_factor_errors(vd, function, factors, text):
    with pytest.raises(ValueError, match="^" + text + "$"):
        getattr(vd, function)(phase(vd, np.arange(10.0) ** 2), 1.0, factors)


def test_explicit_boundaries(vd):
    nine = phase(vd, np.arange(9.0) ** 2)
    assert vd.modified_adev(nine, 1.0, [3]).n == [1]  # 3m = N: one window
    with pytest.raises(ValueError, match="^HDEV has no valid terms for averaging factor 3 with 9 phase samples$"):
        vd.hadamard_deviation(nine, 1.0, [3])
    ten = phase(vd, np.arange(10.0) ** 2)
    assert vd.allan_deviation(ten, 1.0, [3]).n == [2]  # K = 3: starts 0 and 3
    assert vd.overlapping_adev(ten, 1.0, [4]).n == [2]


def test_explicit_factors_keep_order_and_duplicates(vd):
    result = vd.overlapping_adev(phase(vd, np.arange(20.0) ** 2), 1.0, [4, 1, 4])
    assert list(result.tau_s) == [4.0, 1.0, 4.0]
    assert result.deviation[0] == result.deviation[2]


def test_tau_and_deviation_overflow(vd):
    with pytest.raises(ValueError, match="^OADEV tau is not finite for averaging factor 2$"):
        vd.overlapping_adev(phase(vd, np.arange(10.0)), 1e308, [1, 2])
    wild = phase(vd, [0.0, 1e300, -1e300, 1e300, 0.0])
    with pytest.raises(ValueError, match="^HDEV deviation is not finite for averaging factor 1$"):
        vd.hadamard_deviation(wild, 1.0, [1])
    with pytest.raises(ValueError, match="^TDEV deviation is not finite for averaging factor 1$"):
        vd.time_deviation(wild, 1.0, [1])
    # Estimators fail in their fixed order: HDEV before TDEV.
    with pytest.raises(ValueError, match="^HDEV deviation is not finite"):
        curves(vd, wild, estimators=vd.AllanEstimatorSet(False, False, False, True, True), grid=vd.TauGrid.explicit([1]))
    with pytest.raises(ValueError, match="^MDEV deviation is not finite"):
        curves(vd, wild, estimators=vd.AllanEstimatorSet(False, False, True, True, True), grid=vd.TauGrid.explicit([1]))


@pytest.mark.parametrize("name", ["adev", "overlapping_adev", "mdev", "hdev", "tdev"])
def test_a_pure_frequency_offset_has_zero_deviation(vd, name):
    got = getattr(curves(vd, phase(vd, np.arange(50.0)), estimators=vd.AllanEstimatorSet.all(),
                         grid=vd.TauGrid.all()), name)
    assert len(got) > 0 and not np.any(got.deviation)


def test_a_linear_drift_leaves_only_hadamard_at_zero(vd):
    got = curves(vd, phase(vd, np.arange(40.0) ** 2), estimators=vd.AllanEstimatorSet.all(), grid=vd.TauGrid.all())
    assert not np.any(got.hdev.deviation)
    # Every ADEV term is 2 m^2, so ADEV = sqrt(2) m / tau0 with tau0 = 1.
    m = got.adev.tau_s
    np.testing.assert_allclose(got.adev.deviation, math.sqrt(2.0) * m, rtol=1e-15)


def test_time_deviation_is_tau_times_mdev_over_sqrt3(vd, cod_g01):
    got = curves(vd, phase(vd, cod_g01), 30.0, grid=vd.TauGrid.all())
    assert got.tdev.n == got.mdev.n
    np.testing.assert_array_equal(got.tdev.tau_s, got.mdev.tau_s)
    np.testing.assert_array_equal(got.tdev.deviation, got.mdev.tau_s * got.mdev.deviation / SQRT3)
    single = vd.time_deviation(phase(vd, cod_g01), 30.0, list(range(1, 41)))
    np.testing.assert_array_equal(single.deviation, got.tdev.deviation)


def test_frequency_series_has_one_more_phase_point(vd):
    y = vd.AllanSeries.fractional_frequency(np.full(10, 0.25))
    got = curves(vd, y, estimators=vd.AllanEstimatorSet.all(), grid=vd.TauGrid.all())
    np.testing.assert_array_equal(got.adev.tau_s, [1, 2, 3, 4, 5])
    assert not np.any(got.overlapping_adev.deviation)


# ------------------------------------------------------------------ the combined driver


def test_no_estimators_is_checked_first(vd):
    for series, tau0 in ((phase(vd, np.arange(10.0)), 1.0), (phase(vd, np.arange(10.0)), math.nan), (phase(vd, []), 1.0)):
        with pytest.raises(ValueError, match="^no Allan estimators selected$"):
            curves(vd, series, tau0, estimators=vd.AllanEstimatorSet.none())


def test_defaults_leave_plain_adev_out(vd, cod_g01):
    got = vd.compute_allan_deviations(vd.AllanInput(phase(vd, cod_g01), 30.0))
    assert got.adev is None
    assert all(getattr(got, name) is not None for name in ("overlapping_adev", "mdev", "hdev", "tdev"))
    assert repr(got) == "AllanDeviationCurves()"


def test_an_explicit_grid_must_suit_every_selected_estimator(vd):
    with pytest.raises(ValueError, match="^MDEV has no valid terms for averaging factor 4 with 10 phase samples$"):
        curves(vd, phase(vd, np.arange(10.0) ** 2), grid=vd.TauGrid.explicit([4]))
    with pytest.raises(ValueError, match="^explicit tau grid is empty$"):
        curves(vd, phase(vd, np.arange(10.0)), grid=vd.TauGrid.explicit([]))
    with pytest.raises(ValueError, match="^sample 0 is not finite$"):
        curves(vd, phase(vd, [math.nan]), grid=vd.TauGrid.explicit([]))


def test_all_set_on_three_points_fails_at_hdev(vd):
    with pytest.raises(ValueError, match="^HDEV has no valid terms for averaging factor 1 with 3 phase samples$"):
        curves(vd, phase(vd, [0.0, 1.0, 3.0]), estimators=vd.AllanEstimatorSet.all())


# ------------------------------------------------------------------ Python classes


def test_series_objects(vd):
    s = vd.AllanSeries.phase_seconds_with_gaps([1.0, None, 2])
    assert (len(s), s.sample_count, s.missing_sample_count, s.kind) == (3, 3, 1, "phase_seconds_with_gaps")
    assert repr(s) == "AllanSeries(kind=phase_seconds_with_gaps, sample_count=3, missing_sample_count=1)"
    y = vd.AllanSeries.fractional_frequency(np.zeros(4))
    assert repr(y) == "AllanSeries(kind=fractional_frequency, sample_count=4, missing_sample_count=0)"
    source = np.arange(5.0)
    x = vd.AllanSeries.phase_seconds(source)
    source[:] = 0.0  # the series holds its own copy
    assert list(vd.overlapping_adev(x, 1.0, [1]).deviation) == [0.0]
    assert vd.overlapping_adev(vd.AllanSeries.phase_seconds(np.arange(5.0) ** 2), 1.0, [1]).deviation[0] > 0


@pytest.mark.parametrize(
    "make, value, error, text",
    [
        ("phase_seconds", np.arange(6.0)[::2], ValueError, "values must be contiguous: The given array is not contiguous"),
        ("fractional_frequency", np.arange(6.0)[::2], ValueError, "values must be contiguous: The given array is not contiguous"),
        ("phase_seconds", [1.0, 2.0], TypeError, "argument 'values'"),
        ("phase_seconds", np.arange(4, dtype=np.int64), TypeError, "argument 'values'"),
        ("phase_seconds_with_gaps", "1.0", TypeError, "argument 'values'"),
        ("phase_seconds_with_gaps", [1.0, "x"], TypeError, "argument 'values'"),
        ("fractional_frequency_with_gaps", 3, TypeError, "argument 'values'"),
    ],
)
def test_series_argument_refusals(vd, make, value, error, text):
    with pytest.raises(error) as info:
        getattr(vd.AllanSeries, make)(value)
    assert str(info.value).startswith(text)


def test_grid_objects(vd):
    assert repr(vd.TauGrid.octave()) == "TauGrid.octave()"
    assert repr(vd.TauGrid.all()) == "TauGrid.all()"
    g = vd.TauGrid.explicit([4, 0, 4])
    assert (g.kind, repr(g)) == ("explicit", "TauGrid.explicit([4, 0, 4])")
    factors = g.averaging_factors
    factors.append(9)
    assert g.averaging_factors == [4, 0, 4]
    assert vd.TauGrid.octave().averaging_factors is None
    assert repr(vd.TauGrid.explicit([])) == "TauGrid.explicit([])"
    with pytest.raises(OverflowError):
        vd.TauGrid.explicit([-1])
    with pytest.raises(TypeError, match="argument 'averaging_factors'"):
        vd.TauGrid.explicit([1.5])


def test_estimator_set_and_options(vd):
    assert repr(vd.AllanEstimatorSet()) == (
        "AllanEstimatorSet(adev=false, overlapping_adev=true, mdev=true, hdev=true, tdev=true)"
    )
    all_set = vd.AllanEstimatorSet.all()
    assert (all_set.adev, all_set.tdev) == (True, True)
    none = vd.AllanEstimatorSet.none()
    assert not any((none.adev, none.overlapping_adev, none.mdev, none.hdev, none.tdev))
    standard = vd.AllanEstimatorSet.standard()
    assert repr(standard) == repr(vd.AllanEstimatorSet(adev=False))
    with pytest.raises(TypeError, match="argument 'mdev'"):
        vd.AllanEstimatorSet(mdev=1)
    assert repr(vd.AllanOptions()) == (
        "AllanOptions(estimators=AllanEstimatorSet { adev: false, overlapping_adev: true, mdev: true, hdev: true, "
        "tdev: true }, tau_grid=octave, gap_policy=reject)"
    )
    o = vd.AllanOptions(vd.AllanEstimatorSet.all(), vd.TauGrid.explicit([3]), vd.GapPolicy.OMIT_TERMS)
    assert repr(o).endswith("tau_grid=explicit, gap_policy=omit_terms)")
    assert o.tau_grid.averaging_factors == [3] and o.estimators.adev is True
    assert o.gap_policy == vd.GapPolicy.OMIT_TERMS and o.gap_policy == 1
    assert vd.AllanOptions(tau_grid=None).tau_grid.kind == "octave"
    with pytest.raises(TypeError, match="argument 'gap_policy'"):
        vd.AllanOptions(gap_policy=None)
    with pytest.raises(TypeError, match="argument 'estimators'"):
        vd.AllanOptions(estimators=vd.TauGrid.all())
    i = vd.AllanInput(vd.AllanSeries.phase_seconds(np.zeros(3)), 1.0)
    assert repr(i) == "AllanInput(series=phase_seconds, tau0_s=1)"
    assert repr(i.options) == repr(vd.AllanOptions())
    assert i.series.sample_count == 3 and i.tau0_s == 1.0
    assert repr(vd.AllanInput(i.series, 0.25, o)) == "AllanInput(series=phase_seconds, tau0_s=0.25)"
    with pytest.raises(TypeError, match="argument 'series'"):
        vd.AllanInput(np.zeros(3), 1.0)


def test_enumerations(vd):
    assert [int(vd.GapPolicy.REJECT), int(vd.GapPolicy.OMIT_TERMS)] == [0, 1]
    assert vd.GapPolicy.OMIT_TERMS.label == "omit_terms"
    assert repr(vd.GapPolicy.REJECT) == "GapPolicy.REJECT"
    labels = [(m, int(getattr(vd.AllanEstimator, m)), getattr(vd.AllanEstimator, m).label)
              for m in ("ADEV", "OVERLAPPING_ADEV", "MDEV", "HDEV", "TDEV")]
    assert labels == [("ADEV", 0, "adev"), ("OVERLAPPING_ADEV", 1, "overlapping_adev"), ("MDEV", 2, "mdev"),
                      ("HDEV", 3, "hdev"), ("TDEV", 4, "tdev")]
    with pytest.raises(TypeError):
        vd.GapPolicy.REJECT < vd.GapPolicy.OMIT_TERMS
    assert vd.AllanEstimator.ADEV != vd.GapPolicy.REJECT


def test_results_hand_out_copies(vd):
    r = vd.overlapping_adev(phase(vd, np.arange(20.0) ** 2), 1.0, [1, 2])
    a, b = r.tau_s, r.tau_s
    assert a is not b and list(a) == list(b) and a.dtype == np.float64
    a[0] = 99.0
    assert r.tau_s[0] == 1.0
    assert (len(r), repr(r)) == (2, "AllanResult(points=2)")
    n = r.n
    n.append(5)
    assert r.n == [18, 16]


@pytest.mark.parametrize("name", ["AllanSeries", "TauGrid", "GapPolicy", "AllanEstimator", "AllanResult",
                                  "AllanDeviationCurves"])
def test_classes_without_constructor(vd, name):
    with pytest.raises(TypeError, match="^No constructor defined for " + name):
        getattr(vd, name)()


def test_signatures_and_registration_order(vd):
    assert vd.AllanEstimatorSet.__text_signature__ == (
        "(adev=False, overlapping_adev=True, mdev=True, hdev=True, tdev=True)"
    )
    assert vd.AllanOptions.__text_signature__ == "(estimators=None, tau_grid=None, gap_policy=...)"
    assert vd.AllanInput.__text_signature__ == "(series, tau0_s, options=None)"
    assert vd.compute_allan_deviations.__text_signature__ == "(input)"
    assert vd.time_deviation.__text_signature__ == "(series, tau0_s, averaging_factors)"
    assert vd.time_deviation.__doc__ == "Time deviation for explicit averaging factors."
    assert vd.TauGrid.explicit.__text_signature__ == "(averaging_factors)"
    names = [n for n in vd.__all__ if n in {
        "AllanSeries", "TauGrid", "GapPolicy", "AllanEstimator", "AllanEstimatorSet", "AllanOptions", "AllanInput",
        "AllanResult", "AllanDeviationCurves", "PowerLawNoiseType", "PowerLawNoiseFit", "compute_allan_deviations",
        "time_deviation", "fit_power_law_noise", "allan_variance_power_law_tau_exponent"}]
    assert names == ["AllanSeries", "TauGrid", "GapPolicy", "AllanEstimator", "AllanEstimatorSet", "AllanOptions",
                     "AllanInput", "AllanResult", "AllanDeviationCurves", "PowerLawNoiseType", "PowerLawNoiseFit",
                     "compute_allan_deviations", "time_deviation", "fit_power_law_noise",
                     "allan_variance_power_law_tau_exponent"]


def test_single_estimator_argument_order(vd):
    with pytest.raises(TypeError, match="argument 'series'"):
        vd.allan_deviation(None, "x", None)
    with pytest.raises(TypeError, match="argument 'tau0_s'"):
        vd.allan_deviation(phase(vd, [1.0]), "x", None)
    with pytest.raises(TypeError, match="argument 'averaging_factors'"):
        vd.allan_deviation(phase(vd, [1.0]), 1.0, "12")
    with pytest.raises(TypeError, match="argument 'input'"):
        vd.compute_allan_deviations(vd.AllanOptions())
