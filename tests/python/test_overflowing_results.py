"""Finite arguments whose result leaves the doubles.

Where the library refuses the same quantity elsewhere (a non-finite anomaly
between the two halves of a chained conversion, a non-finite CFAR
multiplier or threshold, a non-finite NIS of the track filter), the
function refuses it too, with the same message. Where a function refuses a
non-finite argument, a finite one that carries a derived quantity (dt n,
1/dt, sigma squared, a ratio, a product) past the doubles is refused with
that argument's message. Where nothing does, the formula's value stands and
the doc says so; NaN the function lets through still passes.
"""

import math

import numpy as np
import pytest

STATION = (37.4, -122.2, 0.05)
L1 = 1575.42e6
SQUARE = [(10.0, 0.0), (-10.0, 0.0), (0.0, 10.0), (0.0, -10.0)]


def refused(error, message):
    return ("refused", error, message)


def epoch(vd):
    return vd.Instant.from_utc(2021, 4, 28, 19, 0, 0.0)


def link(vd, velocity, frequency_hz=None):
    """A satellite 20000 km from the station along the Earth-fixed direction
    of `velocity`, so that the range rate is about its magnitude."""
    stamps = np.full(3, epoch(vd).unix_micros, dtype=np.int64)
    rotation = vd.gcrs_to_itrs(np.eye(3), stamps, skyfield_compat=False).T
    station = vd.geodetic_to_ecef(np.array([STATION]))[0]
    velocity = np.asarray(velocity, dtype=float)
    direction = rotation @ (velocity / np.abs(velocity).max())
    position = rotation.T @ (station + 20000.0 * direction / np.linalg.norm(direction))
    if frequency_hz is None:
        return vd.range_rate_and_ratio(position, velocity, *STATION, epoch(vd))
    return vd.doppler_shift(position, velocity, *STATION, epoch(vd), frequency_hz)


def square(vd):
    return [vd.Sensor(list(p), None) for p in SQUARE]


def gains(vd):
    return vd.AlphaBetaGains(0.5, 0.1)


STATION_ECEF_M = np.array([4.0e6, 3.0e6, 3.5e6])


