"""SSR messages, the correction store and the RTCM ingestion functions."""

import math

import pytest

from test_rtcm_ssr import orbit_fields, ssr_header, vtec_body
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
    assert ingest.diagnostics.unread_spans == [(len(cut) - 235, 235)]
    assert not ingest.is_complete
    with pytest.raises(v.RtcmParseError, match=r"^SSR ingest failed: parse error: RTCM input has 235 bytes outside "
                       r"CRC-valid frames \(0 CRC-24Q failures, 235 bytes from an unfinished frame at the end\), "
                       rf"the first at offset {len(cut) - 235}$"):
        v.ssr_store_from_rtcm_strict(cut, WEEK, TOW)


def test_rtcm_capture(rtcm_bytes):
    ingest = v.ssr_store_from_rtcm(rtcm_bytes, WEEK, TOW)
    assert ingest.diagnostics.resync_bytes == 222
    assert [(rtcm_bytes[at], (rtcm_bytes[at + 3] << 4) | (rtcm_bytes[at + 4] >> 4)) for at in (1404, 1603)] == [
        (0xD3, 1059), (0xD3, 1060)]
    departures = [d.message for d in ingest.diagnostics.departures]
    assert [int(text.split()[1]) for text in departures] == [1077, 1087, 1127]
    assert ingest.ingest_refusals == [] and not ingest.is_complete
    solution = ingest.store.orbit("G01").solution
    assert (solution.source, solution.provider_id, solution.solution_id) == (v.SsrSource.RTCM_SSR, 3, 1)
    assert ingest.store.orbit("G01").iode == 99
    assert ingest.store.orbit("G01").radial_m == pytest.approx(1.0403, abs=1e-12)
    assert ingest.store.code_bias("G01", 10, v.SsrSource.RTCM_SSR) == pytest.approx(0.62)
    assert ingest.store.code_bias("G01", "2P") == pytest.approx(0.62)
    with pytest.raises(v.RtcmParseError, match=r"^SSR ingest failed: parse error: RTCM frame at byte 145 \(message "
                       r"1077\) was not decoded: "):
        v.ssr_store_from_rtcm_strict(rtcm_bytes, WEEK, TOW)


@pytest.mark.parametrize("number", [1057, 1058, 1061, 1062, 1063, 1064, 1067, 1068])
def test_header_only_reference_vectors(fixtures_dir, number):
    frame = (fixtures_dir / "rtcm3" / "vectors-rtcm-rs" / f"msg{number}_2.rtcm").read_bytes()
    body = frame[3:-3]
    message = v.decode_ssr(body)
    assert (message.message_number, message.satellite_count, message.orbit_record_count,
            message.clock_record_count, message.ura_record_count) == (number, 0, 0, 0, 0)
    if number == 1064:
        assert message.epoch_time_s == 99727
    assert message.encode() == body
    store = v.SsrCorrectionStore()
    store.ingest_ssr(message, WEEK, TOW)
    ingest = v.ssr_store_from_rtcm(frame, WEEK, TOW)
    assert ingest.is_complete
    for sat in ("G01", "R01", "E01", "C01", "J01", "S20"):
        assert store.orbit(sat) is None and store.clock(sat) is None and store.ura_index(sat) is None
        assert ingest.store.orbit(sat) is None and ingest.store.clock(sat) is None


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


def test_packed_bodies_reach_their_store_parts():
    """Clock, high-rate clock, URA, phase bias, RTCM QZSS and SBAS bodies and a
    1264 VTEC model, packed bit by bit, ingested through the Python store."""
    store = v.SsrCorrectionStore(v.OrbitReferencePoint.ANTENNA_PHASE_CENTER)
    bodies = [
        ssr_header(1058).put(3, 6).put(-2500, 22).put(150, 21).put(0, 27).body(),
        ssr_header(1062).put(3, 6).put(50, 22).body(),
        ssr_header(1061).put(3, 6).put(9, 6).body(),
        ssr_header(1265, phase_flags=(1, 0)).put(5, 6).put(1, 5).put(300, 9).put(0, 8)
        .put(0, 5).put(1, 1).put(2, 2).put(9, 4).put(2500, 20).body(),
        ssr_header(1247).put(9, 4).put(-10, 22).put(0, 21).put(0, 27).body(),
        orbit_fields(ssr_header(1252, datum=1), 33, 6, 300, 9, crc=0xABCDEF).body(),
    ]
    for body in bodies:
        store.ingest_ssr(v.decode_ssr(body), WEEK, TOW)
    store.ingest(v.decode_rtcm_message(vtec_body([(45, 2, 1)])), WEEK, TOW)
    clock = store.clock("G03")
    assert repr(clock) == "SsrClockCorrection(iod_ssr=7, c0_m=-0.250000, c1_m_s=1.500000e-4, c2_m_s2=0.000000e0)"
    assert clock.high_rate.c0_m == pytest.approx(0.005)
    assert clock.high_rate.iod_ssr == clock.iod_ssr == 7
    # The epoch 1234 s into the receiver's week, its 30 s interval centred.
    start = WEEK * 604800 - 630763200
    assert clock.transmitted_epoch_j2000_s == start + 1234
    assert clock.ref_epoch_j2000_s == start + 1234 + 15
    assert clock.high_rate.ref_epoch_j2000_s == start + 1234
    assert store.ura_index("G03") == 9
    assert store.phase_bias("G05", "L1C") == pytest.approx(0.25)
    assert store.phase_bias("G05", 0, v.SsrSource.RTCM_SSR) == store.phase_bias("G05", "1C")
    assert store.code_bias("G05", "1C") is None
    assert store.clock("J09").c0_m == pytest.approx(-0.001)
    sbas = store.orbit("S52")
    assert (sbas.iode, sbas.crs_regional, sbas.nav_message) == (300, True, "rtcm")
    assert sbas.solution == store.clock("G03").solution
