import math

import numpy as np
import pytest


def refusal(vd, call, message):
    with pytest.raises(vd.PrimitiveError) as info:
        call()
    assert str(info.value) == message


def a(*values):
    return np.array(values, dtype=np.float64)


@pytest.fixture
def f1(vd):
    """One dimension, q = 0, unit covariance, at rest at the origin at t = 0."""
    config = vd.TrackFilterConfig(vd.TrackCoordinateFrame.ECEF, 0.0, a(0.0), a(0.0), np.eye(2), 0.0)
    return vd.TrackFilter(config)


def snapshot(f):
    s = f.state
    return (s.t_s, s.position_m.tolist(), s.velocity_m_s.tolist(), s.covariance.tolist())


def epochs_of(history):
    return [(e.t_s, e.transition_from_previous is None) for e in history.epochs]


# ---- builder and history


def test_finish_on_an_empty_builder(vd):
    builder = vd.TrackRtsHistoryBuilder()
    refusal(vd, builder.finish, "invalid track input history: must not be empty")
    assert repr(builder) == "TrackRtsHistoryBuilder()"
    with pytest.raises(TypeError):
        builder.finish(1)
    with pytest.raises(TypeError):
        vd.TrackRtsHistoryBuilder(1)


def test_builder_lifecycle(vd, f1):
    builder = vd.TrackRtsHistoryBuilder.from_filter(f1)
    one = builder.finish()
    assert len(one) == 1 and epochs_of(one) == [(0.0, True)]
    assert repr(one) == "TrackRtsHistory(epochs=1)"
    epoch = one.epochs[0]
    assert epoch.predicted.position_m.tolist() == epoch.updated.position_m.tolist() == [0.0]
    assert repr(epoch) == "TrackRtsEpoch(t_s=0)"

    f1.predict_recorded(1.0, builder)
    refusal(vd, builder.finish, "invalid track input transition: unclosed propagated interval")
    assert f1.record_prediction_only(builder) is None
    two = builder.finish()
    again = builder.finish()
    assert epochs_of(two) == epochs_of(again) == [(0.0, True), (1.0, False)]
    assert two is not again
    # Recording goes on after a finish; earlier histories stay as they were.
    f1.predict_recorded(1.0, builder)
    f1.update_position_recorded(a(0.5), np.eye(1), builder)
    assert len(builder.finish()) == 3 and len(two) == 2
    reads = two.epochs, two.epochs
    assert reads[0] is not reads[1] and reads[0][1] is not reads[1][1]
    assert reads[0][1].t_s == reads[1][1].t_s


def test_predictions_fold_into_one_transition(vd, f1):
    builder = vd.TrackRtsHistoryBuilder.from_filter(f1)
    f1.predict_recorded(1.0, builder)
    f1.predict_recorded(2.0, builder)
    f1.record_prediction_only(builder)
    epoch = builder.finish().epochs[1]
    assert epoch.transition_from_previous.tolist() == [[1.0, 3.0], [0.0, 1.0]]
    assert epoch.t_s == 3.0


def test_an_empty_builder_takes_a_first_epoch_without_transition(vd, f1):
    builder = vd.TrackRtsHistoryBuilder()
    f1.predict_recorded(1.0, builder)  # dropped when the first epoch closes
    f1.record_prediction_only(builder)
    assert epochs_of(builder.finish()) == [(1.0, True)]


def test_recorded_update_needs_an_open_interval(vd, f1):
    builder = vd.TrackRtsHistoryBuilder.from_filter(f1)
    before = snapshot(f1)
    # The arrays are converted before the builder is looked at.
    refusal(vd, lambda: f1.update_position_recorded(a(), np.eye(1), builder),
            "observation_position_m must not be empty")
    refusal(vd, lambda: f1.update_position_recorded(a(1.0), np.eye(1), builder),
            "invalid track input transition: missing propagated interval")
    # Even a malformed observation reports the missing interval first.
    refusal(vd, lambda: f1.update_position_gated_recorded(a(1.0, 2.0), np.eye(1), 0.95, builder),
            "invalid track input transition: missing propagated interval")
    assert snapshot(f1) == before
    assert len(builder.finish()) == 1


