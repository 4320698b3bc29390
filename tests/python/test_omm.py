"""CCSDS Orbit Mean-Elements Messages: KVN reader and writer, GP JSON and epoch
readers, the Omm value classes and the OmmParseError detail."""

import math

import pytest
from helpers import glued

MEAN = (
    "EPOCH = 2024-01-05T12:30:45\nMEAN_MOTION = 15.5\nECCENTRICITY = 0.001\nINCLINATION = 51.6\n"
    "RA_OF_ASC_NODE = 10\nARG_OF_PERICENTER = 20\nMEAN_ANOMALY = 30\n"
)
COV_KEYS = [
    "CX_X", "CY_X", "CY_Y", "CZ_X", "CZ_Y", "CZ_Z", "CX_DOT_X", "CX_DOT_Y", "CX_DOT_Z", "CX_DOT_X_DOT",
    "CY_DOT_X", "CY_DOT_Y", "CY_DOT_Z", "CY_DOT_X_DOT", "CY_DOT_Y_DOT", "CZ_DOT_X", "CZ_DOT_Y", "CZ_DOT_Z",
    "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT",
]
ST_KVN = "ccsds/omm1_st.kvn"


def kvn(extra="", mean=MEAN):
    return "CCSDS_OMM_VERS = 3.0\nOBJECT_NAME = SAT\n" + mean + extra


@pytest.fixture
def epoch(vd):
    return vd.OmmEpoch(2024, 1, 2, 3, 4, 5, 123456)


@pytest.fixture
def make(vd, epoch):
    def build(**kwargs):
        args = dict(epoch=epoch, mean_motion=15.5, eccentricity=0.001, inclination_deg=51.6,
                    ra_of_asc_node_deg=10.0, arg_of_pericenter_deg=20.0, mean_anomaly_deg=30.0,
                    norad_cat_id=25544)
        args.update(kwargs)
        return vd.Omm(**args)

    return build


def kvn_error(vd, text):
    with pytest.raises(vd.OmmParseError) as info:
        vd.parse_omm_kvn(text)
    return info.value


def write_error(vd, message):
    with pytest.raises(vd.OmmParseError) as info:
        message.to_kvn_string()
    return info.value


# ---------------------------------------------------------------- real data


def test_space_track_message_reads_and_writes_back(vd, fixtures_dir):
    source = (fixtures_dir / ST_KVN).read_text()
    m = vd.parse_omm_kvn(source)
    assert (m.object_name, m.norad_cat_id) == ("NUSAT-8 (MARIE)", 45018)
    assert (m.mean_motion, m.bstar) == (15.27989249, 8.4553e-5)
    assert m.epoch.iso8601 == "2020-12-29T03:57:59.406624"
    assert len(m.user_defined) == 12
    assert m.user_defined[9] == ("DECAY_DATE", "")
    # Everything after "COMMENT" and its one separator is the comment.
    assert m.comments.header == [" " * 27 + "=GENERATED VIA SPACE-TRACK.ORG API", " " * 27 + "=Test second comment line"]

    text = m.to_kvn_string()
    lines = text.split("\n")
    assert text.endswith("\n") and len(lines) == 39
    assert lines[1] == source.splitlines()[1]
    for line in ("BSTAR = 0.000084553", "MEAN_MOTION_DDOT = 0", "USER_DEFINED_DECAY_DATE = "):
        assert line in lines
    assert vd.parse_omm_kvn(text) == m


def test_an_opm_is_refused_by_its_version_keyword(vd, fixtures_dir):
    error = kvn_error(vd, (fixtures_dir / "ccsds/502x0b2c1e2_fig3_2_opm.kvn").read_text())
    assert str(error) == "OMM has no keyword CCSDS_OPM_VERS (line 1)"
    assert error.detail == {"family": "omm", "field": "CCSDS_OPM_VERS", "kind": "UnknownField"}


def test_gp_json_record(vd, fixtures_dir):
    m = vd.parse_omm_json((fixtures_dir / "ccsds/sample_omm.json").read_text())
    assert (m.norad_cat_id, m.mean_motion_dot, m.mean_motion_ddot, m.center_name) == (5, 2.64e-6, 0.0, None)
    assert m.ccsds_omm_vers is None


