import math

import numpy as np
import pytest

L1 = 1575.42e6
L2 = 1227.60e6


def test_carrier_band_and_pair_classes(vd):
    assert vd.CarrierBand.E5A == 4 and vd.CarrierBand.E5A.name == "e5a"
    assert repr(vd.CarrierBand.L1) == "CarrierBand.L1" and int(vd.CarrierBand.G2) == 15
    with pytest.raises(TypeError, match="No constructor defined for CarrierBand"):
        vd.CarrierBand()
    pair = vd.CarrierPair(vd.CarrierBand.L1, vd.CarrierBand.L2)
    assert pair == vd.default_pair(vd.GnssSystem.GPS) and pair != vd.CarrierPair(vd.CarrierBand.L2, vd.CarrierBand.L1)
    assert repr(pair) == "CarrierPair(band1=CarrierBand.l1, band2=CarrierBand.l2)"
    assert pair.band1 == vd.CarrierBand.L1
    assert vd.default_pair(vd.GnssSystem.QZSS) is None
    assert vd.default_pair(vd.GnssSystem.BEIDOU) == vd.CarrierPair(vd.CarrierBand.B1I, vd.CarrierBand.B3I)
    with pytest.raises(TypeError, match="band1"):
        vd.CarrierPair(0, vd.CarrierBand.L2)


@pytest.mark.parametrize(
    "system, band, hz",
    [
        ("GLONASS", "G1", None),
        ("GPS", "E1", None),
        ("QZSS", "L5", 1176.45e6),
        ("NAVIC", "L1", None),
        ("GALILEO", "E5", 1191.795e6),
    ],
)
def test_carrier_frequencies(vd, system, band, hz):
    s, b = getattr(vd.GnssSystem, system), getattr(vd.CarrierBand, band)
    assert vd.carrier_frequency_hz(s, b) == hz
    assert vd.wavelength_m(s, b) == (None if hz is None else 299792458.0 / hz)


def test_rinex_band_and_code_lookups(vd):
    assert vd.rinex_band_frequency_hz(vd.GnssSystem.GPS, "1") == L1
    assert vd.rinex_band_frequency_hz(vd.GnssSystem.GLONASS, "1", glonass_channel=-4) == 1602e6 - 4 * 562.5e3
    assert vd.rinex_band_frequency_hz(vd.GnssSystem.GLONASS, "1") is None
    assert vd.rinex_band_wavelength_m(vd.GnssSystem.GPS, "é") is None
    assert vd.rinex_observation_frequency_hz(vd.GnssSystem.GPS, "L2W", 3.04) == L2
    assert vd.rinex_observation_wavelength_m(vd.GnssSystem.GPS, "X", 3.04) is None
    for band in ("12", ""):
        with pytest.raises(ValueError, match="^band must be a single RINEX observation band character$"):
            vd.rinex_band_frequency_hz(vd.GnssSystem.GPS, band)
    with pytest.raises(OverflowError):
        vd.rinex_band_frequency_hz(vd.GnssSystem.GLONASS, "1", glonass_channel=200)
    with pytest.raises(TypeError, match="system"):
        vd.rinex_band_frequency_hz("G", "1")


@pytest.mark.parametrize(
    "call, kind",
    [
        (lambda vd: vd.gamma(L1, L1), "equal_frequencies"),
        (lambda vd: vd.gamma(-1.0, -1.0), "invalid_frequency"),
        (lambda vd: vd.gamma(0.0, L2), "invalid_frequency"),
        (lambda vd: vd.ionosphere_free(math.nan, 1.0, L1, L2), "invalid_observation"),
        (lambda vd: vd.ionosphere_free(1.0, 2.0, 1.0, 1.0), "equal_frequencies"),
        (lambda vd: vd.ionosphere_free_phase_cycles(1e300, 0.0, 1.0, 2.0), "invalid_observation"),
    ],
)
def test_iono_free_refusals(vd, call, kind):
    with pytest.raises(ValueError) as e:
        call(vd)
    d = e.value.detail
    assert (d["family"], d["kind"], d["message"]) == ("IonosphereFreeError", kind, str(e.value))


