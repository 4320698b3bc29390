"""RTCM 3 frames and streams: framing, whole-buffer and forgiving decoding,
and the account of every byte and frame a stream did not use."""

import pytest

# The 1005 station-coordinates frame of the RTCM 3 standard's worked example.
FRAME_1005 = bytes.fromhex("D300133ED7D30202980EDEEF34B4BD62AC0941986F33360B98")
EMPTY_FRAME = bytes.fromhex("D3000047EA4B")


def flipped(frame, byte, mask=0x01):
    out = bytearray(frame)
    out[byte] ^= mask
    return bytes(out)


def with_reserved(vd, body, reserved):
    """A CRC-valid frame whose six reserved bits are `reserved`."""
    frame = bytearray(vd.encode_rtcm_frame(body))
    frame[1] |= reserved << 2
    crc = 0
    for byte in frame[:-3]:
        crc ^= byte << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    frame[-3:] = (crc & 0xFFFFFF).to_bytes(3, "big")
    return bytes(frame)


def read(fixtures_dir, name):
    return (fixtures_dir / "rtcm3" / name).read_bytes()


def test_the_empty_body_frames_to_the_six_known_bytes(vd):
    assert vd.encode_rtcm_frame(b"") == EMPTY_FRAME
    assert vd.encode_rtcm_frame(FRAME_1005[3:-3]) == FRAME_1005


@pytest.mark.parametrize("length", [1, 1023])
def test_bodies_up_to_1023_bytes_frame_and_come_back(vd, length):
    body = bytes([0x3E, 0xD0]) + bytes(range(256)) * 4
    frame = vd.encode_rtcm_frame(body[:length])
    assert len(frame) == length + 6
    assert frame[1] == length >> 8 and frame[2] == length & 0xFF
    assert vd.decode_rtcm_stream(frame).diagnostics.crc_failures == 0


def test_a_1024_byte_body_is_refused_as_too_long(vd):
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.encode_rtcm_frame(bytes(1024))
    assert str(caught.value) == "invalid input: RTCM body of 1024 bytes exceeds the 1023-byte frame limit"
    assert not isinstance(caught.value, vd.RtcmEncodeError)


@pytest.mark.parametrize(
    "body, expected",
    [(b"\x3e\xd0", 1005), (b"\xfe\xc0\x00", 4076), (b"\x00\x0f", 0)],
)
def test_the_message_number_is_the_first_twelve_bits(vd, body, expected):
    assert vd.rtcm_message_number(body) == expected


@pytest.mark.parametrize("body", [b"", b"\x3e"])
def test_a_body_without_twelve_bits_has_no_message_number(vd, body):
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.rtcm_message_number(body)
    assert str(caught.value) == (
        f"parse error: RTCM body truncated: need 12 more bits, {8 * len(body)} remain"
    )


@pytest.mark.parametrize(
    "call",
    [
        lambda vd: vd.decode_rtcm(bytearray(FRAME_1005)),
        lambda vd: vd.decode_rtcm_stream(memoryview(FRAME_1005)),
        lambda vd: vd.decode_rtcm_message(bytearray(FRAME_1005[3:-3])),
        lambda vd: vd.encode_rtcm_frame("abc"),
        lambda vd: vd.rtcm_message_number([0x3E, 0xD0]),
        lambda vd: vd.decode_rtcm_stream(FRAME_1005, 1),
        lambda vd: vd.decode_rtcm_stream(FRAME_1005, None),
        lambda vd: vd.decode_rtcm_message(FRAME_1005[3:-3], policy=None),
        lambda vd: vd.decode_rtcm_message_with_policy(FRAME_1005[3:-3]),
    ],
)
def test_arguments_other_than_bytes_and_policy_members_are_type_errors(vd, call):
    with pytest.raises(TypeError):
        call(vd)


def test_an_empty_buffer_decodes_to_nothing_and_is_clean(vd):
    assert vd.decode_rtcm(b"") == []
    stream = vd.decode_rtcm_stream(b"")
    assert stream.messages == []
    assert stream.diagnostics.is_clean
    assert repr(stream) == "RtcmStream(messages=0, resync_bytes=0, skipped_frames=0)"


