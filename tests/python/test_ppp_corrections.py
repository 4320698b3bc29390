"""PPP correction tables over the IGS final orbits of 2010-07-01 for the
station ALGO: each table row against the single-effect function, the
wind-up memory across a gap, antenna selection, code biases from the CODE
DCB files, and the refusals of both functions."""

import math
import pathlib

import numpy as np
import pytest

F1, F2 = 1575.42e6, 1227.6e6
C = 299792458.0
GAMMA = F1 * F1 / (F1 * F1 - F2 * F2)
# Metres per cycle of the ionosphere-free wind-up on L1/L2.
WINDUP_M_PER_CYCLE = (C / F1) * GAMMA - (C / F2) * (GAMMA - 1.0)
ALGO = [918129.4, -4346071.2, 4561977.8]
# 2010-07-01 00:00:00 UTC as GPST seconds since J2000.
T_MIDNIGHT = 331214400.0 + 15.0
SATS = ["G02", "G05", "G10", "G17", "G24"]


@pytest.fixture(scope="module")
def sp3_path(fixtures_dir):
    return pathlib.Path(fixtures_dir) / "sp3" / "igs15904.sp3"


@pytest.fixture(scope="module")
def sp3(vd, sp3_path):
    return vd.load_sp3(sp3_path)


@pytest.fixture(scope="module")
def algo_blq(vd, fixtures_dir):
    text = (pathlib.Path(fixtures_dir) / "blq" / "oceanload").read_text()
    start = text.index("  algo\n")
    end = text.index("$$\n", text.index("$$ ALGO,", start) + 1)
    return vd.OceanLoadingBlq.from_blq_block(text[start:end]).coefficients


def observations(vd, sats=SATS, f1=F1, f2=F2, channel=None):
    return [vd.PppCorrectionObservation(s, f1, f2, channel) for s in sats]


def epoch(vd, minutes, sats=SATS, civil=None, t_rx=None, **kw):
    """An epoch `minutes` after midnight UTC, or with the civil fields given."""
    h, m = divmod(int(minutes), 60)
    fields = civil or (2010, 7, 1, h, m, 0.0)
    t = T_MIDNIGHT + 60.0 * minutes if t_rx is None else t_rx
    return vd.PppCorrectionEpoch(*fields, t, observations(vd, sats, **kw))


def antenna_frequency(vd, label, pco=(0.0, 0.0, 1.0), samples=((0.0, 0.0), (20.0, 0.02))):
    return vd.SatelliteAntennaFrequency(label, list(pco), list(samples))


def antenna_options(vd, antennas, f1=F1, f2=F2):
    return vd.SatelliteAntennaOptions("G01", f1, "G02", f2, antennas)


def unit_antenna(vd, sat, **kw):
    return vd.SatelliteAntenna(sat, [antenna_frequency(vd, "G01"), antenna_frequency(vd, " G02 ")], **kw)


# ---- tables against the single-effect functions ------------------------------------


def test_station_tables_equal_the_tide_functions(vd, sp3, algo_blq):
    epochs = [epoch(vd, 15 * k) for k in range(8)]
    result = vd.ppp_corrections(sp3, epochs, ALGO, solid_earth_tide=True,
                                pole_tide=vd.PoleTideOptions(0.21, 0.43), ocean_loading=algo_blq)
    assert [i for i, _ in result.tide] == list(range(8))
    for k, e in enumerate(epochs):
        h, m = divmod(15 * k, 60)
        fhr = h + m / 60.0
        alone = vd.station_displacement_ecef_m(np.array(ALGO), 2010, 7, 1, h, m, 0.0, solid_earth_tide=True)
        assert result.tide[k] == (k, tuple(alone.solid_earth_tide_ecef_m))
        pole = vd.solid_earth_pole_tide(np.array(ALGO), 2010, 7, 1, fhr, 0.21, 0.43)
        assert result.pole_tide[k] == (k, tuple(pole))
        ocean = vd.ocean_tide_loading(np.array(ALGO), 2010, 7, 1, fhr, algo_blq.amplitude_m, algo_blq.phase_deg)
        assert result.ocean_loading[k] == (k, tuple(ocean))
    # Ocean loading at ALGO reaches centimetres, the solid tide decimetres.
    assert 0.001 < max(math.dist(v, (0, 0, 0)) for _, v in result.ocean_loading) < 0.05
    assert 0.05 < max(math.dist(v, (0, 0, 0)) for _, v in result.tide) < 0.5
    assert (result.windup_m, result.sat_pco_ecef, result.code_bias_m) == ([], [], [])
    assert repr(result) == "PppCorrections(tide=8, windup_m=0, sat_pco_ecef=0, sat_pcv_m=0, code_bias_m=0)"
    assert (result.ut1_degraded, result.degradation_reason, result.diagnostics.is_empty()) == (False, None, True)


