"""Each epoch of the sequential filter states the covariance of its float
baseline, and the float lies within three of its sigmas (chi-square of
three degrees of freedom) or within 0.15 m of the truth: its information's
covariance alone says too little where the codes' noise is more than
stated (the short M8P pair) and where the atmosphere between the receivers,
which no residual shows, moves a float 51 km or 50 km out."""

import math

import numpy as np
import pytest

import rtk_rows
import simulated_sessions

MASK_DEG = 15.0
# The three-sigma bound of three coordinates together.
CHI_SQUARE_3 = 14.16
NEAR_M = 0.15


def garr(vd, fixtures_dir, window):
    return *rtk_rows.garr_mata(vd, window), rtk_rows.base("garr0448"), rtk_rows.truth("garr0448")


def m8p(vd, fixtures_dir):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "glw12770.18n")
    base, rover = (vd.parse_rinex_obs((fixtures_dir / "rinex-obs" / name).read_text())
                   for name in ("m8pA1236.obs", "m8pB1237.obs"))
    return nav, base, rover, rtk_rows.base("m8p"), rtk_rows.truth("m8p")


def simulated_50km(vd, fixtures_dir):
    s = simulated_sessions.session(vd, 12, distance_m=50000.0)
    still = next(iter(s.truth_by_t.values()))
    return (vd.parse_rinex_nav(s.nav_text), vd.parse_rinex_obs(s.base_text), vd.parse_rinex_obs(s.rover_text),
            s.base_m, lambda t: still)


def simulated_car(vd, fixtures_dir):
    s = simulated_sessions.session(vd, 24, speed_m_s=20.0)
    return (vd.parse_rinex_nav(s.nav_text), vd.parse_rinex_obs(s.base_text), vd.parse_rinex_obs(s.rover_text),
            s.base_m, s.truth)


def covers(error, c):
    """Within three stated sigmas (chi-square of three degrees of freedom) or NEAR_M of the truth."""
    return float(error @ np.linalg.solve(c, error)) <= CHI_SQUARE_3 or np.linalg.norm(error) <= NEAR_M


def solved(vd, nav, base, rover, base_m, noise_m):
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions())
    config = rtk_rows.config(vd, base_m, arc.wavelengths_m, arc.offsets_m, vd.RTK_DEFAULT_CODE_SIGMA_M,
                             vd.RTK_DEFAULT_PHASE_SIGMA_M, noise_m, MASK_DEG, apply_troposphere=True)
    return arc.epochs, vd.solve_rtk_arc(arc.epochs, config).epochs


def glw(vd, fixtures_dir):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "glw12770.18n")
    base = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "glw12770.18o.gz")
    rover = vd.parse_rinex_obs((fixtures_dir / "rinex-obs" / "m8pB1237.obs").read_text())
    return nav, base, rover, rtk_rows.base("glw"), rtk_rows.truth("glw")


# With the information's covariance alone, floats lay outside both bounds
# in 104 epochs of GARR -> MATA from 04:48 kinematic and 17 from 13:00 (and,
# with the ionosphere read once, not twice, 10 from 04:48), 55 of M8P
# kinematic and 37 held still, and 11 of the simulated 50 km pair
# kinematic. Held still, the first minutes of 09:00 and 16:00 lay 0.2-0.7 m
# off, outside both bounds in 12 and 7 epochs (up to 1.46 times the three
# sigmas), where the float stated only what any float of a still baseline
# keeps: the codes and phases whose geometry had barely turned place it.
@pytest.mark.parametrize("session, noise_m", [
    (lambda vd, d: garr(vd, d, "0448"), 30.0),
    (lambda vd, d: garr(vd, d, "1300"), 30.0),
    (lambda vd, d: garr(vd, d, "0900"), 0.0),
    (lambda vd, d: garr(vd, d, "1600"), 0.0),
    (m8p, 30.0),
    (m8p, 0.0),
    (simulated_50km, 30.0),
    # Four satellites place the car barely: the prior the epoch's data
    # rejected, 600 m behind it, was the screen's yardstick, every phase and
    # code was named against it in turn, and the float drifted 1.5 km off
    # stating 60 m (epochs 2655-2663; 280 m off stating 22 m at 2116).
    (simulated_car, 30.0),
], ids=["garr-0448-kinematic", "garr-1300-kinematic", "garr-0900-still", "garr-1600-still", "m8p-kinematic", "m8p-still", "sim-50km-kinematic",
        "sim-car-kinematic"])
