"""Code DGNSS from Python: base corrections, their application, the rover solve.

Real data: the GRG final orbit of 2021-04-28 with the C1 pseudoranges of the
first SLAC epoch (19:00:00 GPST); the base is the header's APPROX POSITION.
The expected corrections come from an independent model of the floating form
(to 5 mm); they hold the SLAC receiver clock and troposphere, and the call
returns them less their median.

The GSI hour (base 3040, rover 0759, 3.3 km, broadcast orbits sampled into
an Sp3) is a pair of real receivers whose epoch tags drift 0 to 9 ms apart
and whose base clock sits 4.1 ms off: the rover solves against the truth.
"""

import json
import math
import statistics

import numpy as np
import pytest

SLAC_APPROX = [-2703115.2660, -4291768.3440, 3854247.9550]

SLAC_PRC = {
    "G01": 17.5919, "G02": 24.6434, "G06": 11.3396, "G12": 19.1048, "G13": 5.3545, "G14": 5.1988,
    "G15": 5.5000, "G17": 3.0152, "G19": 2.7783, "G24": 6.8250, "G28": 4.8262, "G30": 14.5787,
}

NAN = float("nan")


@pytest.fixture(scope="module")
def sp3(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")


@pytest.fixture(scope="module")
def epoch(vd, fixtures_dir):
    """The first SLAC epoch, assembled as single-point inputs (its C1 codes)."""
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n")
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    return vd.spp_inputs_from_rinex_obs(nav, obs)[0]


@pytest.fixture(scope="module")
def pairs(epoch):
    return [(o.satellite_id, o.pseudorange_m) for o in epoch.observations if o.satellite_id.startswith("G")]


def config_of(vd, epoch, **kw):
    return vd.SppConfig([], epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s, epoch.day_of_year,
                        epoch.initial_guess, **kw)


@pytest.fixture(scope="module")
def config(vd, epoch):
    return config_of(vd, epoch, with_geodetic=True)


@pytest.fixture(scope="module")
def solution(vd, sp3, pairs, config):
    return vd.dgnss_solve(sp3, SLAC_APPROX, pairs, pairs, config)


def rename(pairs, old, new):
    return [(new if t == old else t, p) for t, p in pairs]


# ---------------------------------------------------------------- real data


@pytest.mark.parametrize("count", [12, 5])
def test_slac_corrections(vd, sp3, epoch, pairs, count):
    """Every correction less the median of them all, for an even and an odd
    number of base satellites."""
    base = pairs[:count]
    expected = {token: SLAC_PRC[token] for token, _ in base}
    median = statistics.median(expected.values())
    prc = vd.dgnss_pseudorange_corrections(sp3, SLAC_APPROX, base, epoch.t_rx_j2000_s)
    assert list(prc) == sorted(expected)
    for token, value in expected.items():
        assert prc[token] == pytest.approx(value - median, abs=5e-3), token


def test_base_equals_rover_lands_on_the_base(solution):
    assert np.linalg.norm(solution.position - np.array(SLAC_APPROX)) < 0.01
    assert abs(solution.rx_clock_s) < 1e-10
    # G02 and G12 lie below the 10 degree mask.
    assert solution.used_sats == ["G01", "G06", "G13", "G14", "G15", "G17", "G19", "G24", "G28", "G30"]
    assert solution.dropped_sats == []
    assert solution.baseline_m < 0.01
    assert solution.baseline_m == pytest.approx(np.linalg.norm(solution.baseline_vector_m), abs=1e-12)
    np.testing.assert_array_equal(solution.baseline_vector_m, solution.position - np.array(SLAC_APPROX))
    lat, lon, h = solution.geodetic
    assert math.degrees(lat) == pytest.approx(37.416, abs=1e-3) and math.degrees(lon) == pytest.approx(-122.2, abs=0.1)
    n = len(solution.used_sats)
    assert len(solution.residuals_m) == len(solution.weights) == len(solution.pseudorange_variances_m2) == n
    assert all(abs(r) < 0.01 for r in solution.residuals_m)
    assert solution.weights == pytest.approx([1 / v for v in solution.pseudorange_variances_m2])
    assert repr(solution) == f"DgnssSolution(baseline_m={solution.baseline_m:.3f}, used_sats=10, dropped=0)"


def test_properties_are_fresh_objects(solution):
    for name in ("position", "baseline_vector_m", "used_sats", "residuals_m", "weights",
                 "pseudorange_variances_m2", "dropped_sats"):
        assert getattr(solution, name) is not getattr(solution, name), name
    p = solution.position
    assert p.dtype == np.float64 and p.shape == (3,)
    p[0] = 0.0
    assert solution.position[0] != 0.0
    with pytest.raises(AttributeError):
        solution.baseline_m = 1.0
    with pytest.raises(TypeError, match="No constructor defined for DgnssSolution"):
        type(solution)()


def test_rover_offset_and_dropped_satellite(vd, sp3, pairs, config):
    """A rover that also sees a satellite the base lacks: the satellite is
    dropped, the fix moves by the shared correction only."""
    rover = pairs + [("G05", 2.1e7)]
    s = vd.dgnss_solve(sp3, SLAC_APPROX, pairs, rover, config)
    assert s.dropped_sats == ["G05"]
    assert s.baseline_m < 0.01 and len(s.used_sats) == 10
    assert repr(s) == f"DgnssSolution(baseline_m={s.baseline_m:.3f}, used_sats=10, dropped=1)"


def test_config_observations_and_switches_are_ignored(vd, sp3, epoch, pairs, solution):
    other = config_of(vd, epoch, with_geodetic=True, corrections=vd.SppCorrections(True, True))
    other_obs = vd.SppConfig([vd.SppObservation("G02", 2.0e7)], epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s,
                             epoch.day_of_year, epoch.initial_guess, with_geodetic=True)
    for cfg in (other, other_obs):
        s = vd.dgnss_solve(sp3, SLAC_APPROX, pairs, pairs, cfg)
        np.testing.assert_array_equal(s.position, solution.position)
        assert s.used_sats == solution.used_sats and s.rx_clock_s == solution.rx_clock_s
    assert vd.dgnss_solve(sp3, SLAC_APPROX, pairs, pairs, config_of(vd, epoch, with_geodetic=False)).geodetic is None


def test_tokens_keep_their_spelling(vd, sp3, epoch, pairs, solution):
    """"G1" in both lists is corrected and solved as G01; the dict keys and
    the returned tokens keep the caller's spelling, and "G1" pairs with
    "G01" as the satellite both name."""
    spelled = rename(pairs, "G01", "G1")
    prc = vd.dgnss_pseudorange_corrections(sp3, SLAC_APPROX, spelled, epoch.t_rx_j2000_s)
    assert "G1" in prc and "G01" not in prc and list(prc) == sorted(prc)
    s = vd.dgnss_solve(sp3, SLAC_APPROX, spelled, spelled, config_of(vd, epoch))
    assert "G01" in s.used_sats and s.used_sats == solution.used_sats
    s = vd.dgnss_solve(sp3, SLAC_APPROX, spelled, pairs, config_of(vd, epoch))
    assert s.dropped_sats == [] and s.used_sats == solution.used_sats
    corrected, dropped = vd.dgnss_apply_corrections([("G01", 2.0e7), ("G7", 2.1e7), ("G2", 2.2e7)],
                                                    {"G1": 3.0, "G07": 1.0})
    assert corrected == [("G01", 2.0e7 - 3.0), ("G7", 2.1e7 - 1.0)] and dropped == ["G2"]


def test_base_observation_order(vd, sp3, epoch, pairs):
    """A satellite the product does not hold is passed over; an empty base
    gives an empty dict."""
    t = epoch.t_rx_j2000_s
    assert vd.dgnss_pseudorange_corrections(sp3, SLAC_APPROX, [], t) == {}
    base = [("G33", 2.0e7), ("E33", 2.0e7)] + pairs[:2] + [("J03", 2.1e7)]
    prc = vd.dgnss_pseudorange_corrections(sp3, SLAC_APPROX, base, t)
    assert list(prc) == ["G01", "G02"]
    assert prc["G01"] - prc["G02"] == pytest.approx(SLAC_PRC["G01"] - SLAC_PRC["G02"], abs=5e-3)
    assert prc["G01"] == pytest.approx(-prc["G02"], abs=1e-9)


def test_apply_corrections(vd):
    corrected, dropped = vd.dgnss_apply_corrections([("G02", 2.0e7), ("G01", 2.1e7), ("E05", 2.2e7)],
                                                    {"G01": 10.5, "G02": -2.0})
    assert corrected == [("G02", 2.0e7 + 2.0), ("G01", 2.1e7 - 10.5)] and dropped == ["E05"]
    assert all(type(t) is str and type(p) is float for t, p in corrected)
    assert vd.dgnss_apply_corrections([("G01", 2.0e7)], {}) == ([], ["G01"])


def test_empty_base_fails_in_the_solver(vd, sp3, pairs, config):
    with pytest.raises(vd.SolveError) as info:
        vd.dgnss_solve(sp3, SLAC_APPROX, [], pairs, config)
    d = info.value.detail
    assert d["family"] == "DgnssError" and d["kind"] == "spp" and d["message"] == str(info.value)
    assert d["cause"]["family"] == "SppError" and d["cause"]["kind"] == "too_few_satellites"
    assert list(d) == ["family", "message", "kind", "cause"]


# ---------------------------------------------------------------- refusals


def corrections_call(vd, sp3, epoch, pairs, base=SLAC_APPROX, base_obs=None, t=None, **_):
    return vd.dgnss_pseudorange_corrections(sp3, base, pairs if base_obs is None else base_obs,
                                            epoch.t_rx_j2000_s if t is None else t)


def solve_call(vd, sp3, epoch, pairs, base=SLAC_APPROX, base_obs=None, rover=None, t=None, base_t=None):
    cfg = vd.SppConfig([], epoch.t_rx_j2000_s if t is None else t, epoch.t_rx_second_of_day_s, epoch.day_of_year,
                       epoch.initial_guess)
    return vd.dgnss_solve(sp3, base, pairs if base_obs is None else base_obs, pairs if rover is None else rover, cfg,
                          base_t_rx_j2000_s=base_t)


@pytest.mark.parametrize("call, kw, field, reason", [
    # The floating form checks the base position before the receive time,
    # the exact form the other way round; only the first bad coordinate.
    (corrections_call, dict(base=[NAN, NAN, 0.0], t=NAN), "base_position_m[0]", "not finite"),
    (solve_call, dict(base=[NAN, NAN, 0.0], t=NAN), "t_rx_j2000_s", "not finite"),
    (solve_call, dict(base=[NAN, NAN, 0.0]), "base_position_m[0]", "not finite"),
    # The base's own receive time takes the place of the rover's.
    (solve_call, dict(base=[NAN, NAN, 0.0], base_t=NAN), "base_t_rx_j2000_s", "not finite"),
    (solve_call, dict(base_t=-math.inf), "base_t_rx_j2000_s", "not finite"),
    (corrections_call, dict(base=[0.0, math.inf, NAN]), "base_position_m[1]", "not finite"),
    (corrections_call, dict(t=math.inf), "t_rx_j2000_s", "not finite"),
    (corrections_call, dict(base_obs=[("G01", 2.0e7), ("G33", 0.0)]), "base_observation.pseudorange_m",
     "not positive"),
    (solve_call, dict(base_obs=[("G01", NAN)]), "base_observation.pseudorange_m", "not finite"),
    (solve_call, dict(rover=[("G01", -1.0)]), "rover_observation.pseudorange_m", "not positive"),
    (solve_call, dict(rover=[("G99", NAN)]), "rover_observation.pseudorange_m", "not finite"),
    # A rover pseudorange below its correction.
    (solve_call, dict(rover=[("G01", 10.0)]), "corrected_pseudorange_m", "not positive"),
])
def test_invalid_input(vd, sp3, epoch, pairs, call, kw, field, reason):
    with pytest.raises(ValueError) as info:
        call(vd, sp3, epoch, pairs, **kw)
    message = f"invalid DGNSS input {field}: {reason}"
    assert type(info.value) is ValueError and str(info.value) == message
    assert info.value.detail == {"family": "DgnssError", "message": message, "kind": "invalid_input",
                                 "field": field, "reason": reason}


@pytest.mark.parametrize("rover, corrections, field, reason", [
    ([("G01", 2.0e7)], {"G01": 1.0, "G09": NAN}, "pseudorange_correction_m", "not finite"),
    ([("G01", 5.0)], {"G01": 5.0}, "corrected_pseudorange_m", "not positive"),
    ([("G01", 1.7e308)], {"G01": -1.7e308}, "corrected_pseudorange_m", "not finite"),
    ([("G01", 0.0)], {}, "rover_observation.pseudorange_m", "not positive"),
])
def test_apply_refusals(vd, rover, corrections, field, reason):
    with pytest.raises(ValueError, match=f"^invalid DGNSS input {field}: {reason}$") as info:
        vd.dgnss_apply_corrections(rover, corrections)
    assert info.value.detail["kind"] == "invalid_input" and info.value.detail["field"] == field


@pytest.mark.parametrize("call, args, name", [
    ("dgnss_pseudorange_corrections", lambda sp3: (sp3, [1.0, 2.0], [], 0.0), "base_position_m"),
    ("dgnss_pseudorange_corrections", lambda sp3: (sp3, [1.0, 2.0, 3.0, 4.0], [], 0.0), "base_position_m"),
    ("dgnss_pseudorange_corrections", lambda sp3: (object(), [1.0, 2.0, 3.0], [], 0.0), "sp3"),
    ("dgnss_pseudorange_corrections", lambda sp3: (sp3, [1.0, 2.0, 3.0], "G01", 0.0), "base_observations"),
    ("dgnss_pseudorange_corrections", lambda sp3: (sp3, [1.0, 2.0, 3.0], [("G01",)], 0.0), "base_observations"),
    ("dgnss_pseudorange_corrections", lambda sp3: (sp3, [1.0, 2.0, 3.0], [(1, 2.0)], 0.0), "base_observations"),
    ("dgnss_pseudorange_corrections", lambda sp3: (sp3, [1.0, 2.0, 3.0], [], "0"), "t_rx_j2000_s"),
    ("dgnss_apply_corrections", lambda sp3: ([("G01", "2e7")], {}), "rover_observations"),
    ("dgnss_apply_corrections", lambda sp3: ([], [("G01", 1.0)]), "corrections"),
    ("dgnss_apply_corrections", lambda sp3: ([], {"G01": "1"}), "corrections"),
    ("dgnss_solve", lambda sp3: (sp3, [1.0, 2.0], [], [], None), "base_position_m"),
    ("dgnss_solve", lambda sp3: (sp3, [1.0, 2.0, 3.0], [], [], None), "config"),
])
def test_argument_conversion(vd, sp3, call, args, name):
    """Refused before any computation, naming the argument (a wrong length
    of the base position is the kit's length error)."""
    with pytest.raises((TypeError, ValueError)) as info:
        getattr(vd, call)(*args(sp3))
    if isinstance(info.value, TypeError):
        assert str(info.value).startswith(f"argument '{name}': ")
    else:
        assert str(info.value).startswith("expected a sequence of length 3")
        assert not hasattr(info.value, "detail")


def test_signatures_and_keywords(vd, sp3, epoch, pairs):
    assert vd.dgnss_pseudorange_corrections.__text_signature__ == (
        "(sp3, base_position_m, base_observations, t_rx_j2000_s)")
    assert vd.dgnss_apply_corrections.__text_signature__ == "(rover_observations, corrections)"
    assert vd.dgnss_solve.__text_signature__ == (
        "(sp3, base_position_m, base_observations, rover_observations, config, base_t_rx_j2000_s=None)")
    assert vd.DgnssSolution.__doc__ == "A DGNSS rover solve result."
    prc = vd.dgnss_pseudorange_corrections(t_rx_j2000_s=epoch.t_rx_j2000_s, base_observations=pairs,
                                           base_position_m=tuple(SLAC_APPROX), sp3=sp3)
    assert list(prc) == sorted(SLAC_PRC)
    with pytest.raises(TypeError, match="^argument 'corrections': missing required argument$"):
        vd.dgnss_apply_corrections([])


# ---------------------------------------------------------------- the GSI hour

GSI_BASE = [-3978242.4348, 3382841.1715, 3649902.7667]


@pytest.fixture(scope="module")
def gsi(vd, fixtures_dir):
    """The Sp3, the (base, rover) epochs paired by the nearest second, and
    the rover's truth."""
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "30400920.05n")
    base, rover = (vd.spp_inputs_from_rinex_obs(nav, vd.load_rinex_obs(fixtures_dir / "rinex-obs" / name))
                   for name in ("30400920.05o", "07590920.05o"))
    by_second = {round(e.t_rx_j2000_s): e for e in base}
    paired = [(by_second[round(r.t_rx_j2000_s)], r) for r in rover if round(r.t_rx_j2000_s) in by_second]
    truth = np.array(json.loads((fixtures_dir / "rtk-rows" / "truth_gsi.json").read_text()))
    return vd.load_sp3(fixtures_dir / "rtk-rows" / "gsi_brdc.sp3"), paired, truth


