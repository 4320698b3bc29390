"""SP3 merge option classes: construction, refusals with their attributes,
the enumeration classes and the representations."""

import math

import pytest


def test_defaults_and_repr(vd):
    o = vd.Sp3MergeOptions()
    assert repr(o) == ('Sp3MergeOptions(position_tolerance_m=0.5, clock_tolerance_s=0.000000005, min_agree=2, '
                       'combine="mean", precedence_scope="cell", outlier_reject=false, helmert=false, '
                       "provenance=None, verify_continuity=false)")
    assert (o.position_tolerance_m, o.clock_tolerance_s, o.min_agree, o.clock_min_common) == (0.5, 5e-9, 2, 5)
    assert o.combine == vd.Sp3MergeCombine.MEAN and o.precedence_scope == vd.Sp3MergePrecedenceScope.CELL
    assert (o.outlier_reject, o.target_epoch_interval_s, o.systems, o.asserted_frame_label_sets) == (None,) * 4
    assert (o.helmert, o.provenance, o.verify_continuity) == (False, None, None)


def test_every_field_reads_back(vd):
    o = vd.Sp3MergeOptions(
        position_tolerance_m=-0.0, clock_tolerance_s=1e-9, min_agree=3, clock_min_common=7, combine="precedence",
        precedence_scope=vd.Sp3MergePrecedenceScope.SATELLITE_ARC,
        outlier_reject=vd.Sp3OutlierRejectOptions(1.0, 2e-9), target_epoch_interval_s=0.3,
        systems=["g", "  Galileo ", "bds"], asserted_frame_label_sets=[[" IGS20 ", "ITRF2020"]], helmert=True,
        provenance="full", verify_continuity=vd.Sp3ContinuityOptions(orbit_class=None))
    assert math.copysign(1.0, o.position_tolerance_m) == 1.0
    assert o.combine == vd.Sp3MergeCombine.PRECEDENCE and o.combine.label == "precedence"
    assert repr(o.precedence_scope) == "Sp3MergePrecedenceScope.SATELLITE_ARC"
    assert repr(o.outlier_reject) == "Sp3OutlierRejectOptions(position_tolerance_m=1, clock_tolerance_s=0.000000002)"
    assert o.target_epoch_interval_s == 0.3
    assert o.systems == ["G", "E", "C"]
    assert o.asserted_frame_label_sets == [["IGS20", "ITRF2020"]]
    assert o.provenance == vd.Sp3ProvenanceMode.FULL and repr(o.provenance) == "Sp3ProvenanceMode.FULL"
    assert o.verify_continuity.orbit_class is None
    assert 'provenance=Some("full"), verify_continuity=true)' in repr(o)
    assert "outlier_reject=true, helmert=true" in repr(o)


@pytest.mark.parametrize(
    "kwargs, field, value",
    [
        ({"position_tolerance_m": math.nan}, "Position", "NaN"),
        ({"position_tolerance_m": math.inf}, "Position", "inf"),
        ({"position_tolerance_m": -1e-300}, "Position", "-1e-300"),
        ({"clock_tolerance_s": -1.0}, "Clock", "-1.0"),
    ],
)
def test_refused_tolerances(vd, kwargs, field, value):
    with pytest.raises(ValueError) as info:
        vd.Sp3MergeOptions(**kwargs)
    e = info.value
    assert str(e) == f"SP3 merge tolerance {field} must be finite and nonnegative"
    assert (e.kind, e.field, e.value, e.reason) == ("sp3_merge_tolerance", field, value, "not_finite_or_negative")


@pytest.mark.parametrize("kwargs, field", [({"position_tolerance_m": -1.0}, "OutlierPosition"),
                                           ({"clock_tolerance_s": math.nan}, "OutlierClock")])
