import math

import numpy as np
import pytest


def signal_detail(excinfo):
    return excinfo.value.detail


def prn7_example(vd, rows=2046):
    chips = vd.replica(7, vd.ReplicaOptions(num_samples=rows, code_phase_chips=10.5)).astype(float)
    phi = 2.0 * math.pi * 1000.0 * np.arange(rows) / 2046000.0
    return np.column_stack([chips * np.cos(phi), chips * np.sin(phi)])


def test_codes_chips_and_replicas(vd):
    code = vd.ca_code(1)
    assert code.dtype == np.int8 and code.shape == (1023,)
    assert code[:10].tolist() == [-1, -1, 1, 1, -1, 1, 1, 1, 1, 1]
    assert vd.ca_chip(1, 1023) == vd.ca_chip(1, 0) == -1
    assert vd.ca_chip(1, -1) == code[1022]
    rep = vd.replica(1)
    assert rep.dtype == np.int8 and rep.shape == (2046,)
    assert np.array_equal(rep[::2], code) and np.array_equal(rep[1::2], code)
    assert vd.replica(1, vd.ReplicaOptions(num_samples=0)).shape == (0,)
    ac = vd.autocorrelation(code)
    assert ac.dtype == np.int32 and ac[0] == 1023 and set(ac[1:].tolist()) <= {-65, -1, 63}
    cc = vd.cross_correlation(code, vd.ca_code(2))
    assert set(cc.tolist()) == {-65, -1, 63}
    assert vd.correlation_at(list(code), code, -1) == vd.correlation_at(code, list(code), 1022) == ac[1022]


@pytest.mark.parametrize(
    "call, kind, extra",
    [
        (lambda vd: vd.ca_code(0), "unsupported_prn", {"prn": 0}),
        (lambda vd: vd.ca_chip(-1, 3), "unsupported_prn", {"prn": -1}),
        (lambda vd: vd.replica(99, vd.ReplicaOptions(sample_rate_hz=-1.0)), "invalid_input",
         {"field": "sample_rate_hz", "reason": "not positive"}),
        (lambda vd: vd.cross_correlation([1, -1], [1]), "invalid_input",
         {"field": "code_lengths", "reason": "length mismatch"}),
        (lambda vd: vd.correlation_at([1, 1], [1, 1], 2**63 - 1), "invalid_input",
         {"field": "lag", "reason": "out of range"}),
        (lambda vd: vd.correlate(np.ones((4, 2)), 1, vd.CorrelateOptions(sample_rate_hz=0.0)), "invalid_input",
         {"field": "sample_rate_hz", "reason": "not positive"}),
        (lambda vd: vd.acquire(np.zeros((0, 2)), 1), "empty_samples", {}),
        (lambda vd: vd.acquire(np.zeros((2045, 2)), 99), "too_short", {}),
        (lambda vd: vd.acquire(np.zeros((2046, 2)), 99), "unsupported_prn", {"prn": 99}),
        (lambda vd: vd.acquire(np.zeros((3, 2)), 1, vd.AcquisitionOptions(3069.0, 0.0, 4096.0, 1.0)),
         "invalid_input", {"field": "doppler_grid", "reason": "out of range"}),
        (lambda vd: vd.acquire(np.zeros((3, 2)), 1, vd.AcquisitionOptions(3069.0, -1e308, 1e308, 1.0)),
         "invalid_input", {"field": "doppler_grid", "reason": "out of range"}),
        (lambda vd: vd.acquire(np.zeros((2046, 2)), 1, vd.AcquisitionOptions(sample_rate_hz=499.0)),
         "invalid_input", {"field": "sample_rate_hz", "reason": "out of range"}),
        (lambda vd: vd.coherent_loss(1.0, 0.0), "invalid_input",
         {"field": "integration_time_s", "reason": "not positive"}),
    ],
)
def test_signal_errors_carry_detail(vd, call, kind, extra):
    with pytest.raises(ValueError) as excinfo:
        call(vd)
    detail = signal_detail(excinfo)
    message = str(excinfo.value)
    assert detail == {"family": "SignalError", "message": message, "kind": kind, **extra}
    assert list(detail)[:3] == ["family", "message", "kind"]


def test_messages(vd):
    with pytest.raises(ValueError, match=r"^unsupported GPS C/A PRN 33$"):
        vd.ca_code(33)
    with pytest.raises(ValueError, match=r"^empty sample vector$"):
        vd.correlate(np.zeros((0, 2)), 1)
    with pytest.raises(ValueError, match=r"^sample vector shorter than one C/A code period$"):
        vd.acquire(np.zeros((10, 2)), 1)
    with pytest.raises(ValueError, match=r"^invalid signal input doppler_hz: not finite$"):
        vd.correlate_against(np.ones((2, 2)), [1], 1.0, math.inf)


