"""The ephemeris sample table: a source tabulated on a regular grid, with
gap rows where it has nothing and refusals for grids it cannot build."""

import math

import numpy as np
import pytest

SP3 = "co108870.sp3"
LIMIT = 4194304


@pytest.fixture(scope="module")
def product(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / SP3)


@pytest.fixture(scope="module")
def t0(product):
    # An epoch well inside the product, so a short grid is served throughout.
    return product.epochs_j2000_seconds[40]


@pytest.mark.parametrize(
    "start, stop, step, offsets",
    [
        (0.0, 10.0, 3.0, [0.0, 3.0, 6.0, 9.0, 10.0]),
        (0.0, 9.0, 3.0, [0.0, 3.0, 6.0, 9.0]),
        (5.0, 5.0, 1.0, [5.0]),
        (0.0, 2.0, 30.0, [0.0, 2.0]),
        (0.5, 0.25, 1.0, []),
    ],
    ids=["stop-appended", "stop-on-grid", "single-epoch", "step-past-stop", "start-after-stop"],
)
def test_grid(vd, product, t0, start, stop, step, offsets):
    rows = vd.ephemeris_sample(product, ["G01", "G02"], t0 + start, t0 + stop, step)
    assert [r.satellite for r in rows] == ["G01"] * len(offsets) + ["G02"] * len(offsets)
    assert [r.epoch_j2000_s for r in rows] == [t0 + o for o in offsets] * 2
    assert all(r.status == vd.EphemerisSampleStatus.VALID for r in rows)


def test_valid_rows_equal_the_batched_states(vd, product, t0):
    sats = ["G05", "G30", "G05"]
    rows = vd.ephemeris_sample(product, sats, t0, t0 + 3600.0, 450.0)
    assert len(rows) == 3 * 9
    batch = vd.observable_states_at_j2000_s(
        product, [r.satellite for r in rows], np.array([r.epoch_j2000_s for r in rows])
    )
    for i, row in enumerate(rows):
        assert not row.is_gap
        assert row.position_ecef_m.dtype == np.float64 and row.position_ecef_m.shape == (3,)
        assert row.position_ecef_m.tolist() == batch.positions_ecef_m[i].tolist()
        assert row.clock_s == batch.clocks_s[i]
    # The repeated satellite gives its block again.
    assert [r.position_ecef_m.tolist() for r in rows[:9]] == [r.position_ecef_m.tolist() for r in rows[18:]]


def test_gap_rows_where_the_source_has_nothing(vd, product):
    epochs = product.epochs_j2000_seconds
    start, stop = epochs[0] - 3 * 3600.0, epochs[0] + 3600.0
    rows = vd.ephemeris_sample(product, ["G01", "G99"], start, stop, 3600.0)
    assert len(rows) == 2 * 5
    g01, g99 = rows[:5], rows[5:]
    assert [r.is_gap for r in g01] == [True, True, True, False, False]
    assert all(r.is_gap and r.status == vd.EphemerisSampleStatus.GAP for r in g99)
    for row in g01[:3] + g99:
        assert row.position_ecef_m is None and row.clock_s is None


@pytest.mark.parametrize("kind", ["interpolant", "artifact", "samples"])
def test_every_precise_source_gives_the_same_table(vd, product, t0, kind):
    if kind == "interpolant":
        source = vd.PreciseEphemerisInterpolant.from_sp3(product)
    elif kind == "artifact":
        source = vd.PreciseInterpolantArtifact.from_bytes(product.precise_interpolant_artifact_bytes())
    else:
        source = vd.PreciseEphemerisSamples.from_samples(product.precise_ephemeris_samples())
    args = (["G01", "G99", "G21"], t0 - 1000.0, t0 + 1000.0, 333.0)
    expected = vd.ephemeris_sample(product, *args)
    got = vd.ephemeris_sample(source, *args)
    assert [(r.satellite, r.epoch_j2000_s, r.is_gap, r.clock_s) for r in got] == [
        (r.satellite, r.epoch_j2000_s, r.is_gap, r.clock_s) for r in expected
    ]
    for a, b in zip(got, expected):
        assert (a.position_ecef_m is None) == (b.position_ecef_m is None)
        if a.position_ecef_m is not None:
            assert a.position_ecef_m.tolist() == b.position_ecef_m.tolist()


def test_valid_row_without_clock(vd, product, t0):
    samples = [
        vd.PreciseEphemerisSample(s.satellite, s.epoch_j2000_seconds, list(s.position_ecef_m), None)
        for s in product.precise_ephemeris_samples()
        if s.satellite == "G07"
    ]
    source = vd.PreciseEphemerisSamples.from_samples(samples)
    rows = vd.ephemeris_sample(source, ["G07"], t0, t0 + 60.0, 60.0)
    assert [r.status for r in rows] == [vd.EphemerisSampleStatus.VALID] * 2
    assert all(r.clock_s is None and r.position_ecef_m is not None for r in rows)


