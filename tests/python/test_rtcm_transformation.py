"""Coordinate-transformation messages 1021-1027 from Python: the sample
residual grid, hand-built values written bit for bit, Latin-1 names, the
residual count and the refusals."""

import pytest

from rtcm_bodies import body_at

GRID_POINTS = [(i - 8, 2 * i - 16, (-1) ** i * i) for i in range(16)]


def helmert(vd, number=1021, source="ETRS89", target="DHDN2", **overrides):
    fields = dict(message_number=number, source_name=source, target_name=target, system_id=3, utilized_messages=1023,
                  plate_number=31, computation_indicator=15, height_indicator=3, validity_latitude=-262144,
                  validity_longitude=524287, validity_extension_latitude=16383, validity_extension_longitude=1,
                  dx=-4194304, dy=4194303, dz=0, r1=-2 ** 31, r2=2 ** 31 - 1, r3=5, ds=-16777216,
                  rotation_point=(2 ** 34 - 1, -2 ** 34, 7) if number == 1022 else None, add_as=2 ** 24 - 1,
                  add_bs=2 ** 25 - 1, add_at=0, add_bt=12345, horizontal_quality=7, vertical_quality=1)
    fields.update(overrides)
    return vd.RtcmHelmertTransformation(**fields)


def grid(vd, number=1023, residuals=GRID_POINTS, **overrides):
    fields = dict(message_number=number, system_id=8, horizontal_shift=True, vertical_shift=False, origin_1=-5,
                  origin_2=114769, extension_1=10, extension_2=14, mean_offset_1=-128, mean_offset_2=127,
                  mean_height_offset=-16384, residuals=residuals, horizontal_interpolation=3,
                  vertical_interpolation=1, horizontal_quality=5, vertical_quality=4, mjd=59528)
    fields.update(overrides)
    return vd.RtcmResidualGrid(**fields)


PROJECTIONS = {
    "natural_origin": (dict(latitude=-2 ** 33, longitude=2 ** 34 - 1, add_scale=2 ** 30 - 1, false_easting=2 ** 36 - 1,
                            false_northing=-1), 1025, 25),
    "lambert_conic_conformal": (dict(latitude=1, longitude=-2, standard_parallel_1=3, standard_parallel_2=-4,
                                     false_easting=5, false_northing=6), 1026, 30),
    "oblique_mercator": (dict(rectification=True, latitude=1, longitude=2, azimuth=2 ** 35 - 1,
                              rectified_to_skew=-2 ** 25, add_scale=7, easting=8, northing=-9), 1027, 33),
}


def projection(vd, kind, projection_type=5, **overrides):
    fields = dict(PROJECTIONS[kind][0])
    fields.update(overrides)
    return getattr(vd.RtcmProjection, kind)(system_id=2, projection_type=projection_type, **fields)


def message_of(vd, payload):
    for cls, name in ((vd.RtcmHelmertTransformation, "helmert_transformation"), (vd.RtcmResidualGrid, "residual_grid"),
                      (vd.RtcmProjection, "projection")):
        if isinstance(payload, cls):
            return getattr(vd.RtcmMessage, "from_" + name)(payload)


def refusal(vd, payload, policy=None):
    with pytest.raises(vd.RtcmEncodeError) as caught:
        message = message_of(vd, payload)
        message.encode() if policy is None else message.encode_with_policy(policy)
    return caught.value


def fields_of(obj):
    return {n: getattr(obj, n) for n in dir(obj) if not n.startswith("_")}


# ---- the sample grid ----

def test_the_1023_of_the_sample(vd, fixtures_dir):
    data = (fixtures_dir / "rtcm3" / "pygpsdata-MT1023.log").read_bytes()
    body = body_at(data, 0)
    message = vd.decode_rtcm_message(body)
    g = message.residual_grid
    assert (message.kind, message.message_number, len(body)) == ("residual_grid", 1023, 73)
    assert (g.system_id, g.horizontal_shift, g.vertical_shift, g.origin_1, g.origin_2) == (8, True, True, 346135,
                                                                                          114769)
    assert (g.extension_1, g.extension_2, g.mean_offset_1, g.mean_offset_2, g.mean_height_offset) == (10, 14, 8, 9, 80)
    assert (g.residuals[0], g.residuals[-1], len(g.residuals)) == ((0, -20, -2), (11, -1, -2), 16)
    assert (g.horizontal_quality, g.vertical_quality, g.mjd, g.trailing_bits) == (5, 5, 59528, [])
    assert vd.RtcmMessage.from_residual_grid(g).encode() == body


