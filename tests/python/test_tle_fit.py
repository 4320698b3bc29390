"""Element-set fitting: fit_tle, its input and result classes and the detail
dictionaries of its failures."""

import math

import numpy as np
import pytest

from veldrian import _veldrian as v

EPOCH_WHOLE = 2453911.5
EPOCH_FRACTION = 0.82412014
BSTAR = 1.2808e-4
MU = 398600.8


def reference_rows(fixtures_dir):
    """The 25 published states of catalogue 6251, 0 to 2880 minutes."""
    lines = (fixtures_dir / "tle" / "tcppver.out").read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.split()[:2] == ["6251", "xx"]) + 1
    rows = []
    for line in lines[start:]:
        fields = line.split()
        if len(fields) < 7 or fields[1] == "xx":
            break
        rows.append([float(x) for x in fields[:7]])
    return rows


def samples_from(rows, whole=EPOCH_WHOLE, fraction=EPOCH_FRACTION, velocity=True):
    out = []
    for row in rows:
        f = fraction + row[0] / 1440.0
        k = math.floor(f)
        out.append(v.FitSample(whole + k, f - k, row[1:4], row[4:7] if velocity else None))
    return out


@pytest.fixture(scope="module")
def rows(fixtures_dir):
    return reference_rows(fixtures_dir)


@pytest.fixture(scope="module")
def samples(rows):
    return samples_from(rows)


def fixed_bstar_fit(samples, **kwargs):
    options = dict(epoch=v.FitEpoch.first(), fit_bstar=False, bstar_seed=BSTAR, opsmode=v.OpsMode.IMPROVED,
                   metadata=v.TleFitMetadata(catalog_number=6251))
    options.update(kwargs)
    return v.fit_tle(samples, **options)


def circular_arc(inclination_deg, count=5, step_s=60.0, radius_km=7000.0, first_fraction=0.25):
    """Two-body states of a circular orbit with the node at zero."""
    n = math.sqrt(MU / radius_km**3)
    i = math.radians(inclination_deg)
    out = []
    for j in range(count):
        u = n * j * step_s
        r = [radius_km * math.cos(u), radius_km * math.cos(i) * math.sin(u), radius_km * math.sin(i) * math.sin(u)]
        s = radius_km * n
        vel = [-s * math.sin(u), s * math.cos(i) * math.cos(u), s * math.sin(i) * math.cos(u)]
        out.append(v.FitSample(2460000.5, first_fraction + j * step_s / 86400.0, r, vel))
    return out


LINES = (
    "1 06251U          06176.82412014  .00000000  00000-0  12808-3 0  9998",
    "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291    04",
)


def sgp4_arc(count, step_s, velocity=True):
    """SGP4 states of the reference element set every step_s seconds from 6 h after epoch."""
    day_us = 86_400_000_000
    start = 1151265600000000 + 6 * 3600 * 1_000_000
    times = np.array([start + int(j * step_s * 1e6) for j in range(count)], dtype=np.int64)
    states = v.Tle(*LINES, "improved").propagate(times)
    out = []
    for t, r, vel in zip(times, states.position_km, states.velocity_km_s):
        days, rest = divmod(int(t), day_us)
        out.append(v.FitSample(2440587.5 + days, rest / day_us, list(r), list(vel) if velocity else None))
    return out


# ---------------------------------------------------------------- real data


def test_published_states_give_the_reference_element_set(samples):
    fit = fixed_bstar_fit(samples)
    assert fit.to_lines() == (
        "1 06251U          06176.82412014  .00000000  00000-0  12808-3 0  9998",
        "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291    04",
    )
    assert (fit.line1, fit.line2) == fit.to_lines()
    assert fit.mean_motion_rev_per_day == pytest.approx(15.56387291, abs=1e-8)
    assert fit.eccentricity == pytest.approx(0.0030035, abs=1e-9)
    assert fit.inclination_deg == pytest.approx(58.0579, abs=1e-6)
    assert fit.argument_of_perigee_deg == pytest.approx(139.1568, abs=1e-5)
    assert (fit.jd_whole, fit.jd_fraction) == (samples[0].jd_whole, samples[0].jd_fraction)
    assert fit.bstar == BSTAR
    assert (fit.mean_motion_dot, fit.mean_motion_double_dot, fit.omm_epoch_days) == (0.0, 0.0, None)
    assert fit.catalog_number == 6251
    stats = fit.stats
    assert stats.rms_position_km < 1e-6
    assert stats.tle_rms_position_km < 1e-3
    assert stats.max_position_km >= stats.rms_position_km
    assert stats.rms_position_axes_km.shape == (3,)
    assert math.sqrt(float(np.sum(stats.rms_position_axes_km**2))) == pytest.approx(stats.rms_position_km)
    assert stats.rms_velocity_km_s is not None and stats.rms_velocity_km_s < 1e-6
    assert stats.bstar_observable is False
    assert stats.status != 0 and stats.nfev >= 1
    assert stats.seed_refine_passes in (0, 1, 2)
    assert repr(fit).startswith("TleFit(catalog_number=Some(6251), rms_position_km=0.0000000")


