"""A static solve over hours fixes when an hour of it fixes: the GSI hour
(rover 0759 against base 3040, GPS L1, no mask) repeated, each copy 4,000 s
after the one before and with ambiguities of its own, as satellites bring
new ones over days. No search takes hundreds of ambiguities at once; the
arc is searched block by block and holds the blocks its data support."""

import math

import pytest

import gsi_rtk_hour
from test_rtk_bad_observations import m8p  # noqa: F401  (the M8P pair, shared)
from test_rtk_validated_fix import PEER_STATIC_M


@pytest.fixture(scope="module")
def hour(vd, fixtures_dir, monkeypatch_module):
    monkeypatch_module.setattr(gsi_rtk_hour, "MASK_DEG", -1.0)
    epochs, _reference = gsi_rtk_hour.build(vd, fixtures_dir)
    return epochs


@pytest.fixture(scope="module")
def monkeypatch_module():
    with pytest.MonkeyPatch.context() as patch:
        yield patch


# One hour (a single search), five hours (90 ambiguities), twenty hours
# (360), and twenty at five-minute steps (240): each hour keeps its
# satellites' spans at a tenth of the rows.
@pytest.mark.parametrize("copies,step", [(1, 1), (5, 1), (20, 1), (20, 10)])
def test_hours_of_a_static_arc_fix_right(vd, hour, copies, step):
    epochs, ids = gsi_rtk_hour.repeated_arc(vd, hour, copies, step)
    config = vd.RtkArcConfig(gsi_rtk_hour.BASE_APPROX_M, vd.RtkMeasurementModel(0.3, 0.003),
                             dict.fromkeys(ids, gsi_rtk_hour.L1_WAVELENGTH_M), dict.fromkeys(ids, 0.0), 30.0, 30.0)
    solution = vd.solve_static_rtk_arc(epochs, vd.RtkStaticArcConfig(config))
    fixed = solution.fixed_solution
    assert fixed.integer_status == vd.IntegerStatus.FIXED, fixed.integer_rejection
    assert math.dist(fixed.fixed_baseline_m, PEER_STATIC_M["l1"]) < 0.03
    # The float record still covers every ambiguity of the arc.
    n = len(solution.float_solution.ambiguities_m)
    assert n >= len(solution.ambiguity_ids)
    assert solution.float_solution.ambiguity_covariance.shape == (n, n)


def test_a_short_two_constellation_arc_of_many_pieces_solves(vd, m8p):
    # Twenty minutes of the M8P pair, GPS and GLONASS without a mask: the
    # unflagged jumps split the carriers into more pieces than one search
    # takes. Its baseline is left far smaller than what its phases tell the
    # ambiguities, which once made the solve refuse it as singular.
    arc, base, truth = m8p
    model = vd.RtkMeasurementModel(vd.RTK_DEFAULT_CODE_SIGMA_M, vd.RTK_DEFAULT_PHASE_SIGMA_M)
    config = vd.RtkArcConfig(base, model, arc.wavelengths_m, arc.offsets_m, 30.0, 30.0)
    solution = vd.solve_static_rtk_arc(arc.epochs, vd.RtkStaticArcConfig(config))
    assert len(solution.float_solution.ambiguities_m) > 40
    assert math.dist(solution.float_solution.baseline_m, truth) < 0.5
    fixed = solution.fixed_solution
    if fixed.integer_status == vd.IntegerStatus.FIXED:
        assert math.dist(fixed.fixed_baseline_m, truth) < 0.1
