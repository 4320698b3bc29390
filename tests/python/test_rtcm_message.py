"""RtcmMessage, RtcmUnsupportedMessage, RtcmPolicy and RtcmDeparture: kinds,
accessors, policies, and messages that write back bit for bit."""

import pytest

BODY_1005 = bytes.fromhex("3ED7D30202980EDEEF34B4BD62AC0941986F33")
ACCESSORS = ("msm", "legacy_observations", "station_coordinates", "antenna_descriptor",
             "glonass_code_phase_biases", "unsupported")


def body_with_number(number, length, tail=b""):
    """A body of `length` bytes: the 12-bit number, then `tail`, then zeros."""
    head = bytes([number >> 4, (number & 0x0F) << 4])
    return (head + tail + bytes(length))[:length]


def igs_ssr_body(subtype, length=8):
    # 4076, a 3-bit IGS SSR version 1 and the 8-bit subtype in 23 bits.
    bits = (4076 << 12) | (1 << 9) | (subtype << 1)
    return bits.to_bytes(3, "big") + bytes(length - 3)


@pytest.mark.parametrize("cls", ["RtcmMessage", "RtcmUnsupportedMessage", "RtcmPolicy", "RtcmDeparture",
                                 "RtcmStream", "RtcmStreamDiagnostics", "RtcmFrameSkip"])
def test_classes_made_only_by_the_library_have_no_constructor(vd, cls):
    with pytest.raises(TypeError, match=f"No constructor defined for {cls}"):
        getattr(vd, cls)()


@pytest.mark.parametrize(
    "body, kind, number, accessor",
    [
        (BODY_1005, "station_coordinates", 1005, "station_coordinates"),
        (bytes.fromhex("3EF0000000"), "antenna_descriptor", 1007, "antenna_descriptor"),
        (body_with_number(1300, 12), "unsupported", 1300, "unsupported"),
        # An MSM4 with no satellites: the 169 header bits.
        (body_with_number(1074, 22), "msm", 1074, "msm"),
        # A 1009 with no satellites: the 61 header bits.
        (body_with_number(1009, 8), "legacy_observations", 1009, "legacy_observations"),
        # A 1230 with an empty signal mask.
        (body_with_number(1230, 4), "glonass_code_phase_biases", 1230, "glonass_code_phase_biases"),
    ],
)
def test_each_variant_answers_only_its_own_accessor(vd, body, kind, number, accessor):
    message = vd.decode_rtcm_message(body)
    assert (message.kind, message.message_number) == (kind, number)
    for other in ACCESSORS:
        assert (getattr(message, other) is None) == (other != accessor)
    first, second = getattr(message, accessor), getattr(message, accessor)
    assert first is not second
    assert message.encode() == body


@pytest.mark.parametrize("number", [999, 1018, 1028, 1036, 1040, 1043, 1078, 1138, 4095])
def test_numbers_without_a_typed_variant_are_held_verbatim(vd, number):
    body = body_with_number(number, 9, b"\xa5\x5a\xff")
    message = vd.decode_rtcm_message(body)
    assert (message.kind, message.message_number) == ("unsupported", number)
    assert message.unsupported.message_number == number
    assert message.unsupported.body == body
    assert message.encode() == body
    assert vd.decode_rtcm(message.to_frame())[0].encode() == body


def test_a_two_byte_body_is_a_whole_unsupported_message(vd):
    message = vd.decode_rtcm_message(body_with_number(999, 2))
    assert message.unsupported.body == body_with_number(999, 2)


@pytest.mark.parametrize("subtype", [0, 28, 30, 140, 202])
def test_igs_ssr_bodies_without_a_family_are_held_verbatim(vd, subtype):
    body = igs_ssr_body(subtype)
    message = vd.decode_rtcm_message(body)
    assert (message.kind, message.message_number) == ("unsupported", 4076)
    assert message.encode() == body


@pytest.mark.parametrize(
    "body, needed, remaining",
    [(b"\x3e", 12, 8), (b"\x3e\xd0", 12, 4), (b"\xfe\xc0", 8, 1), (BODY_1005[:-1], 38, 30)],
)
def test_a_body_that_ends_inside_a_field_is_refused_under_both_policies(vd, body, needed, remaining):
    for policy in (vd.RtcmPolicy.STRICT, vd.RtcmPolicy.LENIENT):
        with pytest.raises(vd.RtcmParseError) as caught:
            vd.decode_rtcm_message(body, policy)
        assert str(caught.value) == (
            f"parse error: RTCM body truncated: need {needed} more bits, {remaining} remain"
        )


def test_trailing_alignment_bits_are_no_departure(vd):
    body = bytes.fromhex("3EF0000000")  # 1007 with an empty descriptor: 40 bits
    for policy in (vd.RtcmPolicy.STRICT, vd.RtcmPolicy.LENIENT):
        message, departures = vd.decode_rtcm_message_with_policy(body, policy)
        assert departures == []
        assert message.antenna_descriptor.trailing_bits == []