def test_the_fit_omm_carries_the_elements_and_metadata(samples):
    fit = fixed_bstar_fit(
        samples,
        metadata=v.TleFitMetadata(6251, "S", "98067A", 12, 345, "DELTA 1 DEB"),
    )
    omm = fit.omm
    assert omm is not fit.omm and omm == fit.omm
    assert (omm.ccsds_omm_vers, omm.object_name, omm.object_id) == ("3.0", "DELTA 1 DEB", "1998-067A")
    assert (omm.center_name, omm.ref_frame, omm.time_system, omm.mean_element_theory) == (
        "EARTH", "TEME", "UTC", "SGP4")
    assert omm.ref_frame_epoch is None and omm.semi_major_axis_km is None and omm.covariance is None
    assert (omm.classification_type, omm.norad_cat_id, omm.element_set_no, omm.rev_at_epoch) == ("S", 6251, 12, 345)
    assert (omm.ephemeris_type, omm.mean_motion_dot, omm.mean_motion_ddot) == (0, 0.0, 0.0)
    assert omm.mean_motion == fit.mean_motion_rev_per_day
    assert omm.bstar == fit.bstar
    assert omm.epoch.iso8601.startswith("2006-06-25T19:46:43.98")
    assert fit.line1[7] == "S" and fit.line1[9:17] == "98067A  "


def test_a_whole_part_off_midnight_and_noon_keeps_the_time_of_day(rows):
    # The same instants written with whole parts ending in .35.
    shifted = samples_from(rows, whole=2453911.35, fraction=EPOCH_FRACTION + 0.15)
    fit = fixed_bstar_fit(shifted)
    assert fit.line1[18:32] == "06176.82412014"
    assert fit.stats.tle_rms_position_km < 1e-3
    assert fit.omm.epoch.iso8601.startswith("2006-06-25T19:46:43.98")


def test_default_fit_frees_bstar_and_uses_velocities(samples):
    fit = v.fit_tle(samples)
    assert fit.stats.rms_position_km < 1e-3
    assert fit.stats.rms_velocity_km_s is not None
    assert fit.catalog_number == 0 and fit.line1[7] == "U" and fit.line1[64:68] == " 999"
    # The midpoint of 25 samples is sample 12.
    assert (fit.jd_whole, fit.jd_fraction) == (samples[12].jd_whole, samples[12].jd_fraction)


@pytest.mark.parametrize("epoch", [v.FitEpoch.first(), v.FitEpoch.sample(3), v.FitEpoch.last()])
def test_positions_only_fit_seeds_by_differences(epoch):
    # Forward, central and backward differences over 60 s steps.
    fit = v.fit_tle(sgp4_arc(8, 60.0, velocity=False), epoch=epoch, fit_bstar=False, bstar_seed=BSTAR)
    assert fit.stats.rms_velocity_km_s is None
    assert fit.stats.rms_position_km < 1e-4
    assert fit.mean_motion_rev_per_day == pytest.approx(15.56387291, abs=1e-3)


def test_velocities_ignored_without_use_velocity(samples):
    fit = fixed_bstar_fit(samples, use_velocity=False)
    assert fit.stats.rms_velocity_km_s is None
    assert fit.stats.rms_position_km < 1e-5


def test_loss_and_opsmode_texts(samples):
    assert fixed_bstar_fit(samples, loss="huber").line2 == fixed_bstar_fit(samples, loss=v.Loss.HUBER).line2
    a = fixed_bstar_fit(samples, opsmode="afspc")
    b = fixed_bstar_fit(samples, opsmode=v.OpsMode.AFSPC)
    assert a.line2 == b.line2


def test_midpoint_tie_picks_the_earlier_sample(samples):
    fit = fixed_bstar_fit(samples[:10], epoch=v.FitEpoch.midpoint())
    assert (fit.jd_whole, fit.jd_fraction) == (samples[4].jd_whole, samples[4].jd_fraction)


