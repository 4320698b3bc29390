"""Numerical propagation of a state covariance into an interpolable ephemeris."""

import math
import threading
import time

import numpy as np
import pytest

MU = 398600.4418
R = 7000.0
P0 = np.diag([1.0, 1.0, 1.0, 1e-6, 1e-6, 1e-6])
EPOCHS = np.array([0.0, 600.0, 1200.0])


@pytest.fixture(scope="module")
def state(vd):
    return vd.CartesianState(0.0, np.array([R, 0.0, 0.0]), np.array([0.0, math.sqrt(MU / R), 0.0]))


@pytest.fixture(scope="module")
def p0(vd):
    return vd.LabeledCovariance6(P0)


@pytest.fixture(scope="module")
def circular(vd, state, p0):
    return vd.propagate_covariance(state, p0, EPOCHS)


def variational_reference(t_end):
    """Phi P0 Phi^T from two-body variational equations integrated by SciPy."""
    integrate = pytest.importorskip("scipy.integrate")

    def rhs(_, y):
        r, v, phi = y[:3], y[3:6], y[6:].reshape(6, 6)
        n = np.linalg.norm(r)
        gradient = MU * (3.0 * np.outer(r, r) / n**5 - np.eye(3) / n**3)
        a = np.zeros((6, 6))
        a[:3, 3:] = np.eye(3)
        a[3:, :3] = gradient
        return np.concatenate([v, -MU * r / n**3, (a @ phi).ravel()])

    y0 = np.concatenate([[R, 0.0, 0.0, 0.0, math.sqrt(MU / R), 0.0], np.eye(6).ravel()])
    sol = integrate.solve_ivp(rhs, (0.0, t_end), y0, method="DOP853", rtol=1e-13, atol=1e-15)
    phi = sol.y[6:, -1].reshape(6, 6)
    return phi @ P0 @ phi.T


def test_nodes_follow_the_variational_equations(vd, circular, state):
    assert len(circular) == circular.epoch_count == 3 and not circular.is_empty
    assert repr(circular) == "CovarianceEphemeris(epoch_count=3)"
    nodes = circular.nodes
    assert [repr(n) for n in nodes] == [f"CovarianceNode(epoch_tdb_seconds={t}, frame=inertial)" for t in (0, 600, 1200)]
    assert all(n.frame == vd.CovarianceFrame.INERTIAL for n in nodes)
    # The initial epoch is the initial state and covariance unchanged.
    assert np.array_equal(nodes[0].covariance, P0)
    assert np.array_equal(nodes[0].state.position_km, state.position_km)
    assert nodes[2].state.epoch_tdb_seconds == 1200.0
    last = nodes[2].covariance
    assert np.diag(last)[:3] == pytest.approx([8.565, 3.805, 0.871], abs=1e-3)
    reference = variational_reference(1200.0)
    assert np.max(np.abs(last - reference)) < 1e-6 * np.max(np.abs(reference))
    # Each read is a new object.
    c = nodes[1].covariance
    c[0, 0] = -1.0
    assert circular.nodes[1].covariance[0, 0] != -1.0


def test_covariance_at_nodes_and_between(vd, circular):
    nodes = circular.nodes
    for n in nodes:
        assert np.array_equal(circular.covariance_at(n.state.epoch_tdb_seconds), n.covariance)
    halfway = vd.interpolate_covariance6(nodes[0].covariance, nodes[1].covariance, 0.5)
    assert np.array_equal(circular.covariance_at(300.0), halfway)
    assert vd.CovarianceEphemeris.covariance_at.__text_signature__ == "($self, epoch_tdb_seconds)"


@pytest.mark.parametrize(
    "epoch, message",
    [
        (float("nan"), "Invalid input: epoch_tdb_seconds not finite"),
        (1200.5, "Invalid input: epoch_tdb_seconds outside covariance ephemeris span"),
        (-1.0, "Invalid input: epoch_tdb_seconds outside covariance ephemeris span"),
    ],
)
def test_covariance_at_refusals(vd, circular, epoch, message):
    with pytest.raises(vd.SolveError, match=f"^{message}$"):
        circular.covariance_at(epoch)


