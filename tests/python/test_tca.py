"""Closest approaches, screening and collision probability at the approach."""

import inspect
import math
import re

import numpy as np
import pytest

WINDOW = ((2456232.5, 0.0), (2456233.5, 0.0))
# G32 x G01 over 2012-11-02: the minima (seconds since the window start, km).
MINIMA = [(14454.446, 385.50126), (36173.956, 1359.481), (57530.690, 372.72874), (79250.167, 1346.590)]


def _gnss_sets(fixtures_dir):
    lines = (fixtures_dir / "tle" / "TLE_GNSS_20121101.txt").read_text().splitlines()
    sets = {}
    for i, line in enumerate(lines[:-1]):
        if line.startswith("1 ") and lines[i + 1].startswith("2 "):
            sets[lines[i - 1].strip()] = (line, lines[i + 1])
    return sets


@pytest.fixture(scope="module")
def gnss(fixtures_dir):
    return _gnss_sets(fixtures_dir)


@pytest.fixture(scope="module")
def g32(gnss):
    return gnss["G32"]


@pytest.fixture(scope="module")
def g01(gnss):
    return gnss["G01"]


@pytest.fixture(scope="module")
def gps_catalogue(gnss):
    return [pair for name, pair in gnss.items() if name.startswith("G") and name != "G32"]


@pytest.fixture(scope="module")
def ver_sets(fixtures_dir):
    lines = (fixtures_dir / "tle" / "SGP4-VER.TLE").read_text().splitlines()
    sets = {}
    for i, line in enumerate(lines[:-1]):
        if line.startswith("1 ") and lines[i + 1].startswith("2 "):
            sets[line[2:7]] = (line[:69], lines[i + 1][:69])
    return sets


@pytest.fixture(scope="module")
def candidates(vd, g32, g01):
    return vd.find_tca_candidates(*g32, *g01, *WINDOW, 60.0, 1e-3)


def test_gps_pair_gives_the_window_start_and_four_minima(candidates):
    assert len(candidates) == 5
    first = candidates[0]
    assert first.tca_seconds_since_window_start == 0.0
    assert (first.tca_time_jd_whole, first.tca_time_jd_fraction) == WINDOW[0]
    assert first.miss_distance_km == pytest.approx(19719.82, abs=0.01)
    for c, (t, miss) in zip(candidates[1:], MINIMA):
        assert c.tca_seconds_since_window_start == pytest.approx(t, abs=2e-3)
        assert c.miss_distance_km == pytest.approx(miss, abs=2e-3)


def test_candidate_values_are_consistent(candidates):
    for c in candidates:
        assert c.tca_time_jd == c.tca_time_jd_whole + c.tca_time_jd_fraction
        assert 0.0 <= c.tca_time_jd_fraction < 1.0
        days = c.tca_seconds_since_window_start / 86400.0
        assert c.tca_time_jd_fraction == pytest.approx(days % 1.0, abs=1e-12)
        assert c.miss_distance_km == pytest.approx(np.linalg.norm(c.relative_position_km), rel=1e-15)
        assert c.relative_position_km.dtype == np.float64 and c.relative_position_km.shape == (3,)
    # At an interior minimum the relative velocity is normal to the miss
    # (to the refinement tolerance of 1 ms).
    for c in candidates[1:]:
        cosine = np.dot(c.relative_position_km, c.relative_velocity_km_s) / (
            c.miss_distance_km * np.linalg.norm(c.relative_velocity_km_s))
        assert abs(cosine) < 1e-4


def test_candidate_arrays_are_new_objects(candidates):
    c = candidates[1]
    a = c.relative_position_km
    a[:] = 0.0
    assert c.relative_position_km[0] != 0.0
    assert c.relative_velocity_km_s is not c.relative_velocity_km_s


def test_window_start_fraction_carries_whole_days(vd, g32, g01, candidates):
    shifted = vd.find_tca_candidates(*g32, *g01, (2456232.0, 0.5), (2456233.0, 0.5))
    assert len(shifted) == len(candidates)
    for a, b in zip(shifted, candidates):
        assert a.tca_time_jd_whole in (2456232.0, 2456233.0)
        assert 0.0 <= a.tca_time_jd_fraction < 1.0
        assert a.tca_time_jd_whole + a.tca_time_jd_fraction == pytest.approx(b.tca_time_jd, abs=1e-9)
        assert a.miss_distance_km == pytest.approx(b.miss_distance_km, abs=1e-6)
    assert shifted[-1].tca_time_jd_whole == 2456233.0