# ---------------------------------------------------------------- reader


@pytest.mark.parametrize(
    ("line", "attribute", "value"),
    [
        ("SEMI_MAJOR_AXIS = 6800 [km]", "semi_major_axis_km", 6800.0),
        ("BSTAR = 0.0001 [1/[Earth radii]]", "bstar", 0.0001),
        ("BSTAR = 0.0001 [1/ER]", "bstar", 0.0001),
        ("MASS = 12 [kg]", "spacecraft", 12.0),
        ("CX_X = 2 [km**2]", "covariance", 2.0),
        ("OBJECT_ID = SAT [A]", "object_id", "SAT [A]"),
        ("USER_DEFINED_X = 3 [m]", "user_defined", [("X", "3 [m]")]),
        ("A = B = C", None, None),
    ],
)
def test_units_and_bracketed_texts(vd, line, attribute, value):
    if attribute is None:
        assert str(kvn_error(vd, kvn(line + "\n"))) == "OMM has no keyword A (line 10)"
        return
    text = kvn(line + "\n")
    if attribute == "covariance":
        text += "".join(f"{k} = 0\n" for k in COV_KEYS[1:])
    got = getattr(vd.parse_omm_kvn(text), attribute)
    if attribute == "spacecraft":
        got = got.mass_kg
    if attribute == "covariance":
        got = got.lower_triangle[0]
    assert got == value


@pytest.mark.parametrize(
    ("line", "unit", "expected"),
    [
        ("SEMI_MAJOR_AXIS = 6800 [m]", "m", "km"),
        ("ECCENTRICITY = 0.001 [deg]", "deg", None),
        ("BSTAR = 0.0001 [1/m]", "1/m", "1/[Earth radii]"),
        ("NORAD_CAT_ID = 5 [none]", "none", None),
    ],
)
def test_unit_mismatch(vd, line, unit, expected):
    error = kvn_error(vd, kvn(line + "\n"))
    key = line.split(" ")[0]
    assert error.detail == {"family": "omm", "field": key, "unit": unit, "expected": expected,
                            "kind": "UnitMismatch"}
    tail = f"[{expected}]" if expected else "no unit"
    assert str(error) == f"OMM keyword {key} states unit [{unit}], expected {tail} (line 10)"


@pytest.mark.parametrize(
    ("text", "message", "detail"),
    [
        (kvn("FOO = 1\n"), "OMM has no keyword FOO (line 10)", {"field": "FOO", "kind": "UnknownField"}),
        (kvn("object_name = x\n"), "OMM has no keyword object_name (line 10)",
         {"field": "object_name", "kind": "UnknownField"}),
        (kvn("COMMENT=x\n"), "OMM has no keyword COMMENT (line 10)", {"field": "COMMENT", "kind": "UnknownField"}),
        ("OBJECT_NAME = S\n\nMETA_START\n", 'OMM line 3 is not a comment or keyword assignment: "META_START"',
         {"line": 3, "text": "META_START", "kind": "MalformedLine"}),
        ("OBJECT_NAME = S\r\rMETA_START\r", 'OMM line 3 is not a comment or keyword assignment: "META_START"',
         {"line": 3, "text": "META_START", "kind": "MalformedLine"}),
        (kvn(mean=MEAN.replace("EPOCH = 2024-01-05T12:30:45\n", "")), "OMM missing required field EPOCH (lines 3-8)",
         {"field": "EPOCH", "kind": "MissingField"}),
        (kvn("USER_DEFINED_A = 1\nUSER_DEFINED_A = 2\n"),
         'OMM keyword USER_DEFINED_A occurs with different values "1" and "2" (line 11)',
         {"field": "USER_DEFINED_A", "first": "1", "second": "2", "kind": "DuplicateField"}),
        (kvn("NORAD_CAT_ID = x\n"), 'OMM line 10 is not a comment or keyword assignment: "NORAD_CAT_ID = x"',
         {"line": 10, "text": "NORAD_CAT_ID = x", "kind": "MalformedLine"}),
    ],
)
def test_reader_refusals(vd, text, message, detail):
    error = kvn_error(vd, text)
    assert str(error) == message
    assert error.detail == {"family": "omm", **detail}
    assert list(error.detail)[0] == "family" and list(error.detail)[-1] == "kind"


