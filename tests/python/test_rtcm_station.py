"""Station coordinates (1005, 1006) and antenna descriptors (1007, 1008,
1033) from Python: building, writing, reading back, and every refusal a
value the message cannot carry meets on encoding."""

import pytest


def station(vd, number=1005, **overrides):
    fields = dict(
        message_number=number, reference_station_id=2003, itrf_realization_year=0, gps_indicator=True,
        glonass_indicator=True, galileo_indicator=False, reference_station_indicator=False,
        ecef_x=11141045999, ecef_y=-48908756872, ecef_z=39588319307, single_receiver_oscillator=True,
        reserved=False, quarter_cycle_indicator=1, antenna_height=343 if number == 1006 else None,
    )
    fields.update(overrides)
    return vd.RtcmStationCoordinates(**fields)


def antenna(vd, number=1007, descriptor="ADVNULLANTENNA", **overrides):
    fields = dict(message_number=number, reference_station_id=12, antenna_descriptor=descriptor, antenna_setup_id=3)
    if number in (1008, 1033):
        fields["antenna_serial_number"] = "5856"
    if number == 1033:
        fields.update(receiver_type="SEPT POLARX5", receiver_firmware_version="5.5.0", receiver_serial_number="1")
    fields.update(overrides)
    return vd.RtcmAntennaDescriptor(**fields)


def wrap(vd, payload):
    if isinstance(payload, vd.RtcmStationCoordinates):
        return vd.RtcmMessage.from_station_coordinates(payload)
    return vd.RtcmMessage.from_antenna_descriptor(payload)


def encode(vd, payload):
    return wrap(vd, payload).encode()


def refusal(vd, payload):
    with pytest.raises(vd.RtcmEncodeError) as caught:
        encode(vd, payload)
    return caught.value


@pytest.mark.parametrize("number, length", [(1005, 19), (1006, 21)])
def test_station_coordinates_write_and_read_back(vd, number, length):
    value = station(vd, number)
    body = encode(vd, value)
    assert len(body) == length
    read = vd.decode_rtcm_message(body).station_coordinates
    for name in ("message_number", "reference_station_id", "itrf_realization_year", "gps_indicator",
                 "glonass_indicator", "galileo_indicator", "reference_station_indicator", "ecef_x", "ecef_y",
                 "ecef_z", "single_receiver_oscillator", "reserved", "quarter_cycle_indicator", "antenna_height",
                 "trailing_bits"):
        assert getattr(read, name) == getattr(value, name), name


@pytest.mark.parametrize("field", ["ecef_x", "ecef_y", "ecef_z"])
@pytest.mark.parametrize("value, fits", [(-137438953472, True), (137438953471, True),
                                         (-137438953473, False), (137438953472, False)])
def test_coordinates_fit_38_bits_two_s_complement(vd, field, value, fits):
    payload = station(vd, **{field: value})
    if fits:
        assert getattr(vd.decode_rtcm_message(encode(vd, payload)).station_coordinates, field) == value
        return
    error = refusal(vd, payload)
    name = "ECEF " + field[-1].upper()
    assert error.kind == "field_out_of_range"
    assert error.details == {"message_number": 1005, "field": name, "value": value, "width": 38,
                             "encoding": "twos_complement"}
    assert str(error) == (
        f"RTCM 1005 {name} {value} does not fit its 38-bit two's-complement field (-137438953472..=137438953471)"
    )


@pytest.mark.parametrize(
    "payload, details, text",
    [
        (dict(number=1005, antenna_height=1), dict(message_number=1005, field="antenna height", carried=False),
         "RTCM 1005 carries no antenna height; a height is written as 1006"),
        (dict(number=1006, antenna_height=None), dict(message_number=1006, field="antenna height", carried=True),
         "RTCM 1006 carries an antenna height, and none is given"),
    ],
)
def test_the_antenna_height_is_given_exactly_for_1006(vd, payload, details, text):
    number = payload.pop("number")
    error = refusal(vd, station(vd, number, **payload))
    assert error.kind == "field_presence"
    assert error.details == {"message_number": details["message_number"], "record": {"kind": "station_coordinates"},
                             "field": details["field"], "carried": details["carried"]}
    assert str(error) == text


@pytest.mark.parametrize(
    "make, number, text, record",
    [
        (station, 1007, "RTCM message number 1007 is not station coordinates 1005/1006", "station_coordinates"),
        (antenna, 1005, "RTCM message number 1005 is not an antenna descriptor 1007/1008/1033",
         "antenna_descriptor"),
    ],
)
def test_a_number_outside_the_family_is_refused(vd, make, number, text, record):
    error = refusal(vd, make(vd, number))
    assert (error.kind, str(error)) == ("message_number", text)
    assert error.details == {"message_number": number, "record": {"kind": record}}


@pytest.mark.parametrize(
    "field, value, width",
    [("reference_station_id", 4096, 12), ("itrf_realization_year", 64, 6), ("quarter_cycle_indicator", 4, 2)],
)
def test_narrow_fields_are_checked_when_written(vd, field, value, width):
    error = refusal(vd, station(vd, **{field: value}))
    assert error.details["width"] == width and error.details["value"] == value
    assert error.details["encoding"] == "unsigned"


