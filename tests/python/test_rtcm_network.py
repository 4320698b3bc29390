"""Network RTK messages 1014-1017, 1030-1032, 1034/1035 and 1037-1039 from
Python: the sample residual message, hand-built bodies read and written bit
for bit, short record lists under the lenient policy, and the refusals."""

import pytest

from rtcm_bodies import bits_of, body_at, pack


def encode(vd, payload, policy=None):
    name = {vd.RtcmNetworkAuxiliaryStation: "network_auxiliary_station",
            vd.RtcmNetworkCorrectionDifferences: "network_correction_differences",
            vd.RtcmNetworkResiduals: "network_residuals",
            vd.RtcmPhysicalReferenceStation: "physical_reference_station",
            vd.RtcmFkpGradients: "fkp_gradients"}[type(payload)]
    message = getattr(vd.RtcmMessage, "from_" + name)(payload)
    return message.encode() if policy is None else message.encode_with_policy(policy)


def refusal(vd, payload, policy=None):
    with pytest.raises(vd.RtcmEncodeError) as caught:
        encode(vd, payload, policy)
    return caught.value


def carries(number):
    """(geometric difference and IOD, ionospheric difference) of a correction-difference number."""
    k = (number - 1015) % 22 % 3
    return k != 0, k != 1


def difference_record(number, sat):
    geometric, ionospheric = carries(number)
    return (sat, sat % 4, 3, -1000 - sat if geometric else None, sat + 100 if geometric else None,
            -1520 + sat if ionospheric else None)


def differences(vd, number=1015, sats=(12, 19), **overrides):
    fields = dict(message_number=number, network_id=9, subnetwork_id=2, epoch_time=123456, multiple_message=True,
                  master_station_id=100, auxiliary_station_id=200, satellite_count=len(sats),
                  satellites=[difference_record(number, s) for s in sats])
    fields.update(overrides)
    return vd.RtcmNetworkCorrectionDifferences(**fields)


def difference_fields(number, record):
    sat, ambiguity, non_sync, geometric, iod, ionospheric = record
    out = [(sat, 6), (ambiguity, 2), (non_sync, 3)]
    if geometric is not None:
        out += [(geometric & 0x1FFFF, 17), (iod, 8)]
    if ionospheric is not None:
        out += [(ionospheric & 0x1FFFF, 17)]
    return out


def differences_header(number, count):
    return [(number, 12), (9, 8), (2, 4), (123456, 20 if number >= 1037 else 23), (1, 1), (100, 12), (200, 12),
            (count, 4)]


def residuals(vd, number=1030, count=None, records=((30, 182, 166, 19, 273, 693), (5, 0, 511, 63, 1023, 0)),
              **overrides):
    fields = dict(message_number=number, epoch_time=100, reference_station_id=3529, reference_station_count=43,
                  satellite_count=len(records) if count is None else count, satellites=list(records))
    fields.update(overrides)
    return vd.RtcmNetworkResiduals(**fields)


def gradients(vd, number=1034, records=((7, 88, -2048, 2047, -8192, 8191),), **overrides):
    fields = dict(message_number=number, reference_station_id=12, epoch_time=5000, satellite_count=len(records),
                  satellites=list(records))
    fields.update(overrides)
    return vd.RtcmFkpGradients(**fields)


def auxiliary(vd, **overrides):
    fields = dict(network_id=200, subnetwork_id=15, auxiliary_station_count=31, master_station_id=4095,
                  auxiliary_station_id=17, delta_latitude=-524288, delta_longitude=1048575, delta_height=-4194304)
    fields.update(overrides)
    return vd.RtcmNetworkAuxiliaryStation(**fields)


def physical(vd, **overrides):
    fields = dict(non_physical_station_id=1, physical_station_id=2, itrf_realization_year=20, ecef_x=2 ** 37 - 1,
                  ecef_y=-2 ** 37, ecef_z=-5)
    fields.update(overrides)
    return vd.RtcmPhysicalReferenceStation(**fields)


# ---- the sample residual message ----

def test_the_1030_of_the_sample(vd, fixtures_dir):
    body = body_at((fixtures_dir / "rtcm3" / "vectors-rtcm-rs" / "msgs_1.rtcm").read_bytes(), 875)
    message = vd.decode_rtcm_message(body)
    r = message.network_residuals
    assert (message.kind, message.message_number) == ("network_residuals", 1030)
    assert (r.epoch_time, r.reference_station_id, r.reference_station_count, r.satellite_count) == (
        803804, 3529, 43, 14)
    assert len(r.satellites) == 14 and r.satellites[0] == (30, 182, 166, 19, 273, 693)
    assert vd.RtcmMessage.from_network_residuals(r).encode() == body


# ---- bit layouts ----

