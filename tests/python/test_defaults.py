"""The published tuning defaults."""

import pytest

DEFAULTS = [
    ("RTK_DEFAULT_MAX_ITERATIONS", int, 10),
    ("RTK_DEFAULT_CODE_SIGMA_M", float, 0.3),
    ("RTK_DEFAULT_PHASE_SIGMA_M", float, 0.003),
    ("RTK_DEFAULT_POSITION_TOL_M", float, 0.0001),
    ("RTK_DEFAULT_AMBIGUITY_TOL_M", float, 0.0001),
    ("RTK_DEFAULT_RATIO_THRESHOLD", float, 3.0),
    ("RTK_DEFAULT_PARTIAL_MIN_AMBIGUITIES", int, 4),
    ("SPP_DEFAULT_HUBER_K", float, 1.345),
    ("SPP_DEFAULT_ROBUST_SCALE_FLOOR_M", float, 1.0),
    ("SPP_DEFAULT_ROBUST_MAX_OUTER", int, 100),
    ("SPP_DEFAULT_ROBUST_OUTER_TOL_M", float, 0.0001),
    ("RAIM_DEFAULT_P_FA", float, 0.001),
    ("FDE_DEFAULT_MAX_EXCLUSION_RMS_M", float, 100.0),
    ("FDE_MIN_OBSERVATIONS", int, 6),
    ("FDE_MIN_CANDIDATE_SATELLITES", int, 5),
    ("PPP_DEFAULT_MAX_ITERATIONS", int, 8),
    ("PPP_DEFAULT_POSITION_TOLERANCE_M", float, 0.0001),
    ("PPP_DEFAULT_CLOCK_TOLERANCE_M", float, 0.0001),
    ("PPP_DEFAULT_AMBIGUITY_TOLERANCE_M", float, 0.0001),
    ("PPP_DEFAULT_ZTD_TOLERANCE_M", float, 0.0001),
    ("PPP_DEFAULT_RATIO_THRESHOLD", float, 3.0),
    ("ATMOSPHERE_DEFAULT_F107", float, 150.0),
    ("ATMOSPHERE_DEFAULT_F107A", float, 150.0),
    ("ATMOSPHERE_DEFAULT_AP", float, 4.0),
    ("HATCH_DEFAULT_WINDOW_CAP", int, 100),
    ("SURFACE_MET_DEFAULT_PRESSURE_HPA", float, 1013.25),
    ("SURFACE_MET_DEFAULT_TEMPERATURE_K", float, 288.15),
    ("SURFACE_MET_DEFAULT_RELATIVE_HUMIDITY", float, 0.5),
]


@pytest.mark.parametrize("name,kind,value", DEFAULTS, ids=[d[0] for d in DEFAULTS])
def test_value_and_exact_type(vd, name, kind, value):
    got = getattr(vd, name)
    # `type(...) is` so that 4 is not taken for 4.0 or True for 1.
    assert type(got) is kind
    assert got == value
    if kind is float:
        assert repr(got) == repr(value)


def test_names_follow_one_another_in_all(vd):
    names = [d[0] for d in DEFAULTS]
    start = vd.__all__.index(names[0])
    assert vd.__all__[start : start + len(names)] == names
    assert vd.__all__.count(names[0]) == 1