def test_windup_rows_are_continuous_over_a_day(vd, sp3):
    epochs = [epoch(vd, 5 * k) for k in range(288)]
    rows = vd.ppp_corrections(sp3, epochs, ALGO, phase_windup=True).windup_m
    assert len(rows) == 288 * len(SATS)
    assert [(s, i) for s, i, _ in rows[:6]] == [(s, 0) for s in SATS] + [("G02", 1)]
    for sat in SATS:
        cycles = [v / WINDUP_M_PER_CYCLE for s, _, v in rows if s == sat]
        assert abs(cycles[0]) <= 0.5
        assert max(abs(b - a) for a, b in zip(cycles, cycles[1:])) < 0.5
    # Over a day the nominal-yaw angle of some satellite runs past a whole cycle.
    assert max(abs(v) for _, _, v in rows) > WINDUP_M_PER_CYCLE


def test_windup_frequencies_come_from_the_antenna_options(vd, sp3):
    epochs = [epoch(vd, 0, f1=F1, f2=F1 + 0.5)]
    with pytest.raises(ValueError, match="phase wind-up frequency pair must differ"):
        vd.ppp_corrections(sp3, epochs, ALGO, phase_windup=True)
    with_antennas = vd.ppp_corrections(sp3, epochs, ALGO, phase_windup=True,
                                       satellite_antenna=antenna_options(vd, []))
    plain = vd.ppp_corrections(sp3, [epoch(vd, 0)], ALGO, phase_windup=True)
    assert with_antennas.windup_m == plain.windup_m
    assert (with_antennas.sat_pco_ecef, with_antennas.sat_pcv_m) == ([], [])


def sp3_without(path, sat, first, last):
    """The product with `sat` missing (zero position) at epochs first..last."""
    lines = path.read_text().splitlines(keepends=True)
    out, k = [], -1
    for line in lines:
        if line.startswith("*  "):
            k += 1
        if line.startswith("P" + sat) and first <= k <= last:
            line = line[:4] + "      0.000000      0.000000      0.000000" + line[46:]
        out.append(line)
    return "".join(out).encode()


def test_missing_satellite_leaves_no_rows_and_the_windup_continues(vd, sp3_path):
    # Ten missing nodes around 11h leave the interpolation short of nodes for hours.
    gapped = vd.load_sp3(sp3_without(sp3_path, "G05", 40, 49))
    epochs = [epoch(vd, 60 * k) for k in range(24)]
    antennas = antenna_options(vd, [unit_antenna(vd, s) for s in SATS])
    result = vd.ppp_corrections(gapped, epochs, ALGO, phase_windup=True, satellite_antenna=antennas)
    g05 = [i for s, i, _ in result.windup_m if s == "G05"]
    assert {0, 5, 18, 23} <= set(g05) and not {10, 11, 12} & set(g05)
    assert [i for s, i, _ in result.sat_pcv_m if s == "G05"] == g05
    assert [i for s, i, _ in result.windup_m if s == "G10"] == list(range(24))
    # After the gap the angle continues from the last stored one, not afresh.
    back = next(i for i in g05[1:] if i - 1 not in g05)
    value = {i: v / WINDUP_M_PER_CYCLE for s, i, v in result.windup_m if s == "G05"}
    last = max(i for i in g05 if i < back)
    fresh = vd.ppp_corrections(gapped, epochs[back:back + 1], ALGO, phase_windup=True).windup_m
    raw = [v for s, _, v in fresh if s == "G05"][0] / WINDUP_M_PER_CYCLE
    assert value[back] == pytest.approx(raw + math.floor(value[last] - raw + 0.5), abs=1e-12)
    assert abs(value[back] - raw) > 0.5  # here the memory adds a whole cycle