@pytest.mark.parametrize("number", [1015, 1016, 1017, 1037, 1038, 1039])
def test_correction_differences_bit_for_bit(vd, number):
    payload = differences(vd, number)
    body = pack(differences_header(number, 2) + [f for r in payload.satellites for f in difference_fields(number, r)])
    assert encode(vd, payload) == body
    read = vd.decode_rtcm_message(body).network_correction_differences
    assert read.satellites == [difference_record(number, s) for s in (12, 19)]
    assert (read.message_number, read.epoch_time, read.multiple_message, read.trailing_bits) == (
        number, 123456, True, [])


def test_sizes_of_correction_difference_bodies(vd):
    assert len(encode(vd, differences(vd, 1015))) == 17
    one = encode(vd, differences(vd, 1017, sats=(12,)))
    assert len(one) == 17  # 76 + 53 bits and 7 fill bits
    assert vd.decode_rtcm_message(one).network_correction_differences.trailing_bits == []
    longer = one + b"\x00"
    with pytest.raises(vd.RtcmParseError, match="carries 15 bits after its last field"):
        vd.decode_rtcm_message(longer)
    message, departures = vd.decode_rtcm_message_with_policy(longer, vd.RtcmPolicy.LENIENT)
    assert message.network_correction_differences.trailing_bits == [False] * 15
    assert [d.kind for d in departures] == ["trailing_bits"]
    assert message.encode_with_policy(vd.RtcmPolicy.LENIENT)[0] == longer


@pytest.mark.parametrize("make, size", [(auxiliary, 15), (physical, 20), (residuals, 20), (gradients, 15)])
def test_fixed_and_counted_messages_round_trip(vd, make, size):
    payload = make(vd)
    body = encode(vd, payload)
    assert len(body) == size
    message = vd.decode_rtcm_message(body)
    assert vd.decode_rtcm_message(message.encode()).encode() == body
    read = getattr(message, message.kind)
    names = [n for n in dir(payload) if not n.startswith("_")]
    assert {n: getattr(read, n) for n in names} == {n: getattr(payload, n) for n in names}


@pytest.mark.parametrize("number, width", [(1030, 20), (1031, 17), (1034, 20), (1035, 17)])
def test_epoch_width_follows_the_number(vd, number, width):
    make = residuals if number < 1034 else gradients
    assert encode(vd, make(vd, number, epoch_time=2 ** width - 1))
    error = refusal(vd, make(vd, number, epoch_time=2 ** width))
    assert (error.kind, error.details["field"], error.details["width"]) == ("field_out_of_range", "epoch time",
                                                                            width)


@pytest.mark.parametrize("number, limit", [(1015, 8388607), (1038, 1048575)])
def test_correction_difference_epoch_limits(vd, number, limit):
    assert encode(vd, differences(vd, number, epoch_time=limit))
    assert refusal(vd, differences(vd, number, epoch_time=limit + 1)).details["field"] == "epoch time"


# ---- short record lists ----

def test_a_1015_cut_inside_its_third_record(vd):
    full = differences(vd, 1015, sats=(12, 19, 23))
    bits = differences_header(1015, 3) + [f for r in full.satellites[:2] for f in difference_fields(1015, r)]
    body = pack(bits + [(0b1011011, 7)])  # 76 + 56 + 7 bits, five fill bits
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body)
    assert str(caught.value).endswith("need 17 more bits, 1 remain")
    message, departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    p = message.network_correction_differences
    assert (p.satellite_count, len(p.satellites)) == (3, 2)
    assert p.trailing_bits == [bool(b) for b in bits_of(0b1011011, 7)] + [False] * 5
    assert [(d.kind, d.message_number) for d in departures] == [("records_short", 1015)]
    assert "header counts 3 records, and the body holds 2 complete records" in departures[0].message
    encoded, written = message.encode_with_policy(vd.RtcmPolicy.LENIENT)
    assert encoded == body and [d.message for d in written] == [d.message for d in departures]
    error = refusal(vd, p, vd.RtcmPolicy.STRICT)
    assert (error.kind, error.details["field"], error.details["expected"], error.details["actual"]) == (
        "count_mismatch", "header record", 3, 2)


def test_strict_truncation_names_the_field_that_did_not_fit(vd):
    body = pack(differences_header(1016, 1) + [(12, 6), (0, 2), (3, 3), (5, 17)])  # IOD missing
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(body)
    assert str(caught.value).endswith(f"need 8 more bits, {len(body) * 8 - 76 - 28} remain")


@pytest.mark.parametrize("declared, policy, refused", [(2, "STRICT", True), (2, "LENIENT", True),
                                                       (4, "STRICT", True), (4, "LENIENT", False)])