@pytest.mark.parametrize(
    "designator, object_id",
    [("98067A", "1998-067A"), ("57001A", "1957-001A"), ("56001A", "2056-001A"), ("ABC", "ABC"),
     ("ABCDE", "ABCDE"), ("", None), ("   ", None)],
)
def test_object_id_from_designator(samples, designator, object_id):
    fit = fixed_bstar_fit(samples[:5], metadata=v.TleFitMetadata(international_designator=designator))
    assert fit.omm.object_id == object_id


# ---------------------------------------------------------------- refusals


def refusal(samples, **kwargs):
    with pytest.raises(v.SolveError) as info:
        v.fit_tle(samples, **kwargs)
    assert list(info.value.detail)[:3] == ["family", "kind", "message"]
    assert info.value.detail["family"] == "TleFitError"
    assert info.value.detail["message"] == str(info.value)
    return info.value


def moved(sample, whole=None, fraction=None, position=None, velocity=False):
    return v.FitSample(
        sample.jd_whole if whole is None else whole,
        sample.jd_fraction if fraction is None else fraction,
        list(sample.position_teme_km) if position is None else position,
        (None if sample.velocity_teme_km_s is None else list(sample.velocity_teme_km_s))
        if velocity is False else velocity,
    )


def test_two_samples_are_too_short(samples):
    error = refusal(samples[:2])
    assert str(error) == "fit arc has 2 samples; need at least 3"
    assert list(error.detail.items()) == [
        ("family", "TleFitError"), ("kind", "arc_too_short"), ("message", str(error)), ("samples", 2), ("needed", 3)]


CASES = [
    # (edit of a four-sample arc, options, kind, field, reason, text)
    ("equal_epochs", {}, "epochs_not_increasing", None, None,
     "sample epochs must be strictly increasing (violation at index 2)"),
    ("fraction_one", {}, "invalid_input", "epoch.fraction", "must be in [0, 1)", None),
    ("origin", {}, "invalid_input", "position_teme_km", "magnitude must be positive", None),
    ("mixed", {}, "mixed_velocity_presence", None, None, "velocities must be present on every sample or on none"),
    ("none", {"epoch": "jd_before"}, "epoch_outside_arc", None, None, "requested epoch lies outside the sample arc"),
    ("none", {"max_nfev": 0}, "invalid_input", "max_nfev", "must be positive", None),
    ("none", {"fit_bstar": False, "x_scale": "seven"}, "invalid_input", "x_scale",
     "length must match parameter count", None),
    ("none", {"x_scale": "empty"}, "invalid_input", "x_scale", "length must match parameter count", None),
    ("none", {"metadata": v.TleFitMetadata(catalog_number=340000)}, "invalid_input", "metadata.catalog_number",
     "must fit the five-character TLE catalog field (Alpha-5, at most 339999)", None),
    ("none", {"metadata": v.TleFitMetadata(classification="u")}, "invalid_input", "metadata.classification",
     "must be U, C, or S", None),
    ("none", {"metadata": v.TleFitMetadata(rev_at_epoch=2**31)}, "invalid_input", "metadata.rev_at_epoch",
     "must fit i32", None),
    ("none", {"epoch": "sample_4"}, "invalid_input", "epoch", "sample index out of bounds", None),
    ("none", {"weights": [1.0, 1.0, 1.0]}, "invalid_input", "weights", "length must match samples", None),
    ("none", {"weights": [1.0, 1.0, 0.0, 1.0]}, "invalid_input", "weights", "must be > 0", None),
    ("none", {"f_scale": float("nan")}, "invalid_input", "f_scale", "must be finite", None),
    ("none", {"velocity_weight_s": -1.0}, "invalid_input", "velocity_weight_s", "must be > 0", None),
]


@pytest.mark.parametrize("edit, options, kind, field, reason, text", CASES)
def test_input_refusals(samples, edit, options, kind, field, reason, text):
    arc = list(samples[:4])
    if edit == "equal_epochs":
        arc[2] = moved(arc[2], whole=arc[1].jd_whole, fraction=arc[1].jd_fraction)
    elif edit == "fraction_one":
        arc[1] = moved(arc[1], fraction=1.0)
    elif edit == "origin":
        arc[3] = moved(arc[3], position=[0.0, 0.0, 0.0])
    elif edit == "mixed":
        arc[1] = moved(arc[1], velocity=None)
    options = dict(options)
    epoch = options.get("epoch")
    if epoch == "jd_before":
        options["epoch"] = v.FitEpoch.jd(arc[0].jd_whole, arc[0].jd_fraction - 1e-6 / 86400.0)
    elif epoch == "sample_4":
        options["epoch"] = v.FitEpoch.sample(4)
    scale = options.get("x_scale")
    if scale == "seven":
        options["x_scale"] = v.XScale.values([1.0] * 7)
    elif scale == "empty":
        options["x_scale"] = v.XScale.values([])
    error = refusal(arc, **options)
    assert error.detail["kind"] == kind
    if field is not None:
        assert str(error) == f"fit input invalid: {field}: {reason}"
        assert (error.detail["field"], error.detail["reason"]) == (field, reason)
    else:
        assert str(error) == text
    if kind == "epochs_not_increasing":
        assert error.detail["index"] == 2