@pytest.mark.parametrize("name, call", [("samples", "acquire"), ("iq", "correlate")])
def test_sample_shape_is_checked_without_detail(vd, name, call):
    with pytest.raises(ValueError) as excinfo:
        getattr(vd, call)(np.zeros((10, 3)), 1)
    assert str(excinfo.value) == f"{name} must have shape (n, 2), got (_, 3)"
    assert getattr(excinfo.value, "detail", None) is None


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda vd: vd.correlation_at([200, 1], [1, 1], 0), "code_a"),
        (lambda vd: vd.correlation_at([1, 1], [1, -129], 0), "code_b"),
        (lambda vd: vd.correlation_at([1, 1], [1, 1], 2**64), "lag"),
        (lambda vd: vd.autocorrelation([1, 128]), "code"),
        # Arrays read in place are refused as lists are, the first argument first.
        (lambda vd: vd.autocorrelation(np.array([1, 128])), "code"),
        (lambda vd: vd.cross_correlation(np.array([1, -129]), [1, 300]), "code_a"),
        (lambda vd: vd.cross_correlation(np.array([1, 1]), np.array([1, 2**40])), "code_b"),
        (lambda vd: vd.ReplicaOptions(num_samples=-1), "num_samples"),
    ],
)
def test_an_integer_out_of_range_names_its_argument(vd, call, name):
    # As a wrong type does: the class stays OverflowError, the original is
    # the cause.
    with pytest.raises(OverflowError, match=f"^argument '{name}': ") as caught:
        call(vd)
    assert isinstance(caught.value.__cause__, OverflowError)


def test_conversion_errors(vd):
    with pytest.raises((TypeError, OverflowError)):
        vd.correlation_at([1, 200], [1, 1], 0)
    with pytest.raises(TypeError):
        vd.autocorrelation("ab")
    with pytest.raises(TypeError):
        vd.acquire([[1.0, 0.0]], 1)
    with pytest.raises(TypeError):
        vd.correlate(np.zeros((4, 2)), 1, vd.AcquisitionOptions())
    with pytest.raises((TypeError, OverflowError)):
        vd.ReplicaOptions(num_samples=-1)


def test_huge_replica_is_a_memory_error(vd):
    with pytest.raises(MemoryError):
        vd.replica(1, vd.ReplicaOptions(num_samples=2**62))


def test_acquisition_finds_the_example(vd):
    samples = prn7_example(vd)
    r = vd.acquire(samples, 7)
    assert r.code_phase_chips == 10.5 and r.doppler_hz == 1000.0
    assert r.peak_power == pytest.approx(2046.0**2, rel=1e-12)
    assert r.metric == r.peak_metric == pytest.approx(1232.7, abs=0.05)
    grid = r.grid
    assert grid.doppler_hz.tolist() == [-2500.0 + 500.0 * k for k in range(11)]
    assert grid.doppler_hz is not grid.doppler_hz
    assert (grid.code_phase_bins, grid.doppler_step_hz, grid.samples_per_chip) == (2046, 500.0, 2.0)
    assert repr(grid) == "AcquisitionGrid(doppler_bins=11, code_phase_bins=2046, doppler_step_hz=500, samples_per_chip=2)"
    # Strided rows are read in place and agree with a contiguous copy; trailing rows are ignored.
    wide = np.zeros((2047, 4))
    wide[:2046, 0::2] = samples
    again = vd.acquire(wide[:, 0::2], 7)
    assert (again.metric, again.peak_power) == (r.metric, r.peak_power)
    zero = vd.acquire(np.zeros((2046, 2)), 1)
    assert (zero.doppler_hz, zero.code_phase_chips, zero.peak_power, zero.metric) == (-2500.0, 0.0, 0.0, 0.0)


def test_correlation(vd):
    rep = vd.replica(9, vd.ReplicaOptions(code_phase_chips=3.0)).astype(float)
    iq = np.column_stack([rep, np.zeros_like(rep)])
    r = vd.correlate(iq, 9, vd.CorrelateOptions(code_phase_chips=3.0))
    assert (r.i, r.q, r.power) == (2046.0, 0.0, 2046.0**2)
    plain = vd.correlate_against(np.arange(20.0).reshape(10, 2), [1, -1, 1, 1], 1000.0, 0.0)
    assert (plain.i, plain.q) == (0 - 2 + 4 + 6, 1 - 3 + 5 + 7)
    # Only correlate refuses an overflowing power.
    big = np.full((2, 2), 1e200)
    assert vd.correlate_against(big, [1, 1], 1.0, 0.0).power == math.inf
    with pytest.raises(ValueError) as excinfo:
        vd.correlate(big, 1)
    assert excinfo.value.detail["field"] == "correlation_power"


