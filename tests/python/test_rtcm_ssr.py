"""RtcmSsrMessage and the SSR VTEC classes: the records of real and
synthesized SSR and IGS SSR messages, short bodies under both policies, the
VTEC model and its evaluation, and every message writing back bit for bit."""

import math
import re

import pytest

RECEIVER = (-2703115.0, -4291767.0, 3854247.0)
SATELLITE = (-12e6, -20e6, 12e6)
L2_HZ = 1227.6e6


class Bits:
    """An MSB-first bit string; signed values are written two's complement."""

    def __init__(self):
        self.bits = []

    def put(self, value, width):
        value &= (1 << width) - 1
        self.bits.extend((value >> (width - 1 - i)) & 1 for i in range(width))
        return self

    def body(self, extra_zeros=None):
        """The bytes, zero-filled to a byte (or with exactly `extra_zeros` after)."""
        bits = list(self.bits)
        fill = (-len(bits)) % 8 if extra_zeros is None else extra_zeros
        bits += [0] * fill
        bits += [0] * ((-len(bits)) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def ssr_header(number, epoch_bits=20, datum=None, phase_flags=None, count=1, igs=None):
    b = Bits().put(number, 12)
    if igs is not None:
        b.put(igs[0], 3).put(igs[1], 8)
    b.put(1234, epoch_bits).put(5, 4).put(1, 1)
    if datum is not None and igs is None:
        b.put(datum, 1)
    b.put(7, 4).put(512, 16).put(3, 4)
    if datum is not None and igs is not None:
        b.put(datum, 1)
    if phase_flags is not None:
        b.put(phase_flags[0], 1).put(phase_flags[1], 1)
    return b.put(count, 6)


def orbit_fields(b, satellite, id_bits, iod, iod_bits, crc=None):
    b.put(satellite, id_bits).put(iod, iod_bits)
    if crc is not None:
        b.put(crc, 24)
    return b.put(-1, 22).put(2, 20).put(-3, 20).put(4, 21).put(-5, 19).put(6, 19)


def vtec_body(layers, number=1264, version=None, trailing_zeros=None):
    """A VTEC body: `layers` holds (height, degree, order) with coefficients
    counted by the rule for that degree and order."""
    b = Bits().put(number, 12)
    if number == 4076:
        b.put(version, 3).put(201, 8)
    b.put(30300, 20).put(1, 4).put(0, 1).put(2, 4).put(77, 16).put(1, 4).put(9, 9).put(len(layers) - 1, 2)
    for height, degree, order in layers:
        b.put(height, 8).put(degree - 1, 4).put(order - 1, 4)
        cosine = sum(max(0, degree + 1 - m) for m in range(order + 1))
        sine = sum(max(0, degree + 1 - m) for m in range(1, order + 1))
        for k in range(cosine + sine):
            b.put(40 - k, 16)
    return b.body(trailing_zeros)


def read(fixtures_dir, name):
    return (fixtures_dir / "rtcm3" / name).read_bytes()


@pytest.fixture(scope="module")
def igs_stream(vd, fixtures_dir):
    return vd.decode_rtcm(read(fixtures_dir, "pygpsdata-NTRIP-4076.log"))


@pytest.fixture(scope="module")
def igs_vtec(igs_stream):
    return next(m.ssr_vtec for m in igs_stream if m.kind == "ssr_vtec")


@pytest.mark.parametrize("cls", ["RtcmSsrMessage", "RtcmSsrVtecMessage", "RtcmSsrVtecLayer",
                                 "RtcmSsrVtecEvaluation", "RtcmSsrVtecLayerEvaluation"])
def test_the_ssr_classes_come_only_from_decoding(vd, cls):
    with pytest.raises(TypeError, match=f"No constructor defined for {cls}"):
        getattr(vd, cls)()


def test_the_igs_ssr_capture_reads_every_record(vd, igs_stream):
    assert [m.message_number for m in igs_stream] == [4076] * 11
    combined = [m.ssr for m in igs_stream[:4]]
    assert [s.igs_ssr_subtype() for s in combined] == [23, 43, 63, 103]
    assert [s.kind for s in combined] == ["combined_orbit_clock"] * 4
    assert [s.system for s in combined] == [vd.GnssSystem.GPS, vd.GnssSystem.GLONASS, vd.GnssSystem.GALILEO,
                                            vd.GnssSystem.BEIDOU]
    assert [(len(s.orbit), len(s.clock), s.header[9]) for s in combined] == [(28, 28, 28), (15, 15, 15),
                                                                            (22, 22, 22), (28, 28, 28)]
    assert [len(s.padding_bits) for s in combined] == [5, 6, 3, 5]
    assert not any(any(s.padding_bits) for s in combined)
    first = combined[0]
    assert first.igs_ssr_version == 3
    assert first.orbit[0] == (2, 68, None, -4242, 2316, -154, -125, -99, -49)
    assert first.clock[0] == (2, -1775, 0, 0)
    assert [o[0] for o in first.orbit] == [c[0] for c in first.clock]
    biases = [m.ssr for m in igs_stream[5:]]
    assert [s.igs_ssr_subtype() for s in biases] == [65, 25, 45, 65, 25, 45]
    assert all(s.kind == "code_bias" and len(s.code_bias) == s.header[9] for s in biases)
    assert all(s.orbit == s.clock == s.phase_bias == s.ura == [] for s in biases)


def test_the_igs_vtec_model_reads_its_layer(igs_vtec):
    assert (igs_vtec.message_number, igs_vtec.igs_ssr_version, igs_vtec.trailing_bits) == (4076, 3, [])
    [layer] = igs_vtec.layers
    assert (layer.height, layer.degree, layer.order, len(layer.cosine), len(layer.sine)) == (45, 12, 12, 91, 78)
    assert igs_vtec.layers[0] is not igs_vtec.layers[0]


def test_the_igs_vtec_model_evaluates_the_path(igs_vtec):
    e = igs_vtec.evaluate(RECEIVER, SATELLITE, 3600.0, L2_HZ)
    [layer] = e.layers
    assert layer.vtec_tecu == pytest.approx(53.32, abs=0.005)
    assert e.stec_tecu == pytest.approx(54.588, abs=0.0005)
    assert layer.stec_tecu == e.stec_tecu
    assert layer.mapping_factor == pytest.approx(e.stec_tecu / layer.vtec_tecu)
    # The mapping of a 450 km shell at 76.7 degrees elevation.
    shell, rho = 6370e3 + 450e3, math.dist(RECEIVER, (0, 0, 0))
    elevation = math.radians(76.7)
    assert layer.mapping_factor == pytest.approx(1 / math.sqrt(1 - (rho / shell * math.cos(elevation)) ** 2),
                                                 abs=5e-4)
    assert e.pseudorange_delay_m == pytest.approx(14.60, abs=0.005)
    assert e.pseudorange_delay_m == pytest.approx(40.3e16 * e.stec_tecu / L2_HZ**2)
    assert e.phase_range_advance_m == -e.pseudorange_delay_m
    assert 0 <= layer.sun_fixed_longitude_rad < 2 * math.pi
    assert -math.pi / 2 < layer.pierce_latitude_rad < math.pi / 2


def test_the_rtcm_capture_reads_its_two_ssr_messages(vd, fixtures_dir):
    messages = vd.decode_rtcm_stream(read(fixtures_dir, "pygpsdata-RTCM3.log")).messages
    ssr = {m.message_number: m.ssr for m in messages if m.kind == "ssr"}
    biases, combined = ssr[1059], ssr[1060]
    assert (biases.kind, len(biases.code_bias), biases.igs_ssr_subtype(), biases.igs_ssr_version) == (
        "code_bias", 30, None, None)
    assert (combined.kind, len(combined.orbit), len(combined.clock)) == ("combined_orbit_clock", 30, 30)
    # The datum flag sits before IOD SSR in RTCM SSR.
    assert combined.header[6] is False and biases.header[6] is None
    assert combined.orbit[0][:4] == (1, 99, None, -10403)
    assert combined.clock[0][:2] == (1, 1572)


def test_the_ssr_vectors_read_their_headers(vd, fixtures_dir):
    folder = fixtures_dir / "rtcm3" / "vectors-rtcm-rs"
    for number in (1057, 1058, 1061, 1062, 1063, 1064, 1067, 1068):
        [message] = vd.decode_rtcm((folder / f"msg{number}_2.rtcm").read_bytes())
        ssr = message.ssr
        expected = [int(v) for v in re.findall(r"\w+: (\d+),", (folder / f"msg{number}_2.txt").read_text())]
        h = ssr.header
        # The reference lists the datum flag where RTCM SSR carries it.
        wire = [h[0], h[1], h[2], h[6], h[3], h[4], h[5]]
        header = [int(v) for v in wire if v is not None]
        assert header == expected, number
        assert ssr.header[9] == 0 and (ssr.orbit, ssr.clock, ssr.ura) == ([], [], [])
        assert message.to_frame() == (folder / f"msg{number}_2.rtcm").read_bytes()
    glonass = vd.decode_rtcm((folder / "msg1063_2.rtcm").read_bytes())[0].ssr
    assert glonass.header[0] == 71670 and glonass.header[6] is True


def test_every_captured_message_writes_back_bit_for_bit(vd, fixtures_dir):
    for name in ("pygpsdata-NTRIP-4076.log", "pygpsdata-RTCM3.log"):
        for message in vd.decode_rtcm_stream(read(fixtures_dir, name)).messages:
            if message.kind in ("ssr", "ssr_vtec"):
                assert vd.decode_rtcm(message.to_frame())[0].encode() == message.encode()
                body = message.encode()
                assert vd.decode_rtcm_message(body).encode() == body


@pytest.mark.parametrize(
    "body, kind, system, records",
    [
        # An RTCM SBAS orbit: 9-bit IOD and a 24-bit IOD CRC.
        (orbit_fields(ssr_header(1252, datum=1), 33, 6, 300, 9, crc=0xABCDEF).body(), "orbit", "SBAS",
         {"orbit": [(33, 300, 0xABCDEF, -1, 2, -3, 4, -5, 6)]}),
        # An IGS SBAS orbit (subtype 121): 8-bit IOD and no IOD CRC.
        (orbit_fields(ssr_header(4076, datum=0, igs=(1, 121)), 33, 6, 200, 8).body(), "orbit", "SBAS",
         {"orbit": [(33, 200, None, -1, 2, -3, 4, -5, 6)]}),
        # BeiDou carries an 18-bit IOD.
        (orbit_fields(ssr_header(1258, datum=1), 7, 6, 200000, 18).body(), "orbit", "BEIDOU",
         {"orbit": [(7, 200000, None, -1, 2, -3, 4, -5, 6)]}),
        # GLONASS: 17-bit epoch, 5-bit satellite ids.
        (ssr_header(1064, epoch_bits=17).put(24, 5).put(-7, 22).put(8, 21).put(-9, 27).body(), "clock",
         "GLONASS", {"clock": [(24, -7, 8, -9)]}),
        # RTCM QZSS uses 4-bit ids, IGS QZSS (subtype 82) 6-bit ones.
        (ssr_header(1247).put(9, 4).put(1, 22).put(2, 21).put(3, 27).body(), "clock", "QZSS",
         {"clock": [(9, 1, 2, 3)]}),
        (ssr_header(4076, igs=(2, 82)).put(40, 6).put(1, 22).put(2, 21).put(3, 27).body(), "clock", "QZSS",
         {"clock": [(40, 1, 2, 3)]}),
        # High-rate clock: one 22-bit value into C0.
        (ssr_header(1062, count=2).put(3, 6).put(-100, 22).put(4, 6).put(100, 22).body(), "high_rate_clock",
         "GPS", {"clock": [(3, -100, 0, 0), (4, 100, 0, 0)]}),
        # URA, and the IGS SBAS URA subtype 127.
        (ssr_header(1061).put(12, 6).put(63, 6).body(), "ura", "GPS", {"ura": [(12, 63)]}),
        (ssr_header(4076, igs=(1, 127)).put(12, 6).put(1, 6).body(), "ura", "SBAS", {"ura": [(12, 1)]}),
        # Phase biases: yaw rate 0xFF reads -1, an all-ones 20-bit bias -1.
        (ssr_header(1265, phase_flags=(1, 0)).put(5, 6).put(2, 5).put(300, 9).put(0xFF, 8)
         .put(2, 5).put(1, 1).put(2, 2).put(9, 4).put(0xFFFFF, 20)
         .put(11, 5).put(0, 1).put(0, 2).put(0, 4).put(0x80000, 20).body(), "phase_bias", "GPS",
         {"phase_bias": [(5, 300, -1, [(2, 1, 2, 9, -1), (11, 0, 0, 0, -524288)])]}),
        # A code bias record with no biases is the id and the count alone.
        (ssr_header(1242, count=2).put(3, 6).put(0, 5).put(4, 6).put(1, 5).put(6, 5).put(-8192, 14).body(),
         "code_bias", "GALILEO", {"code_bias": [(3, []), (4, [(6, -8192)])]}),
    ],
)
def test_synthesized_records_read_with_their_layouts(vd, body, kind, system, records):
    message = vd.decode_rtcm_message(body)
    ssr = message.ssr
    assert (message.kind, ssr.kind, ssr.system) == ("ssr", kind, getattr(vd.GnssSystem, system))
    for name in ("orbit", "clock", "code_bias", "phase_bias", "ura"):
        assert getattr(ssr, name) == records.get(name, []), name
    assert message.encode() == body


@pytest.mark.parametrize(
    "body, header",
    [
        (ssr_header(1057, datum=1, count=0).body(), (1234, 5, True, 7, 512, 3, True, None, None, 0)),
        (ssr_header(1063, epoch_bits=17, datum=0, count=0).body(), (1234, 5, True, 7, 512, 3, False, None, None, 0)),
        (ssr_header(1266, epoch_bits=17, phase_flags=(0, 1), count=0).body(),
         (1234, 5, True, 7, 512, 3, None, False, True, 0)),
        (ssr_header(4076, igs=(1, 22), count=0).body(), (1234, 5, True, 7, 512, 3, None, None, None, 0)),
    ],
)
def test_the_header_holds_the_flags_its_kind_carries(vd, body, header):
    ssr = vd.decode_rtcm_message(body).ssr
    assert ssr.header == header
    assert ssr.header is not ssr.header


def test_igs_subtypes_name_their_base_and_kind(vd):
    clock = vd.decode_rtcm_message(ssr_header(4076, igs=(1, 22), count=0).body()).ssr
    assert (clock.igs_ssr_subtype(), clock.igs_ssr_version, clock.kind) == (22, 1, "clock")
    rtcm_clock = vd.decode_rtcm_message(ssr_header(1058, count=0).body()).ssr
    assert (rtcm_clock.igs_ssr_subtype(), rtcm_clock.igs_ssr_version) == (None, None)
    # Subtype 28 is no satellite correction: held as it came.
    held = vd.decode_rtcm_message(ssr_header(4076, igs=(1, 28), count=0).body())
    assert held.kind == "unsupported"


def short_code_biases():
    """A GPS code-bias body declaring 3 satellites and ending inside the
    second satellite's second bias (after its signal id)."""
    b = ssr_header(1059, count=3)
    b.put(1, 6).put(2, 5).put(0, 5).put(10, 14).put(1, 5).put(-10, 14)
    b.put(2, 6).put(2, 5).put(0, 5).put(20, 14).put(3, 5)
    return b


def test_a_short_record_list_is_kept_lenient_and_refused_strict(vd):
    b = short_code_biases()
    body = b.body()
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body)
    remaining = len(body) * 8 - len(b.bits)
    assert str(caught.value) == f"parse error: RTCM body truncated: need 14 more bits, {remaining} remain"
    message, departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    ssr = message.ssr
    assert ssr.code_bias == [(1, [(0, 10), (1, -10)])]
    assert ssr.header[9] == 3
    assert [(d.kind, d.message) for d in departures] == [
        ("ssr_records_short", "RTCM SSR 1059 header counts 3 satellites, and the body holds 1 complete records")]
    # The padding is the cut record's bits and the fill after them.
    assert len(ssr.padding_bits) == len(body) * 8 - (67 + 49)
    assert message.encode(vd.RtcmPolicy.LENIENT) == body
    assert message.encode_with_policy(vd.RtcmPolicy.LENIENT)[1][0].kind == "ssr_records_short"


