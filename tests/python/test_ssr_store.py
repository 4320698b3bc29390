"""SSR messages, the correction store and the RTCM ingestion functions."""

import math

import pytest

from veldrian import _veldrian as v

WEEK, TOW = 2200, 30270.0


@pytest.fixture(scope="module")
def igs_bytes(fixtures_dir):
    return (fixtures_dir / "rtcm3" / "pygpsdata-NTRIP-4076.log").read_bytes()


@pytest.fixture(scope="module")
def rtcm_bytes(fixtures_dir):
    return (fixtures_dir / "rtcm3" / "pygpsdata-RTCM3.log").read_bytes()


def frames(data):
    """The bodies of the CRC-valid frames of a clean capture, in order."""
    out, at = [], 0
    while at + 3 <= len(data):
        assert data[at] == 0xD3
        length = ((data[at + 1] & 0x03) << 8) | data[at + 2]
        out.append(data[at + 3 : at + 3 + length])
        at += length + 6
    return out


def test_igs_capture_fills_the_store(igs_bytes):
    ingest = v.ssr_store_from_rtcm(igs_bytes, WEEK, TOW)
    assert ingest.is_complete
    assert ingest.ingest_refusals == []
    store = ingest.store
    assert ingest.store is store
    g02 = store.orbit("G02")
    assert g02.iode == 68
    assert (g02.radial_m, g02.along_m, g02.cross_m) == pytest.approx((0.4242, -0.9264, 0.0616), abs=1e-12)
    assert g02.transmitted_epoch_j2000_s == 699827070.0
    assert g02.ref_epoch_j2000_s - g02.transmitted_epoch_j2000_s == 2.5
    assert g02.reference_point == v.OrbitReferencePoint.ANTENNA_PHASE_CENTER
    assert g02.nav_message == "igs_ssr"
    assert repr(g02.solution).startswith("SsrSolution(source=igs_ssr,")
    assert g02.solution == g02.solution and g02.solution is not g02.solution
    assert store.clock("G02").c0_m == pytest.approx(-0.1775, abs=1e-12)
    assert store.orbit("C06").iode == 160
    assert store.orbit("R01").iode == 45
    assert store.orbit("G01") is None
    assert store.code_bias("G02", "1C") == pytest.approx(-3.32)
    assert store.code_bias("G02", "C1C") == store.code_bias("G02", 0, v.SsrSource.IGS_SSR)
    assert store.code_bias("G02", 11, v.SsrSource.IGS_SSR) == pytest.approx(-6.37)
    assert store.code_bias("E02", "5Q") == pytest.approx(-0.44)
    assert store.phase_bias("G02", "1C") is None

    com = v.ssr_store_from_rtcm(igs_bytes, WEEK, TOW, reference_point=v.OrbitReferencePoint.CENTER_OF_MASS)
    assert com.store.orbit("G02").reference_point == v.OrbitReferencePoint.CENTER_OF_MASS
    strict = v.ssr_store_from_rtcm_strict(igs_bytes, WEEK, TOW)
    assert strict.orbit("G02").radial_m == g02.radial_m


def test_cut_capture(igs_bytes):
    cut = igs_bytes[:-10]
    ingest = v.ssr_store_from_rtcm(cut, WEEK, TOW)
    assert ingest.trailing_partial_frame_len == 235
    assert ingest.diagnostics.resync_bytes == 235
    assert ingest.diagnostics.crc_failures == 0
    assert not ingest.is_complete
    with pytest.raises(v.RtcmParseError, match=r"^SSR ingest failed: parse error: RTCM input has 235 bytes outside "
                       r"CRC-valid frames \(0 CRC-24Q failures, 235 bytes from an unfinished frame at the end\)$"):
        v.ssr_store_from_rtcm_strict(cut, WEEK, TOW)


def test_rtcm_capture(rtcm_bytes):
    ingest = v.ssr_store_from_rtcm(rtcm_bytes, WEEK, TOW)
    assert ingest.diagnostics.resync_bytes == 222
    assert ingest.store.orbit("G01").iode == 99
    assert ingest.store.orbit("G01").radial_m == pytest.approx(1.0403, abs=1e-12)
    assert ingest.store.code_bias("G01", 10, v.SsrSource.RTCM_SSR) == pytest.approx(0.62)
    assert ingest.store.code_bias("G01", "2P") == pytest.approx(0.62)
    with pytest.raises(v.RtcmParseError, match="^SSR ingest failed: "):
        v.ssr_store_from_rtcm_strict(rtcm_bytes, WEEK, TOW)


def test_empty_input():
    ingest = v.ssr_store_from_rtcm(b"", WEEK, TOW)
    assert ingest.is_complete and ingest.trailing_partial_frame_len == 0
    assert v.ssr_store_from_rtcm_strict(b"", WEEK, TOW).orbit("G01") is None


