"""A RINEX file with one epoch repeated or out of place, in the base or in the
rover: the arc builders leave that epoch out of either file alike, a base
epoch left out (or left without its rover epoch) counts as skipped, and the
arc solves as the clean one does. Once, such an epoch in the base file was
kept and the solvers refused the whole arc for an epoch not after the one
before it. On the GSI hour (RINEX 2, L1 and L2) and the two u-blox M8P
receivers (RINEX 3, L1)."""

import datetime
import json
import math
import re

import pytest

from gsi_rtk_hour import BASE_APPROX_M as GSI_BASE

J2000 = datetime.datetime(2000, 1, 1, 12)
# The epoch line of a RINEX 3 file, then of a RINEX 2 file (two-digit year).
EPOCH_LINES = (re.compile(r"^> (\d{4}) (\d\d) (\d\d) (\d\d) (\d\d) ([ \d]\d\.\d{7})  \d"),
               re.compile(r"^ (\d\d) ([ \d]\d) ([ \d]\d) ([ \d]\d) ([ \d]\d) ([ \d]\d\.\d{7})  \d"))


def epoch_blocks(text):
    """The header lines, and each epoch as (J2000 seconds of its line, its
    lines); lines that start no epoch (data, in-file comments) belong to the
    epoch before them."""
    lines = text.split("\n")
    k = next(i for i, line in enumerate(lines) if line[60:].startswith("END OF HEADER")) + 1
    blocks = []
    for line in lines[k:]:
        match = EPOCH_LINES[0].match(line) or EPOCH_LINES[1].match(line)
        if match:
            y, mo, d, h, mi = (int(v) for v in match.groups()[:5])
            at = datetime.datetime(y + 2000 if y < 100 else y, mo, d, h, mi)
            blocks.append(((at - J2000).total_seconds() + float(match.group(6)), [line]))
        elif line.strip():
            blocks[-1][1].append(line)
    return lines[:k], blocks


def flawed(text, flaw, at_s):
    """The text with the epoch at `at_s` written twice, or with the epoch
    after it (or the tenth after it) moved before it; and the time of the
    epoch that breaks the order of the rest (None for a copy)."""
    header, blocks = epoch_blocks(text)
    k = next(i for i, (t, _) in enumerate(blocks) if abs(t - at_s) < 0.5)
    moved = None
    if flaw == "repeated":
        blocks.insert(k + 1, blocks[k])
    else:
        moved = blocks.pop(k + (1 if flaw == "out of order" else 10))
        blocks.insert(k, moved)
    text = "\n".join(header + [line for _, block in blocks for line in block]) + "\n"
    return text, moved and moved[0]


def file_times(text):
    return [round(t, 1) for t, _ in epoch_blocks(text)[1]]


@pytest.fixture(scope="module")
def pairs(vd, fixtures_dir):
    """Per pair: navigation, base text, rover text, matching tolerance, base
    position, and the epoch (its index in the clean arc) to spoil: one whose
    successor in the arc is the next epoch of both files."""
    obs = fixtures_dir / "rinex-obs"
    truth = json.loads((fixtures_dir / "reference" / "rtk_galway_m8p_2018_277" / "truth.json").read_text())
    out = {
        "gsi": (vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "30400920.05n"), (obs / "30400920.05o").read_text(),
                (obs / "07590920.05o").read_text(), 0.01, GSI_BASE),
        "m8p": (vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "glw12770.18n"), (obs / "m8pA1236.obs").read_text(),
                (obs / "m8pB1237.obs").read_text(), 0.0, tuple(truth["m8pA1236"])),
    }
    return {name: (*pair, spoiled_epoch(vd, *pair)) for name, pair in out.items()}


