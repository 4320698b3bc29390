"""Precise interpolation from Python: Sp3 interpolated queries, the sample
classes and the reusable interpolant.

Most checks run on a generated SP3-d product: two satellites on analytic
Keplerian orbits sampled every 15 minutes, so interpolated states can be
compared with the truth rather than with themselves.
"""

import math

import numpy as np
import pytest

# ---------------------------------------------------------------- orbit model

MU = 3.986004418e14  # m^3/s^2
OMEGA_E = 7.2921151467e-5  # rad/s, the rate the interpolator rotates nodes by
C = 299792458.0
STEP = 900.0
N_EPOCHS = 48
T0 = 757339200.0  # 2024-01-01 00:00:00 GPST as seconds since J2000
A_M = 26_560_000.0
ECC = 0.02
INC = math.radians(55.0)


def orbit(t, phase):
    """Inertial position and velocity (m, m/s) of an eccentric orbit."""
    n = math.sqrt(MU / A_M**3)
    m = n * (t - T0) + phase
    e_anom = m
    for _ in range(30):
        e_anom -= (e_anom - ECC * math.sin(e_anom) - m) / (1.0 - ECC * math.cos(e_anom))
    ce, se = math.cos(e_anom), math.sin(e_anom)
    b = math.sqrt(1.0 - ECC * ECC)
    xp, yp = A_M * (ce - ECC), A_M * b * se
    k = A_M * n / (1.0 - ECC * ce)
    vxp, vyp = -k * se, k * b * ce
    ci, si = math.cos(INC), math.sin(INC)
    return np.array([xp, yp * ci, yp * si]), np.array([vxp, vyp * ci, vyp * si])


def ecef(t, phase):
    """Earth-fixed position (m): the inertial one rotated by the Earth angle."""
    r, _ = orbit(t, phase)
    th = OMEGA_E * (t - T0)
    c, s = math.cos(th), math.sin(th)
    return np.array([c * r[0] + s * r[1], -s * r[0] + c * r[1], r[2]])


def clock_us(k, sat_offset):
    # Linear in the epoch index, exact in six decimals: a spline reproduces it.
    return 12.5 + sat_offset + 0.000125 * k


SATS = {"G01": 0.0, "G02": 2.0}  # token -> orbit phase (rad)
BAD_CLOCK = "999999.999999"


