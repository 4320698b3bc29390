"""Lock times and RINEX loss-of-lock indicators of MSM cells: the indicator
tables, the elapsed time between MSM epochs, the single-cell rule and the
per-stream tracker."""

import pytest


def read(fixtures_dir, name):
    return (fixtures_dir / "rtcm3" / name).read_bytes()


@pytest.mark.parametrize(
    "kind, indicator, ms",
    [("msm1", 0, None), ("msm1", 10, None),
     ("msm4", 0, 0), ("msm4", 1, 32), ("msm4", 10, 16384), ("msm4", 15, 524288), ("msm4", 16, None),
     ("msm2", 15, 524288), ("msm5", 3, 128),
     ("msm7", 0, 0), ("msm7", 63, 63), ("msm7", 64, 64), ("msm7", 95, 126), ("msm7", 96, 128),
     ("msm7", 127, 252), ("msm7", 128, 256), ("msm7", 638, 16252928), ("msm7", 703, 66060288),
     ("msm7", 704, 67108864), ("msm7", 705, None), ("msm6", 1023, None), ("msm6", 704, 67108864)],
)
def test_minimum_lock_time_of_an_indicator(vd, kind, indicator, ms):
    assert vd.rtcm_minimum_lock_time_ms(kind, indicator) == ms
    cell = vd.RtcmMsmSignal(1, 2, 0, 0, indicator, False, 0)
    assert cell.minimum_lock_time_ms(kind) == ms


def test_a_cell_without_an_indicator_has_no_lock_time(vd):
    assert vd.RtcmMsmSignal(1, 2, 0, None, None, None, None).minimum_lock_time_ms("msm7") is None


@pytest.mark.parametrize(
    "system, previous, current, elapsed",
    [("G", 604799000, 1000, 2000), ("G", 5000, 4000, 604799000), ("E", 1000, 1000, 0), ("C", 0, 604800000, 0),
     ("R", (2 << 27) | 86399000, (3 << 27) | 1000, 2000),
     ("R", (7 << 27) | 86399000, (3 << 27) | 1000, 2000),
     ("R", (2 << 27) | 86399000, (7 << 27) | 1000, 2000),
     ("R", (6 << 27) | 86399000, (0 << 27) | 1000, 2000),
     ("R", (3 << 27) | 1000, (2 << 27) | 86399000, 604798000),
     ("R", (7 << 27) | 1000, (7 << 27) | 500, 86399500)],
)
def test_elapsed_time_between_epochs(vd, system, previous, current, elapsed):
    assert vd.rtcm_msm_epoch_dt_ms(system, previous, current) == elapsed


@pytest.mark.parametrize(
    "previous, elapsed, current, half, lli",
    [(None, None, 1000, True, 2), (None, None, None, False, 0), (512, 1000, 256, False, 1),
     (512, 1000, 1024, False, 0), (None, 1000, 1000, False, 0), (512, 1000, None, False, 1),
     (512, 1001, 1000, True, 3), (0, 0, 0, False, 0)],
)
def test_the_single_cell_rule(vd, previous, elapsed, current, half, lli):
    assert vd.rtcm_derive_lli(previous, elapsed, current, half) == lli


def test_the_lli_bits(vd):
    assert (vd.RTCM_LLI_LOSS_OF_LOCK, vd.RTCM_LLI_HALF_CYCLE) == (1, 2)


@pytest.mark.parametrize(
    "system, signal_id, code",
    [("C", 2, "2I"), ("E", 3, "1A"), ("G", 1, None), ("S", 8, None), ("G", 33, None), ("G", 255, None),
     ("G", 0, None), ("J", 21, None), ("C", 28, None), ("R", 22, "6A"), ("I", 25, "5X"), ("J", 27, "5Z"),
     ("G", 32, "1X"), ("C", 31, "1P"), ("E", 20, "8X"), ("S", 24, "5X")],
)
def test_rinex_code_of_a_signal_id(vd, system, signal_id, code):
    assert vd.rtcm_msm_signal_rinex_code(system, signal_id) == code


@pytest.mark.parametrize("call", [
    lambda vd: vd.rtcm_msm_epoch_dt_ms("GR", 0, 0),
    lambda vd: vd.rtcm_msm_signal_rinex_code("x", 2),
    lambda vd: vd.rtcm_minimum_lock_time_ms("msm0", 2),
])
def test_bad_letters_and_kinds(vd, call):
    with pytest.raises(ValueError):
        call(vd)


def test_argument_conversion_wins_over_a_bad_letter(vd):
    with pytest.raises((TypeError, OverflowError)):
        vd.rtcm_msm_epoch_dt_ms("GR", -1, 0)
    with pytest.raises((TypeError, OverflowError)):
        vd.rtcm_minimum_lock_time_ms("msm9", 70000)


def msm4_cell(vd, epoch, indicator, half, kind="msm4", number=1074):
    header = vd.RtcmMsmHeader(1, epoch, False, 0, 0, 0, 0, False, 0)
    sat = vd.RtcmMsmSatellite(5, 70 if kind != "msm1" else None, 10)
    if kind == "msm1":
        cell = vd.RtcmMsmSignal(5, 2, 100, None, None, None, None)
    else:
        cell = vd.RtcmMsmSignal(5, 2, 100, 100, indicator, half, 40)
    return vd.RtcmMsmMessage(number, "G", kind, header, [sat], [cell])


