"""SsrCorrectedEphemeris over a real navigation file and packed 1060 bodies:
the correction geometry, freshness, size, provider and fallback rules, the
antenna offset, and the option classes."""

import math

import pytest

from test_rtcm_ssr import Bits
from veldrian import _veldrian as v

C = 299792458.0
T = 613130400.0  # G02's toe, week 2056, 424800 s
WEEK, TOW = 2056, 424800.0


def body_1060(records, epoch=424800, datum=0, provider=7):
    """A GPS combined orbit/clock body; records are (satellite, iode, radial, c0)
    as transmitted (0.1 mm)."""
    b = Bits().put(1060, 12).put(epoch, 20).put(0, 4).put(0, 1).put(datum, 1).put(2, 4)
    b.put(provider, 16).put(1, 4).put(len(records), 6)
    for satellite, iode, radial, c0 in records:
        b.put(satellite, 6).put(iode, 8).put(radial, 22).put(0, 20).put(0, 20).put(0, 21).put(0, 19).put(0, 19)
        b.put(c0, 22).put(0, 21).put(0, 27)
    return b.body()


@pytest.fixture(scope="module")
def nav(fixtures_dir):
    return v.load_rinex_nav(str(fixtures_dir / "rinex-nav" / "INS_1581.19N"))


@pytest.fixture(scope="module")
def antennas(fixtures_dir):
    return v.load_antex(str(fixtures_dir / "antex" / "igs05.atx"))


def store_of(*bodies, point=v.OrbitReferencePoint.ANTENNA_PHASE_CENTER):
    store = v.SsrCorrectionStore(point)
    for body in bodies:
        store.ingest_ssr(v.decode_ssr(body), WEEK, TOW)
    return store


def q(t):
    return v.ExactEpoch.from_binary_j2000_seconds(t)


def fall_back():
    return v.SsrFallbackPolicy(v.MissingCorrectionAction.FALL_BACK_TO_BROADCAST)


def test_zero_radial_and_clock_corrections(nav):
    broadcast = v.SsrCorrectedEphemeris(nav, v.SsrCorrectionStore(), fall_back())
    base = v.SsrCorrectedEphemeris(nav, store_of(body_1060([(2, 66, 0, 0)]))).position_clock_at_j2000_s("G02", T)
    plain = broadcast.position_clock_at_j2000_s("G02", T)
    assert math.dist(base[0], plain[0]) < 1e-6
    assert base[1] == pytest.approx(plain[1], abs=3e-11)

    # 1 m radial as transmitted: 1 m towards the Earth's centre.
    moved, _ = v.SsrCorrectedEphemeris(nav, store_of(body_1060([(2, 66, 10000, 0)]))).position_clock_at_j2000_s(
        "G02", T)
    d = [a - b for a, b in zip(moved, base[0])]
    r = math.hypot(*base[0])
    assert math.hypot(*d) == pytest.approx(1.0, abs=1e-6)
    assert sum(x * y for x, y in zip(d, base[0])) / r < math.cos(math.radians(178))

    _, clock = v.SsrCorrectedEphemeris(nav, store_of(body_1060([(2, 66, 0, 5000)]))).position_clock_at_j2000_s(
        "G02", T)
    assert clock - base[1] == pytest.approx(0.5 / C, abs=1e-17)


@pytest.mark.parametrize(("dt", "fresh"), [(-90.0, True), (90.0, True), (90.5, False), (-90.5, False)])
def test_freshness(nav, dt, fresh):
    source = v.SsrCorrectedEphemeris(nav, store_of(body_1060([(2, 66, 0, 0)])))
    assert (source.position_clock_at_j2000_s("G02", T + dt) is not None) == fresh


def test_oversized_correction(nav):
    store = store_of(body_1060([(2, 66, -2000000, 0)]))
    strict = v.SsrCorrectedEphemeris(nav, store, fall_back())
    assert strict.position_clock_at_j2000_s("G02", T) is None
    size = strict.correction_size_refusal_at_epoch_query("G02", q(T), q(T))
    assert (size.orbit_m, size.clock_m) == pytest.approx((200.0, 0.0))
    assert size.exceeds_limit and size.orbit_exceeds_limit and not size.clock_exceeds_limit
    assert strict.ephemeris_variance_at_epoch_query("G02", q(T), q(T)) == 0.0
    lenient = v.SsrCorrectedEphemeris(nav, store, correction_size_policy=v.SsrCorrectionSizePolicy.LENIENT)
    assert lenient.correction_size_refusal_at_epoch_query("G02", q(T), q(T)) is None
    assert lenient.position_clock_at_j2000_s("G02", T) is not None
    with pytest.raises(TypeError, match="No constructor defined for SsrCorrectionSize"):
        v.SsrCorrectionSize()


def test_regional_datum_needs_the_provider(nav):
    store = store_of(body_1060([(2, 66, 0, 0)], datum=1))
    assert v.SsrCorrectedEphemeris(nav, store).position_clock_at_j2000_s("G02", T) is None
    allowed = v.SsrFallbackPolicy(allow_regional_providers=[7])
    assert v.SsrCorrectedEphemeris(nav, store, allowed).position_clock_at_j2000_s("G02", T) is not None