def test_a_failing_recorded_update_changes_nothing(vd, f1):
    builder = vd.TrackRtsHistoryBuilder.from_filter(f1)
    f1.predict_recorded(1.0, builder)
    predicted = snapshot(f1)
    refusal(vd, lambda: f1.update_position_recorded(a(0.0), np.zeros((1, 1)) - 1.0, builder),
            "track covariance observation_covariance_m2 is not positive semidefinite")
    refusal(vd, lambda: f1.update_position_gated_recorded(a(0.0), np.eye(1), 1.0, builder),
            "invalid track input confidence: must be in (0,1)")
    assert snapshot(f1) == predicted
    # The interval is still open and closes as before.
    f1.update_position_recorded(a(0.5), np.eye(1), builder)
    assert epochs_of(builder.finish()) == [(0.0, True), (1.0, False)]


def test_unrecorded_steps_break_the_record(vd, f1):
    builder = vd.TrackRtsHistoryBuilder.from_filter(f1)
    f1.predict(1.0)
    refusal(vd, lambda: f1.update_position_recorded(a(0.0), np.eye(1), builder),
            "invalid track input transition: missing propagated interval")
    f1.predict_recorded(1.0, builder)
    f1.predict(1.0)
    refusal(vd, lambda: f1.record_prediction_only(builder),
            "invalid track input predicted: does not match pending prediction")
    before = snapshot(f1)
    refusal(vd, lambda: f1.update_position_recorded(a(0.0), np.eye(1), builder),
            "invalid track input predicted: does not match pending prediction")
    assert snapshot(f1) == before


def test_rejected_gated_fix_is_recorded_unchanged(vd, f1):
    builder = vd.TrackRtsHistoryBuilder.from_filter(f1)
    f1.predict_recorded(1.0, builder)
    gated = f1.update_position_gated_recorded(a(1000.0), np.eye(1), 0.95, builder)
    assert gated.update is None and gated.gate.in_gate is False
    epoch = builder.finish().epochs[1]
    assert epoch.updated.covariance.tolist() == epoch.predicted.covariance.tolist()
    assert epoch.updated.position_m.tolist() == epoch.predicted.position_m.tolist()
    f1.predict_recorded(1.0, builder)
    accepted = f1.update_position_gated_recorded(a(0.1), np.eye(1), 0.95, builder)
    assert accepted.update is not None
    last = builder.finish().epochs[2]
    assert last.updated.position_m.tolist() == accepted.state.position_m.tolist()


def test_history_argument_types(vd, f1):
    builder = vd.TrackRtsHistoryBuilder.from_filter(f1)
    with pytest.raises(TypeError, match="history"):
        f1.predict_recorded(1.0, builder.finish())
    with pytest.raises(TypeError, match="history"):
        vd.smooth_track_rts(builder)
    with pytest.raises(TypeError, match="filter"):
        vd.TrackRtsHistoryBuilder.from_filter(f1.state)
    for name in ("TrackRtsEpoch", "TrackRtsHistory", "SmoothedTrack", "SmoothedTrackEpoch"):
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()


# ---- smoothing


def test_smoothing_a_single_epoch(vd, f1):
    history = vd.TrackRtsHistoryBuilder.from_filter(f1).finish()
    smoothed = vd.smooth_track_rts(history)
    assert len(smoothed) == 1 and repr(smoothed) == "SmoothedTrack(epochs=1)"
    only = smoothed.epochs[0]
    assert only.rts_gain_to_next is None
    assert only.state.covariance.tolist() == f1.state.covariance.tolist()


def test_smoothing_over_a_prediction_only_epoch(vd, f1):
    builder = vd.TrackRtsHistoryBuilder.from_filter(f1)
    f1.predict_recorded(1.0, builder)
    f1.record_prediction_only(builder)
    history = builder.finish()
    smoothed = vd.smooth_track_rts(history).epochs
    first = smoothed[0]
    # P_p = F P F' = [[2, 1], [1, 1]] and the gain P F' P_p^-1 is F^-1.
    assert first.rts_gain_to_next == pytest.approx(np.array([[1.0, -1.0], [0.0, 1.0]]), abs=1e-15)
    assert first.state.covariance.tolist() == history.epochs[0].updated.covariance.tolist()
    assert first.state.position_m.tolist() == [0.0]
    assert repr(first) == "SmoothedTrackEpoch(t_s=0)" and smoothed[1].rts_gain_to_next is None


