"""Fixes judged against floats whose errors persist in time. Code multipath
at 1 Hz lasts minutes, so a float of a few minutes is decimetres off while
its stated covariance claims centimetres; a static site repeats its errors
every day, so a float of weeks stays a centimetre off while its stated
covariance goes on shrinking. The tests that hold a fix against its float
must read the float as its errors allow, or they refuse right fixes; an
epoch whose numbers fail must lose that epoch alone; and several slips at
once must not bend the float into wrong fixes."""

import gzip
import json
import math

import pytest

import gsi_rtk_hour
import rtk_rows
from test_rtk_bad_observations import m8p  # noqa: F401 (a fixture)
from test_rtk_several_bad_observations import wrong

L1_M = gsi_rtk_hour.L1_WAVELENGTH_M


def right(epochs, truth, limit=0.10):
    return [k for k, e in enumerate(epochs) if e.integer_fixed and math.dist(e.reported_baseline_m, truth) <= limit]


def config(vd, arc, base_m, code_m, phase_m, stochastic="simple", mask_deg=None, noise_m=0.0, ratio=None):
    update = {"process_noise_baseline_sigma_m": noise_m}
    if ratio is not None:
        update["ratio_threshold"] = ratio
    preprocessing = vd.RtkArcPreprocessing(elevation_mask_deg=mask_deg) if mask_deg is not None else None
    return vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(code_m, phase_m, stochastic=stochastic), arc.wavelengths_m,
                           arc.offsets_m, 30.0, 30.0, update_options=vd.RtkArcUpdateOptions(**update),
                           preprocessing=preprocessing)


@pytest.fixture(scope="module")
def nagoya(vd, fixtures_dir):
    """Two geodetic receivers 0.99 m apart on one roof, 1 Hz, five minutes."""
    def read(name):
        return gzip.decompress((fixtures_dir / name).read_bytes())

    truth = json.loads((fixtures_dir / "reference" / "rtk_nagoya_2024_176" / "truth.json").read_text())
    nav = vd.load_rinex_nav(read("rinex-nav/nagoya_base_2024176.nav.gz"))
    base = vd.load_rinex_obs(read("rinex-obs/nagoya_base_2024176.obs.gz"))
    rover = read("rinex-obs/nagoya_rover_2024176.obs.gz").decode("latin-1")
    base_m = tuple(truth["base_xyz"])
    return nav, base, rover, base_m, tuple(r - b for r, b in zip(truth["rover_xyz"], base_m))


def slipped_rover(text, slips, first):
    """The RINEX 3 rover text with GPS L1C phases (cycles) moved by `slips`
    {satellite: cycles} from the `first` epoch record on."""
    lines = text.split("\n")
    header = next(i for i, line in enumerate(lines) if line[60:].startswith("END OF HEADER"))
    types = next(line for line in lines[:header] if line.startswith("G") and "OBS TYPES" in line)[7:60].split()
    start = 3 + 16 * types.index("L1C")
    record = -1
    for i in range(header + 1, len(lines)):
        line = lines[i]
        if line.startswith(">"):
            record += 1
        elif record >= first and line[:3] in slips and line[start:start + 14].strip():
            value = float(line[start:start + 14]) + slips[line[:3]]
            lines[i] = f"{line[:start]}{value:14.3f}{line[start + 14:]}"
    return "\n".join(lines)


# Before, a static arc at 0.3 m / 3 mm and a 15 degree mask fixed 143 of the
# 301 epochs: from epoch 56 on the float lay decimetres off, as 1 Hz code
# multipath leaves it, and the misclosure gate refused the right integers
# at ratios of 11 to 52. The same arc with the baseline free to move then
# held its first integers to epoch 69 and stayed float at 70-93 and 145-185,
# ratios of 10 to 32, the float 0.2-0.43 m off: read at the variance of all
# its rows, which phases fitted to a millimetre pull down to some 0.7 of the
# codes', the float lay at chi-square 26-29 from the right integers and the
# fixed baseline at 16.4-17.7 from the float's.
@pytest.mark.parametrize("noise_m,least", [(0.0, 290), (30.0, 136)])
def test_nagoya_pair_fixes_through_minutes_of_code_multipath(vd, nagoya, noise_m, least):
    nav, base, rover, base_m, truth = nagoya
    arc = vd.build_rinex_rtk_arc(nav, base, vd.parse_rinex_obs(rover))
    epochs = vd.solve_rtk_arc(arc.epochs, config(vd, arc, base_m, 0.3, 0.003, mask_deg=15.0, noise_m=noise_m)).epochs
    assert wrong(epochs, truth) == []
    fixed = right(epochs, truth)
    assert len(fixed) >= least
    assert fixed[0] <= 5
    # The float is decimetres off where the integers must hold.
    assert max(math.dist(e.float_baseline_m, truth) for e in epochs[70:94]) > 0.3
    assert fixed == list(range(fixed[0], len(epochs)))


