"""System parameters 1013 and text messages 1029 from Python: the capture's
messages, hand-built values written bit for bit, short announcement lists
under the lenient policy, and the refusals."""

import pytest

from rtcm_bodies import bits_of, body_at, pack


@pytest.fixture(scope="module")
def capture(fixtures_dir):
    return (fixtures_dir / "rtcm3" / "pygpsdata-NTRIP-USCL00CHL0.log").read_bytes()


def header_1013(count):
    return [(1013, 12), (7, 12), (60000, 16), (3600, 17), (count, 5), (18, 8)]


def announcement_fields(number, sync, interval):
    return [(number, 12), (int(sync), 1), (interval, 16)]


ANNOUNCED = [(1004, True, 10), (1012, False, 10), (1230, True, 50)]


def parameters(vd, count=None, announced=ANNOUNCED, **overrides):
    fields = dict(reference_station_id=7, mjd=60000, seconds_of_day=3600,
                  announcement_count=len(announced) if count is None else count, leap_seconds=18,
                  announcements=[vd.RtcmMessageAnnouncement(*a) for a in announced])
    fields.update(overrides)
    return vd.RtcmSystemParameters(**fields)


def text(vd, units=b"Unknown", **overrides):
    fields = dict(reference_station_id=0, mjd=60382, seconds_of_day=59727, character_count=len(units),
                  code_units=units)
    fields.update(overrides)
    return vd.RtcmTextMessage(**fields)


def refusal(vd, message, policy):
    with pytest.raises(vd.RtcmEncodeError) as caught:
        message.encode_with_policy(policy)
    return caught.value


# ---- the capture ----

def test_the_1013_and_1029_of_the_capture(vd, capture):
    body = body_at(capture, 894)
    message = vd.decode_rtcm_message(body)
    p = message.system_parameters
    assert (message.kind, message.message_number, message.text_message) == ("system_parameters", 1013, None)
    assert (p.mjd, p.seconds_of_day, p.announcement_count, p.announcements, p.leap_seconds) == (
        60382, 59727, 0, [], 18)
    assert len(body) == 9 and p.trailing_bits == []
    assert vd.RtcmMessage.from_system_parameters(p).encode() == body

    body = body_at(capture, 1027)
    message = vd.decode_rtcm_message(body)
    t = message.text_message
    assert (message.kind, message.system_parameters) == ("text", None)
    assert (t.character_count, t.code_units, t.text, t.mjd, t.seconds_of_day) == (7, b"Unknown", "Unknown",
                                                                                   60382, 59727)
    assert vd.RtcmMessage.from_text_message(t).encode() == body


# ---- round trips ----

def test_announcements_round_trip(vd):
    body = pack(header_1013(3) + [f for a in ANNOUNCED for f in announcement_fields(*a)])
    message = vd.RtcmMessage.from_system_parameters(parameters(vd))
    assert message.encode() == body
    read = vd.decode_rtcm_message(body).system_parameters
    assert [(a.message_number, a.synchronous, a.interval) for a in read.announcements] == ANNOUNCED
    assert (read.reference_station_id, read.announcement_count) == (7, 3)


def test_announcements_are_new_objects_on_every_read(vd):
    p = parameters(vd)
    first, second = p.announcements, p.announcements
    assert first is not second and first[0] is not second[0]
    assert [(a.message_number, a.interval) for a in first] == [(a.message_number, a.interval) for a in second]


@pytest.mark.parametrize("units, expected", [(bytes([0xC3, 0xA9, 0x61, 0x62]), "éab"), (b"\xff\xfe", None),
                                             (b"", "")])
def test_text_and_code_units(vd, units, expected):
    t = text(vd, units, character_count=3)
    assert (t.text, t.code_units) == (expected, units)
    body = vd.RtcmMessage.from_text_message(t).encode()
    assert len(body) == 9 + len(units)
    again = vd.decode_rtcm_message(body).text_message
    assert (again.code_units, again.character_count, again.text) == (units, 3, expected)


def test_trailing_bits_come_back(vd):
    t = text(vd, b"ab", trailing_bits=[True, False, True])
    body, departures = vd.RtcmMessage.from_text_message(t).encode_with_policy(vd.RtcmPolicy.LENIENT)
    assert [d.kind for d in departures] == ["trailing_bits"]
    message, read = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    assert message.text_message.trailing_bits[:3] == [True, False, True]
    assert message.encode_with_policy(vd.RtcmPolicy.LENIENT)[0] == body


# ---- short announcement lists ----