# ---- bit layouts and round trips ----

def test_a_1021_named_etrs89_to_dhdn2(vd):
    payload = helmert(vd)
    body = message_of(vd, payload).encode()
    assert len(body) == 63
    bits = "".join(f"{b:08b}" for b in body)
    assert bits[:25] == f"{1021:012b}{6:05b}{ord('E'):08b}" and bits[500:] == "0000"
    read = vd.decode_rtcm_message(body).helmert_transformation
    assert fields_of(read) == fields_of(payload)


def test_helmert_fields_sit_where_the_layout_puts_them(vd):
    body = message_of(vd, helmert(vd, source="", target="", dz=1)).encode()
    # 22 bits of number and two empty names, then 96 bits to dX, 46 more to dZ.
    bits = "".join(f"{b:08b}" for b in body)
    assert bits[:22] == f"{1021:012b}" + "0" * 10
    assert bits[22 + 142:22 + 165] == f"{1:023b}"
    assert len(body) == (412 + 7) // 8


@pytest.mark.parametrize("make", [
    lambda vd: helmert(vd, 1022, source="é" * 31, target=""),
    lambda vd: grid(vd, 1024, origin_2=2 ** 26 - 1, mean_offset_1=-512, mean_offset_2=511),
    lambda vd: grid(vd, 1023, origin_2=-1, residuals=[(-256, 255, 0)] * 16),
    lambda vd: projection(vd, "natural_origin"),
    lambda vd: projection(vd, "lambert_conic_conformal"),
    lambda vd: projection(vd, "oblique_mercator", projection_type=63),
])
def test_values_round_trip(vd, make):
    payload = make(vd)
    body = message_of(vd, payload).encode()
    message = vd.decode_rtcm_message(body)
    assert fields_of(getattr(message, message.kind)) == fields_of(payload)
    assert message.encode() == body


@pytest.mark.parametrize("kind", list(PROJECTIONS))
def test_projection_kinds(vd, kind):
    fields, number, size = PROJECTIONS[kind]
    p = projection(vd, kind)
    assert (p.message_number, p.parameters_kind, p.trailing_bits) == (number, kind, [])
    assert getattr(p, kind + "_parameters") == tuple(fields.values())
    assert [getattr(p, k + "_parameters") for k in PROJECTIONS if k != kind] == [None, None]
    assert len(message_of(vd, p).encode()) == size


def test_projection_extra_byte_under_the_lenient_policy(vd):
    body = message_of(vd, projection(vd, "natural_origin")).encode() + b"\x81"
    with pytest.raises(vd.RtcmParseError, match="carries 12 bits after its last field"):
        vd.decode_rtcm_message(body)
    message, departures = vd.decode_rtcm_message_with_policy(body, vd.RtcmPolicy.LENIENT)
    assert len(message.projection.trailing_bits) == 12 and [d.kind for d in departures] == ["trailing_bits"]
    assert message.encode_with_policy(vd.RtcmPolicy.LENIENT)[0] == body


def test_projection_has_no_constructor_and_none_means_no_trailing_bits(vd):
    with pytest.raises(TypeError, match="No constructor defined for RtcmProjection"):
        vd.RtcmProjection()
    assert projection(vd, "natural_origin", trailing_bits=None).trailing_bits == []
    with pytest.raises(TypeError, match="trailing_bits"):
        grid(vd, trailing_bits=None)
    with pytest.raises(TypeError, match="trailing_bits"):
        helmert(vd, trailing_bits=None)


# ---- names ----

@pytest.mark.parametrize("source, target, kind, field", [
    ("x" * 32, "ok", "field_out_of_range", "source name character count"),
    ("ok", "y" * 32, "field_out_of_range", "target name character count"),
    ("€uro", "ok", "non_latin1_character", "source name"),
    ("Ω", "z" * 40, "non_latin1_character", "source name"),
    ("x" * 32, "Ω", "field_out_of_range", "source name character count"),
])
def test_names_the_message_cannot_carry(vd, source, target, kind, field):
    error = refusal(vd, helmert(vd, source=source, target=target))
    assert (error.kind, error.details["field"]) == (kind, field)