def test_uncorrected_satellite_falls_back_by_policy(nav):
    store = store_of(body_1060([(2, 66, 0, 0)]))
    declining = v.SsrCorrectedEphemeris(nav, store)
    assert declining.position_clock_at_j2000_s("G01", T) is None
    assert declining.corrected_state_checked("G01", T) == (None, None)
    assert declining.ephemeris_variance_at_epoch_query("G01", q(T), q(T)) == 0.0
    # The transmit clock is the broadcast one, corrected or not.
    assert declining.transmit_epoch_clock_at_epoch_query("G01", q(T), q(T)) == \
        nav.transmit_epoch_clock_at_epoch_query("G01", q(T), q(T))
    served = v.SsrCorrectedEphemeris(nav, store, fall_back())
    state = served.selected_state_at_epoch_query("G01", q(T), q(T))
    plain = nav.selected_state_at_epoch_query("G01", q(T), q(T))
    fields = ("position_ecef_m", "clock_s", "group_delay_s", "degraded_reason")
    assert [getattr(state, f) for f in fields] == [getattr(plain, f) for f in fields]
    variance = served.ephemeris_variance_at_epoch_query("G01", q(T), q(T))
    assert variance == nav.ephemeris_variance_at_epoch_query("G01", q(T), q(T)) and variance > 0.0
    # A corrected satellite without a URA index: 0.15 m sigma.
    assert served.ephemeris_variance_at_epoch_query("G02", q(T), q(T)) == 0.0225


def test_later_ingestion_is_seen(nav):
    store = v.SsrCorrectionStore(v.OrbitReferencePoint.ANTENNA_PHASE_CENTER)
    source = v.SsrCorrectedEphemeris(nav, store)
    assert source.position_clock_at_j2000_s("G02", T) is None
    store.ingest_ssr(v.decode_ssr(body_1060([(2, 66, 0, 0)])), WEEK, TOW)
    assert source.position_clock_at_j2000_s("G02", T) is not None


def test_centre_of_mass_corrections(nav, antennas):
    body = body_1060([(2, 66, 0, 0)])
    apc, _ = v.SsrCorrectedEphemeris(nav, store_of(body)).position_clock_at_j2000_s("G02", T)
    com_store = store_of(body, point=v.OrbitReferencePoint.CENTER_OF_MASS)
    assert v.SsrCorrectedEphemeris(nav, com_store, fall_back()).position_clock_at_j2000_s("G02", T) is None
    assert v.SsrCorrectedEphemeris(nav, com_store, satellite_antennas=antennas).position_clock_at_j2000_s(
        "G02", T) is None
    source = v.SsrCorrectedEphemeris(nav, com_store, satellite_antennas=antennas,
                                     satellite_attitude=v.SsrSatelliteAttitude.NOMINAL_SUN_FIXED)
    (moved, _), degraded = source.corrected_state_checked("G02", T)
    assert degraded is None
    d = [a - b for a, b in zip(moved, apc)]
    r = math.hypot(*apc)
    assert sum(x * y for x, y in zip(d, apc)) / r == pytest.approx(-0.614, abs=1e-3)
    assert math.hypot(*d) == pytest.approx(0.614, abs=1e-3)
    state, degraded = source.corrected_state_at_epoch_query("G02", q(T), q(T))
    assert math.dist(state[0], moved) < 1e-6 and degraded is None


def test_arguments(nav):
    store = v.SsrCorrectionStore()
    assert v.SsrCorrectedEphemeris(nav, store, max_staleness_s=-0.0) is not None
    for bad in (-1e-300, math.nan, math.inf):
        with pytest.raises(ValueError, match="^max_staleness_s must be finite and non-negative$"):
            v.SsrCorrectedEphemeris(nav, store, max_staleness_s=bad)
    for name in ("ut1_validity", "correction_size_policy", "satellite_attitude"):
        with pytest.raises(TypeError, match=name):
            v.SsrCorrectedEphemeris(nav, store, **{name: None})
    with pytest.raises(TypeError):
        v.SsrCorrectedEphemeris(store, nav)
    with pytest.raises(TypeError):
        v.SsrFallbackPolicy(allow_regional_providers="7")
    with pytest.raises(OverflowError):
        v.SsrFallbackPolicy(allow_regional_providers=[65536])
    with pytest.raises(TypeError):
        v.SsrFallbackPolicy(on_missing_correction=1)
    assert repr(v.SsrFallbackPolicy(allow_regional_providers=[7, 7, 3])) == \
        "SsrFallbackPolicy(on_missing_correction=decline)"
    assert repr(fall_back()) == "SsrFallbackPolicy(on_missing_correction=fall_back_to_broadcast)"

    source = v.SsrCorrectedEphemeris(nav, store)
    with pytest.raises(ValueError, match='^invalid satellite_id "X99"'):
        source.position_clock_at_j2000_s("X99", T)
    with pytest.raises(ValueError, match="^invalid satellite token"):
        source.ephemeris_variance_at_epoch_query("X99", q(T), q(T))
    relativity = source.clock_relativity_for_state_at_epoch_query("G05", q(T), [1.0, 2.0, 3.0])
    assert relativity.kind == "not_applicable" and relativity.term_s is None
    with pytest.raises((TypeError, ValueError)):
        source.clock_relativity_for_state_at_epoch_query("G05", q(T), [1.0, 2.0])
    with pytest.raises(TypeError):
        source.clock_relativity_for_state_at_epoch_query("G05", T, [1.0, 2.0, 3.0])


def test_enumerations():
    assert v.MissingCorrectionAction.FALL_BACK_TO_BROADCAST == 1
    assert repr(v.SsrSatelliteAttitude.NOMINAL_SUN_FIXED) == "SsrSatelliteAttitude.NOMINAL_SUN_FIXED"
    assert int(v.SsrCorrectionSizePolicy.LENIENT) == 1
    with pytest.raises(TypeError):
        v.SsrCorrectionSizePolicy.STRICT < v.SsrCorrectionSizePolicy.LENIENT
    with pytest.raises(TypeError):
        hash(v.SsrSatelliteAttitude.UNAVAILABLE)
    assert v.MissingCorrectionAction.__doc__ == "Action taken when an SSR correction is missing."