def test_a_trailing_byte_is_refused_strict_and_kept_lenient(vd):
    body = BODY_1005 + b"\x00"
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body)
    assert str(caught.value) == (
        "parse error: RTCM 1005 carries 8 bits after its last field (refused under the strict policy)"
    )
    message, (departure,) = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    assert (departure.kind, departure.message_number, departure.bits, departure.offset) == (
        "trailing_bits", 1005, [False] * 8, None)
    assert (departure.reserved, departure.cells, departure.declared, departure.read) == (None, None, None, None)
    assert repr(departure) == (
        'RtcmDeparture(kind="trailing_bits", message="RTCM 1005 carries 8 bits after its last field")'
    )
    assert message.station_coordinates.trailing_bits == [False] * 8

    # A held departure writes back only under LENIENT, and is reported there.
    assert message.encode(vd.RtcmPolicy.LENIENT) == body
    written, (reported,) = message.encode_with_policy(vd.RtcmPolicy.LENIENT)
    assert written == body and reported.bits == [False] * 8
    for refused in (message.encode, message.to_frame, lambda: message.encode(vd.RtcmPolicy.STRICT)):
        with pytest.raises(vd.RtcmEncodeError) as caught:
            refused()
        assert caught.value.kind == "strict_departure"
        assert caught.value.details == {
            "departure": {"kind": "trailing_bits", "message_number": 1005, "bits": [False] * 8}}
        assert str(caught.value) == (
            "RTCM 1005 carries 8 bits after its last field (refused under the strict policy)"
        )
    again, _ = vd.decode_rtcm_message_with_policy(written, vd.RtcmPolicy.LENIENT)
    assert again.encode(vd.RtcmPolicy.LENIENT) == body


def test_the_encoders_agree_under_the_strict_default(vd):
    message = vd.decode_rtcm_message(BODY_1005)
    assert message.encode() == message.encode(vd.RtcmPolicy.STRICT) == BODY_1005
    assert message.encode(policy=vd.RtcmPolicy.STRICT) == BODY_1005
    assert message.encode_with_policy(vd.RtcmPolicy.STRICT) == (BODY_1005, [])
    for call in (lambda: message.encode(None), lambda: message.encode(0), lambda: message.encode_with_policy()):
        with pytest.raises(TypeError):
            call()


def test_to_frame_writes_a_fresh_frame(vd):
    message = vd.decode_rtcm_message(BODY_1005)
    frame = message.to_frame()
    assert frame[0] == 0xD3 and frame[1] == 0 and frame[2] == len(BODY_1005)
    assert frame[3:-3] == BODY_1005
    assert vd.decode_rtcm(frame)[0].encode() == BODY_1005


def test_the_largest_unsupported_frame_comes_back_byte_for_byte(vd):
    body = body_with_number(1300, 1023, bytes(range(200)))
    frame = vd.encode_rtcm_frame(body)
    (message,) = vd.decode_rtcm(frame)
    assert message.to_frame() == frame


def test_unsupported_bodies_carry_their_own_number(vd):
    stored = vd.decode_rtcm_message(body_with_number(1300, 12)).unsupported
    assert repr(stored) == "RtcmUnsupportedMessage(message_number=1300, body_len=12)"
    assert stored.body is not stored.body


def test_representations(vd):
    message = vd.decode_rtcm_message(BODY_1005)
    assert repr(message) == 'RtcmMessage(message_number=1005, kind="station_coordinates")'
    assert repr(vd.decode_rtcm_message(body_with_number(1300, 4))) == (
        'RtcmMessage(message_number=1300, kind="unsupported")'
    )


def test_constructors_take_only_their_payload_class(vd):
    station = vd.decode_rtcm_message(BODY_1005).station_coordinates
    antenna = vd.decode_rtcm_message(bytes.fromhex("3EF0000000")).antenna_descriptor
    assert vd.RtcmMessage.from_station_coordinates(station).encode() == BODY_1005
    assert vd.RtcmMessage.from_antenna_descriptor(payload=antenna).kind == "antenna_descriptor"
    with pytest.raises(TypeError, match="payload"):
        vd.RtcmMessage.from_station_coordinates(antenna)
    with pytest.raises(TypeError, match="payload"):
        vd.RtcmMessage.from_antenna_descriptor(None)


def test_policy_members_compare_by_value_only_with_integers(vd):
    strict, lenient = vd.RtcmPolicy.STRICT, vd.RtcmPolicy.LENIENT
    assert (int(strict), int(lenient)) == (0, 1)
    assert (repr(strict), repr(lenient)) == ("RtcmPolicy.STRICT", "RtcmPolicy.LENIENT")
    assert strict == 0 and lenient == 1 and strict != lenient
    assert strict != "STRICT"
    with pytest.raises(TypeError):
        strict < lenient


def test_text_signatures(vd):
    assert vd.decode_rtcm.__text_signature__ == "(data)"
    assert vd.decode_rtcm_stream.__text_signature__ == "(data, policy=...)"
    assert vd.decode_rtcm_message.__text_signature__ == "(body, policy=...)"
    assert vd.decode_rtcm_message_with_policy.__text_signature__ == "(body, policy)"
    assert vd.encode_rtcm_frame.__text_signature__ == "(body)"
    assert vd.rtcm_message_number.__text_signature__ == "(body)"
    assert vd.RtcmMessage.encode.__text_signature__ == "($self, policy=...)"
    assert vd.RtcmMessage.encode_with_policy.__text_signature__ == "($self, policy)"
    assert vd.RtcmMessage.to_frame.__text_signature__ == "($self)"
    assert vd.RtcmMessage.from_station_coordinates.__text_signature__ == "(payload)"


def test_module_constants(vd):
    assert vd.RTCM_MSM7_FINE_PHASE_RANGE_INVALID == -8388608
    assert vd.RTCM_GLONASS_NEGATIVE_ZERO_TAU_N == 1024
    assert (vd.RTCM_LLI_LOSS_OF_LOCK, vd.RTCM_LLI_HALF_CYCLE) == (1, 2)


def test_encode_refusals_are_value_errors_and_parse_errors(vd):
    assert issubclass(vd.RtcmEncodeError, ValueError)
    assert issubclass(vd.RtcmEncodeError, vd.RtcmParseError)
    assert issubclass(vd.RtcmConversionError, vd.RtcmParseError)
    assert (vd.RtcmEncodeError.kind, vd.RtcmEncodeError.details) == (None, None)