def sp3_text(n_epochs=N_EPOCHS, g02_clock=False, exps=True):
    lines = [
        f"#dP2024  1  1  0  0  0.00000000 {n_epochs:7d} ORBIT IGS20 FIT  TST",
        "## 2295  86400.00000000   900.00000000 60310 0.0000000000000",
        "+    2   G01G02" + " " * 45,
        "++         6  5" + " " * 45,
        "%c G  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000",
        "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
        "%i    0    0    0    0      0      0      0      0         0",
        "%i    0    0    0    0      0      0      0      0         0",
        "/* generated circular-ish test orbit",
    ]
    for k in range(n_epochs):
        t = T0 + k * STEP
        minute = int(k * STEP // 60)
        lines.append(f"*  2024  1  1 {minute // 60:2d} {minute % 60:2d}  0.00000000")
        for sat, phase in SATS.items():
            x, y, z = ecef(t, phase) / 1000.0
            if sat == "G01" or g02_clock:
                clk = f"{clock_us(k, phase):14.6f}"
            else:
                clk = f"{BAD_CLOCK:>14}"
            line = f"P{sat}{x:14.6f}{y:14.6f}{z:14.6f}{clk}"
            if exps:
                line += " 10 11 12 100"
            lines.append(line)
    lines.append("EOF")
    return ("\n".join(lines) + "\n").encode()


@pytest.fixture(scope="module")
def product(vd):
    return vd.load_sp3(sp3_text())


@pytest.fixture(scope="module")
def interp(vd, product):
    return vd.PreciseEphemerisInterpolant.from_sp3(product)


def query(vd, t):
    return vd.ExactEpochQuery.from_binary_j2000_seconds(t)


def sample(vd, sat="G01", t=0.0, pos=(1.0, 2.0, 3.0), clock=None, **kw):
    return vd.PreciseEphemerisSample(sat, t, list(pos), clock, **kw)


def samples_for(vd, sat, n, clock=True, scale=None, start=0.0):
    kw = {} if scale is None else {"time_scale": scale}
    return [
        sample(vd, sat, start + k * STEP, ecef(T0 + k * STEP, 0.0), 1e-4 + 1e-9 * k if clock else None, **kw)
        for k in range(n)
    ]


# ---------------------------------------------------------------- Sp3.interpolate

def test_interpolate_at_nodes_restates_the_records(product):
    epochs = product.epochs_j2000_seconds
    assert epochs[0] == T0
    result = product.interpolate("G01", epochs)
    assert len(result) == N_EPOCHS and result.position_m.shape == (N_EPOCHS, 3)
    for k in (0, 7, 24, N_EPOCHS - 1):
        state = product.state("G01", k)
        np.testing.assert_allclose(result.position_m[k], state.position_m, rtol=0, atol=1e-6)
        assert result.clock_s[k] == pytest.approx(state.clock_s, abs=1e-18)


@pytest.mark.parametrize("sat", ["G01", "G02"])
def test_interpolate_mid_window_matches_the_orbit(product, sat):
    # Mid-interval epochs across the whole span. With a centred window the
    # error stays at the 1 mm rounding of the text; the one-sided windows at
    # the ends amplify that rounding but stay within centimetres.
    t = T0 + STEP * (np.arange(N_EPOCHS - 1) + 0.5)
    result = product.interpolate(sat, t)
    error = np.abs(result.position_m - np.array([ecef(x, SATS[sat]) for x in t])).max(axis=1)
    assert error[5:-5].max() < 2e-3
    assert error.max() < 2e-2


def test_interpolate_clock_and_missing_clock(product):
    t = T0 + STEP * np.array([3.5, 20.25])
    g01 = product.interpolate("G01", t).clock_s
    expected = [clock_us(k, 0.0) * 1e-6 for k in (3.5, 20.25)]
    np.testing.assert_allclose(g01, expected, rtol=0, atol=1e-16)
    assert np.isnan(product.interpolate("G02", t).clock_s).all()


def test_interpolate_refusals(vd, product):
    epochs = product.epochs_j2000_seconds
    with pytest.raises(ValueError, match="^j2000_seconds array is empty$"):
        product.interpolate("G01", np.array([], dtype=np.float64))
    with pytest.raises(ValueError, match="^The given array is not contiguous$"):
        product.interpolate("G01", epochs[::2])
    with pytest.raises(ValueError, match=r'^invalid satellite token "X01": invalid GNSS satellite token$'):
        product.interpolate("X01", epochs)
    with pytest.raises(TypeError, match="j2000_seconds"):
        product.interpolate("G01", [T0])
    with pytest.raises(TypeError, match="j2000_seconds"):
        product.interpolate("G01", epochs.reshape(4, -1))

    with pytest.raises(ValueError) as absent:
        product.interpolate("G05", epochs)
    assert type(absent.value) is ValueError
    assert str(absent.value) == "satellite G05 is not in the product"
    assert absent.value.detail["kind"] == "unknown_satellite"

    # One bad epoch among good ones fails the whole call and names it.
    bad = np.array([T0 + 100.0, T0 - 3600.5, T0 + 200.0])
    with pytest.raises(vd.SolveError) as outside:
        product.interpolate("G01", bad)
    assert str(outside.value) == "interpolation at j2000 second 757335599.5: epoch out of range"
    assert outside.value.detail["message"] == "epoch out of range"


# ---------------------------------------------------------------- epoch queries

def test_position_at_epoch_query(vd, product, interp):
    for t in (T0, T0 + 12 * STEP, T0 + 1234.5678):
        q = query(vd, t)
        a = product.position_at_epoch_query("G01", q)
        b = interp.position_at_epoch_query("G01", q)
        assert a.position_m.tolist() == b.position_m.tolist() and a.clock_s == b.clock_s
        np.testing.assert_allclose(a.position_m, product.interpolate("G01", np.array([t])).position_m[0],
                                   rtol=0, atol=1e-6)


def test_position_at_epoch_query_refusals(vd, product, interp):
    # An absent satellite is a SolveError here, unlike interpolate.
    for source in (product, interp):
        with pytest.raises(vd.SolveError) as e:
            source.position_at_epoch_query("G5", query(vd, T0))
        assert str(e.value) == "unknown satellite: G05"
        assert e.value.detail["kind"] == "unknown_satellite"
        with pytest.raises(vd.SolveError, match="^epoch out of range$"):
            source.position_at_epoch_query("G01", query(vd, T0 - 7200.0))
        with pytest.raises(TypeError, match="epoch"):
            source.position_at_epoch_query("G01", T0)


def test_variance_from_accuracy_codes(vd, product, interp):
    sel = query(vd, T0)
    mid = query(vd, T0 + 10.5 * STEP)
    v = product.ephemeris_variance_at_epoch_query("G01", mid, sel)
    # Left node's axis sigmas 1.25**10, 1.25**11, 1.25**12 mm; the clock
    # term adds its own positive share.
    position = sum((1.25**e * 1e-3) ** 2 for e in (10, 11, 12))
    assert v > position and math.isfinite(v)
    assert interp.ephemeris_variance_at_epoch_query("G01", mid, sel) == v
    assert product.ephemeris_variance_at_epoch_query("G07", mid, sel) == 0.0
    assert interp.ephemeris_variance_at_epoch_query("G07", mid, sel) == 0.0
    plain = vd.load_sp3(sp3_text(exps=False))
    assert plain.ephemeris_variance_at_epoch_query("G01", mid, sel) == 0.0


def test_variance_from_sidecar(vd):
    # Left position node k=3 carries (1, 4, 9) cm^2-ish values; the nearest
    # clock node is k=4 (30 s away), whose accuracy G grows as (sqrt(G) + 0.001 H)^2.
    n = 12
    samples = samples_for(vd, "G01", n)
    K = vd.Sp3AccuracyValue.known
    acc = [
        vd.PreciseEphemerisAccuracySample.new(
            "G01", k * STEP, [K(0.01 * k), K(0.02 * k), vd.Sp3AccuracyValue.unknown()], K(0.0025 * (k + 1)))
        for k in range(n)
    ]
    src = vd.PreciseEphemerisInterpolant.from_samples_with_accuracy(samples, acc)
    t = 4 * STEP - 30.0
    got = src.ephemeris_variance_at_epoch_query("G01", query(vd, t), query(vd, t))
    expected = (0.03 + 0.06) + (math.sqrt(0.0025 * 5) + 0.001 * 30.0) ** 2
    assert got == pytest.approx(expected, rel=1e-12)
    # Without a sidecar every accuracy is unknown.
    bare = vd.PreciseEphemerisInterpolant.from_samples(samples)
    assert bare.ephemeris_variance_at_epoch_query("G01", query(vd, t), query(vd, t)) == 0.0


@pytest.mark.parametrize("k", [5.5, 17.25, 30.0])
def test_relativity_term(vd, product, interp, k):
    t = T0 + k * STEP
    r, v = orbit(t, SATS["G01"])
    expected = -2.0 * float(np.dot(r, v)) / C**2
    for source in (product, interp):
        # The term differences the given position against the interpolated
        # one a millisecond later, so it is given the source's own state.
        state = source.position_at_epoch_query("G01", query(vd, t))
        rel = source.clock_relativity_for_state_at_epoch_query("G01", query(vd, t), state.position_m)
        assert rel.kind == "term"
        assert rel.term_s == pytest.approx(expected, rel=1e-6)
    assert abs(expected) > 1e-8  # the eccentric orbit makes the term observable


def test_relativity_unavailable_and_refusals(vd, product, interp):
    # States extrapolate up to one spacing past the last node; a millisecond
    # step beyond that leaves no term.
    edge = float(product.epochs_j2000_seconds[-1]) + STEP - 0.0005
    for source in (product, interp):
        rel = source.clock_relativity_for_state_at_epoch_query("G01", query(vd, edge), [1.0, 2.0, 3.0])
        assert (rel.kind, rel.term_s) == ("unavailable", None)
        assert source.position_at_epoch_query("G01", query(vd, edge)).clock_s is not None
        with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 2\)$"):
            source.clock_relativity_for_state_at_epoch_query("G01", query(vd, T0), [1.0, 2.0])
    with pytest.raises(TypeError, match="No constructor defined for ClockRelativity"):
        vd.ClockRelativity()
    with pytest.raises(TypeError, match="No constructor defined for EphemerisQueryState"):
        vd.EphemerisQueryState()


