import math

import numpy as np
import pytest


def refusal(vd, call, message):
    with pytest.raises(vd.PrimitiveError) as info:
        call()
    assert str(info.value) == message
    assert info.value.args == (message,)


def a(*values):
    return np.array(values, dtype=np.float64)


def m(*rows):
    return np.array(rows, dtype=np.float64)


@pytest.fixture
def f3(vd):
    """A three-dimensional ECEF filter at t = 0 with unit covariances."""
    return vd.TrackFilter.from_position(vd.TrackCoordinateFrame.ECEF, 0.0, a(1.0, 2.0, 3.0), np.eye(3), 1.0, 0.5)


def state_of(f):
    s = f.state
    return (s.t_s, s.position_m.tolist(), s.velocity_m_s.tolist(), s.covariance.tolist())


# ---- the frame enumeration


def test_frame_members(vd):
    F = vd.TrackCoordinateFrame
    table = [(F.ECEF, 0, "ecef"), (F.ENU, 1, "enu"), (F.CALLER_DEFINED_CARTESIAN, 2, "caller_defined_cartesian")]
    for member, value, label in table:
        assert int(member) == value
        assert member.label == label
        assert member == value
    assert repr(F.CALLER_DEFINED_CARTESIAN) == "TrackCoordinateFrame.CALLER_DEFINED_CARTESIAN"
    assert F.ENU == F.ENU and F.ENU != "enu" and F.ENU == True  # noqa: E712
    with pytest.raises(TypeError):
        F.ECEF < F.ENU
    with pytest.raises(TypeError):
        hash(F.ENU)
    with pytest.raises(TypeError, match="No constructor defined for TrackCoordinateFrame"):
        F()
    config = vd.TrackFilterConfig.from_position(F.ENU, 0.0, a(1.0), m([1.0]), 1.0, 0.0)
    assert config.frame == F.ENU and config.frame is not F.ENU


# ---- states and configurations


def test_state_getters_and_copies(vd):
    p = np.diag([1.0, 2.0, 3.0, 4.0])
    s = vd.TrackState(vd.TrackCoordinateFrame.ENU, 12.5, a(1.0, 2.0), a(3.0, 4.0), p)
    assert s.state_vector.tolist() == [1.0, 2.0, 3.0, 4.0]
    assert s.position_covariance_m2.tolist() == [[1.0, 0.0], [0.0, 2.0]]
    assert (s.dimension, s.state_dimension) == (2, 4)
    assert repr(s) == "TrackState(frame=enu, t_s=12.5, dimension=2)"
    cov = s.covariance
    cov[0, 0] = 99.0
    assert s.covariance[0, 0] == 1.0
    assert s.covariance.dtype == np.float64 and s.covariance.shape == (4, 4)
    # Any layout is read: a transposed view and a strided vector.
    t = vd.TrackState(vd.TrackCoordinateFrame.ENU, 0.0, np.arange(4.0)[::2], a(0.0, 0.0), np.asfortranarray(p).T)
    assert t.position_m.tolist() == [0.0, 2.0]


@pytest.mark.parametrize(
    "position, velocity, covariance, message",
    [
        (a(), a(1.0), m([math.nan, 1.0]), "position_m must not be empty"),
        (a(1.0, math.nan), a(), np.eye(4), "position_m[1] must be finite"),
        (a(1.0), a(1.0), np.full((2, 3), math.nan), "covariance must be square"),
        (a(1.0), a(1.0), m([1.0, 0.0], [0.0, math.inf]), "covariance[1, 1] must be finite"),
        (a(1.0), a(1.0, 2.0), np.eye(2), "invalid track dimension velocity_m_s: expected 1, got 2"),
        (a(1.0), a(1.0), np.eye(3), "invalid track dimension covariance: expected 2, got 3"),
        (a(1.0), a(1.0), m([1.0, 2.0], [2.0, 1.0]), "track covariance covariance is not positive semidefinite"),
    ],
)
def test_state_refusals(vd, position, velocity, covariance, message):
    refusal(vd, lambda: vd.TrackState(vd.TrackCoordinateFrame.ECEF, 0.0, position, velocity, covariance), message)


@pytest.mark.parametrize(
    "name, value",
    [
        ("position_m", [1.0, 2.0]),
        ("position_m", 1.0),
        ("position_m", np.array([1.0, 2.0], dtype=np.float32)),
        ("position_m", np.array([1, 2], dtype=np.int64)),
        ("covariance", np.ones(4)),
        ("frame", "enu"),
        ("frame", 1),
    ],
)
def test_state_argument_types(vd, name, value):
    kwargs = dict(frame=vd.TrackCoordinateFrame.ECEF, t_s=0.0, position_m=a(1.0, 2.0), velocity_m_s=a(0.0, 0.0),
                  covariance=np.eye(4))
    kwargs[name] = value
    with pytest.raises(TypeError, match=name):
        vd.TrackState(**kwargs)