def test_decode_and_ingest_message_by_message(igs_bytes):
    store = v.SsrCorrectionStore(v.OrbitReferencePoint.ANTENNA_PHASE_CENTER)
    kinds = set()
    for body in frames(igs_bytes):
        number = (body[0] << 4) | (body[1] >> 4)
        if number != 4076:
            continue
        try:
            message = v.decode_ssr(bytes(body))
        except v.RtcmParseError:
            continue  # the VTEC subtype is not an SSR correction message
        assert message.encode() == bytes(body)
        kinds.add(message.kind_label)
        store.ingest_ssr(message, WEEK, TOW)
    assert {"combined_orbit_clock", "code_bias"} <= kinds
    whole = v.ssr_store_from_rtcm(igs_bytes, WEEK, TOW).store
    for sat in ("G02", "C06", "R01", "E02"):
        assert repr(store.orbit(sat)) == repr(whole.orbit(sat))
        assert repr(store.clock(sat)) == repr(whole.clock(sat))


def test_store_arguments():
    store = v.SsrCorrectionStore()
    assert store.orbit("G01") is None and store.clock("G01") is None and store.ura_index("G01") is None
    with pytest.raises(ValueError, match='invalid satellite_id "X01"'):
        store.orbit("X01")
    with pytest.raises(TypeError):
        store.orbit(1)


@pytest.mark.parametrize(
    ("signal", "source", "message"),
    [
        ("1C", v.SsrSource.RTCM_SSR, "source applies only to a raw integer signal index"),
        (0, None, "a raw signal index needs source"),
        (256, v.SsrSource.RTCM_SSR, r"0\.\.=255"),
        (-1, v.SsrSource.RTCM_SSR, r"0\.\.=255"),
        (1.5, v.SsrSource.RTCM_SSR, r"0\.\.=255"),
        ("c1c", None, 'signal "c1c" is not a RINEX 3 band and attribute'),
    ],
)
def test_bias_signal_errors(signal, source, message):
    with pytest.raises(ValueError, match=message):
        v.SsrCorrectionStore().code_bias("G01", signal, source)


def test_bias_source_must_be_an_enum():
    with pytest.raises(TypeError):
        v.SsrCorrectionStore().phase_bias("G01", 0, 0)


def test_ingest_errors(igs_bytes, rtcm_bytes):
    body = next(b for b in frames(igs_bytes) if ((b[0] << 4) | (b[1] >> 4)) == 4076)
    message = v.decode_ssr(bytes(body))
    store = v.SsrCorrectionStore()
    with pytest.raises(v.RtcmParseError, match="not a TAI one"):
        store.ingest_ssr(message, WEEK, TOW, v.TimeScale.TAI)
    assert store.orbit("G02") is None
    with pytest.raises(ValueError, match="^invalid time model tow_s: must be finite$"):
        store.ingest_ssr(message, WEEK, math.nan)
    with pytest.raises(OverflowError):
        v.ssr_store_from_rtcm(igs_bytes, -1, TOW)
    with pytest.raises(ValueError, match="must be finite"):
        v.ssr_store_from_rtcm(igs_bytes, WEEK, math.inf)
    assert v.ssr_store_from_rtcm(igs_bytes, 2**32 - 1, 1e300).ingest_refusals == []
    with pytest.raises(TypeError):
        v.decode_ssr(bytes(body), policy=None)
    with pytest.raises(TypeError):
        v.decode_ssr(bytearray(body))
    with pytest.raises(TypeError):
        message.encode(policy=None)
    with pytest.raises(TypeError):
        v.ssr_store_from_rtcm(igs_bytes, WEEK, TOW, reference_point=None)
    # Every message of a mixed capture: MSM and ephemerides are ignored, SSR applied.
    for m in v.decode_rtcm_stream(rtcm_bytes).messages:
        store.ingest(m, WEEK, TOW)
    assert store.orbit("G01").iode == 99


def test_enumerations():
    assert int(v.SsrKind.HIGH_RATE_CLOCK) == 6
    assert v.SsrSource.IGS_SSR == 2 and v.SsrSource.IGS_SSR != "igs_ssr"
    assert v.SsrSource.GALILEO_HAS.label == "galileo_has"
    assert repr(v.SsrKind.COMBINED_ORBIT_CLOCK) == "SsrKind.COMBINED_ORBIT_CLOCK"
    assert int(v.OrbitReferencePoint.CENTER_OF_MASS) == 1
    with pytest.raises(TypeError):
        v.SsrKind.ORBIT < v.SsrKind.CLOCK
    with pytest.raises(TypeError):
        hash(v.SsrKind.URA)


def test_lenient_decode_keeps_a_cut_body(rtcm_bytes):
    at = 1603
    length = ((rtcm_bytes[at + 1] & 0x03) << 8) | rtcm_bytes[at + 2]
    cut = rtcm_bytes[at + 3 : at + 3 + length][:100]
    message = v.decode_ssr_message(cut, v.RtcmPolicy.LENIENT)
    assert (message.message_number, message.provider_id, message.solution_id) == (1060, 3, 1)
    assert message.orbit_record_count == message.clock_record_count == 3
    assert len(message.padding_bits) == 117
    assert message.encode(v.RtcmPolicy.LENIENT) == cut
    with pytest.raises(v.RtcmParseError):
        v.decode_ssr(cut)