# ---------------------------------------------------------------- interpolant

def test_interpolant_equals_sp3_bit_for_bit(product, interp):
    t = T0 + np.linspace(0.0, (N_EPOCHS - 1) * STEP, 301)
    for sat in SATS:
        batch = product.interpolate(sat, t)
        for i in range(0, len(t), 7):
            s = interp.position_at_j2000_seconds(sat, float(t[i]))
            assert s.position_m.tolist() == batch.position_m[i].tolist()
            if s.clock_s is None:
                assert math.isnan(batch.clock_s[i])
            else:
                assert s.clock_s == batch.clock_s[i]


def test_interpolant_attributes(vd, product, interp):
    assert interp.satellites == ["G01", "G02"]
    assert interp.time_scale == vd.TimeScale.GPST
    assert interp.gap_threshold_factor == 1.5
    assert repr(interp) == "PreciseEphemerisInterpolant(satellites=2)"
    other = interp.with_interpolation_options(3.0)
    assert (other.gap_threshold_factor, other.satellites, interp.gap_threshold_factor) == (3.0, ["G01", "G02"], 1.5)
    wide = vd.PreciseEphemerisInterpolant.from_sp3(product.with_interpolation_options(2.5))
    assert wide.gap_threshold_factor == 2.5
    assert vd.PreciseEphemerisInterpolant.from_sp3(product, 1.75).gap_threshold_factor == 1.75
    with pytest.raises(TypeError, match="No constructor defined for PreciseEphemerisInterpolant"):
        vd.PreciseEphemerisInterpolant()
    assert vd.PreciseEphemerisInterpolant.from_sp3.__text_signature__ == "(source, gap_threshold_factor=None)"
    assert (vd.PreciseEphemerisInterpolant.position_at_j2000_seconds.__text_signature__
            == "($self, satellite, epoch_j2000_s)")