def test_iono_free_values(vd):
    assert vd.gamma(L1, L2) == pytest.approx(2.5457, abs=5e-5)
    assert vd.noise_amplification(L1, L2) == pytest.approx(2.978, abs=5e-4)
    assert vd.ionosphere_free(20000000.0, 20000000.0, L1, L2) == 19999999.999999996
    assert vd.ionosphere_free_phase_m(1.0, 2.0, L1, L2) == vd.ionosphere_free(1.0, 2.0, L1, L2)
    assert vd.ionosphere_free_phase_cycles(0.0, 0.0, L1, L2) == 0.0
    c = 299792458.0
    assert vd.ionosphere_free_phase_cycles(1e8, 7.9e7, L1, L2) == vd.ionosphere_free(1e8 * (c / L1), 7.9e7 * (c / L2), L1, L2)


def test_paired_pseudoranges(vd):
    R = vd.PseudorangeDropReason
    g = vd.gamma(L1, L2)
    combined, drops = vd.ionosphere_free_pseudoranges(
        [("G01", 2.1e7), ("G03", 2e7), ("G03", 2e7), ("C10", 2.2e7), ("R05", 2e7), ("J01", 2e7)],
        [("E11", 2e7), ("G01", 2.1e7 + 3.0), ("C10", 2.2e7), ("R05", 2e7), ("J01", 2e7 + 1.0)],
        [("C", "b1i", "l5"), ("J", "l1", "l2"), ("R", "l1", "l2")],
    )
    assert combined == [("G01", 2.1e7 * g - (2.1e7 + 3.0) * (g - 1)), ("J01", 2e7 * g - (2e7 + 1.0) * (g - 1))]
    assert drops == [("C10", R.UNKNOWN_SYSTEM), ("E11", R.MISSING_BAND1), ("G03", R.DUPLICATE_OBSERVATION),
                     ("R05", R.UNKNOWN_SYSTEM)]
    assert R.MISSING_BAND2.label == "missing_band2" and repr(R.UNKNOWN_SYSTEM) == "PseudorangeDropReason.UNKNOWN_SYSTEM"
    assert vd.ionosphere_free_pseudoranges([], []) == ([], [])
    with pytest.raises(ValueError) as e:
        vd.ionosphere_free_pseudoranges([("G01", 2e7)], [("G01", 2e7)], [("G", "l1", "l1")])
    assert e.value.detail["kind"] == "equal_frequencies"
    with pytest.raises(ValueError) as e:
        vd.ionosphere_free_pseudoranges([], [("E07", math.nan)])
    assert e.value.detail["kind"] == "invalid_observation"
    for letter in ("GE", ""):
        with pytest.raises(ValueError, match="^override system must be a single RINEX system character$"):
            vd.ionosphere_free_pseudoranges([("G01", math.nan)], [], [(letter, "l1", "l2")])
    with pytest.raises(TypeError, match="overrides"):
        vd.ionosphere_free_pseudoranges([], [], "G")
    with pytest.raises(TypeError, match="band1"):
        vd.ionosphere_free_pseudoranges("G01", [])


def test_pseudorange_variance(vd):
    O, M = vd.PseudorangeVarianceOptions, vd.PseudorangeVarianceModel
    assert vd.pseudorange_variance(90.0) == pytest.approx(0.18)
    assert vd.pseudorange_variance(30.0) == pytest.approx(0.45)
    assert vd.pseudorange_variance(-30.0) == vd.pseudorange_variance(30.0)
    assert vd.pseudorange_variance(0.0, O(b_m=0.0)) == pytest.approx(0.09)
    assert vd.pseudorange_variance(90.0, O(model=M.ELEVATION_CN0, cn0_dbhz=30.0)) == pytest.approx(0.181)
    assert repr(O()) == ("PseudorangeVarianceOptions(a_m=0.3, b_m=0.3, model=PseudorangeVarianceModel.ELEVATION, "
                         "cn0_dbhz=None, cn0_scale_m2=1)")
    assert repr(O(cn0_dbhz=45.0)).endswith("cn0_dbhz=Some(45.0), cn0_scale_m2=1)")
    cases = [
        (0.0, O(), "invalid_elevation", "invalid elevation"),
        (90.5, O(), "invalid_elevation", "invalid elevation"),
        (math.nan, O(), "invalid_elevation", "invalid elevation"),
        (45.0, O(a_m=-0.1), "invalid_parameter", "invalid quality parameter"),
        (45.0, O(a_m=0.0, b_m=0.0), "invalid_parameter", "invalid quality parameter"),
        (45.0, O(model=M.ELEVATION_CN0), "missing_cn0", "missing C/N0"),
    ]
    for elevation, options, kind, message in cases:
        with pytest.raises(vd.QualityError, match=f"^{message}$") as e:
            vd.pseudorange_variance(elevation, options)
        assert e.value.kind == kind