# (name, buffer, messages, resync bytes, CRC failures, skipped frames)
STREAM_CASES = [
    ("noise", b"abc", 0, 3, 0, 0),
    ("stray byte", b"x" + FRAME_1005, 1, 1, 0, 0),
    ("preamble noise", b"\xd3\xd3" + FRAME_1005, 1, 2, 0, 0),
    ("damaged copy", FRAME_1005 + flipped(FRAME_1005, 10), 1, len(FRAME_1005), 1, 0),
    ("damaged first", flipped(FRAME_1005, 5, 0x80) + FRAME_1005, 1, len(FRAME_1005), 1, 0),
    ("cut-off copy", FRAME_1005 + FRAME_1005[:5], 1, 5, 0, 0),
    ("cut-off inside CRC", FRAME_1005 + FRAME_1005[:-1], 1, len(FRAME_1005) - 1, 0, 0),
    ("empty body", EMPTY_FRAME, 0, 0, 0, 1),
    ("frames back to back", FRAME_1005 * 3, 3, 0, 0, 0),
]


@pytest.mark.parametrize("name, data, messages, resync, crc, skipped", STREAM_CASES,
                         ids=[c[0] for c in STREAM_CASES])
def test_the_stream_accounts_for_every_byte_and_frame(vd, name, data, messages, resync, crc, skipped):
    for policy in (vd.RtcmPolicy.STRICT, vd.RtcmPolicy.LENIENT):
        stream = vd.decode_rtcm_stream(data, policy)
        diagnostics = stream.diagnostics
        assert len(stream.messages) == messages
        assert (diagnostics.resync_bytes, diagnostics.crc_failures) == (resync, crc)
        assert len(diagnostics.skipped_frames) == skipped
        assert diagnostics.is_clean == (resync == crc == skipped == 0)
        for message in stream.messages:
            assert message.to_frame() == FRAME_1005


def test_a_frame_starting_inside_a_damaged_one_is_still_found(vd):
    # The damaged frame's declared length covers the good frame that follows.
    damaged = bytes([0xD3, 0x00, 0x30]) + bytes(8)
    data = damaged + FRAME_1005 + bytes(40)
    stream = vd.decode_rtcm_stream(data)
    assert len(stream.messages) == 1
    assert stream.diagnostics.crc_failures == 1
    assert stream.diagnostics.resync_bytes == len(damaged) + 40
    # What was passed over, by offset: the damaged frame and the tail.
    assert stream.diagnostics.unread_spans == [(0, len(damaged)), (len(damaged) + len(FRAME_1005), 40)]


def test_decode_rtcm_refuses_stray_bytes_with_the_byte_count(vd):
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm(b"x" + FRAME_1005)
    assert str(caught.value) == (
        "parse error: RTCM stream has 1 bytes outside CRC-valid frames (0 CRC-24Q failures), the first at offset 0"
    )
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm(FRAME_1005 + flipped(FRAME_1005, 10))
    assert f"(1 CRC-24Q failures), the first at offset {len(FRAME_1005)}" in str(caught.value)


def test_decode_rtcm_refuses_a_skipped_frame_with_its_text(vd):
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm(EMPTY_FRAME + FRAME_1005 + EMPTY_FRAME)
    assert str(caught.value) == (
        "parse error: RTCM frame at byte 0 (message unknown) was not decoded: body truncated; 2 frames skipped"
    )


def test_a_truncated_body_is_skipped_with_its_number(vd):
    frame = vd.encode_rtcm_frame(b"\x3e\xd0")
    (skip,) = vd.decode_rtcm_stream(b"ab" + frame).diagnostics.skipped_frames
    assert (skip.offset, skip.message_number, skip.reason, skip.detail, skip.departure) == (
        2, 1005, "truncated", None, None)
    assert repr(skip) == 'RtcmFrameSkip(offset=2, message_number=Some(1005), reason="truncated")'
    (empty,) = vd.decode_rtcm_stream(EMPTY_FRAME).diagnostics.skipped_frames
    assert repr(empty) == 'RtcmFrameSkip(offset=0, message_number=None, reason="truncated")'