def test_a_combined_record_cut_inside_c2_loses_the_whole_pair(vd):
    b = ssr_header(1060, datum=0, count=2)
    orbit_fields(b, 1, 6, 10, 8).put(5, 22).put(6, 21).put(7, 27)
    orbit_fields(b, 2, 6, 11, 8).put(5, 22).put(6, 21).put(7, 10)
    message, _ = vd.decode_rtcm_message_with_policy(b.body(), vd.RtcmPolicy.LENIENT)
    assert [o[0] for o in message.ssr.orbit] == [1]
    assert message.ssr.clock == [(1, 5, 6, 7)]


@pytest.mark.parametrize("zeros, departs", [(None, False), (9, True)])
def test_bits_after_the_last_record(vd, zeros, departs):
    # 79 bits of header and record: the byte fill is one bit.
    b = ssr_header(1061).put(12, 6).put(63, 6)
    body = b.body(extra_zeros=zeros)
    kept = len(body) * 8 - len(b.bits)
    if departs:
        with pytest.raises(vd.RtcmParseError, match=f"RTCM 1061 carries {kept} bits after its last field"):
            vd.decode_rtcm_message(body)
    message, departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    assert [d.kind for d in departures] == (["trailing_bits"] if departs else [])
    assert message.ssr.padding_bits == [False] * kept
    assert message.encode(vd.RtcmPolicy.LENIENT) == body