# ---- satellite antenna --------------------------------------------------------------


def test_antenna_offsets_and_variations(vd, sp3):
    epochs = [epoch(vd, 60 * k) for k in range(4)]
    antennas = antenna_options(vd, [unit_antenna(vd, s) for s in SATS[:3]])
    result = vd.ppp_corrections(sp3, epochs, ALGO, satellite_antenna=antennas)
    assert [(s, i) for s, i, _ in result.sat_pco_ecef] == [(s, i) for i in range(4) for s in SATS[:3]]
    assert [(s, i) for s, i, _ in result.sat_pcv_m] == [(s, i) for s, i, _ in result.sat_pco_ecef]
    assert result.windup_m == []
    for (sat, i, pco), (_, _, pcv) in zip(result.sat_pco_ecef, result.sat_pcv_m):
        # A unit body-z offset points from the satellite to the geocentre.
        position = np.asarray(sp3.interpolate(sat, np.array([T_MIDNIGHT + 3600.0 * i])).position_m)[0]
        assert math.isclose(math.hypot(*pco), 1.0, abs_tol=1e-12)
        assert np.dot(pco, position) / np.linalg.norm(position) == pytest.approx(-1.0, abs=1e-8)
        # PCV 0.001 m per degree of nadir, GPS seen from the ground within 14 degrees.
        assert 0.0 <= pcv <= 0.0142


def test_antenna_selection_window_and_first_match(vd, sp3):
    at = (2010, 7, 1, 1, 0, 0.0)
    just_before = (2010, 7, 1, 0, 59, 59.999999)
    first = vd.SatelliteAntenna("G05", [antenna_frequency(vd, "G01", samples=[(0.0, 0.5)]),
                                        antenna_frequency(vd, "G02", samples=[(0.0, 0.5)])], valid_until=at)
    second = vd.SatelliteAntenna("G05", [antenna_frequency(vd, "G01", samples=[(0.0, 0.25)]),
                                         antenna_frequency(vd, "G02", samples=[(0.0, 0.25)])])
    # A first match without the second label yields nothing: later ones are not tried.
    lacking = vd.SatelliteAntenna("G10", [antenna_frequency(vd, "G01")])
    options = antenna_options(vd, [first, second, lacking, unit_antenna(vd, "G10")])
    epochs = [epoch(vd, 60, ["G05", "G10"]), epoch(vd, 60, ["G05"], civil=(2010, 7, 1, 1, 0, 0.000001)),
              epoch(vd, 60, ["G05"], civil=just_before)]
    rows = vd.ppp_corrections(sp3, epochs, ALGO, satellite_antenna=options).sat_pcv_m
    assert [(s, i) for s, i, _ in rows] == [("G05", 0), ("G05", 1), ("G05", 2)]
    assert [v for _, _, v in rows] == pytest.approx([0.5, 0.25, 0.5], abs=1e-12)


# ---- code biases ---------------------------------------------------------------------


@pytest.fixture(scope="module")
def p1c1(vd, fixtures_dir):
    path = pathlib.Path(fixtures_dir) / "dcb" / "P1C1_ALL.DCB"
    return vd.load_code_dcb(path, vd.CodeDcbOptions("P1", "C1", 2010, 7))


