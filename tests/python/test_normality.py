import numpy as np
import pytest

scipy_stats = pytest.importorskip("scipy.stats")


def _samples():
    rng = np.random.default_rng(20240611)
    return {
        "normal_12": rng.standard_normal(12),
        "normal_257": rng.normal(3.0, 0.5, 257),
        "exponential_40": rng.exponential(2.0, 40),
        "uniform_4": rng.uniform(-1.0, 1.0, 4),
        "uniform_7": rng.uniform(-1.0, 1.0, 7),
        "heavy_tail_11": rng.standard_t(2, 11),
        "heavy_tail_3000": rng.standard_t(3, 3000),
        "integers_5": np.array([2.0, 1.0, 3.0, 4.0, 10.0]),
    }


SAMPLES = _samples()
FLAGS = [(True, True), (True, False), (False, True), (False, False)]


@pytest.mark.parametrize("name", sorted(SAMPLES))
@pytest.mark.parametrize("fisher,bias", FLAGS)
def test_moments_match_scipy(vd, name, fisher, bias):
    x = SAMPLES[name]
    if not bias and x.size < 4:
        pytest.skip("corrected kurtosis needs four values")
    skew = vd.skewness(x, bias=bias)
    kurt = vd.kurtosis(x, fisher=fisher, bias=bias)
    assert skew == pytest.approx(scipy_stats.skew(x, bias=bias), rel=1e-12, abs=1e-14)
    assert kurt == pytest.approx(scipy_stats.kurtosis(x, fisher=fisher, bias=bias), rel=1e-12, abs=1e-14)
    m = vd.moments(x, fisher=fisher, bias=bias)
    assert (m.skewness, m.kurtosis_excess) == (skew, kurt)
    assert m.mean == pytest.approx(np.mean(x), rel=1e-14)
    assert m.variance == pytest.approx(np.var(x), rel=1e-13)


@pytest.mark.parametrize("name", sorted(SAMPLES))
def test_tests_match_scipy(vd, name):
    x = SAMPLES[name]
    jb = vd.jarque_bera(x)
    ref = scipy_stats.jarque_bera(x)
    assert jb.statistic == pytest.approx(ref.statistic, rel=1e-12)
    assert jb.p_value == pytest.approx(ref.pvalue, rel=1e-12)
    sw = vd.shapiro_wilk(x)
    ref = scipy_stats.shapiro(x)
    assert sw.statistic == pytest.approx(ref.statistic, abs=1e-6)
    assert sw.p_value == pytest.approx(ref.pvalue, abs=1e-6)


def test_shapiro_wilk_small_and_exact_cases(vd):
    t = vd.shapiro_wilk(np.array([1.0, 2.0, 4.0]))
    assert t.statistic == pytest.approx(27 / 28, rel=1e-15)
    assert t.p_value == pytest.approx(0.63689, abs=1e-5)
    t = vd.shapiro_wilk(np.array([1.0, 2.0, 3.0]))
    assert (t.statistic, t.p_value) == pytest.approx((1.0, 1.0))
    t = vd.shapiro_wilk(np.array([2.0, 1.0, 3.0, 4.0, 10.0]))
    assert t.statistic == pytest.approx(0.83579, abs=1e-5)
    assert t.p_value == pytest.approx(0.15361, abs=1e-5)


def test_reprs_and_properties(vd):
    x = np.array([1.0, 2.0, 3.0, 4.0, 5.0])
    m = vd.moments(x)
    assert repr(m) == "MomentStats(mean=3, variance=2, skewness=0, kurtosis_excess=-1.2999999999999998)"
    assert vd.moments(x, bias=False).kurtosis_excess == pytest.approx(-1.2)
    jb = vd.jarque_bera(x)
    assert repr(jb) == f"NormalityTest(statistic={jb.statistic!r}, p_value={jb.p_value!r})"
    assert jb.statistic == pytest.approx(0.3520833, abs=1e-7)
    assert jb.p_value == pytest.approx(0.8385830, abs=1e-7)
    with pytest.raises(AttributeError):
        m.mean = 1.0
    assert type(m).__module__ == "veldrian._veldrian"


