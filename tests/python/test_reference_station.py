"""Reference-station survey from two RINEX observation files: the code DGNSS
mode (one shared epoch: a DGNSS fix; more: a static solve), the carrier RTK
mode, the choice between them, the mode reports and the refusals.

Real data: sp3/grg21553.sp3 with rinex-obs/slac1180.21o on both sides (base =
rover at the header's APPROX POSITION). The carrier case writes a RINEX 2.11
pair from exact ranges on the same orbit, with the rover 2.7 km from SLAC.
"""

import json
import math

import numpy as np
import pytest

from test_rtk_rinex_arc import epoch_blocks, joined

SLAC_APPROX = [-2703115.2660, -4291768.3440, 3854247.9550]
NAN = float("nan")
C = 299792458.0
L1_WAVELENGTH = C / 1575.42e6
OMEGA_EARTH = 7.2921151467e-5
CLASSES = ["StaticReferenceStationCovariance", "StaticReferenceEpochDiagnostic", "StaticReferenceModeError",
           "StaticReferenceModeReport", "StaticReferenceCodeSolution", "StaticReferenceCarrierSolution",
           "StaticReferenceStationSolution"]


@pytest.fixture(scope="module")
def sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


@pytest.fixture(scope="module")
def slac(fixtures_dir):
    return epoch_blocks((fixtures_dir / "rinex-obs" / "slac1180.21o").read_text())


def obs_of(vd, slac, blocks):
    return vd.parse_rinex_obs(joined(slac[0], [list(b) for b in blocks]))


@pytest.fixture(scope="module")
def four(vd, slac):
    return obs_of(vd, slac, slac[1][:4])


def survey(vd, sp3, reference, rover, position=SLAC_APPROX, **kw):
    return vd.solve_static_reference_station_rinex(sp3, reference, rover, position, **kw)


def refused(vd, *args, **kw):
    with pytest.raises(ValueError) as info:
        survey(vd, *args, **kw)
    assert type(info.value) is ValueError and not hasattr(info.value, "detail")
    return str(info.value)


# ---------------------------------------------------------------- code DGNSS


def test_code_only_survey_of_four_epochs(vd, sp3, four):
    s = survey(vd, sp3, four, four, enable_carrier_rtk=False)
    assert (s.mode, s.fix_status) == ("code_dgnss", "code_dgnss")
    assert math.dist(s.position_m, SLAC_APPROX) < 0.01
    assert isinstance(s.position, np.ndarray) and s.position.shape == (3,) and list(s.position) == s.position_m
    assert s.baseline_vector_m == [p - r for p, r in zip(s.position_m, SLAC_APPROX)]
    assert s.baseline_m == pytest.approx(math.hypot(*s.baseline_vector_m), abs=1e-12)
    assert s.carrier_solution is None and s.ut1_degraded is None
    [report] = s.mode_reports
    assert (report.mode, report.status, report.error, report.used_epochs, report.skipped_epochs) == \
        ("code_dgnss", "solved", None, 4, 0)
    assert [d.epoch_index for d in s.diagnostics] == [0, 1, 2, 3]
    assert report.used_measurements == sum(len(d.used_satellites) for d in s.diagnostics)
    for d in s.diagnostics:
        assert d.mode == "code_dgnss" and d.phase_residual_rms_m is None
        assert d.residual_rms_m == d.code_residual_rms_m < 0.05
        assert d.used_satellites[:10] == ["G01", "G06", "G13", "G14", "G15", "G17", "G19", "G24", "G28", "G30"]
        assert all(sat[0] == "R" for sat in d.used_satellites[10:])
    assert [d.rejected_satellite_count for d in s.diagnostics] == [5, 4, 4, 3]
    code = s.code_solution
    assert code.position_m == s.position_m and code.baseline_m == s.baseline_m
    assert [repr(d) for d in code.diagnostics] == [repr(d) for d in s.diagnostics]
    cov = s.covariance
    assert cov.position_ecef.shape == cov.position_enu.shape == (3, 3)
    np.testing.assert_array_equal(cov.position_ecef, code.covariance.position_ecef)
    assert np.trace(cov.position_ecef) == pytest.approx(np.trace(cov.position_enu))
    assert cov.position_ecef is not cov.position_ecef and s.diagnostics is not s.diagnostics
    assert repr(s) == f"StaticReferenceStationSolution(mode=code_dgnss, baseline_m={s.baseline_m:.4f}, epochs=4)"
    assert repr(code) == f"StaticReferenceCodeSolution(baseline_m={s.baseline_m:.3f}, epochs=4)"
    assert repr(report) == "StaticReferenceModeReport(mode=code_dgnss, status=solved)"
    assert repr(cov) == "StaticReferenceStationCovariance()"
    used = len(s.diagnostics[1].used_satellites)
    assert repr(s.diagnostics[1]) == f"StaticReferenceEpochDiagnostic(mode=code_dgnss, epoch_index=1, used={used})"