def test_code_bias_rows_equal_the_bias_lookup(vd, sp3, p1c1):
    gps = vd.GnssSystem.GPS
    options = vd.PppCodeBiasOptions(p1c1, [(gps, "C1C", "C2W")],
                                    used_observables_per_sat=[("G10", "C1W", "C2W"), (" G02", "C1C", "C2W")],
                                    clock_reference=[(gps, "C1W", "C2W")])
    assert options.default_system_count == 1
    epochs = [epoch(vd, 0, SATS + ["R07"]), epoch(vd, 720, SATS + ["R07"])]
    result = vd.ppp_corrections(sp3, epochs, ALGO, code_bias=options)
    assert [(s, i) for s, i, _ in result.code_bias_m] == [(s, i) for i in (0, 1) for s in SATS]
    for sat, i, value in result.code_bias_m:
        if sat == "G10":  # the used pair is the clock reference
            assert value == 0.0
            continue
        lookup = p1c1.code_bias_model_m(sat, "C1C", "C2W", F1, F2, "C1W", "C2W", 2010, 182, 43215 * i)
        assert lookup.status == "available" and value == lookup.value and value != 0.0
    # GLONASS has no used pair configured: one warning per epoch, none raised.
    warnings = result.diagnostics.warnings
    assert [(w.kind, w.at.record_index, w.at.satellite, w.at.line) for w in warnings] == [
        (vd.FormatWarningKind.MISSING_METADATA, i, "R07", None) for i in (0, 1)]


@pytest.mark.parametrize(("scale", "warning"), [("GST", None), ("UTC", "MISSING_METADATA"), ("TDB", "MISMATCH")])
def test_code_bias_epoch_moves_into_the_bias_time_scale(vd, sp3, p1c1, fixtures_dir, scale, warning):
    path = pathlib.Path(fixtures_dir) / "dcb" / "P1C1_ALL.DCB"
    scaled = vd.load_code_dcb(path, vd.CodeDcbOptions("P1", "C1", 2010, 7, time_scale=getattr(vd.TimeScale, scale)))
    gps = vd.GnssSystem.GPS
    options = [vd.PppCodeBiasOptions(b, [(gps, "C1C", "C2W")], clock_reference=[(gps, "C1W", "C2W")])
               for b in (p1c1, scaled)]
    # 00:00:10 GPST: inside the month's records in GPST and GST, but
    # 23:59:55 UTC on the day before; no offset at all leads to TDB.
    epochs = [epoch(vd, 0, t_rx=T_MIDNIGHT - 5.0)]
    expected, result = (vd.ppp_corrections(sp3, epochs, ALGO, code_bias=o) for o in options)
    assert len(expected.code_bias_m) == len(SATS) and expected.diagnostics.is_empty()
    if warning is None:
        assert result.code_bias_m == expected.code_bias_m and result.diagnostics.is_empty()
    else:
        assert result.code_bias_m == []
        assert [(w.kind, w.at.record_index, w.at.satellite) for w in result.diagnostics.warnings] == [
            (getattr(vd.FormatWarningKind, warning), 0, s) for s in SATS]


def test_code_bias_refusals(vd, sp3, p1c1):
    gps, glo = vd.GnssSystem.GPS, vd.GnssSystem.GLONASS
    reference = [(gps, "C1W", "C2W"), (glo, "C1P", "C2P")]

    def run(epochs, default=((gps, "C1C", "C2W"),), clock_reference=reference):
        options = vd.PppCodeBiasOptions(p1c1, list(default), clock_reference=clock_reference)
        with pytest.raises(vd.PppCorrectionsError) as caught:
            vd.ppp_corrections_with_validity_and_tide_constants(sp3, epochs, ALGO, code_bias=options)
        return caught.value

    # A DCB product states no clock reference of its own.
    e = run([epoch(vd, 0)], clock_reference=None)
    assert (str(e), e.kind, e.epoch_index) == (
        "code-bias correction failed: missing satellite clock reference observables", "bias", None)
    assert e.details == {"source_kind": "missing_clock_reference"}
    e = run([epoch(vd, 0, t_rx=math.nan)])
    assert str(e) == "code-bias correction failed: invalid bias input t_rx_j2000_s: not finite"
    assert e.details == {"source_kind": "invalid_input", "field": "t_rx_j2000_s", "reason": "not finite"}
    e = run([epoch(vd, 0), epoch(vd, 5, ["G05"], f1=F2)])
    assert str(e) == "invalid code-bias observable at epoch 1 for G05: used observable 1 frequency mismatch"
    assert (e.kind, e.epoch_index) == ("code_bias_observable", 1)
    assert e.details == {"epoch_index": 1, "satellite": "G05", "field": "used observable 1",
                         "reason": "frequency mismatch"}
    e = run([epoch(vd, 0, ["G05"], f2=0.0)])
    assert e.details["field"] == "used observable 2" and e.details["reason"] == "not positive"
    # A GLONASS row without a channel whose carriers fit no channel.
    e = run([epoch(vd, 0, ["R07"], f1=1602.3e6, f2=1246.1e6)], default=[(glo, "C1P", "C2P")])
    assert e.details == {"epoch_index": 0, "satellite": "R07", "field": "used observables",
                         "reason": "frequency mismatch"}