def test_every_float_epoch_lies_within_its_stated_covariance(vd, fixtures_dir, session, noise_m):
    nav, base, rover, base_m, truth = session(vd, fixtures_dir)
    epochs, solution = solved(vd, nav, base, rover, base_m, noise_m)
    outside = []
    floats = 0
    for k, (arc_epoch, e) in enumerate(zip(epochs, solution)):
        if e.integer_fixed:
            continue
        floats += 1
        error = np.array(e.float_baseline_m) + np.array(base_m) - np.array(truth(arc_epoch.prediction_time_s))
        c = e.float_baseline_covariance
        assert c.shape == (3, 3) and np.allclose(c, c.T) and np.linalg.eigvalsh(c).min() > 0.0
        assert np.array_equal(c.reshape(9), np.array(e.float_baseline_covariance_m2))
        q = float(error @ np.linalg.solve(c, error))
        if q > CHI_SQUARE_3 and np.linalg.norm(error) > NEAR_M:
            outside.append((k, round(float(np.linalg.norm(error)), 3), round(math.sqrt(q / CHI_SQUARE_3), 2)))
    assert floats > 0
    assert outside == []


# The arc's final covariance is its last epoch's float's: before, it was the
# information's alone (with a still baseline's atmosphere), and M8P's
# 10-minute still arc ended 1.2 m off stating 0.14 m, GARR's first 15 epochs
# of 09:00 0.41 m off at 1.46 times its three sigmas.
@pytest.mark.parametrize("session, first, count, noise_m", [
    (m8p, 0, 20, 0.0),
    (m8p, 0, 20, 30.0),
    (glw, 80, 10, 0.0),
    (lambda vd, d: garr(vd, d, "0900"), 0, 15, 0.0),
    (lambda vd, d: garr(vd, d, "0900"), 0, 40, 30.0),
], ids=["m8p-still", "m8p-kinematic", "glw-still", "garr-0900-still", "garr-0900-kinematic"])
def test_the_final_covariance_is_the_last_epochs(vd, fixtures_dir, session, first, count, noise_m):
    nav, base, rover, base_m, truth = session(vd, fixtures_dir)
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions())
    epochs = arc.epochs[first:first + count]
    config = rtk_rows.config(vd, base_m, arc.wavelengths_m, arc.offsets_m, vd.RTK_DEFAULT_CODE_SIGMA_M,
                             vd.RTK_DEFAULT_PHASE_SIGMA_M, noise_m, MASK_DEG, apply_troposphere=True)
    s = vd.solve_rtk_arc(epochs, config)
    last = s.epochs[-1]
    final = s.measurement_covariance_matrix
    assert np.allclose(final[:3, :3], last.float_baseline_covariance, rtol=1e-9, atol=0.0)
    assert np.allclose(final, final.T) and np.linalg.eigvalsh(final).min() > 0.0
    error = np.array(s.final_state.baseline_m) + np.array(base_m) - np.array(truth(epochs[-1].prediction_time_s))
    assert covers(error, final[:3, :3])


# A batch of minutes 51 km out is placed by the codes and by phases whose
# geometry has barely turned: it lay 0.27-0.55 m off at up to 1.41 times its
# three sigmas (the static batch) and 0.27-0.30 m at up to 1.18 (the float
# call), stating only what the atmosphere leaves in a float of hours. How
# the delays drift along the tracks moves such a float too: at sunrise (the
# end of 04:48) and in the afternoon (13:00) batches of minutes to an hour
# lay 0.3-0.65 m off at up to 1.29 times their three sigmas, stating each
# track's delay as one.
@pytest.mark.parametrize("window, first, count", [("0900", 0, 10), ("0900", 0, 15), ("0900", 40, 20), ("1600", 0, 20),
                                                  ("0448", 220, 20), ("1300", 100, 15), ("1300", 200, 80)])
def test_a_short_static_batch_states_the_delays_its_young_tracks_keep(vd, fixtures_dir, window, first, count):
    nav, base, rover, base_m, truth = garr(vd, fixtures_dir, window)
    arc = vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions())
    epochs = arc.epochs[first:first + count]
    config = rtk_rows.config(vd, base_m, arc.wavelengths_m, arc.offsets_m, vd.RTK_DEFAULT_CODE_SIGMA_M,
                             vd.RTK_DEFAULT_PHASE_SIGMA_M, 0.0, MASK_DEG, apply_troposphere=True)
    s = vd.solve_static_rtk_arc(epochs, vd.RtkStaticArcConfig(config)).float_solution
    error = np.array(s.baseline_m) + np.array(base_m) - np.array(truth(epochs[-1].prediction_time_s))
    assert covers(error, np.array(s.baseline_covariance))