@pytest.mark.parametrize("cls", ["MomentStats", "NormalityTest"])
def test_classes_have_no_constructor(vd, cls):
    with pytest.raises(TypeError, match=f"No constructor defined for {cls}"):
        getattr(vd, cls)()


@pytest.mark.parametrize(
    "func,sig",
    [
        ("skewness", "(x, bias=True)"),
        ("kurtosis", "(x, fisher=True, bias=True)"),
        ("moments", "(x, fisher=True, bias=True)"),
        ("jarque_bera", "(x)"),
        ("shapiro_wilk", "(x)"),
    ],
)
def test_text_signatures(vd, func, sig):
    f = getattr(vd, func)
    assert f.__text_signature__ == sig
    assert func in vd.__all__


@pytest.mark.parametrize(
    "call,x,message",
    [
        ("skewness_corrected", [1.0, 2.0], "residual set too small: need at least 3 values, got 2"),
        ("kurtosis_corrected", [1.0, 2.0, 3.0], "residual set too small: need at least 4 values, got 3"),
        ("moments_corrected", [1.0, 2.0, 3.0], "residual set too small: need at least 4 values, got 3"),
        ("kurtosis", [2.0, 2.0, 2.0], "residual set has zero variance"),
        ("jarque_bera", [2.0, 2.0], "residual set has zero variance"),
        ("shapiro_wilk", [2.0, 2.0, 2.0], "residual set has zero range"),
        ("jarque_bera", [1.0], "residual set too small: need at least 2 values, got 1"),
        ("jarque_bera", [], "residual set too small: need at least 1 values, got 0"),
        ("skewness", [], "residual set too small: need at least 1 values, got 0"),
        ("shapiro_wilk", [], "residual set too small: need at least 3 values, got 0"),
        ("skewness", [1.0, np.nan, 2.0], "residual set has a non-finite value"),
        ("shapiro_wilk", [1.0, np.inf, 2.0], "residual set has a non-finite value"),
        ("shapiro_wilk", [1.0, np.nan], "residual set too small: need at least 3 values, got 2"),
    ],
)
def test_core_errors_raise_value_error(vd, call, x, message):
    arr = np.array(x, dtype=np.float64)
    funcs = {
        "skewness_corrected": lambda a: vd.skewness(a, bias=False),
        "kurtosis_corrected": lambda a: vd.kurtosis(a, bias=False),
        "moments_corrected": lambda a: vd.moments(a, bias=False),
    }
    f = funcs.get(call) or getattr(vd, call)
    with pytest.raises(ValueError) as info:
        f(arr)
    assert str(info.value) == message
    assert not hasattr(info.value, "detail")


def test_two_values_default_bias_is_zero_skew(vd):
    assert vd.skewness(np.array([1.0, 2.0])) == 0.0


@pytest.mark.parametrize("func", ["skewness", "kurtosis", "moments", "jarque_bera", "shapiro_wilk"])
def test_argument_refusals(vd, func):
    f = getattr(vd, func)
    good = np.arange(10.0)
    with pytest.raises(TypeError, match="argument 'x'"):
        f([1.0, 2.0, 3.0, 4.0])
    with pytest.raises(TypeError, match="argument 'x'"):
        f(np.arange(10, dtype=np.float32))
    with pytest.raises(TypeError, match="argument 'x'"):
        f(good.reshape(2, 5))
    with pytest.raises(ValueError, match="^The given array is not contiguous$"):
        f(good[::2])
    if func in ("kurtosis", "moments"):
        with pytest.raises(TypeError, match="argument 'fisher'"):
            f(good, fisher=1)
    if func in ("skewness", "kurtosis", "moments"):
        with pytest.raises(TypeError, match="argument 'bias'"):
            f(good, bias=None)


def test_input_is_not_modified(vd):
    x = np.array([5.0, -1.0, 3.0, 2.0, 8.0])
    before = x.copy()
    vd.shapiro_wilk(x)
    np.testing.assert_array_equal(x, before)