# ---- refusals ------------------------------------------------------------------------


def refusal_cases(vd):
    nan_pcv = vd.SatelliteAntenna("G31", [antenna_frequency(vd, "G01", samples=[(0.0, math.nan)])])
    return [
        ("origin", dict(receiver=[0.0, 0.0, 0.0]),
         "invalid PPP correction input receiver radius_m: not positive", "invalid_input", None,
         {"field": "receiver radius_m", "reason": "not positive"}),
        ("nan receiver", dict(receiver=[1.0, math.nan, 1.0]),
         "invalid PPP correction input receiver_ecef_m: not finite", "invalid_input", None,
         {"field": "receiver_ecef_m", "reason": "not finite"}),
        ("antenna pair", dict(satellite_antenna=antenna_options(vd, [], f2=F1 + 0.5)),
         "invalid satellite antenna carrier frequencies: satellite antenna frequency pair must differ",
         "satellite_antenna_frequency", None, {"field": "satellite antenna frequency pair", "reason": "must differ"}),
        ("antenna freq", dict(satellite_antenna=antenna_options(vd, [], f1=-1.0)),
         "invalid satellite antenna carrier frequencies: satellite antenna freq1_hz not positive",
         "satellite_antenna_frequency", None, {"field": "satellite antenna freq1_hz", "reason": "not positive"}),
        ("unselected nan pcv", dict(satellite_antenna=antenna_options(vd, [unit_antenna(vd, "G05"), nan_pcv])),
         "invalid PPP correction input satellite antenna noazi_pcv_m: not finite", "invalid_input", None,
         {"field": "satellite antenna noazi_pcv_m", "reason": "not finite"}),
        # A date no calendar holds is refused when the epoch is built; a time
        # of day past its end is judged here, by index.
        ("hour 24", dict(phase_windup=True, epochs=[epoch(vd, 0), epoch(vd, 0, civil=(2010, 7, 1, 24, 0, 0.0))]),
         "invalid PPP correction epoch at epoch 1: invalid time-scale input civil datetime: InvalidCivilTime",
         "epoch", 1, {"source_kind": "Epoch", "epoch_index": 1, "field": "civil datetime",
                      "input_kind": "InvalidCivilTime"}),
        ("after ut1", dict(satellite_antenna=antenna_options(vd, []),
                           epochs=[epoch(vd, 0, civil=(2100, 1, 1, 0, 0, 0.0))]),
         "invalid PPP correction epoch at epoch 0: instant follows EOP/UT1 table coverage", "epoch", 0,
         {"source_kind": "Epoch", "epoch_index": 0, "reason": "after_coverage"}),
        ("leap second", dict(solid_earth_tide=True, epochs=[epoch(vd, 0, civil=(2008, 12, 31, 23, 59, 60.0))]),
         "solid Earth tide correction failed at epoch 0: invalid solid-earth tide input fractional hour: "
         "out of range", "tide", 0,
         {"source_kind": "invalid_input", "epoch_index": 0, "field": "fractional hour", "reason": "OutOfRange"}),
        ("pole tide hour", dict(pole_tide=vd.PoleTideOptions(0.1, 0.2),
                                epochs=[epoch(vd, 0, civil=(2010, 7, 1, 24, 0, 0.0))]),
         "solid Earth pole tide correction failed at epoch 0: invalid solid-earth tide input fractional hour: "
         "out of range", "pole_tide", 0,
         {"source_kind": "invalid_input", "epoch_index": 0, "field": "fractional hour", "reason": "OutOfRange"}),
        ("ocean loading hour", dict(ocean_loading=vd.OceanLoadingBlq([[0.0] * 11] * 3, [[0.0] * 11] * 3),
                                    epochs=[epoch(vd, 0), epoch(vd, 0, civil=(2010, 7, 1, 24, 0, 0.0))]),
         "ocean tide loading correction failed at epoch 1: invalid solid-earth tide input fractional hour: "
         "out of range", "ocean_loading", 1,
         {"source_kind": "invalid_input", "epoch_index": 1, "field": "fractional hour", "reason": "OutOfRange"}),
        ("nan receive time", dict(phase_windup=True, epochs=[epoch(vd, 0, t_rx=math.inf)]),
         "invalid PPP correction input t_rx_j2000_s: not finite", "invalid_input", None,
         {"field": "t_rx_j2000_s", "reason": "not finite"}),
        ("windup pair", dict(phase_windup=True, epochs=[epoch(vd, 0), epoch(vd, 5, ["G10"], f2=math.nan)]),
         "invalid phase wind-up carrier frequencies at epoch 1 for G10: phase wind-up freq2_hz not finite",
         "windup_frequency", 1, {"epoch_index": 1, "satellite": "G10", "field": "phase wind-up freq2_hz",
                                 "reason": "not finite"}),
    ]