@pytest.mark.parametrize("half, digits", [(False, [0, 0, 1]), (True, [2, 2, 3])])
def test_the_tracker_follows_one_cell(vd, half, digits):
    tracker = vd.RtcmLockTimeTracker()
    seen = []
    for epoch in (1000, 2000, 22000):
        (cell,) = tracker.observe(msm4_cell(vd, epoch, 10, half))
        assert (cell.satellite_id, cell.signal_id, cell.min_lock_time_ms) == (5, 2, 16384)
        seen.append(cell.lli)
    assert seen == digits
    tracker.reset()
    assert [c.lli for c in tracker.observe(msm4_cell(vd, 50000, 0, half))] == [digits[0]]


def test_a_falling_lock_time_and_a_repeated_epoch(vd):
    tracker = vd.RtcmLockTimeTracker()
    tracker.observe(msm4_cell(vd, 1000, 10, False))
    assert [c.lli for c in tracker.observe(msm4_cell(vd, 2000, 5, False))] == [1]
    # Seen again at the same epoch: compared with the same earlier state.
    again = msm4_cell(vd, 3000, 10, False)
    assert [c.lli for c in tracker.observe(again)] == [0]
    assert [c.lli for c in tracker.observe(again)] == [0]
    reserved = msm4_cell(vd, 4000, 16, False)
    assert [(c.lli, c.min_lock_time_ms) for c in tracker.observe(reserved)] == [(1, None)]
    assert [c.lli for c in tracker.observe(reserved)] == [1]


def test_systems_do_not_share_cells(vd):
    tracker = vd.RtcmLockTimeTracker()
    tracker.observe(msm4_cell(vd, 1000, 10, False))
    header = vd.RtcmMsmHeader(1, 90000000, False, 0, 0, 0, 0, False, 0)
    glonass = vd.RtcmMsmMessage(1084, "R", "msm4", header, [vd.RtcmMsmSatellite(5, 70, 10)],
                                [vd.RtcmMsmSignal(5, 2, 100, 100, 1, False, 40)])
    assert [c.lli for c in tracker.observe(glonass)] == [0]


def test_msm1_cells_are_passed_over(vd):
    tracker = vd.RtcmLockTimeTracker()
    assert tracker.observe(msm4_cell(vd, 1000, 0, False, "msm1", 1071)) == []
    # The MSM1 cell left no state behind: the next MSM4 is a first observation.
    assert [c.lli for c in tracker.observe(msm4_cell(vd, 900000, 0, False))] == [0]


def test_observe_takes_only_an_msm_message(vd):
    tracker = vd.RtcmLockTimeTracker()
    tracker.observe(msm4_cell(vd, 1000, 10, False))
    with pytest.raises(TypeError, match="message"):
        tracker.observe(vd.RtcmMsmHeader(1, 1000, False, 0, 0, 0, 0, False, 0))
    assert [c.lli for c in tracker.observe(msm4_cell(vd, 2000, 10, False))] == [0]


def test_cell_lli_has_no_constructor_and_a_repr(vd):
    with pytest.raises(TypeError):
        vd.RtcmCellLli()
    (cell,) = vd.RtcmLockTimeTracker().observe(msm4_cell(vd, 1000, 10, True))
    assert repr(cell) == "RtcmCellLli(satellite_id=5, signal_id=2, lli=2)"
    assert repr(vd.RtcmLockTimeTracker()) == "RtcmLockTimeTracker()"


def test_the_capture_through_a_tracker(vd, fixtures_dir):
    data = read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log")
    tracker = vd.RtcmLockTimeTracker()
    # One MSM7 per system, so that no cell is met twice in the first pass.
    messages = [m.msm for m in vd.decode_rtcm(data) if m.kind == "msm" and m.message_number % 10 == 7]
    assert len(messages) == 7
    first = [tracker.observe(m) for m in messages]
    for payload, cells in zip(messages, first):
        assert [(c.satellite_id, c.signal_id) for c in cells] == [
            (s.satellite_id, s.signal_id) for s in payload.signals]
        # A first observation reports the half-cycle bit alone.
        assert [c.lli for c in cells] == [2 if s.half_cycle_ambiguity else 0 for s in payload.signals]
    # The same epoch again: every cell with a known lock time keeps its digit.
    for payload, cells in zip(messages, first):
        again = tracker.observe(payload)
        assert [c.lli for c in again] == [c.lli if c.min_lock_time_ms is not None else c.lli | 1 for c in cells]


@pytest.mark.parametrize("sat_id, sig_id", [(5, 2), (0, 2), (70, 40), (200, 0)])
def test_ids_outside_the_masks_are_tracked_like_any_other(vd, sat_id, sig_id):
    tracker = vd.RtcmLockTimeTracker()
    digits = []
    for epoch, indicator in ((1000, 10), (2000, 10), (3000, 2)):
        header = vd.RtcmMsmHeader(1, epoch, False, 0, 0, 0, 0, False, 0)
        cell = vd.RtcmMsmSignal(sat_id, sig_id, 100, 100, indicator, False, 40)
        message = vd.RtcmMsmMessage(1074, "G", "msm4", header, [vd.RtcmMsmSatellite(sat_id, 70, 10)], [cell])
        digits.append([(c.satellite_id, c.signal_id, c.lli) for c in tracker.observe(message)])
    assert digits == [[(sat_id, sig_id, 0)], [(sat_id, sig_id, 0)], [(sat_id, sig_id, 1)]]
