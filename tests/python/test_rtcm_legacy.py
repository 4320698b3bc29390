"""Legacy observations 1001-1004 and 1009-1012 and GLONASS code-phase biases
1230 from Python: the sample streams, hand-built values written bit for
bit, short record lists under the lenient policy, and the refusals."""

import pytest


def read(fixtures_dir, name):
    return (fixtures_dir / "rtcm3" / name).read_bytes()


def body_at(data, offset):
    length = ((data[offset + 1] & 0x03) << 8) | data[offset + 2]
    return data[offset + 3:offset + 3 + length]


def shape(number):
    """(GLONASS, L1 ambiguity and CNR, L2 block, L2 CNR) of a message number."""
    k = (number - 1001) % 8
    return number >= 1009, k in (1, 3), k >= 2, k == 3


def record(vd, number, sat_id, **overrides):
    glonass, l1_extra, has_l2, l2_cnr = shape(number)
    l1 = dict(code_indicator=sat_id % 2 == 0, pseudorange=1000 * sat_id, phase_range_minus_pseudorange=-sat_id,
              lock_time_indicator=sat_id, pseudorange_modulus_ambiguity=sat_id if l1_extra else None,
              cnr=160 + sat_id if l1_extra else None)
    l1.update(overrides.pop("l1", {}))
    l2 = None
    if has_l2 and overrides.get("l2", {}) is None:
        overrides.pop("l2")
    elif has_l2:
        l2 = dict(code_indicator=1, pseudorange_difference=-7 * sat_id, phase_range_minus_l1_pseudorange=sat_id * 3,
                  lock_time_indicator=127, cnr=140 if l2_cnr else None)
        l2.update(overrides.pop("l2", {}))
        l2 = vd.RtcmLegacyL2(**l2)
    fields = dict(satellite_id=sat_id, frequency_channel=sat_id % 21 if glonass else None,
                  l1=vd.RtcmLegacyL1(**l1), l2=l2)
    fields.update(overrides)
    return vd.RtcmLegacySatellite(**fields)


def legacy(vd, number=1004, sats=(3, 17), **overrides):
    records = [record(vd, number, s) for s in sats]
    fields = dict(message_number=number, reference_station_id=42, epoch_time=123456789 if number < 1009 else 1234567,
                  synchronous_gnss=True, satellite_count=len(records), divergence_free_smoothing=False,
                  smoothing_interval=3, satellites=records)
    fields.update(overrides)
    return vd.RtcmLegacyObservations(**fields)


def encode(vd, payload, policy=None):
    if isinstance(payload, vd.RtcmGlonassCodePhaseBiases):
        message = vd.RtcmMessage.from_glonass_code_phase_biases(payload)
    else:
        message = vd.RtcmMessage.from_legacy_observations(payload)
    return message.encode() if policy is None else message.encode_with_policy(policy)


def refusal(vd, payload, policy=None):
    with pytest.raises(vd.RtcmEncodeError) as caught:
        encode(vd, payload, policy)
    return caught.value


def flatten(sat):
    out = {"satellite_id": sat.satellite_id, "frequency_channel": sat.frequency_channel}
    for name in ("code_indicator", "pseudorange", "phase_range_minus_pseudorange", "lock_time_indicator",
                 "pseudorange_modulus_ambiguity", "cnr"):
        out["l1_" + name] = getattr(sat.l1, name)
    if sat.l2 is not None:
        for name in ("code_indicator", "pseudorange_difference", "phase_range_minus_l1_pseudorange",
                     "lock_time_indicator", "cnr"):
            out["l2_" + name] = getattr(sat.l2, name)
    return out


# ---- sample streams ----

NTRIP_LEGACY = [(0, 1003), (153, 1004), (458, 1009), (536, 1010), (629, 1011), (750, 1012), (4396, 1001),
                (4490, 1002)]


