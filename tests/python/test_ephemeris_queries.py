"""Batched observable states and the single ephemeris-source queries.

The source is a real product (CODE 1997-01-05, GPS, 15-minute epochs); the
batch over an array must agree bit for bit with the single queries, and
each failed element must be recorded, not raised.
"""

import math

import numpy as np
import pytest

SP3 = "co108870.sp3"
TOKEN_ERROR = 'invalid satellite token "X01": invalid GNSS satellite token'
SOURCE_ERROR = (
    "source must be Sp3, PreciseEphemerisSamples, PreciseEphemerisInterpolant, "
    "PreciseInterpolantArtifact, or BroadcastEphemeris"
)


@pytest.fixture(scope="module")
def product(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / SP3)


@pytest.fixture(scope="module")
def epochs(product):
    return np.array(product.epochs_j2000_seconds)


def make_source(vd, product, kind):
    if kind == "sp3":
        return product
    if kind == "interpolant":
        return vd.PreciseEphemerisInterpolant.from_sp3(product)
    if kind == "artifact":
        return vd.PreciseInterpolantArtifact.from_bytes(product.precise_interpolant_artifact_bytes())
    return vd.PreciseEphemerisSamples.from_samples(product.precise_ephemeris_samples())


SOURCES = ["sp3", "interpolant", "artifact", "samples"]


def query(vd, t):
    return vd.ExactEpochQuery.from_binary_j2000_seconds(float(t))


# ---------------------------------------------------------------- batches


@pytest.mark.parametrize("kind", SOURCES)
def test_batch_matches_single_queries_element_by_element(vd, product, epochs, kind):
    source = make_source(vd, product, kind)
    sats = ["G01", "G05", "G14", "G01", "G30"]
    t = np.array([epochs[10] + 7.5, epochs[40], epochs[60] + 451.125, epochs[95] - 0.001, epochs[3] + 899.0])
    batch = vd.observable_states_at_j2000_s(source, sats, t)
    assert batch.statuses == [vd.ObservableStateElementStatus.VALID] * 5
    for i, (sat, epoch) in enumerate(zip(sats, t)):
        # The single query of the product itself is the reference for every source.
        single = product.selected_state_at_epoch_query(sat, query(vd, epoch), query(vd, epoch))
        assert batch.positions_ecef_m[i].tolist() == single.position_ecef_m
        assert batch.clocks_s[i] == single.clock_s
        assert batch.element_result(i) is None and batch.element_error_detail(i) is None


@pytest.mark.parametrize("kind", SOURCES)
def test_shared_epoch_batch_equals_parallel_batch(vd, product, epochs, kind):
    source = make_source(vd, product, kind)
    sats = ["G02", "G99", "G07", "G02"]
    t = epochs[30] + 123.5
    shared = vd.observable_states_at_shared_j2000_s(source, sats, t)
    parallel = vd.observable_states_at_j2000_s(source, sats, np.full(len(sats), t))
    np.testing.assert_array_equal(shared.positions_ecef_m, parallel.positions_ecef_m)
    np.testing.assert_array_equal(shared.clocks_s, parallel.clocks_s)
    assert shared.statuses == parallel.statuses
    assert shared.element_results == parallel.element_results


def test_failed_elements_are_recorded_with_their_status(vd, product, epochs):
    S = vd.ObservableStateElementStatus
    sats = ["G01", "G99", "G01", "G01", "G03"]
    t = np.array([epochs[5], epochs[5], epochs[0] - 7200.0, math.nan, epochs[6]])
    batch = vd.observable_states_at_j2000_s(product, sats, t)
    assert batch.statuses == [S.VALID, S.GAP, S.GAP, S.ERROR, S.VALID]
    assert [batch.element_status(i) for i in range(5)] == batch.statuses
    assert batch.element_results[0] is None and batch.element_results[4] is None
    assert batch.element_results[1] == "unknown satellite: G99"
    assert batch.element_results[2] == "epoch out of range"
    assert batch.element_results[3].startswith("invalid input: ")
    for i in (1, 2, 3):
        assert np.isnan(batch.positions_ecef_m[i]).all() and np.isnan(batch.clocks_s[i])
    assert np.isfinite(batch.positions_ecef_m[[0, 4]]).all()
    details = batch.element_error_details
    assert details[0] is None
    assert details[1]["family"] == "ObservablesError" and details[1]["kind"] == "ephemeris"
    assert details[1]["cause"]["kind"] == "unknown_satellite"
    assert details[2]["cause"]["kind"] == "epoch_out_of_range"
    assert batch.element_error_detail(1) == details[1]