FACTOR_REFUSAL = "invalid input: gap_threshold_factor must be finite and greater than 1.0"


@pytest.mark.parametrize("factor", [1.0, 0.5, math.nan, math.inf])
def test_refused_factors(vd, product, factor):
    samples = samples_for(vd, "G01", 3)
    src = vd.PreciseEphemerisSamples.from_samples(samples)
    calls = [
        lambda: vd.PreciseEphemerisInterpolant.from_sp3(product, factor),
        lambda: vd.PreciseEphemerisInterpolant.from_samples(samples, factor),
        lambda: vd.PreciseEphemerisInterpolant.from_precise_ephemeris_samples(src, factor),
        lambda: vd.PreciseEphemerisSamples.from_samples(samples, factor),
        lambda: src.with_interpolation_options(factor),
    ]
    for call in calls:
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == FACTOR_REFUSAL


def test_sample_refusal_wins_over_factor(vd):
    with pytest.raises(vd.PreciseSamplesError) as e:
        vd.PreciseEphemerisInterpolant.from_samples([], 0.5)
    assert e.value.kind == "empty"
    accepted = vd.PreciseEphemerisSamples.from_samples(samples_for(vd, "G01", 2), 1.0000001)
    assert accepted.gap_threshold_factor == 1.0000001


def test_interpolant_query_refusals(vd, interp):
    with pytest.raises(vd.SolveError) as e:
        interp.position_at_j2000_seconds("G5", T0)
    assert str(e.value) == "unknown satellite: G05" and e.value.detail["kind"] == "unknown_satellite"
    with pytest.raises(ValueError, match=r'^invalid satellite token "G1X": '):
        interp.position_at_j2000_seconds("G1X", T0)
    with pytest.raises(vd.SolveError) as e:
        interp.position_at_j2000_seconds("G01", T0 + (N_EPOCHS + 1) * STEP)
    assert e.value.detail["kind"] == "epoch_out_of_range"
    with pytest.raises(TypeError, match="epoch_j2000_s"):
        interp.position_at_j2000_seconds("G01", "0")


# ---------------------------------------------------------------- samples