def code_pairs(epoch):
    return [(o.satellite_id, o.pseudorange_m) for o in epoch.observations]


def solve_at_the_base_time(vd, sp3, base, rover):
    return vd.dgnss_solve(sp3, GSI_BASE, code_pairs(base), code_pairs(rover), config_of(vd, rover),
                          base_t_rx_j2000_s=base.t_rx_j2000_s).position


def chained_calls(vd, sp3, base, rover):
    """The documented chain: corrections at the base's own time, applied to
    the rover, solved without ionosphere and troposphere."""
    prc = vd.dgnss_pseudorange_corrections(sp3, GSI_BASE, code_pairs(base), base.t_rx_j2000_s)
    corrected, _ = vd.dgnss_apply_corrections(code_pairs(rover), prc)
    config = vd.SppConfig([vd.SppObservation(token, p) for token, p in corrected], rover.t_rx_j2000_s,
                          rover.t_rx_second_of_day_s, rover.day_of_year, rover.initial_guess,
                          corrections=vd.SppCorrections(False, False))
    return vd.solve_spp(sp3, config).position


@pytest.mark.parametrize("solve", [solve_at_the_base_time, chained_calls])
def test_gsi_hour_against_the_truth(vd, gsi, solve):
    """Every epoch within 1.2 times the peer's DGPS 3D RMS (0.70 m) and none
    over 3 m. Corrections formed at the rover's tag were off by each
    satellite's range rate times the gap (3.2 m RMS, 5.3 m worst); chained
    corrections that kept the base clock moved the rover's transmit epochs by
    milliseconds (1.7 m RMS)."""
    sp3, paired, truth = gsi
    errors = np.array([np.linalg.norm(np.asarray(solve(vd, sp3, base, rover)) - truth) for base, rover in paired])
    assert len(errors) == 120
    assert math.sqrt(np.mean(errors ** 2)) < 0.84
    assert errors.max() < 3.0