def test_missing_epoch_detail_has_exact_key_order(vd):
    error = kvn_error(vd, kvn(mean=MEAN.replace("EPOCH = 2024-01-05T12:30:45\n", "")))
    assert list(error.detail.items()) == [("family", "omm"), ("field", "EPOCH"), ("kind", "MissingField")]


@pytest.mark.parametrize("end", ["\n", "\r\n", "\n\r", "\r"])
def test_every_line_end_reads_alike(vd, end):
    assert vd.parse_omm_kvn(kvn().replace("\n", end)) == vd.parse_omm_kvn(kvn())


def test_comment_attachment(vd):
    m = vd.parse_omm_kvn(
        "COMMENT h\nOBJECT_NAME = SAT\nCOMMENT = x\nEMPTY_UNKNOWN = \n" + MEAN
        + "COMMENT s1\nMASS = 10\nCOMMENT u\nUSER_DEFINED_A = 1\nCOMMENT tail\n\n\n"
    )
    assert m.comments.metadata == ["h"]
    # A comment waits past an empty unknown assignment for the next keyword.
    assert m.comments.mean_elements == ["= x"]
    assert m.spacecraft.comments == ["s1"]
    assert m.comments.user_defined == ["u", "tail"]
    text = m.to_kvn_string()
    # Spacecraft comments are written right after the mean elements.
    assert "MEAN_ANOMALY = 30\nCOMMENT s1\nMASS = 10\n" in text
    assert vd.parse_omm_kvn(text) == m


@pytest.mark.parametrize("version", ["2.0", "3.0", "anything"])
def test_any_version_reads(vd, version):
    assert vd.parse_omm_kvn(kvn().replace("3.0", version)).ccsds_omm_vers == version
    assert vd.parse_omm_kvn(kvn().replace("CCSDS_OMM_VERS = 3.0\n", "")).ccsds_omm_vers is None


@pytest.mark.parametrize(
    ("text", "iso"),
    [
        ("2024-01-05T12:30:45Z", "2024-01-05T12:30:45.000000"),
        ("2024-060T00:00:00", "2024-02-29T00:00:00.000000"),
        ("2024-01-05T12:30:45.9999999999999999", "2024-01-05T12:30:46.000000"),
        ("2024-01-05T12:30:45.000000000000001", "2024-01-05T12:30:45.000000000000001"),
        ("2016-12-31T23:59:60.5", "2016-12-31T23:59:60.500000"),
    ],
)
def test_epoch_texts(vd, text, iso):
    assert vd.parse_omm_epoch(text).iso8601 == iso
    assert vd.parse_omm_epoch(text=text) == vd.parse_omm_epoch(text)


@pytest.mark.parametrize(
    ("time_system", "reads"),
    [("UTC", True), ("GLONASS", True), ("TAI", False), (None, True)],
)
def test_leap_second_depends_on_the_time_system(vd, time_system, reads):
    mean = MEAN.replace("2024-01-05T12:30:45", "2016-12-31T23:59:60")
    text = kvn(mean=mean) if time_system is None else kvn(f"TIME_SYSTEM = {time_system}\n", mean=mean)
    if reads:
        m = vd.parse_omm_kvn(text)
        assert m.epoch.second == 60
        assert vd.parse_omm_kvn(m.to_kvn_string()) == m
    else:
        assert kvn_error(vd, text).detail["kind"] in {"InvalidField", "Epoch"}


@pytest.mark.parametrize("text", [
    "2017-06-30T23:59:60",   # a leap second on an ordinary day
    "2020-01-01T00:00:5",    # cut inside its seconds
    "2020-1-01T00:00:05",    # a month short of a digit
])
def test_epoch_texts_refused(vd, text):
    with pytest.raises(vd.OmmParseError):
        vd.parse_omm_epoch(text)


# ---------------------------------------------------------------- writer


def test_canonical_numbers_and_epoch(vd, make):
    m = make(mean_motion=15.0, bstar=1.2e-5, gm_km3_s2=1e21, mean_motion_ddot=-0.0)
    lines = m.to_kvn_string().splitlines()
    for line in ("MEAN_MOTION = 15", "BSTAR = 0.000012", "GM = 1" + "0" * 21, "MEAN_MOTION_DDOT = -0",
                 "EPOCH = 2024-01-02T03:04:05.123456", "NORAD_CAT_ID = 25544"):
        assert line in lines


