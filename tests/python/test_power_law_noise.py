"""Power-law noise identification from Python: a synthetic white-FM clock,
the options, enumerations and result classes, and the refusals."""

import math
import random

import numpy as np
import pytest


@pytest.fixture(scope="module")
def white_fm(vd):
    rng = random.Random(3)
    y = np.array([rng.gauss(0.0, 1e-11) for _ in range(4096)])
    series = vd.AllanSeries.fractional_frequency(y)
    got = vd.compute_allan_deviations(
        vd.AllanInput(series, 1.0, vd.AllanOptions(vd.AllanEstimatorSet(True, False, True, False, False)))
    )
    return got.adev, got.mdev


def test_white_fm_is_found_and_fitted(vd, white_fm):
    adev, mdev = white_fm
    fit = vd.fit_power_law_noise(adev, mdev)
    octaves = fit.dominant_per_octave
    assert len(octaves) == 11
    assert all(o.point_count == 2 for o in octaves)
    assert [o.tau_start_s for o in octaves] == [float(2**k) for k in range(11)]
    assert [o.tau_end_s for o in octaves] == [float(2 ** (k + 1)) for k in range(11)]
    assert len(fit.regions) == 1
    region = fit.regions[0]
    assert region.noise_type == vd.PowerLawNoiseType.WHITE_FM
    # The octave at 16-32 s joins the region: its MDEV slope lies 0.111
    # from -0.5, inside the 0.125 tolerance (0.014 to spare).
    assert (region.tau_start_s, region.tau_end_s, region.octave_count, region.point_count) == (2.0, 32.0, 4, 5)
    # h0 = 2 sigma^2 tau0 = 2e-22 for the generating process.
    assert region.coefficient == pytest.approx(1.94e-22, rel=5e-3)
    coefficients = fit.coefficients
    assert coefficients[2] == region.coefficient
    assert np.isnan(coefficients[[0, 1, 3, 4]]).all()
    assert repr(fit) == "PowerLawNoiseFit(octaves=11, regions=1)"
    assert repr(region) == "PowerLawNoiseRegion(noise_type=white_fm, tau_start_s=2, tau_end_s=32)"
    white = [o for o in octaves if o.dominance.kind == "dominant"]
    assert [o.tau_start_s for o in white] == [2.0, 4.0, 8.0, 16.0]
    assert all(abs(o.mdev_slope + 0.5) <= 0.125 for o in white)
    assert region.mean_slope == pytest.approx(sum(o.adev_slope for o in white) / 4, rel=1e-12)
    # Below 2 s the MDEV slope sits just beyond both phase and FM targets.
    assert octaves[0].dominance.kind == "ambiguous"
    assert octaves[-1].dominance.flag == vd.PowerLawOctaveFlag.MISSING_MODIFIED_ALLAN
    assert repr(octaves[0]) == "PowerLawOctave(tau_start_s=1, tau_end_s=2, point_count=2)"


def test_repeated_and_falling_taus_are_refused(vd, white_fm):
    adev, mdev = white_fm
    x = vd.AllanSeries.phase_seconds(np.cumsum(np.arange(40.0)))
    repeated = vd.overlapping_adev(x, 1.0, [1, 1])
    with pytest.raises(ValueError) as info:
        vd.fit_power_law_noise(repeated, mdev)
    assert str(info.value) == "invalid ADEV curve: tau values must be strictly increasing"
    assert type(info.value) is ValueError
    with pytest.raises(ValueError, match="^invalid MDEV curve: tau values must be strictly increasing$"):
        vd.fit_power_law_noise(adev, vd.modified_adev(x, 1.0, [2, 1]))


def test_zero_deviation_octaves_are_degenerate(vd):
    line = vd.AllanSeries.phase_seconds(np.arange(100.0))
    adev = vd.overlapping_adev(line, 1.0, [1, 2, 4])
    fit = vd.fit_power_law_noise(adev, vd.modified_adev(line, 1.0, [1, 2]))
    assert [o.dominance.flag for o in fit.dominant_per_octave] == [vd.PowerLawOctaveFlag.DEGENERATE_DEVIATION] * 2
    o = fit.dominant_per_octave[0]
    assert (o.adev_slope, o.mdev_slope, o.slope_scatter) == (None, None, None)
    assert fit.regions == []


def test_decade_grid_is_under_sampled(vd, white_fm):
    x = vd.AllanSeries.fractional_frequency(np.sin(np.arange(400.0)))
    adev = vd.allan_deviation(x, 1.0, [1, 10, 100])
    fit = vd.fit_power_law_noise(adev, adev)
    assert len(fit.dominant_per_octave) == 3
    for o in fit.dominant_per_octave:
        d = o.dominance
        assert (d.kind, d.noise_type, d.flag) == ("flagged", None, vd.PowerLawOctaveFlag.UNDER_SAMPLED)
        assert o.tau_start_s == o.tau_end_s and o.point_count == 1
        assert repr(d) == "PowerLawOctaveDominance(kind='flagged', flag=under_sampled)"
    assert np.isnan(fit.coefficients).all()


