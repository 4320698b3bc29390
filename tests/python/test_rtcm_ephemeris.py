"""Broadcast-ephemeris messages (1019, 1020, 1041, 1042, 1044, 1045, 1046)
from Python: reading the sample streams, writing hand-built records bit for
bit, satellite names, GLONASS negative zeros, and every refusal."""

import re

import pytest

# class, message number, body length in bytes, one-bit flag fields
CLASSES = {
    "RtcmGpsEphemeris": (1019, 61, {"l2_p_data_flag", "fit_interval"}),
    "RtcmGlonassEphemeris": (1020, 45, {"almanac_health", "almanac_health_availability", "b_n_msb", "p2", "p3",
                                        "m_l_n_third", "m_p4", "additional_data_available", "m_l_n_fifth"}),
    "RtcmNavicEphemeris": (1041, 61, {"l5_flag", "s_flag"}),
    "RtcmBeidouEphemeris": (1042, 64, {"sv_health"}),
    "RtcmQzssEphemeris": (1044, 61, {"fit_interval"}),
    "RtcmGalileoFnavEphemeris": (1045, 62, {"e5a_data_validity"}),
    "RtcmGalileoInavEphemeris": (1046, 63, {"e5b_data_validity", "e1b_data_validity"}),
}
FROM = {
    "RtcmGpsEphemeris": "gps_ephemeris", "RtcmGlonassEphemeris": "glonass_ephemeris",
    "RtcmNavicEphemeris": "navic_ephemeris", "RtcmBeidouEphemeris": "beidou_ephemeris",
    "RtcmQzssEphemeris": "qzss_ephemeris", "RtcmGalileoFnavEphemeris": "galileo_fnav_ephemeris",
    "RtcmGalileoInavEphemeris": "galileo_inav_ephemeris",
}
OPTIONAL = ("negative_zero", "trailing_bits")
NEGATIVE_ZERO_FIELDS = ["xn_dot", "xn", "xn_dot_dot", "yn_dot", "yn", "yn_dot_dot", "zn_dot", "zn", "zn_dot_dot",
                        "gamma_n", "tau_n", "delta_tau_n", "tau_c", "m_tau_gps"]


def read(fixtures_dir, name):
    return (fixtures_dir / "rtcm3" / name).read_bytes()


def body_at(data, offset):
    """The body of the frame whose preamble is at `offset`."""
    length = ((data[offset + 1] & 0x03) << 8) | data[offset + 2]
    return data[offset + 3:offset + 3 + length]


def field_names(vd, cls):
    names = re.findall(r"[a-z]\w*", getattr(vd, cls).__text_signature__)
    return [n for n in names if n not in OPTIONAL]


def build(vd, cls, fill=0, **overrides):
    flags = CLASSES[cls][2]
    fields = {n: bool(fill) if n in flags else fill for n in field_names(vd, cls)}
    fields.update(overrides)
    return getattr(vd, cls)(**fields)


def message(vd, payload):
    return getattr(vd.RtcmMessage, "from_" + FROM[type(payload).__name__])(payload)


def encode(vd, payload, policy=None):
    m = message(vd, payload)
    return m.encode() if policy is None else m.encode_with_policy(policy)


def refusal(vd, payload, policy=None):
    with pytest.raises(vd.RtcmEncodeError) as caught:
        encode(vd, payload, policy)
    return caught.value


def attributes(vd, payload):
    names = field_names(vd, type(payload).__name__) + [n for n in OPTIONAL if hasattr(payload, n)]
    return {n: getattr(payload, n) for n in names}