def test_samples_round_trip(vd, product):
    records = product.precise_ephemeris_samples()
    assert len(records) == 2 * N_EPOCHS
    first = records[0]
    assert (first.satellite, first.epoch_j2000_seconds, first.time_scale) == ("G01", T0, vd.TimeScale.GPST)
    assert records[1].clock_s is None  # G02 carries the bad-clock sentinel
    accuracy = product.precise_ephemeris_accuracy_samples()
    assert len(accuracy) == len(records)
    assert [a.kind for a in accuracy[0].position_variance_m2] == ["known"] * 3
    assert accuracy[0].position_variance_m2[0].value == pytest.approx((1.25**10 * 1e-3) ** 2, rel=1e-12)

    src = vd.PreciseEphemerisSamples.from_samples(records)
    assert repr(src) == "PreciseEphemerisSamples(satellites=2)"
    assert (src.satellites, src.time_scale, src.gap_threshold_factor) == (["G01", "G02"], vd.TimeScale.GPST, 1.5)
    builds = [
        vd.PreciseEphemerisInterpolant.from_precise_ephemeris_samples(src),
        vd.PreciseEphemerisInterpolant.from_samples(records),
        vd.PreciseEphemerisInterpolant.from_samples_with_accuracy(records, accuracy),
    ]
    t = T0 + STEP * np.array([0.0, 3.3, 20.5, 46.9])
    sel = query(vd, T0)
    # Sample positions are metres while the product keeps the file's
    # kilometres, so the answers agree to far below a micrometre, not bit for bit.
    for sat in SATS:
        expected = product.interpolate(sat, t)
        for built in builds:
            got = np.array([built.position_at_j2000_seconds(sat, float(x)).position_m for x in t])
            np.testing.assert_allclose(got, expected.position_m, rtol=0, atol=1e-7)
            clocks = [built.position_at_j2000_seconds(sat, float(x)).clock_s for x in t]
            np.testing.assert_allclose([np.nan if c is None else c for c in clocks], expected.clock_s,
                                       rtol=0, atol=1e-18)
    for x in t:
        assert (builds[2].ephemeris_variance_at_epoch_query("G01", query(vd, float(x)), sel)
                == product.ephemeris_variance_at_epoch_query("G01", query(vd, float(x)), sel))


def test_sample_class(vd):
    s = sample(vd)
    assert (s.clock_s, s.clock_event, s.time_scale, s.epoch_j2000_seconds) == (None, False, vd.TimeScale.GPST, 0.0)
    assert repr(s) == 'PreciseEphemerisSample(satellite="G01", epoch_j2000_seconds=0, clock_s=None, clock_event=false)'
    assert repr(sample(vd, clock=0.00001)).endswith("clock_s=Some(1e-5), clock_event=false)")
    assert "clock_s=Some(2.0)" in repr(sample(vd, clock=2.0))
    assert s.position_ecef_m.tolist() == [1.0, 2.0, 3.0] and s.position_ecef_m.dtype == np.float64
    e = sample(vd, t=-43200.0, clock_event=True, time_scale=vd.TimeScale.GST)
    assert (e.epoch.jd_whole, e.epoch.fraction, e.time_scale, e.clock_event) == (2451544.0, 0.5, vd.TimeScale.GST, True)
    assert vd.PreciseEphemerisSample.__text_signature__ == (
        "(satellite, epoch_j2000_seconds, position_ecef_m, clock_s=None, *, time_scale=..., clock_event=False)")
    # from_instant keeps the instant as given, so a nanosecond instant has no seconds form.
    moved = vd.PreciseEphemerisSample.from_instant("E11", e.epoch, (4, 5, 6), 1.5, clock_event=True)
    assert moved.epoch == e.epoch and moved.satellite == "E11" and moved.clock_s == 1.5