def test_the_station_helpers_scale_the_raw_integers(vd):
    value = station(vd, 1006, ecef_x=12345678, ecef_y=-1, ecef_z=0)
    assert value.x_m == pytest.approx(1234.5678)
    assert value.antenna_height_m == pytest.approx(0.0343)
    assert station(vd).antenna_height_m is None
    assert repr(value) == (
        "RtcmStationCoordinates(message_number=1006, reference_station_id=2003, x_m=1234.5678, y_m=-0.0001, "
        "z_m=0.0000)"
    )


@pytest.mark.parametrize(
    "arguments, error",
    [
        (dict(itrf_realization_year=256), OverflowError),
        (dict(message_number=-1), OverflowError),
        (dict(gps_indicator=1), TypeError),
        (dict(trailing_bits="01"), TypeError),
        (dict(trailing_bits=None), TypeError),
        (dict(antenna_height="1"), TypeError),
    ],
)
def test_the_station_constructor_only_converts_types(vd, arguments, error):
    with pytest.raises(error):
        station(vd, **arguments)


@pytest.mark.parametrize("number", [1007, 1008, 1033])
def test_antenna_descriptors_write_and_read_back(vd, number):
    value = antenna(vd, number, descriptor="")
    body = encode(vd, value)
    read = vd.decode_rtcm_message(body).antenna_descriptor
    for name in ("message_number", "reference_station_id", "antenna_descriptor", "antenna_setup_id",
                 "antenna_serial_number", "receiver_type", "receiver_firmware_version", "receiver_serial_number",
                 "trailing_bits"):
        assert getattr(read, name) == getattr(value, name), name


def test_latin1_characters_are_single_bytes(vd):
    body = encode(vd, antenna(vd, descriptor="é"))
    assert body == bytes.fromhex("3EF00C01E903")
    assert vd.decode_rtcm_message(body).antenna_descriptor.antenna_descriptor == "é"


@pytest.mark.parametrize(
    "text, details, message",
    [
        ("A€", {"field": "antenna descriptor", "character": "€", "codepoint": 0x20AC},
         "RTCM antenna descriptor character '€' (U+20AC) is not an 8-bit character"),
        ("Ā", {"field": "antenna descriptor", "character": "Ā", "codepoint": 0x100},
         "RTCM antenna descriptor character 'Ā' (U+0100) is not an 8-bit character"),
    ],
)
def test_characters_past_latin1_are_refused(vd, text, details, message):
    error = refusal(vd, antenna(vd, descriptor=text))
    assert (error.kind, error.details, str(error)) == ("non_latin1_character", details, message)


def test_a_descriptor_holds_at_most_255_characters(vd):
    assert vd.decode_rtcm_message(encode(vd, antenna(vd, descriptor="x" * 255))).antenna_descriptor.antenna_descriptor == "x" * 255
    error = refusal(vd, antenna(vd, descriptor="x" * 256))
    assert error.kind == "field_out_of_range"
    assert error.details == {"message_number": 1007, "field": "antenna descriptor character count", "value": 256,
                             "width": 8, "encoding": "unsigned"}


@pytest.mark.parametrize(
    "number, overrides, field, carried",
    [
        (1007, dict(antenna_serial_number="1"), "antenna serial number", False),
        (1008, dict(antenna_serial_number=None), "antenna serial number", True),
        (1033, dict(receiver_type=None), "receiver type", True),
        (1008, dict(receiver_type="X"), "receiver type", False),
        (1033, dict(receiver_serial_number=None), "receiver serial number", True),
    ],
)
def test_optional_texts_are_given_exactly_where_the_message_carries_them(vd, number, overrides, field, carried):
    error = refusal(vd, antenna(vd, number, **overrides))
    assert error.kind == "field_presence"
    assert error.details == {"message_number": number, "record": {"kind": "antenna_descriptor"}, "field": field,
                             "carried": carried}
    verb = "carries the {}, and none is given" if carried else "carries no {}, and one is given"
    assert str(error) == f"RTCM {number} " + verb.format(field)


def test_a_1033_cut_inside_its_last_text_is_truncated(vd):
    body = encode(vd, antenna(vd, 1033))
    with pytest.raises(vd.RtcmParseError, match=r"need 8 more bits, 0 remain"):
        vd.decode_rtcm_message(body[:-1])


def test_the_antenna_representation_escapes_its_text(vd):
    value = antenna(vd, descriptor='TRM "x"\\')
    assert repr(value) == 'RtcmAntennaDescriptor(message_number=1007, antenna_descriptor="TRM \\"x\\"\\\\")'


@pytest.mark.parametrize("make", [station, antenna])
def test_kept_trailing_bits_write_back_only_under_lenient(vd, make):
    plain = encode(vd, make(vd))
    payload = make(vd, trailing_bits=[False, True, True])
    body, (departure,) = wrap(vd, payload).encode_with_policy(vd.RtcmPolicy.LENIENT)
    assert body == plain + b"\x60"
    assert departure.bits == [False, True, True, False, False, False, False, False]
    error = refusal(vd, payload)
    assert error.kind == "strict_departure"
    assert error.details["departure"]["bits"] == departure.bits
    read, _ = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    assert (read.station_coordinates or read.antenna_descriptor).trailing_bits == departure.bits