# Half a cycle on G11 at GLW's second epoch (the troposphere taken off) is
# carried across the satellite's drop-out at epoch 23 into its new piece,
# which nothing then names: the float it bends lies off its integers, as a
# static arc reads it at the variance of all its rows. Read at the codes'
# own, as a baseline free to move is, it passed, and 28 epochs were fixed
# 0.84 m off.
def test_a_static_float_a_hidden_half_cycle_bent_stays_off_its_integers(vd):
    window = slice(0, 240)
    solved = rtk_rows.solve(vd, "glw", window, slips=((1, "G11", 0.5),), apply_troposphere=True, noise_m=0.0)
    _, off = rtk_rows.fixes("glw", window, solved)
    assert off == []


# Ten satellites slip a few cycles at once, none flagged. Before, the screen
# named five, the other five bent the float 8 m off, and the fixes that
# followed held 15 epochs 9.39 m off.
def test_many_satellites_slipping_at_once_leave_the_float_straight(vd, nagoya):
    nav, base, rover, base_m, truth = nagoya
    slips = {"G22": 4, "G15": 3, "G20": -4, "G24": 3, "G18": -1, "G30": 5, "G29": 2, "G05": -1, "G14": -3,
             "G11": -5}
    arc = vd.build_rinex_rtk_arc(nav, base, vd.parse_rinex_obs(slipped_rover(rover, slips, 131)))
    epochs = vd.solve_rtk_arc(arc.epochs[11:], config(vd, arc, base_m, 1.077, 0.0028, mask_deg=4.9, noise_m=55.2,
                                                     ratio=3.86)).epochs
    assert wrong(epochs, truth) == []
    assert all(math.dist(e.float_baseline_m, truth) < 1.5 for e in epochs[120:])
    after = [k for k in right(epochs, truth) if k > 120]
    assert after and after[0] <= 130


# Half a cycle on G18 at the second epoch of an arc thinned to every 7th
# second. One epoch of history leaves Student's t too wide to see it; before,
# the float took it up and 11 epochs were FIXED 0.64 m off.
def test_half_a_cycle_at_the_second_epoch_is_a_slip(vd, nagoya):
    nav, base, rover, base_m, truth = nagoya
    arc = vd.build_rinex_rtk_arc(nav, base, vd.parse_rinex_obs(slipped_rover(rover, {"G18": 0.5}, 115)))
    epochs = vd.solve_rtk_arc(arc.epochs[108::7], config(vd, arc, base_m, 0.137, 0.0012, mask_deg=6.6)).epochs
    assert wrong(epochs, truth) == []
    assert "G18" in epochs[1].phase_slips
    assert len(right(epochs, truth)) >= 15


# Half a minute of 1 Hz code stated at 7 cm weighs like a few independent
# epochs, not thirty: before, the batch fixed it 0.46 m off.
def test_a_static_batch_of_correlated_codes_is_not_fixed_away_from_the_truth(vd, nagoya):
    nav, base, rover, base_m, truth = nagoya
    arc = vd.build_rinex_rtk_arc(nav, base, vd.parse_rinex_obs(rover))
    arc_config = config(vd, arc, base_m, 0.073, 0.0066, stochastic="rtklib", mask_deg=17.2)
    fixed = vd.solve_static_rtk_arc(arc.epochs[50:81], vd.RtkStaticArcConfig(arc_config)).fixed_solution
    if fixed.integer_status == vd.IntegerStatus.FIXED:
        assert math.dist(fixed.fixed_baseline_m, truth) <= 0.10