def test_one_shared_epoch_is_a_dgnss_fix(vd, sp3, slac, four):
    one = obs_of(vd, slac, slac[1][:1])
    s = survey(vd, sp3, one, four, enable_carrier_rtk=False, with_geodetic=True)
    [d] = s.diagnostics
    assert d.epoch_index == 0 and d.residual_rms_m == d.code_residual_rms_m and d.phase_residual_rms_m is None
    assert len(d.used_satellites) == 14 and d.rejected_satellite_count == 5
    # Base and rover are the same receiver: the corrections leave nothing over.
    assert d.residual_rms_m < 1e-6 and math.dist(s.position_m, SLAC_APPROX) < 0.001
    assert s.baseline_vector_m == pytest.approx([p - r for p, r in zip(s.position_m, SLAC_APPROX)], abs=1e-9)
    assert s.mode_reports[0].used_measurements == 14


def test_epoch_pairing(vd, sp3, slac, four):
    header, blocks = slac
    # The rover's earlier copy of epoch 2 lacks G15's pseudorange; the later copy wins.
    short = [list(b) for b in blocks[:4]]
    at = (int(short[2][0][29:32]) + 11) // 12
    assert short[2][0][32:35] == "G15" and short[2][at][32:46].strip()
    short[2][at] = short[2][at][:32] + " " * 14 + short[2][at][46:]
    plain = survey(vd, sp3, four, four, enable_carrier_rtk=False)
    later = survey(vd, sp3, four, obs_of(vd, slac, [blocks[0], blocks[1], short[2], blocks[2], blocks[3]]),
                   enable_carrier_rtk=False)
    earlier = survey(vd, sp3, four, obs_of(vd, slac, [blocks[0], blocks[1], blocks[2], short[2], blocks[3]]),
                     enable_carrier_rtk=False)
    assert later.diagnostics[2].used_satellites == plain.diagnostics[2].used_satellites
    assert earlier.diagnostics[2].used_satellites == [s for s in plain.diagnostics[2].used_satellites if s != "G15"]
    # A repeated reference time gives two pairs with the same rover epoch.
    twice = survey(vd, sp3, obs_of(vd, slac, [blocks[0], blocks[1], blocks[1], blocks[2]]), four,
                   enable_carrier_rtk=False)
    assert [len(d.used_satellites) for d in twice.diagnostics] == \
        [len(plain.diagnostics[k].used_satellites) for k in (0, 1, 1, 2)]
    # Seconds a little apart do not pair.
    shifted = [list(b) for b in blocks[:4]]
    shifted[0][0] = shifted[0][0].replace(" 0.0000000", " 0.0000001", 1)
    s = survey(vd, sp3, four, obs_of(vd, slac, shifted), enable_carrier_rtk=False)
    assert s.mode_reports[0].used_epochs == 3


def test_failed_surveys(vd, sp3, slac, four):
    first, second = obs_of(vd, slac, slac[1][:2]), obs_of(vd, slac, slac[1][2:4])
    assert refused(vd, sp3, first, second, enable_carrier_rtk=False) == \
        "all static reference-station modes failed; code-DGNSS: no matched epochs"
    text = refused(vd, sp3, first, second)
    head = "all static reference-station modes failed; code-DGNSS: no matched epochs; carrier-fixed: "
    assert text.startswith(head + "carrier RTK arc failed: ")
    assert refused(vd, sp3, four, four, enable_code_dgnss=False, enable_carrier_rtk=False) == \
        "static reference-station solve has no enabled modes"
    for bad in ([NAN, 0.0, 0.0], [0.0, 0.0, math.inf]):
        assert refused(vd, sp3, four, four, bad, enable_code_dgnss=False, enable_carrier_rtk=False) == \
            "invalid static reference-station input reference_position_m: not finite"