def test_absent_header_texts_write_empty_assignments(vd, make):
    m = make()
    text = m.to_kvn_string()
    assert not text.startswith("CCSDS_OMM_VERS")
    assert "CREATION_DATE = \nORIGINATOR = \n" in text
    assert "MESSAGE_ID" not in text and "CLASSIFICATION =" not in text
    assert vd.parse_omm_kvn(text) == m


def test_empty_text_reads_back_absent(vd, make):
    text = make(object_name="", classification="").to_kvn_string()
    assert "OBJECT_NAME = \n" in text and "CLASSIFICATION = \n" in text
    back = vd.parse_omm_kvn(text)
    assert back.object_name is None and back.classification is None


def test_comment_only_blocks_keep_an_anchor(vd, make):
    m = make(norad_cat_id=None, spacecraft=vd.OmmSpacecraft(comments=["sc"]),
             comments=vd.OmmComments(tle_parameters=["tle"]))
    text = m.to_kvn_string()
    assert "COMMENT sc\nMASS = \nCOMMENT tle\nEPHEMERIS_TYPE = \n" in text
    back = vd.parse_omm_kvn(text)
    assert back == m
    assert back.spacecraft == vd.OmmSpacecraft(comments=["sc"])


def test_tle_comments_with_a_parameter_need_no_anchor(vd, make):
    m = make(norad_cat_id=None, bterm_m2_kg=0.5, comments=vd.OmmComments(tle_parameters=["tle"]))
    text = m.to_kvn_string()
    assert "EPHEMERIS_TYPE" not in text and "COMMENT tle\nBTERM = 0.5\n" in text
    assert vd.parse_omm_kvn(text) == m


def test_full_message_round_trip(vd, make):
    m = make(ccsds_omm_vers="3.0", creation_date="2024-01-01T00:00:00", originator="ME", object_name="SAT",
             object_id="2024-001A", center_name="EARTH", ref_frame="TEME", time_system="UTC",
             mean_element_theory="SGP4", ephemeris_type=0, classification_type="U", element_set_no=999,
             rev_at_epoch=-3, bstar=1e-4, mean_motion_dot=1e-5, mean_motion_ddot=0.0, classification="none",
             message_id="M1", ref_frame_epoch="2000-01-01T12:00:00", semi_major_axis_km=6800.0,
             gm_km3_s2=398600.4418,
             spacecraft=vd.OmmSpacecraft(comments=["  indented"], mass_kg=100.0, drag_coeff=2.2),
             bterm_m2_kg=0.01, agom_m2_kg=0.02,
             covariance=vd.OmmCovariance([float(i) for i in range(21)], cov_ref_frame="RTN", comments=["c"]),
             user_defined=[("A", "1"), ("", "x y"), ("B", "")],
             comments=vd.OmmComments(header=["h", ""], metadata=["m"], mean_elements=["e"], user_defined=["u"]))
    text = m.to_kvn_string()
    assert "REV_AT_EPOCH = -3\n" in text and "USER_DEFINED_ = x y\n" in text and "COMMENT\n" in text
    assert vd.parse_omm_kvn(text) == m


