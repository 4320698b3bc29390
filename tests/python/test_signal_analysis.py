import math

import numpy as np
import pytest


@pytest.fixture
def bpsk(vd):
    return vd.SignalModulation.bpsk1()


def test_modulations(vd, bpsk):
    assert vd.signal_reference_chip_rate_hz() == 1023000.0
    assert vd.signal_reference_l1_receiver_bandwidth_hz() == 24000000.0
    assert bpsk.label == "BPSK(1)" and repr(bpsk) == 'SignalModulation(label="BPSK(1)")'
    two = vd.SignalModulation.bpsk(2)
    assert two.label == "BPSK(n)" and two.code_rate_hz() == 2046000.0
    assert vd.SignalModulation.mboc_6_1_1_over_11().label == "MBOC(6,1,1/11)"
    assert vd.SignalModulation.tmboc_6_1_4_over_33().code_rate_hz() == 1023000.0
    assert vd.SignalModulation.boc_cosine(1, 1).label == "BOC(m,n)"
    assert bpsk.psd_hz(0.0) == vd.signal_psd_hz(bpsk, 0) == 9.775171065493646e-7
    assert vd.SignalModulation.boc_sine(1, 1).psd_hz(0.0) == 0.0
    with pytest.raises(TypeError):
        vd.SignalModulation()


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda vd: vd.SignalModulation.boc_sine(1, 3), "invalid signal-analysis input 2m/n: not an integer"),
        (lambda vd: vd.SignalModulation.bpsk(0), "invalid signal-analysis input order: not positive"),
        (lambda vd: vd.signal_power_in_band(vd.SignalModulation.bpsk1(), 0),
         "invalid signal-analysis input receiver_bandwidth_hz: not positive"),
        (lambda vd: vd.signal_power_in_band(vd.SignalModulation.bpsk1(), 16760832000.000002),
         "invalid signal-analysis input receiver_bandwidth_hz: too wide"),
        (lambda vd: vd.signal_dll_lower_bound(vd.SignalModulation.bpsk1(),
                                              vd.DllTrackingOptions(math.nan, 1, 0.02, 1, 24e6)),
         "invalid signal-analysis input cn0_db_hz: not finite"),
        (lambda vd: vd.signal_dll_lower_bound(vd.SignalModulation.bpsk1(),
                                              vd.DllTrackingOptions(4000, 1, 0.02, 1, 24e6)),
         "invalid signal-analysis input cn0_hz: not finite"),
        (lambda vd: vd.signal_dll_lower_bound(vd.SignalModulation.bpsk1(),
                                              vd.DllTrackingOptions(-4000, 1, 0.02, 1, 24e6)),
         "invalid signal-analysis input cn0_db_hz: out of range"),
        (lambda vd: vd.signal_dll_thermal_noise_jitter(vd.SignalModulation.bpsk1(),
                                                       vd.DllTrackingOptions(45, 100, 0.02, 1, 24e6),
                                                       vd.DllProcessing.COHERENT),
         "invalid signal-analysis input loop_bandwidth_hz: loop factor not positive"),
        (lambda vd: vd.signal_multipath_error_envelope(vd.SignalModulation.bpsk1(), vd.MultipathOptions(1, 1, 24e6),
                                                       np.zeros(0)),
         "invalid signal-analysis input multipath_to_direct_ratio: out of range"),
        (lambda vd: vd.signal_multipath_error_envelope(vd.SignalModulation.bpsk1(),
                                                       vd.MultipathOptions(0.5, 1, 24e6), np.array([0.5, 0.25])),
         "invalid signal-analysis input delay_chips: not non-decreasing"),
        (lambda vd: vd.signal_effective_cn0_degradation(
            vd.SignalModulation.bpsk1(), 45, 24e6,
            [vd.InterferenceTerm(vd.SignalModulation.bpsk1(), 1.0),
             vd.InterferenceTerm(vd.SignalModulation.bpsk1(), -1.0)]),
         "invalid signal-analysis input interference_power_ratio_to_carrier: negative"),
    ],
)
def test_refusals(vd, call, message):
    with pytest.raises(ValueError) as excinfo:
        call(vd)
    assert str(excinfo.value) == message
    assert getattr(excinfo.value, "detail", None) is None


def test_psd_arrays(vd, bpsk):
    offsets = np.array([0.0, 1.5e6, -1.5e6])
    out = vd.signal_psd(bpsk, offsets)
    assert out.dtype == np.float64 and out.tolist() == [bpsk.psd_hz(f) for f in offsets]
    assert vd.signal_psd(bpsk, np.zeros(0)).shape == (0,)
    with pytest.raises(ValueError, match=r"^The given array is not contiguous$"):
        vd.signal_psd(bpsk, np.zeros(10)[::2])
    with pytest.raises(TypeError):
        vd.signal_psd(bpsk, [0.0, 1.0])
    with pytest.raises(ValueError, match="offset_hz: not finite"):
        vd.signal_psd(bpsk, np.array([0.0, math.inf]))