@pytest.mark.parametrize("offset, number", NTRIP_LEGACY)
def test_legacy_messages_of_the_capture_write_back(vd, fixtures_dir, offset, number):
    body = body_at(read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log"), offset)
    message = vd.decode_rtcm_message(body)
    payload = message.legacy_observations
    assert (message.kind, payload.message_number) == ("legacy_observations", number)
    assert payload.system == (vd.GnssSystem.GLONASS if number >= 1009 else vd.GnssSystem.GPS)
    assert payload.satellite_count == len(payload.satellites) and payload.trailing_bits == []
    glonass, l1_extra, has_l2, l2_cnr = shape(number)
    for sat in payload.satellites:
        assert (sat.frequency_channel is not None) == glonass
        assert (sat.l1.cnr is not None) == l1_extra
        assert (sat.l2 is not None) == has_l2
    assert message.encode() == body
    assert vd.RtcmMessage.from_legacy_observations(payload).encode() == body


def test_the_1012_of_the_capture(vd, fixtures_dir):
    payload = vd.decode_rtcm_message(body_at(read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log"), 750))
    payload = payload.legacy_observations
    assert len(payload.satellites) == 8
    assert [s.frequency_channel for s in payload.satellites] == [8, 4, 9, 13, 12, 10, 0, 5]
    first = payload.satellites[0]
    assert (first.l1.pseudorange, first.l1.cnr, first.l2.cnr) == (13639401, 166, 142)


def test_a_1004_cut_short(vd, fixtures_dir):
    body = body_at(read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log"), 153)
    assert vd.decode_rtcm_message(body).legacy_observations.satellite_count == 11
    cut = body[:40]
    with pytest.raises(vd.RtcmParseError) as caught:
        vd.decode_rtcm_message(cut)
    assert str(caught.value) == "parse error: RTCM body truncated: need 1 more bits, 0 remain"
    message, departures = vd.decode_rtcm_message_with_policy(cut, vd.RtcmPolicy.LENIENT)
    payload = message.legacy_observations
    assert (payload.satellite_count, len(payload.satellites), len(payload.trailing_bits)) == (11, 2, 6)
    assert [(d.kind, d.message_number) for d in departures] == [("records_short", 1004)]
    assert departures[0].message == "RTCM 1004 header counts 11 records, and the body holds 2 complete records"
    body_back, written = message.encode_with_policy(vd.RtcmPolicy.LENIENT)
    assert body_back == cut
    assert [(d.kind, d.message) for d in written] == [(d.kind, d.message) for d in departures]
    error = refusal(vd, payload)
    assert (error.kind, str(error)) == ("count_mismatch",
                                        "RTCM 1004 satellite record count 2 differs from the required 11")


def test_the_legacy_messages_of_a_receiver_log(vd, fixtures_dir):
    stream = vd.decode_rtcm_stream(read(fixtures_dir, "testglo.rtcm3"))
    numbers = [m.message_number for m in stream.messages if m.kind == "legacy_observations"]
    assert (numbers.count(1004), numbers.count(1012)) == (186, 186)
    for message in stream.messages:
        if message.kind == "legacy_observations":
            assert vd.decode_rtcm_message(message.encode()).legacy_observations.satellite_count == len(
                message.legacy_observations.satellites)


# ---- hand-built values ----

@pytest.mark.parametrize("number, bits_per_record, header_bits",
                         [(1001, 58, 64), (1002, 74, 64), (1003, 101, 64), (1004, 125, 64),
                          (1009, 64, 61), (1010, 79, 61), (1011, 107, 61), (1012, 130, 61)])
def test_every_number_writes_and_reads_back(vd, number, bits_per_record, header_bits):
    payload = legacy(vd, number, sats=(3, 17, 31))
    body = encode(vd, payload)
    assert len(body) == (header_bits + 3 * bits_per_record + 7) // 8
    read_back = vd.decode_rtcm_message(body).legacy_observations
    assert [flatten(s) for s in read_back.satellites] == [flatten(s) for s in payload.satellites]
    assert (read_back.epoch_time, read_back.smoothing_interval, read_back.synchronous_gnss) == (
        payload.epoch_time, 3, True)


def test_an_empty_1009_is_61_bits(vd):
    body = encode(vd, legacy(vd, 1009, sats=()))
    assert len(body) == 8
    assert vd.decode_rtcm_message(body).legacy_observations.trailing_bits == []
    flagged = body[:-1] + bytes([body[-1] | 0x01])
    with pytest.raises(vd.RtcmParseError):
        vd.decode_rtcm_message(flagged)
    _, departures = vd.decode_rtcm_message_with_policy(flagged, vd.RtcmPolicy.LENIENT)
    assert [(d.kind, len(d.bits)) for d in departures] == [("trailing_bits", 3)]


@pytest.mark.parametrize(
    "number, overrides, field, fits",
    [(1009, {"l1": {"pseudorange": 33554431}}, "satellite 3 L1 pseudorange", True),
     (1001, {"l1": {"pseudorange": 33554431}}, "satellite 3 L1 pseudorange", False),
     (1002, {"l1": {"pseudorange_modulus_ambiguity": 255}}, "satellite 3 L1 pseudorange modulus ambiguity", True),
     (1010, {"l1": {"pseudorange_modulus_ambiguity": 128}}, "satellite 3 L1 pseudorange modulus ambiguity", False),
     (1001, {"l1": {"phase_range_minus_pseudorange": -524288}}, "satellite 3 L1 phase range minus pseudorange", True),
     (1001, {"l1": {"phase_range_minus_pseudorange": -524289}}, "satellite 3 L1 phase range minus pseudorange", False),
     (1003, {"l2": {"pseudorange_difference": -8192}}, "satellite 3 L2-L1 pseudorange difference", True),
     (1003, {"l2": {"pseudorange_difference": 8192}}, "satellite 3 L2-L1 pseudorange difference", False),
     (1001, {"satellite_id": 64}, "satellite ID", False),
     (1009, {"frequency_channel": 32}, "satellite 3 frequency channel", False)],
)
def test_record_field_widths(vd, number, overrides, field, fits):
    sat = record(vd, number, 3, **overrides)
    payload = legacy(vd, number, sats=(), satellites=[sat], satellite_count=1)
    if fits:
        read_back = vd.decode_rtcm_message(encode(vd, payload)).legacy_observations
        assert flatten(read_back.satellites[0]) == flatten(sat)
    else:
        error = refusal(vd, payload)
        assert (error.kind, error.details["field"]) == ("field_out_of_range", field)


@pytest.mark.parametrize(
    "number, overrides, field, carried",
    [(1001, {"frequency_channel": 3}, "GLONASS frequency channel", False),
     (1009, {"frequency_channel": None}, "GLONASS frequency channel", True),
     (1002, {"l1": {"pseudorange_modulus_ambiguity": None}}, "L1 pseudorange modulus ambiguity", True),
     (1001, {"l1": {"cnr": 5}}, "L1 CNR", False),
     (1003, {"l2": None}, "L2 observables", True),
     (1004, {"l2": {"cnr": None}}, "L2 CNR", True),
     (1011, {"l2": {"cnr": 9}}, "L2 CNR", False)],
)
def test_record_shape_refusals(vd, number, overrides, field, carried):
    payload = legacy(vd, number, sats=(), satellites=[record(vd, number, 3, **overrides)], satellite_count=1)
    error = refusal(vd, payload)
    assert error.kind == "satellite_field_presence"
    verb = f"is not given, and {number} carries it" if carried else f"is given, and {number} does not carry it"
    assert str(error) == f"RTCM {number} legacy observation satellite 3 {field} {verb}"


def test_shapes_are_checked_before_ranges(vd):
    bad_range = record(vd, 1002, 3, l1={"pseudorange": 1 << 24})
    bad_shape = record(vd, 1002, 4, l1={"cnr": None})
    payload = legacy(vd, 1002, sats=(), satellites=[bad_range, bad_shape], satellite_count=2)
    error = refusal(vd, payload)
    assert (error.kind, error.details["satellite"], error.details["field"]) == (
        "satellite_field_presence", 4, "L1 CNR")


@pytest.mark.parametrize("policy", ["STRICT", "LENIENT"])
def test_more_records_than_counted_is_refused(vd, policy):
    error = refusal(vd, legacy(vd, 1004, satellite_count=1), getattr(vd.RtcmPolicy, policy))
    assert error.kind == "count_mismatch"


@pytest.mark.parametrize("overrides, field", [({"sats": range(32)}, "satellite count"),
                                              ({"message_number": 1005}, None)])
def test_header_refusals(vd, overrides, field):
    payload = legacy(vd, **overrides)
    error = refusal(vd, payload)
    if field is None:
        assert payload.system is None
        assert error.kind == "message_number"
        assert str(error) == ("RTCM message number 1005 is not a legacy observation message "
                              "1001-1004/1009-1012")
    else:
        assert (error.kind, error.details["field"]) == ("field_out_of_range", field)


def test_constructor_conversions(vd):
    with pytest.raises(OverflowError):
        legacy(vd, satellite_count=300)
    with pytest.raises(TypeError):
        legacy(vd, trailing_bits="01")
    assert legacy(vd, trailing_bits=[False, True]).trailing_bits == [False, True]
    payload = legacy(vd)
    first, second = payload.satellites, payload.satellites
    assert first is not second and first[0] is not second[0] and first[0].l1 is not first[0].l1
    assert [flatten(s) for s in first] == [flatten(s) for s in second]


# ---- GLONASS code-phase biases ----

@pytest.mark.parametrize("offset, mask", [(4378, 15)])
def test_the_1230_of_the_capture(vd, fixtures_dir, offset, mask):
    body = body_at(read(fixtures_dir, "pygpsdata-NTRIP-USCL00CHL0.log"), offset)
    message = vd.decode_rtcm_message(body)
    payload = message.glonass_code_phase_biases
    assert (message.kind, message.message_number) == ("glonass_code_phase_biases", 1230)
    assert payload.signal_mask == mask
    assert (payload.l1_ca, payload.l1_p, payload.l2_ca, payload.l2_p) == (0, 0, 0, 0)
    assert payload.biases_m == [0.0, 0.0, 0.0, 0.0]
    assert message.encode() == body


def test_the_1230_sample_streams(vd, fixtures_dir):
    messages = vd.decode_rtcm(read(fixtures_dir, "pygpsdata-1230.bin"))
    assert [m.glonass_code_phase_biases.signal_mask for m in messages] == [15, 15, 15, 15, 11]
    data = read(fixtures_dir, "pygpsdata-RTCM3.log")
    body = body_at(data, 1047)
    assert len(body) == 4
    payload = vd.decode_rtcm_message(body).glonass_code_phase_biases
    assert payload.signal_mask == 0 and payload.biases_m == [None, None, None, None]


@pytest.mark.parametrize(
    "biases, mask, metres",
    [({}, 0, [None, None, None, None]),
     ({"l1_ca": 5, "l2_p": -5}, 9, [0.1, None, None, -0.1]),
     ({"l1_ca": -32768}, 8, [None, None, None, None]),
     ({"l1_ca": -32768, "l2_p": 10}, 9, [None, None, None, 0.2]),
     ({"l1_p": -32767, "l2_ca": 32767}, 6, [None, -655.34, 655.34, None])],
)
def test_biases_write_read_and_scale(vd, biases, mask, metres):
    payload = vd.RtcmGlonassCodePhaseBiases(1, True, 0, **biases)
    assert payload.signal_mask == mask
    assert [None if m is None else pytest.approx(m) for m in metres] == payload.biases_m
    body = encode(vd, payload)
    assert len(body) == 4 + 2 * bin(mask).count("1")
    read_back = vd.decode_rtcm_message(body).glonass_code_phase_biases
    assert (read_back.l1_ca, read_back.l1_p, read_back.l2_ca, read_back.l2_p) == (
        biases.get("l1_ca"), biases.get("l1_p"), biases.get("l2_ca"), biases.get("l2_p"))
    assert read_back.aligned is True


@pytest.mark.parametrize("kwargs, field", [({"reserved": 7}, None), ({"reserved": 8}, "reserved"),
                                           ({"reference_station_id": 4096}, "reference station ID")])
def test_bias_header_widths(vd, kwargs, field):
    args = dict(reference_station_id=1, aligned=False, reserved=0)
    args.update(kwargs)
    payload = vd.RtcmGlonassCodePhaseBiases(**args)
    if field is None:
        assert vd.decode_rtcm_message(encode(vd, payload)).glonass_code_phase_biases.reserved == 7
    else:
        error = refusal(vd, payload)
        assert (error.kind, error.details["field"]) == ("field_out_of_range", field)


@pytest.mark.parametrize("body, text", [
    (bytes.fromhex("4CE0"), "need 12 more bits, 4 remain"),
    (bytes.fromhex("4C"), "need 12 more bits, 8 remain"),
    # The mask declares L1 C/A and L1 P; the body holds one bias.
    (bytes.fromhex("4CE0010C0005"), "need 16 more bits, 0 remain"),
])
def test_short_1230_bodies_are_refused_under_both_policies(vd, body, text):
    for policy in (vd.RtcmPolicy.STRICT, vd.RtcmPolicy.LENIENT):
        with pytest.raises(vd.RtcmParseError) as caught:
            vd.decode_rtcm_message(body, policy)
        assert str(caught.value) == "parse error: RTCM body truncated: " + text
