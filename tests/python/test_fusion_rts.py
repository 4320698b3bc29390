"""Recording a forward pass of the inertial filter and smoothing it from
Python; the filter's checkpoints and its time-synchronised late fixes."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v

SLAC = np.array([-2703115.2660, -4291768.3440, 3854247.9550])
T0 = 672908400.0
OMEGA_E = 7.2921151467e-5


def fusion_detail(call, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        call(*args, **kwargs)
    assert type(info.value) is ValueError
    return info.value.detail


def rest_filter():
    diag = [100.0] * 3 + [1.0] * 3 + [1e-4] * 3 + [1e-3] * 3 + [1e-6] * 3
    state = v.InsFilterState.from_diagonal(v.NavState(T0, SLAC, [0.0, 0.0, 0.0]), v.ErrorStateLayout.FIFTEEN, diag)
    return v.InertialFilter(state, v.ImuSpec.tactical())


def rest_sample(t):
    g = v.gravity_ecef_mps2(SLAC)
    return v.ImuSample.rate(t, [-x for x in g], [0.0, 0.0, OMEGA_E])


def fix(t, east_m=0.0):
    return v.GnssFixMeasurement.position(t, SLAC + [east_m, 0.0, 0.0], np.eye(3) * 4.0, 8)


def recorded_pass(fixes=4):
    f = rest_filter()
    b = v.FusionRtsHistoryBuilder.from_filter(f)
    t = T0
    for k in range(fixes):
        for _ in range(10):
            t += 0.01
            f.propagate_recorded(rest_sample(t), b)
        f.update_loose_recorded(fix(t, 1.0 + k), b)
    return f, b


class TestRecording:
    def test_empty_and_one_epoch_histories(self):
        b = v.FusionRtsHistoryBuilder()
        assert repr(b) == "FusionRtsHistoryBuilder()"
        detail = fusion_detail(b.finish)
        assert (detail["field"], detail["reason"]) == ("history", "must not be empty")
        f = rest_filter()
        h = v.FusionRtsHistoryBuilder.from_filter(f).finish()
        assert len(h) == 1 and repr(h) == "FusionRtsHistory(epochs=1)"
        assert h.epochs[0].transition_from_previous is None
        s = v.smooth_fusion_rts(h)
        assert len(s) == 1 and s.epochs[0].rts_gain_to_next is None
        assert s.epochs[0].error_state_correction.tolist() == [0.0] * 17
        assert np.array_equal(s.epochs[0].snapshot.state.covariance, f.snapshot().state.covariance)
        assert repr(s.epochs[0]) == "SmoothedFusionEpoch(t_j2000_s=672908400)"

    def test_finish_never_changes_the_builder(self):
        f = rest_filter()
        b = v.FusionRtsHistoryBuilder.from_filter(f)
        f.propagate_recorded(rest_sample(T0 + 0.01), b)
        detail = fusion_detail(b.finish)
        assert (detail["field"], detail["reason"]) == ("transition", "unclosed propagated interval")
        f.update_loose_recorded(fix(T0 + 0.01), b)
        h = b.finish()
        assert len(h) == 2 and len(b.finish()) == 2
        e = h.epochs[1]
        assert e.t_j2000_s == T0 + 0.01 and e.transition_from_previous.shape == (15, 15)
        assert repr(e) == "FusionRtsEpoch(t_j2000_s=672908400.01)"
        assert not np.array_equal(e.predicted.state.covariance, e.updated.state.covariance)

    def test_failed_recorded_calls_leave_filter_and_builder(self):
        f, b = recorded_pass(1)
        before_state, before_len = f.state.covariance, len(b.finish())
        detail = fusion_detail(f.update_loose_recorded, fix(T0), b)
        assert detail["field"] == "t_j2000_s"
        assert np.array_equal(f.state.covariance, before_state) and len(b.finish()) == before_len
        with pytest.raises(TypeError, match="history"):
            f.update_loose_recorded(fix(T0 + 0.1), "builder")
        with pytest.raises(TypeError, match="filter"):
            v.FusionRtsHistoryBuilder.from_filter(b)
        with pytest.raises(TypeError, match="history"):
            v.smooth_fusion_rts(b)

    def test_recorded_tight_and_constraint_updates(self, fixtures_dir):
        grg = v.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")
        f = rest_filter()
        b = v.FusionRtsHistoryBuilder.from_filter(f)
        epoch = v.TightGnssEpoch(T0, [v.TightGnssObservation(t, p, 3.0) for t, p in [
            ("G06", 22915242.211), ("G15", 23332073.875), ("G19", 20087880.078), ("G24", 22242537.742),
            ("G01", 23997373.68), ("G17", 20856676.719)]])
        u = f.update_tight_recorded(grg, epoch, b)
        assert u.rows == 6 and len(b.finish()) == 2
        assert f.update_non_holonomic_recorded(b) is None and f.update_stationary_recorded(b) is None
        h = b.finish()
        assert h.epochs[1].updated.tight.augmented_covariance.shape == (17, 17)
        assert len(v.smooth_fusion_rts(h)) == 2


class TestSmoothing:
    def test_smoothed_pass(self):
        f, b = recorded_pass(4)
        h = b.finish()
        s = v.smooth_fusion_rts(h)
        assert len(s) == len(h) == 5 and repr(s) == "SmoothedFusionTrajectory(epochs=5)"
        assert [e.t_j2000_s for e in s.epochs] == [e.t_j2000_s for e in h.epochs]
        last = s.epochs[-1]
        assert last.rts_gain_to_next is None and not last.error_state_correction.any()
        assert np.array_equal(last.snapshot.state.covariance, f.state.covariance)
        for smoothed, recorded in zip(s.epochs[:-1], h.epochs[:-1]):
            assert smoothed.rts_gain_to_next.shape == (17, 17) and smoothed.covariance.shape == (17, 17)
            assert np.all(np.diag(smoothed.covariance) <= np.diag(recorded.updated.tight.augmented_covariance) * (1 + 1e-12))
            # Later fixes lie further east: the smoothed states follow them.
            assert smoothed.snapshot.state.nominal.position_ecef_m[0] > recorded.updated.state.nominal.position_ecef_m[0]
        # Properties are copies.
        first = s.epochs[0]
        first.covariance[0, 0] = -1.0
        assert s.epochs[0].covariance[0, 0] > 0.0


class TestCheckpointsAndTimeSync:
    def test_snapshot_restore_and_status(self):
        f = rest_filter()
        snap = f.snapshot()
        assert snap.tight.augmented_covariance.shape == (17, 17) and snap.tight.clock_bias_m == 0.0
        assert snap.last_body_rate_wrt_ecef_rps == [0.0, 0.0, 0.0] and snap.state.dimension == 15
        for k in (1, 2):
            f.propagate(rest_sample(T0 + 0.01 * k))
        assert f.state.nominal.t_j2000_s == T0 + 0.02
        f.restore_snapshot(snap)
        assert f.state.nominal.t_j2000_s == T0
        status = f.time_sync_history_status()
        assert (status.imu_capacity, status.checkpoint_capacity) == (256, 64)
        f.configure_time_sync_history(v.TimeSyncHistoryConfig(8, 2))
        status = f.time_sync_history_status()
        assert (status.imu_capacity, status.checkpoint_capacity, status.imu_len) == (8, 2, 0)
        assert status.oldest_imu_epoch_j2000_s is None
        with pytest.raises(TypeError, match="snapshot"):
            f.restore_snapshot(f.state)
        for cls in (v.InertialFilterSnapshot, v.TightFilterSnapshot, v.TimeSyncHistoryStatus, v.TimeSyncUpdate,
                    v.FusionRtsHistory, v.FusionRtsEpoch, v.SmoothedFusionEpoch, v.SmoothedFusionTrajectory):
            with pytest.raises(TypeError, match=f"No constructor defined for {cls.__name__}"):
                cls()

    def test_late_fix_replays_the_retained_samples(self):
        f = rest_filter()
        for k in (1, 2, 3):
            f.propagate(rest_sample(T0 + 0.01 * k))
        u = f.update_loose_time_sync(fix(T0 + 0.015, 1.0))
        assert u.late_measurement and u.replayed_imu_segments == 4
        assert u.restored_checkpoint_epoch_j2000_s == T0 and u.current_epoch_j2000_s == T0 + 0.03
        assert u.update.applied
        status = f.time_sync_history_status()
        assert status.checkpoint_len == 2 and status.imu_len == 3
        assert status.newest_imu_epoch_j2000_s == T0 + 0.03
        detail = fusion_detail(f.update_loose_time_sync, fix(T0 + 0.04))
        assert (detail["field"], detail["reason"]) == ("t_j2000_s", "must not exceed current inertial epoch")
        detail = fusion_detail(f.update_loose_time_sync, fix(T0 + 0.015))
        assert detail["reason"] == "duplicate GNSS measurement epoch in late replay"

    def test_late_tight_epoch(self, fixtures_dir):
        grg = v.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")
        f = rest_filter()
        for k in (1, 2):
            f.propagate(rest_sample(T0 + 0.01 * k))
        epoch = v.TightGnssEpoch(T0, [v.TightGnssObservation(t, p, 3.0) for t, p in [
            ("G06", 22915242.211), ("G15", 23332073.875), ("G19", 20087880.078), ("G24", 22242537.742),
            ("G01", 23997373.68)]])
        u = f.update_tight_time_sync(grg, epoch)
        assert u.late_measurement and u.update.rows == 5 and u.current_epoch_j2000_s == T0 + 0.02
        assert f.tight_clock_state().bias_m != 0.0
        with pytest.raises(TypeError, match="epoch"):
            f.update_tight_time_sync(grg, None)