def test_an_rtcm_vtec_message_with_two_layers(vd):
    body = vtec_body([(45, 2, 1), (60, 4, 2)])
    message = vd.decode_rtcm_message(body)
    v = message.ssr_vtec
    assert (message.kind, v.message_number, v.igs_ssr_version) == ("ssr_vtec", 1264, None)
    assert (v.epoch_time_s, v.update_interval, v.multiple_message, v.iod_ssr, v.provider_id, v.solution_id,
            v.quality_indicator) == (30300, 1, False, 2, 77, 1, 9)
    assert [(len(l.cosine), len(l.sine)) for l in v.layers] == [(5, 2), (12, 7)]
    assert v.layers[0].cosine[:3] == [40, 39, 38] and v.layers[0].sine == [35, 34]
    assert message.encode() == body
    e = v.evaluate(RECEIVER, SATELLITE, 3600.0, L2_HZ)
    assert len(e.layers) == 2
    assert e.stec_tecu == pytest.approx(sum(layer.stec_tecu for layer in e.layers))


def test_an_igs_vtec_message_reads_its_header_after_the_subtype(vd):
    body = vtec_body([(45, 2, 1)], number=4076, version=1)
    v = vd.decode_rtcm_message(body).ssr_vtec
    assert (v.igs_ssr_version, v.epoch_time_s, v.provider_id) == (1, 30300, 77)
    assert v.layers[0].cosine == vd.decode_rtcm_message(vtec_body([(45, 2, 1)])).ssr_vtec.layers[0].cosine


