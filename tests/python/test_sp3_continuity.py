"""SP3 continuity from Python: Sp3.check_continuity and continuity_verdict,
the continuity options, defects and interpolation nodes of the products
module, on real products and on generated ones with known defects."""

import math

import pytest

from sp3_synthetic import T0, orbit_m, sp3_text

STEP = 300.0


def spliced(vd, n=41, at=20, jump_m=5.0, sat="G01"):
    """A clean 5-minute product with one sample of `sat` moved by `jump_m`."""

    def position(s, k, t):
        p = orbit_m(t, int(s[1:]) * 0.3)
        return (p[0] + jump_m, p[1], p[2]) if (s == sat and k == at) else p

    return vd.load_sp3(sp3_text([STEP * k for k in range(n)], position=position))


# ---------------------------------------------------------------- real products


def test_fifteen_minute_product_has_arc_end_hold_out_defects(vd, fixtures_dir):
    product = vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")
    report = product.check_continuity()
    defects = report["defects"]
    # With the default 1 m tolerance the 15-min day's arc ends, predicted from
    # nodes 30 min apart, miss by 1.0 to 3.8 m.
    assert len(defects) == 28
    assert {d["kind"] for d in defects} == {"hold_out_residual"}
    axis = list(product.epochs_j2000_seconds)
    assert {axis.index(d["epoch_j2000_s"]) for d in defects} == {1, 2, 93, 94}
    assert all(1.0 < d["residual_m"] < 3.9 for d in defects)
    assert report["attested"] is False and report["pairs_checked"] > 0