def test_declared_count_against_three_records(vd, declared, policy, refused):
    records = [(s, 1, 2, 3, 4, 5) for s in (1, 2, 3)]
    payload = residuals(vd, count=declared, records=records)
    policy = getattr(vd.RtcmPolicy, policy)
    if refused:
        assert refusal(vd, payload, policy).kind == "count_mismatch"
    else:
        body, departures = encode(vd, payload, policy)
        assert [d.kind for d in departures] == ["records_short"]
        read = vd.decode_rtcm_message_with_policy(body, policy)[0].network_residuals
        assert (read.satellite_count, read.satellites) == (4, records)


def test_zero_declared_records(vd):
    body = encode(vd, gradients(vd, records=()))
    assert vd.decode_rtcm_message(body).fkp_gradients.satellites == []


# ---- refusals ----

@pytest.mark.parametrize("number, index, value, field, carried", [
    (1016, 4, None, "IOD", True),
    (1016, 5, 7, "ionospheric difference", False),
    (1017, 4, None, "IOD", True),
    (1015, 3, 1, "geometric difference", False),
])
def test_record_shape_must_match_the_number(vd, number, index, value, field, carried):
    record = list(difference_record(number, 5))
    record[index] = value
    payload = differences(vd, number, sats=(5,), satellites=[tuple(record)])
    error = refusal(vd, payload)
    assert (error.kind, error.details["satellite"], error.details["field"]) == ("satellite_field_presence", 5,
                                                                                field)
    verb = f"is not given, and {number} carries it" if carried else f"is given, and {number} does not carry it"
    assert str(error) == f"RTCM {number} network correction-difference message satellite 5 {field} {verb}"


def test_geometric_difference_is_reported_before_the_ionospheric_one(vd):
    payload = differences(vd, 1016, sats=(5,), satellites=[(5, 0, 0, None, None, 9)])
    assert refusal(vd, payload).details["field"] == "geometric difference"


@pytest.mark.parametrize("make, number", [(differences, 1018), (residuals, 1032), (gradients, 1036)])
def test_numbers_outside_the_family(vd, make, number):
    error = refusal(vd, make(vd, number))
    assert error.kind == "message_number"
    assert str(error).startswith(f"RTCM message number {number} is not ")


@pytest.mark.parametrize("payload, field", [
    (lambda vd: auxiliary(vd, delta_height=-2 ** 22 - 1), "delta height"),
    (lambda vd: auxiliary(vd, subnetwork_id=16), "subnetwork ID"),
    (lambda vd: auxiliary(vd, delta_latitude=524288), "delta latitude"),
    (lambda vd: physical(vd, ecef_x=2 ** 37), "ECEF X"),
    (lambda vd: differences(vd, satellites=[(64, 0, 0, None, None, 1), (19, 0, 0, None, None, 1)]),
     "satellite ID"),
    (lambda vd: differences(vd, satellites=[(12, 0, 8, None, None, 1), (19, 0, 0, None, None, 1)]),
     "satellite 12 non-sync count"),
    (lambda vd: differences(vd, 1017, satellites=[(12, 0, 0, 65536, 1, 1), (19, 0, 0, 1, 1, 1)]),
     "satellite 12 geometric difference"),
    (lambda vd: residuals(vd, records=[(3, 0, 512, 0, 0, 0)]), "satellite 3 s_od"),
    (lambda vd: gradients(vd, records=[(3, 0, 0, 0, 8192, 0)]), "satellite 3 ionospheric gradient north"),
])
def test_fields_too_wide(vd, payload, field):
    error = refusal(vd, payload(vd))
    assert (error.kind, error.details["field"]) == ("field_out_of_range", field)


def test_trailing_zero_bits_that_read_as_alignment_are_refused(vd):
    assert refusal(vd, auxiliary(vd, trailing_bits=[False] * 3)).kind == "trailing_zero_bits"


@pytest.mark.parametrize("number", [1014, 1032])
def test_one_byte_bodies(vd, number):
    for policy in (vd.RtcmPolicy.STRICT, vd.RtcmPolicy.LENIENT):
        with pytest.raises(vd.RtcmParseError, match="need 12 more bits, 8 remain"):
            vd.decode_rtcm_message_with_policy(bytes([number >> 4]), policy)


@pytest.mark.parametrize("make, argument, value", [
    (differences, "satellites", "abc"), (residuals, "satellites", [(1, 2, 3)]),
    (gradients, "satellites", [[1, 2, 3, 4, 5, 6]]), (auxiliary, "trailing_bits", "101"),
])
def test_arguments_refused(vd, make, argument, value):
    with pytest.raises(TypeError, match=argument):
        make(vd, **{argument: value})


def test_records_are_new_lists_and_constructors_accept_what_the_encoder_refuses(vd):
    payload = differences(vd, 1016, satellite_count=9, satellites=[(70 % 64, 0, 0, None, None, 5)])
    assert payload.satellites == [(6, 0, 0, None, None, 5)] and payload.satellites is not payload.satellites
    assert payload.satellite_count == 9 and payload.trailing_bits == []