def test_rover_without_approximate_position(vd, sp3, slac, four):
    header = [line for line in slac[0] if not line[60:].startswith("APPROX POSITION XYZ")]
    rover = vd.parse_rinex_obs(joined(header, [list(b) for b in slac[1][:4]]))
    assert refused(vd, sp3, four, rover, [NAN, 0.0, 0.0]).startswith("invalid static")
    s = survey(vd, sp3, four, rover)
    # Four epochs of one receiver on both sides: the model alone cannot vouch
    # for the integers, but the data fit them exactly, so the fixed carrier
    # solution is the answer, at a zero baseline.
    assert s.mode == "carrier_fixed" and s.code_solution is None
    assert s.carrier_solution.integer_rejection is None and s.baseline_m < 1e-6
    code = s.mode_reports[0]
    assert (code.mode, code.status, code.used_epochs, code.used_measurements) == ("code_dgnss", "failed", 0, 0)
    e = code.error
    assert (e.kind, e.side, e.reason) == \
        ("rinex_assembly", "rover", "RINEX SPP assembly needs APPROX POSITION XYZ or an initial guess")
    assert e.message == "rover RINEX assembly failed: " + e.reason


@pytest.mark.parametrize("kw, error, text", [
    ({"reference_position_m": [1.0, 2.0]}, ValueError, "length 3"),
    ({"reference_position_m": [1.0, 2.0, 3.0, 4.0]}, ValueError, "length 3"),
    ({"initial_baseline_m": None}, TypeError, "initial_baseline_m"),
    ({"model": 1}, TypeError, "model"),
    ({"arc_options": "C1C"}, TypeError, "arc_options"),
    ({"fixed_options": 1.0}, TypeError, "fixed_options"),
    ({"baseline_prior_sigma_m": "1"}, TypeError, "baseline_prior_sigma_m"),
    ({"enable_code_dgnss": None}, TypeError, "enable_code_dgnss"),
    ({"with_geodetic": 1.5}, TypeError, "with_geodetic"),
])
def test_argument_conversion(vd, sp3, four, kw, error, text):
    args = {"reference_position_m": SLAC_APPROX, **kw}
    with pytest.raises(error, match=text):
        vd.solve_static_reference_station_rinex(sp3, four, four, **args)


def test_surface(vd):
    f = vd.solve_static_reference_station_rinex
    assert f.__text_signature__ == (
        "(sp3, reference_obs, rover_obs, reference_position_m, *, model=None, arc_options=None, preprocessing=None, "
        "update_options=None, float_options=None, fixed_options=None, residual_options=None, initial_baseline_m=..., "
        "baseline_prior_sigma_m=30.0, ambiguity_prior_sigma_m=30.0, enable_code_dgnss=True, "
        "enable_carrier_rtk=True, with_geodetic=False, apply_troposphere=True)")
    assert f.__doc__.endswith("Solve one static reference-station coordinate from paired RINEX observations.\n\n"
                              "`apply_troposphere` takes the troposphere off each receiver's codes and\nphases at its "
                              "own position in the carrier solve, as `RtkArcConfig` does.")
    at = vd.__all__.index("solve_static_rinex_rtk_baseline")
    assert vd.__all__[at + 1:at + 10] == CLASSES + ["solve_static_reference_station_rinex", "RtkRinexDualSignalPair"]
    assert vd.StaticReferenceModeReport.__doc__ == "Per-mode attempt report for the static reference-station wrapper."
    for name in CLASSES:
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()


# ---------------------------------------------------------------- carrier RTK


def enu_axes(position):
    x, y, z = position
    lon = math.atan2(y, x)
    lat = math.atan2(z, math.hypot(x, y) * (1 - 0.00669437999014))
    east = np.array([-math.sin(lon), math.cos(lon), 0.0])
    north = np.array([-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat)])
    up = np.array([math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)])
    return east, north, up


def ranges(sp3, sat, receiver, t_rx):
    """Range from the satellite at its transmit time (Earth rotated during the flight) and its clock there."""
    tau = 0.075
    for _ in range(4):
        state = sp3.interpolate(sat, np.array([t_rx - tau]))
        x, y, z = state.position_m[0]
        a = OMEGA_EARTH * tau
        rotated = np.array([x * math.cos(a) + y * math.sin(a), -x * math.sin(a) + y * math.cos(a), z])
        rho = float(np.linalg.norm(rotated - receiver))
        tau = rho / C
    return rho, float(state.clock_s[0])