@pytest.mark.parametrize(
    ("kwargs", "detail"),
    [
        ({"object_name": "A\nB"}, {"field": "OBJECT_NAME", "value": "A\nB", "issue": "LineBreak"}),
        ({"originator": " X"}, {"field": "ORIGINATOR", "value": " X", "issue": "SurroundingWhitespace"}),
        ({"ref_frame": "T\x01"}, {"field": "REF_FRAME", "value": "T\x01", "issue": "XmlIllegalCharacter"}),
        ({"ccsds_omm_vers": ""}, {"field": "CCSDS_OMM_VERS", "value": "", "issue": "Empty"}),
        ({"comments_header": ["trailing "]}, {"field": "COMMENT", "value": "trailing ", "issue": "SurroundingWhitespace"}),
        ({"comments_header": ["a\rb"]}, {"field": "COMMENT", "value": "a\rb", "issue": "LineBreak"}),
        ({"comments_user": ["lonely"]}, {"field": "COMMENT", "value": "lonely", "issue": "DetachedComment"}),
        ({"user_defined": [("A=B", "1")]}, {"field": "USER_DEFINED_A=B", "value": "A=B", "issue": "KeywordSeparator"}),
        ({"user_defined": [("A ", "1")]}, {"field": "USER_DEFINED_A ", "value": "A ", "issue": "SurroundingWhitespace"}),
        ({"user_defined": [("A", " 1")]}, {"field": "USER_DEFINED_A", "value": " 1", "issue": "SurroundingWhitespace"}),
        ({"user_defined": [("A", "1"), ("B", "2"), ("A", "3")]},
         {"field": "USER_DEFINED_A", "value": "A", "issue": "RepeatedParameter"}),
    ],
)
def test_writer_refuses_unwritable_texts(vd, make, kwargs, detail):
    if "comments_header" in kwargs:
        kwargs = {"comments": vd.OmmComments(header=kwargs["comments_header"])}
    if "comments_user" in kwargs:
        kwargs = {"comments": vd.OmmComments(user_defined=kwargs["comments_user"])}
    error = write_error(vd, make(**kwargs))
    assert error.detail == {"family": "omm", **detail, "kind": "UnwritableText"}


def test_writer_refuses_a_non_finite_covariance_value(vd, make):
    values = [0.0] * 21
    values[3] = math.nan
    m = make(covariance=vd.OmmCovariance(values))
    assert m != m
    error = write_error(vd, m)
    assert error.detail == {"family": "omm", "field": "CZ_X", "validation_kind": "NonFinite", "kind": "InvalidField"}


@pytest.mark.parametrize(
    ("epoch", "time_system", "validation_kind"),
    [
        ((2016, 12, 31, 23, 59, 60, 0), "TAI", "InvalidCivilTime"),
        ((2017, 1, 1, 12, 0, 60, 0), "UTC", "InvalidCivilTime"),
    ],
)
def test_writer_refuses_an_impossible_epoch(vd, make, epoch, time_system, validation_kind):
    error = write_error(vd, make(epoch=vd.OmmEpoch(*epoch), time_system=time_system))
    assert error.detail["kind"] == "InvalidField"
    assert error.detail["validation_kind"] == validation_kind


# A date no calendar holds never reaches the writer: the epoch refuses it when
# built, its year shown as the writer would write it.
@pytest.mark.parametrize(("args", "date"), [((2023, 2, 29, 0, 0, 0, 0), "2023-02-29"),
                                             ((2024, 2, 30, 0, 0, 0, 0), "2024-02-30"),
                                             ((-1, 1, 1, 0, 0, 0, 0), "-001-01-01")])
def test_epoch_of_no_date_is_refused_when_built(vd, args, date):
    with pytest.raises(ValueError) as refused:
        vd.OmmEpoch(*args)
    assert str(refused.value) == f"civil datetime is not a valid civil date: {date}"


# ---------------------------------------------------------------- Omm class


def test_constructor_reads_back(vd, make, epoch):
    m = make(mean_motion=None, norad_cat_id=None, user_defined=[("A", "1"), ("B", "2")])
    assert (m.mean_motion, m.semi_major_axis_km, m.norad_cat_id) == (None, None, None)
    assert m.user_defined == [("A", "1"), ("B", "2")]
    assert m.comments == vd.OmmComments()
    assert m.epoch == epoch and m.epoch is not m.epoch
    assert make(norad_cat_id=2**32 - 1).norad_cat_id == 2**32 - 1
    assert make(eccentricity=5.0, mean_motion=-1.0).eccentricity == 5.0