@pytest.mark.parametrize(
    ("call", "expected"),
    [
        # An eccentricity near the largest double: sqrt((e - 1)(e + 1)) overflows.
        (lambda vd: vd.eccentric_to_true(0.0, 1e308), refused(ValueError, "non-finite input true_anom")),
        (lambda vd: vd.mean_to_true(0.0, 1e308), refused(ValueError, "non-finite input true_anom")),
        (lambda vd: vd.true_to_eccentric(0.5, 1e308), refused(ValueError, "non-finite input ecc_anom")),
        (lambda vd: vd.true_to_mean(0.5, 1e308), refused(ValueError, "non-finite input ecc_anom")),
        (lambda vd: vd.eccentric_to_mean(10.0, 1e308), refused(ValueError, "non-finite input mean_anom")),
        (lambda vd: vd.solve_kepler(1.7e308, 1.0), refused(ValueError, "non-finite input ecc_anom")),
        (lambda vd: vd.mean_to_eccentric(1.7e308, 1.0), refused(ValueError, "non-finite input ecc_anom")),
        (lambda vd: vd.true_to_eccentric(0.5, 1e150), math.asinh(math.tan(0.5))),
        # Probability 0 is outside (0,1) as the message says; a positive one
        # too small for its root to stay normal has no finite multiplier.
        (lambda vd: vd.cfar_ca_multiplier_from_pfa(16, 0.0),
         refused("PrimitiveError", "invalid input false_alarm_probability: must be in (0,1)")),
        (lambda vd: vd.cfar_ca_threshold(1, 0.0, 2.0),
         refused("PrimitiveError", "invalid input false_alarm_probability: must be in (0,1)")),
        (lambda vd: vd.cfar_ca_multiplier_from_pfa(1, 1e-320),
         refused("PrimitiveError", "invalid input multiplier: not finite")),
        (lambda vd: vd.cfar_ca_threshold(16, 1e-6, 1e308),
         refused("PrimitiveError", "invalid input threshold: not finite")),
        (lambda vd: vd.cfar_ca_multiplier_from_pfa(16, 5e-324), 16 * (1 / 5e-324 ** (1 / 16) - 1)),
        (lambda vd: vd.nis(1e300, 4.0), refused("PrimitiveError", "invalid input nis: not finite")),
        (lambda vd: vd.nis_statistic(-1e300, 4.0), refused("PrimitiveError", "invalid input nis: not finite")),
        (lambda vd: vd.nis_gate_test(1e300, 4.0, 1, 0.95), refused("PrimitiveError", "invalid input nis: not finite")),
        # Nothing refuses a bias variance: the formula's value stands.
        (lambda vd: vd.gauss_markov_bias_variance_increment(1e300, 0.0, 100.0), math.nan),
        (lambda vd: vd.gauss_markov_bias_variance_increment(1e300, 1.0, 100.0), math.inf),
        # The CW angle n dt or an entry of the matrix: the position rows grow
        # with dt, the rate rows with n.
        (lambda vd: vd.cw_stm(0.0011, 1e308), refused(ValueError, "invalid input for dt: must be finite")),
        (lambda vd: vd.cw_stm(1e200, 1e200), refused(ValueError, "invalid input for dt: must be finite")),
        (lambda vd: vd.cw_stm(1e308, 1.0), refused(ValueError, "invalid input for n: must be finite and positive")),
        (lambda vd: vd.cw_propagate(vd.CartesianState(0.0, [1.0, 0.0, 0.0], [0.0, 0.0, 0.0]), 0.0011, 1e308),
         refused(ValueError, "invalid input for dt: must be finite")),
        # The range in reference ranges, either way out of the doubles.
        (lambda vd: vd.satellite_visual_magnitude(5e-324, 0.0, 4.0),
         refused(ValueError, "invalid observation input range_km: not positive")),
        (lambda vd: vd.satellite_visual_magnitude(1e10, 0.0, 4.0, 1e-320),
         refused(ValueError, "invalid observation input range_km: not finite")),
        (lambda vd: vd.satellite_visual_magnitude(1e-300, 0.0, 4.0), 4.0 + 5.0 * math.log10(1e-303)),
        # Alpha-beta: dt times the rate, the rate gain beta / dt, the innovation.
        (lambda vd: vd.alpha_beta_predict(vd.AlphaBetaState(1.0, 2.0), 1e308),
         refused("PrimitiveError", "invalid input dt: not finite")),
        (lambda vd: vd.alpha_beta_predict(vd.AlphaBetaState(math.nan, 2.0), 1.0).level, math.nan),
        (lambda vd: vd.alpha_beta_apply_measurement(vd.AlphaBetaState(1.0, 2.0), 1.5, 5e-324, gains(vd)),
         refused("PrimitiveError", "invalid input dt: not finite")),
        (lambda vd: vd.alpha_beta_filter_step(vd.AlphaBetaState(1.0, 2.0), 1.5, 5e-324, gains(vd)),
         refused("PrimitiveError", "invalid input dt: not finite")),
        (lambda vd: vd.alpha_beta_apply_measurement(vd.AlphaBetaState(-1e308, 2.0), 1e308, 1.0, gains(vd)),
         refused("PrimitiveError", "invalid input measurement: not finite")),
        # The pole tide of a pole coordinate near the largest double names the larger one.
        (lambda vd: vd.solid_earth_pole_tide(STATION_ECEF_M, 2020, 1, 1, 0.0, 1e308, 0.43),
         refused("TideEvaluationError", "invalid solid-earth tide input polar motion xp: not finite")),
        (lambda vd: vd.solid_earth_pole_tide(STATION_ECEF_M, 2020, 1, 1, 0.0, 0.1, -1e308),
         refused("TideEvaluationError", "invalid solid-earth tide input polar motion yp: not finite")),
        # The timing sigma squared scales every covariance.
        (lambda vd: vd.source_crlb(square(vd), np.zeros(2), 1.0, 1e308),
         refused("SourceLocalizationError", "invalid source localization input timing_sigma_s: must be finite")),
        (lambda vd: vd.locate_source(square(vd), np.full(4, 15.0), 1.0, vd.SourceLocateOptions(timing_sigma_s=2e154)),
         refused("SourceLocalizationError", "invalid source localization input timing_sigma_s: must be finite")),
        # A velocity near the largest double: the shift on a carrier, or the
        # range rate itself. The carrier is not checked: NaN stays NaN.
        (lambda vd: link(vd, [1e308, 0.0, 0.0], frequency_hz=L1),
         refused(ValueError, "gcrs_velocity_km_s must be finite")),
        (lambda vd: link(vd, [1.2e308, 1.2e308, 1.2e308]), refused(ValueError, "gcrs_velocity_km_s must be finite")),
        (lambda vd: link(vd, [1e308, 0.0, 0.0], frequency_hz=math.nan).doppler_hz, math.nan),
    ],
)
def test_overflowing_result(vd, call, expected):
    if isinstance(expected, tuple):
        _, error, message = expected
        with pytest.raises(getattr(vd, error) if isinstance(error, str) else error) as info:
            call(vd)
        assert str(info.value) == message
    elif math.isnan(expected):
        assert math.isnan(call(vd))
    else:
        assert call(vd) == pytest.approx(expected, rel=1e-12)