@pytest.mark.parametrize(
    "start, end, expect_end",
    [
        # Falling over the whole window: the end is the one candidate.
        ((2456232.5, 0.16), (2456232.5, 0.165), True),
        # Rising over the whole window: the start is.
        ((2456232.5, 0.17), (2456232.5, 0.175), False),
        # Shorter than one step: start, middle and end are compared.
        ((2456232.5, 0.16), (2456232.5, 0.1604), True),
    ],
)
def test_monotone_windows_give_one_end_candidate(vd, g32, g01, start, end, expect_end):
    out = vd.find_tca_candidates(*g32, *g01, start, end)
    assert len(out) == 1
    span = (end[1] - start[1]) * 86400.0
    assert out[0].tca_seconds_since_window_start == (span if expect_end else 0.0)


def test_identical_sets_and_empty_windows_give_nothing(vd, g32, g01):
    assert vd.find_tca_candidates(*g32, *g32, *WINDOW) == []
    assert vd.find_tca_candidates(*g32, *g01, WINDOW[0], WINDOW[0]) == []
    assert vd.find_tca_conjunctions(*g32, *g01, WINDOW[0], WINDOW[0], 0.0) == []
    assert vd.screen_tca_candidates(*g32, [], *WINDOW, 1000.0) == []


def test_screening_keeps_the_two_close_minima_of_g01(vd, g32, gps_catalogue, candidates):
    hits = vd.screen_tca_candidates(*g32, gps_catalogue, *WINDOW, 1000.0)
    assert [h.secondary_index for h in hits] == [29, 29]
    assert [h.candidate.miss_distance_km for h in hits] == [candidates[1].miss_distance_km,
                                                             candidates[3].miss_distance_km]
    assert [h.candidate.tca_seconds_since_window_start for h in hits] == [
        candidates[1].tca_seconds_since_window_start, candidates[3].tca_seconds_since_window_start]
    assert repr(hits[0]) == f"TcaScreeningHit(secondary_index=29, miss_distance_km={hits[0].candidate.miss_distance_km:.6f})"


def test_screening_threshold_and_repeated_secondary(vd, g32, g01, candidates):
    hits = vd.screen_tca_candidates(*g32, [g01, g32, g01], *WINDOW, 372.72874)
    # 372.7287392... passes, 385.5 does not; the same set twice hits twice.
    assert [h.secondary_index for h in hits] == [0, 2]
    assert hits[0].candidate.tca_seconds_since_window_start == candidates[3].tca_seconds_since_window_start
    assert vd.screen_tca_candidates(*g32, [g01], *WINDOW, 0.0) == []
    everything = vd.screen_tca_candidates(*g32, [g01], *WINDOW, 1e9)
    assert [h.candidate.miss_distance_km for h in everything] == [c.miss_distance_km for c in candidates]


def test_conjunctions_rotate_the_approach_into_gcrs(vd, g32, g01, candidates):
    big = np.eye(3) * 1e5
    out = vd.find_tca_conjunctions(*g32, *g01, *WINDOW, 0.05, vd.PcMethod.FOSTER_NUMERICAL, big, big)
    assert len(out) == len(candidates)
    for conj, cand in zip(out, candidates):
        got = conj.candidate
        assert got.tca_time_jd_fraction == cand.tca_time_jd_fraction
        assert np.array_equal(got.relative_position_km, cand.relative_position_km)
        # A rotation keeps lengths; the frame rate adds little to the speed.
        assert conj.relative_speed_km_s == pytest.approx(np.linalg.norm(cand.relative_velocity_km_s), rel=1e-3)
        assert conj.miss_km <= cand.miss_distance_km * (1 + 1e-12)
        assert 0.0 < conj.pc < 1e-6
        assert conj.sigma_x_km >= conj.sigma_z_km > 0.0
    for conj in out[1:]:
        assert conj.miss_km == pytest.approx(conj.candidate.miss_distance_km, rel=1e-6)
    text = repr(out[1])
    assert re.fullmatch(r"TcaConjunction\(pc=[1-9]\.\d{6}e-[1-9]\d*, miss_km=385\.501259\)", text)
    default = vd.find_tca_conjunctions(*g32, *g01, *WINDOW, 0.05)
    assert default[1].pc == 0.0
    assert repr(default[1]).startswith("TcaConjunction(pc=0.000000e0, ")