@pytest.mark.parametrize(
    ("kwargs", "error", "text"),
    [
        ({"epoch": "2024"}, TypeError, "argument 'epoch': 'str' object cannot be converted to 'OmmEpoch'"),
        ({"user_defined": None}, TypeError, "argument 'user_defined'"),
        ({"user_defined": "ab"}, TypeError, "argument 'user_defined'"),
        ({"user_defined": [["A", "1"]]}, TypeError, "argument 'user_defined'"),
        ({"user_defined": [("A", b"1")]}, TypeError, "argument 'user_defined'"),
        ({"user_defined": [("A", "1", "2")]}, ValueError, "length 2"),
        ({"object_name": b"SAT"}, TypeError, "argument 'object_name'"),
        ({"spacecraft": 1}, TypeError, "argument 'spacecraft'"),
        ({"comments": []}, TypeError, "argument 'comments'"),
        ({"norad_cat_id": -1}, OverflowError, None),
        ({"ephemeris_type": 2**31}, OverflowError, None),
        ({"bstar": math.inf}, ValueError, "^bstar must be finite$"),
        ({"bstar": math.inf, "mean_motion": math.nan}, ValueError, "^mean_motion must be finite$"),
        ({"mean_motion": math.inf, "eccentricity": "x"}, TypeError, "argument 'eccentricity'"),
    ],
)
def test_constructor_refusals(vd, make, kwargs, error, text):
    with pytest.raises(error, match=text) as info:
        make(**kwargs)
    assert type(info.value) is error


def test_comparison_and_hash(vd, make, epoch):
    m = make(object_name="SAT-1")
    assert m == make(object_name="SAT-1")
    assert m != make(object_name="SAT-2")
    assert (m == "SAT-1") is False and (m != 5) is True
    with pytest.raises(TypeError):
        m < m  # noqa: B015
    with pytest.raises(TypeError):
        hash(m)
    assert make(spacecraft=vd.OmmSpacecraft()) != make()
    read = vd.parse_omm_kvn(make(object_name="SAT-1").to_kvn_string())
    assert read == m


def test_omm_repr(vd, make, epoch):
    assert repr(make(norad_cat_id=7, object_name="SAT-1")) == (
        'Omm(norad_cat_id=Some(7), object_name=Some("SAT-1"), epoch="2024-01-02T03:04:05.123456")')
    assert repr(make(norad_cat_id=None)) == 'Omm(norad_cat_id=None, object_name=None, epoch="2024-01-02T03:04:05.123456")'


def test_omm_doc_and_signature(vd):
    assert vd.Omm.__text_signature__.startswith("(epoch, mean_motion, eccentricity,")
    assert vd.Omm.__text_signature__.endswith("user_defined=..., comments=None)")
    assert vd.Omm.__doc__.startswith("Canonical, format-agnostic CCSDS Orbit Mean-Elements Message.")
    assert vd.Omm.to_kvn_string.__text_signature__ == "($self)"


# ---------------------------------------------------------------- component classes


@pytest.mark.parametrize(
    ("args", "error", "text"),
    [
        ((2024, 13, 32, 24, 60, 61, 1000000), ValueError, "month must be in 1..=12"),
        ((2024, 1, 0, 0, 0, 0, 0), ValueError, "day must be in 1..=31"),
        ((2024, 1, 1, 24, 0, 0, 0), ValueError, "hour must be in 0..=23"),
        ((2024, 1, 1, 0, 60, 0, 0), ValueError, "minute must be in 0..=59"),
        ((2024, 1, 1, 0, 0, 61, 0), ValueError, "second must be in 0..=60"),
        ((2024, 1, 1, 0, 0, 0, 1000000), ValueError, "microsecond must be in 0..=999999"),
        ((2024, 1, 1, 0, 0, 0, 0, 10**9), ValueError, "femtosecond must be in 0..=999999999"),
        ((2024, -1, 1, 0, 0, 0, 0), OverflowError, None),
        ((2024, "1", 1, 0, 0, 0, 0), TypeError, "argument 'month'"),
    ],
)
def test_epoch_refusals(vd, args, error, text):
    with pytest.raises(error, match=text):
        vd.OmmEpoch(*args)


@pytest.mark.parametrize(
    ("args", "iso"),
    [
        ((0, 1, 1, 0, 0, 0, 0), "0000-01-01T00:00:00.000000"),
        ((7, 1, 1, 0, 0, 0, 0), "0007-01-01T00:00:00.000000"),
        ((2024, 1, 2, 3, 4, 5, 123456, 789), "2024-01-02T03:04:05.123456000000789"),
        ((2024, 1, 1, 23, 59, 60, 0), "2024-01-01T23:59:60.000000"),
    ],
)
def test_epoch_iso_text(vd, args, iso):
    e = vd.OmmEpoch(*args)
    assert e.iso8601 == iso
    assert repr(e) == f'OmmEpoch("{iso}")'