@pytest.fixture(scope="module")
def gsi_hour(vd, fixtures_dir):
    return gsi_rtk_hour.build(vd, fixtures_dir)


def l1_tables(ids):
    """The carrier tables of plain L1 ambiguities `ids`, as an arc hands them."""
    return type("Arc", (), {"wavelengths_m": dict.fromkeys(ids, L1_M), "offsets_m": dict.fromkeys(ids, 0.0)})


def gsi_epochs(vd, hour, first, stop, step, codes, phases=None):
    """The GSI hour's epochs[first:stop:step] as arc epochs, the rover's codes
    and phases moved by `codes` and `phases` {(k, satellite): metres} at the
    k-th of them."""
    phases = phases or {}
    out = []
    for k, epoch in enumerate(hour[first:stop:step]):
        base, rover, positions, rover_positions = [], [], {}, {}
        for sat, row in epoch["rows"].items():
            base.append(vd.RtkArcObservation(sat, row["ambiguity"], row["base_code_m"], row["base_phase_m"]))
            rover.append(vd.RtkArcObservation(sat, row["ambiguity"], row["rover_code_m"] + codes.get((k, sat), 0.0),
                                              row["rover_phase_m"] + phases.get((k, sat), 0.0)))
            positions[sat], rover_positions[sat] = row["base_tx_pos"], row["rover_tx_pos"]
        out.append(vd.RtkArcEpoch(base, rover, positions, positions, rover_positions, prediction_time_s=epoch["t"]))
    return out


# Codes far off with sigmas stated tight leave a float too ill-conditioned
# to search or an information the rounding left indefinite. Before, each of
# these lost the whole solve: "... ils covariance: not positive" and
# "invalid RTK filter state state.information: not positive semidefinite".
@pytest.mark.parametrize("first,stop,step,codes,code_m,phase_m,stochastic,mask_deg,noise_m", [
    (4, 26, 1, {(18, "G11"): 2059.42, (18, "G24"): -28911.15}, 0.233, 0.0028, "simple", 28.8, 41.2),
    (13, None, 6, {(14, "G24"): -844.82, (14, "G11"): 45893.69, (14, "G28"): -2248.81}, 0.059, 0.0009, "rtklib",
     24.0, 62.0),
])
def test_an_epoch_whose_numbers_fail_is_lost_alone(vd, gsi_hour, first, stop, step, codes, code_m, phase_m,
                                                   stochastic, mask_deg, noise_m):
    hour, _ = gsi_hour
    epochs = gsi_epochs(vd, hour, first, stop, step, codes)
    arc = l1_tables({row["ambiguity"] for e in hour for row in e["rows"].values()})
    solved = vd.solve_rtk_arc(epochs, config(vd, arc, gsi_rtk_hour.BASE_APPROX_M, code_m, phase_m, stochastic,
                                             mask_deg, noise_m)).epochs
    assert len(solved) == len(epochs)
    assert wrong(solved, gsi_rtk_hour.PEER_BASELINE_M) == []
    for epoch in solved:
        assert all(math.isfinite(v) for v in epoch.float_baseline_m)
        failed = epoch.search is not None and (epoch.search.integer_rejection or "").startswith("numerical failure: ")
        if failed:
            assert not epoch.integer_fixed
        # The float a failed epoch hands on is the epoch before's: it states
        # no covariance of its own.
        assert len(epoch.float_baseline_covariance_m2) == (0 if failed else 9)


def solved_gsi(vd, hour, first, stop, step, at, slips, **settings):
    """The GSI hour's epochs[first:stop:step] solved with `settings` (those
    of `config`), the rover's phases moved by `slips` {satellite: cycles}
    from the `at`-th epoch on."""
    count = len(hour[first:stop:step])
    phases = {(k, sat): cycles * L1_M for k in range(at, count) for sat, cycles in slips.items()}
    epochs = gsi_epochs(vd, hour, first, stop, step, {}, phases)
    arc = l1_tables({row["ambiguity"] for e in hour for row in e["rows"].values()})
    return vd.solve_rtk_arc(epochs, config(vd, arc, gsi_rtk_hour.BASE_APPROX_M, **settings)).epochs