def test_band_figures(vd, bpsk):
    assert vd.signal_power_in_band(bpsk, 2046000) == pytest.approx(0.902823, abs=5e-7)
    assert vd.signal_fraction_power_in_band(bpsk, 24e6) == vd.signal_power_in_band(bpsk, 24e6)
    mboc = vd.SignalModulation.mboc_6_1_1_over_11()
    assert vd.signal_power_in_band(mboc, 24e6) == pytest.approx(0.960469, abs=5e-7)
    assert vd.signal_rms_bandwidth_hz(bpsk, 24e6) == pytest.approx(1127563, abs=0.5)
    assert vd.signal_spectral_separation_coefficient_hz(bpsk, bpsk, 24e6) == pytest.approx(6.51677e-7, abs=5e-12)
    boc = vd.SignalModulation.boc_sine(1, 1)
    assert vd.signal_spectral_separation_coefficient_hz(boc, bpsk, 24e6) == pytest.approx(1.62917e-7, abs=5e-12)
    assert vd.signal_spectral_separation_coefficient_db_hz(bpsk, bpsk, 24e6) == pytest.approx(-61.86, abs=0.005)
    white = vd.signal_white_noise_spectral_separation_hz(bpsk, 24e6)
    assert white == vd.signal_power_in_band(bpsk, 24e6) / 24e6
    with pytest.raises(TypeError):
        vd.signal_power_in_band("BPSK", 24e6)


def test_tracking(vd, bpsk):
    options = vd.DllTrackingOptions(45, 1, 0.02, 1, 24e6)
    coherent = vd.signal_dll_thermal_noise_jitter(bpsk, options, vd.DllProcessing.COHERENT)
    assert coherent.meters == pytest.approx(1.17435, abs=5e-6) and coherent.squaring_loss == 1.0
    non = vd.signal_dll_thermal_noise_jitter(bpsk, options, vd.DllProcessing.NON_COHERENT)
    assert non.squaring_loss == pytest.approx(1.003149, abs=5e-7)
    assert non.meters == pytest.approx(1.17619, abs=5e-6)
    bound = vd.signal_dll_lower_bound(bpsk, options)
    assert bound.meters == pytest.approx(0.237780, abs=5e-7)
    assert bound.chips == pytest.approx(0.000811392, abs=5e-10)
    with pytest.raises(TypeError):
        vd.signal_dll_thermal_noise_jitter(bpsk, options, 0)
    assert vd.DllProcessing.NON_COHERENT == 1 and vd.DllProcessing.NON_COHERENT != vd.DllProcessing.COHERENT
    assert int(vd.DllProcessing.NON_COHERENT) == 1 and vd.DllProcessing.COHERENT.label == "coherent"
    assert repr(vd.DllProcessing.NON_COHERENT) == "DllProcessing.NON_COHERENT"
    nan_options = vd.DllTrackingOptions(math.nan, 1, 0.02, 1, 24e6)
    assert math.isnan(nan_options.cn0_db_hz)
    with pytest.raises(AttributeError):
        options.cn0_db_hz = 3.0


def test_effective_cn0(vd, bpsk):
    term = vd.InterferenceTerm(bpsk, 1000)
    assert term.power_ratio_to_carrier == 1000.0
    r = vd.signal_effective_cn0_degradation(bpsk, 45, 24e6, (term,))
    assert r.effective_cn0_hz == pytest.approx(1451.59, abs=0.005)
    assert r.degradation_db == pytest.approx(13.3816, abs=5e-5)
    assert vd.signal_effective_cn0_degradation(bpsk, 45, 24e6, []).degradation_db == pytest.approx(0, abs=1e-12)
    with pytest.raises(TypeError):
        vd.signal_effective_cn0_degradation(bpsk, 45, 24e6, [bpsk])
    with pytest.raises(TypeError):
        vd.signal_effective_cn0_degradation(bpsk, 45, 24e6, "ab")


def test_multipath_envelope(vd, bpsk):
    env = vd.signal_multipath_error_envelope(bpsk, vd.MultipathOptions(0.5, 1, 24e6), np.array([0.25, 1.0]))
    assert len(env) == 2
    assert env.in_phase_chips.tolist() == pytest.approx([0.08333, 0.16666], abs=1e-5)
    assert env.anti_phase_chips.tolist() == pytest.approx([-0.24615, -0.10027], abs=5e-6)
    assert env.delay_chips.tolist() == [0.25, 1.0]
    assert env.running_average_chips[0] == 0.0
    assert env.in_phase_m is not env.in_phase_m
    empty = vd.signal_multipath_error_envelope(bpsk, vd.MultipathOptions(0, 1, 24e6), np.zeros(0))
    assert len(empty) == 0 and empty.anti_phase_m.shape == (0,)
    with pytest.raises(ValueError, match=r"^The given array is not contiguous$"):
        vd.signal_multipath_error_envelope(bpsk, vd.MultipathOptions(0.5, 1, 24e6), np.zeros(4)[::2])
