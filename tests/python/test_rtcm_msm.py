"""MSM1 to MSM7 observation messages from Python: reading the sample streams,
writing hand-built messages bit for bit, and every refusal of the encoder."""

import pytest


def read(fixtures_dir, name):
    return (fixtures_dir / "rtcm3" / name).read_bytes()


def body_at(data, offset):
    """The body of the frame whose preamble is at `offset`."""
    length = ((data[offset + 1] & 0x03) << 8) | data[offset + 2]
    return data[offset + 3:offset + 3 + length]


def header(vd, **overrides):
    fields = dict(reference_station_id=7, epoch_time=318945000, multiple_message=False, iods=0, reserved=0,
                  clock_steering=0, external_clock=0, divergence_free_smoothing=False, smoothing_interval=0)
    fields.update(overrides)
    return vd.RtcmMsmHeader(**fields)


KIND_FIELDS = {
    # kind: (rough range, extended info and rates, pseudorange, phase, CNR)
    "msm1": (False, False, True, False, False),
    "msm2": (False, False, False, True, False),
    "msm3": (False, False, True, True, False),
    "msm4": (True, False, True, True, True),
    "msm5": (True, True, True, True, True),
    "msm6": (True, False, True, True, True),
    "msm7": (True, True, True, True, True),
}


def satellite(vd, kind, sat_id, **overrides):
    rough, rates, *_ = KIND_FIELDS[kind]
    fields = dict(id=sat_id, rough_range_ms=70 + sat_id if rough else None, rough_range_mod1=sat_id * 13,
                  extended_info=sat_id % 16 if rates else None,
                  rough_phase_range_rate_m_s=-300 + sat_id if rates else None)
    fields.update(overrides)
    return vd.RtcmMsmSatellite(**fields)


def signal(vd, kind, sat_id, sig_id, **overrides):
    _, rates, pseudorange, phase, cnr = KIND_FIELDS[kind]
    fields = dict(satellite_id=sat_id, signal_id=sig_id,
                  fine_pseudorange=-(sat_id * 100 + sig_id) if pseudorange else None,
                  fine_phase_range=sat_id * 1000 - sig_id if phase else None,
                  lock_time_indicator=sig_id % 16 if phase else None,
                  half_cycle_ambiguity=(sat_id + sig_id) % 2 == 1 if phase else None,
                  cnr=20 + sig_id % 30 if cnr else None,
                  fine_phase_range_rate=sig_id * 7 - 100 if rates else None)
    fields.update(overrides)
    return vd.RtcmMsmSignal(**fields)


def msm(vd, number=1074, system="G", kind="msm4", satellites=None, signals=None, **extra):
    satellites = satellites if satellites is not None else [satellite(vd, kind, 3), satellite(vd, kind, 9)]
    signals = signals if signals is not None else [signal(vd, kind, 3, 2), signal(vd, kind, 3, 15),
                                                    signal(vd, kind, 9, 2)]
    return vd.RtcmMsmMessage(number, system, kind, extra.pop("header", header(vd)), satellites, signals, **extra)


def encode(vd, payload, policy=None):
    message = vd.RtcmMessage.from_msm(payload)
    return message.encode() if policy is None else message.encode(policy)


def refusal(vd, payload, policy=None):
    with pytest.raises(vd.RtcmEncodeError) as caught:
        encode(vd, payload, policy)
    return caught.value


def fields_of(obj, names):
    return {name: getattr(obj, name) for name in names}


SATELLITE_FIELDS = ("id", "rough_range_ms", "rough_range_mod1", "extended_info", "rough_phase_range_rate_m_s")
SIGNAL_FIELDS = ("satellite_id", "signal_id", "fine_pseudorange", "fine_phase_range", "lock_time_indicator",
                 "half_cycle_ambiguity", "cnr", "fine_phase_range_rate")


# ---- sample streams ----