def test_base_time_defaults_to_the_rovers(vd, gsi):
    """None (or nothing) forms the corrections at the rover's receive time,
    as the rover's own time given explicitly does; at the last epoch the
    base's tag is 9 ms earlier and the fix moves by metres."""
    sp3, paired, _ = gsi
    base, rover = paired[-1]
    assert (rover.t_rx_j2000_s - base.t_rx_j2000_s) == pytest.approx(9e-3, abs=1e-4)
    args = (sp3, GSI_BASE, code_pairs(base), code_pairs(rover), config_of(vd, rover))
    default = vd.dgnss_solve(*args)
    for same in (vd.dgnss_solve(*args, None), vd.dgnss_solve(*args, base_t_rx_j2000_s=rover.t_rx_j2000_s)):
        np.testing.assert_array_equal(same.position, default.position)
        assert same.rx_clock_s == default.rx_clock_s and same.used_sats == default.used_sats
    moved = vd.dgnss_solve(*args, base_t_rx_j2000_s=base.t_rx_j2000_s)
    assert np.linalg.norm(moved.position - default.position) > 1.0
    with pytest.raises(TypeError, match="^argument 'base_t_rx_j2000_s': "):
        vd.dgnss_solve(*args, base_t_rx_j2000_s="0")


def given_twice(pairs, token, first_off):
    """`pairs` with G07's code given once more as `token`, the second copy
    1 km off (the first, with `first_off`)."""
    i = next(k for k, (t, _) in enumerate(pairs) if t == "G07")
    copies = [pairs[i], (token, pairs[i][1] + 1000.0)]
    return pairs[:i] + (copies[::-1] if first_off else copies) + pairs[i + 1:]