def test_configurations(vd):
    F = vd.TrackCoordinateFrame
    p3 = m([4.0, 1.0, 0.0], [1.0, 5.0, 0.0], [0.0, 0.0, 6.0])
    config = vd.TrackFilterConfig.from_position(F.ECEF, 2.0, a(1.0, 2.0, 3.0), p3, 0.25, 0.5)
    expected = np.zeros((6, 6))
    expected[:3, :3] = p3
    expected[3:, 3:] = 0.25 * np.eye(3)
    assert config.initial_covariance.tolist() == expected.tolist()
    assert config.initial_velocity_m_s.tolist() == [0.0, 0.0, 0.0]
    assert (config.initial_t_s, config.acceleration_variance_spectral_density_m2_s3, config.dimension) == (2.0, 0.5, 3)
    assert repr(config) == "TrackFilterConfig(frame=ecef, initial_t_s=2, dimension=3)"
    direct = vd.TrackFilterConfig(F.ECEF, 2.0, a(1.0, 2.0, 3.0), a(0.0, 0.0, 0.0), expected, 0.5)
    assert direct.initial_covariance.tolist() == expected.tolist()
    # The filter's own from_position is the configuration's, then the filter.
    one = vd.TrackFilter(config)
    other = vd.TrackFilter.from_position(F.ECEF, 2.0, a(1.0, 2.0, 3.0), p3, 0.25, 0.5)
    assert state_of(one) == state_of(other)
    assert one.acceleration_variance_spectral_density_m2_s3 == 0.5 and one.dimension == 3


@pytest.mark.parametrize(
    "args, message",
    [
        ((math.nan, a(1.0), m([1.0]), 1.0, 0.0), "invalid track input initial_t_s: not finite"),
        ((0.0, a(1.0), m([1.0]), 1.0, -1.0),
         "invalid track input acceleration_variance_spectral_density_m2_s3: must be non-negative"),
        ((0.0, a(1.0), m([1.0]), -1.0, 0.0),
         "invalid track input initial_velocity_variance_m2_s2: must be non-negative"),
        ((0.0, a(1.0), m([-1.0]), 1.0, 0.0), "track covariance position_covariance_m2 is not positive semidefinite"),
        ((0.0, a(1.0), np.zeros((0, 0)), 1.0, 0.0),
         "invalid track dimension position_covariance_m2: expected 1, got 0"),
    ],
)
def test_filter_from_position_refusals(vd, args, message):
    F = vd.TrackCoordinateFrame.ECEF
    refusal(vd, lambda: vd.TrackFilter.from_position(F, *args), message)
    # A non-finite epoch or q is caught only when the filter is built.
    if "initial_t_s" in message or "spectral" in message:
        vd.TrackFilterConfig.from_position(F, *args)
    else:
        refusal(vd, lambda: vd.TrackFilterConfig.from_position(F, *args), message)


def test_configuration_velocity_length(vd):
    F = vd.TrackCoordinateFrame.ECEF
    refusal(vd, lambda: vd.TrackFilterConfig(F, 0.0, a(1.0, 2.0, 3.0), a(0.0, 0.0), np.eye(6), 0.0),
            "invalid track dimension initial_velocity_m_s: expected 3, got 2")
    with pytest.raises(TypeError, match="config"):
        vd.TrackFilter("config")


# ---- predictions and updates


def test_predict_worked_example(vd):
    F = vd.TrackCoordinateFrame.CALLER_DEFINED_CARTESIAN
    f = vd.TrackFilter(vd.TrackFilterConfig(F, 10.0, a(0.0), a(1.0), np.eye(2), 1.0))
    prediction = f.predict(2.0)
    assert prediction.transition.tolist() == [[1.0, 2.0], [0.0, 1.0]]
    assert prediction.process_noise.tolist() == [[8.0 / 3.0, 2.0], [2.0, 2.0]]
    assert prediction.dt_s == 2.0 and repr(prediction) == "TrackPrediction(dt_s=2)"
    s = prediction.predicted
    assert (s.t_s, s.position_m.tolist(), s.velocity_m_s.tolist()) == (12.0, [2.0], [1.0])
    # F P F' + Q with P = I.
    assert s.covariance.tolist() == [[5.0 + 8.0 / 3.0, 4.0], [4.0, 3.0]]
    assert state_of(f)[0] == 12.0


def test_predict_without_process_noise(vd):
    f = vd.TrackFilter(vd.TrackFilterConfig(vd.TrackCoordinateFrame.ECEF, 0.0, a(0.0), a(1.0), np.eye(2), 0.0))
    assert f.predict(1.0).process_noise.tolist() == [[0.0, 0.0], [0.0, 0.0]]
    assert f.state.covariance.tolist() == [[2.0, 1.0], [1.0, 1.0]]