def bit(body, index):
    return (body[index // 8] >> (7 - index % 8)) & 1


@pytest.mark.parametrize("offset, kind, token", [
    (909, "gps_ephemeris", "G02"), (976, "glonass_ephemeris", "R09"), (1112, "beidou_ephemeris", "C12"),
    (1182, "galileo_fnav_ephemeris", "E03"), (1250, "galileo_inav_ephemeris", "E05"),
])
def test_capture_ephemerides_read_strictly_and_write_back(vd, fixtures_dir, offset, kind, token):
    body = body_at(read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log"), offset)
    m = vd.decode_rtcm_message(body)
    assert m.kind == kind
    payload = getattr(m, kind)
    assert payload.satellite() == token
    assert payload.trailing_bits == []
    assert m.encode() == body
    assert encode(vd, payload) == body


@pytest.mark.parametrize("name, kind, expected, token", [
    ("msg1019_2", "gps_ephemeris", dict(week_number=872, iode=237, t_oc=42641, a_f0=623319), "G30"),
    ("msg1020_2", "glonass_ephemeris", dict(frequency_channel=18, xn=16274750, tau_c=240550976), "R22"),
    ("msg1044_2", "qzss_ephemeris", dict(week_number=101), "J04"),
    ("msg1045_2", "galileo_fnav_ephemeris", dict(week_number=2727), "E55"),
])
def test_reference_vectors(vd, fixtures_dir, name, kind, expected, token):
    frame = read(fixtures_dir, f"vectors-rtcm-rs/{name}.rtcm")
    [m] = vd.decode_rtcm(frame)
    payload = getattr(m, kind)
    assert {k: getattr(payload, k) for k in expected} == expected
    assert payload.satellite() == token
    assert m.to_frame() == frame


def test_reference_glonass_position_scales_to_the_published_kilometres(vd, fixtures_dir):
    [m] = vd.decode_rtcm(read(fixtures_dir, "vectors-rtcm-rs/msg1020_2.rtcm"))
    assert m.glonass_ephemeris.xn * 2.0 ** -11 == 7946.6552734375


def test_glonass_sample_stream(vd, fixtures_dir):
    data = read(fixtures_dir, "testglo.rtcm3")
    stream = vd.decode_rtcm_stream(data)
    kinds = [m.kind for m in stream.messages]
    assert kinds.count("gps_ephemeris") == 19
    assert kinds.count("glonass_ephemeris") == 19
    assert all(m.glonass_ephemeris.negative_zero == 0 for m in stream.messages if m.kind == "glonass_ephemeris")
    for m in stream.messages:
        if m.kind.endswith("ephemeris"):
            assert m.to_frame() in data


@pytest.mark.parametrize("cls", CLASSES)
@pytest.mark.parametrize("fill", [0, 1])
def test_built_records_write_and_read_back(vd, cls, fill):
    number, length, _ = CLASSES[cls]
    payload = build(vd, cls, fill)
    body = encode(vd, payload)
    assert len(body) == length
    assert body[0] << 4 | body[1] >> 4 == number
    m = vd.decode_rtcm_message(body)
    assert m.message_number == number
    decoded = getattr(m, FROM[cls])
    assert attributes(vd, decoded) == attributes(vd, payload)
    assert m.encode() == body


# GPS 1019 bit offsets of the published layout.
GPS_OFFSETS = [
    ("satellite_id", 12, 6), ("week_number", 18, 10), ("sv_accuracy", 28, 4), ("code_on_l2", 32, 2),
    ("idot", 34, 14), ("iode", 48, 8), ("t_oc", 56, 16), ("a_f2", 72, 8), ("a_f1", 80, 16), ("a_f0", 96, 22),
    ("iodc", 118, 10), ("c_rs", 128, 16), ("delta_n", 144, 16), ("m0", 160, 32), ("c_uc", 192, 16),
    ("eccentricity", 208, 32), ("c_us", 240, 16), ("sqrt_a", 256, 32), ("t_oe", 288, 16), ("c_ic", 304, 16),
    ("omega0", 320, 32), ("c_is", 352, 16), ("i0", 368, 32), ("c_rc", 400, 16), ("omega", 416, 32),
    ("omega_dot", 448, 24), ("t_gd", 472, 8), ("sv_health", 480, 6), ("l2_p_data_flag", 486, 1),
    ("fit_interval", 487, 1),
]


@pytest.mark.parametrize("field, offset, width", GPS_OFFSETS)
def test_gps_fields_sit_at_their_offsets(vd, field, offset, width):
    value = True if width == 1 else 1
    body = encode(vd, build(vd, "RtcmGpsEphemeris", **{field: value}))
    ones = [i for i in range(12, len(body) * 8) if bit(body, i)]
    assert ones == [offset + width - 1]


@pytest.mark.parametrize("cls, satellite_id, token", [
    ("RtcmGpsEphemeris", 1, "G01"), ("RtcmGpsEphemeris", 39, "G39"), ("RtcmGpsEphemeris", 40, "S20"),
    ("RtcmGpsEphemeris", 63, "S43"), ("RtcmGpsEphemeris", 0, None), ("RtcmGpsEphemeris", 64, None),
    ("RtcmGlonassEphemeris", 7, "R07"), ("RtcmGlonassEphemeris", 63, "R63"), ("RtcmGlonassEphemeris", 0, None),
    ("RtcmBeidouEphemeris", 63, "C63"), ("RtcmBeidouEphemeris", 64, None),
    ("RtcmQzssEphemeris", 10, "J10"), ("RtcmQzssEphemeris", 15, "J15"), ("RtcmQzssEphemeris", 16, None),
    ("RtcmGalileoFnavEphemeris", 36, "E36"), ("RtcmGalileoInavEphemeris", 0, None),
    ("RtcmNavicEphemeris", 5, "I05"),
])
def test_satellite(vd, cls, satellite_id, token):
    assert build(vd, cls, satellite_id=satellite_id).satellite() == token


@pytest.mark.parametrize("satellite_id, kind, details, text", [
    (0, "invalid_satellite",
     {"message_number": 1041, "field": "NavIC PRN", "value": 0, "error_field": "prn",
      "reason": "outside the 1..=99 satellite-token range"},
     "invalid NavIC PRN in 1041: invalid GNSS satellite prn: outside the 1..=99 satellite-token range"),
    (64, "satellite_id_out_of_range", {"message_number": 1041, "field": "NavIC PRN", "value": 64, "width": 6},
     "NavIC PRN 64 in 1041 does not fit the 6-bit raw satellite field (0..=63)"),
])
def test_navic_satellite_raises(vd, satellite_id, kind, details, text):
    with pytest.raises(vd.RtcmConversionError) as caught:
        build(vd, "RtcmNavicEphemeris", satellite_id=satellite_id).satellite()
    assert caught.value.kind == kind
    assert details.items() <= caught.value.details.items()
    assert str(caught.value) == text


@pytest.mark.parametrize("cls, overrides, kind, details, text", [
    ("RtcmGpsEphemeris", dict(satellite_id=64, week_number=5000), "satellite_id_out_of_range",
     {"message_number": 1019, "field": "GPS PRN", "value": 64, "width": 6},
     "GPS PRN 64 in 1019 does not fit the 6-bit raw satellite field (0..=63)"),
    ("RtcmQzssEphemeris", dict(satellite_id=16), "satellite_id_out_of_range",
     {"message_number": 1044, "field": "QZSS satellite ID", "value": 16, "width": 4},
     "QZSS satellite ID 16 in 1044 does not fit the 4-bit raw satellite field (0..=15)"),
    ("RtcmGpsEphemeris", dict(week_number=1024), "field_out_of_range",
     {"message_number": 1019, "field": "week_number", "value": 1024, "width": 10, "encoding": "unsigned"},
     "RTCM 1019 week_number 1024 does not fit its 10-bit unsigned field (0..=1023)"),
    ("RtcmGpsEphemeris", dict(a_f0=-2097153), "field_out_of_range",
     {"message_number": 1019, "field": "a_f0", "value": -2097153, "width": 22, "encoding": "twos_complement"},
     "RTCM 1019 a_f0 -2097153 does not fit its 22-bit two's-complement field (-2097152..=2097151)"),
    ("RtcmGpsEphemeris", dict(a_f2=200), "field_out_of_range",
     {"message_number": 1019, "field": "a_f2", "value": 200, "width": 8, "encoding": "twos_complement"},
     "RTCM 1019 a_f2 200 does not fit its 8-bit two's-complement field (-128..=127)"),
    ("RtcmGlonassEphemeris", dict(xn=-67108864), "field_out_of_range",
     {"message_number": 1020, "field": "xn", "value": -67108864, "width": 27, "encoding": "sign_magnitude"},
     "RTCM 1020 xn -67108864 does not fit its 27-bit sign-magnitude field (-67108863..=67108863)"),
    ("RtcmGlonassEphemeris", dict(xn=67108864), "field_out_of_range",
     {"message_number": 1020, "field": "xn", "value": 67108864, "width": 27, "encoding": "sign_magnitude"},
     "RTCM 1020 xn 67108864 does not fit its 27-bit sign-magnitude field (-67108863..=67108863)"),
    ("RtcmGlonassEphemeris", dict(negative_zero=0x4000, xn=67108864), "negative_zero_mask",
     {"message_number": 1020, "mask": 0x4000},
     "RTCM 1020 negative_zero 0x4000 sets bits that name no sign-magnitude field"),
    ("RtcmGlonassEphemeris", dict(negative_zero=0x8000), "negative_zero_mask",
     {"message_number": 1020, "mask": 0x8000},
     "RTCM 1020 negative_zero 0x8000 sets bits that name no sign-magnitude field"),
    ("RtcmGlonassEphemeris", dict(negative_zero=1, xn_dot=-3), "negative_zero_with_value",
     {"message_number": 1020, "field": "xn_dot", "value": -3},
     "RTCM 1020 xn_dot is marked negative zero but holds -3"),
    ("RtcmBeidouEphemeris", dict(t_oc=131072), "field_out_of_range",
     {"message_number": 1042, "field": "t_oc", "value": 131072, "width": 17, "encoding": "unsigned"},
     "RTCM 1042 t_oc 131072 does not fit its 17-bit unsigned field (0..=131071)"),
    ("RtcmGalileoInavEphemeris", dict(a_f0=1 << 30), "field_out_of_range",
     {"message_number": 1046, "field": "a_f0", "value": 1 << 30, "width": 31, "encoding": "twos_complement"},
     "RTCM 1046 a_f0 1073741824 does not fit its 31-bit two's-complement field (-1073741824..=1073741823)"),
    ("RtcmNavicEphemeris", dict(spare_df545=4), "field_out_of_range",
     {"message_number": 1041, "field": "spare_df545", "value": 4, "width": 2, "encoding": "unsigned"},
     "RTCM 1041 spare_df545 4 does not fit its 2-bit unsigned field (0..=3)"),
])
def test_encoder_refusals(vd, cls, overrides, kind, details, text):
    error = refusal(vd, build(vd, cls, **overrides))
    assert error.kind == kind
    assert error.details == details
    assert str(error) == text


@pytest.mark.parametrize("cls, field, value", [
    ("RtcmGpsEphemeris", "week_number", 1023), ("RtcmGpsEphemeris", "a_f0", -2097152),
    ("RtcmGpsEphemeris", "a_f0", 2097151), ("RtcmGpsEphemeris", "eccentricity", 4294967295),
    ("RtcmGlonassEphemeris", "xn", -67108863), ("RtcmGlonassEphemeris", "xn", 67108863),
    ("RtcmGlonassEphemeris", "tau_c", -2147483647), ("RtcmGlonassEphemeris", "negative_zero", 0x3FFF),
    ("RtcmGalileoFnavEphemeris", "a_f0", -1073741824), ("RtcmBeidouEphemeris", "week_number", 8191),
])
def test_extreme_values_write_and_read_back(vd, cls, field, value):
    body = encode(vd, build(vd, cls, **{field: value}))
    decoded = getattr(vd.decode_rtcm_message(body), FROM[cls])
    assert getattr(decoded, field) == value
    assert encode(vd, decoded) == body


@pytest.mark.parametrize("index, field", list(enumerate(NEGATIVE_ZERO_FIELDS)))
def test_each_negative_zero_constant_marks_its_own_field(vd, index, field):
    mask = getattr(vd, "RTCM_GLONASS_NEGATIVE_ZERO_" + field.upper())
    assert mask == 1 << index
    plain = encode(vd, build(vd, "RtcmGlonassEphemeris"))
    marked = encode(vd, build(vd, "RtcmGlonassEphemeris", negative_zero=mask))
    differing = [i for i in range(len(plain) * 8) if bit(plain, i) != bit(marked, i)]
    # Only the field's sign bit: the same bit a value of -1 sets first.
    minus_one = encode(vd, build(vd, "RtcmGlonassEphemeris", **{field: -1}))
    assert len(differing) == 1 and bit(minus_one, differing[0]) == 1
    decoded = vd.decode_rtcm_message(marked).glonass_ephemeris
    assert getattr(decoded, field) == 0
    assert decoded.negative_zero == mask
    assert encode(vd, decoded) == marked


def test_glonass_negative_value_reads_back_negative_without_mark(vd):
    decoded = vd.decode_rtcm_message(encode(vd, build(vd, "RtcmGlonassEphemeris", tau_n=-5))).glonass_ephemeris
    assert (decoded.tau_n, decoded.negative_zero) == (-5, 0)


@pytest.mark.parametrize("number, length, needed, remaining", [
    (1019, 40, 32, 0), (1020, 10, 26, 7), (1020, 9, 1, 0), (1042, 1, 12, 8), (1046, 0, 12, 0),
])
def test_truncated_bodies(vd, number, length, needed, remaining):
    cls = next(c for c, v in CLASSES.items() if v[0] == number)
    body = encode(vd, build(vd, cls, 1))[:length]
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body)
    assert str(caught.value) == f"parse error: RTCM body truncated: need {needed} more bits, {remaining} remain"


def test_beidou_fill_bit_set(vd):
    body = bytearray(encode(vd, build(vd, "RtcmBeidouEphemeris", 1)))
    body[-1] |= 1
    body = bytes(body)
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body)
    assert "RTCM 1042 carries 1 bits after its last field, not all zero (refused under the strict policy)" in str(
        caught.value)
    m, departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    assert m.beidou_ephemeris.trailing_bits == [True]
    assert len(departures) == 1
    written, written_departures = m.encode_with_policy(vd.RtcmPolicy.LENIENT)
    assert written == body
    assert len(written_departures) == 1
    assert refusal(vd, m.beidou_ephemeris).kind == "strict_departure"


def test_gps_followed_by_a_zero_byte(vd):
    body = encode(vd, build(vd, "RtcmGpsEphemeris", 1)) + b"\x00"
    with pytest.raises(vd.RtcmParseError):
        vd.decode_rtcm_message(body)
    m, departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    assert m.gps_ephemeris.trailing_bits == [False] * 8
    assert len(departures) == 1
    assert m.encode_with_policy(vd.RtcmPolicy.LENIENT)[0] == body


@pytest.mark.parametrize("policy", ["STRICT", "LENIENT"])
def test_qzss_zero_trailing_bits_would_read_back_as_alignment(vd, policy):
    error = refusal(vd, build(vd, "RtcmQzssEphemeris", trailing_bits=[False] * 3),
                    getattr(vd.RtcmPolicy, policy))
    assert error.kind == "trailing_zero_bits"
    assert str(error) == (
        "RTCM 1044 trailing_bits holds 3 zero bits, which read back as the byte alignment; leave it empty")


def test_qzss_padding_bit_set_is_kept_under_lenient(vd):
    body = bytearray(encode(vd, build(vd, "RtcmQzssEphemeris")))
    body[-1] |= 1
    m, departures = vd.decode_rtcm_message_with_policy(bytes(body), vd.RtcmPolicy.LENIENT)
    assert m.qzss_ephemeris.trailing_bits == [False, False, True]
    assert len(departures) == 1
    assert m.encode_with_policy(vd.RtcmPolicy.LENIENT)[0] == bytes(body)


def test_gps_zero_trailing_bits_are_written_as_a_byte_under_lenient(vd):
    payload = build(vd, "RtcmGpsEphemeris", trailing_bits=[False] * 3)
    body, departures = encode(vd, payload, vd.RtcmPolicy.LENIENT)
    assert len(body) == 62 and body[-1] == 0
    assert len(departures) == 1
    assert refusal(vd, payload).kind == "strict_departure"


@pytest.mark.parametrize("overrides, error", [
    (dict(week_number=65536), OverflowError), (dict(week_number=-1), OverflowError),
    (dict(satellite_id=256), OverflowError), (dict(a_f2=40000), OverflowError),
    (dict(week_number=12.0), TypeError), (dict(week_number="1"), TypeError), (dict(week_number=None), TypeError),
    (dict(fit_interval=1), TypeError), (dict(fit_interval=None), TypeError),
    (dict(trailing_bits="01"), TypeError), (dict(trailing_bits=[1]), TypeError),
])
def test_constructor_refuses_values_outside_the_storage_type(vd, overrides, error):
    with pytest.raises(error) as caught:
        build(vd, "RtcmGpsEphemeris", **overrides)
    if error is TypeError:
        assert str(caught.value).startswith(f"argument '{next(iter(overrides))}': ")


def test_constructor_argument_matching(vd):
    names = field_names(vd, "RtcmGpsEphemeris")
    values = [False if n in CLASSES["RtcmGpsEphemeris"][2] else 1 for n in names]
    by_position = vd.RtcmGpsEphemeris(*values, [True])
    by_keyword = vd.RtcmGpsEphemeris(**dict(zip(names, values)), trailing_bits=[True])
    assert attributes(vd, by_position) == attributes(vd, by_keyword)
    assert by_position.trailing_bits == [True]
    for args, kwargs in [(values[:-1], {}), (values + [[], 1], {}), (values, {"iode": 1}),
                         (values, {"unknown": 1})]:
        with pytest.raises(TypeError):
            vd.RtcmGpsEphemeris(*args, **kwargs)
    with pytest.raises(AttributeError):
        by_position.iode = 2


def test_storage_wider_than_the_wire_is_kept_until_encoding(vd):
    payload = build(vd, "RtcmGpsEphemeris", week_number=1024, satellite_id=200)
    assert (payload.week_number, payload.satellite_id) == (1024, 200)
    assert refusal(vd, payload).kind == "satellite_id_out_of_range"


def test_reprs_and_navic_health(vd):
    assert repr(build(vd, "RtcmGpsEphemeris", satellite_id=5, week_number=1100, iode=77)) == (
        "RtcmGpsEphemeris(satellite_id=5, week_number=1100, iode=77)")
    assert repr(build(vd, "RtcmGlonassEphemeris", satellite_id=7, frequency_channel=3)) == (
        "RtcmGlonassEphemeris(satellite_id=7, frequency_channel=3)")
    assert repr(build(vd, "RtcmGalileoInavEphemeris", satellite_id=5, week_number=1281)) == (
        "RtcmGalileoInavEphemeris(satellite_id=5, week_number=1281)")
    navic = build(vd, "RtcmNavicEphemeris")
    assert repr(navic).startswith("<veldrian._veldrian.RtcmNavicEphemeris object at ")
    for l5, s, health in [(False, False, 0), (False, True, 1), (True, False, 2), (True, True, 3)]:
        assert build(vd, "RtcmNavicEphemeris", l5_flag=l5, s_flag=s).health == health


@pytest.mark.parametrize("cls", CLASSES)
def test_message_accessors_and_constructors(vd, cls):
    payload = build(vd, cls, 1)
    m = message(vd, payload)
    assert m.kind == FROM[cls]
    assert m.message_number == CLASSES[cls][0]
    assert attributes(vd, getattr(m, FROM[cls])) == attributes(vd, payload)
    for other in FROM.values():
        if other != FROM[cls]:
            assert getattr(m, other) is None
    assert m.msm is None
    with pytest.raises(TypeError):
        vd.RtcmMessage.from_msm(payload)


def test_text_signatures(vd):
    assert vd.RtcmGpsEphemeris.__text_signature__ == (
        "(satellite_id, week_number, sv_accuracy, code_on_l2, idot, iode, t_oc, a_f2, a_f1, a_f0, iodc, c_rs, "
        "delta_n, m0, c_uc, eccentricity, c_us, sqrt_a, t_oe, c_ic, omega0, c_is, i0, c_rc, omega, omega_dot, "
        "t_gd, sv_health, l2_p_data_flag, fit_interval, trailing_bits=...)")
    assert vd.RtcmGlonassEphemeris.__text_signature__.endswith(", reserved, negative_zero=0, trailing_bits=...)")