# Slips the epochs around them check weakly, from the random grids of
# settings (first, stop, step, the epoch they start at, cycles, settings):
# - six slips at once where only four satellites are in view above the mask:
#   three double differences and a baseline free to move show nothing, and
#   the float bends a metre. The integers fixed there were held unreported
#   until a fifth satellite rose, was fixed on top of them and seemed to
#   confirm them: 4 epochs 1.0 m off;
# - half a cycle on G11 under a held fix, named with an outlier the data
#   cannot tell it from before every phase starts anew: the size went with
#   the naming and G11's new piece counted as whole, fixed 25 epochs later,
#   14 epochs up to 2.2 m off;
# - several satellites slipping together under a held fix, the reference
#   among them: the held integers took the jump of four double differences
#   for one slip of ten cycles and a baseline moved metres, and named the
#   codes that disagree with the move outliers: 4 and 3 epochs 1.4 to 1.5 m
#   off;
# - half a cycle where five satellites are in view and the baseline is free
#   to move: a first fix on four double differences has one check among
#   them, which integers that move the baseline along the direction it
#   cannot see also pass. The float lay between integers, and such a fix
#   was reported at once: one epoch 1.42 m off, and two epochs 0.35 m off;
# - half a cycle on G19 under a held fix, the phases stated wide: the hold
#   is released, and the integers found next, on five double differences,
#   fit within the stated sigmas but some thirty times worse than the arc's
#   phases had fitted: one epoch 0.13 m off.
WEAKLY_CHECKED_SLIPS = {
    "six slips, four satellites in view": (
        18, 112, 1, 51, {"G20": 3, "G24": -1, "G07": -2, "G01": -2, "G28": -1, "G19": 3},
        dict(code_m=0.3686, phase_m=0.005, mask_deg=28.4, noise_m=65.1, ratio=3.98)),
    "half a cycle named with an outlier": (
        19, 113, 1, 39, {"G11": 0.5},
        dict(code_m=0.5271, phase_m=0.00058, stochastic="rtklib", mask_deg=23.2, noise_m=54.5, ratio=2.12)),
    "the reference and G20 alike": (
        12, 79, 1, 48, {"G11": -4, "G20": -4, "G07": -1},
        dict(code_m=0.4642, phase_m=0.00462, stochastic="rtklib", mask_deg=15.0, noise_m=5.0, ratio=1.82)),
    "six slips with the reference": (
        11, 120, 2, 27, {"G28": -2, "G19": 4, "G07": -4, "G20": 5, "G24": -1, "G11": 1},
        dict(code_m=0.3293, phase_m=0.00318, stochastic="rtklib", mask_deg=15.0, noise_m=5.0, ratio=3.99)),
    "half a cycle on G07, a first fix on four": (
        17, 117, 6, 7, {"G07": -0.5},
        dict(code_m=0.2974, phase_m=0.00056, stochastic="rtklib", mask_deg=24.0, noise_m=3.8, ratio=1.77)),
    "half a cycle on G24, a first fix on four": (
        40, 63, 1, 10, {"G24": 0.5}, dict(code_m=0.0544, phase_m=0.0008, mask_deg=23.8, noise_m=48.8, ratio=2.3)),
    "half a cycle on G19, the hold released": (
        5, 120, 8, 11, {"G19": 0.5},
        dict(code_m=0.5172, phase_m=0.00071, stochastic="rtklib", mask_deg=14.5, noise_m=65.4, ratio=2.19)),
}


@pytest.mark.parametrize("case", WEAKLY_CHECKED_SLIPS)
def test_slips_the_data_check_weakly_fix_nothing_wrong(vd, gsi_hour, case):
    first, stop, step, at, slips, settings = WEAKLY_CHECKED_SLIPS[case]
    solved = solved_gsi(vd, gsi_hour[0], first, stop, step, at, slips, **settings)
    assert wrong(solved, gsi_rtk_hour.PEER_BASELINE_M) == []