CASE_IDS = ["origin", "nan receiver", "antenna pair", "antenna freq", "unselected nan pcv", "hour 24",
            "after ut1", "leap second", "pole tide hour", "ocean loading hour", "nan receive time", "windup pair"]


@pytest.mark.parametrize("case", CASE_IDS)
def test_refusals_in_both_functions(vd, sp3, case):
    _, kw, message, kind, index, details = next(c for c in refusal_cases(vd) if c[0] == case)
    kw = dict(kw)
    receiver = kw.pop("receiver", ALGO)
    epochs = kw.pop("epochs", [epoch(vd, 0)])
    with pytest.raises(ValueError) as plain:
        vd.ppp_corrections(sp3, epochs, receiver, **kw)
    assert type(plain.value) is ValueError
    with pytest.raises(vd.PppCorrectionsError) as typed:
        vd.ppp_corrections_with_validity_and_tide_constants(sp3, epochs, receiver, **kw)
    e = typed.value
    assert str(e) == str(plain.value)
    assert (e.kind, e.epoch_index) == (kind, index)
    assert (str(e), e.details) == (message, details)
    assert isinstance(e, vd.VeldrianError) and isinstance(e, ValueError)


# ---- switches, validity and tokens ------------------------------------------------------


def test_nothing_asked_examines_no_epoch(vd, sp3):
    malformed = [epoch(vd, 0, civil=(2010, 7, 1, 25, 61, math.nan), t_rx=math.nan)]
    for function in (vd.ppp_corrections, vd.ppp_corrections_with_validity_and_tide_constants):
        result = function(sp3, malformed, ALGO)
        assert (result.tide, result.pole_tide, result.ocean_loading, result.windup_m) == ([], [], [], [])
        assert (result.sat_pco_ecef, result.sat_pcv_m, result.code_bias_m) == ([], [], [])
        assert (result.ut1_degraded, result.diagnostics.is_empty()) == (False, True)
        # Only the receiver is examined.
        with pytest.raises(ValueError, match="receiver radius_m: not positive"):
            function(sp3, malformed, [0.0, 0.0, 0.0])
        # No epochs with every switch on.
        result = function(sp3, [], ALGO, solid_earth_tide=True, phase_windup=True,
                          pole_tide=vd.PoleTideOptions(0.1, 0.2))
        assert repr(result) == "PppCorrections(tide=0, windup_m=0, sat_pco_ecef=0, sat_pcv_m=0, code_bias_m=0)"