def test_non_latin1_text(vd):
    error = refusal(vd, helmert(vd, source="Ω"))
    assert str(error) == "RTCM source name character 'Ω' (U+03A9) is not an 8-bit character"


def test_latin1_names_travel_as_single_codes(vd):
    body = message_of(vd, helmert(vd, source="é", target="")).encode()
    bits = "".join(f"{b:08b}" for b in body)
    assert bits[12:30] == f"{1:05b}{0xE9:08b}{0:05b}"
    assert vd.decode_rtcm_message(body).helmert_transformation.source_name == "é"


# ---- refusals ----

@pytest.mark.parametrize("number, point, carried", [(1021, (1, 2, 3), False), (1022, None, True)])
def test_rotation_point_presence(vd, number, point, carried):
    error = refusal(vd, helmert(vd, number, rotation_point=point))
    assert (error.kind, error.details["field"], error.details["carried"]) == ("field_presence", "rotation point",
                                                                              carried)
    if carried:
        assert str(error) == "RTCM 1022 carries the rotation point, and none is given"


@pytest.mark.parametrize("payload, kind", [(lambda vd: helmert(vd, 1020), "message_number"),
                                           (lambda vd: grid(vd, 1021), "message_number")])
def test_numbers_outside_the_family(vd, payload, kind):
    assert refusal(vd, payload(vd)).kind == kind


@pytest.mark.parametrize("make, field, width", [
    (lambda vd: grid(vd, residuals=GRID_POINTS[:15] + [(0, 0, 256)]), "grid point 15 height residual", 9),
    (lambda vd: grid(vd, residuals=[(-257, 0, 0)] + GRID_POINTS[1:]), "grid point 0 residual 1", 9),
    (lambda vd: grid(vd, 1023, mean_offset_1=200), "mean offset 1", 8),
    (lambda vd: grid(vd, 1024, origin_2=-1), "grid origin 2", 26),
    (lambda vd: grid(vd, 1024, origin_2=2 ** 26), "grid origin 2", 26),
    (lambda vd: projection(vd, "natural_origin", projection_type=64), "projection type", 6),
    (lambda vd: projection(vd, "oblique_mercator", azimuth=2 ** 35), "AzIL", 35),
    (lambda vd: helmert(vd, dx=2 ** 22), "dX", 23),
    (lambda vd: helmert(vd, 1022, rotation_point=(0, 2 ** 34, 0)), "YP", 35),
])
def test_fields_too_wide(vd, make, field, width):
    error = refusal(vd, make(vd))
    assert (error.kind, error.details["field"], error.details["width"]) == ("field_out_of_range", field, width)


def test_origin_2_refusal_is_unsigned(vd):
    error = refusal(vd, grid(vd, 1024, origin_2=-1))
    assert str(error) == "RTCM 1024 grid origin 2 -1 does not fit its 26-bit unsigned field (0..=67108863)"


def test_mean_offset_200_fits_a_plane_grid(vd):
    assert message_of(vd, grid(vd, 1024, mean_offset_1=200)).encode()


@pytest.mark.parametrize("count", [15, 17])
def test_residual_count(vd, count):
    with pytest.raises(ValueError, match="^residuals must contain exactly 16 records$"):
        grid(vd, residuals=[(0, 0, 0)] * count)


@pytest.mark.parametrize("make, argument", [(lambda vd: grid(vd, residuals="a" * 16), "residuals"),
                                            (lambda vd: helmert(vd, rotation_point=(1, 2)), "rotation_point"),
                                            (lambda vd: helmert(vd, source_name=b"x"), "source_name")])
def test_arguments_refused(vd, make, argument):
    with pytest.raises(TypeError, match=argument):
        make(vd)


@pytest.mark.parametrize("number", [1021, 1023, 1025])
def test_bodies_cut_inside_a_field(vd, number):
    payload = {1021: lambda: helmert(vd), 1023: lambda: grid(vd), 1025: lambda: projection(vd, "natural_origin")}
    body = message_of(vd, payload[number]()).encode()[:-3]
    for policy in (vd.RtcmPolicy.STRICT, vd.RtcmPolicy.LENIENT):
        with pytest.raises(vd.RtcmParseError, match="RTCM body truncated"):
            vd.decode_rtcm_message_with_policy(body, policy)