def test_missing_position_constant_is_three_nans(vd):
    value = vd.OBSERVABLE_STATE_MISSING_POSITION_ECEF_M
    assert isinstance(value, list) and len(value) == 3 and all(math.isnan(v) for v in value)


def test_outputs_are_fresh_on_every_access(vd, product, epochs):
    batch = vd.observable_states_at_j2000_s(product, ["G99", "G01"], np.array([epochs[1], epochs[1]]))
    first, second = batch.element_error_details, batch.element_error_details
    assert first[0] == second[0] and first[0] is not second[0]
    first[0]["kind"] = "edited"
    assert batch.element_error_detail(0)["kind"] == "ephemeris"
    positions = batch.positions_ecef_m
    positions[1] = 0.0
    assert batch.positions_ecef_m[1].tolist() != [0.0, 0.0, 0.0]


def test_empty_batch(vd, product):
    batch = vd.observable_states_at_j2000_s(product, [], np.array([], dtype=np.float64))
    assert batch.element_count == 0 and batch.is_empty and len(batch) == 0
    assert batch.positions_ecef_m.shape == (0, 3) and batch.clocks_s.shape == (0,)
    assert batch.statuses == [] and repr(batch) == "ObservableStateBatch(element_count=0)"


def test_element_index_checks(vd, product, epochs):
    batch = vd.observable_states_at_j2000_s(product, ["G01", "G02"], epochs[:2].copy())
    assert len(batch) == 2 and repr(batch) == "ObservableStateBatch(element_count=2)"
    for method in (batch.element_status, batch.element_result, batch.element_error_detail):
        with pytest.raises(IndexError, match=r"^element index 2 out of range$"):
            method(2)
        with pytest.raises(OverflowError):
            method(-1)
        with pytest.raises(TypeError):
            method(1.0)


def test_length_mismatch_is_a_value_error_with_detail(vd, product, epochs):
    with pytest.raises(ValueError) as info:
        vd.observable_states_at_j2000_s(product, ["G01", "G02"], epochs[:3].copy())
    assert str(info.value) == "invalid observable input epochs_j2000_s: out of range"
    detail = info.value.detail
    assert detail["kind"] == "invalid_input"
    assert detail["message"] == str(info.value) and detail["field"] == "epochs_j2000_s"


@pytest.mark.parametrize(
    "sats, epochs_fn, exc, message",
    [
        (["G01", "G02"], lambda e: e[:4][::-1][::2], ValueError, "The given array is not contiguous"),
        (["G01", "X01"], lambda e: e[:4][::-2], ValueError, TOKEN_ERROR),
        ("G01", lambda e: e[:1].copy(), TypeError, "argument 'satellites'"),
        (["G01"], lambda e: e[:1].astype(np.int64), TypeError, "argument 'epochs_j2000_s'"),
        (["G01"], lambda e: e[:2].reshape(1, 2), TypeError, "argument 'epochs_j2000_s'"),
        (["G01"], lambda e: [float(e[0])], TypeError, "argument 'epochs_j2000_s'"),
    ],
    ids=["strided", "token-before-contiguity", "lone-str", "int64", "two-dims", "list"],
)
def test_parallel_batch_refusals(vd, product, epochs, sats, epochs_fn, exc, message):
    with pytest.raises(exc) as info:
        vd.observable_states_at_j2000_s(product, sats, epochs_fn(epochs))
    assert str(info.value).startswith(message)


@pytest.mark.parametrize(
    "call",
    [
        lambda vd, e: vd.observable_states_at_j2000_s({}, ["G01"], e[:1].copy()),
        lambda vd, e: vd.observable_states_at_shared_j2000_s(None, ["G01"], float(e[0])),
    ],
    ids=["parallel", "shared"],
)
def test_source_of_another_class(vd, epochs, call):
    with pytest.raises(TypeError, match=r"^" + SOURCE_ERROR.replace(".", r"\.") + r"$"):
        call(vd, epochs)