# Four satellites above the mask and a baseline free to move: nothing checks
# the three double differences, and half a cycle on one of them bends the
# float a metre for good. A fifth satellite rises; before, integers were
# fixed around the bend at once, ratio 9 to 14: 6 epochs 1.06 m and 4
# epochs 0.93 m off.
@pytest.mark.parametrize("first,stop,step,at,code_m,phase_m,mask_deg,noise_m,ratio", [
    (1, 115, 2, 19, 0.5704, 0.00122, 27.9, 14.0, 3.92),
    (4, 78, 3, 17, 0.6828, 0.00794, 26.3, 41.8, 3.81),
])
def test_phases_nothing_could_check_start_anew_once_they_can_be(vd, gsi_hour, first, stop, step, at, code_m, phase_m,
                                                                mask_deg, noise_m, ratio):
    solved = solved_gsi(vd, gsi_hour[0], first, stop, step, at, {"G28": -0.5}, code_m=code_m, phase_m=phase_m,
                        mask_deg=mask_deg, noise_m=noise_m, ratio=ratio)
    assert wrong(solved, gsi_rtk_hour.PEER_BASELINE_M) == []
    # The phases start anew once, when the fifth satellite gives them a check.
    restarts = [k for k, e in enumerate(solved) if k > at and len(e.phase_slips) >= 3]
    assert len(restarts) == 1


# Clean, arcs whose first fix has one check still fix: one epoch after their
# integers are first found, on those integers found again.
@pytest.mark.parametrize("first,stop,step,settings", [
    (17, 117, 6, dict(code_m=0.2974, phase_m=0.00056, stochastic="rtklib", mask_deg=24.0, noise_m=3.8, ratio=1.77)),
    (0, 120, 2, dict(code_m=0.3, phase_m=0.003, stochastic="rtklib", mask_deg=24.0, noise_m=30.0, ratio=2.0)),
])
def test_a_first_fix_with_one_check_waits_for_the_next_epoch(vd, gsi_hour, first, stop, step, settings):
    solved = solved_gsi(vd, gsi_hour[0], first, stop, step, 0, {}, **settings)
    waited = [k for k, e in enumerate(solved)
              if e.search is not None and (e.search.integer_rejection or "").startswith("first fix: ")]
    assert waited
    assert not any(e.integer_fixed for e in solved[:waited[0] + 1])
    assert solved[waited[0] + 1].integer_fixed
    assert right(solved, gsi_rtk_hour.PEER_BASELINE_M)
    assert wrong(solved, gsi_rtk_hour.PEER_BASELINE_M) == []


# The M8P pair's codes stated 2.6 m wide leave fifteen epochs a float
# covariance the rounding makes indefinite. Before: "fixed RTK solve
# failed: invalid RTK fixed input rtk.fixed.float_covariance_m: not positive".
def test_a_static_batch_whose_float_cannot_be_searched_stays_float(vd, m8p):
    arc, base_m, _ = m8p
    solution = vd.solve_static_rtk_arc(arc.epochs[23:38], vd.RtkStaticArcConfig(config(vd, arc, base_m, 2.606,
                                                                                       0.0063)))
    fixed = solution.fixed_solution
    assert fixed.integer_status != vd.IntegerStatus.FIXED
    assert fixed.integer_rejection


# The GSI hour repeated, each copy with ambiguities of its own, as a static
# site sees its multipath again every day. Before, each copy fixed later
# than the one before (the correlation of the arc's errors was counted over
# the whole arc, young ambiguities too), and after some hundreds of copies
# the float region refused the held fix and nothing fixed again.
def test_a_static_arc_of_many_days_fixes_in_every_copy(vd, gsi_hour):
    hour, _ = gsi_hour
    copies = 60
    epochs, ids = gsi_rtk_hour.repeated_arc(vd, hour, copies)
    arc = l1_tables(ids)
    solved = vd.solve_rtk_arc(epochs, config(vd, arc, gsi_rtk_hour.BASE_APPROX_M, 0.3, 0.003)).epochs
    truth = gsi_rtk_hour.PEER_BASELINE_M
    assert wrong(solved, truth) == []
    fixed = right(solved, truth)
    per_copy = [sum(1 for k in fixed if k // len(hour) == c) for c in range(copies)]
    assert min(per_copy) >= 100