def test_empty_epochs_give_an_empty_ephemeris(vd, state, p0):
    e = vd.propagate_covariance(state, p0, np.array([]))
    assert (len(e), e.epoch_count, e.is_empty, e.nodes) == (0, 0, True, [])
    with pytest.raises(vd.SolveError, match="^Invalid input: covariance ephemeris is empty$"):
        e.covariance_at(0.0)


def test_rtn_output_is_the_rotated_inertial_node(vd, circular, state, p0):
    e = vd.propagate_covariance(state, p0, EPOCHS, output_frame="rtn")
    assert all(n.frame == vd.CovarianceFrame.RTN for n in e.nodes)
    for rtn, inertial in zip(e.nodes, circular.nodes):
        expected = vd.eci_to_rtn_covariance6(inertial.covariance, inertial.state)
        assert np.allclose(rtn.covariance, expected, rtol=0, atol=1e-14 * np.max(np.abs(expected)))
    with pytest.raises(vd.SolveError, match="^Invalid input: covariance_at requires inertial covariance nodes; "
                                           "request the epoch as a propagation node for RTN output$"):
        e.covariance_at(300.0)
    # An RTN input is taken at the initial state.
    rtn0 = vd.LabeledCovariance6(e.nodes[0].covariance, vd.CovarianceFrame.RTN)
    back = vd.propagate_covariance(state, rtn0, EPOCHS[:1])
    assert np.allclose(back.nodes[0].covariance, P0, atol=1e-15)


def test_composed_legs_and_process_noise(vd, state, p0, circular):
    # Two legs through 600 s agree with one leg to the accuracy of the
    # difference-quotient transition matrices.
    direct = vd.propagate_covariance(state, p0, np.array([1200.0])).nodes[0].covariance
    assert np.allclose(direct, circular.nodes[2].covariance, rtol=0, atol=1e-6 * np.max(np.abs(direct)))
    noisy = vd.propagate_covariance(state, p0, EPOCHS, process_noise=vd.ProcessNoise(1e-9, 1e-9, 1e-9))
    grown = np.diag(noisy.nodes[2].covariance) - np.diag(circular.nodes[2].covariance)
    assert np.all(grown > 0.0)
    # No noise, explicitly, is the plain run.
    none = vd.propagate_covariance(state, p0, EPOCHS, process_noise=vd.ProcessNoise.none())
    assert np.array_equal(none.nodes[2].covariance, circular.nodes[2].covariance)
    j2 = vd.propagate_covariance(state, p0, EPOCHS, force_model=vd.ForceModel.TWO_BODY_J2)
    assert not np.array_equal(j2.nodes[2].covariance, circular.nodes[2].covariance)


def test_drag_with_space_weather(vd, fixtures_dir):
    table = vd.load_space_weather(fixtures_dir / "space-weather" / "SW-All.csv")
    epoch = 757382400.0
    low = vd.CartesianState(epoch, np.array([6578.137, 0.0, 0.0]), np.array([0.0, 7.784, 0.0]))
    p = vd.LabeledCovariance6(P0)
    times = np.array([epoch + 3000.0])
    plain = vd.propagate_covariance(low, p, times)
    dragged = vd.propagate_covariance(low, p, times, drag=vd.DragParameters.from_bc_factor_m2_kg(0.05),
                                      space_weather_table=table)
    assert np.linalg.norm(dragged.nodes[0].state.position_km) < np.linalg.norm(plain.nodes[0].state.position_km)
    with pytest.raises(vd.SolveError, match="^Invalid input: space weather source without drag$"):
        vd.propagate_covariance(low, p, times, space_weather_table=table)