def test_screened_conjunctions_follow_the_hits(vd, g32, gps_catalogue):
    big = np.eye(3) * 1e5
    hits = vd.screen_tca_candidates(*g32, gps_catalogue, *WINDOW, 1000.0)
    conj = vd.screen_tca_conjunctions(*g32, gps_catalogue, *WINDOW, 1000.0, 0.05, vd.PcMethod.FOSTER_NUMERICAL, big,
                                      big)
    assert [h.secondary_index for h in conj] == [h.secondary_index for h in hits]
    assert [h.conjunction.candidate.miss_distance_km for h in conj] == [h.candidate.miss_distance_km for h in hits]
    assert repr(conj[0]) == f"TcaScreeningConjunctionHit(secondary_index=29, pc={conj[0].conjunction.pc:.6e}".replace(
        "e-0", "e-") + ")"


GOOD = ((2456232.5, 0.0), (2456232.5, 0.5), 60.0, 1e-3)
NAN = float("nan")


@pytest.mark.parametrize(
    "start, end, step, tol, message",
    [
        ((NAN, 0.0), (1.0, 0.0), 0.0, 0.0, "window_start.whole: not finite"),
        ((1.0, math.inf), (1.0, 0.0), 0.0, 0.0, "window_start.fraction: not finite"),
        ((1.0, 0.0), (-math.inf, 0.0), 0.0, 0.0, "window_end.whole: not finite"),
        ((1.0, 0.0), (1.0, NAN), 0.0, 0.0, "window_end.fraction: not finite"),
        ((-1e308, 0.0), (1e308, 0.0), 0.0, 0.0, "window_end: not finite"),
        ((2456232.5, 0.0), (2456232.5, -1.0 / 86400.0), 60.0, 1e-3, "window_end: negative"),
        ((2456232.5, 0.0), (2456232.5, 0.0), NAN, 1e-3, "coarse_step_seconds: not finite"),
        ((2456232.5, 0.0), (2456232.5, 0.0), 0.0, 1e-3, "coarse_step_seconds: not positive"),
        ((2456232.5, 0.0), (2456232.5, 0.0), 60.0, math.inf, "time_tolerance_seconds: not finite"),
        ((2456232.5, 0.0), (2456232.5, 0.0), 60.0, -1.0, "time_tolerance_seconds: not positive"),
    ],
)
def test_window_validation_order(vd, g32, g01, start, end, step, tol, message):
    with pytest.raises(vd.SolveError, match=f"^invalid TCA input {re.escape(message)}$") as err:
        vd.find_tca_candidates(*g32, *g01, start, end, step, tol)
    assert err.value.detail is None
    with pytest.raises(vd.SolveError, match=f"^invalid TCA input {re.escape(message)}$"):
        vd.screen_tca_candidates(*g32, [], start, end, -1.0, step, tol)


@pytest.mark.parametrize(
    "threshold, message",
    [(NAN, "invalid TCA input miss_distance_threshold_km: not finite"),
     (-1e-300, "invalid TCA input miss_distance_threshold_km: negative")],
)
def test_threshold_validation(vd, g32, g01, threshold, message):
    with pytest.raises(vd.SolveError, match=f"^{message}$"):
        vd.screen_tca_candidates(*g32, [g01], *GOOD[:2], threshold)


def test_too_many_coarse_samples(vd, g32, g01):
    with pytest.raises(vd.SolveError, match="^invalid event-finder input step_seconds: too many samples$"):
        vd.find_tca_candidates(*g32, *g01, *WINDOW, 0.05)


def test_element_set_failures_come_before_the_window(vd, g32, ver_sets):
    bad = ver_sets["33333"]
    text = ("Secondary satellite initialization failed: invalid TLE: TLE line 1 checksum digit 4 does not "
            "match the computed checksum 2")
    with pytest.raises(vd.SolveError, match=f"^{re.escape(text)}$"):
        vd.find_tca_candidates(*g32, *bad, (NAN, 0.0), (NAN, 0.0))
    with pytest.raises(vd.SolveError, match=f"^{re.escape(text)}$"):
        vd.screen_tca_candidates(*g32, [g32, bad], (NAN, 0.0), (NAN, 0.0), -1.0)
    with pytest.raises(vd.SolveError, match="^Primary satellite initialization failed: invalid TLE: "):
        vd.screen_tca_candidates(*bad, [], *WINDOW, 1.0)