@pytest.mark.parametrize(
    "dt, message",
    [(0.0, "invalid track input dt_s: must be positive"), (math.nan, "invalid track input dt_s: not finite"),
     (-1.0, "invalid track input dt_s: must be positive"), (math.inf, "invalid track input dt_s: not finite")],
)
def test_predict_refusals_leave_the_filter(vd, f3, dt, message):
    before = state_of(f3)
    refusal(vd, lambda: f3.predict(dt), message)
    assert state_of(f3) == before


def test_update_position_worked_example(vd):
    F = vd.TrackCoordinateFrame.ECEF
    f = vd.TrackFilter(vd.TrackFilterConfig(F, 5.0, a(0.0), a(0.0), m([4.0, 0.0], [0.0, 1.0]), 0.0))
    update = f.update_position(a(2.0), m([4.0]))
    assert update.innovation.innovation.tolist() == [2.0]
    assert update.innovation.innovation_covariance.tolist() == [[8.0]]
    assert update.innovation.nis == 0.5
    assert update.kalman_gain.tolist() == [[0.5], [0.0]]
    assert update.updated.position_m.tolist() == [1.0]
    assert update.updated.covariance.tolist() == [[2.0, 0.0], [0.0, 1.0]]
    assert update.updated.t_s == 5.0 and update.predicted.position_m.tolist() == [0.0]
    assert repr(update) == "TrackUpdate(nis=0.5)"
    assert state_of(f) == (5.0, [1.0], [0.0], [[2.0, 0.0], [0.0, 1.0]])


def test_update_shapes_and_reprs(vd, f3):
    innovation = f3.position_innovation(a(1.0, 2.0, 4.0), np.eye(3))
    assert repr(innovation) == f"TrackInnovation(nis={innovation.nis!r}, dof=3)"
    assert innovation.nis == pytest.approx(0.5, rel=1e-15)  # 1 / (1 + 1)
    state_innovation = f3.state_innovation(np.zeros(6), np.eye(6))
    assert repr(state_innovation).endswith("dof=6)")
    assert state_innovation.gate(0.95).dof == 6 and innovation.gate(0.95).dof == 3
    update = f3.update_position(a(1.0, 2.0, 4.0), np.eye(3))
    assert update.kalman_gain.shape == (6, 3)
    assert repr(update) == f"TrackUpdate(nis={update.innovation.nis!r})"
    assert f3.update_state(np.zeros(6), np.eye(6)).kalman_gain.shape == (6, 6)


def test_innovations_leave_the_filter(vd, f3):
    before = state_of(f3)
    f3.position_innovation(a(5.0, 5.0, 5.0), np.eye(3))
    f3.state_innovation(np.ones(6), np.eye(6))
    assert state_of(f3) == before


@pytest.mark.parametrize(
    "method, z, r, message",
    [
        ("update_position", a(1.0, 2.0), np.eye(3), "invalid track dimension observation_position_m: expected 3, got 2"),
        ("update_position", a(1.0, 2.0, 3.0), np.eye(2), "observation_covariance_m2 must have shape (3, 3)"),
        ("update_position", a(), np.eye(2), "observation_position_m must not be empty"),
        ("update_position", a(1.0, 2.0, 3.0), np.full((2, 3), math.nan), "observation_covariance_m2 must be square"),
        ("update_state", np.zeros(6), np.eye(3), "observation_covariance must have shape (6, 6)"),
        ("update_state", a(0, 0, 0, 0, 0, math.nan), np.eye(6), "observation_state[5] must be finite"),
        ("position_innovation", a(1.0, 2.0, 3.0), m([1, 0, 0], [0, 1, 0], [0, 0, -1]),
         "track covariance observation_covariance_m2 is not positive semidefinite"),
        ("state_innovation", np.zeros(6), -np.eye(6),
         "track covariance observation_covariance is not positive semidefinite"),
    ],
)
def test_update_refusals_leave_the_filter(vd, f3, method, z, r, message):
    before = state_of(f3)
    refusal(vd, lambda: getattr(f3, method)(z, r), message)
    assert state_of(f3) == before


def test_update_argument_types(vd, f3):
    with pytest.raises(TypeError, match="observation_position_m"):
        f3.update_position([1.0, 2.0, 3.0], np.eye(3))
    with pytest.raises(TypeError, match="observation_covariance_m2"):
        f3.update_position(a(1.0, 2.0, 3.0), np.ones(3))
    with pytest.raises(TypeError, match="observation_covariance_m2"):
        f3.update_position(a(1.0, 2.0, 3.0), np.eye(3, dtype=np.float32))