def test_link_formulas(vd):
    assert vd.snr_post_db(45.0, 0.001) == pytest.approx(15.0, abs=1e-12)
    assert vd.coherent_loss(0, 0.01) == 1.0 and vd.coherent_loss_db(0, 0.01) == 0.0
    x = math.pi / 2
    assert vd.coherent_loss(500, 0.001) == pytest.approx((math.sin(x) / x) ** 2, rel=1e-15)
    assert vd.coherent_loss_db(500, 0.001) == pytest.approx(10 * math.log10((math.sin(x) / x) ** 2), rel=1e-14)


def test_option_classes(vd):
    assert repr(vd.AcquisitionOptions()) == (
        "AcquisitionOptions(sample_rate_hz=2046000, doppler_min_hz=-2500, doppler_max_hz=2500, doppler_step_hz=500)"
    )
    assert repr(vd.ReplicaOptions()) == (
        "ReplicaOptions(sample_rate_hz=2046000, num_samples=2046, code_phase_chips=0, code_doppler_hz=0)"
    )
    assert repr(vd.CorrelateOptions(doppler_hz=math.nan, code_phase_chips=0.25)) == (
        "CorrelateOptions(sample_rate_hz=2046000, doppler_hz=NaN, code_phase_chips=0.25, code_doppler_hz=0)"
    )
    one = vd.ReplicaOptions.one_code_period()
    default = vd.ReplicaOptions()
    assert [one.sample_rate_hz, one.num_samples, one.code_phase_chips, one.code_doppler_hz] == [
        default.sample_rate_hz, default.num_samples, default.code_phase_chips, default.code_doppler_hz]
    with pytest.raises(AttributeError):
        default.num_samples = 3
    for cls in (vd.CorrelationResult, vd.AcquisitionGrid, vd.AcquisitionResult):
        with pytest.raises(TypeError):
            cls()
    r = vd.correlate_against(np.ones((1, 2)), [1], 1.0, 0.0)
    assert repr(r) == "CorrelationResult(i=1, q=1, power=2)"



def direct_lags(a, b, lags):
    """Each lag's circular sum of products, in 64 bits, wrapped to int32 as
    the correlations return it."""
    a = np.asarray(a, dtype=np.int64)
    b = np.asarray(b, dtype=np.int64)
    return np.array([a @ np.roll(b, -lag) for lag in lags], dtype=np.int64).astype(np.int32)


PLUS_MINUS_ONE = [-1, 1]
ZERO_ONE = [0, 1]
# Chips of the greatest magnitude: lag 0 of a long code sums beyond 32 bits,
# and wraps as the direct sums in 32 bits do.
EXTREMES = [-128, 127]
INT8 = list(range(-128, 128))


def random_chips(n, seed, values):
    return np.random.default_rng(seed).choice(np.array(values, dtype=np.int8), n)


@pytest.mark.parametrize(
    "n, values",
    [(767_250, PLUS_MINUS_ONE), (300_000, ZERO_ONE), (300_000, EXTREMES)],
    ids=["l2cl_plus_minus_one", "zero_one", "extremes"],
)
def test_long_codes_correlate_as_the_direct_sums(vd, n, values):
    a = random_chips(n, 1, values)
    b = random_chips(n, 2, values)
    lags = [0, 1, 2, n // 2, n - 2, n - 1, *np.random.default_rng(3).integers(0, n, 40)]
    auto = vd.autocorrelation(a)
    cross = vd.cross_correlation(a, b)
    assert auto.dtype == cross.dtype == np.int32 and auto.shape == cross.shape == (n,)
    assert auto[lags].tolist() == direct_lags(a, a, lags).tolist()
    assert cross[lags].tolist() == direct_lags(a, b, lags).tolist()


@pytest.mark.parametrize("n", [1, 2, 255, 256, 1023, 5003])
@pytest.mark.parametrize("values", [PLUS_MINUS_ONE, INT8], ids=["plus_minus_one", "int8"])
def test_codes_correlate_as_the_direct_sums_at_every_lag(vd, n, values):
    a = random_chips(n, n, values)
    b = random_chips(n, n + 1, values)
    every = range(n)
    assert vd.autocorrelation(a).tolist() == direct_lags(a, a, every).tolist()
    cross = vd.cross_correlation(a, b)
    assert cross.tolist() == direct_lags(a, b, every).tolist()
    # A list, a wider dtype and arrays read through their strides give the same.
    spread = np.zeros(2 * n, dtype=np.int8)
    spread[::2] = b
    assert vd.cross_correlation(list(a), spread[::2]).tolist() == cross.tolist()
    assert vd.cross_correlation(a.astype(np.int64), b[::-1].copy()[::-1]).tolist() == cross.tolist()