def rinex_211(name, approx, epochs):
    """A GPS RINEX 2.11 file of C1 and L1 from (civil second offset, {sat: (code, phase)}) rows."""
    def line(text, label):
        return f"{text:<60s}{label}"
    header = [
        line("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE"),
        line("survey test", "PGM / RUN BY / DATE"),
        line(name, "MARKER NAME"),
        line("".join(f"{v:14.4f}" for v in approx), "APPROX POSITION XYZ"),
        line("        0.0000        0.0000        0.0000", "ANTENNA: DELTA H/E/N"),
        line("     1     1", "WAVELENGTH FACT L1/2"),
        line("     2    C1    L1", "# / TYPES OF OBSERV"),
        line("    30.0000", "INTERVAL"),
        line("  2021     4    28    19     0    0.0000000     GPS", "TIME OF FIRST OBS"),
        line("", "END OF HEADER"),
    ]
    body = []
    for seconds, rows in epochs:
        minute, second = divmod(seconds, 60)
        sats = sorted(rows)
        body.append(f" 21  4 28 19 {minute:2d}{second:11.7f}  0{len(sats):3d}" + "".join(sats[:12]))
        for k in range(12, len(sats), 12):
            body.append(" " * 32 + "".join(sats[k:k + 12]))
        for sat in sats:
            code, phase = rows[sat]
            body.append(f"{code:14.3f}  {phase:14.3f}  ")
    return "\n".join(header + body) + "\n"


