"""Finite arguments whose result leaves the doubles.

Where the library refuses the same quantity elsewhere (a non-finite anomaly
between the two halves of a chained conversion, a non-finite CFAR
multiplier or threshold, a non-finite NIS of the track filter), the
function refuses it too, with the same message; where nothing does, the
formula's value stands and the doc says so.
"""

import math

import pytest


def refused(error, message):
    return ("refused", error, message)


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