def test_an_order_above_the_degree_is_a_departure(vd):
    body = vtec_body([(45, 2, 4)])
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body)
    assert str(caught.value) == ("parse error: RTCM 1264 VTEC layer 0 order 4 exceeds degree 2 "
                                 "(refused under the strict policy)")
    message, departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    layer = message.ssr_vtec.layers[0]
    assert (len(layer.cosine), len(layer.sine)) == (6, 3)
    assert [d.kind for d in departures] == ["order_exceeds_degree"]
    assert message.encode(vd.RtcmPolicy.LENIENT) == body
    with pytest.raises(vd.RtcmConversionError) as refused:
        message.ssr_vtec.evaluate(RECEIVER, SATELLITE, 3600.0, L2_HZ)
    assert refused.value.details["problem"] == "layer_degree_order"


def test_a_vtec_body_cut_inside_a_coefficient_fails_under_both_policies(vd):
    body = vtec_body([(45, 2, 1)])[:-1]
    for policy in (vd.RtcmPolicy.STRICT, vd.RtcmPolicy.LENIENT):
        with pytest.raises(vd.RtcmParseError, match="need 16 more bits, 8 remain"):
            vd.decode_rtcm_message(body, policy)


@pytest.mark.parametrize("zeros, departs", [(None, False), (9, True)])
def test_bits_after_the_last_vtec_layer(vd, zeros, departs):
    # Every VTEC layout ends on a byte boundary: nine zero bits fill two bytes.
    body = vtec_body([(45, 2, 1)], trailing_zeros=zeros)
    if departs:
        with pytest.raises(vd.RtcmParseError, match="carries 16 bits after its last field"):
            vd.decode_rtcm_message(body)
    message, _ = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    assert len(message.ssr_vtec.trailing_bits) == (16 if departs else 0)
    assert message.encode(vd.RtcmPolicy.LENIENT) == body