@pytest.fixture(scope="module")
def carrier_pair(vd, sp3, fixtures_dir):
    t0 = vd.spp_inputs_from_rinex_obs(sp3, vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o"))[0]
    t0 = t0.t_rx_j2000_s
    reference = np.array(SLAC_APPROX)
    east, north, up = enu_axes(reference)
    rover = reference + 2000.0 * east + 1800.0 * north
    sats = []
    for sat in sp3.satellites:
        if not sat.startswith("G"):
            continue
        position = sp3.interpolate(sat, np.array([t0])).position_m[0]
        los = position - reference
        if np.dot(los, up) / np.linalg.norm(los) > math.sin(math.radians(15.0)):
            sats.append(sat)
    files = []
    for k, receiver in enumerate((reference, rover)):
        epochs = []
        for e in range(20):
            rows = {}
            for j, sat in enumerate(sats):
                rho, clock_s = ranges(sp3, sat, receiver, t0 + 30.0 * e)
                code = rho - C * clock_s
                rows[sat] = (code, code / L1_WAVELENGTH + 1000 * (j + 1) + 37 * k)
            epochs.append((30 * e, rows))
        files.append(vd.parse_rinex_obs(rinex_211(("REF", "ROVER")[k], SLAC_APPROX, epochs)))
    return files[0], files[1], (rover - reference).tolist()


def test_carrier_fix_is_selected_and_code_kept(vd, sp3, carrier_pair):
    reference, rover, truth = carrier_pair
    # The simulated ranges carry no troposphere.
    s = survey(vd, sp3, reference, rover, apply_troposphere=False)
    assert (s.mode, s.fix_status) == ("carrier_fixed", "carrier_fixed")
    assert math.dist(s.baseline_vector_m, truth) < 0.001
    carrier = s.carrier_solution
    assert carrier.integer_status == vd.IntegerStatus.FIXED and carrier.integer_ratio > 3.0
    assert s.position_m == [r + b for r, b in zip(SLAC_APPROX, carrier.baseline_vector_m)]
    assert repr(carrier) == f"StaticReferenceCarrierSolution(baseline_m={carrier.baseline_m:.4f}, " \
                            "integer_status=IntegerStatus.FIXED)"
    rtk = carrier.rtk_solution
    assert rtk.unresolved_carriers is None and rtk.fixed_solution.fixed_baseline_m == carrier.baseline_vector_m
    np.testing.assert_array_equal(s.covariance.position_ecef, rtk.fixed_solution.fixed_baseline_covariance)
    assert s.code_solution is not None and math.dist(s.code_solution.baseline_vector_m, truth) < 0.05
    code_report, carrier_report = s.mode_reports
    assert (code_report.mode, code_report.status, code_report.used_epochs) == ("code_dgnss", "solved", 20)
    assert (carrier_report.mode, carrier_report.status, carrier_report.skipped_epochs) == ("carrier_fixed", "solved", 0)
    assert carrier_report.used_measurements == rtk.float_solution.n_observations == 20 * 2 * len(rtk.ambiguity_ids)
    assert carrier_report.used_epochs == len(s.diagnostics) == 20
    d = s.diagnostics[0]
    assert d.mode == "carrier_fixed" and d.used_satellites == sorted(d.used_satellites)
    assert d.rejected_satellite_count == 0 and d.phase_residual_rms_m < 0.001
    assert math.sqrt((d.code_residual_rms_m ** 2 + d.phase_residual_rms_m ** 2) / 2) == \
        pytest.approx(d.residual_rms_m, rel=1e-12)


def test_float_carrier_ranks_below_code(vd, sp3, carrier_pair):
    reference, rover, truth = carrier_pair
    never = vd.RtkFixedOptions(ratio_threshold=1e300)
    s = survey(vd, sp3, reference, rover, fixed_options=never)
    assert s.mode == "code_dgnss" and s.carrier_solution.integer_status == vd.IntegerStatus.NOT_FIXED
    assert [r.mode for r in s.mode_reports] == ["code_dgnss", "carrier_float"]
    assert s.mode_reports[1].used_measurements == s.carrier_solution.rtk_solution.float_solution.n_observations
    f = survey(vd, sp3, reference, rover, fixed_options=never, enable_code_dgnss=False)
    assert (f.mode, f.fix_status, f.code_solution) == ("carrier_float", "carrier_float", None)
    assert f.baseline_vector_m == f.carrier_solution.rtk_solution.float_solution.baseline_m
    assert all(d.mode == "carrier_float" for d in f.diagnostics)


def test_failed_carrier_report(vd, sp3, four):
    s = survey(vd, sp3, four, four, arc_options=vd.RtkRinexArcOptions(min_common_satellites=40))
    assert s.mode == "code_dgnss" and s.carrier_solution is None
    report = s.mode_reports[1]
    assert (report.mode, report.status, report.used_epochs, report.used_measurements) == ("carrier_fixed", "failed", 0, 0)
    e = report.error
    assert e.kind == "carrier_arc" and e.message == "carrier RTK arc failed: " + e.reason
    assert (e.side, e.field, e.ut1_reason, e.satellite_id) == (None, None, None, None)
    assert repr(e) == f'StaticReferenceModeError(kind=carrier_arc, message="{e.message}")'


def test_failed_carrier_solve_keeps_the_arc_counts(vd, sp3, slac, four):
    # The rover's first epoch is 0.1 s late, beyond the tolerance of the tags: the arc skips it, then the solve refuses.
    blocks = [list(b) for b in slac[1][:4]]
    blocks[0][0] = blocks[0][0].replace(" 0.0000000", " 0.1000000", 1)
    s = survey(vd, sp3, four, obs_of(vd, slac, blocks), float_options=vd.RtkFloatOptions(max_iterations=0))
    report = s.mode_reports[1]
    assert (report.mode, report.status, report.skipped_epochs, report.used_epochs) == ("carrier_fixed", "failed", 1, 0)
    assert report.error.kind == "carrier_solve"
    assert report.error.message == "carrier RTK solve failed: " + report.error.reason
    assert s.mode == "code_dgnss" and len(s.diagnostics) == 3


def test_code_survey_of_receivers_with_their_own_clocks(vd, fixtures_dir):
    # The GSI base's clock sits 4 ms (1,200 km) off and its tags some ms
    # from the rover's: a static solve that kept that clock in its
    # corrected pseudoranges placed every transmit epoch off, 0.56 m.
    sp3 = vd.load_sp3(fixtures_dir / "rtk-rows" / "gsi_brdc.sp3")
    base = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "30400920.05o")
    rover = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "07590920.05o")
    truth = json.loads((fixtures_dir / "rtk-rows" / "truth_gsi.json").read_text())
    s = survey(vd, sp3, base, rover, [-3978242.4348, 3382841.1715, 3649902.7667], enable_carrier_rtk=False)
    assert s.mode == "code_dgnss" and len(s.diagnostics) > 1
    assert math.dist(s.code_solution.position_m, truth) < 0.45