def test_leap_second_passes_the_epoch_check(vd, sp3):
    leap = [epoch(vd, 0, civil=(2008, 12, 31, 23, 59, 60.5))]
    result = vd.ppp_corrections(sp3, leap, ALGO, phase_windup=True)
    assert [i for _, i, _ in result.windup_m] == [0] * len(SATS)
    with pytest.raises(ValueError, match="invalid time-scale input civil datetime: InvalidCivilTime"):
        vd.ppp_corrections(sp3, [epoch(vd, 0, civil=(2010, 6, 30, 23, 59, 60.0))], ALGO, phase_windup=True)


def test_permissive_validity_reports_the_first_epoch_outside_ut1(vd, sp3):
    epochs = [epoch(vd, 0), epoch(vd, 0, civil=(1950, 1, 1, 0, 0, 0.0)), epoch(vd, 0, civil=(2100, 1, 1, 0, 0, 0.0))]
    with pytest.raises(ValueError, match="instant precedes EOP/UT1 table coverage"):
        vd.ppp_corrections(sp3, epochs, ALGO, phase_windup=True)
    result = vd.ppp_corrections_with_validity_and_tide_constants(
        sp3, epochs, ALGO, phase_windup=True, solid_earth_tide=True, validity=vd.ValidityMode.PERMISSIVE)
    assert (result.ut1_degraded, result.degradation_reason) == (True, "before_coverage")
    assert [i for i, _ in result.tide] == [0, 1, 2]
    assert len(result.windup_m) == 3 * len(SATS)
    # Pole tide and ocean loading never read UT1.
    result = vd.ppp_corrections_with_validity_and_tide_constants(
        sp3, epochs[1:], ALGO, pole_tide=vd.PoleTideOptions(0.1, 0.2))
    assert (len(result.pole_tide), result.ut1_degraded, result.degradation_reason) == (2, False, None)


def test_tide_constants_reach_the_solid_tide_only(vd, sp3):
    epochs = [epoch(vd, 0)]
    conventions = vd.ppp_corrections(sp3, epochs, ALGO, solid_earth_tide=True).tide
    routine = vd.ppp_corrections_with_validity_and_tide_constants(
        sp3, epochs, ALGO, solid_earth_tide=True, tide_constants=vd.StationTideConstants.IERS_ROUTINE).tide
    alone = vd.station_displacement_ecef_m(np.array(ALGO), 2010, 7, 1, 0, 0, 0.0,
                                           constants=vd.StationTideConstants.IERS_ROUTINE)
    assert routine == [(0, tuple(alone.solid_earth_tide_ecef_m))] and routine != conventions


def test_unreadable_tokens(vd, sp3, p1c1):
    row = vd.PppCorrectionObservation("X99", F1, F2)
    bad = [vd.PppCorrectionEpoch(2010, 7, 1, 0, 0, 0.0, T_MIDNIGHT, [row])]
    for function in (vd.ppp_corrections, vd.ppp_corrections_with_validity_and_tide_constants):
        with pytest.raises(ValueError) as caught:
            function(sp3, bad, ALGO, solid_earth_tide=True)
        assert type(caught.value) is ValueError and str(caught.value) == "invalid satellite token: X99"
        with pytest.raises(ValueError, match="^invalid satellite token: G1x $"):
            function(sp3, [epoch(vd, 0)], ALGO, satellite_antenna=antenna_options(vd, [unit_antenna(vd, "G1x ")]))
    antenna = unit_antenna(vd, "Q01")
    with pytest.raises(ValueError, match="^invalid satellite token: Q01$"):
        vd.PppCorrectionsOptions(satellite_antenna=antenna_options(vd, [antenna]))
    with pytest.raises(ValueError, match="^invalid satellite token: G100$"):
        vd.PppCodeBiasOptions(p1c1, [], used_observables_per_sat=[("G100", "C1C", "C2W")])
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        vd.PppCodeBiasOptions(p1c1, "GPS")


# ---- classes and registration ----------------------------------------------------------