def test_a_16_byte_body_declaring_three(vd):
    body = pack(header_1013(3) + [f for a in ANNOUNCED[:2] for f in announcement_fields(*a)])
    assert len(body) == 16
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body)
    assert str(caught.value) == "parse error: RTCM body truncated: need 12 more bits, 0 remain"
    message, departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    p = message.system_parameters
    assert (p.announcement_count, len(p.announcements), p.trailing_bits) == (3, 2, [])
    assert [(d.kind, d.message_number) for d in departures] == [("records_short", 1013)]
    encoded, written = message.encode_with_policy(vd.RtcmPolicy.LENIENT)
    assert encoded == body and [(d.kind, d.message_number) for d in written] == [("records_short", 1013)]


def test_a_17_byte_body_keeps_the_cut_record(vd):
    body = pack(header_1013(3) + [f for a in ANNOUNCED[:2] for f in announcement_fields(*a)] + [(0xA5, 8)])
    assert len(body) == 17
    message, departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    p = message.system_parameters
    assert p.trailing_bits == [bool(b) for b in bits_of(0xA5, 8)]
    assert [(d.kind, d.message_number) for d in departures] == [("records_short", 1013)]
    encoded, written = message.encode_with_policy(vd.RtcmPolicy.LENIENT)
    assert encoded == body and [d.kind for d in written] == ["records_short"]


@pytest.mark.parametrize("declared, policy, refused", [
    (2, "STRICT", True), (2, "LENIENT", True), (4, "STRICT", True), (4, "LENIENT", False), (5, "STRICT", True)])
def test_declared_count_against_the_list(vd, declared, policy, refused):
    message = vd.RtcmMessage.from_system_parameters(parameters(vd, count=declared))
    policy = getattr(vd.RtcmPolicy, policy)
    if refused:
        error = refusal(vd, message, policy)
        assert (error.kind, error.details["field"], error.details["expected"], error.details["actual"]) == (
            "count_mismatch", "header record", declared, 3)
    else:
        body, departures = message.encode_with_policy(policy)
        assert [(d.kind, d.declared, d.read) for d in departures] == [("records_short", None, None)]
        assert vd.decode_rtcm_message_with_policy(body, policy)[0].system_parameters.announcement_count == declared


# ---- refusals ----

@pytest.mark.parametrize("make, field", [
    (lambda vd: parameters(vd, seconds_of_day=131072), "seconds of day"),
    (lambda vd: parameters(vd, reference_station_id=5000), "reference station ID"),
    (lambda vd: parameters(vd, count=32, announced=[(1004, True, 1)] * 32), "announcement count"),
    (lambda vd: parameters(vd, announced=[(1004, True, 1), (4096, False, 1)]), "announcement 1 message number"),
    (lambda vd: text(vd, bytes(300), character_count=5), "code unit count"),
    (lambda vd: text(vd, character_count=128), "character count"),
])
def test_fields_too_wide_for_the_message(vd, make, field):
    payload = make(vd)
    message = (vd.RtcmMessage.from_system_parameters(payload) if isinstance(payload, vd.RtcmSystemParameters)
               else vd.RtcmMessage.from_text_message(payload))
    error = refusal(vd, message, vd.RtcmPolicy.LENIENT)
    assert (error.kind, error.details["field"]) == ("field_out_of_range", field)


def test_seconds_of_day_at_the_limit_encodes(vd):
    assert vd.RtcmMessage.from_system_parameters(parameters(vd, seconds_of_day=131071)).encode()


@pytest.mark.parametrize("fields, text_of", [
    ([(1013, 12), (7, 12)], "need 16 more bits, 0 remain"),
    ([(1029, 12), (7, 12), (60000, 16), (3600, 17), (3, 7), (2, 8), (0x41, 8)], "need 8 more bits, 0 remain"),
])
def test_bodies_cut_inside_a_field(vd, fields, text_of):
    body = pack(fields)
    for policy in (vd.RtcmPolicy.STRICT, vd.RtcmPolicy.LENIENT):
        with pytest.raises(vd.RtcmParseError) as caught:
            vd.decode_rtcm_message_with_policy(body, policy)
        assert str(caught.value).endswith(text_of)


@pytest.mark.parametrize("kind, value", [
    ("announcements", "abc"), ("announcements", [1]), ("code_units", "abc"), ("trailing_bits", "101"),
])
def test_arguments_refused(vd, kind, value):
    with pytest.raises(TypeError, match=kind):
        if kind == "code_units":
            text(vd, value)
        elif kind == "announcements":
            parameters(vd, announcements=value)
        else:
            text(vd, trailing_bits=value)


def test_constructors_keep_what_only_the_encoder_judges(vd):
    p = parameters(vd, count=5, reference_station_id=5000)
    assert (p.announcement_count, len(p.announcements), p.reference_station_id, p.trailing_bits) == (5, 3, 5000, [])
