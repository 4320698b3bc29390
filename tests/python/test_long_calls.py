"""Searches and solves whose work the caller's numbers set.

Work that would grow without a useful bound (a pass window of centuries, a
mask near the zenith that forces millisecond sampling, a static solve over
a day of epochs) is refused before any of it is done, naming the argument
and the limit. The rest runs without the interpreter lock, so other threads
go on, and stops at Ctrl-C.
"""

import _thread
import gzip
import math
import pathlib
import subprocess
import sys
import threading
import time
import types

import numpy as np
import pytest

import ppp_slac
import sp3_synthetic
from ctrl_c import signalled_outcomes
from helpers import tle_lines
from test_fusion_rts import OMEGA_E, SLAC, T0, rest_filter
from test_sbas_logs import ems_text, rtklib_text
from test_scenario_simulation import orbit, overhead

DAY_US = 86_400_000_000
JUN26_2006 = 1_151_280_000_000_000  # 2006-06-26T00:00Z
JAN01_2015 = 1_420_070_400_000_000


@pytest.fixture(scope="module")
def leo(vd, fixtures_dir):
    return vd.Tle(*tle_lines("SGP4-VER.TLE", "06251"))


@pytest.fixture(scope="module")
def station(vd):
    return vd.GroundStation(37.4269, -122.1733, 30.0)


@pytest.fixture(scope="module")
def static_epochs(vd, fixtures_dir):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n")
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    configs = []
    for e in vd.spp_inputs_from_rinex_obs(nav, obs):
        observations = [o for o in e.observations if o.satellite_id.startswith("G")]
        configs.append(vd.SppConfig(observations, e.t_rx_j2000_s, e.t_rx_second_of_day_s, e.day_of_year,
                                    e.initial_guess))
    return nav, [vd.StaticEpoch(c) for c in configs], configs


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda vd, leo, station, epochs: leo.find_passes(station, JUN26_2006, 2**63 - 1),
         r"^end_unix_us: a pass search samples the elevation every 15\.\d+ s here, \d+ times over this window; "
         r"the limit is 2500000 samples per search$"),
        # Sixteen months of a low orbit.
        (lambda vd, leo, station, epochs: leo.find_passes(station, JUN26_2006, JUN26_2006 + 480 * DAY_US),
         r"^end_unix_us: .* 27\d{5} times over this window; the limit is 2500000 samples per search$"),
        # A mask near the zenith shortens the step to a few milliseconds.
        (lambda vd, leo, station, epochs: leo.find_passes(station, JUN26_2006, JUN26_2006 + DAY_US,
                                                          elevation_mask_deg=89.99),
         r"^end_unix_us: a pass search samples the elevation every 0\.0\d+ s here"),
        # Refused before the look angles (the satellite has decayed by the end).
        (lambda vd, leo, station, epochs: leo.visibility_series(
            station, np.array([JUN26_2006, JUN26_2006 + 480 * DAY_US], dtype=np.int64)),
         r"^epochs_unix_us: a pass search samples .* the limit is 2500000 samples per search$"),
        (lambda vd, leo, station, epochs: vd.Constellation([leo]).passes(station, JUN26_2006, 2**63 - 1),
         r"^end_unix_us: a pass search samples .* the limit is 2500000 samples per search$"),
        # Twelve satellites an epoch.
        (lambda vd, leo, station, epochs: vd.solve_static(epochs[0], epochs[1][:1] * 67),
         r"^epochs: 67 epochs hold 804 observations; solve_static takes at most 800 in all$"),
        (lambda vd, leo, station, epochs: vd.solve_static(epochs[0], epochs[1][:1] * 2880),
         r"^epochs: 2880 epochs hold 34560 observations; solve_static takes at most 800 in all$"),
    ],
)
def test_unbounded_work_is_refused_at_once(vd, leo, station, static_epochs, call, message):
    started = time.monotonic()
    with pytest.raises(ValueError, match=message):
        call(vd, leo, station, static_epochs)
    assert time.monotonic() - started < 1.0


def run_interrupted(call):
    """Run `call` while another thread does Python work 0.1 s in and sends
    SIGINT (what Ctrl-C sends) 0.3 s in. Returns when that thread ran and
    when it signalled, relative to the start, and how long the call took to
    stop after the signal."""
    finished = threading.Event()
    # A call that returns as the signal is sent must not leave it to land
    # outside: the signal goes only while the call has not returned, and a
    # call that returned first fails its test, not the run.
    lock = threading.Lock()
    ran = []
    signalled = []

    def other():
        time.sleep(0.1)
        ran.append(time.monotonic())
        time.sleep(0.2)
        with lock:
            if not finished.is_set():
                signalled.append(time.monotonic())
                _thread.interrupt_main()

    helper = threading.Thread(target=other)
    started = time.monotonic()
    helper.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
            with lock:
                finished.set()
        stopped = time.monotonic()
    finally:
        finished.set()
        helper.join()
    return ran[0] - started, signalled[0] - started, stopped - signalled[0]