def spoiled_epoch(vd, nav, base, rover, tolerance_s, _):
    arc = build(vd, nav, base, rover, tolerance_s, False)
    times = [round(e.prediction_time_s, 1) for e in arc.epochs]
    base_times, rover_times = file_times(base), file_times(rover)
    for k in range(len(times) // 3, len(times) - 1):
        a, b = times[k], times[k + 1]
        if all(a in f and b in f and f.index(a) + 1 == f.index(b) for f in (base_times, rover_times)):
            return k
    raise AssertionError("no two consecutive epochs shared by both files")


def build(vd, nav, base, rover, tolerance_s, dual):
    base, rover = vd.parse_rinex_obs(base), vd.parse_rinex_obs(rover)
    if dual:
        return vd.build_dual_frequency_rinex_rtk_arc(nav, base, rover,
                                                     vd.RtkRinexDualArcOptions(epoch_tolerance_s=tolerance_s))
    return vd.build_rinex_rtk_arc(nav, base, rover, vd.RtkRinexArcOptions(epoch_tolerance_s=tolerance_s))


def solved(vd, arc, base_m, dual):
    """Per epoch time: whether it fixed and the baseline it reported (single
    frequency), or the wide-lane integers of the arc (dual)."""
    if dual:
        # GSI's G01 is seen in the first epoch, then back twenty minutes on
        # on a new ambiguity: that one-epoch piece is left out, not refused.
        options = vd.RtkWideLaneOptions(2, 0.5, skip_short_fragments=True)
        return vd.fix_wide_lane_rtk_arc(arc.epochs, vd.RtkWideLaneArcConfig(base_m, options)).wide_lane_cycles
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    config = vd.RtkArcConfig(base_m, model, arc.wavelengths_m, arc.offsets_m, 30.0, 30.0)
    return {e.prediction_time_s: (s.integer_fixed, s.reported_baseline_m)
            for e, s in zip(arc.epochs, vd.solve_rtk_arc(arc.epochs, config).epochs)}


def summary(arc, dual):
    if dual:
        return [(e.gap_time_s, e.observation_count) for e in arc.epochs]
    return [(e.prediction_time_s, e.base_count, e.rover_count) for e in arc.epochs]


CASES = [(pair, flaw, side, dual) for pair in ("gsi", "m8p") for flaw in ("repeated", "out of order")
         for side in ("base", "rover") for dual in (False, True) if pair == "gsi" or not dual]
# One epoch written ten epochs early costs that epoch, not the ten it precedes.
CASES += [("gsi", "ten early", side, False) for side in ("base", "rover")]


@pytest.mark.parametrize("pair, flaw, side, dual", CASES,
                         ids=[f"{p}-{f.replace(' ', '_')}-{s}-{'dual' if d else 'single'}" for p, f, s, d in CASES])
def test_an_epoch_out_of_time_order_is_left_out_of_either_file(vd, pairs, pair, flaw, side, dual):
    nav, base, rover, tolerance_s, base_m, k = pairs[pair]
    clean = build(vd, nav, base, rover, tolerance_s, dual)
    at_s = clean.epochs[k].prediction_time_s
    spoiled = {"base": base, "rover": rover}
    spoiled[side], moved_s = flawed(spoiled[side], flaw, at_s)
    arc = build(vd, nav, spoiled["base"], spoiled["rover"], tolerance_s, dual)

    # A repeated epoch leaves its copy out; an epoch moved ahead of others
    # breaks their order and is left out itself. A base epoch left out, or
    # left without its rover epoch, counts as skipped.
    expected = [e for e in summary(clean, dual) if moved_s is None or abs(e[0] - moved_s) > 0.5]
    assert len(expected) == len(clean.epochs) - (moved_s is not None)
    assert summary(arc, dual) == expected
    times = [t for t, *_ in expected]
    assert all(a < b for a, b in zip(times, times[1:]))
    extra = 0 if (flaw, side) == ("repeated", "rover") else 1
    assert arc.skipped_epoch_count == clean.skipped_epoch_count + extra

    ours, theirs = solved(vd, arc, base_m, dual), solved(vd, clean, base_m, dual)
    if dual:
        assert ours == theirs
        return
    # Without one epoch the filter's state differs a little from there on:
    # a marginal epoch may fix on one arc and not the other, never elsewhere.
    differ = [t for t, (fixed, _) in ours.items() if fixed != theirs[t][0]]
    assert len(differ) <= (0 if flaw == "repeated" else 2), differ
    assert max(math.dist(b, theirs[t][1]) for t, (fixed, b) in ours.items() if fixed and theirs[t][0]) < 0.01