def test_reserved_bits_are_a_departure_refused_strict_and_kept_lenient(vd):
    frame = with_reserved(vd, FRAME_1005[3:-3], 0x01)
    data = b"zz" + frame
    strict = vd.decode_rtcm_stream(data, vd.RtcmPolicy.STRICT)
    assert strict.messages == []
    (skip,) = strict.diagnostics.skipped_frames
    assert (skip.offset, skip.message_number, skip.reason) == (2, 1005, "departure")
    assert skip.detail == skip.departure.message == "RTCM frame reserved bits are 0x01, not zero"
    assert skip.departure.offset == skip.offset
    assert strict.diagnostics.resync_bytes == 2

    lenient = vd.decode_rtcm_stream(data, vd.RtcmPolicy.LENIENT)
    (message,) = lenient.messages
    assert message.to_frame() == FRAME_1005
    (departure,) = lenient.diagnostics.departures
    assert (departure.kind, departure.reserved, departure.offset, departure.message_number) == (
        "frame_reserved_bits", 1, 2, None)
    assert repr(lenient.diagnostics) == (
        "RtcmStreamDiagnostics(resync_bytes=2, crc_failures=0, skipped_frames=0, departures=1)"
    )


def test_the_largest_reserved_value_still_frames_a_valid_frame(vd):
    frame = with_reserved(vd, FRAME_1005[3:-3], 63)
    assert frame[1] >> 2 == 63
    (departure,) = vd.decode_rtcm_stream(frame, vd.RtcmPolicy.LENIENT).diagnostics.departures
    assert departure.message == "RTCM frame reserved bits are 0x3f, not zero"


def test_a_lenient_stream_reports_frame_then_message_departures_in_order(vd):
    body = FRAME_1005[3:-3] + b"\x00"
    data = vd.encode_rtcm_frame(body) + with_reserved(vd, body, 2)
    stream = vd.decode_rtcm_stream(data, vd.RtcmPolicy.LENIENT)
    kinds = [(d.kind, d.offset) for d in stream.diagnostics.departures]
    second = len(body) + 6
    assert kinds == [("trailing_bits", 0), ("frame_reserved_bits", second), ("trailing_bits", second)]
    strict = vd.decode_rtcm_stream(data)
    assert [s.reason for s in strict.diagnostics.skipped_frames] == ["departure", "departure"]
    assert strict.diagnostics.skipped_frames[0].detail == (
        "RTCM 1005 carries 8 bits after its last field"
    )


def test_a_megabyte_of_preambles_is_counted_exactly(vd):
    stream = vd.decode_rtcm_stream(b"\xd3" * (1 << 20))
    assert stream.messages == []
    assert stream.diagnostics.resync_bytes == 1_048_576
    assert stream.diagnostics.crc_failures == 1_047_592


def test_a_clean_capture_round_trips_frame_for_frame(vd, fixtures_dir):
    data = read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log")
    messages = vd.decode_rtcm(data)
    assert len(messages) == 35
    frames = [m.to_frame() for m in messages]
    assert b"".join(frames) == data
    offsets = {}
    at = 0
    for message, frame in zip(messages, frames):
        offsets[at] = message
        at += len(frame)

    s1005, s1006 = offsets[339].station_coordinates, offsets[364].station_coordinates
    for station, number in ((s1005, 1005), (s1006, 1006)):
        assert station.message_number == number
        assert (station.ecef_x, station.ecef_y, station.ecef_z) == (17624896191, -50276338438, -34960088438)
    assert s1005.antenna_height is None
    assert s1006.antenna_height == 343
    assert s1006.antenna_height_m == pytest.approx(0.0343)

    a1007 = offsets[391].antenna_descriptor
    assert (a1007.message_number, a1007.antenna_descriptor) == (1007, "SEPCHOKE_B3E6   SPKE")
    assert a1007.antenna_serial_number is None
    a1008 = offsets[422].antenna_descriptor
    assert (a1008.message_number, a1008.antenna_serial_number) == (1008, "5856")
    a1033 = offsets[1049].antenna_descriptor
    assert (a1033.receiver_type, a1033.receiver_firmware_version, a1033.receiver_serial_number) == (
        "SEPT POLARX5", "5.5.0", "3075024")


@pytest.mark.parametrize(
    "name, frames, resync, strict_error",
    [
        # Three MSM7 frames carry bits after their last cell: skipped under
        # STRICT, and the first skip is what the strict decoder reports.
        ("pygpsdata-RTCM3.log", 11, 222, r"RTCM frame at byte 145 \(message 1077\) .*; 3 frames skipped"),
        ("pygpsdata-MIXED-RTCM3.log", 7, 222, r"RTCM frame at byte 145 \(message 1077\) .*; 3 frames skipped"),
        ("pygpsdata-BADHDR.log", None, 452, None),
        ("testglo.rtcm3", 429, 58, None),
    ],
)
def test_captures_with_other_bytes_give_their_exact_counts(vd, fixtures_dir, name, frames, resync, strict_error):
    data = read(fixtures_dir, name)
    stream = vd.decode_rtcm_stream(data)
    diagnostics = stream.diagnostics
    assert diagnostics.resync_bytes == resync
    assert sum(length for _, length in diagnostics.unread_spans) == resync
    if frames is not None:
        assert len(stream.messages) + len(diagnostics.skipped_frames) == frames
    with pytest.raises(vd.RtcmParseError, match=strict_error or f"RTCM stream has {resync} bytes outside CRC-valid frames"):
        vd.decode_rtcm(data)
    for message in stream.messages:
        assert vd.decode_rtcm_message(message.encode()).encode() == message.encode()