def test_singular_innovation_covariance(vd):
    F = vd.TrackCoordinateFrame.ECEF
    f = vd.TrackFilter.from_position(F, 0.0, a(0.0, 0.0), np.zeros((2, 2)), 0.0, 0.0)
    refusal(vd, lambda: f.update_position(a(1.0, 1.0), np.zeros((2, 2))),
            "track covariance innovation_covariance is not positive definite")


def test_observation_covariance_symmetric_only_loosely(vd):
    # The semidefinite test accepts this R; the Cholesky factorisation of
    # P + R demands a far tighter symmetry.
    f = vd.TrackFilter.from_position(vd.TrackCoordinateFrame.ENU, 0.0, a(0.0, 0.0), np.eye(2), 1.0, 0.0)
    r = m([1.0, 0.5], [0.5 + 1e-12, 1.0])
    refusal(vd, lambda: f.update_position(a(1.0, 1.0), r),
            "track covariance innovation_covariance is not positive definite")


# ---- gated updates


@pytest.mark.parametrize(
    "confidence, message",
    [
        (0.0, "invalid track input confidence: no chi2 inverse"),
        (1.0, "invalid track input confidence: must be in (0,1)"),
        (-0.5, "invalid track input confidence: must be in (0,1)"),
        (math.nan, "invalid track input confidence: not finite"),
    ],
)
def test_gate_confidence_refusals(vd, f3, confidence, message):
    before = state_of(f3)
    refusal(vd, lambda: f3.update_position_gated(a(1.0, 2.0, 3.0), np.eye(3), confidence), message)
    refusal(vd, lambda: f3.position_innovation(a(1.0, 2.0, 3.0), np.eye(3)).gate(confidence), message)
    # A bad observation is reported before a bad confidence.
    refusal(vd, lambda: f3.update_position_gated(a(1.0, 2.0), np.eye(3), confidence),
            "invalid track dimension observation_position_m: expected 3, got 2")
    assert state_of(f3) == before


def test_gated_update_at_and_beyond_the_threshold(vd):
    threshold = vd.nis_gate_threshold(1, 0.95)
    # A position variance s with 2^2 / s equal to the threshold exactly.
    s = 4.0 / threshold
    while 4.0 / s != threshold:
        s = math.nextafter(s, math.inf if 4.0 / s > threshold else 0.0)
    F = vd.TrackCoordinateFrame.ECEF

    def filt(variance):
        return vd.TrackFilter.from_position(F, 0.0, a(0.0), m([variance]), 1.0, 0.0)

    inside = filt(s)
    gated = inside.update_position_gated(a(2.0), m([0.0]), 0.95)
    assert gated.gate.nis == gated.gate.threshold == threshold
    assert gated.gate.in_gate is True and repr(gated) == "TrackGatedUpdate(in_gate=true)"
    assert gated.update.updated.position_m.tolist() == gated.state.position_m.tolist() != [0.0]
    assert state_of(inside)[1] == gated.state.position_m.tolist()

    just_above = math.nextafter(s, 0.0)
    while 4.0 / just_above <= threshold:
        just_above = math.nextafter(just_above, 0.0)
    outside = filt(just_above)
    before = state_of(outside)
    rejected = outside.update_position_gated(a(2.0), m([0.0]), 0.95)
    assert rejected.gate.nis > rejected.gate.threshold
    assert rejected.update is None and rejected.gate.in_gate is False
    assert repr(rejected) == "TrackGatedUpdate(in_gate=false)"
    assert state_of(outside) == before
    assert rejected.state.position_m.tolist() == [0.0]


def test_gate_with_a_string_confidence(vd, f3):
    with pytest.raises(TypeError, match="confidence"):
        f3.position_innovation(a(1.0, 2.0, 3.0), np.eye(3)).gate("high")


# ---- Python surface


def test_filter_repr_and_classes(vd, f3):
    assert repr(f3) == "TrackFilter(frame=ecef, t_s=0, dimension=3)"
    f3.predict(12.5)
    assert repr(f3) == "TrackFilter(frame=ecef, t_s=12.5, dimension=3)"
    assert f3.state is not f3.state
    for name in ("TrackUpdate", "TrackPrediction", "TrackInnovation", "TrackGatedUpdate"):
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()
    with pytest.raises(TypeError):

        class Sub(vd.TrackFilter):
            pass


def test_text_signatures(vd):
    assert vd.TrackState.__text_signature__ == "(frame, t_s, position_m, velocity_m_s, covariance)"
    assert vd.TrackFilter.__text_signature__ == "(config)"
    assert vd.TrackFilter.update_position_gated.__text_signature__ == (
        "($self, observation_position_m, observation_covariance_m2, confidence)")
    assert vd.TrackFilter.from_position.__text_signature__ == vd.TrackFilterConfig.from_position.__text_signature__
    assert vd.TrackFilter.predict.__doc__.endswith("Advance the filter with the constant-velocity prediction model.")