def test_sigmas_and_weights(vd):
    W = vd.WeightEntry
    cn0 = vd.PseudorangeVarianceOptions(model=vd.PseudorangeVarianceModel.ELEVATION_CN0)
    entries = [W("G09", 90.0), W("G02", 30.0), W("G09", 30.0), W("G05", 200.0), W("G07", 90.0, 30.0)]
    ids, sig = vd.sigmas(entries)
    assert ids == ["G02", "G07", "G09"]
    assert sig.tolist() == pytest.approx([math.sqrt(0.45), math.sqrt(0.181), math.sqrt(0.45)])
    # An entry's own C/N0 selects the C/N0 model for that entry only.
    ids, weights = vd.weight_vector(entries, cn0)
    assert ids == ["G07"] and weights.tolist() == pytest.approx([1 / 0.181])
    ids, weights = vd.weight_vector([])
    assert ids == [] and weights.dtype == np.float64 and weights.shape == (0,)
    assert repr(W("G01", 10.0)) == 'WeightEntry(satellite_id="G01", elevation_deg=10, cn0_dbhz=None)'


def test_raim_weights(vd):
    R = vd.RaimWeights
    for w in (R(), R.solution()):
        assert (w.is_solution, w.is_unit, w.satellite_ids, w.weights.tolist()) == (True, False, [], [])
    assert R.unit().is_unit and repr(R.unit()) == "RaimWeights.unit()"
    w = R.by_satellite(["G02", "G01"], np.array([2.0, 1.0]))
    assert (w.satellite_ids, w.weights.tolist(), repr(w)) == (["G01", "G02"], [1.0, 2.0], "RaimWeights.by_satellite(n=2)")
    assert not w.is_solution and not w.is_unit
    with pytest.raises(ValueError, match="^satellite_ids and weights must have the same length$"):
        R.by_satellite(["G01", "G02"], np.array([1.0]))
    with pytest.raises(vd.QualityError, match="^invalid RAIM weight$") as e:
        R.by_satellite(["G01"], np.array([0.0]))
    assert e.value.kind == "invalid_weight"
    with pytest.raises(ValueError, match="not contiguous"):
        R.by_satellite(["G01", "G02"], np.arange(4.0)[::2])


def test_real_epochs_pair_c1c_with_c2w(vd, fixtures_dir):
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "ccj22100.21o")
    codes = obs.obs_codes(vd.GnssSystem.GPS)
    c1, c2 = codes.index("C1C"), codes.index("C2W")
    for index in (0, obs.epoch_count // 2, obs.epoch_count - 1):
        sats = obs.epoch(index).sats
        band1 = [(s, v[c1].value) for s, v in sats.items() if s.startswith("G") and v[c1].value is not None]
        band2 = [(s, v[c2].value) for s, v in sats.items() if s.startswith("G") and v[c2].value is not None]
        combined, drops = vd.ionosphere_free_pseudoranges(band1, band2)
        both = sorted(set(dict(band1)) & set(dict(band2)))
        assert [k for k, _ in combined] == both and len(both) >= 4
        for key, value in combined:
            assert value == vd.ionosphere_free(dict(band1)[key], dict(band2)[key], L1, L2)
        assert sorted(k for k, _ in drops) == sorted(set(dict(band1)) ^ set(dict(band2)))