@pytest.mark.parametrize("args, kw, exc, message", [
    (("G01", math.inf, [1, 2, 3]), {}, ValueError, "^epoch_j2000_seconds must be finite$"),
    (("X99", 0.0, [1, 2, 3]), {}, ValueError, '^invalid satellite token "X99": invalid GNSS satellite token$'),
    (("G01", 0.0, [1, 2]), {}, ValueError, r"^expected a sequence of length 3 \(got 2\)$"),
    (("G01", 0.0, [1, 2, 3]), {"time_scale": 6}, TypeError, "time_scale"),
    (("G01", 0.0, [1, 2, 3]), {"clock_event": 1}, TypeError, "clock_event"),
    (("G01", 0.0, "abc"), {}, TypeError, "position_ecef_m"),
    (("G01", 0.0, [1, 2, 3], "x"), {}, TypeError, "clock_s"),
])
def test_sample_refusals(vd, args, kw, exc, message):
    with pytest.raises(exc, match=message):
        vd.PreciseEphemerisSample(*args, **kw)


def test_accuracy_sample(vd):
    K = vd.Sp3AccuracyValue.known
    a = vd.PreciseEphemerisAccuracySample.new("G03", 900.0, [K(1.0), K(2.0), vd.Sp3AccuracyValue.too_large()], K(0.5))
    assert (a.satellite, a.epoch_j2000_seconds, a.time_scale) == ("G03", 900.0, vd.TimeScale.GPST)
    assert [v.kind for v in a.position_variance_m2] == ["known", "known", "too_large"]
    assert a.clock_variance_m2.value == 0.5
    b = vd.PreciseEphemerisAccuracySample.from_instant("G03", a.epoch, [K(1.0)] * 3, K(0.5))
    assert b.epoch == a.epoch
    # The list length is judged before the satellite token.
    with pytest.raises(ValueError, match="^position_variance_m2 must contain three components$"):
        vd.PreciseEphemerisAccuracySample.new("X99", 0.0, [K(1.0)] * 2, K(0.5))
    with pytest.raises(TypeError, match="No constructor defined for PreciseEphemerisAccuracySample"):
        vd.PreciseEphemerisAccuracySample()
    with pytest.raises(TypeError, match="clock_variance_m2"):
        vd.PreciseEphemerisAccuracySample.new("G03", 0.0, [K(1.0)] * 3, 0.5)


def _sidecar(vd, samples, shift=0.0):
    K = vd.Sp3AccuracyValue.known
    return [vd.PreciseEphemerisAccuracySample.new(s.satellite, s.epoch_j2000_seconds + shift, [K(1.0)] * 3, K(1.0))
            for s in samples]


@pytest.mark.parametrize("build, cls_name, kind, satellite, message", [
    (lambda vd: [], "PreciseSamplesError", "empty", None, "no precise-ephemeris samples supplied"),
    (lambda vd: samples_for(vd, "G01", 3) + [sample(vd, "G07", 0.0)], "PreciseSamplesError",
     "single_sample_satellite", "G07", "satellite G07 has a single sample; need at least two"),
    (lambda vd: [sample(vd, "G04", 900.0), sample(vd, "G04", 0.0)], "PreciseSamplesError",
     "non_monotonic_epochs", "G04", "satellite G04 sample epochs are not strictly increasing"),
    (lambda vd: samples_for(vd, "G01", 2) + samples_for(vd, "G02", 2, scale=vd.TimeScale.GST),
     "PreciseSamplesError", "mixed_time_scales", None, "samples carry more than one time scale"),
    (lambda vd: [sample(vd, "G09", 0.0), sample(vd, "G09", 900.0, (math.nan, 0.0, 0.0))], "PreciseSamplesError",
     "non_finite_sample", "G09", "satellite G09 has a non-finite sample"),
])
def test_sample_set_refusals(vd, build, cls_name, kind, satellite, message):
    samples = build(vd)
    for make in (vd.PreciseEphemerisSamples.from_samples, vd.PreciseEphemerisInterpolant.from_samples):
        with pytest.raises(getattr(vd, cls_name)) as e:
            make(samples)
        assert type(e.value) is getattr(vd, cls_name)
        assert (str(e.value), e.value.kind, e.value.satellite) == (message, kind, satellite)