def test_epoch_comparison(vd):
    leap = vd.OmmEpoch(2024, 1, 1, 23, 59, 60, 0)
    assert leap != vd.OmmEpoch(2024, 1, 2, 0, 0, 0, 0)
    assert leap == vd.OmmEpoch(2024, 1, 1, 23, 59, 60, 0, femtosecond=0)
    assert (leap == "x") is False
    with pytest.raises(TypeError):
        leap < leap  # noqa: B015


def test_comments_class(vd):
    assert repr(vd.OmmComments()) == (
        "OmmComments(header=[], metadata=[], mean_elements=[], tle_parameters=[], user_defined=[])")
    c = vd.OmmComments(header=["a", 'q"'], user_defined=("u",))
    assert c.header == ["a", 'q"'] and c.user_defined == ["u"]
    assert repr(c).startswith('OmmComments(header=["a", "q\\""], metadata=[]')
    with pytest.raises(TypeError, match="argument 'header'"):
        vd.OmmComments(header=None)
    with pytest.raises(TypeError, match="argument 'metadata'"):
        vd.OmmComments(metadata="text")


@pytest.mark.parametrize(("mass", "shown"), [(None, "None"), (1000.0, "Some(1000.0)"), (0.00001, "Some(1e-5)")])
def test_spacecraft_repr(vd, mass, shown):
    assert repr(vd.OmmSpacecraft(mass_kg=mass)) == f"OmmSpacecraft(mass_kg={shown})"


def test_spacecraft_values(vd):
    s = vd.OmmSpacecraft(drag_area_m2=-1.0, comments=["c"])
    assert (s.drag_area_m2, s.mass_kg, s.comments) == (-1.0, None, ["c"])
    with pytest.raises(ValueError, match="^mass_kg must be finite$"):
        vd.OmmSpacecraft(mass_kg=math.nan)
    with pytest.raises(ValueError, match="^drag_coeff must be finite$"):
        vd.OmmSpacecraft(drag_coeff=-math.inf)


def test_covariance_class(vd):
    with pytest.raises(ValueError, match=r"^expected a sequence of length 21 \(got 20\)$"):
        vd.OmmCovariance([0.0] * 20)
    with pytest.raises(TypeError, match="argument 'lower_triangle'"):
        vd.OmmCovariance(["x"] * 21)
    c = vd.OmmCovariance(tuple(range(21)), cov_ref_frame="TEME")
    assert c.lower_triangle == [float(i) for i in range(21)]
    assert repr(c) == 'OmmCovariance(cov_ref_frame=Some("TEME"))'
    assert repr(vd.OmmCovariance([0.0] * 21)) == "OmmCovariance(cov_ref_frame=None)"
    assert c != vd.OmmCovariance(tuple(range(21)))
    nan = vd.OmmCovariance([math.nan] + [0.0] * 20)
    assert nan != nan


# ---------------------------------------------------------------- functions and results


def test_text_arguments_are_str_only(vd):
    with pytest.raises(TypeError, match="argument 'text'"):
        vd.parse_omm_kvn(kvn().encode())
    assert vd.parse_omm_kvn(text=kvn()).object_name == "SAT"
    assert vd.OmmParseError("x").detail is None


def test_json_array_with_a_skipped_record(vd):
    good = ('{"EPOCH":"2024-01-05T12:30:45","MEAN_MOTION":15.5,"ECCENTRICITY":0.001,"INCLINATION":51.6,'
            '"RA_OF_ASC_NODE":10,"ARG_OF_PERICENTER":20,"MEAN_ANOMALY":30,"NORAD_CAT_ID":1}')
    bad = '{"MEAN_MOTION":15.5}'
    array = vd.parse_omm_json_array(f"[{good},{bad},{good}]")
    assert len(array) == 2 and repr(array) == "OmmArray(omms=2, skipped=1)"
    (record,) = array.skipped
    assert record.index == 1
    assert record.reason.startswith("OMM missing required field")
    assert record.detail["family"] == "omm" and record.detail["kind"] == "MissingField"
    assert repr(record) == f'OmmSkippedRecord(index=1, reason="{record.reason}")'
    first, second = array.omms, array.omms
    assert first == second and first[0] is not second[0]
    assert repr(vd.parse_omm_json_array("[]")) == "OmmArray(omms=0, skipped=0)"
    with pytest.raises(vd.OmmParseError) as info:
        vd.parse_omm_json(f"[{good},{good}]")
    assert info.value.detail == {"family": "omm", "count": 2, "kind": "MultipleMessages"}
    for cls in (vd.OmmArray, vd.OmmSkippedRecord):
        with pytest.raises(TypeError, match="No constructor defined"):
            cls()