def test_five_minute_product_is_attested(vd, fixtures_dir):
    product = vd.load_sp3(fixtures_dir / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3")
    report = product.check_continuity()
    assert report["attested"] is True and report["defects"] == []
    assert report["residuals_checked"] > 0
    tight = product.check_continuity(residual_tolerance_m=0.02)
    assert tight["attested"] is True


@pytest.mark.parametrize("name", ["com19402.sp3", None])
def test_products_without_series_check_without_error(vd, fixtures_dir, name):
    product = vd.load_sp3(fixtures_dir / "sp3" / name) if name else vd.load_sp3(sp3_text([]))
    report = product.check_continuity()
    assert report["pairs_checked"] == 0 and report["residuals_checked"] == 0
    assert {d["kind"] for d in report["defects"]} <= {"single_sample_series"}


# ---------------------------------------------------------------- generated products


def test_clean_series_counts(vd):
    product = vd.load_sp3(sp3_text([STEP * k for k in range(21)]))
    report = product.check_continuity()
    assert report == {"attested": True, "defects": [], "pairs_checked": 40, "residuals_checked": 20,
                      "residuals_skipped": 18}
    off = product.check_continuity(orbit_class=None, residual_tolerance_m=None)
    assert off == {"attested": True, "defects": [], "pairs_checked": 0, "residuals_checked": 0,
                   "residuals_skipped": 0}


def test_sub_second_samples_stay_distinct(vd):
    product = vd.load_sp3(sp3_text([0.25 * k for k in range(30)], interval=0.25))
    report = product.check_continuity()
    assert not [d for d in report["defects"] if d["kind"] == "duplicate_epoch"]
    assert report["pairs_checked"] == 2 * 29


def test_splice_is_found_and_decided_per_window(vd):
    product = spliced(vd, n=81, at=60)
    report = product.check_continuity()
    assert report["defects"] and {d["kind"] for d in report["defects"]} == {"hold_out_residual"}
    assert {d["satellite"] for d in report["defects"]} == {"G01"}
    (d,) = [d for d in report["defects"] if d["epoch_j2000_s"] == T0 + 60 * STEP]
    assert d["from_j2000_s"] == d["preceding_j2000_s"] == T0 + 59 * STEP
    assert d["magnitude"] == d["residual_m"] > 1.0 and d["bound"] == d["tolerance_m"] == 1.0
    assert len(d["node_epochs_j2000_s"]) == 11
    assert list(d)[:6] == ["kind", "satellite", "from_j2000_s", "to_j2000_s", "magnitude", "bound"]

    near = product.continuity_verdict(T0 + 60 * STEP, T0 + 60 * STEP)
    assert near["decision"] == "refuse" and near["accepted"] is False
    assert near["influencing_defects"] and near["all_defects"] == report["defects"]
    assert near["influencing_splices"] == [] and near["all_splices"] == []
    # The first hour's stencils reach no node the splice disturbed.
    far = product.continuity_verdict(T0, T0 + STEP)
    assert far["decision"] == "accept" and far["accepted"] is True and far["influencing_defects"] == []


def test_speed_gate_catches_gross_corruption(vd):
    product = spliced(vd, jump_m=5.0e6)
    kinds = [d["kind"] for d in product.check_continuity(residual_tolerance_m=None)["defects"]]
    assert kinds == ["speed_bound", "speed_bound"]
    (first, _) = product.check_continuity(residual_tolerance_m=None)["defects"]
    assert first["bound_m_s"] == vd.sp3_orbit_class_speed_bound_m_s("meo_gnss")
    assert first["implied_speed_m_s"] == first["displacement_m"] / first["interval_s"] == first["magnitude"]
    assert product.check_continuity(orbit_class=None, residual_tolerance_m=None)["defects"] == []


def test_single_sample_series_dict(vd):
    sats = ("G01", "G02")

    def position(s, k, t):
        return (0.0, 0.0, 0.0) if (s == "G02" and k > 0) else orbit_m(t, int(s[1:]) * 0.3)

    product = vd.load_sp3(sp3_text([0.0, STEP, 2 * STEP], sats=sats, position=position))
    lone = [d for d in product.check_continuity()["defects"] if d["satellite"] == "G02"]
    assert lone == [{"kind": "single_sample_series", "satellite": "G02", "from_j2000_s": None,
                     "to_j2000_s": None, "magnitude": None, "bound": None}]
    # It concerns every window.
    assert product.continuity_verdict(T0 + 1e6, T0 + 1e6)["decision"] == "refuse"


# ---------------------------------------------------------------- options and refusals


@pytest.mark.parametrize(
    "kwargs, message, attrs",
    [
        ({"orbit_class": "MEO_GNSS"}, "unknown orbit class: MEO_GNSS", None),
        ({"residual_tolerance_m": -1.0}, "continuity residual_tolerance_m -1 is refused: it is negative",
         ("residual_tolerance_m", "-1.0", "Negative")),
        ({"residual_tolerance_m": math.nan}, "continuity residual_tolerance_m NaN is refused: it is not finite",
         ("residual_tolerance_m", "NaN", "NotFinite")),
        ({"residual_tolerance_m": math.inf}, "continuity residual_tolerance_m inf is refused: it is not finite",
         ("residual_tolerance_m", "inf", "NotFinite")),
        ({"gap_threshold_factor": 1.0}, "invalid input: gap_threshold_factor must be finite and greater than 1.0",
         None),
    ],
)
def test_refused_options(vd, kwargs, message, attrs):
    product = vd.load_sp3(sp3_text([0.0, STEP]))
    calls = [lambda: product.check_continuity(**kwargs), lambda: product.continuity_verdict(T0, T0, **kwargs),
             lambda: vd.Sp3ContinuityOptions(**kwargs)]
    for call in calls:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == message
        if attrs:
            assert (info.value.kind, info.value.field, info.value.value, info.value.reason) == (
                "continuity_options", *attrs)


def test_accepted_edge_options(vd):
    product = vd.load_sp3(sp3_text([0.0, STEP]))
    assert product.check_continuity(residual_tolerance_m=-0.0, gap_threshold_factor=1.0000001)["attested"]
    with pytest.raises(TypeError, match="orbit_class"):
        product.check_continuity(orbit_class=3)


@pytest.mark.parametrize(
    "window, message",
    [
        ((10.0, 5.0), "invalid input: SP3 continuity window start must not follow its end"),
        ((math.inf, 5.0), "invalid input: SP3 continuity window endpoints must be finite"),
        ((0.0, math.nan), "invalid input: SP3 continuity window endpoints must be finite"),
    ],
)
def test_refused_windows(vd, window, message):
    product = vd.load_sp3(sp3_text([0.0, STEP]))
    with pytest.raises(ValueError) as info:
        product.continuity_verdict(*window)
    assert str(info.value) == message
    nodes = vd.Sp3InterpolationNodes.for_sp3(product)
    with pytest.raises(ValueError) as info:
        nodes.selected_nodes("G01", *window)
    assert str(info.value) == message


def test_continuity_options_class(vd):
    default = vd.Sp3ContinuityOptions()
    assert (default.orbit_class, default.residual_tolerance_m, default.gap_threshold_factor) == ("meo_gnss", 1.0, None)
    assert repr(default) == ('Sp3ContinuityOptions(orbit_class=Some("meo_gnss"), residual_tolerance_m=Some(1.0), '
                             "gap_threshold_factor=None)")
    off = vd.Sp3ContinuityOptions(orbit_class=None, residual_tolerance_m=None, gap_threshold_factor=2.0)
    assert repr(off) == "Sp3ContinuityOptions(orbit_class=None, residual_tolerance_m=None, gap_threshold_factor=Some(2.0))"
    assert default != vd.Sp3ContinuityOptions()  # identity only
    assert vd.Sp3ContinuityOptions.__text_signature__ == (
        "(orbit_class=..., residual_tolerance_m=..., gap_threshold_factor=None)")


def test_orbit_class_speed_bounds(vd):
    assert vd.sp3_orbit_class_speed_bound_m_s("leo") == 8336.772886126915
    assert vd.sp3_orbit_class_speed_bound_m_s("geosynchronous") == 6149.313714582271
    with pytest.raises(ValueError, match="unknown orbit class: Leo"):
        vd.sp3_orbit_class_speed_bound_m_s("Leo")


# ---------------------------------------------------------------- nodes and defect class


def test_interpolation_nodes(vd):
    product = vd.load_sp3(sp3_text([STEP * k for k in range(30)]))
    nodes = vd.Sp3InterpolationNodes.for_sp3(product)
    axis = list(product.epochs_j2000_seconds)
    # One instant in the middle selects one 11-node stencil around it.
    mid = axis[15]
    one = nodes.selected_nodes("G01", mid, mid)
    start = axis.index(one[0])
    assert len(one) == 11 and mid in one and one == axis[start:start + 11]
    # The whole day selects every node; a window far away selects none.
    assert nodes.selected_nodes("G02", axis[0], axis[-1]) == axis
    assert nodes.selected_nodes("G02", axis[-1] + 1e5, axis[-1] + 2e5) == []
    assert nodes.selected_nodes("E05", axis[0], axis[-1]) == []
    assert nodes == vd.Sp3InterpolationNodes.for_sp3(product)
    assert nodes != vd.Sp3InterpolationNodes.for_sp3(product.with_interpolation_options(2.0))
    assert repr(nodes) == "Sp3InterpolationNodes(...)"
    with pytest.raises(ValueError, match='invalid satellite token "X99"'):
        nodes.selected_nodes("X99", mid, mid)
    with pytest.raises(TypeError, match="No constructor defined for Sp3InterpolationNodes"):
        vd.Sp3InterpolationNodes()


def test_defect_class_is_not_constructible(vd):
    with pytest.raises(TypeError, match="No constructor defined for Sp3ContinuityDefect"):
        vd.Sp3ContinuityDefect()


def test_signatures(vd):
    assert vd.Sp3.check_continuity.__text_signature__ == (
        '($self, orbit_class="meo_gnss", residual_tolerance_m=..., gap_threshold_factor=None)')
    assert vd.Sp3.continuity_verdict.__text_signature__ == (
        '($self, from_j2000_s, through_j2000_s, orbit_class="meo_gnss", residual_tolerance_m=..., '
        "gap_threshold_factor=None)")
    assert vd.Sp3InterpolationNodes.selected_nodes.__text_signature__ == (
        "($self, satellite, from_j2000_s, through_j2000_s)")
