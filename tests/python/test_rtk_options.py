"""The RTK measurement model and the solver option classes."""

import pytest


def test_measurement_model(vd):
    m = vd.RtkMeasurementModel(0.3, 0.003)
    assert (m.code_sigma_m, m.phase_sigma_m, m.sagnac, m.elevation_weighting) == (0.3, 0.003, True, False)
    assert m.stochastic == vd.RtkStochasticModel.SIMPLE
    assert m.stochastic is not vd.RtkStochasticModel.SIMPLE
    assert repr(m) == 'RtkMeasurementModel(code_sigma_m=0.300, phase_sigma_m=0.00300, stochastic="simple")'
    assert vd.RtkMeasurementModel.__init__.__text_signature__ == (
        "(self, code_sigma_m, phase_sigma_m, sagnac=True, stochastic=..., elevation_weighting=False)"
    )


@pytest.mark.parametrize(
    "stochastic, weighting, want_rtklib, want_weighting",
    [
        ("rtklib", True, True, False),  # the flag is dropped under RTKLIB
        ("simple", True, False, True),
        ("SIMPLE_MEMBER", True, False, True),
        ("RTKLIB_MEMBER", False, True, False),
    ],
)
def test_weighting_state(vd, stochastic, weighting, want_rtklib, want_weighting):
    if stochastic.endswith("_MEMBER"):
        stochastic = getattr(vd.RtkStochasticModel, stochastic.removesuffix("_MEMBER"))
    m = vd.RtkMeasurementModel(1.0, 0.01, sagnac=False, stochastic=stochastic, elevation_weighting=weighting)
    assert m.sagnac is False
    assert m.stochastic == (vd.RtkStochasticModel.RTKLIB if want_rtklib else vd.RtkStochasticModel.SIMPLE)
    assert m.elevation_weighting is want_weighting
    assert repr(m).endswith('stochastic="rtklib")' if want_rtklib else 'stochastic="simple")')


@pytest.mark.parametrize("text", ["RTKLIB", "", "rtk\nlib"])
def test_unknown_stochastic_text(vd, text):
    escaped = text.replace("\n", "\\n")
    with pytest.raises(ValueError) as e:
        vd.RtkMeasurementModel(0.3, 0.003, stochastic=text)
    assert str(e.value) == f'unknown stochastic model "{escaped}"; expected "simple" or "rtklib"'


@pytest.mark.parametrize(
    "make, name",
    [
        (lambda vd: vd.RtkMeasurementModel(0.3, 0.003, stochastic=1), "stochastic"),
        (lambda vd: vd.RtkMeasurementModel(None, 0.003), "code_sigma_m"),
        (lambda vd: vd.RtkMeasurementModel(0.3, 0.003, sagnac=None), "sagnac"),
        (lambda vd: vd.RtkFloatOptions(max_iterations=2.5), "max_iterations"),
        (lambda vd: vd.RtkFixedOptions(ratio_threshold="3"), "ratio_threshold"),
        (lambda vd: vd.RtkResidualValidationOptions(max_exclusions=None), "max_exclusions"),
    ],
)
def test_argument_errors_name_the_argument(vd, make, name):
    with pytest.raises(TypeError, match=name):
        make(vd)


@pytest.mark.parametrize(
    "make",
    [
        lambda vd: vd.RtkFloatOptions(max_iterations=-1),
        lambda vd: vd.RtkFixedOptions(partial_min_ambiguities=-1),
        lambda vd: vd.RtkResidualValidationOptions(max_exclusions=-1),
    ],
)
def test_negative_counts_overflow(vd, make):
    with pytest.raises(OverflowError):
        make(vd)