# The float call of the whole 04:48 window (four hours) lay 0.17 m off at
# 1.13 times its three sigmas.
@pytest.mark.parametrize("window, first, count", [("1300", 80, 30), ("1600", 0, 20), ("0900", 40, 20), ("1600", 200, 80),
                                                  ("0448", 0, 480)])
def test_a_short_float_call_states_the_delays_its_young_tracks_keep(vd, fixtures_dir, window, first, count):
    nav, base, rover, base_m, truth = garr(vd, fixtures_dir, window)
    rows = simulated_sessions.rows(vd, nav, base, rover)[first:first + count]
    epochs, ids, _ = simulated_sessions.scheduled_epochs(vd, rows, base_m, MASK_DEG)
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    s = vd.solve_rtk_float(vd.RtkFloatConfig(epochs, base_m, ids, model, apply_troposphere=True))
    error = np.array(s.baseline_m) + np.array(base_m) - np.array(truth(0.0))
    assert covers(error, np.array(s.baseline_covariance))


# A moving baseline's epoch is placed by its own codes. Stated from their
# sigmas alone, M8P's floats lay up to 7 m off, outside both bounds in 46 of
# its 155 epochs (up to 1.62 times the three sigmas) and GLW's in 19 of 240;
# grown by each epoch's own fit (one to four spare codes), 6 and 8 were still
# outside. The run's fit of the same receivers' codes measures their noise.
@pytest.mark.parametrize("pair", ["m8p", "glw", "gsi", "nagoya", "1hz", "garr1300"])
def test_every_moving_baseline_epoch_lies_within_its_stated_covariance(vd, pair):
    rows = [row for row in rtk_rows.rows(pair)
            if len(rtk_rows.above(pair, row, MASK_DEG)) >= 4 and rtk_rows.truth(pair)(row["t"]) is not None]
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    solved = vd.solve_moving_baseline([rtk_rows.moving_epoch(vd, pair, row, None, MASK_DEG) for row in rows], model)
    outside = []
    for k, (row, e) in enumerate(zip(rows, solved)):
        c = e.baseline_covariance
        assert c.shape == (3, 3) and np.allclose(c, c.T) and np.linalg.eigvalsh(c).min() > 0.0
        error = np.array(e.baseline_m) + np.array(rtk_rows.base(pair)) - np.array(rtk_rows.truth(pair)(row["t"]))
        if not covers(error, c):
            outside.append((k, round(float(np.linalg.norm(error)), 3)))
    assert outside == []


# An epoch whose false code no check can name (five satellites: one spare
# code shows the error, none tells it apart) states what its own fit shows,
# and the run's measure of the receivers' noise takes no more of it than
# noise would give: counted whole, one code 1 km off at the sixth of forty
# GSI epochs widened every later epoch's covariance (its trace) 28,000 to
# 160,000 times.
def test_a_false_code_no_check_names_widens_its_own_epoch_not_the_run(vd):
    pair = "gsi"
    rows = [row for row in rtk_rows.rows(pair) if len(rtk_rows.above(pair, row, MASK_DEG)) >= 5][:40]

    def five(row):
        return rtk_rows.highest_first(pair, row, rtk_rows.above(pair, row, MASK_DEG))[:5]

    def run(errors):
        model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
        return vd.solve_moving_baseline([rtk_rows.moving_epoch(vd, pair, row, None, MASK_DEG, errors.get(k), keep=five(row))
                                         for k, row in enumerate(rows)], model)

    clean = run({})
    spoiled = run({5: {five(rows[5])[1]: 1000.0}})
    assert not spoiled[5].code_check_passed and spoiled[5].code_outliers == []
    error = (np.array(spoiled[5].baseline_m) + np.array(rtk_rows.base(pair))
             - np.array(rtk_rows.truth(pair)(rows[5]["t"])))
    assert np.linalg.norm(error) > 100.0 and covers(error, spoiled[5].baseline_covariance)
    widened = [np.trace(s.baseline_covariance) / np.trace(c.baseline_covariance) for c, s in zip(clean[6:], spoiled[6:])]
    assert max(widened) < 2.0