@pytest.mark.parametrize("number, system, satellites, cells", [(1073, "G", 8, 20), (1083, "R", 7, 14),
                                                                (1093, "E", 7, 21)])
def test_msm3_sample_reads_without_rough_range_or_cnr(vd, fixtures_dir, number, system, satellites, cells):
    messages = vd.decode_rtcm(read(fixtures_dir, "pygpsdata-RTCMMSM3.log"))
    (message,) = [m for m in messages if m.message_number == number]
    payload = message.msm
    assert (payload.system, payload.kind) == (system, "msm3")
    assert (len(payload.satellites), len(payload.signals)) == (satellites, cells)
    assert [s.id for s in payload.satellites] == sorted(s.id for s in payload.satellites)
    assert all(s.rough_range_ms is None and s.extended_info is None for s in payload.satellites)
    assert all(c.cnr is None and c.fine_pseudorange is not None and c.lock_time_indicator is not None
               for c in payload.signals)


def test_msm3_sample_writes_back_frame_for_frame(vd, fixtures_dir):
    data = read(fixtures_dir, "pygpsdata-RTCMMSM3.log")
    assert b"".join(m.to_frame() for m in vd.decode_rtcm(data)) == data


def test_gps_msm7_of_the_ntrip_capture(vd, fixtures_dir):
    payload = vd.decode_rtcm_message(body_at(read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log"), 1718)).msm
    assert (payload.message_number, payload.system, payload.kind) == (1077, "G", "msm7")
    assert payload.header.epoch_time == 318945000
    assert [s.id for s in payload.satellites] == [1, 2, 3, 4, 6, 7, 9, 17, 19, 21]
    assert payload.signal_mask == 0x50410202
    codes = [vd.rtcm_msm_signal_rinex_code("G", i) for i in range(1, 33) if payload.signal_mask >> (32 - i) & 1]
    assert codes == ["1C", "1W", "2W", "2L", "5Q", "1L"]
    assert len(payload.signals) == 42
    first = payload.signals[0]
    assert first.lock_time_indicator == 638
    assert first.minimum_lock_time_ms("msm7") == 16252928


NTRIP_MSM = [(1319, 1076), (1718, 1077), (2218, 1086), (2495, 1087), (2843, 1096), (3175, 1097), (3588, 1106),
             (3645, 1107), (3712, 1116), (3740, 1117), (3768, 1126), (4011, 1127), (4322, 1136), (4350, 1137)]


@pytest.mark.parametrize("offset, number", NTRIP_MSM)
def test_every_msm6_and_msm7_of_the_capture_writes_back_its_body(vd, fixtures_dir, offset, number):
    body = body_at(read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log"), offset)
    message = vd.decode_rtcm_message(body)
    payload = message.msm
    assert (message.kind, payload.message_number) == ("msm", number)
    assert payload.system == "GRESJCI"[(number - 1071) // 10]
    assert payload.kind == f"msm{number % 10}"
    assert (len(payload.satellites) == 0) == (number in (1116, 1117, 1136, 1137))
    assert message.encode() == body
    assert vd.RtcmMessage.from_msm(payload).encode() == body


def test_msm7_with_bits_after_the_last_cell(vd, fixtures_dir):
    data = read(fixtures_dir, "pygpsdata-RTCM3.log")
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm(data)
    assert str(caught.value).startswith("parse error: RTCM frame at byte 145 (message 1077) was not decoded: ")
    assert str(caught.value).endswith("; 3 frames skipped")
    strict = vd.decode_rtcm_stream(data)
    assert [(s.offset, s.message_number, s.reason) for s in strict.diagnostics.skipped_frames] == [
        (145, 1077, "departure"), (420, 1087, "departure"), (772, 1127, "departure")]

    lenient = vd.decode_rtcm_stream(data, vd.RtcmPolicy.LENIENT)
    departures = lenient.diagnostics.departures
    assert [(d.offset, d.kind, len(d.bits)) for d in departures] == [
        (145, "trailing_bits", 243), (420, "trailing_bits", 85), (772, "trailing_bits", 723)]
    by_number = {m.message_number: m for m in lenient.messages}
    for offset, number in ((145, 1077), (420, 1087), (772, 1127)):
        message = by_number[number]
        body, written = message.encode_with_policy(vd.RtcmPolicy.LENIENT)
        assert body == body_at(data, offset)
        assert [d.kind for d in written] == ["trailing_bits"]
        with pytest.raises(vd.RtcmEncodeError):
            message.encode()


# Synthetic single-cell vectors: (file, number, station, epoch, satellite, rough range ms, mod1, signal,
# fine pseudorange, fine phase range, lock, half-cycle, CNR)
VECTORS = [
    ("msg1074_2.rtcm", 1074, 2087, 252495130, 32, 189, 388, 30, 16202, -1473734, 6, False, 11),
    ("msg1094_2.rtcm", 1094, 2199, 276545991, 13, 72, 468, 18, 5913, 557543, 14, True, 47),
    ("msg1114_2.rtcm", 1114, 2362, 463019575, 43, 16, 919, 24, -8615, -1394020, 12, True, 22),
]


@pytest.mark.parametrize("name, number, station, epoch, sat, rough, mod1, sig, pr, cp, lock, half, cnr", VECTORS)
def test_single_cell_vectors(vd, fixtures_dir, name, number, station, epoch, sat, rough, mod1, sig, pr, cp, lock,
                             half, cnr):
    data = read(fixtures_dir, "vectors-rtcm-rs/" + name)
    (message,) = vd.decode_rtcm(data)
    payload = message.msm
    assert (payload.message_number, payload.header.reference_station_id, payload.header.epoch_time) == (
        number, station, epoch)
    (s,) = payload.satellites
    assert (s.id, s.rough_range_ms, s.rough_range_mod1) == (sat, rough, mod1)
    (c,) = payload.signals
    assert (c.satellite_id, c.signal_id, c.fine_pseudorange, c.fine_phase_range, c.lock_time_indicator,
            c.half_cycle_ambiguity, c.cnr) == (sat, sig, pr, cp, lock, half, cnr)
    assert message.to_frame() == data


# ---- hand-built messages ----

@pytest.mark.parametrize("number, system, kind", [(1071, "G", "msm1"), (1082, "R", "msm2"), (1093, "E", "msm3"),
                                                  (1104, "S", "msm4"), (1115, "J", "msm5"), (1126, "C", "msm6"),
                                                  (1137, "I", "msm7")])
def test_every_kind_writes_and_reads_back(vd, number, system, kind):
    payload = msm(vd, number, system, kind)
    read_back = vd.decode_rtcm_message(encode(vd, payload)).msm
    assert (read_back.message_number, read_back.system, read_back.kind) == (number, system, kind)
    assert [fields_of(s, SATELLITE_FIELDS) for s in read_back.satellites] == [
        fields_of(s, SATELLITE_FIELDS) for s in payload.satellites]
    assert [fields_of(s, SIGNAL_FIELDS) for s in read_back.signals] == [
        fields_of(s, SIGNAL_FIELDS) for s in payload.signals]
    assert fields_of(read_back.header, ("reference_station_id", "epoch_time")) == {
        "reference_station_id": 7, "epoch_time": 318945000}


def test_two_satellites_two_signals_three_cells_in_satellite_major_order(vd):
    payload = msm(vd, signals=[signal(vd, "msm4", 9, 2), signal(vd, "msm4", 3, 15), signal(vd, "msm4", 3, 2)])
    body = encode(vd, payload)
    read_back = vd.decode_rtcm_message(body).msm
    assert [(c.satellite_id, c.signal_id) for c in read_back.signals] == [(3, 2), (3, 15), (9, 2)]
    assert vd.RtcmMessage.from_msm(read_back).encode() == body


def test_satellites_are_written_in_ascending_id(vd):
    sats = [satellite(vd, "msm4", i) for i in (12, 5, 30)]
    cells = [signal(vd, "msm4", i, 2) for i in (30, 12, 5)]
    read_back = vd.decode_rtcm_message(encode(vd, msm(vd, satellites=sats, signals=cells))).msm
    assert [s.id for s in read_back.satellites] == [5, 12, 30]
    assert [(c.satellite_id, c.fine_pseudorange) for c in read_back.signals] == [(5, -502), (12, -1202),
                                                                                 (30, -3002)]


def test_a_mask_bit_without_a_record_reads_back_as_an_empty_column(vd):
    payload = msm(vd, signals=[signal(vd, "msm4", 3, 2)], signal_mask=(1 << 30) | (1 << 17))
    read_back = vd.decode_rtcm_message(encode(vd, payload)).msm
    assert read_back.signal_mask == (1 << 30) | (1 << 17)
    assert [(c.satellite_id, c.signal_id) for c in read_back.signals] == [(3, 2)]


def test_a_message_without_satellites_is_the_header_alone(vd):
    body = encode(vd, msm(vd, satellites=[], signals=[]))
    assert len(body) == 22  # 169 bits
    read_back = vd.decode_rtcm_message(body).msm
    assert (read_back.satellites, read_back.signals) == ([], [])


def bits_of(body, start, width):
    value = int.from_bytes(body, "big")
    return (value >> (len(body) * 8 - start - width)) & ((1 << width) - 1)


# One satellite with one cell: the rough rate follows 169 header bits, one
# cell flag, rough range, extended info and modulo; the fine rate follows the
# other cell fields.
@pytest.mark.parametrize("kind, fine_rate_at", [("msm5", 254), ("msm7", 271)])
def test_absent_rates_travel_as_their_invalid_codes(vd, kind, fine_rate_at):
    number = 1075 if kind == "msm5" else 1077
    sats = [satellite(vd, kind, 3, rough_phase_range_rate_m_s=None)]
    cells = [signal(vd, kind, 3, 2, fine_phase_range_rate=None)]
    body = encode(vd, msm(vd, number, kind=kind, satellites=sats, signals=cells))
    assert bits_of(body, 192, 14) == 1 << 13  # -8192
    assert bits_of(body, fine_rate_at, 15) == 1 << 14  # -16384
    read_back = vd.decode_rtcm_message(body).msm
    assert read_back.satellites[0].rough_phase_range_rate_m_s is None
    assert read_back.signals[0].fine_phase_range_rate is None
    present = msm(vd, number, kind=kind, satellites=[satellite(vd, kind, 3, rough_phase_range_rate_m_s=-8191)],
                  signals=[signal(vd, kind, 3, 2, fine_phase_range_rate=-16383)])
    read_back = vd.decode_rtcm_message(encode(vd, present)).msm
    assert read_back.satellites[0].rough_phase_range_rate_m_s == -8191
    assert read_back.signals[0].fine_phase_range_rate == -16383


def test_invalid_fine_pseudorange_is_an_ordinary_value(vd):
    cells = [signal(vd, "msm4", 3, 2, fine_pseudorange=vd.RTCM_MSM4_FINE_PSEUDORANGE_INVALID)]
    read_back = vd.decode_rtcm_message(encode(vd, msm(vd, satellites=[satellite(vd, "msm4", 3)], signals=cells)))
    assert read_back.msm.signals[0].fine_pseudorange == -16384


# ---- encoder refusals ----

def kinds_and_text(error):
    return error.kind, str(error)


@pytest.mark.parametrize(
    "sats, cells, mask, kind, text",
    [
        ([0], [], None, "msm_mask", "RTCM MSM 1074 cannot be encoded: satellite id 0 is outside the 1..=64 satellite mask"),
        ([65], [], None, "msm_mask", "RTCM MSM 1074 cannot be encoded: satellite id 65 is outside the 1..=64 satellite mask"),
        ([4, 4], [], None, "msm_mask", "RTCM MSM 1074 cannot be encoded: satellite id 4 is listed twice"),
        ([4], [(4, 0)], None, "msm_mask", "RTCM MSM 1074 cannot be encoded: signal id 0 is outside the 1..=32 signal mask"),
        ([4], [(4, 33)], None, "msm_mask", "RTCM MSM 1074 cannot be encoded: signal id 33 is outside the 1..=32 signal mask"),
        ([4], [(4, 2)], 0, "msm_mask", "RTCM MSM 1074 cannot be encoded: signal id 2 is not set in the signal mask 0x00000000"),
        ([4], [(5, 2)], None, "msm_mask", "RTCM MSM 1074 cannot be encoded: signal 2 names satellite id 5, which the satellite list does not hold"),
        ([4], [(4, 2), (4, 2)], None, "msm_mask", "RTCM MSM 1074 cannot be encoded: the cell for satellite id 4 signal 2 is listed twice"),
    ],
)
def test_mask_refusals(vd, sats, cells, mask, kind, text):
    payload = msm(vd, satellites=[satellite(vd, "msm4", i) for i in sats],
                  signals=[signal(vd, "msm4", a, b) for a, b in cells], signal_mask=mask)
    assert kinds_and_text(refusal(vd, payload)) == (kind, text)


@pytest.mark.parametrize("sat_id, sig_id", [(64, 32), (1, 1)])
def test_the_edge_ids_write(vd, sat_id, sig_id):
    payload = msm(vd, satellites=[satellite(vd, "msm4", sat_id)], signals=[signal(vd, "msm4", sat_id, sig_id)])
    read_back = vd.decode_rtcm_message(encode(vd, payload)).msm
    assert [(c.satellite_id, c.signal_id) for c in read_back.signals] == [(sat_id, sig_id)]
    assert read_back.signal_mask == 1 << (32 - sig_id)


def seventy_two_cells(vd):
    sats = [satellite(vd, "msm7", i) for i in range(1, 10)]
    cells = [signal(vd, "msm7", 1, j) for j in range(1, 9)]
    return msm(vd, 1077, kind="msm7", satellites=sats, signals=cells)


def test_seventy_two_cells_under_both_policies(vd):
    payload = seventy_two_cells(vd)
    error = refusal(vd, payload)
    assert kinds_and_text(error) == (
        "strict_departure", "RTCM MSM 1077 cell mask is 72 bits, over the 64 RTCM allows (refused under the strict policy)")
    body, departures = vd.RtcmMessage.from_msm(payload).encode_with_policy(vd.RtcmPolicy.LENIENT)
    assert [(d.kind, d.cells) for d in departures] == [("msm_cell_mask_over_64", 72)]

    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body)
    assert str(caught.value) == ("parse error: RTCM MSM 1077 cell mask is 72 bits, over the 64 RTCM allows "
                                 "(refused under the strict policy)")
    message, read_departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    assert [(d.kind, d.cells) for d in read_departures] == [("msm_cell_mask_over_64", 72)]
    assert len(message.msm.signals) == 8 and len(message.msm.satellites) == 9
    assert message.encode_with_policy(vd.RtcmPolicy.LENIENT)[0] == body


@pytest.mark.parametrize(
    "kind, sat_overrides, cell_overrides, error_kind, text",
    [
        ("msm7", {"rough_phase_range_rate_m_s": -8192}, {}, "msm_optional",
         "RTCM MSM7 1077 satellite 3 rough phase-range rate Some(-8192) is the invalid value, written for None"),
        ("msm7", {}, {"fine_phase_range_rate": -16384}, "msm_optional",
         "RTCM MSM7 1077 satellite 3 signal 2 fine phase-range rate Some(-16384) is the invalid value, written for None"),
        ("msm7", {"extended_info": None}, {}, "msm_optional",
         "RTCM MSM7 1077 satellite 3 has no extended info, which MSM7 carries"),
        ("msm4", {"extended_info": 1}, {}, "msm_optional",
         "RTCM MSM4 1074 satellite 3 holds extended info, which MSM4 does not carry"),
        ("msm4", {}, {"fine_phase_range_rate": 5}, "msm_optional",
         "RTCM MSM4 1074 satellite 3 signal 2 holds a fine phase-range rate, which MSM4 does not carry"),
        ("msm4", {"rough_range_ms": None}, {}, "field_presence", "RTCM 1074 carries the rough range, and none is given"),
        ("msm1", {"rough_range_ms": 5}, {}, "field_presence", "RTCM 1071 carries no rough range, and one is given"),
        ("msm4", {}, {"cnr": None}, "field_presence", "RTCM 1074 carries the CNR, and none is given"),
        ("msm2", {}, {"fine_pseudorange": 1}, "field_presence", "RTCM 1072 carries no fine pseudorange, and one is given"),
    ],
)
def test_optional_field_refusals(vd, kind, sat_overrides, cell_overrides, error_kind, text):
    number = 1070 + int(kind[-1])
    payload = msm(vd, number, kind=kind, satellites=[satellite(vd, kind, 3, **sat_overrides)],
                  signals=[signal(vd, kind, 3, 2, **cell_overrides)])
    assert kinds_and_text(refusal(vd, payload)) == (error_kind, text)


@pytest.mark.parametrize("system, kind", [("R", "msm4"), ("G", "msm7")])
def test_a_number_that_disagrees_with_system_or_kind_is_refused(vd, system, kind):
    payload = msm(vd, 1074, system, kind, satellites=[], signals=[])
    error = refusal(vd, payload)
    assert error.kind == "message_number"
    assert str(error).startswith("RTCM message number 1074 is not the ")


@pytest.mark.parametrize(
    "header_overrides, field, value",
    [({"iods": 9}, "IODS", 9), ({"epoch_time": 1 << 30}, "epoch time", 1 << 30),
     ({"reference_station_id": 4096}, "reference station ID", 4096), ({"reserved": 128}, "reserved", 128)],
)
def test_header_values_wider_than_their_fields(vd, header_overrides, field, value):
    error = refusal(vd, msm(vd, header=header(vd, **header_overrides)))
    assert error.kind == "field_out_of_range"
    assert (error.details["field"], error.details["value"]) == (field, value)


@pytest.mark.parametrize(
    "sat_overrides, cell_overrides, field",
    [({"rough_range_mod1": 1024}, {}, "satellite 3 rough range modulo 1 ms"),
     ({}, {"fine_pseudorange": 16384}, "satellite 3 signal 2 fine pseudorange"),
     ({}, {"lock_time_indicator": 16}, "satellite 3 signal 2 lock-time indicator"),
     ({}, {"cnr": 64}, "satellite 3 signal 2 CNR")],
)
def test_cell_values_wider_than_their_fields(vd, sat_overrides, cell_overrides, field):
    payload = msm(vd, satellites=[satellite(vd, "msm4", 3, **sat_overrides)],
                  signals=[signal(vd, "msm4", 3, 2, **cell_overrides)])
    error = refusal(vd, payload)
    assert (error.kind, error.details["field"]) == ("field_out_of_range", field)


def test_a_seven_byte_body_is_truncated_at_the_iods(vd):
    body = encode(vd, msm(vd))[:7]
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body, vd.RtcmPolicy.LENIENT)
    assert str(caught.value) == "parse error: RTCM body truncated: need 3 more bits, 1 remain"


# ---- the Python side of the classes ----

def test_the_signal_mask_follows_the_signals_unless_given(vd):
    cells = [signal(vd, "msm4", 3, 2), signal(vd, "msm4", 3, 15)]
    assert msm(vd, satellites=[satellite(vd, "msm4", 3)], signals=cells).signal_mask == 1073872896
    zero = msm(vd, satellites=[satellite(vd, "msm4", 3)], signals=cells, signal_mask=0)
    assert zero.signal_mask == 0
    assert refusal(vd, zero).kind == "msm_mask"


@pytest.mark.parametrize(
    "system, kind, text",
    [("g", "msm4", "unknown RTCM MSM system letter 'g'"),
     ("GR", "msm4", 'invalid RTCM MSM system "GR"; expected a single letter'),
     ("", "msm4", 'invalid RTCM MSM system ""; expected a single letter'),
     ("G", "MSM4", 'unknown RTCM MSM kind "MSM4"; expected "msm1" through "msm7"'),
     ("G", "msm8", 'unknown RTCM MSM kind "msm8"; expected "msm1" through "msm7"')],
)
def test_system_letters_and_kinds_are_exact(vd, system, kind, text):
    with pytest.raises(ValueError) as caught:
        vd.RtcmMsmMessage(1074, system, kind, header(vd), [satellite(vd, "msm4", 3)], [signal(vd, "msm4", 3, 2)])
    assert str(caught.value) == text


@pytest.mark.parametrize("name", ["satellites", "signals", "trailing_bits"])
def test_a_str_is_not_a_sequence_of_records(vd, name):
    args = dict(message_number=1074, system="G", kind="msm4", header=header(vd), satellites=[], signals=[])
    args[name] = "01"
    with pytest.raises(TypeError):
        vd.RtcmMsmMessage(**args)


def test_getters_hand_out_copies_and_reprs(vd, fixtures_dir):
    message = vd.decode_rtcm_message(body_at(read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log"), 2495))
    first, second = message.msm, message.msm
    assert first is not second and first.satellites[0] is not first.satellites[0]
    assert repr(first) == (f"RtcmMsmMessage(message_number=1087, system='R', kind=\"msm7\", "
                           f"satellites={len(first.satellites)}, signals={len(first.signals)})")
    assert repr(first.header).startswith("RtcmMsmHeader(reference_station_id=")
    assert repr(first.satellites[0]) == f"RtcmMsmSatellite(id={first.satellites[0].id})"
    cell = first.signals[0]
    assert repr(cell) == f"RtcmMsmSignal(satellite_id={cell.satellite_id}, signal_id={cell.signal_id})"


def test_from_msm_takes_only_an_msm_payload(vd):
    with pytest.raises(TypeError):
        vd.RtcmMessage.from_msm(header(vd))
    message = vd.RtcmMessage.from_msm(msm(vd))
    assert (message.kind, message.message_number) == ("msm", 1074)
    assert message.station_coordinates is None and message.legacy_observations is None


def test_the_module_constants(vd):
    assert (vd.RTCM_MSM_ROUGH_RANGE_INVALID, vd.RTCM_MSM4_FINE_PSEUDORANGE_INVALID,
            vd.RTCM_MSM4_FINE_PHASE_RANGE_INVALID, vd.RTCM_MSM7_FINE_PSEUDORANGE_INVALID,
            vd.RTCM_MSM7_FINE_PHASE_RANGE_INVALID, vd.RTCM_MSM_ROUGH_PHASE_RANGE_RATE_INVALID,
            vd.RTCM_MSM_FINE_PHASE_RANGE_RATE_INVALID) == (255, -16384, -2097152, -524288, -8388608, -8192, -16384)


def test_the_module_constants_are_listed_in_registration_order(vd):
    # The invalid-value codes, then the two loss-of-lock bits, then the
    # GLONASS negative-zero mask bits from the lowest bit up.
    constants = [n for n in vd.__all__ if n.startswith("RTCM_")]
    assert len(constants) == 23
    assert constants[7:9] == ["RTCM_LLI_LOSS_OF_LOCK", "RTCM_LLI_HALF_CYCLE"]
    assert all(n.endswith("_INVALID") for n in constants[:7])
    masks = constants[9:]
    assert all(n.startswith("RTCM_GLONASS_NEGATIVE_ZERO_") for n in masks)
    assert [getattr(vd, n) for n in masks] == [1 << bit for bit in range(14)]