def test_empty_satellite_list(vd, product, t0):
    assert vd.ephemeris_sample(product, [], t0, t0 + 3600.0, 60.0) == []


@pytest.mark.parametrize(
    "start, stop, step, field, reason",
    [
        (math.nan, 0.0, 1.0, "start_j2000_s", "not finite"),
        (0.0, math.inf, 1.0, "stop_j2000_s", "not finite"),
        (0.0, 1.0, math.nan, "step_s", "not finite"),
        (0.0, 1.0, 0.0, "step_s", "not positive"),
        (0.0, 1.0, -1.0, "step_s", "not positive"),
        # A step too small to advance the grid at the start's magnitude.
        (1e20, 1e20 + 65536.0, 1e-3, "step_s", "out of range"),
    ],
)
def test_grid_refusals(vd, product, start, stop, step, field, reason):
    with pytest.raises(vd.SolveError) as info:
        vd.ephemeris_sample(product, ["G01"], start, stop, step)
    assert str(info.value) == f"invalid observable input {field}: {reason}"
    detail = info.value.detail
    assert detail["family"] == "ObservablesError" and detail["kind"] == "invalid_input"
    assert detail["field"] == field


@pytest.mark.parametrize(
    "sats, start, stop, step, rows, epochs",
    [
        (["G01"], 0.0, 1e9, 1.0, 1000000001, 1000000001),
        # Grid alone within the limit; the rows of two satellites are not.
        (["G01", "G02"], 0.0, 2097152.0, 1.0, 4194306, 2097153),
        (["G01"] * 3, 0.0, 1e300, 1e-300, None, None),
    ],
    ids=["one-satellite", "rows-over-grid-under", "uncountable"],
)
def test_table_too_large_is_refused_before_any_query(vd, product, sats, start, stop, step, rows, epochs):
    with pytest.raises(vd.SolveError) as info:
        vd.ephemeris_sample(product, sats, start, stop, step)
    if rows is None:
        expected = (
            f"ephemeris sample table exceeds the limit of {LIMIT} rows: "
            f"{len(sats)} satellites over a grid too long to count"
        )
    else:
        expected = f"ephemeris sample table of {rows} rows exceeds the limit of {LIMIT} rows"
    assert str(info.value) == expected
    detail = info.value.detail
    assert detail["kind"] == "too_large" and detail["limit"] == LIMIT
    assert detail["rows"] == rows and detail["epochs"] == epochs and detail["satellites"] == len(sats)


def test_large_grid_without_satellites_is_empty(vd, product):
    assert vd.ephemeris_sample(product, [], 0.0, 1e12, 1.0) == []


@pytest.mark.parametrize(
    "source, sats, exc, message",
    [
        ({}, ["G01"], ValueError, "source must be Sp3, PreciseEphemerisSamples, PreciseEphemerisInterpolant, "
                                  "PreciseInterpolantArtifact, or BroadcastEphemeris"),
        (None, ["G01", "X01"], ValueError, 'invalid satellite token "X01": invalid GNSS satellite token'),
        (None, "G01", TypeError, "argument 'satellites'"),
    ],
    ids=["source", "token", "lone-str"],
)
def test_argument_refusals(vd, product, source, sats, exc, message):
    with pytest.raises(exc) as info:
        vd.ephemeris_sample(product if source is None else source, sats, 0.0, 1.0, 1.0)
    assert str(info.value).startswith(message)


def test_float_arguments_are_converted_in_order(vd, product):
    with pytest.raises(TypeError, match="argument 'stop_j2000_s'"):
        vd.ephemeris_sample(product, ["X01"], 0.0, "later", None)


def test_row_repr_and_classes(vd, product):
    epochs = product.epochs_j2000_seconds
    (row,) = vd.ephemeris_sample(product, ["G07"], 86400.0, 86400.0, 1.0)
    assert row.is_gap
    assert repr(row) == 'EphemerisSampleRow(satellite="G07", epoch_j2000_s=86400, status=gap)'
    (valid,) = vd.ephemeris_sample(product, ["G07"], epochs[3] + 0.5, epochs[3] + 0.5, 1.0)
    assert repr(valid).endswith("epoch_j2000_s=-94302899.5, status=valid)")
    assert valid.position_ecef_m is not valid.position_ecef_m
    for cls in (vd.EphemerisSampleRow, vd.EphemerisSampleStatus):
        assert cls.__doc__ == ""
        with pytest.raises(TypeError, match="No constructor defined for " + cls.__name__):
            cls()


def test_status_enumeration(vd):
    S = vd.EphemerisSampleStatus
    assert repr(S.VALID) == "EphemerisSampleStatus.VALID" and S.VALID.label == "valid" and int(S.VALID) == 0
    assert S.GAP.label == "gap" and int(S.GAP) == 1
    assert S.GAP == 1 and S.GAP == S.GAP
    assert S.GAP != S.VALID and S.GAP != 0 and S.GAP != "gap"
    with pytest.raises(TypeError):
        S.GAP < S.VALID