@pytest.mark.parametrize("call, side, token, first_off", [
    # Taking either code moved the rover by their difference (1,009 m for
    # the later one) without a word; now either order is refused.
    ("corrections", "base", "G07", False),
    ("corrections", "base", "G07", True),
    ("solve", "base", "G07", False),
    ("solve", "base", "G07", True),
    # Two spellings of one satellite are one satellite.
    ("corrections", "base", "G7", False),
    ("solve", "base", "G7", True),
    # The rover's own refusal, which the base's follows, in any spelling.
    ("solve", "rover", "G07", False),
    ("solve", "rover", "G7", False),
    ("solve", "rover", "G7", True),
])
def test_satellite_given_twice_is_refused(vd, gsi, call, side, token, first_off):
    sp3, paired, _ = gsi
    base, rover = paired[10]
    base_obs, rover_obs = code_pairs(base), code_pairs(rover)
    if side == "base":
        base_obs = given_twice(base_obs, token, first_off)
    else:
        rover_obs = given_twice(rover_obs, token, first_off)
    with pytest.raises(vd.SolveError) as info:
        if call == "corrections":
            vd.dgnss_pseudorange_corrections(sp3, GSI_BASE, base_obs, base.t_rx_j2000_s)
        else:
            vd.dgnss_solve(sp3, GSI_BASE, base_obs, rover_obs, config_of(vd, rover),
                           base_t_rx_j2000_s=base.t_rx_j2000_s)
    d = info.value.detail
    if side == "base":
        message = "base satellite G07 observed more than once"
        assert d == {"family": "DgnssError", "message": message, "kind": "duplicate_base_observation",
                     "satellite_id": "G07"}
    else:
        message = "satellite G07 observed more than once"
        assert d == {"family": "DgnssError", "message": message, "kind": "spp",
                     "cause": {"family": "SppError", "message": message, "kind": "duplicate_observation",
                               "satellite_id": "G07"}}
    assert type(info.value) is vd.SolveError and str(info.value) == message