def test_constellation_feed_errors_carry_detail(vd):
    with pytest.raises(vd.OmmParseError) as info:
        vd.from_celestrak_omm_lenient("not json")
    assert info.value.detail["family"] == "omm" and info.value.detail["kind"] == "Field"


@pytest.mark.parametrize(
    ("name", "signature", "doc"),
    [
        ("OmmEpoch", "(year, month, day, hour, minute, second, microsecond, femtosecond=0)",
         "UTC calendar epoch carried by an OMM `EPOCH` field."),
        ("OmmComments", "(*, header=..., metadata=..., mean_elements=..., tle_parameters=..., user_defined=...)",
         "Comments of the OMM blocks whose presence does not depend on optional\n"
         "keywords (CCSDS 502.0-B-3 7.8.8), each in source order."),
        ("OmmSpacecraft", "(*, comments=..., mass_kg=None, solar_rad_area_m2=None, solar_rad_coeff=None, "
         "drag_area_m2=None, drag_coeff=None)", "Optional OMM spacecraft parameters (CCSDS 502.0-B-3 table 4-3)."),
        ("OmmCovariance", "(lower_triangle, *, cov_ref_frame=None, comments=...)",
         "Optional OMM position/velocity covariance (CCSDS 502.0-B-3 table 4-3),\n"
         "the 21 lower-triangle values kept exactly as read."),
        ("parse_omm_kvn", "(text)",
         "Parse CCSDS OMM KVN text. A value that does not read as its keyword's type (an epoch, a number, one of its\n"
         "words) or that holds another keyword's assignment is refused with its line."),
        ("parse_omm_json_array", "(text)",
         "Parse a GP JSON array, skipping and reporting a record that does not read."),
    ],
)
def test_signatures_and_docs(vd, name, signature, doc):
    obj = getattr(vd, name)
    assert obj.__text_signature__ == signature
    assert obj.__doc__ == doc
    assert obj.__module__ == "veldrian._veldrian" or not isinstance(obj, type)


@pytest.mark.parametrize("make, line, text", [
    (lambda t: glued(t, 5), 4,
     "CREATION_DATE                      =2020-12-29T06:26:10ORIGINATOR                         =18 SPCS"),
    (lambda t: t.replace("=15.27989249", "=15.279892.49", 1), 13,
     "MEAN_MOTION                        =15.279892.49"),
    # A comment written as an assignment, with the next one glued on.
    (lambda t: glued(t, 3), 2, "COMMENT                            =GENERATED VIA SPACE-TRACK.ORG API"
     "COMMENT                            =Test second comment line"),
    (lambda t: glued(t, 2), 1, "CCSDS_OMM_VERS                     =2.0"
     "COMMENT                            =GENERATED VIA SPACE-TRACK.ORG API"),
])
def test_kvn_value_not_of_its_keyword_type(vd, fixtures_dir, make, line, text):
    error = kvn_error(vd, make((fixtures_dir / ST_KVN).read_text()))
    assert error.detail == {"family": "omm", "line": line, "text": text, "kind": "MalformedLine"}


def test_xml_epoch_that_does_not_read(vd, fixtures_dir):
    source = (fixtures_dir / "ccsds/omm1_st.xml").read_text()
    assert "<CREATION_DATE>2020-12-29T06:26:10" in source
    with pytest.raises(vd.OmmParseError) as raised:
        vd.parse_omm_xml(source.replace("<CREATION_DATE>2020-12-29T06:26:10", "<CREATION_DATE>2020-12-29T06:26:1O"))
    assert raised.value.detail == {"family": "omm", "field": "CREATION_DATE", "validation_kind": "FloatParse",
                                   "kind": "InvalidField", "line": 8}