def test_a_4076_body_without_a_subtype_is_truncated(vd):
    with pytest.raises(vd.RtcmParseError, match=r"need 8 more bits, 1 remain$"):
        vd.decode_rtcm_message(b"\xfe\xc0")


@pytest.mark.parametrize("degree, order, counts", [(0, 0, (1, 0)), (1, 1, (3, 1)), (2, 4, (6, 3)),
                                                   (4, 2, (12, 7)), (16, 16, (153, 136))])
def test_coefficient_counts(vd, degree, order, counts):
    assert vd.RtcmSsrVtecLayer.coefficient_counts(degree, order) == counts


def test_coefficient_counts_take_bytes(vd):
    with pytest.raises((OverflowError, TypeError, ValueError)):
        vd.RtcmSsrVtecLayer.coefficient_counts(256, 1)


@pytest.mark.parametrize(
    "args, problem, text",
    [
        ((RECEIVER, SATELLITE, 86400.0, L2_HZ), "computation_time",
         "computation time is not finite GPS seconds in [0, 86400)"),
        ((RECEIVER, SATELLITE, 3600.0, math.nan), "frequency", "frequency is not finite and positive"),
        (((math.inf, 0.0, 0.0), SATELLITE, 3600.0, L2_HZ), "non_finite_coordinates",
         "receiver or satellite coordinates are not finite"),
        ((RECEIVER, tuple(-x for x in SATELLITE), 3600.0, L2_HZ), "below_horizon",
         "satellite is below the local horizon"),
        (((6.9e6, 0.0, 0.0), (26e6, 0.0, 0.0), 3600.0, L2_HZ), "shell_not_above_receiver",
         "layer 0 shell is not above the receiver"),
    ],
)
def test_evaluation_refusals_are_conversion_errors(vd, igs_vtec, args, problem, text):
    with pytest.raises(vd.RtcmConversionError) as caught:
        igs_vtec.evaluate(*args)
    assert str(caught.value) == "RTCM SSR VTEC evaluation cannot proceed: " + text
    assert caught.value.kind == "vtec_evaluation"
    assert caught.value.details["problem"] == problem