def test_decayed_secondary_reports_its_sgp4_error(vd, ver_sets):
    primary, secondary = ver_sets["28057"], ver_sets["28872"]
    epoch = (2453703.5, 0.02012661)  # 2005 day 333.02012661
    end = (epoch[0], epoch[1] + 1.0 / 24.0)
    message = "^Secondary satellite propagation failed: SGP4 error code 6$"
    with pytest.raises(vd.SolveError, match=message):
        vd.find_tca_candidates(*primary, *secondary, epoch, end)
    with pytest.raises(vd.SolveError, match=message):
        vd.screen_tca_candidates(*primary, [primary, secondary, secondary], epoch, end, 1e9)
    with pytest.raises(vd.SolveError, match="^Primary satellite propagation failed: SGP4 error code 6$"):
        vd.screen_tca_candidates(*secondary, [primary], epoch, end, 1e9)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"primary_covariance_km2": np.eye(2)}, ValueError, "^primary_covariance_km2 must have shape \\(3, 3\\)$"),
        ({"secondary_covariance_km2": np.full((3, 3), np.nan)}, ValueError,
         "^secondary_covariance_km2 must contain only finite values$"),
        ({"primary_covariance_km2": np.eye(3, dtype=np.float32)}, TypeError, "primary_covariance_km2"),
        ({"primary_covariance_km2": np.array([[1.0, 0.5, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])}, "SolveError",
         "^object1.covariance_km2 must be positive$"),
        ({"hard_body_radius_km": 0.0}, "SolveError", "^hard_body_radius_km must be positive$"),
        ({"method": "foster_numerical"}, TypeError, "method"),
    ],
)
def test_probability_argument_failures(vd, g32, g01, kwargs, error, message):
    args = {"hard_body_radius_km": 0.01, **kwargs}
    exc = vd.SolveError if error == "SolveError" else error
    with pytest.raises(exc, match=message):
        vd.find_tca_conjunctions(*g32, *g01, *WINDOW, **args)
    with pytest.raises(exc, match=message):
        vd.screen_tca_conjunctions(*g32, [g01], *WINDOW, 1e9, **args)


def test_bad_covariance_shape_fails_before_any_search(vd, g32, g01):
    with pytest.raises(ValueError, match="primary_covariance_km2"):
        vd.find_tca_conjunctions(*g32, *g01, (NAN, 0.0), (NAN, 0.0), 0.01, primary_covariance_km2=np.eye(2))


@pytest.mark.parametrize(
    "call",
    [
        lambda vd, p, s: vd.find_tca_candidates(*p, *s, [2456232.5, 0.0], WINDOW[1]),
        lambda vd, p, s: vd.find_tca_candidates(*p, *s, WINDOW[0], (2456233.5,)),
        lambda vd, p, s: vd.find_tca_candidates(*p, *s, WINDOW[0], ("x", 0.0)),
        lambda vd, p, s: vd.screen_tca_candidates(*p, [list(s)], *WINDOW, 1.0),
        lambda vd, p, s: vd.screen_tca_candidates(*p, s[0], *WINDOW, 1.0),
        lambda vd, p, s: vd.find_tca_candidates(p[0], 5, *s, *WINDOW),
        lambda vd, p, s: vd.find_tca_conjunctions(*p, *s, *WINDOW, "1"),
    ],
)
def test_wrong_argument_types(vd, g32, g01, call):
    with pytest.raises(TypeError):
        call(vd, g32, g01)


def test_classes_have_no_constructor(vd):
    for name in ("TcaCandidate", "TcaConjunction", "TcaScreeningHit", "TcaScreeningConjunctionHit"):
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()


def test_signatures(vd):
    assert str(inspect.signature(vd.find_tca_candidates)) == (
        "(primary_line1, primary_line2, secondary_line1, secondary_line2, window_start_jd, window_end_jd, "
        "coarse_step_seconds=60.0, time_tolerance_seconds=0.001)")
    assert "method=Ellipsis" in str(inspect.signature(vd.screen_tca_conjunctions))
    order = [n for n in vd.__all__ if n.startswith(("Tca", "find_tca", "screen_tca"))]
    assert order == ["TcaCandidate", "TcaConjunction", "TcaScreeningHit", "TcaScreeningConjunctionHit",
                     "find_tca_candidates", "find_tca_conjunctions",
                     "find_tca_conjunctions_with_propagated_covariance", "screen_tca_candidates",
                     "screen_tca_conjunctions", "screen_tca_conjunctions_with_propagated_covariance"]


# ------------------------------------------------------------ propagated covariances

P6 = np.diag([1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6])