def test_highest_alpha5_catalogue_number_encodes(samples):
    fit = fixed_bstar_fit(samples[:5], metadata=v.TleFitMetadata(catalog_number=339999))
    assert fit.line1[2:7] == "Z9999" and fit.line2[2:7] == "Z9999"
    assert fit.omm.norad_cat_id == 339999


def test_mixed_velocities_pass_without_use_velocity(samples):
    arc = list(samples[:6])
    arc[1] = moved(arc[1], velocity=None)
    fit = fixed_bstar_fit(arc, use_velocity=False)
    assert fit.stats.rms_velocity_km_s is None


def test_jd_epoch_on_the_arc_ends_is_inside(samples):
    arc = samples[:4]
    for s in (arc[0], arc[-1]):
        fit = fixed_bstar_fit(arc, epoch=v.FitEpoch.jd(s.jd_whole, s.jd_fraction))
        assert (fit.jd_whole, fit.jd_fraction) == (s.jd_whole, s.jd_fraction)


@pytest.mark.parametrize("inclination", [179.5, 179.9])
def test_near_retrograde_seed_is_refused(inclination):
    error = refusal(circular_arc(inclination))
    assert error.detail["kind"] == "inclination_near_retrograde"
    value = error.detail["inclination_deg"]
    assert value == pytest.approx(inclination, abs=1e-6) and value >= 179.5
    assert error.detail["inclination_deg_bits"] == np.float64(value).view(np.uint64).item().to_bytes(8, "big").hex()
    assert str(error) == f"seed inclination {value!r} deg is too close to retrograde-equatorial"


@pytest.mark.parametrize("inclination", [0.0, 90.0, 170.0])
def test_circular_and_equatorial_arcs_fit(inclination):
    # Two-body states differ from SGP4 by the J2 short-period terms (~0.4 km).
    fit = v.fit_tle(circular_arc(inclination, count=8), fit_bstar=False)
    assert fit.stats.rms_position_km < 1.0
    assert fit.inclination_deg == pytest.approx(inclination, abs=0.01)


def hyperbolic_arc():
    return [v.FitSample(s.jd_whole, s.jd_fraction, list(s.position_teme_km), [x * 1.5 for x in s.velocity_teme_km_s])
            for s in circular_arc(50.0)]


def test_hyperbolic_seed_is_not_elliptical():
    error = refusal(hyperbolic_arc())
    assert list(error.detail.items()) == [
        ("family", "TleFitError"), ("kind", "not_elliptical"),
        ("message", "target arc is not elliptical (ecc >= 1 at the seed epoch)")]


def test_seed_below_the_surface_cannot_propagate():
    error = refusal(circular_arc(50.0, radius_km=6000.0), fit_bstar=False)
    assert str(error) == "seed elements cannot propagate the arc at sample 0: SGP4 error code 6"
    assert list(error.detail)[3:] == ["epoch_index", "cause"]
    assert error.detail["epoch_index"] == 0
    assert error.detail["cause"] == {"family": "Sgp4Error", "kind": "sgp4", "message": "SGP4 error code 6", "code": 6}


def test_unencodable_revolution_number_is_a_tle_encode_failure():
    error = refusal(sgp4_arc(5, 60.0), fit_bstar=False, metadata=v.TleFitMetadata(rev_at_epoch=123456))
    assert error.detail["kind"] == "tle_encode"
    cause = error.detail["cause"]
    assert (cause["family"], cause["kind"], cause["field"]) == ("TleError", "invalid_field", "rev_number")
    assert str(error) == "fitted TLE failed encoding: " + cause["message"]


def test_exhausted_budget_attaches_a_usable_fit(samples):
    error = refusal(samples, max_nfev=1)
    detail = error.detail
    assert detail["kind"] == "did_not_converge"
    assert str(error) == "evaluation budget exhausted before convergence (best-effort result attached)"
    best = detail["best_effort_fit"]
    assert list(best) == ["value", "omm_exact_sgp4_epoch", "omm_quantize_tle_derived_fields",
                          "element_set_omm_epoch_days"]
    fit = best["value"]
    assert isinstance(fit, v.TleFit)
    assert fit.stats.status == 0
    assert len(fit.line1) == 69 and len(fit.line2) == 69
    assert best["omm_exact_sgp4_epoch"] == (fit.jd_whole, fit.jd_fraction)
    assert best["omm_quantize_tle_derived_fields"] is False
    assert best["element_set_omm_epoch_days"] is None