@pytest.mark.parametrize(
    "kwargs, text",
    [
        ({"slope_tolerance": 0.0}, "invalid power-law option slope_tolerance: must be finite and positive"),
        ({"slope_tolerance": -1.0}, "invalid power-law option slope_tolerance: must be finite and positive"),
        ({"min_points_per_octave": 1, "slope_tolerance": 0.0}, "invalid power-law option min_points_per_octave: must be at least 2"),
        ({"scatter_tolerance": math.nan}, "invalid power-law option scatter_tolerance: must be finite and nonnegative"),
        ({"basic_tau_s": math.inf}, "invalid power-law option basic_tau_s: must be finite and positive"),
        ({"measurement_bandwidth_hz": -2.0}, "invalid power-law option measurement_bandwidth_hz: must be finite and positive"),
    ],
)
def test_options_are_judged_by_the_fit(vd, white_fm, kwargs, text):
    options = vd.PowerLawNoiseOptions(**kwargs)
    with pytest.raises(ValueError, match="^" + text + "$"):
        vd.fit_power_law_noise(*white_fm, options)


def test_options(vd, white_fm):
    default = vd.PowerLawNoiseOptions()
    assert (default.basic_tau_s, default.measurement_bandwidth_hz, default.min_points_per_octave,
            default.slope_tolerance, default.scatter_tolerance) == (1.0, 0.5, 2, 0.125, 0.125)
    assert vd.PowerLawNoiseOptions(basic_tau_s=2.0).measurement_bandwidth_hz == 0.25
    nyquist = vd.PowerLawNoiseOptions.sampled_at_nyquist(0.1)
    assert (nyquist.measurement_bandwidth_hz, nyquist.min_points_per_octave) == (5.0, 2)
    assert repr(vd.PowerLawNoiseOptions(4.0, 1e-7)) == "PowerLawNoiseOptions(basic_tau_s=4, measurement_bandwidth_hz=0.0000001)"
    assert vd.PowerLawNoiseOptions(scatter_tolerance=-0.0).scatter_tolerance == 0.0
    assert len(vd.fit_power_law_noise(*white_fm, vd.PowerLawNoiseOptions(scatter_tolerance=-0.0)).dominant_per_octave) == 11
    with pytest.raises(TypeError, match="argument 'basic_tau_s'"):
        vd.PowerLawNoiseOptions(basic_tau_s=None)
    with pytest.raises(OverflowError):
        vd.PowerLawNoiseOptions(min_points_per_octave=-1)
    with pytest.raises(TypeError, match="argument 'min_points_per_octave'"):
        vd.PowerLawNoiseOptions(min_points_per_octave=2.0)
    assert vd.PowerLawNoiseOptions.__text_signature__ == (
        "(basic_tau_s=1.0, measurement_bandwidth_hz=None, min_points_per_octave=None, slope_tolerance=None, "
        "scatter_tolerance=None)"
    )


@pytest.mark.parametrize(
    "member, index, label, adev, mdev, exponent",
    [
        ("RANDOM_WALK_FM", 0, "random_walk_fm", 0.5, 0.5, 1),
        ("FLICKER_FM", 1, "flicker_fm", 0.0, 0.0, 0),
        ("WHITE_FM", 2, "white_fm", -0.5, -0.5, -1),
        ("FLICKER_PM", 3, "flicker_pm", -1.0, -1.0, -2),
        ("WHITE_PM", 4, "white_pm", -1.0, -1.5, -2),
    ],
)
def test_noise_types(vd, member, index, label, adev, mdev, exponent):
    t = getattr(vd.PowerLawNoiseType, member)
    assert (int(t), t.label, t.alpha, t.coefficient_index) == (index, label, index - 2, index)
    assert repr(t) == "PowerLawNoiseType." + member
    assert vd.allan_deviation_power_law_slope(t) == adev
    assert vd.modified_allan_deviation_power_law_slope(t) == mdev
    assert vd.allan_variance_power_law_tau_exponent(t) == exponent


def test_enumeration_comparisons_and_refusals(vd, white_fm):
    assert vd.PowerLawNoiseType.WHITE_FM == 2
    assert vd.PowerLawNoiseType.WHITE_FM != vd.PowerLawOctaveFlag.MISSING_MODIFIED_ALLAN
    with pytest.raises(TypeError):
        vd.PowerLawNoiseType.WHITE_FM < 3
    assert repr(vd.PowerLawOctaveFlag.DEGENERATE_DEVIATION) == "PowerLawOctaveFlag.DEGENERATE_DEVIATION"
    assert vd.PowerLawOctaveFlag.MISSING_MODIFIED_ALLAN.label == "missing_modified_allan"
    with pytest.raises(TypeError, match="argument 'noise_type'"):
        vd.allan_deviation_power_law_slope(2)
    with pytest.raises(TypeError, match="argument 'mdev'"):
        vd.fit_power_law_noise(white_fm[0], None)
    with pytest.raises(TypeError, match="argument 'options'"):
        vd.fit_power_law_noise(*white_fm, vd.AllanOptions())
    for name in ("PowerLawNoiseType", "PowerLawOctaveFlag", "PowerLawOctaveDominance", "PowerLawOctave",
                 "PowerLawNoiseRegion", "PowerLawNoiseFit"):
        with pytest.raises(TypeError, match="^No constructor defined for " + name):
            getattr(vd, name)()


def test_results_are_fresh_objects(vd, white_fm):
    fit = vd.fit_power_law_noise(*white_fm)
    a = fit.coefficients
    a[:] = 0.0
    assert np.isnan(fit.coefficients[0])
    assert fit.dominant_per_octave is not fit.dominant_per_octave
    dominant = fit.regions[0]
    assert dominant.noise_type is not fit.regions[0].noise_type
    d = fit.dominant_per_octave[1].dominance
    assert (d.kind, d.flag) == ("dominant", None)
    assert repr(d) == "PowerLawOctaveDominance(kind='dominant', noise_type=white_fm)"