def gga_fixes(path):
    fixes = []
    for line in path.read_text().splitlines():
        fields = line.split(",")
        if len(fields) < 12 or not fields[1].endswith("GGA"):
            continue
        hhmmss = fields[2]
        t = int(hhmmss[:2]) * 3600 + int(hhmmss[2:4]) * 60 + float(hhmmss[4:])
        lat = float(fields[3][:2]) + float(fields[3][2:]) / 60.0
        lat = -lat if fields[4] == "S" else lat
        lon = float(fields[5][:3]) + float(fields[5][3:]) / 60.0
        lon = -lon if fields[6] == "W" else lon
        height = float(fields[10]) + float(fields[12])
        fixes.append((t, math.radians(lat), math.radians(lon), height))
    return fixes


def enu_track(fixes):
    a_m, f = 6378137.0, 1.0 / 298.257223563
    e2 = f * (2.0 - f)

    def ecef(lat, lon, h):
        n = a_m / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
        return np.array([(n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
                         (n * (1.0 - e2) + h) * math.sin(lat)])

    _, lat0, lon0, h0 = fixes[0]
    origin = ecef(lat0, lon0, h0)
    rotation = np.array([
        [-math.sin(lon0), math.cos(lon0), 0.0],
        [-math.sin(lat0) * math.cos(lon0), -math.sin(lat0) * math.sin(lon0), math.cos(lat0)],
        [math.cos(lat0) * math.cos(lon0), math.cos(lat0) * math.sin(lon0), math.sin(lat0)],
    ])
    return [(t, rotation @ (ecef(lat, lon, h) - origin)) for t, lat, lon, h in fixes]


def test_smoothing_a_recorded_phone_walk(vd, fixtures_dir):
    track = enu_track(gga_fixes(fixtures_dir / "nmea" / "pixel6.nmea"))
    assert len(track) == 48
    north = [p[1] for _, p in track]
    assert 200.0 < max(abs(v) for v in north) < 230.0
    r = np.diag([9.0, 9.0, 36.0])
    t0, p0 = track[0]
    f = vd.TrackFilter.from_position(vd.TrackCoordinateFrame.ENU, t0, p0, r, 4.0, 0.05)
    builder = vd.TrackRtsHistoryBuilder.from_filter(f)
    for (t_prev, _), (t, p) in zip(track, track[1:]):
        f.predict_recorded(t - t_prev, builder)
        f.update_position_recorded(p, r, builder)
    history = builder.finish()
    smoothed = vd.smooth_track_rts(history)
    assert len(history) == len(smoothed) == len(smoothed.epochs) == 48
    assert [e.t_s for e in smoothed.epochs] == [e.t_s for e in history.epochs] == [t for t, _ in track]
    assert history.epochs[0].transition_from_previous is None
    assert history.epochs[1].transition_from_previous[0, 3] == 12.0
    for filtered, smooth in zip(history.epochs, smoothed.epochs):
        pf = np.diag(filtered.updated.position_covariance_m2)
        ps = np.diag(smooth.state.position_covariance_m2)
        assert np.all(ps <= pf * (1.0 + 1e-12))
        assert smooth.state.frame == vd.TrackCoordinateFrame.ENU
    last_filtered, last_smoothed = history.epochs[-1].updated, smoothed.epochs[-1].state
    assert last_smoothed.covariance.tolist() == last_filtered.covariance.tolist()
    assert last_smoothed.position_m.tolist() == last_filtered.position_m.tolist()
    # Smoothing only reads its history.
    again = vd.smooth_track_rts(history)
    assert all(x.state.state_vector.tolist() == y.state.state_vector.tolist()
               for x, y in zip(smoothed.epochs, again.epochs))
    # Within the pass the smoother tightens the middle epochs strictly.
    middle = len(track) // 2
    assert np.all(np.diag(smoothed.epochs[middle].state.position_covariance_m2)
                  < np.diag(history.epochs[middle].updated.position_covariance_m2))