# ---------------------------------------------------------------- argument conversion


def test_argument_errors(samples):
    with pytest.raises(ValueError, match=r'^unknown loss "Huber"; expected linear, soft_l1, huber, cauchy, or arctan$'):
        v.fit_tle(samples, loss="Huber")
    with pytest.raises(TypeError, match="loss"):
        v.fit_tle(samples, loss=None)
    with pytest.raises(ValueError, match="opsmode"):
        v.fit_tle(samples, opsmode="AFSPC")
    for name in ("fit_bstar", "use_velocity", "bstar_seed", "f_scale"):
        with pytest.raises(TypeError, match=name):
            v.fit_tle(samples, **{name: None})
    with pytest.raises(TypeError, match="samples"):
        v.fit_tle("abc")
    with pytest.raises(TypeError, match="samples"):
        v.fit_tle([1, 2, 3])
    with pytest.raises(TypeError, match="epoch"):
        v.fit_tle(samples, epoch="first")
    with pytest.raises(TypeError, match="weights"):
        v.fit_tle(samples, weights="abc")
    with pytest.raises(TypeError):
        v.fit_tle(samples, v.FitEpoch.first())


def test_fit_sample():
    s = v.FitSample(2460000.5, 0.25, [7000.0, 0.0, 0.0])
    assert s.velocity_teme_km_s is None
    assert s.position_teme_km.dtype == np.float64 and list(s.position_teme_km) == [7000.0, 0.0, 0.0]
    assert repr(s) == "FitSample(jd_whole=2460000.5, jd_fraction=0.25)"
    with pytest.raises(ValueError, match="^position_teme_km must have length 3$"):
        v.FitSample(2460000.5, 0.25, [1.0, 2.0, 3.0, 4.0])
    with pytest.raises(ValueError, match="^velocity_teme_km_s must contain only finite values$"):
        v.FitSample(2460000.5, 0.25, [1.0, 2.0, 3.0], [0.0, float("inf"), 0.0])
    with pytest.raises(TypeError, match="position_teme_km"):
        v.FitSample(2460000.5, 0.25, "abc")
    with pytest.raises(TypeError, match="jd_whole"):
        v.FitSample(None, 0.25, [1.0, 2.0, 3.0])


def test_selectors_and_metadata():
    e = v.FitEpoch.jd(2460000.0, 0.5)
    assert repr(e) == 'FitEpoch(kind="jd")'
    assert (e.kind, e.jd_pair, e.sample_index) == ("jd", (2460000.0, 0.5), None)
    s = v.FitEpoch.sample(3)
    assert (s.kind, s.jd_pair, s.sample_index) == ("sample", None, 3)
    assert [f().kind for f in (v.FitEpoch.midpoint, v.FitEpoch.first, v.FitEpoch.last)] == ["midpoint", "first", "last"]
    x = v.XScale.values([1.0, 2.0])
    assert (x.kind, x.scale_values, repr(x)) == ("values", [1.0, 2.0], 'XScale(kind="values")')
    assert (v.XScale.unit().kind, v.XScale.jac().scale_values) == ("unit", None)
    for bad in ([1.0, 0.0], [float("nan")], [-1.0]):
        with pytest.raises(ValueError, match="^x_scale values must be finite positive numbers$"):
            v.XScale.values(bad)
    m = v.TleFitMetadata()
    assert (m.catalog_number, m.classification, m.international_designator, m.element_set_number,
            m.rev_at_epoch, m.object_name) == (0, "U", "", 999, 0, "")
    assert repr(v.TleFitMetadata(25544, object_name="ISS")) == 'TleFitMetadata(catalog_number=25544, object_name="ISS")'
    with pytest.raises((TypeError, OverflowError, ValueError)):
        v.TleFitMetadata(catalog_number=-1)
    for cls in (v.FitEpoch, v.XScale, v.TleFit, v.FitStatistics):
        with pytest.raises(TypeError, match=f"No constructor defined for {cls.__name__}"):
            cls()


def test_statistics_repr_and_copies(samples):
    fit = fixed_bstar_fit(samples[:6])
    assert fit.stats is not fit.stats
    assert repr(fit.stats).endswith("bstar_observable=false)")
    assert repr(fit.stats).startswith("FitStatistics(rms_position_km=")
    axes = fit.stats.rms_position_axes_km
    axes[0] = -1.0
    assert fit.stats.rms_position_axes_km[0] >= 0.0