def test_option_defaults_and_reprs(vd):
    f = vd.RtkFloatOptions()
    assert (f.position_tol_m, f.ambiguity_tol_m, f.max_iterations) == (
        vd.RTK_DEFAULT_POSITION_TOL_M,
        vd.RTK_DEFAULT_AMBIGUITY_TOL_M,
        vd.RTK_DEFAULT_MAX_ITERATIONS,
    )
    assert repr(f) == "RtkFloatOptions(position_tol_m=1.000e-4, ambiguity_tol_m=1.000e-4, max_iterations=10)"
    assert repr(vd.RtkFloatOptions(2.5, 1e-3, 3)) == (
        "RtkFloatOptions(position_tol_m=2.500e0, ambiguity_tol_m=1.000e-3, max_iterations=3)"
    )
    x = vd.RtkFixedOptions()
    assert (x.ratio_threshold, x.partial_min_ambiguities, x.partial_ambiguity_resolution) == (
        vd.RTK_DEFAULT_RATIO_THRESHOLD,
        vd.RTK_DEFAULT_PARTIAL_MIN_AMBIGUITIES,
        True,
    )
    assert repr(x) == "RtkFixedOptions(ratio_threshold=3.000, partial_ambiguity_resolution=true)"
    x = vd.RtkFixedOptions(1e-3, 2e-3, 7, 2.5, False, 5)
    assert (x.position_tol_m, x.ambiguity_tol_m, x.max_iterations) == (1e-3, 2e-3, 7)
    assert repr(x) == "RtkFixedOptions(ratio_threshold=2.500, partial_ambiguity_resolution=false)"
    r = vd.RtkResidualValidationOptions()
    assert (r.threshold_sigma, r.max_exclusions) == (None, 0)
    assert repr(r) == "RtkResidualValidationOptions(threshold_sigma=None, max_exclusions=0)"
    r = vd.RtkResidualValidationOptions(threshold_sigma=4, max_exclusions=2)
    assert r.threshold_sigma == 4.0 and isinstance(r.threshold_sigma, float)
    assert repr(r) == "RtkResidualValidationOptions(threshold_sigma=Some(4.0), max_exclusions=2)"
    assert repr(vd.RtkResidualValidationOptions(1e-5)).startswith("RtkResidualValidationOptions(threshold_sigma=Some(1e-5)")


@pytest.mark.parametrize(
    "cls, attr", [("RtkMeasurementModel", "code_sigma_m"), ("RtkFixedOptions", "ratio_threshold")]
)
def test_read_only(vd, cls, attr):
    obj = vd.RtkMeasurementModel(0.3, 0.003) if cls == "RtkMeasurementModel" else vd.RtkFixedOptions()
    with pytest.raises(AttributeError):
        setattr(obj, attr, 1.0)


# These two constructors already name the argument for a text or None base;
# three numbers of the wrong length are the same argument's fault and say so
# the same way (the kit's nameless ValueError is for every other caller).
@pytest.mark.parametrize("value, detail", [
    ([1.0, 2.0], "expected a sequence of length 3 (got 2)"),
    ((1.0, 2.0, 3.0, 4.0), "expected a sequence of length 3 (got 4)"),
    ("1.0", "Can't extract `str` to `Vec`"),
    (None, "'NoneType' object cannot be converted to 'Sequence'"),
], ids=["two", "four", "text", "None"])
@pytest.mark.parametrize("make, name", [
    (lambda vd, v: vd.RtkWideLaneArcConfig(v, vd.RtkWideLaneOptions(2, 0.5)), "base"),
    (lambda vd, v: vd.RtkIonosphereFreeArcConfig(v), "base"),
    (lambda vd, v: vd.RtkIonosphereFreeArcConfig([1.0, 2.0, 3.0], initial_baseline_m=v), "initial_baseline_m"),
], ids=["wide lane base", "ionosphere-free base", "ionosphere-free initial baseline"])
def test_three_number_arguments_of_the_wrong_kind_name_the_argument(vd, make, name, value, detail):
    with pytest.raises(TypeError) as info:
        make(vd, value)
    assert str(info.value) == f"argument '{name}': {detail}"