def test_options_class(vd, p1c1, algo_blq):
    default = vd.PppCorrectionsOptions()
    assert repr(default) == ("PppCorrectionsOptions(solid_earth_tide=false, phase_windup=false, "
                             "satellite_antenna=false, pole_tide=false, ocean_loading=false, code_bias=false)")
    assert (default.satellite_antenna, default.pole_tide, default.ocean_loading, default.code_bias) == (None,) * 4
    bias = vd.PppCodeBiasOptions(p1c1, [(vd.GnssSystem.GPS, "C1C", "C2W"), (vd.GnssSystem.GPS, "C1W", "C2W"),
                                        (vd.GnssSystem.GLONASS, "C1P", "C2P")])
    assert bias.default_system_count == 2
    full = vd.PppCorrectionsOptions(True, True, antenna_options(vd, [unit_antenna(vd, "G05")]),
                                    vd.PoleTideOptions(0.1, 0.2), algo_blq, bias)
    assert repr(full) == ("PppCorrectionsOptions(solid_earth_tide=true, phase_windup=true, "
                          "satellite_antenna=true, pole_tide=true, ocean_loading=true, code_bias=true)")
    assert full.ocean_loading == algo_blq and full.ocean_loading is not full.ocean_loading
    assert isinstance(full.satellite_antenna, vd.SatelliteAntennaOptions)
    assert isinstance(full.pole_tide, vd.PoleTideOptions) and full.code_bias.default_system_count == 2
    with pytest.raises(TypeError, match="argument 'pole_tide'"):
        vd.PppCorrectionsOptions(pole_tide=(0.1, 0.2))


def test_argument_conversion(vd, sp3):
    with pytest.raises(TypeError, match="argument 'epochs'"):
        vd.ppp_corrections(sp3, "epochs", ALGO)
    with pytest.raises(TypeError, match="argument 'sp3'"):
        vd.ppp_corrections(None, [], ALGO)
    with pytest.raises(ValueError, match="receiver_ecef_m must be a length-3 numeric vector"):
        vd.ppp_corrections(sp3, [], [1.0, 2.0])
    with pytest.raises(TypeError, match="argument 'validity'"):
        vd.ppp_corrections_with_validity_and_tide_constants(sp3, [], ALGO, validity=0)
    with pytest.raises(TypeError, match="argument 'tide_constants'"):
        vd.ppp_corrections_with_validity_and_tide_constants(sp3, [], ALGO, tide_constants=0)
    with pytest.raises(OverflowError):
        vd.PppCorrectionObservation("G01", F1, F2, 128)
    with pytest.raises(TypeError, match="argument 'valid_from'"):
        vd.SatelliteAntenna("G01", [], valid_from=[2010, 7, 1, 0, 0, 0.0])
    with pytest.raises(TypeError, match="No constructor defined for PppCorrections"):
        vd.PppCorrections()
    assert vd.ppp_corrections(sp3, (), np.array(ALGO), phase_windup=True).windup_m == []


def test_registration_and_signatures(vd):
    names = list(vd.__all__)
    order = ["PppCorrectionObservation", "PppCorrectionEpoch", "PppCodeBiasOptions", "SatelliteAntennaFrequency",
             "SatelliteAntenna", "SatelliteAntennaOptions", "PoleTideOptions", "OceanLoadingBlq", "PppCorrections",
             "PppCorrectionsOptions", "ppp_corrections", "ppp_corrections_with_validity_and_tide_constants"]
    start = names.index(order[0])
    assert names[start:start + len(order)] == order
    assert vd.ppp_corrections.__text_signature__ == (
        "(sp3, epochs, receiver_ecef_m, solid_earth_tide=False, phase_windup=False, satellite_antenna=None, "
        "pole_tide=None, ocean_loading=None, code_bias=None)")
    assert vd.ppp_corrections.__doc__.startswith("Build static PPP correction tables for a precise-orbit arc.\n\n")
    assert vd.ppp_corrections_with_validity_and_tide_constants.__text_signature__.endswith(
        "code_bias=None, validity=..., tide_constants=...)")
    assert vd.PoleTideOptions.__doc__.startswith("Solid-earth pole-tide options")
    assert vd.PppCorrectionsOptions.__doc__ == "Precompute switches and options for static PPP range corrections."
    assert vd.PppCorrections.__module__ == "veldrian._veldrian"
    error = vd.PppCorrectionsError("by hand")
    assert (error.kind, error.epoch_index, error.details) == (None, None, None)