def fit_samples(vd, tle, count):
    """SGP4 states of `tle` a minute apart from JUN26_2006, as fit samples."""
    times = JUN26_2006 + np.arange(count, dtype=np.int64) * 60_000_000
    states = tle.propagate(times)
    return [vd.FitSample(2440587.5 + int(t) // DAY_US, int(t) % DAY_US / DAY_US, list(r), list(v))
            for t, r, v in zip(times, states.position_km, states.velocity_km_s)]


def track_history(vd, epochs):
    """A constant-velocity track at rest, predicted a second at a time."""
    z = np.zeros(3)
    track = vd.TrackFilter(vd.TrackFilterConfig(vd.TrackCoordinateFrame.ENU, 0.0, z, z, np.eye(6), 0.01))
    builder = vd.TrackRtsHistoryBuilder.from_filter(track)
    for _ in range(epochs - 1):
        track.predict_recorded(1.0, builder)
        track.record_prediction_only(builder)
    return builder.finish()


def fusion_history(vd, epochs):
    """The inertial filter at rest at SLAC, one IMU sample and one position fix
    every 10 ms."""
    f = rest_filter()
    builder = vd.FusionRtsHistoryBuilder.from_filter(f)
    specific_force = [-g for g in vd.gravity_ecef_mps2(SLAC)]
    rate = [0.0, 0.0, OMEGA_E]
    covariance = np.eye(3) * 4.0
    for k in range(1, epochs + 1):
        t = T0 + 0.01 * k
        f.propagate_recorded(vd.ImuSample.rate(t, specific_force, rate), builder)
        f.update_loose_recorded(vd.GnssFixMeasurement.position(t, SLAC, covariance, 8), builder)
    return builder.finish()


def position_series(vd, count, step_years):
    """A station moving a millimetre a year east with an annual wobble up."""
    return vd.PositionSeries.enu([vd.PositionSample(2020.0 + k * step_years,
                                                    np.array([1e-3 * k * step_years, 0.0,
                                                              3e-3 * math.sin(2 * math.pi * k * step_years)]))
                                  for k in range(count)])


def long_ephemeris(vd, fixtures_dir, megabytes):
    """The states of an OEM test case over and over, `megabytes` of them."""
    text = (fixtures_dir / "ccsds" / "odmv2-testcase6_abbrev.kvn").read_text()
    at = text.index("\n", text.index("META_STOP")) + 1
    head, rest = text[:at], text[at:]
    states = rest[:rest.index("\n\n")] + "\n"
    return vd.parse_oem_kvn(head + states * (megabytes * 1_000_000 // len(states)))


def gnss_work(vd, fixtures_dir):
    """What the GNSS calls below work on: SLAC's two hours for PPP, a GSI
    hour for SPP, the products of 2010-07-01 and two hours of 1 Hz data."""
    grg = vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")
    rows = ppp_slac.slac_rows(vd, fixtures_dir)
    epochs = ppp_slac.ppp_epochs(vd, rows)
    tropo = vd.PppTroposphereOptions(enabled=True, estimate_ztd=True)
    corrections = vd.PppRangeCorrections(sat_clock_relativity=True)
    solution = vd.solve_ppp_float(grg, epochs, ppp_slac.approx_state(vd, epochs),
                                  vd.PppFloatConfig(tropo=tropo, elevation_cutoff_deg=10.0, corrections=corrections))
    # Tolerances never met: every solve spends its whole iteration budget.
    endless = vd.PppFloatOptions(max_iterations=4000, position_tolerance_m=1e-300, clock_tolerance_m=1e-300,
                                 ambiguity_tolerance_m=1e-300, ztd_tolerance_m=1e-300)
    ids = solution.used_sats
    ambiguity = vd.PppFixedAmbiguityOptions(dict.fromkeys(ids, ppp_slac.NARROW_LANE_M), dict.fromkeys(ids, 0.0))
    crx = gzip.decompress((fixtures_dir / "crinex" / "GRAS00FRA_R_20223151700_15M_01S_MO.crx.gz").read_bytes())
    head, body = vd.decode_crinex(crx.decode()).split("END OF HEADER\n", 1)
    return types.SimpleNamespace(
        ppp_epochs=epochs, ppp_state=ppp_slac.approx_state(vd, epochs), ppp_solution=solution,
        float_config=vd.PppFloatConfig(tropo=tropo, options=endless, elevation_cutoff_deg=10.0,
                                       corrections=corrections),
        fixed_config=vd.PppFixedConfig(ambiguity, tropo=tropo, options=endless, elevation_cutoff_deg=10.0,
                                       corrections=corrections),
        # A day of SLAC's epochs, its two hours over and over.
        correction_epochs=[vd.PppCorrectionEpoch(*civil, t, [vd.PppCorrectionObservation(s, ppp_slac.F1, ppp_slac.F2,
                                                                                           None) for s, *_ in items])
                           for civil, t, items in rows] * 360,
        gsi=(vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "07590920.05n"),
             vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "07590920.05o")),
        brdc=vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1820.10n"),
        gim=vd.load_ionex(fixtures_dir / "ionex" / "igrg3380.10i"),
        # Two hours at 1 Hz: a quarter of an hour of GRAS eight times over.
        gras=vd.parse_rinex_obs(head + "END OF HEADER\n" + body * 8),
        rtcm=(fixtures_dir / "rtcm3" / "testglo.rtcm3").read_bytes())


def grown(path, times):
    """A product's text with its records after the header `times` over."""
    text = path.read_text()
    at = text.index("\n", text.index("END OF HEADER")) + 1
    return text[:at] + text[at:] * times


def product_work(vd, fixtures_dir):
    """Products grown from small fixtures' records: navigation text, eight
    satellites every 0.4 s through a day of SP3, a clock product and SBAS
    logs; each keeps a call below working for seconds."""
    rows = [line.split() for line in (fixtures_dir / "sbas" / "geo131_2086_2_23_55_4200.txt").read_text().splitlines()
            if line.strip()]
    return types.SimpleNamespace(
        nav=grown(fixtures_dir / "rinex-nav" / "brdc1820.10n", NAV_TIMES),
        sp3=vd.load_sp3(sp3_synthetic.sp3_text([0.4 * k for k in range(200_000)], sats=SYNTHETIC_SATS, interval=0.4)),
        clock=vd.parse_rinex_clock(grown(fixtures_dir / "clock" / "igs15904.clk", CLOCK_TIMES)),
        rtklib=rtklib_text(rows) * SBAS_TIMES,
        ems=(ems_text(rows) + "\r\n") * SBAS_TIMES)


@pytest.fixture(scope="module")
def work(vd, fixtures_dir, leo, station, static_epochs):
    """What the long calls below work on, all made before any call starts."""
    gnss = (fixtures_dir / "tle" / "TLE_GNSS_20121101.txt").read_text().splitlines()
    pairs = [(a, b) for a, b in zip(gnss, gnss[1:]) if a.startswith("1 ") and b.startswith("2 ")]
    sp3 = vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")
    geostationary = [t for t in (vd.Tle(*pair) for pair in pairs) if 0.9 < t.mean_motion_rev_per_day < 1.1]
    # Thirty-two satellites in four planes over a receiver at (0, 0).
    scenario = overhead(count=20_000)
    scenario["constellation"]["satellites"] = [orbit(k + 1, math.pi * (k % 8) / 4, raan=math.pi * (k // 8) / 4)
                                               for k in range(32)]
    return types.SimpleNamespace(
        leo=leo, station=station, epochs=static_epochs,
        kernel=vd.load_spk(fixtures_dir / "spk" / "de430-2015-03-02.bsp"),
        primary=pairs[0], catalogue=pairs[1:],
        grg=vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3"),
        igs=sp3,
        precise_day=[s for s in sp3.precise_ephemeris_samples() if s.satellite == "G05"],
        fit_samples=fit_samples(vd, leo, 2000),
        state=vd.CartesianState(T2024, np.array(R_LEO), np.array(V_LEO)),
        drag=vd.DragParameters.from_bc_factor_m2_kg(0.022),
        geostationary=geostationary,
        phase=np.cumsum(np.random.default_rng(1).standard_normal(200_000)) * 1e-9,
        scenario=scenario,
        # Two hundred thousand observations: their JSON is 80 MB.
        scenario_output=vd.simulate_scenario(scenario),
        series=position_series(vd, 200_000, 5 / (365.25 * 1440)),
        track_history=track_history(vd, 250_000),
        fusion_history=fusion_history(vd, 30_000),
        samples_if=np.random.default_rng(3).standard_normal((8184, 2)),
        igs_day=(float(sp3.epochs_j2000_seconds[0]), float(sp3.epochs_j2000_seconds[-1])),
        # Three months at one second.
        grid_92_days=JUN26_2006 + np.arange(8_000_000, dtype=np.int64) * 1_000_000,
        tide_station=vd.StationDisplacementPosition.from_ecef_m(WETTZELL),
        ephemeris=long_ephemeris(vd, fixtures_dir, 100),
        # A day at one second.
        tide_epochs=[vd.StationDisplacementEpoch.from_utc(2020, 1, 1, s // 3600, s // 60 % 60, float(s % 60))
                     for s in range(86400)],
        gnss=gnss_work(vd, fixtures_dir),
        products=product_work(vd, fixtures_dir))


SITE = (37.4269, -122.1733, 0.03)
FEB27_2015 = 1_425_038_400_000_000  # 2015-02-27T12:00Z, a week inside the kernel excerpt
TCA_START = (2456232.5, 0.0)  # 2012-11-02, a day after the element sets
P6 = np.diag([1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6])
T2024 = 757382400.0  # 2024-01-01T12:00, TDB seconds since J2000
R_LEO, V_LEO = [7000.0, 0.0, 0.0], [0.0, 7.5, 1.0]
R_350, V_350 = [6728.137, 0.0, 0.0], [0.0, 4.6182, 6.1576]  # circular at 350 km: down in nine weeks
T_UNIT = np.linspace(0.0, 1.0, 200)
GRID_1S = JAN01_2015 + np.arange(200_000, dtype=np.int64) * 1_000_000
GRID_2006 = JUN26_2006 + np.arange(200_000, dtype=np.int64) * 1_000_000
JAN01_2024 = 1_704_067_200_000_000
SLAC_ECEF = np.array([-2703115.266, -4291768.344, 3854247.955])
JUL01_2010 = 331214400.0  # 2010-07-01T00:00 GPS time, J2000 seconds; the broadcast and IGS products' day
GPS = [f"G{n:02d}" for n in range(2, 33)]
WETTZELL = [4075580.4, 931853.9, 4801568.2]
NAV_TIMES = 400  # brdc1820.10n's records: 72 MB
CLOCK_TIMES = 250  # igs15904.clk's records: 48 MB
SBAS_TIMES = 300  # the GEO 131 log: 100 MB as RTKLIB lines
SYNTHETIC_SATS = tuple(f"G{n:02d}" for n in range(1, 9))
SYNTHETIC_DAY = (sp3_synthetic.T0, sp3_synthetic.T0 + 79_999.6)


@pytest.mark.parametrize(
    "call",
    [
        # Each runs for tens of seconds to minutes when left alone.
        lambda vd, w: w.leo.find_passes(w.station, JUN26_2006, JUN26_2006 + 400 * DAY_US),
        lambda vd, w: vd.Constellation([w.leo, w.leo]).passes(w.station, JUN26_2006, JUN26_2006 + 400 * DAY_US),
        lambda vd, w: vd.moon_phases(JAN01_2015, JAN01_2015 + 999_999 * 60_000_000, 60.0),
        # The kernel is read while the lock is released.
        lambda vd, w: vd.moon_phases(FEB27_2015, FEB27_2015 + 7 * DAY_US, 1.0, spk=w.kernel),
        lambda vd, w: vd.lunar_solar_eclipses(JAN01_2015, JAN01_2015 + 999_000 * 60_000_000, 60.0),
        lambda vd, w: vd.find_moon_elevation_crossings(*SITE, JAN01_2015, JAN01_2015 + 999_000 * 10_000_000,
                                                       step_seconds=10.0),
        lambda vd, w: vd.find_moon_transits(*SITE, JAN01_2015, JAN01_2015 + 999_000 * 10_000_000, step_seconds=10.0),
        lambda vd, w: vd.screen_tca_candidates(*w.primary, w.catalogue, TCA_START, (TCA_START[0] + 10, 0.0), 1e9,
                                               1.0),
        # Minutes spent after the search, integrating covariances to each of
        # four hundred approaches.
        lambda vd, w: vd.find_tca_conjunctions_with_propagated_covariance(
            *w.primary, *w.catalogue[0], P6, P6, TCA_START, (TCA_START[0] + 100, 0.0), 0.01),
        lambda vd, w: vd.solve_static(w.epochs[0], w.epochs[1][:64]),
        # Fifteen days in a degree-8 field: one integration of about 10^5 steps.
        lambda vd, w: vd.propagate_state(T2024, np.array(R_LEO), np.array(V_LEO), np.array([T2024 + 15 * 86400.0]),
                                         force_model=vd.ForceModelKind.earth_phase_b(8, 8)),
        # A covariance to one epoch: thirteen integrations of about 10^6 steps.
        lambda vd, w: vd.propagate_covariance(w.state, vd.LabeledCovariance6(P6), np.array([T2024 + 990_000.0]),
                                              max_step_s=1.0),
        lambda vd, w: vd.estimate_decay(T2024, R_350, V_350, w.drag),
        # A day of 15-minute positions, integrated at one-second steps per evaluation.
        lambda vd, w: vd.fit_precise_ephemeris_sample_orbit(w.precise_day, "G05", vd.OrbitFitOptions(max_step_s=1.0)),
        # Tolerances never met: these two fits spend their whole evaluation budgets.
        lambda vd, w: vd.fit_tle(w.fit_samples, ftol=1e-300, xtol=1e-300, gtol=1e-300, max_nfev=200_000),
        lambda vd, w: vd.least_squares("polynomial", [0.0, 0.0, 0.0], t=T_UNIT, y=1.0 + np.sin(37.0 * T_UNIT),
                                       degree=2, ftol=1e-300, xtol=1e-300, gtol=1e-300, max_nfev=10**7),
        # Every epoch solved from ten thousand starting points as well.
        lambda vd, w: vd.solve_spp_batch(w.grg, w.epochs[2][:64], coarse_search_seeds=10_000),
        lambda vd, w: vd.propagate_batch(w.catalogue, GRID_1S, parallel=False),
        # On the worker pool: its threads leave with the caller.
        lambda vd, w: vd.look_angles_batch(w.catalogue, w.station, GRID_1S),
        # Every cell compares 300 sources pairwise: a few seconds.
        lambda vd, w: vd.merge_sp3([w.igs] * 300),
        # Two days at one second: a few seconds of frame transforms.
        lambda vd, w: w.leo.ground_track(GRID_2006),
        lambda vd, w: w.leo.look_angles(w.station, GRID_2006),
        lambda vd, w: w.leo.visibility_series(w.station, GRID_2006),
        lambda vd, w: w.leo.propagate_with_decay_latch(w.grid_92_days, vd.DecayLatch()),
        # Geostationary element sets eleven years past their epoch: every
        # state integrates the resonance terms from epoch.
        lambda vd, w: vd.coverage_look_angles(w.geostationary * 400, [w.station], JAN01_2024),
        lambda vd, w: vd.overlapping_adev(vd.AllanSeries.phase_seconds(w.phase), 1.0, list(range(1, 20_001))),
        lambda vd, w: vd.hadamard_deviation(vd.AllanSeries.phase_seconds(w.phase), 1.0, list(range(1, 20_001))),
        # A modified factor m sums m terms for each of its windows.
        lambda vd, w: vd.modified_adev(vd.AllanSeries.phase_seconds(w.phase[:100_000]), 1.0, list(range(1, 601))),
        lambda vd, w: vd.time_deviation(vd.AllanSeries.phase_seconds(w.phase[:100_000]), 1.0, list(range(1, 601))),
        lambda vd, w: vd.compute_allan_deviations(vd.AllanInput(
            vd.AllanSeries.phase_seconds(w.phase[:10_000]), 1.0,
            vd.AllanOptions(vd.AllanEstimatorSet.all(), vd.TauGrid.all()))),
        lambda vd, w: vd.simulate_scenario(w.scenario),
        # A third of a second each on a quiet machine, the signal's time:
        # twice over, the signal lands inside one of them.
        lambda vd, w: [w.scenario_output.to_json() for _ in range(2)],
        lambda vd, w: [w.scenario_output.as_json_bytes() for _ in range(2)],
        # Two years at five minutes; the step search slides windows of nine months.
        lambda vd, w: vd.fit_trajectory(w.series),
        lambda vd, w: vd.detect_steps(w.series),
        lambda vd, w: vd.smooth_track_rts(w.track_history),
        lambda vd, w: vd.smooth_fusion_rts(w.fusion_history),
        # A code period at 8.184 MHz in 101 Doppler bins.
        lambda vd, w: vd.acquire(w.samples_if, 7, vd.AcquisitionOptions(8.184e6, -5000.0, 5000.0, 100.0)),
        # The day of the product at one second.
        lambda vd, w: vd.visibility_series(w.igs, SLAC_ECEF, *w.igs_day, 1, 5.0),
        lambda vd, w: vd.passes(w.igs, SLAC_ECEF, *w.igs_day, 1, 5.0),
        lambda vd, w: vd.gnss_dop_series(w.igs, SLAC_ECEF, np.arange(*w.igs_day, 1.0)),
        lambda vd, w: vd.gnss_dop_series_uniform(w.igs, SLAC_ECEF, *w.igs_day, 1),
        # Two hundred starting points for each of the hour's epochs.
        lambda vd, w: vd.solve_spp_from_rinex_obs(*w.gnss.gsi, coarse_search_seeds=200),
        lambda vd, w: vd.solve_ppp_float(w.grg, w.gnss.ppp_epochs, w.gnss.ppp_state, w.gnss.float_config),
        lambda vd, w: vd.solve_ppp_fixed(w.grg, w.gnss.ppp_epochs, w.gnss.ppp_solution, w.gnss.fixed_config),
        lambda vd, w: vd.solve_ppp_auto_init_float(w.grg, w.gnss.ppp_epochs, w.gnss.float_config),
        lambda vd, w: vd.solve_ppp_auto_init_fixed(w.grg, w.gnss.ppp_epochs, w.gnss.float_config,
                                                   w.gnss.fixed_config),
        lambda vd, w: vd.ppp_corrections(w.grg, w.gnss.correction_epochs, list(ppp_slac.APPROX),
                                         solid_earth_tide=True, phase_windup=True),
        # A day at 1 s, every GPS satellite.
        lambda vd, w: vd.broadcast_comparison_window(w.gnss.brdc, w.igs, GPS, JUL01_2010, JUL01_2010 + 86399.0,
                                                     2455378.5, 0.0, 1.0),
        lambda vd, w: vd.broadcast_comparison(w.gnss.brdc, w.igs, GPS, list(JUL01_2010 + np.arange(86400.0)), 1.0),
        lambda vd, w: vd.reduced_orbit_fit_sp3_source(w.igs, "G05", vd.CalendarEpoch(2010, 7, 1, 0, 0, 0),
                                                      vd.CalendarEpoch(2010, 7, 1, 23, 45, 0), 0.4,
                                                      vd.ReducedOrbitModel.ECCENTRIC_SECULAR),
        lambda vd, w: vd.ionex_slant_delay_results(
            w.gnss.gim, [vd.IonexSlantRequest(40.0, -100.0, 30.0, 45.0, 344700000, 1575.42e6)] * 3_000_000),
        lambda vd, w: vd.emission_media_batch_at_j2000_s(w.igs, ["G05"] * 5_000_000,
                                                         JUL01_2010 + np.arange(5_000_000) * 0.01, WETTZELL,
                                                         troposphere=True),
        lambda vd, w: vd.observable_states_at_j2000_s(w.igs, ["G05"] * 8_000_000,
                                                      JUL01_2010 + np.arange(8_000_000) * 0.01),
        lambda vd, w: vd.observe_batch(w.igs, ["G05"] * 1_000_000, np.tile([WETTZELL], (1_000_000, 1)),
                                       JUL01_2010 + np.arange(1_000_000) * 0.01, 1575.42e6, parallel=False),
        lambda vd, w: vd.predict_ranges(w.igs, [vd.RangePredictionRequest("G05", WETTZELL, JUL01_2010)] * 1_000_000),
        lambda vd, w: w.gnss.gras.downgrade_to_rinex2(2.11),
        # A day of a station's stream, near enough.
        lambda vd, w: vd.decode_rtcm_stream(w.gnss.rtcm * 4000),
        lambda vd, w: vd.station_displacement_ecef_m_batch(w.tide_station, w.tide_epochs),
        # A hundred megabytes of states, as KVN and as XML.
        lambda vd, w: w.ephemeris.to_kvn_string(),
        lambda vd, w: w.ephemeris.to_xml_string(),
        # The day's records three hundred times over, 80 MB of text.
        lambda vd, w: vd.encode_rinex_nav(w.gnss.brdc.records * 300),
        lambda vd, w: vd.lint_rinex_nav(w.products.nav),
        lambda vd, w: vd.repair_rinex_nav(w.products.nav),
        lambda vd, w: w.products.sp3.check_continuity(),
        lambda vd, w: w.products.sp3.continuity_verdict(*SYNTHETIC_DAY),
        lambda vd, w: w.products.sp3.to_sp3_string(),
        # 0.3 s on a quick machine, about the signal's time: four of them.
        lambda vd, w: [vd.sp3_clock_reference_offset(w.products.sp3, w.products.sp3) for _ in range(4)],
        lambda vd, w: vd.align_sp3_clock_reference(w.products.sp3, w.products.sp3),
        # Each satellite's series fitted once for all three: the store
        # builders still write and hash a quarter of a gigabyte.
        lambda vd, w: vd.PreciseEphemerisInterpolant.from_sp3(w.products.sp3),
        lambda vd, w: vd.build_precise_interpolant_artifact_bytes(w.products.sp3),
        lambda vd, w: w.products.sp3.precise_interpolant_artifact_bytes(),
        # A list of 1.6 million objects, made with the lock let go between
        # slices of it.
        lambda vd, w: w.products.sp3.precise_ephemeris_samples(),
        lambda vd, w: w.products.sp3.precise_ephemeris_accuracy_samples(),
        # The day's 1.6 million rows, interpolated and then made into
        # objects.
        lambda vd, w: vd.ephemeris_sample(w.products.sp3, list(SYNTHETIC_SATS), *SYNTHETIC_DAY, 0.4),
        # Python is called for every record, then the views are derived
        # again; an edit abandoned on the way leaves the product as it was.
        lambda vd, w: w.products.clock.retain_records(lambda record: True),
        lambda vd, w: w.products.clock.edit_records(lambda record: None),
        lambda vd, w: w.products.clock.records,
        lambda vd, w: w.products.clock.set_time_system(vd.ClockTimeSystem.GPS),
        lambda vd, w: vd.parse_sbas_rtklib_log(w.products.rtklib),
        lambda vd, w: vd.parse_sbas_ems_log(w.products.ems),
    ],
    ids=["find_passes", "constellation_passes", "moon_phases", "moon_phases_kernel", "lunar_solar_eclipses",
         "moon_elevation_crossings", "moon_transits", "screen_tca_candidates",
         "tca_propagated_covariance", "solve_static", "propagate_state", "propagate_covariance", "estimate_decay",
         "precise_orbit_fit", "fit_tle", "least_squares", "solve_spp_batch", "propagate_batch", "look_angles_batch_parallel",
         "merge_sp3", "tle_ground_track", "tle_look_angles", "tle_visibility_series",
         "tle_propagate_with_decay_latch", "coverage_look_angles",
         "overlapping_adev", "hadamard_deviation", "modified_adev", "time_deviation", "compute_allan_deviations",
         "simulate_scenario", "scenario_output_to_json", "scenario_output_as_json_bytes", "fit_trajectory",
         "detect_steps", "smooth_track_rts", "smooth_fusion_rts", "acquire",
         "sp3_visibility_series", "sp3_passes", "gnss_dop_series", "gnss_dop_series_uniform",
         "solve_spp_from_rinex_obs", "solve_ppp_float", "solve_ppp_fixed", "solve_ppp_auto_init_float",
         "solve_ppp_auto_init_fixed", "ppp_corrections", "broadcast_comparison_window", "broadcast_comparison",
         "reduced_orbit_fit_sp3_source", "ionex_slant_delay_results", "emission_media_batch_at_j2000_s",
         "observable_states_at_j2000_s", "observe_batch", "predict_ranges", "downgrade_to_rinex2",
         "decode_rtcm_stream", "station_displacement_ecef_m_batch", "oem_to_kvn_string", "oem_to_xml_string",
         "encode_rinex_nav",
         "lint_rinex_nav", "repair_rinex_nav", "sp3_check_continuity",
         "sp3_continuity_verdict", "to_sp3_string", "sp3_clock_reference_offset", "align_sp3_clock_reference",
         "precise_interpolant_from_sp3", "build_precise_interpolant_artifact_bytes",
         "sp3_precise_interpolant_artifact_bytes", "sp3_precise_ephemeris_samples",
         "sp3_precise_ephemeris_accuracy_samples", "ephemeris_sample",
         "clock_retain_records", "clock_edit_records", "clock_records",
         "clock_set_time_system", "parse_sbas_rtklib_log", "parse_sbas_ems_log"],
)
def test_long_work_lets_threads_run_and_stops_at_ctrl_c(vd, work, call):
    ran, signalled, stopping = run_interrupted(lambda: call(vd, work))
    # The other thread ran while the call worked, and on time: a call that
    # holds the lock for a part of its work keeps it from signalling.
    assert ran < signalled - 0.1 and signalled < 1.0
    assert stopping < 1.0


# The child keeps to one CPU, so the worker pool it starts has one thread,
# and seven threads hash outside the interpreter lock on that CPU meanwhile.
# Prints how long the call took to stop after SIGINT, in seconds.
ONE_BUSY_CPU = r"""
import _thread, hashlib, os, sys, threading, time
os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
import numpy as np
from veldrian import _veldrian as vd

gnss = open(sys.argv[1]).read().splitlines()
pairs = [(a, b) for a, b in zip(gnss, gnss[1:]) if a.startswith("1 ") and b.startswith("2 ")][1:]
station = vd.GroundStation(37.4269, -122.1733, 30.0)
grid = 1_420_070_400_000_000 + np.arange(200_000, dtype=np.int64) * 1_000_000
done = threading.Event()
block = bytes(1 << 20)


def busy():
    while not done.is_set():
        hashlib.sha256(block).digest()


def interrupt():
    time.sleep(0.5)
    signalled.append(time.monotonic())
    _thread.interrupt_main()


signalled = []
workers = [threading.Thread(target=busy) for _ in range(7)] + [threading.Thread(target=interrupt)]
for w in workers:
    w.start()
try:
    vd.look_angles_batch(pairs, station, grid)
    print("finished")
except KeyboardInterrupt:
    print(time.monotonic() - signalled[0])
finally:
    done.set()
    for w in workers:
        w.join()
"""


def test_look_angles_batch_stops_at_ctrl_c_on_one_busy_cpu(fixtures_dir):
    proc = subprocess.run([sys.executable, "-c", ONE_BUSY_CPU, str(fixtures_dir / "tle" / "TLE_GNSS_20121101.txt")],
                          capture_output=True, text=True, timeout=300)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert float(proc.stdout) < 1.0


# Long fleet and RTK calls in a child whose other thread ticks every 5 ms;
# the parent sends SIGINT (what Ctrl-C sends) from outside, 0.8 s into each
# call, and the child reports per call what it raised, when it stopped and
# when its ticks came. Inputs are made before a call is announced, and each
# call would run for several seconds if left alone.
CTRL_C_PRELUDE = r"""
import json, math, os, sys, tempfile, threading, time
sys.path.insert(0, sys.argv[1])
import numpy as np
from veldrian import _veldrian as vd
import gsi_rtk_hour as gsi
import rtk_synthetic as syn
from helpers import FIXTURES, dted_bytes, dted_header, name, tle_lines
from helpers import grid as postings

fleet = vd.Constellation([vd.Tle(*tle_lines("tle_nav.txt", "19802"))] * 2)
station = vd.GroundStation(35.0, 139.0, 0.0)
grid = 1_351_728_000_000_000 + np.arange(200_000, dtype=np.int64) * 1_000_000

hour, reference = gsi.build(vd, FIXTURES)
model = vd.RtkMeasurementModel(0.3, 0.003, stochastic="rtklib")
# The hour again and again, each time an hour later: arcs must run forward.
def repeated_arc(times):
    out = []
    for k in range(times):
        for e in hour:
            rows = e["rows"].items()
            base = [vd.RtkArcObservation(s, r["ambiguity"], r["base_code_m"], r["base_phase_m"]) for s, r in rows]
            rover = [vd.RtkArcObservation(s, r["ambiguity"], r["rover_code_m"], r["rover_phase_m"]) for s, r in rows]
            base_positions = {s: r["base_tx_pos"] for s, r in rows}
            out.append(vd.RtkArcEpoch(base, rover, base_positions, base_positions,
                                      {s: r["rover_tx_pos"] for s, r in rows}, prediction_time_s=e["t"] + 3600.0 * k))
    return out
all_ids = {r["ambiguity"] for e in hour for r in e["rows"].values()} | {s for e in hour for s in e["rows"]}
arc_config = vd.RtkArcConfig(gsi.BASE_APPROX_M, model, dict.fromkeys(all_ids, gsi.L1_WAVELENGTH_M),
                             dict.fromkeys(all_ids, 0.0), 1.0e4, 30.0)
ids, satellites = gsi.ambiguity_set(hour, reference)
hour_epochs = [gsi.rtk_epoch(vd, e, reference) for e in hour] * 1000
fixed_config = vd.RtkFixedConfig(hour_epochs, gsi.BASE_APPROX_M, ids, satellites,
                                 dict.fromkeys(ids, gsi.L1_WAVELENGTH_M), dict.fromkeys(ids, 0.0), model)
float_config = vd.RtkFloatConfig(hour_epochs, gsi.BASE_APPROX_M, ids, model=model)
moving = []
for e in hour:
    one_ids, one_satellites = gsi.ambiguity_set([e], reference)
    moving.append(vd.MovingBaselineEpoch(gsi.BASE_APPROX_M, gsi.rtk_epoch(vd, e, reference), one_ids, one_satellites,
                                         dict.fromkeys(one_ids, gsi.L1_WAVELENGTH_M), dict.fromkeys(one_ids, 0.0)))
sides_of = []
for at in syn.positions(FIXTURES, 120):
    sides_of.append((syn.dual_observations(vd, at), at))


# The same two hours of geometry, 30 s apart throughout.
def dual_arc(count):
    out = []
    for i in range(count):
        observations, at = sides_of[i % len(sides_of)]
        t = 19 * 3600 + 30 * i
        out.append(vd.RtkDualFrequencyArcEpoch(2459332.5 + t // 86400, (t % 86400) / 86400.0, observations, at,
                                               gap_time_s=30.0 * i))
    return out


wide_lane_config = vd.RtkWideLaneArcConfig(syn.BASE, vd.RtkWideLaneOptions(10, 0.5))
wide = vd.fix_wide_lane_rtk_arc(dual_arc(120), wide_lane_config)
long_dual = dual_arc(120_000)
# Nothing slips in these data, so the wide-lane arc keeps every epoch.
long_wide = long_dual
# Three hundred hours: each solver runs for seconds on them.
arc_300 = repeated_arc(300)
# The hour's epochs 2,000 times, the same objects: converting them takes
# a second before the arc is refused for its repeated times.
copied_hours = arc_300[:len(hour)] * 2000
# The hour 2,500 times, 300,000 epochs sharing the hour's observations:
# converting them takes over a second, solving them minutes.
hour_parts = []
for e in hour:
    rows = e["rows"].items()
    hour_parts.append(([vd.RtkArcObservation(s, r["ambiguity"], r["base_code_m"], r["base_phase_m"]) for s, r in rows],
                       [vd.RtkArcObservation(s, r["ambiguity"], r["rover_code_m"], r["rover_phase_m"]) for s, r in rows],
                       {s: r["base_tx_pos"] for s, r in rows}, {s: r["rover_tx_pos"] for s, r in rows}, e["t"]))
arc_300k = [vd.RtkArcEpoch(base, rover, at_base, at_base, at_rover, prediction_time_s=t + 3600.0 * k)
            for k in range(2500) for base, rover, at_base, at_rover, t in hour_parts]

rng = np.random.default_rng(5)
noise = rng.standard_normal(400_000)
# Every candidate sorts the series into its phase bins and takes a robust
# template of each.
strength_periods = 1000.0 + 997.0 * np.arange(200)
# A robust template of up to 200 earlier passes for every sample.
template_options = vd.SiderealFilterOptions(prior_periods=200, template_method=vd.SiderealTemplateMethod.robust_mad())
# Four hundred ambiguities correlated as a long arc's are: the reduction
# takes seconds.
design = rng.standard_normal((400, 400))
ils_covariance = design @ design.T + 1e-6 * np.eye(400)
ils_float = rng.standard_normal(400) * 10.0
# Small tiles at (0, 6) and (0, 7) as a tree and as a store, and points
# in one and the other by turns, so that each is looked up afresh.
tiles = tempfile.TemporaryDirectory()
for lon in (6, 7):
    with open(os.path.join(tiles.name, name(0, lon)), "wb") as f:
        f.write(dted_bytes(0, lon, postings(121)))
terrain = vd.DtedTerrain(tiles.name)
store = vd.MmapTerrain.from_bytes(vd.dted_tree_to_mmap_store(tiles.name))
points = np.column_stack([6.0 + np.arange(10_000_000) % 2 + 0.999 * rng.random(10_000_000),
                          0.999 * rng.random(10_000_000)])
igs = vd.load_sp3(FIXTURES / "sp3" / "igs15904.sp3")
served = igs.epochs_j2000_seconds
igs_day = np.linspace(served[4], served[-5], 12_000_000)
# Twenty-five full-size tiles (3601 x 3601 postings, 26 MB each): the
# postings made with NumPy once, each tile its own header before them.
side = 3601
records = np.zeros((side, 8 + 2 * side + 4), np.uint8)
records[:, 0] = 0xAA
records[:, 4], records[:, 5] = np.arange(side) >> 8, np.arange(side) & 0xFF
records[:, 8:-4] = (np.arange(side * side) % 8000).astype(">u2").view(np.uint8).reshape(side, 2 * side)
records[:, -4:] = records[:, :-4].sum(axis=1, dtype=np.uint32).astype(">u4").view(np.uint8).reshape(side, 4)
full_tiles, store_out = tempfile.TemporaryDirectory(), tempfile.TemporaryDirectory()
for lat in range(5):
    for lon in range(5):
        with open(os.path.join(full_tiles.name, name(lat, lon)), "wb") as f:
            f.write(dted_header(side, side, lat, lon) + records.tobytes())
del records
"""

CTRL_C_RUN = r"""
from ctrl_c import run_calls

run_calls(sys.argv[2:], globals())
"""

CTRL_C_CHILD = CTRL_C_PRELUDE + CTRL_C_RUN

# The same, with the large inputs of the store, stream and list calls
# below in a child of their own.
CTRL_C_HEAVY_CHILD = CTRL_C_PRELUDE + r"""
# A day of an SSR correction stream, near enough (96 MB).
ssr_day = (FIXTURES / "rtcm3" / "pygpsdata-NTRIP-4076.log").read_bytes() * 20000
# Six hours of IMU increments at 100 Hz.
from test_fusion_sim import spec as imu_spec, truths as imu_truths
imu_6h = imu_truths(2_160_000)
# Four and a half days of one satellite's epochs at 10 Hz: reading them
# takes a second or more, working them and building the list of results
# as long again. The calls are signalled at fractions of their own run
# time, so each phase is met however quick the machine. Stopping in the
# list frees the results made so far, and stays quick only while freeing
# them is.
L1_HZ, L2_HZ = 1575.42e6, 1227.6e6
slip_arc = [vd.ArcEpoch(phi1_cycles=1e8 + 100.0 * k, phi2_cycles=7.8e7 + 100.0 * k * L2_HZ / L1_HZ,
                        p1_m=2e7 + 100.0 * k * 299792458.0 / L1_HZ, p2_m=2e7 + 100.0 * k * 299792458.0 / L1_HZ,
                        f1_hz=L1_HZ, f2_hz=L2_HZ, gap_time_s=0.1 * k) for k in range(86400)] * 45
# Their store (650 MB), as a file and as bytes: hashing or copying it takes
# seconds.
store_path = os.path.join(store_out.name, "full")
vd.write_dted_tree_to_mmap_store(full_tiles.name, store_path)
with open(store_path, "rb") as f:
    full_store = f.read()
mapped_store = vd.MmapTerrain.from_path(store_path)
# A claim that verify hashes every byte to refute.
claimed_store = vd.MmapTerrain.from_path_attested(store_path, 0)
# The interpolant store of a day of eight satellites at 0.4 s (a quarter of
# a gigabyte): opening or verifying it hashes every byte twice.
import sp3_synthetic
precise_store = vd.build_precise_interpolant_artifact_bytes(vd.load_sp3(sp3_synthetic.sp3_text(
    [0.4 * k for k in range(200_000)], sats=tuple(f"G{n:02d}" for n in range(1, 9)), interval=0.4)))
precise_artifact = vd.PreciseInterpolantArtifact.from_bytes(precise_store)

""" + CTRL_C_RUN

CTRL_C_CALLS = [
    "fleet.look_angle_arcs(station, grid)",
    "fleet.look_angle_arcs_detailed(station, grid)",
    "fleet.ground_tracks(grid)",
    "fleet.ground_tracks_detailed(grid)",
    "vd.solve_moving_baseline(moving * 400, model)",
    "vd.solve_rtk_fixed(fixed_config)",
    "vd.solve_rtk_float(float_config)",
    "vd.fix_wide_lane_rtk_arc(long_dual, wide_lane_config)",
    "vd.prepare_ionosphere_free_rtk_arc(long_wide, wide.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE))",
    "vd.periodicity_strength(noise, strength_periods)",
    "vd.sidereal_filter(noise, 100.0, template_options)",
    "vd.lambda_ils_search(ils_float, ils_covariance)",
    # Under a second on a quick machine, about the signal's time: signalled
    # at half their own run time instead.
    "store.height_batch(points)  # at 0.5",
    "terrain.height_batch_with_validity(points)  # at 0.5",
    "igs.interpolate('G05', igs_day)",
    "vd.write_dted_tree_to_mmap_store(full_tiles.name, os.path.join(store_out.name, 'store'))",
]

# Calls on three hundred hours of epochs, whose reading holds the lock for
# the better part of a second: their signal comes 1.5 s in, once they work.
CTRL_C_ARC_CALLS = [
    "vd.solve_rtk_arc(arc_300, arc_config)",
    "vd.solve_static_rtk_arc(arc_300, vd.RtkStaticArcConfig(arc_config))",
]

# Calls whose signal comes 6 s in, past the seconds their arguments take to
# read (over three on a loaded machine), in minutes of solving.
CTRL_C_LATE_CALLS = [
    "vd.solve_rtk_arc(arc_300k, arc_config)",
]

# Calls that read Python objects for a second or more before their work:
# that holds the lock, so other threads wait, but Ctrl-C stops them all the
# same. Their signal comes 0.3 s in, while they read.
CTRL_C_LOCKED_CALLS = [
    "vd.solve_rtk_arc(copied_hours, arc_config)",
]

# Calls on a day of corrections, signalled 0.8 s in, or, where a quick
# machine reads the day in about that time, at half their own run time.
CTRL_C_STREAM_CALLS = [
    "vd.ssr_store_from_rtcm(ssr_day, 2200, 30270.0)  # at 0.5",
    "vd.ssr_store_from_rtcm_strict(ssr_day, 2200, 30270.0)  # at 0.5",
    # Three quarters of a second for one day on a quiet machine, about the
    # signal's time: two days.
    "vd.SsrStreamAssembler().push(ssr_day * 2)",
]

# Six hours of IMU increments: reading them holds the lock for half a
# second, and the work after it takes a tenth as long. The signal comes
# 0.3 s in, while they are read.
CTRL_C_READING_CALLS = [
    "vd.simulate_imu_samples_from_increments(imu_6h, imu_spec(vrw=0.01))",
]

# Calls on the 650 MB store and the interpolant store, signalled 0.3 s in:
# each takes a second or more.
CTRL_C_STORE_CALLS = [
    "vd.MmapTerrain.from_bytes(full_store)",
    "vd.terrain_store_checksum64(full_store)",
    "mapped_store.checksum64()",
    "claimed_store.verify()",
    "vd.PreciseInterpolantArtifact.from_bytes(precise_store)",
    "precise_artifact.verify()",
]

# Calls signalled 2 s in, as they finish reading their arguments, work
# them without the lock or build a long list of results with it held.
# Signalled early, midway and late in their own run time: reading the
# epochs, working them and building the list of results each answer.
CTRL_C_LISTING_CALLS = [
    f"vd.{name}(slip_arc)  # at {fraction}"
    for name in ("detect_cycle_slips", "smooth_code", "smooth_iono_free_code")
    for fraction in (0.1, 0.4, 0.7)
]

# Calls signalled 2 s in, while they still copy their epochs: the copies
# made by then take over a second to free, and Ctrl-C does not wait for them.
CTRL_C_CONVERTING_CALLS = [
    "vd.solve_rtk_arc(arc_300k * 2, arc_config)",
]


def outcomes_of(child, delays):
    """Per call of `delays` (call text to the signal's delay), run in `child`:
    what it raised, how long it took to stop after the signal, and how many
    ticks came in the 0.3 s before the signal."""
    here = str(pathlib.Path(__file__).resolve().parent)
    calls = list(delays)
    return signalled_outcomes([sys.executable, "-c", child, here, *calls], calls, delays.__getitem__)


@pytest.fixture(scope="module")
def ctrl_c_outcomes():
    return outcomes_of(CTRL_C_CHILD, {**dict.fromkeys(CTRL_C_CALLS, 0.8), **dict.fromkeys(CTRL_C_ARC_CALLS, 1.5),
                                      **dict.fromkeys(CTRL_C_LATE_CALLS, 6.0),
                                      **dict.fromkeys(CTRL_C_LOCKED_CALLS, 0.3),
                                      **dict.fromkeys(CTRL_C_CONVERTING_CALLS, 2.0)})


@pytest.fixture(scope="module")
def ctrl_c_heavy_outcomes():
    return outcomes_of(CTRL_C_HEAVY_CHILD, {**dict.fromkeys(CTRL_C_STREAM_CALLS, 0.8),
                                            **dict.fromkeys(CTRL_C_READING_CALLS, 0.3),
                                            **dict.fromkeys(CTRL_C_STORE_CALLS, 0.3),
                                            **dict.fromkeys(CTRL_C_LISTING_CALLS, 2.0)})


@pytest.mark.parametrize("call", [*CTRL_C_CALLS, *CTRL_C_ARC_CALLS, *CTRL_C_LATE_CALLS, *CTRL_C_STREAM_CALLS,
                                  *CTRL_C_STORE_CALLS])
def test_fleet_and_rtk_calls_let_threads_run_and_stop_at_ctrl_c(ctrl_c_outcomes, ctrl_c_heavy_outcomes, call):
    raised, stopping, ticks = {**ctrl_c_outcomes, **ctrl_c_heavy_outcomes}[call]
    assert raised == "KeyboardInterrupt"
    assert stopping < 1.0
    assert ticks >= 10  # of about 60: the lock was let go while the call worked


@pytest.mark.parametrize("call", [*CTRL_C_LOCKED_CALLS, *CTRL_C_READING_CALLS, *CTRL_C_LISTING_CALLS,
                                  *CTRL_C_CONVERTING_CALLS])
def test_long_conversions_stop_at_ctrl_c(ctrl_c_outcomes, ctrl_c_heavy_outcomes, call):
    raised, stopping, _ = {**ctrl_c_outcomes, **ctrl_c_heavy_outcomes}[call]
    assert raised == "KeyboardInterrupt"
    assert stopping < 1.0
