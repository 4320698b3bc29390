"""Product selection under a staleness cap, from Python.

Real products: IGS finals of 2010-07-01 and 2010-07-02 (15-minute epochs)
and the IGS rapid GIMs of 2010-12-04 (2-hourly maps, 00:00 to 24:00 UTC)
and 2020-09-24.
"""

import math

import numpy as np
import pytest

DAY = 86400


@pytest.fixture(scope="module")
def day1(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")


@pytest.fixture(scope="module")
def day2(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "igs15905.sp3")


@pytest.fixture(scope="module")
def grid(vd, fixtures_dir):
    return vd.load_ionex(fixtures_dir / "ionex" / "igrg3380.10i")


@pytest.fixture(scope="module")
def grid2020(vd, fixtures_dir):
    return vd.load_ionex(fixtures_dir / "ionex" / "igrg2680.20i")


def last_epoch(product):
    return float(product.epochs_j2000_seconds[-1])


def query(vd, t):
    return vd.ExactEpochQuery.from_binary_j2000_seconds(float(t))


# ---------------------------------------------------------------- classes


def test_policy_forms_and_repr(vd):
    assert vd.StalenessPolicy(12.5).max_staleness_s == 12.5
    assert vd.StalenessPolicy.days(2).max_staleness_s == 172800.0
    assert vd.StalenessPolicy.seconds(7.0).max_staleness_s == 7.0
    assert vd.StalenessPolicy.default_policy().max_staleness_s == 259200.0
    assert repr(vd.StalenessPolicy.default_policy()) == "StalenessPolicy(max_staleness_s=259200)"
    # Not checked until a selection runs.
    assert vd.StalenessPolicy(-5.0).max_staleness_s == -5.0


def test_degradation_kind_enumeration(vd):
    kind = vd.DegradationKind
    assert [int(k) for k in (kind.EXACT, kind.NEAREST_PRIOR, kind.DIURNAL_SHIFT)] == [0, 1, 2]
    assert kind.EXACT == 0 and kind.EXACT == kind.EXACT and kind.EXACT != kind.NEAREST_PRIOR
    assert repr(kind.DIURNAL_SHIFT) == "DegradationKind.DIURNAL_SHIFT"
    assert [k.label for k in (kind.EXACT, kind.NEAREST_PRIOR, kind.DIURNAL_SHIFT)] == [
        "exact",
        "nearest_prior",
        "diurnal_shift",
    ]
    assert kind.EXACT.is_exact and not kind.NEAREST_PRIOR.is_exact
    with pytest.raises(TypeError):
        kind.EXACT < kind.NEAREST_PRIOR
    for cls in (kind, vd.StalenessMetadata, vd.Sp3Selection, vd.IonexSelection):
        with pytest.raises(TypeError, match="No constructor defined for"):
            cls()


# ---------------------------------------------------------------- SP3


def test_sp3_exact_and_nearest_prior(vd, day1, day2):
    t = float(day1.epochs_j2000_seconds[40])
    exact = vd.select_sp3([day1, day2], t)
    assert exact.metadata.kind == vd.DegradationKind.EXACT
    assert (exact.metadata.requested_epoch_j2000_s, exact.metadata.source_epoch_j2000_s) == (t, t)
    assert exact.metadata.staleness_s == 0.0 and exact.metadata.staleness_days == 0.0

    # Between the last epoch of day 1 and the first of day 2.
    prior = vd.select_sp3([day1, day2], last_epoch(day1) + 300.0)
    m = prior.metadata
    assert m.kind == vd.DegradationKind.NEAREST_PRIOR
    assert (m.source_epoch_j2000_s, m.staleness_s, m.staleness_days) == (last_epoch(day1), 300.0, 300.0 / DAY)
    assert repr(prior) == "Sp3Selection(kind=DegradationKind.NEAREST_PRIOR, staleness_s=300)"
    assert repr(m) == (
        "StalenessMetadata(kind=DegradationKind.NEAREST_PRIOR, requested_epoch_j2000_s=331300200, "
        "source_epoch_j2000_s=331299900, staleness_s=300, staleness_days=0.003472222222222222)"
    )
    # Queries past the product's end reach the product unchanged.
    state = prior.position_at_j2000_seconds("G05", last_epoch(day1) + 300.0)
    assert state.position_m == pytest.approx(day1.interpolate("G05", np.array([last_epoch(day1) + 300.0])).position_m[0])

    # A range selects over its end.
    whole = vd.select_sp3_over_range([day2, day1], float(day1.epochs_j2000_seconds[0]), last_epoch(day1))
    assert whole.metadata.kind == vd.DegradationKind.EXACT
    assert whole.metadata.requested_epoch_j2000_s == last_epoch(day1)


def test_sp3_beyond_cap_payloads(vd, day1):
    t = last_epoch(day1) + 3601.0
    with pytest.raises(vd.SelectionError) as info:
        vd.select_sp3([day1], t, vd.StalenessPolicy(3600.0))
    e = info.value
    expected = {
        "family": "SelectionError",
        "message": (
            "nearest product (epoch 331299900 J2000 s) is 3601 s stale for requested epoch "
            "331303501 J2000 s, over the 3600 s cap"
        ),
        "kind": "beyond_staleness_cap",
        "requested_epoch_j2000_s": t,
        "source_epoch_j2000_s": last_epoch(day1),
        "staleness_s": 3601.0,
        "max_staleness_s": 3600.0,
    }
    assert str(e) == expected["message"]
    assert e.detail == expected and list(e.detail) == list(expected)
    assert e.selection_detail == expected and e.selection_detail is not e.detail


@pytest.mark.parametrize(
    "call, kind, message",
    [
        (lambda vd, p: vd.select_sp3([], 0.0), "empty_product_set", "product set is empty"),
        (
            lambda vd, p: vd.select_sp3([], 0.0, vd.StalenessPolicy(float("nan"))),
            "invalid_policy",
            "staleness cap NaN s is not a finite, non-negative number of seconds",
        ),
        (
            lambda vd, p: vd.select_sp3([p], 0.0, vd.StalenessPolicy(-5.0)),
            "invalid_policy",
            "staleness cap -5 s is not a finite, non-negative number of seconds",
        ),
        (
            lambda vd, p: vd.select_sp3_over_range([p], 2.0, 1.0),
            "invalid_range",
            "invalid epoch range [2, 1]",
        ),
        (
            lambda vd, p: vd.select_sp3([p], 1000.0),
            "no_prior_product",
            "no product at or before requested epoch 1000 J2000 s",
        ),
    ],
)
def test_sp3_refusals(vd, day1, call, kind, message):
    with pytest.raises(vd.SelectionError, match="^" + message.replace("[", r"\[") + "$") as info:
        call(vd, day1)
    assert info.value.detail["kind"] == kind
    assert info.value.detail["message"] == info.value.selection_detail["message"] == message


def test_empty_set_detail_is_exact(vd):
    with pytest.raises(vd.SelectionError) as info:
        vd.select_sp3([], 0.0)
    assert info.value.detail == {"family": "SelectionError", "message": "product set is empty", "kind": "empty_product_set"}
    assert info.value.selection_detail is not info.value.detail


def test_products_argument_is_checked(vd, day1, grid):
    for call in (lambda: vd.select_sp3("G01", 0.0), lambda: vd.select_sp3([grid], 0.0), lambda: vd.select_ionex([day1], 0)):
        with pytest.raises(TypeError, match="argument 'products'"):
            call()
    with pytest.raises(TypeError, match="argument 'policy'"):
        vd.select_sp3([day1], 0.0, 5.0)


def test_selection_answers_as_the_product(vd, day1, day2):
    sel = vd.select_sp3([day1, day2], float(day1.epochs_j2000_seconds[20]))
    t = float(day1.epochs_j2000_seconds[20]) + 123.25
    assert np.array_equal(sel.position_at_j2000_seconds("G05", t).position_m, day1.interpolate("G05", np.array([t])).position_m[0])
    q, s = query(vd, t), query(vd, t + 1.0)
    mine, theirs = sel.selected_state_at_epoch_query("G05", q, s), day1.selected_state_at_epoch_query("G05", q, s)
    assert np.array_equal(mine.position_ecef_m, theirs.position_ecef_m)
    assert (mine.clock_s, mine.group_delay_s, mine.degraded_reason) == (
        theirs.clock_s,
        theirs.group_delay_s,
        theirs.degraded_reason,
    )
    assert sel.transmit_epoch_clock_at_epoch_query("G05", q, s) == day1.transmit_epoch_clock_at_epoch_query("G05", q, s)
    assert sel.ephemeris_variance_at_epoch_query("G05", q, s) == day1.ephemeris_variance_at_epoch_query("G05", q, s)
    pos = [2.0e7, 1.0e7, 5.0e6]
    mine, theirs = (
        sel.clock_relativity_for_state_at_epoch_query("G05", q, pos),
        day1.clock_relativity_for_state_at_epoch_query("G05", q, pos),
    )
    assert (mine.kind, mine.term_s) == (theirs.kind, theirs.term_s)
    copy = sel.sp3
    assert copy is not sel.sp3 and copy is not day1
    assert copy.epoch_count == day1.epoch_count


def test_selection_position_refusals(vd, day1):
    sel = vd.select_sp3([day1], last_epoch(day1))
    with pytest.raises(ValueError, match="^invalid satellite token "):
        sel.position_at_j2000_seconds("X1", 0.0)
    with pytest.raises(ValueError, match="^satellite E01 is not in the product$"):
        sel.position_at_j2000_seconds("E01", last_epoch(day1))
    with pytest.raises(vd.SolveError, match="^interpolation at j2000 second 1000: "):
        sel.position_at_j2000_seconds("G05", 1000.0)
    with pytest.raises(ValueError, match="^invalid satellite token "):
        sel.selected_state_at_epoch_query("X1", query(vd, 0.0), query(vd, 0.0))


# ---------------------------------------------------------------- IONEX


def test_ionex_exact_at_a_map_epoch(vd, grid, grid2020):
    t = int(grid.map_epochs_j2000_s[3])
    sel = vd.select_ionex([grid2020, grid], t)
    assert sel.metadata.kind == vd.DegradationKind.EXACT
    assert sel.metadata.requested_epoch_j2000_s == float(t)
    assert list(sel.ionex.map_epochs_j2000_s) == list(grid.map_epochs_j2000_s)
    assert repr(sel) == "IonexSelection(kind=DegradationKind.EXACT, staleness_s=0)"


def test_ionex_diurnal_shift_to_the_next_day(vd, grid, grid2020):
    first = int(grid.map_epochs_j2000_s[0])
    noon_next = first + DAY + DAY // 2
    sel = vd.select_ionex([grid, grid2020], noon_next)
    m = sel.metadata
    assert m.kind == vd.DegradationKind.DIURNAL_SHIFT
    assert (m.requested_epoch_j2000_s, m.source_epoch_j2000_s) == (float(noon_next), float(noon_next - DAY))
    assert (m.staleness_s, m.staleness_days) == (86400.0, 1.0)
    shifted = sel.ionex
    assert list(shifted.map_epochs_j2000_s) == [int(e) + DAY for e in grid.map_epochs_j2000_s]
    args = (48.0, 11.0, 30.0, 45.0, noon_next, 1575.42e6)
    assert sel.slant_delay(*args) == shifted.slant_delay(*args)
    # The delay of the shifted product is the prior day's at the same time of day.
    assert sel.slant_delay(*args) == grid.slant_delay(48.0, 11.0, 30.0, 45.0, noon_next - DAY, 1575.42e6)
    instant = vd.ClockInstant.from_nanos(vd.TimeScale.UTC, noon_next * 10**9)
    assert sel.slant_delay_at_instant(48.0, 11.0, 30.0, 45.0, instant, 1575.42e6) == sel.slant_delay(*args)
    assert vd.select_ionex_at_instant([grid], instant).metadata.kind == vd.DegradationKind.DIURNAL_SHIFT


def test_ionex_four_days_later_is_beyond_the_default_cap(vd, grid, grid2020):
    noon_fourth = int(grid.map_epochs_j2000_s[0]) + 4 * DAY + DAY // 2
    with pytest.raises(vd.SelectionError) as info:
        vd.select_ionex([grid, grid2020], noon_fourth)
    d = info.value.detail
    assert d["kind"] == "beyond_staleness_cap"
    assert (d["staleness_s"], d["max_staleness_s"]) == (345600.0, 259200.0)
    assert d["source_epoch_j2000_s"] == float(noon_fourth - 345600)
    # A five-day cap accepts the four-day shift.
    sel = vd.select_ionex([grid, grid2020], noon_fourth, vd.StalenessPolicy.days(5))
    assert sel.metadata.staleness_days == 4.0


def test_ionex_range_refusal(vd, grid):
    with pytest.raises(vd.SelectionError) as info:
        vd.select_ionex_over_range([grid], 345000000, 344900000)
    d = info.value.detail
    assert d["kind"] == "invalid_range"
    assert (d["start_epoch_j2000_s"], d["end_epoch_j2000_s"]) == (345000000.0, 344900000.0)
    assert isinstance(d["start_epoch_j2000_s"], float)


def test_instant_forms_attach_their_detail(vd, grid):
    # An instant that does not reach a 64-bit UTC second.
    far = vd.ClockInstant.from_nanos(vd.TimeScale.TAI, 2**100)
    with pytest.raises(vd.SelectionError) as info:
        vd.select_ionex_at_instant([grid], far)
    e = info.value
    assert type(e.detail).__name__ == "IonexEpochErrorDetail"
    sd = e.selection_detail
    assert sd["kind"] == "ionex_epoch" and sd["message"] == str(e)
    assert list(sd["cause"]) == ["family", "kind", "scale", "message"]
    assert sd["cause"]["family"] == "IonexEpochError" and sd["cause"]["scale"] == "TAI"

    # A refusal for another reason leaves `detail` None.
    early = vd.ClockInstant.from_nanos(vd.TimeScale.UTC, 0)
    with pytest.raises(vd.SelectionError) as info:
        vd.select_ionex_over_instant_range([grid], early, early)
    assert info.value.detail is None
    assert info.value.selection_detail["kind"] == "no_prior_product"


def test_slant_delay_refusals(vd, grid):
    sel = vd.select_ionex([grid], int(grid.map_epochs_j2000_s[0]))
    t = int(grid.map_epochs_j2000_s[0])
    with pytest.raises(ValueError, match=r"^invalid frame value lat_rad: must be in \[-pi/2, pi/2\]$"):
        sel.slant_delay(91.0, 0.0, 0.0, 45.0, t, 1575.42e6)
    with pytest.raises(ValueError, match="^invalid frame value lon_rad: must be finite$"):
        sel.slant_delay(0.0, math.nan, 0.0, 45.0, t, 1575.42e6)
    with pytest.raises(ValueError, match="^invalid IONEX slant input: "):
        sel.slant_delay(0.0, 0.0, 0.0, 45.0, t, -1.0)
    with pytest.raises(vd.SolveError):
        sel.slant_delay(0.0, 0.0, 0.0, 45.0, t - DAY, 1575.42e6)


def test_registration_order_and_signatures(vd):
    names = ["DegradationKind", "StalenessMetadata", "StalenessPolicy", "IonexSelection", "Sp3Selection",
             "select_ionex", "select_ionex_over_range", "select_ionex_at_instant", "select_ionex_over_instant_range",
             "select_sp3", "select_sp3_over_range"]
    positions = [vd.__all__.index(n) for n in names]
    assert positions == list(range(positions[0], positions[0] + len(names)))
    assert vd.select_sp3.__text_signature__ == "(products, requested_epoch_j2000_s, policy=None)"
    assert vd.StalenessPolicy.__text_signature__ == "(max_staleness_s)"
    assert vd.Sp3Selection.__module__ == "veldrian._veldrian"