def test_a_mixed_capture_keeps_proprietary_and_station_messages(vd, fixtures_dir):
    data = read(fixtures_dir, "pygpsdata-RTCM3.log")
    by_offset = {data.find(m.to_frame()): m for m in vd.decode_rtcm_stream(data).messages}
    proprietary = by_offset[77]
    assert (proprietary.kind, proprietary.message_number) == ("unsupported", 4072)
    assert len(proprietary.unsupported.body) == 62
    antenna = by_offset[1227].antenna_descriptor
    assert (antenna.reference_station_id, antenna.antenna_descriptor, antenna.antenna_setup_id) == (1234, "ABC", 234)


@pytest.mark.parametrize(
    "name, fields",
    [
        ("msg1005_2.rtcm", dict(reference_station_id=2746, itrf_realization_year=34, gps_indicator=False,
                                glonass_indicator=True, galileo_indicator=True, reference_station_indicator=True,
                                ecef_x=-1948722613, single_receiver_oscillator=True, reserved=True,
                                ecef_y=-119130023742, quarter_cycle_indicator=3, ecef_z=-42523716110,
                                antenna_height=None)),
        ("msg1006_2.rtcm", dict(reference_station_id=3597, itrf_realization_year=9, gps_indicator=True,
                                glonass_indicator=True, galileo_indicator=True, reference_station_indicator=True,
                                ecef_x=108646305950, single_receiver_oscillator=False, reserved=True,
                                ecef_y=3585995141, quarter_cycle_indicator=2, ecef_z=37692135241,
                                antenna_height=48323)),
    ],
)
def test_generated_station_vectors_read_their_published_values(vd, fixtures_dir, name, fields):
    data = read(fixtures_dir, "vectors-rtcm-rs/" + name)
    (message,) = vd.decode_rtcm(data)
    station = message.station_coordinates
    assert {key: getattr(station, key) for key in fields} == fields
    assert message.to_frame() == data


def damaged_frame(data, start, damage):
    """A copy with the frame at `start` damaged, and the span of bytes a
    reader must list for it."""
    end = start + 6 + (((data[start + 1] & 3) << 8) | data[start + 2])
    if damage == "flip":
        return flipped(data, (start + end) // 2, 0x10), (start, end - start)
    if damage == "cut":  # its CRC lost
        return data[: end - 3] + data[end:], (start, end - 3 - start)
    return data[:start] + b"stray" + data[start:], (start, 5)


# Whatever a damage costs is listed where it was made, in a capture whose
# other frames are also skipped (RTCM3.log) and in one with other bytes
# before its first frame (testglo); every other message reads as before.
@pytest.mark.parametrize("name, start", [("pygpsdata-RTCM3.log", 621), ("testglo.rtcm3", 4516)])
@pytest.mark.parametrize("damage", ["flip", "cut", "stray"])
def test_a_damaged_frame_is_listed_by_its_offset(vd, fixtures_dir, name, start, damage):
    data = read(fixtures_dir, name)
    clean = vd.decode_rtcm_stream(data)
    damaged, span = damaged_frame(data, start, damage)
    stream = vd.decode_rtcm_stream(damaged)
    shift = len(damaged) - len(data)
    moved = [(offset if offset < start else offset + shift, length) for offset, length in clean.diagnostics.unread_spans]
    assert stream.diagnostics.unread_spans == sorted(moved + [span])
    lost = 0 if damage == "stray" else 1
    before = len(vd.decode_rtcm_stream(data[:start]).messages)
    expected = [m.encode() for m in clean.messages]
    del expected[before: before + lost]
    assert [m.encode() for m in stream.messages] == expected
    assert stream.diagnostics.resync_bytes == clean.diagnostics.resync_bytes + span[1]