SATELLITES = ["G01", "G02", "G03", "G04", "G05", "G06"]
RESIDUALS_M = [0.1, -0.2, 0.3, 0.0, 0.25, -0.15]
LINEAR_A = np.array([[1.0, 0.5], [0.25, 2.0], [1.5, 1.0]])
LINEAR_B = np.array([1.0, 2.0, 0.5])


def rate_sample(vd, t_j2000_s=2.5):
    return vd.ImuSample.rate(t_j2000_s, [0.1, 0.2, 9.8], [0.01, 0.02, 0.03])


def with_first(values, first):
    return [first, *values[1:]]


def tdoa(vd):
    return vd.SourceLocateOptions(mode=vd.SourceSolveMode.tdoa(reference_sensor=0))


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        # The squares of finite residuals, or their weighting, leave the doubles.
        (lambda vd: vd.raim(SATELLITES, with_first(RESIDUALS_M, 1e308), weights="unit"),
         "QualityError", "invalid RAIM residuals"),
        (lambda vd: vd.qc_raim(SATELLITES, with_first(RESIDUALS_M, -1e200), variances_m2=[1.0] * 6),
         "QualityError", "invalid RAIM residuals"),
        (lambda vd: vd.raim(SATELLITES, with_first(RESIDUALS_M, 1e100), variances_m2=with_first([1.0] * 6, 5e-324)),
         "QualityError", "invalid residual variance"),
        (lambda vd: vd.raim(SATELLITES, with_first(RESIDUALS_M, 1e10), weights={"G01": 1e308}),
         "QualityError", "invalid RAIM weight"),
        # The population variance of the values as given has no double.
        (lambda vd: vd.moments(np.array([1e308, -1e308, 1e308, 5.0])), ValueError,
         "residual set has a non-finite value"),
        (lambda vd: vd.hessian_trace(np.full((2, 3), 1e200)), ValueError, "jacobian must contain only finite values"),
        # The gap since the previous sample, or the increments it carries.
        (lambda vd: vd.ImuErrorModel().correct_sample(rate_sample(vd), -1e308), "InertialError",
         "invalid inertial input previous_t_j2000_s: must be finite"),
        (lambda vd: vd.ImuErrorModel().correct_sample(rate_sample(vd, 1e308), -1e308), "InertialError",
         "invalid inertial input previous_t_j2000_s: must be finite"),
        # The cost, or the Jacobian's squares, at the starting point.
        (lambda vd: vd.least_squares("linear", [0.0, 0.0], a=np.where(LINEAR_A == 1.0, 1e308, LINEAR_A), b=LINEAR_B),
         ValueError, "residuals are not finite at the initial point"),
        (lambda vd: vd.least_squares("linear", [1e308, 0.0], a=LINEAR_A, b=LINEAR_B),
         ValueError, "residuals are not finite at the initial point"),
    ],
)
def test_finite_extreme_refused_as_nan_is(vd, call, error, message):
    with pytest.raises(getattr(vd, error) if isinstance(error, str) else error) as info:
        call(vd)
    assert str(info.value) == message


