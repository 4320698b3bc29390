import numpy as np
import pytest


def test_observation_token_forms(vd):
    assert vd.SppObservation("G05", 2.0e7).satellite_id == "G05"
    assert vd.SppObservation(" G05 ", 2.0e7).satellite_id == " G05 "
    with pytest.raises(ValueError, match="^invalid satellite token: g05$"):
        vd.SppObservation("g05", 2.0e7)
    assert repr(vd.SppObservation("G05", 20000000.1234)) == 'SppObservation(satellite_id="G05", pseudorange_m=20000000.123)'


def test_small_class_reprs_and_defaults(vd):
    assert repr(vd.SppRobustConfig()) == "SppRobustConfig(huber_k=1.345, scale_floor_m=1, max_outer=100, outer_tol_m=0.0001)"
    assert repr(vd.SppSurfaceMet()) == "SppSurfaceMet(pressure_hpa=1013.25, temperature_k=288.15, relative_humidity=0.500)"
    assert repr(vd.SppCorrections()) == "SppCorrections(ionosphere=false, troposphere=false)"
    assert repr(vd.SppKlobucharCoeffs()) == "SppKlobucharCoeffs(alpha=[0.0, 0.0, 0.0, 0.0], beta=[0.0, 0.0, 0.0, 0.0])"
    assert repr(vd.SppKlobucharCoeffs(alpha=[1e-8, 0, 0, 0])).startswith("SppKlobucharCoeffs(alpha=[1e-8, 0.0,")
    assert vd.SppRobustConfig(max_outer=0).max_outer == 0


@pytest.mark.parametrize("make, error, message", [
    (lambda vd: vd.SppKlobucharCoeffs(alpha=[1.0, 2.0, 3.0]), ValueError, r"^expected a sequence of length 4 \(got 3\)$"),
    (lambda vd: vd.SppRobustConfig(max_outer=-1), OverflowError, None),
    (lambda vd: vd.SppConfig([], 0.0, 0.0, 1.0, [0.0] * 4, glonass_channels={1: 128}), OverflowError, None),
    (lambda vd: vd.SppConfig([], 0.0, 0.0, 1.0, [0.0] * 4, glonass_channels={256: 1}), OverflowError, None),
    (lambda vd: vd.SppConfig([], 0.0, 0.0, 1.0, [0.0] * 4, pseudorange_code=None), TypeError, "^argument 'pseudorange_code': "),
    (lambda vd: vd.SppConfig([], 0.0, 0.0, 1.0, [0.0] * 4, qzss_clock=0), TypeError, "^argument 'qzss_clock': "),
    (lambda vd: vd.SppConfig([], 0.0, 0.0, 1.0, [0.0] * 4, with_geodetic=1), TypeError, "^argument 'with_geodetic': "),
    (lambda vd: vd.SppConfig("G01", 0.0, 0.0, 1.0, [0.0] * 4), TypeError, "^argument 'observations': Can't extract `str` to `Vec`$"),
    (lambda vd: vd.SppConfig([1], 0.0, 0.0, 1.0, [0.0] * 4), TypeError, "^argument 'observations': "),
    (lambda vd: vd.SppConfig([], 0.0, 0.0, 1.0, [0.0] * 5), ValueError, r"^expected a sequence of length 4 \(got 5\)$"),
    (lambda vd: vd.SppCorrections(1, False), TypeError, "^argument 'ionosphere': "),
    (lambda vd: vd.SppConfig([], 0.0, 0.0, 1.0), TypeError, "^argument 'initial_guess': missing required argument$"),
    (lambda vd: vd.SppConfig(t_rx_j2000_s=0.0), TypeError, "^argument 'observations': missing required argument$"),
    (lambda vd: vd.SppConfig([], 0.0, "x"), TypeError, "^argument 't_rx_second_of_day_s': (?!missing)"),
    (lambda vd: vd.SppObservation("G01"), TypeError, "^argument 'pseudorange_m': missing required argument$"),
])
def test_argument_refusals(vd, make, error, message):
    with pytest.raises(error) as caught:
        make(vd)
    if message:
        assert caught.match(message)


def test_config_reads_back(vd):
    cfg = vd.SppConfig([], 0.0, 0.0, 1.0, np.zeros(4), corrections=None, robust=vd.SppRobustConfig(huber_k=2.0),
                       glonass_channels={3: -7}, qzss_clock=vd.QzssClock.SEPARATE)
    assert cfg.observation_count == 0 and cfg.glonass_channels == {3: -7}
    assert repr(cfg) == "SppConfig(observations=0, t_rx_j2000_s=0.000, with_geodetic=true, qzss_clock=separate, troposphere_model=rtklib)"
    a, b = cfg.robust, cfg.robust
    assert a is not b and a.huber_k == b.huber_k == 2.0
    guess = cfg.initial_guess
    guess[0] = 5.0
    assert cfg.initial_guess == [0.0] * 4
    assert vd.SppConfig([], 0.0, 0.0, 1.0, [0.0] * 4).robust is None
    assert vd.SppConfig([], 0.0, 0.0, 1.0, [0.0] * 4).glonass_channels == {}


def test_enumerations(vd):
    assert vd.QzssClock.GPS == 0 and vd.TroposphereModel.SAASTAMOINEN_NIELL == 1
    assert vd.QzssClock.GPS != vd.PseudorangeCode.SINGLE_FREQUENCY
    assert repr(vd.PseudorangeCode.IONOSPHERE_FREE) == "PseudorangeCode.IONOSPHERE_FREE"
    assert vd.TroposphereModel.SAASTAMOINEN_NIELL.label == "saastamoinen_niell"
    assert not hasattr(vd.PseudorangeCode.SINGLE_FREQUENCY, "label")
    assert vd.ObservabilityTier.NOMINAL == 3 and vd.ObservabilityTier.NOMINAL.label == "nominal"
    assert vd.ObservabilityTier.WEAK == vd.ObservabilityTier.WEAK and vd.ObservabilityTier.WEAK != 3
    for member in (vd.QzssClock.GPS, vd.ObservabilityTier.WEAK):
        with pytest.raises(TypeError):
            hash(member)
        with pytest.raises(TypeError):
            member < member