def test_propagated_covariances_at_every_approach(vd, g32, g01, candidates):
    found = vd.find_tca_conjunctions_with_propagated_covariance(*g32, *g01, P6, P6, *WINDOW, 0.01)
    assert [c.candidate.tca_seconds_since_window_start for c in found] == [
        c.tca_seconds_since_window_start for c in candidates]
    assert all(0.0 <= c.pc <= 1.0 for c in found)
    # Only the two close minima have a probability that shows; J2 over a day
    # differs from two-body.
    assert [c.pc > 0.0 for c in found] == [False, True, False, True, False]
    two_body = vd.find_tca_conjunctions_with_propagated_covariance(
        *g32, *g01, P6, P6, *WINDOW, 0.01, force_model=vd.ForceModel.TWO_BODY)
    assert [c.pc for c in two_body] != [c.pc for c in found]
    # Process noise widens the covariances at the approach.
    noisy = vd.find_tca_conjunctions_with_propagated_covariance(
        *g32, *g01, P6, P6, *WINDOW, 0.01, process_noise=vd.ProcessNoise(1e-12, 1e-12, 1e-12))
    assert all(n.sigma_x_km > f.sigma_x_km for n, f in zip(noisy[1:], found[1:]))


def test_propagated_screening_follows_the_hits(vd, g32, gps_catalogue):
    found = vd.find_tca_conjunctions_with_propagated_covariance(
        *g32, *gps_catalogue[29], P6, P6, *WINDOW, 0.01)
    catalogue = [(l1, l2, P6) for l1, l2 in gps_catalogue]
    hits = vd.screen_tca_conjunctions_with_propagated_covariance(*g32, P6, catalogue, *WINDOW, 1000.0, 0.01)
    assert [h.secondary_index for h in hits] == [29, 29]
    assert [h.conjunction.pc for h in hits] == [found[1].pc, found[3].pc]
    bent = P6.copy()
    bent[0, 1] = 0.5
    catalogue[1] = (catalogue[1][0], catalogue[1][1], bent)
    with pytest.raises(ValueError, match=r"^secondaries\[1\]\[2\] is not symmetric$"):
        vd.screen_tca_conjunctions_with_propagated_covariance(*g32, P6, catalogue, *WINDOW, 1000.0, 0.01)
    assert vd.screen_tca_conjunctions_with_propagated_covariance(*g32, P6, [], *WINDOW, 1000.0, 0.01) == []


def test_propagation_failures_name_the_object(vd, g32, g01):
    with pytest.raises(vd.SolveError, match="^Primary covariance propagation failed: Maximum number of steps exceeded$"):
        vd.find_tca_conjunctions_with_propagated_covariance(*g32, *g01, P6, P6, *WINDOW, 0.01, max_steps=1)
    # G01's epoch lies closer to the window than G32's: with about one step a
    # minute only the secondary runs out.
    with pytest.raises(vd.SolveError, match="^Secondary covariance propagation failed: Maximum number of steps exceeded$"):
        vd.find_tca_conjunctions_with_propagated_covariance(
            *g01, *g32, P6, P6, *WINDOW, 0.01, abs_tol=1.0, rel_tol=1.0, max_step_s=60.0, max_steps=1000)
    with pytest.raises(vd.SolveError, match="^Primary covariance propagation failed: Invalid input: q_normal_km2_s3 negative$"):
        vd.find_tca_conjunctions_with_propagated_covariance(
            *g32, *g01, P6, P6, *WINDOW, 0.01, process_noise=vd.ProcessNoise(0.0, 0.0, -1.0))
    # Nothing is propagated in a window without an approach.
    empty = (WINDOW[0], WINDOW[0])
    assert vd.find_tca_conjunctions_with_propagated_covariance(*g32, *g01, P6, P6, *empty, 0.01, abs_tol=-1.0) == []


@pytest.mark.parametrize(
    "kw, exc, message",
    [
        ({"force_model": "two_body"}, TypeError, "force_model"),
        ({"integrator": "dp54"}, TypeError, "integrator"),
        ({"process_noise": "none"}, TypeError, "process_noise"),
        ({"max_steps": 2**32}, OverflowError, None),
        ({"secondary_covariance0": np.eye(3)}, ValueError, "^secondary_covariance0 must have shape \\(6, 6\\)$"),
        ({"primary_covariance0": -P6, "secondary_covariance0": np.eye(3)}, ValueError, "^primary_covariance0 "),
        ({"primary_covariance0": P6.tolist()}, TypeError, "primary_covariance0"),
    ],
)
def test_propagated_argument_refusals(vd, g32, g01, kw, exc, message):
    args = {"primary_covariance0": P6, "secondary_covariance0": P6, **kw}
    with pytest.raises(exc, match=message):
        vd.find_tca_conjunctions_with_propagated_covariance(
            *g32, *g01, window_start_jd=WINDOW[0], window_end_jd=WINDOW[1], hard_body_radius_km=0.01, **args)