def test_shared_epoch_conversion_and_token_refusals(vd, product):
    with pytest.raises(TypeError, match="argument 'epoch_j2000_s'"):
        vd.observable_states_at_shared_j2000_s(product, ["G01"], "soon")
    with pytest.raises(ValueError, match='^invalid satellite token "X01"'):
        vd.observable_states_at_shared_j2000_s(product, ["X01"], 0.0)
    batch = vd.observable_states_at_shared_j2000_s(product, ["G01"], math.inf)
    assert batch.statuses == [vd.ObservableStateElementStatus.ERROR]


def test_element_status_enumeration(vd):
    S = vd.ObservableStateElementStatus
    assert [int(S.VALID), int(S.GAP), int(S.ERROR)] == [0, 1, 2]
    assert [S.VALID.label, S.GAP.label, S.ERROR.label] == ["valid", "gap", "error"]
    assert repr(S.VALID) == "ObservableStateElementStatus.VALID"
    assert S.GAP == 1 and S.GAP != 2 and S.GAP == S.GAP and S.GAP != S.ERROR
    assert S.GAP != "gap"
    with pytest.raises(TypeError):
        S.GAP < 2
    with pytest.raises(TypeError, match="No constructor defined for ObservableStateElementStatus"):
        S()
    with pytest.raises(TypeError, match="No constructor defined for ObservableStateBatch"):
        vd.ObservableStateBatch()
    assert S.__doc__.startswith("Status for one element of an")
    assert vd.ObservableStateBatch.__doc__.startswith("Contiguous output arrays for a batched satellite-state query.")


def test_text_signatures(vd):
    assert vd.observable_states_at_j2000_s.__text_signature__ == "(source, satellites, epochs_j2000_s)"
    assert vd.observable_states_at_shared_j2000_s.__text_signature__ == "(source, satellites, epoch_j2000_s)"
    assert vd.ObservableStateBatch.element_status.__text_signature__ == "($self, index)"


# ---------------------------------------------------------------- single queries


@pytest.mark.parametrize("kind", ["sp3", "interpolant"])
def test_single_queries_answer_like_the_batch(vd, product, epochs, kind):
    source = make_source(vd, product, kind)
    t = epochs[20] + 300.5
    state = source.selected_state_at_epoch_query("G09", query(vd, t), query(vd, t))
    batch = vd.observable_states_at_shared_j2000_s(product, ["G09"], t)
    assert isinstance(state, vd.EphemerisQueryState)
    assert state.position_ecef_m == batch.positions_ecef_m[0].tolist()
    assert state.clock_s == batch.clocks_s[0]
    assert state.group_delay_s is None and state.degraded_reason is None
    clock = source.transmit_epoch_clock_at_epoch_query("G09", query(vd, t), query(vd, t))
    assert clock == (state.clock_s, None)


@pytest.mark.parametrize("kind", ["sp3", "interpolant"])
@pytest.mark.parametrize(
    "sat, offset, kind_name",
    [("G99", 0.0, "unknown_satellite"), ("G01", -7200.0, "epoch_out_of_range")],
)
def test_single_query_failures_raise_solve_error_with_detail(vd, product, epochs, kind, sat, offset, kind_name):
    source = make_source(vd, product, kind)
    q = query(vd, epochs[0] + offset)
    for method in (source.selected_state_at_epoch_query, source.transmit_epoch_clock_at_epoch_query):
        with pytest.raises(vd.SolveError) as info:
            method(sat, q, q)
        assert info.value.detail["family"] == "CoreError"
        assert info.value.detail["kind"] == kind_name
        assert str(info.value) == info.value.detail["message"]


@pytest.mark.parametrize("kind", ["sp3", "interpolant"])
def test_single_query_argument_order(vd, product, epochs, kind):
    source = make_source(vd, product, kind)
    q = query(vd, epochs[1])
    with pytest.raises(ValueError, match="^" + TOKEN_ERROR + "$"):
        source.selected_state_at_epoch_query("X01", q, q)
    # Every argument is converted before the token is read.
    with pytest.raises(TypeError, match="argument 'selection_epoch'"):
        source.selected_state_at_epoch_query("X01", q, 0.0)
    with pytest.raises(TypeError, match="argument 'epoch'"):
        source.transmit_epoch_clock_at_epoch_query("G01", float(epochs[1]), q)