def test_evaluation_arguments(vd, igs_vtec):
    by_keyword = igs_vtec.evaluate(receiver_ecef_m=list(RECEIVER), satellite_transmit_ecef_m=SATELLITE,
                                   gps_seconds_of_day=0, frequency_hz=L2_HZ)
    assert by_keyword.stec_tecu > 0
    for args, name in [(((1.0, 2.0), SATELLITE, 0.0, L2_HZ), "receiver_ecef_m"),
                       ((RECEIVER, "abc", 0.0, L2_HZ), "satellite_transmit_ecef_m"),
                       ((RECEIVER, SATELLITE, "noon", L2_HZ), "gps_seconds_of_day"),
                       ((RECEIVER, SATELLITE, 0.0, None), "frequency_hz")]:
        with pytest.raises(TypeError, match=name):
            igs_vtec.evaluate(*args)
    assert vd.RtcmSsrVtecMessage.evaluate.__text_signature__ == (
        "($self, receiver_ecef_m, satellite_transmit_ecef_m, gps_seconds_of_day, frequency_hz)")


def test_accessors_answer_only_their_own_variant(vd, igs_stream):
    ssr_message, vtec_message = igs_stream[0], igs_stream[4]
    assert (ssr_message.kind, ssr_message.ssr_vtec, vtec_message.kind, vtec_message.ssr) == (
        "ssr", None, "ssr_vtec", None)
    assert ssr_message.ssr is not ssr_message.ssr
    assert ssr_message.ssr.orbit is not ssr_message.ssr.orbit