def unpadded(pairs):
    """Each token respelled without its leading zero ("G07" as "G7")."""
    return [(t[0] + t[1:].lstrip("0"), p) for t, p in pairs]


def test_spellings_pair_across_base_and_rover(vd, gsi):
    """A rover spelling "G7" takes the base's "G07" correction: both sides
    judge a satellite by what it names. Matching by text alone left such
    satellites out without a word and moved the rover 1.5 m."""
    sp3, paired, _ = gsi
    base, rover = paired[10]
    same = vd.dgnss_solve(sp3, GSI_BASE, code_pairs(base), code_pairs(rover), config_of(vd, rover),
                          base_t_rx_j2000_s=base.t_rx_j2000_s)
    assert any(t != u for (t, _), (u, _) in zip(code_pairs(rover), unpadded(code_pairs(rover))))
    for base_obs, rover_obs in ((code_pairs(base), unpadded(code_pairs(rover))),
                                (unpadded(code_pairs(base)), code_pairs(rover))):
        solved = vd.dgnss_solve(sp3, GSI_BASE, base_obs, rover_obs, config_of(vd, rover),
                                base_t_rx_j2000_s=base.t_rx_j2000_s)
        assert len(solved.used_sats) == len(same.used_sats) == 7
        assert solved.dropped_sats == []
        np.testing.assert_array_equal(solved.position, same.position)
    prc = vd.dgnss_pseudorange_corrections(sp3, GSI_BASE, code_pairs(base), base.t_rx_j2000_s)
    corrected, dropped = vd.dgnss_apply_corrections(unpadded(code_pairs(rover)), prc)
    assert dropped == [] and [t for t, _ in corrected] == [t for t, _ in unpadded(code_pairs(rover))]
    assert [p for _, p in corrected] == [p for _, p in vd.dgnss_apply_corrections(code_pairs(rover), prc)[0]]


def test_corrections_naming_one_satellite_twice_are_refused(vd):
    """Which of two corrections a rover "G7" should take is a guess."""
    with pytest.raises(vd.SolveError) as info:
        vd.dgnss_apply_corrections([("G07", 2.2e7)], {"G07": 1.0, "G7": 2.0, "R01": 3.0})
    assert info.value.detail == {"family": "DgnssError", "message": "base satellite G07 observed more than once",
                                 "kind": "duplicate_base_observation", "satellite_id": "G07"}