def test_accuracy_mismatch(vd):
    samples = samples_for(vd, "G01", 3)
    short = _sidecar(vd, samples)[:2]
    shifted = _sidecar(vd, samples, shift=1.0)
    for sidecar in (short, shifted):
        for make in (vd.PreciseEphemerisSamples.from_samples_with_accuracy,
                     vd.PreciseEphemerisInterpolant.from_samples_with_accuracy):
            with pytest.raises(vd.AccuracySamplesMismatchError) as e:
                make(samples, sidecar)
            assert isinstance(e.value, vd.PreciseSamplesError) and isinstance(e.value, ValueError)
            assert (str(e.value), e.value.kind, e.value.satellite) == (
                "accuracy sidecars do not match the precise-ephemeris samples", "accuracy_samples_mismatch", None)
    # A faithful sidecar is accepted.
    vd.PreciseEphemerisSamples.from_samples_with_accuracy(samples, _sidecar(vd, samples))
    assert issubclass(vd.InvalidAccuracyValueError, vd.PreciseSamplesError)


def test_samples_source_arguments(vd):
    samples = samples_for(vd, "G01", 3)
    src = vd.PreciseEphemerisSamples.from_samples(samples)
    copy = src.with_interpolation_options(2.0)
    assert (copy.gap_threshold_factor, src.gap_threshold_factor) == (2.0, 1.5)
    with pytest.raises(TypeError, match="samples"):
        vd.PreciseEphemerisSamples.from_samples("G01")
    with pytest.raises(TypeError, match="samples"):
        vd.PreciseEphemerisSamples.from_samples([samples[0], 3])
    with pytest.raises(TypeError, match="source"):
        vd.PreciseEphemerisInterpolant.from_precise_ephemeris_samples(samples)
    with pytest.raises(TypeError, match="source"):
        vd.PreciseEphemerisInterpolant.from_sp3(src)
    with pytest.raises(TypeError, match="No constructor defined for PreciseEphemerisSamples"):
        vd.PreciseEphemerisSamples()


def test_samples_without_clock(vd):
    bare = vd.PreciseEphemerisInterpolant.from_samples(samples_for(vd, "G03", 12, clock=False))
    state = bare.position_at_j2000_seconds("G03", 5.5 * STEP)
    assert state.clock_s is None
    np.testing.assert_allclose(state.position_m, ecef(T0 + 5.5 * STEP, 0.0), rtol=0, atol=1e-4)


# ---------------------------------------------------------------- registration and real products

def test_registration_order(vd):
    names = [n for n in vd.__all__ if n in {
        "Sp3", "EphemerisQueryState", "ClockRelativity", "Sp3AccuracyValue", "Sp3RecordAccuracy",
        "PreciseEphemerisAccuracySample", "Sp3EpochPrediction", "Sp3WriteErrorDetail",
        "PreciseEphemerisSample", "PreciseEphemerisSamples", "PreciseEphemerisInterpolant"}]
    assert names == ["Sp3", "EphemerisQueryState", "ClockRelativity", "Sp3AccuracyValue", "Sp3RecordAccuracy",
                     "PreciseEphemerisAccuracySample", "Sp3EpochPrediction", "Sp3WriteErrorDetail",
                     "PreciseEphemerisSample", "PreciseEphemerisSamples", "PreciseEphemerisInterpolant"]
    for name in names:
        assert getattr(vd, name).__module__ == "veldrian._veldrian"


@pytest.mark.parametrize("name", ["igs15904.sp3", "COD0MGXFIN_20181260000_01D_05M_ORB.SP3", "minimal.sp3d"])
def test_real_products(vd, fixtures_dir, name):
    product = vd.load_sp3(fixtures_dir / "sp3" / name)
    interp = vd.PreciseEphemerisInterpolant.from_sp3(product)
    epochs = product.epochs_j2000_seconds
    sat = interp.satellites[0]
    if len(epochs) >= 11:
        t = np.linspace(epochs[0], epochs[-1], 97)
        batch = product.interpolate(sat, t)
        for i in (0, 48, 96):
            state = interp.position_at_j2000_seconds(sat, float(t[i]))
            assert state.position_m.tolist() == batch.position_m[i].tolist()
        # An orbit radius between LEO and GEO everywhere.
        radius = np.linalg.norm(batch.position_m, axis=1)
        assert (radius > 6.5e6).all() and (radius < 4.5e7).all()
    else:
        # Too few epochs for an 11-node window.
        with pytest.raises(vd.SolveError):
            product.interpolate(sat, epochs[:1].copy())
