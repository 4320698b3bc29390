"""Integer least squares from Python: lambda_ils_search, bounded_ils_search and IlsResult."""

import numpy as np
import pytest

FLOAT3 = np.array([5.45, 3.10, 2.97])
COV3 = np.array([[6.290, 5.978, 0.544], [5.978, 6.292, 2.340], [0.544, 2.340, 6.288]])


@pytest.mark.parametrize("search", ["lambda", "bounded"])
def test_three_ambiguity_example(vd, search):
    if search == "lambda":
        r = vd.lambda_ils_search(FLOAT3, COV3)
        count = 2
    else:
        r = vd.bounded_ils_search(FLOAT3, COV3, radius=1)
        count = 27
    assert r.fixed == [5, 3, 4]
    assert r.best_score == pytest.approx(0.2183311, abs=1e-7)
    assert r.second_best_score == pytest.approx(0.3072726, abs=1e-7)
    assert r.ratio == pytest.approx(1.40736973501676, rel=1e-13)
    assert r.fixed_status is False
    assert r.candidates_evaluated == count
    np.testing.assert_array_equal(r.covariance, COV3)
    np.testing.assert_allclose(r.covariance @ r.covariance_inverse, np.eye(3), atol=1e-12)
    assert repr(r) == (
        f"IlsResult(fixed=[5, 3, 4], fixed_status=false, ratio=1.407369735016768, "
        f"best_score=0.21833109533693884, candidates_evaluated={count})"
    )


def test_result_class(vd):
    r = vd.lambda_ils_search(np.array([2.1]), np.array([[0.01]]), ratio_threshold=0.0)
    assert type(r).__module__ == "veldrian._veldrian"
    assert type(r).__doc__ == "Outcome of an integer-least-squares search."
    with pytest.raises(TypeError, match="No constructor defined for IlsResult"):
        vd.IlsResult()
    first, second = r.covariance, r.covariance
    assert first is not second and first.shape == (1, 1)
    first[0, 0] = 99.0
    assert r.covariance[0, 0] == 0.01
    assert repr(r).startswith("IlsResult(fixed=[2], fixed_status=true, ratio=")
    zero = vd.bounded_ils_search(np.array([2.1]), np.array([[0.01]]), radius=0, ratio_threshold=0.0)
    assert zero.second_best_score is None and zero.ratio == 0.0 and zero.fixed_status


def test_signatures_and_docs(vd):
    assert vd.lambda_ils_search.__text_signature__ == "(float_cycles, covariance, ratio_threshold=3.0)"
    assert vd.bounded_ils_search.__text_signature__ == (
        "(float_cycles, covariance, radius=1, candidate_limit=100000, ratio_threshold=3.0)"
    )
    assert "Resolve integer ambiguities with the LAMBDA method (RTKLIB `lambda()` port)." in vd.lambda_ils_search.__doc__
    assert "Resolve integer ambiguities with a bounded lattice search." in vd.bounded_ils_search.__doc__


def test_views_are_read_in_place(vd):
    a = np.array([5.45, 0.0, 3.10, 0.0, 2.97])
    with pytest.raises(ValueError, match=r"^The given array is not contiguous$"):
        vd.lambda_ils_search(a[::2], COV3)
    cov_t = np.asfortranarray(COV3.T + np.diag([0.0, 0.0, 0.0]))
    big = np.zeros((6, 6))
    big[::2, ::2] = COV3.T
    before = big.copy()
    r = vd.lambda_ils_search(FLOAT3, big[::2, ::2].T)  # strided, transposed view
    assert r.fixed == [5, 3, 4]
    np.testing.assert_array_equal(big, before)
    assert vd.lambda_ils_search(FLOAT3, cov_t).fixed == [5, 3, 4]


@pytest.mark.parametrize(
    "a, q, kwargs, exc, message",
    [
        (np.zeros(2), np.eye(3)[:2], {}, ValueError, r"^covariance must be a square \(n, n\) array, got shape \[2, 3\]$"),
        (np.zeros(2), np.eye(3), {}, ValueError, "dimensions are invalid: 2 ambiguities, 3 covariance rows"),
        (np.array([np.nan]), np.eye(1), {}, ValueError, "^integer least-squares inputs contain NaN or infinity$"),
        (np.zeros(1), np.array([[np.inf]]), {}, ValueError, "NaN or infinity"),
        (np.zeros(2), np.array([[2.0, 0.5], [0.4, 2.0]]), {}, ValueError, "input ils covariance: not positive$"),
        (np.zeros(1), np.eye(1), {"ratio_threshold": -1}, ValueError, "ils ratio_threshold: negative$"),
        (np.array([1e19]), np.eye(1), {}, ValueError, "ils float_cycles: outside integer search range$"),
        (np.zeros(2), np.ones((2, 2)), {}, "SolveError", "^integer least-squares covariance is singular$"),
    ],
)
@pytest.mark.parametrize("search", ["lambda_ils_search", "bounded_ils_search"])
def test_refusals(vd, search, a, q, kwargs, exc, message):
    exc = getattr(vd, exc) if isinstance(exc, str) else exc
    a_before, q_before = a.copy(), q.copy()
    with pytest.raises(exc, match=message) as info:
        getattr(vd, search)(a, q, **kwargs)
    if exc is not ValueError:
        assert info.value.detail is None
    np.testing.assert_array_equal(a, a_before)
    np.testing.assert_array_equal(q, q_before)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"radius": 1, "candidate_limit": 5}, "^integer least-squares search evaluated 9 candidates, exceeding limit 5$"),
        ({"radius": -1}, "^integer least-squares search found no candidates after 0 evaluations$"),
        ({"radius": 2**62, "candidate_limit": 2**64 - 1}, "evaluated 18446744073709551615 candidates"),
    ],
)
def test_bounded_box_refusals(vd, kwargs, message):
    with pytest.raises(vd.SolveError, match=message) as info:
        vd.bounded_ils_search(np.zeros(3), np.eye(3), **kwargs)
    assert info.value.detail is None


def test_argument_extraction(vd):
    with pytest.raises(TypeError, match="argument 'float_cycles'"):
        vd.lambda_ils_search([1.0], np.eye(1))
    with pytest.raises(TypeError, match="argument 'covariance'"):
        vd.lambda_ils_search(np.zeros(1), np.zeros(1))
    with pytest.raises(TypeError, match="argument 'radius'"):
        vd.bounded_ils_search(np.zeros(1), np.eye(1), radius=1.5)
    with pytest.raises(OverflowError):
        vd.bounded_ils_search(np.zeros(1), np.eye(1), candidate_limit=-1)
    with pytest.raises(TypeError, match="argument 'covariance'"):
        vd.lambda_ils_search(float_cycles=np.zeros(1))