def grid(vd):
    return vd.GeoidGrid(-1.0, 0.0, 1.0, 1.0, 3, 360, [float(i % 7) for i in range(3 * 360)])


TURN = math.fmod(1e308, 2 * math.pi)


@pytest.mark.parametrize(
    ("call", "twin"),
    [
        # Moments and Shapiro-Wilk do not change with the scale of the values.
        (lambda vd: vd.skewness(np.array([1e308, -1e308, 1e308, 5.0])),
         lambda vd: vd.skewness(np.array([1.0, -1.0, 1.0, 0.0]))),
        (lambda vd: vd.kurtosis(np.array([1e308, -1e308, 1e308, 5.0]), bias=False),
         lambda vd: vd.kurtosis(np.array([1.0, -1.0, 1.0, 0.0]), bias=False)),
        (lambda vd: vd.jarque_bera(np.array([1e308, -1e308, 1e308, 5.0])).statistic,
         lambda vd: vd.jarque_bera(np.array([1.0, -1.0, 1.0, 0.0])).statistic),
        (lambda vd: vd.skewness(np.array([0.0, 0.0, 5e-324, 1e-323])),
         lambda vd: vd.skewness(np.array([0.0, 0.0, 1.0, 2.0]))),
        (lambda vd: vd.shapiro_wilk(np.array([1e308, -1e308, 0.5e308, 3.0])).statistic,
         lambda vd: vd.shapiro_wilk(np.array([1.0, -1.0, 0.5, 0.0])).statistic),
        # A longitude in radians whose degrees overflow is the same place less whole turns.
        (lambda vd: vd.egm96_undulations_rad(np.array([[0.5, 1e308]]))[0],
         lambda vd: vd.egm96_undulations_rad(np.array([[0.5, TURN]]))[0]),
        (lambda vd: vd.geoid_undulations_rad(np.array([[0.5, -1e308]]))[0],
         lambda vd: vd.geoid_undulations_rad(np.array([[0.5, -TURN]]))[0]),
        (lambda vd: grid(vd).undulations_rad(np.array([[0.005, 1e308]]))[0],
         lambda vd: grid(vd).undulations_rad(np.array([[0.005, TURN]]))[0]),
        (lambda vd: grid(vd).undulation_rad(0.005, 1e308), lambda vd: grid(vd).undulation_rad(0.005, TURN)),
        # A sine of the pitch past one gives the nearest pitch.
        (lambda vd: vd.attitude_yaw_pitch_roll_rad(np.full((3, 3), 1e308)),
         lambda vd: (math.pi / 4, -math.pi / 2, math.pi / 4)),
        # A rotation vector whose squared length overflows turns about its axis.
        (lambda vd: np.array(vd.rodrigues_delta_dcm([1e308, 0.0, 0.0])),
         lambda vd: np.array([[1.0, 0.0, 0.0], [0.0, math.cos(1e308), -math.sin(1e308)],
                              [0.0, math.sin(1e308), math.cos(1e308)]])),
        # Equal arrival times near the largest double: a source at the centre.
        (lambda vd: vd.locate_source(square(vd), np.full(4, 1e308), 1.0, tdoa(vd)).origin_time_s, lambda vd: 1e308),
        (lambda vd: vd.locate_source(square(vd), np.full(4, 1e308), 1.0, tdoa(vd)).initial_guess.origin_time_s,
         lambda vd: 1e308),
    ],
)
def test_finite_extreme_gives_its_finite_twin(vd, call, twin):
    assert np.allclose(call(vd), twin(vd), rtol=1e-12, atol=1e-12)