def test_refused_outlier_tolerances(vd, kwargs, field):
    with pytest.raises(ValueError) as info:
        vd.Sp3OutlierRejectOptions(**kwargs)
    assert str(info.value) == f"SP3 merge tolerance {field} must be finite and nonnegative"
    assert info.value.field == field and info.value.kind == "sp3_merge_tolerance"


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"min_agree": 0, "provenance": "x", "systems": []}, "min_agree must be at least 1"),
        ({"clock_min_common": 0}, "clock_min_common must be at least 1"),
        ({"combine": "Mean"}, 'unknown SP3 merge combine "Mean"; expected "mean", "median", or "precedence"'),
        ({"precedence_scope": "arc"}, 'unknown SP3 precedence scope "arc"; expected "cell" or "satellite_arc"'),
        ({"provenance": "FULL"}, 'unknown SP3 merge provenance mode "FULL"; expected "summary" or "full"'),
        ({"systems": []}, "systems must not be empty"),
        ({"systems": ["G", " x "]}, 'unknown GNSS system "X"; expected one of G, R, E, C, J, I, S'),
        ({"asserted_frame_label_sets": [["IGS20"]]}, "asserted_frame_label_sets[0] must contain at least two labels"),
        ({"asserted_frame_label_sets": [["a", "b"], ["IGS20", "   "]]},
         "asserted_frame_label_sets[1] contains an empty label"),
    ],
)
def test_refused_values(vd, kwargs, message):
    with pytest.raises(ValueError) as info:
        vd.Sp3MergeOptions(**kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "kwargs, name",
    [({"systems": "G"}, "systems"), ({"combine": 0}, "combine"), ({"outlier_reject": 1.0}, "outlier_reject"),
     ({"verify_continuity": {}}, "verify_continuity"), ({"min_agree": 1.5}, "min_agree"),
     ({"asserted_frame_label_sets": ["ab"]}, "asserted_frame_label_sets")],
)
def test_argument_types(vd, kwargs, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        vd.Sp3MergeOptions(**kwargs)
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        vd.Sp3MergeOptions(systems="G")


def test_equal_labels_pass_here(vd):
    # Two equal labels form a one-label set in the core, which the merge
    # refuses; the options class keeps them as given.
    assert vd.Sp3MergeOptions(asserted_frame_label_sets=[["IGS20", "IGS20"]]).asserted_frame_label_sets == [
        ["IGS20", "IGS20"]]


def test_enumerations(vd):
    assert vd.Sp3MergeCombine.MEAN == 0 and int(vd.Sp3MergeCombine.MEDIAN) == 1
    assert vd.Sp3MergeCombine.MEDIAN.label == "median" and vd.Sp3ProvenanceMode.SUMMARY.label == "summary"
    assert vd.Sp3MergePrecedenceScope.SATELLITE_ARC.label == "satellite_arc"
    assert vd.Sp3MergeCombine.MEAN != vd.Sp3MergeCombine.MEDIAN
    with pytest.raises(TypeError):
        vd.Sp3MergeCombine.MEAN < vd.Sp3MergeCombine.MEDIAN
    a = vd.Sp3MergeOptions(combine=vd.Sp3MergeCombine.PRECEDENCE)
    b = vd.Sp3MergeOptions(combine="precedence")
    assert a.combine == b.combine == 2
    assert vd.Sp3MergeOptions(provenance=vd.Sp3ProvenanceMode.SUMMARY).provenance == vd.Sp3ProvenanceMode.SUMMARY


def test_signatures(vd):
    assert vd.Sp3MergeOptions.__text_signature__ == (
        "(position_tolerance_m=0.5, clock_tolerance_s=5.0e-9, min_agree=2, clock_min_common=5, combine=..., "
        "precedence_scope=..., outlier_reject=None, target_epoch_interval_s=None, systems=None, "
        "asserted_frame_label_sets=None, helmert=False, provenance=None, verify_continuity=None)")
    assert vd.Sp3OutlierRejectOptions.__text_signature__ == "(position_tolerance_m=0.5, clock_tolerance_s=5.0e-9)"
    assert vd.Sp3MergeCombine.__doc__ == "How agreeing SP3 sources are combined in `merge_sp3`."