def test_process_noise_class(vd):
    for q in (vd.ProcessNoise(), vd.ProcessNoise.none(), vd.ProcessNoise(None, None, None)):
        assert q.kind == "none" and repr(q) == 'ProcessNoise(kind="none")'
        assert (q.q_radial_km2_s3, q.q_transverse_km2_s3, q.q_normal_km2_s3) == (None, None, None)
    q = vd.ProcessNoise.rtn_acceleration_psd(1e-9, 2e-9, 0.0)
    assert q.kind == "rtn_acceleration_psd" and repr(q) == 'ProcessNoise(kind="rtn_acceleration_psd")'
    assert (q.q_radial_km2_s3, q.q_transverse_km2_s3, q.q_normal_km2_s3) == (1e-9, 2e-9, 0.0)
    for partial in ({"q_radial_km2_s3": 1.0}, {"q_radial_km2_s3": 1.0, "q_normal_km2_s3": 1.0}):
        with pytest.raises(ValueError, match="^all RTN acceleration PSD values must be supplied together$"):
            vd.ProcessNoise(**partial)
    assert vd.ProcessNoise.__init__.__text_signature__ == (
        "(self, q_radial_km2_s3=None, q_transverse_km2_s3=None, q_normal_km2_s3=None)")
    for cls in (vd.CovarianceNode, vd.CovarianceEphemeris):
        with pytest.raises(TypeError):
            cls()


def test_signature(vd):
    assert vd.propagate_covariance.__text_signature__ == (
        "(initial_state, initial_covariance, epochs_tdb_seconds, *, force_model=..., integrator=..., "
        "abs_tol=1.0e-9, rel_tol=1.0e-12, initial_step_s=60.0, min_step_s=1.0e-6, max_step_s=3600.0, "
        "max_steps=1000000, mu_km3_s2=None, drag=None, space_weather_table=None, process_noise=None, "
        "output_frame=...)")


STRIDED = np.arange(6.0)[::2]


@pytest.mark.parametrize(
    "epochs, kw, exc, message",
    [
        # The step is judged before the epochs' layout.
        (STRIDED, {"initial_step_s": 0.0}, ValueError, "^initial_step_s must be positive$"),
        (EPOCHS, {"initial_step_s": -1.0}, ValueError, "^initial_step_s must be positive$"),
        (STRIDED, {}, ValueError, "^The given array is not contiguous$"),
        (EPOCHS, {"abs_tol": None}, TypeError, "abs_tol"),
        (EPOCHS, {"process_noise": 1.0}, TypeError, "process_noise"),
        (EPOCHS, {"max_steps": 2**32}, OverflowError, None),
        (EPOCHS, {"max_steps": -1}, OverflowError, None),
        (EPOCHS, {"force_model": "earth_phase_a"}, ValueError, "unknown force_model"),
        (EPOCHS, {"output_frame": "RTN"}, ValueError, "RTN"),
        (EPOCHS.astype(np.int64), {}, TypeError, "epochs_tdb_seconds"),
        (np.array([600.0, 0.0]), {}, "SolveError", "^Invalid input: epochs_tdb_seconds direction reversal$"),
        (EPOCHS, {"process_noise": "negative"}, "SolveError", "^Invalid input: q_radial_km2_s3 negative$"),
        (EPOCHS, {"initial_step_s": float("nan")}, "SolveError", None),
        (np.array([1e7]), {"max_steps": 1}, "SolveError", "^Maximum number of steps exceeded$"),
    ],
)
def test_refusals(vd, state, p0, epochs, kw, exc, message):
    if kw.get("process_noise") == "negative":
        kw = {"process_noise": vd.ProcessNoise.rtn_acceleration_psd(-1.0, 0.0, 0.0)}
    exc = vd.SolveError if exc == "SolveError" else exc
    with pytest.raises(exc, match=message):
        vd.propagate_covariance(state, p0, epochs, **kw)


def test_argument_types(vd, state, p0):
    with pytest.raises(TypeError, match="initial_state"):
        vd.propagate_covariance(None, p0, EPOCHS)
    with pytest.raises(TypeError, match="initial_covariance"):
        vd.propagate_covariance(state, P0, EPOCHS)


def test_other_threads_run_during_the_propagation(vd, state, p0):
    ticks = []
    running = threading.Event()
    stop = threading.Event()

    def count():
        running.set()
        while not stop.is_set():
            ticks.append(time.perf_counter())

    worker = threading.Thread(target=count)
    worker.start()
    running.wait()
    try:
        start = time.perf_counter()
        vd.propagate_covariance(state, p0, np.linspace(0.0, 864000.0, 200), rel_tol=1e-13, abs_tol=1e-12)
        end = time.perf_counter()
    finally:
        stop.set()
        worker.join()
    assert sum(start < t < end for t in ticks) > 100
