"""Filter kind, error-state layout, filter state and EKF/UKF update options
from Python."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v

EARTH = [6378137.0, 0.0, 0.0]
FIFTEEN = v.ErrorStateLayout.FIFTEEN
TWENTY_ONE = v.ErrorStateLayout.TWENTY_ONE


def nominal():
    return v.NavState(0.0, EARTH, [0.0, 0.0, 0.0])


def fusion_detail(call, *args, **kwargs):
    with pytest.raises(ValueError) as info:
        call(*args, **kwargs)
    assert type(info.value) is ValueError
    return info.value.detail


class TestEnumerations:
    def test_values_labels_and_comparisons(self):
        assert (int(TWENTY_ONE), TWENTY_ONE.dimension, TWENTY_ONE.label) == (1, 21, "twenty_one")
        assert (int(FIFTEEN), FIFTEEN.dimension, FIFTEEN.label) == (0, 15, "fifteen")
        assert TWENTY_ONE == 1 and TWENTY_ONE != 21 and FIFTEEN == 0
        ekf = v.FusionFilterKind.EKF
        assert ekf.label == "ekf" and repr(v.FusionFilterKind.UKF) == "FusionFilterKind.UKF"
        assert ekf != FIFTEEN and not (ekf == 0.0) and ekf == 0
        with pytest.raises(TypeError):
            ekf < v.FusionFilterKind.UKF
        with pytest.raises(TypeError):
            {ekf}
        with pytest.raises(TypeError, match="No constructor defined for ErrorStateLayout"):
            v.ErrorStateLayout()


class TestInsFilterState:
    def test_from_diagonal(self):
        s = v.InsFilterState.from_diagonal(nominal(), FIFTEEN, [0.0] * 15)
        assert s.dimension == 15 and repr(s) == "InsFilterState(dimension=15)"
        assert s.layout == FIFTEEN and s.layout is not FIFTEEN
        assert np.array_equal(s.covariance, np.zeros((15, 15)))
        assert s.nominal.position_ecef_m.tolist() == EARTH
        t = v.InsFilterState.from_diagonal(nominal(), TWENTY_ONE, np.arange(21.0))
        assert t.dimension == 21 and np.array_equal(t.covariance, np.diag(np.arange(21.0)))

    def test_from_diagonal_refusals(self):
        assert fusion_detail(v.InsFilterState.from_diagonal, nominal(), FIFTEEN, [1.0] * 21)["expected"] == 15
        with pytest.raises(TypeError, match="diagonal"):
            v.InsFilterState.from_diagonal(nominal(), FIFTEEN, "x" * 15)
        with pytest.raises(TypeError, match="layout"):
            v.InsFilterState.from_diagonal(nominal(), 0, [1.0] * 15)
        with pytest.raises(TypeError, match="nominal"):
            v.InsFilterState.from_diagonal(None, FIFTEEN, [1.0] * 15)

    def test_from_covariance_accepts_a_graded_covariance(self):
        # Variances 1e12 beside 1e-12 with strong correlations: a QR-type
        # eigen-solver finds eigenvalues of -1e-4 here and would refuse it.
        rng = np.random.default_rng(1)
        a = rng.standard_normal((15, 15))
        c = a @ a.T + 0.1 * np.eye(15)
        d = np.sqrt(np.diag(c))
        scale = np.where(np.arange(15) % 2 == 0, 1e6, 1e-6)
        p = c / np.outer(d, d) * np.outer(scale, scale)
        p = (p + p.T) / 2
        s = v.InsFilterState.from_covariance(nominal(), FIFTEEN, p)
        cov = s.covariance
        cov[0, 0] = 0.0
        assert np.array_equal(s.covariance, p)
        with pytest.raises(ValueError, match=r"^covariance must have shape \(21, 21\)$"):
            v.InsFilterState.from_covariance(nominal(), TWENTY_ONE, np.eye(15))
        with pytest.raises(ValueError, match="^covariance must be square$"):
            v.InsFilterState.from_covariance(nominal(), FIFTEEN, np.eye(15, 16))
        for bad in (np.eye(15, dtype=np.int64), np.eye(15).tolist(), np.ones(15)):
            with pytest.raises(TypeError, match="covariance"):
                v.InsFilterState.from_covariance(nominal(), FIFTEEN, bad)

    @pytest.mark.parametrize("make", [
        lambda p: p.__setitem__((3, 3), -1.0),
        lambda p: p.__setitem__((0, 1), 1e-6),
    ])
    def test_not_positive_semidefinite(self, make):
        p = np.eye(15)
        make(p)
        detail = fusion_detail(v.InsFilterState.from_covariance, nominal(), FIFTEEN, p)
        assert detail == {"family": "fusion", "kind": "non_positive_semidefinite", "field": "covariance"}


class TestOptions:
    def test_gate(self):
        g = v.InnovationGate(3.0)
        assert (g.threshold_sigma, g.min_rows) == (3.0, 1)
        assert v.InnovationGate(2, min_rows=0).min_rows == 0
        assert fusion_detail(v.InnovationGate, 0.0) == {
            "family": "fusion", "kind": "invalid_input", "field": "threshold_sigma", "reason": "must be positive"}
        for t in (math.inf, math.nan):
            assert fusion_detail(v.InnovationGate, t) == {"family": "fusion", "kind": "nominal_state"}
        with pytest.raises(OverflowError):
            v.InnovationGate(3.0, -1)
        with pytest.raises(TypeError, match="min_rows"):
            v.InnovationGate(3.0, 1.5)

    def test_ekf_and_ukf_options(self):
        assert v.EkfUpdateOptions().innovation_gate is None
        assert v.EkfUpdateOptions(v.InnovationGate(4.0)).innovation_gate.threshold_sigma == 4.0
        u = v.UkfUpdateOptions()
        t = u.transform
        assert (t.alpha, t.beta, t.kappa) == (0.5, 2.0, 0.0) and u.innovation_gate is None
        custom = v.UkfUpdateOptions(v.UnscentedTransformOptions(alpha=-1.0, kappa=-16.0), v.InnovationGate(2.5, 2))
        assert (custom.transform.alpha, custom.transform.kappa, custom.innovation_gate.min_rows) == (-1.0, -16.0, 2)
        with pytest.raises(TypeError, match="transform"):
            v.UkfUpdateOptions(v.InnovationGate(2.0))
        with pytest.raises(TypeError, match="innovation_gate"):
            v.EkfUpdateOptions(3.0)
        assert v.UnscentedTransformOptions() != v.UnscentedTransformOptions()
