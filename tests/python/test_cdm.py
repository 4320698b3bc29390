"""CCSDS Conjunction Data Messages: readers, value classes, errors."""

import math
import weakref

import numpy as np
import pytest

FIXTURE_KVN = "ccsds/cdm_example_section4.kvn"
FIXTURE_XML = "ccsds/cdm_example_section4.xml"

POSITION_COV = ("CR_R", "CT_R", "CT_T", "CN_R", "CN_T", "CN_N")
DRAG_ROW = ("CDRG_R", "CDRG_T", "CDRG_N", "CDRG_RDOT", "CDRG_TDOT", "CDRG_NDOT", "CDRG_DRG")


def segment(label="OBJECT1", extra=""):
    """A KVN object segment holding only the required items."""
    state = "X = 7000 [km]\nY = 0\nZ = 0\nX_DOT = 0\nY_DOT = 7.5\nZ_DOT = 0\n"
    cov = "".join(f"{key} = {1 if key in ('CR_R', 'CT_T', 'CN_N') else 0}\n" for key in POSITION_COV)
    head = f"OBJECT = {label}\n" if label is not None else ""
    return head + extra + state + cov


def kvn(relative="", one="", two="", header="CCSDS_CDM_VERS = 1.0\n"):
    return header + relative + segment("OBJECT1", one) + segment("OBJECT2", two)


def xml_segment(label="OBJECT1", metadata="", data=""):
    state = ('<stateVector><X units="km">7000</X><Y>0</Y><Z>0</Z><X_DOT>0</X_DOT><Y_DOT>7.5</Y_DOT>'
             "<Z_DOT>0</Z_DOT></stateVector>")
    cov = "<covarianceMatrix>" + "".join(
        f"<{k}>{1 if k in ('CR_R', 'CT_T', 'CN_N') else 0}</{k}>" for k in POSITION_COV) + "</covarianceMatrix>"
    return (f"<segment><metadata><OBJECT>{label}</OBJECT>{metadata}</metadata>"
            f"<data>{data if data is not None else ''}{state}{cov}</data></segment>")


def xml(body_extra="", header="", root='<cdm id="CCSDS_CDM_VERS" version="1.0">', one="", two="", end="</cdm>"):
    return (f'<?xml version="1.0" encoding="UTF-8"?>{root}<header>{header}</header><body>{body_extra}'
            f"{xml_segment('OBJECT1', data=one)}{xml_segment('OBJECT2', data=two)}</body>{end}")


def refusal(vd, reader, text):
    with pytest.raises(vd.CdmParseError) as excinfo:
        reader(text)
    return excinfo.value


# ------------------------------------------------------------------ real files


def test_fixture_reads_alike_from_kvn_crlf_kvn_and_xml(vd, fixtures_dir):
    text = (fixtures_dir / FIXTURE_KVN).read_text()
    cdm = vd.parse_cdm_kvn(text)
    assert vd.parse_cdm_kvn(text.replace("\n", "\r\n")) == cdm
    assert vd.parse_cdm_xml((fixtures_dir / FIXTURE_XML).read_text()) == cdm

    assert (cdm.ccsds_cdm_vers, cdm.message_id, cdm.message_for, cdm.originator) == (
        "1.0", "20111371985", "SATELLITE A", "JSPOC")
    assert cdm.comments == ["Sample CDM - XML version"]
    assert cdm.relative_comments == ["Relative Metadata/Data"]
    assert (cdm.tca, cdm.miss_distance_m, cdm.relative_speed_m_s) == ("2010-03-13T22:37:52.618", 715.0, 14762.0)
    assert cdm.relative_position_rtn_m == (27.4, -70.2, 711.8)
    assert cdm.relative_velocity_rtn_m_s == (-7.2, -14692.0, -1437.2)
    assert cdm.screen_volume_m == (200.0, 1000.0, 1000.0)
    assert (cdm.collision_probability, cdm.collision_probability_method) == (4.835e-5, "FOSTER-1992")
    assert cdm.hard_body_radius_m is None
    assert repr(cdm) == 'Cdm(message_id=Some("20111371985"), object1=Some("SATELLITE A"), ' \
                        'object2=Some("FENGYUN 1C DEB"))'

    one = cdm.object1
    assert one.od_parameters.comments == ["Object1 Data", "Object1 OD Parameters"]
    assert one.covariance_comments == ["Object1 Covariance in the RTN Coordinate Frame"]
    assert one.operator_email == "JOHN.DOE@SOMEWHERE>NET"
    assert one.gravity_model == "EGM-96: 36D 36O"
    assert one.orbit_center is None
    assert (one.od_parameters.obs_available, one.od_parameters.obs_used) == (592, 59)
    assert one.additional_parameters.sedr_w_kg == 4.5457e-5
    assert one.position_km.tolist() == [2570.097065, 2244.654904, 6281.497978]
    assert one.velocity_covariance_rtn.shape == (15,) and one.velocity_covariance_rtn[-1] == 5.529e-5
    assert one.drag_covariance_rtn is None
    assert repr(one) == 'CdmObject(object_name=Some("SATELLITE A"), ref_frame=Some("EME2000"))'

    two = cdm.object2
    assert two.additional_parameters.mass_kg is None
    assert (two.operator_contact_position, two.operator_organization, two.operator_phone,
            two.operator_email) == (None,) * 4
    assert two.additional_parameters.comments == [
        "Object2 Additional Parameters", "Apogee Altitude=768 km", "Perigee Altitude=414 km", "Inclination=98.8 deg"]
    assert two.covariance_rtn[4] == -758.88
    assert repr(two.od_parameters) == "CdmOdParameters(obs_used=Some(58), tracks_used=Some(15))"
    assert repr(one.additional_parameters) == "CdmAdditionalParameters(mass_kg=Some(2516.0), area_pc_m2=Some(5.2))"


@pytest.mark.parametrize("name, reader, detail", [
    ("ccsds/omm1_st.kvn", "parse_cdm_kvn", {"field": "CCSDS_OMM_VERS", "kind": "UnknownField"}),
    # The root `oem` stands in for a missing `cdm`.
    ("ccsds/ndmxml-1.0-oem-2.0-single.xml", "parse_cdm_xml", {"field": "metadata/OBJECT_ID", "kind": "UnknownField"}),
])
def test_other_messages_are_refused(vd, fixtures_dir, name, reader, detail):
    error = refusal(vd, getattr(vd, reader), (fixtures_dir / name).read_text())
    assert error.detail == {"family": "cdm", **detail}
    assert str(error) == "CDM has no keyword " + detail["field"]


# ------------------------------------------------------------------ KVN reader


@pytest.mark.parametrize("text, detail, message", [
    # The object count wins over a malformed line before it.
    ("FOO\n" + kvn() + "OBJECT = OBJECT1\n", {"count": 3, "kind": "UnexpectedObjectCount"},
     "CDM holds 3 objects; a CDM describes two"),
    ("CCSDS_CDM_VERS = 1.0\n\nFOO  \n" + segment() + segment("OBJECT2"),
     {"line": 3, "text": "FOO", "kind": "MalformedLine"},
     'CDM line 3 is not a comment or keyword assignment: "FOO"'),
    (kvn(relative="FOO = 1\n"), {"field": "FOO", "kind": "UnknownField"}, "CDM has no keyword FOO"),
    (kvn(relative="COMMENTARY = x\n"), {"field": "COMMENTARY", "kind": "UnknownField"}, None),
    (kvn(relative="MISS_DISTANCE = 715 [km]\n"),
     {"field": "MISS_DISTANCE", "unit": "km", "expected": "m", "kind": "UnitMismatch"},
     "CDM keyword MISS_DISTANCE states unit [km], expected [m]"),
    (kvn(relative="MISS_DISTANCE = 715 [M]\n"),
     {"field": "MISS_DISTANCE", "unit": "M", "expected": "m", "kind": "UnitMismatch"}, None),
    (kvn(one="OBS_USED = 5 [obs]\n"),
     {"field": "OBS_USED", "unit": "obs", "expected": None, "kind": "UnitMismatch"},
     "CDM keyword OBS_USED states unit [obs], expected no unit"),
    # The unit is checked before the line is placed.
    ("X = 1.0 [m]\n" + kvn(), {"field": "X", "unit": "m", "expected": "km", "kind": "UnitMismatch"}, None),
    ("X = 1.0\n" + kvn(), {"field": "X", "kind": "UnknownField"}, None),
    (kvn(relative="MISS_DISTANCE = 100\nMISS_DISTANCE = 200\n"),
     {"field": "MISS_DISTANCE", "first": "100", "second": "200", "kind": "DuplicateField"},
     'CDM keyword MISS_DISTANCE occurs with different values "100" and "200"'),
    (kvn(one="OBS_USED = -3\n"), {"field": "OBS_USED", "validation_kind": "IntParse", "kind": "InvalidField"},
     "invalid CDM field OBS_USED: invalid integer"),
    (kvn(one="X = abc\n").replace("X = 7000 [km]\n", "", 1),
     {"field": "X", "validation_kind": "FloatParse", "kind": "InvalidField"}, None),
    (kvn().replace("X = 7000 [km]\n", "X = [km]\n", 1), {"kind": "IncompleteStateVector"}, "incomplete state vector"),
    (kvn().replace("CN_N = 1\n", "", 1), {"field": "CN_N", "validation_kind": "Missing", "kind": "InvalidField"},
     "invalid CDM field CN_N: missing"),
    # A partial row is missing at its first absent keyword; a refused value wins over an earlier absence.
    (kvn(one="CDRG_R = 1\nCDRG_T = 2\n"), {"field": "CDRG_N", "validation_kind": "Missing", "kind": "InvalidField"},
     None),
    (kvn(one="CDRG_T = abc\n"), {"field": "CDRG_T", "validation_kind": "FloatParse", "kind": "InvalidField"}, None),
    (kvn().replace("OBJECT1", "object1"), {"value": "object1", "kind": "UnknownObject"},
     'CDM OBJECT "object1" is neither OBJECT1 nor OBJECT2'),
    (kvn().replace("OBJECT2", "OBJECT1"), {"value": "OBJECT1", "kind": "RepeatedObject"},
     "CDM describes OBJECT1 in more than one block"),
    ("CCSDS_CDM_VERS = 1.0\n" + segment(), {"kind": "IncompleteStateVector"}, None),
    # OBJECT1 is checked before the missing OBJECT2 is reported.
    ("CCSDS_CDM_VERS = 1.0\n" + segment(extra="OBS_USED = x\n"),
     {"field": "OBS_USED", "validation_kind": "IntParse", "kind": "InvalidField"}, None),
])
def test_kvn_refusals(vd, text, detail, message):
    error = refusal(vd, vd.parse_cdm_kvn, text)
    assert error.detail == {"family": "cdm", **detail}
    assert list(error.detail)[0] == "family" and list(error.detail)[-1] == "kind"
    if message is not None:
        assert str(error) == message


def test_kvn_placement_and_values(vd):
    # Blocks and object segments in any order; comments belong to the next keyword line.
    text = ("COMMENT before version\nCCSDS_CDM_VERS = 1.0\nCOMMENT relative\nTCA = 2010-03-13T22:37:52.618 [UTC]\n"
            "MISS_DISTANCE = 715[m]\nMISS_DISTANCE = 715 [m]\nORIGINATOR =\nFOO =\nCOMMENT before object2\n"
            + segment("OBJECT2", "OBS_USED = +3\n") + "COMMENT before object1\n"
            + segment("OBJECT1", "X_UNUSED_LINE =\n") + "MESSAGE_ID = late\nCOMMENT trailing\n")
    cdm = vd.parse_cdm_kvn(text)
    assert cdm.comments == ["before version", "trailing"]
    assert cdm.relative_comments == ["relative"]
    assert cdm.tca == "2010-03-13T22:37:52.618 [UTC]"
    assert cdm.miss_distance_m == 715.0
    assert cdm.originator == ""  # the last-occurrence rule keeps an empty text
    assert cdm.message_id == "late"
    assert cdm.object2.metadata_comments == ["before object2"]
    assert cdm.object1.metadata_comments == ["before object1"]
    assert cdm.object2.od_parameters.obs_used == 3
    assert cdm.object1.od_parameters.obs_used is None
    assert cdm.relative_position_rtn_m == (None, None, None)

    empty = vd.parse_cdm_kvn(kvn(relative="COMMENT\nMISS_DISTANCE = [m]\n", one="X = 1.5D3\n").replace(
        "X = 7000 [km]\n", "", 1))
    assert empty.relative_comments == [""]
    assert empty.miss_distance_m is None
    assert empty.object1.position_km[0] == 1500.0
    last = vd.parse_cdm_kvn(kvn(two="COMMENT\n").rstrip("\n") + "\nCOMMENT after the last covariance line")
    assert last.object2.covariance_comments == ["after the last covariance line"]
    assert last.object2.state_comments == [""]


def test_kvn_covariance_rows(vd):
    rows = "".join(f"{k} = {i}\n" for i, k in enumerate(DRAG_ROW, 1))
    cdm = vd.parse_cdm_kvn(kvn(one=rows))
    assert cdm.object1.drag_covariance_rtn.tolist() == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0]
    assert cdm.object1.velocity_covariance_rtn is None
    assert cdm.object2.drag_covariance_rtn is None


# ------------------------------------------------------------------ hard-body radius


@pytest.mark.parametrize("comment, radius, kept", [
    ("HBR = 12.5", 12.5, False),
    ("hbr = 12.5 [m]", 12.5, True),
    ("HBR=12.5 m", 12.5, True),
    ("HBR = 12.5 [ m ]", 12.5, True),
    ("HBR = 1.25D1", 12.5, True),
    ("HBR = 12.5 km", None, True),
    ("HBR = 12.5 [km]", None, True),
    ("HBR = 12.5 m [m]", None, True),
    ("HBR = 12 13", None, True),
    ("HBR = [m]", None, True),
    ("HBR: 12.5", None, True),
    ("HBRX = 1", None, True),
    ("HBR = abc", None, True),
    ("HBR = nan", None, True),
    ("HBR =", None, True),
])
def test_hbr_comment(vd, comment, radius, kept):
    cdm = vd.parse_cdm_kvn(kvn(relative=f"COMMENT {comment}\nTCA = x\n"))
    assert cdm.hard_body_radius_m == radius
    assert cdm.relative_comments == ([comment] if kept else [])


def test_hbr_keyword_against_comment(vd):
    agree = vd.parse_cdm_kvn(kvn(relative="COMMENT HBR = 12.5\nHBR = 12.50 [m]\n"))
    assert (agree.hard_body_radius_m, agree.relative_comments) == (12.5, [])
    keyword_only = vd.parse_cdm_kvn(kvn(relative="HBR = 20\n"))
    assert keyword_only.hard_body_radius_m == 20.0
    for comment in ("HBR = 13", "HBR =", "HBR = -0"):
        keyword = "0" if comment.endswith("-0") else "12.5"
        error = refusal(vd, vd.parse_cdm_kvn, kvn(relative=f"COMMENT {comment}\nHBR = {keyword}\n"))
        assert error.detail == {"family": "cdm", "field": "HBR", "first": keyword, "second": comment,
                                "kind": "DuplicateField"}
    # Only the first radius comment counts, wherever it stands.
    cdm = vd.parse_cdm_kvn(kvn(two="COMMENT HBR = 3\nCOMMENT HBR = 4\n"))
    assert cdm.hard_body_radius_m == 3.0
    assert cdm.object2.state_comments == ["HBR = 4"]
    late = vd.parse_cdm_kvn(kvn().rstrip("\n") + "\nCOMMENT hbr = 5 m")
    assert late.hard_body_radius_m == 5.0
    assert late.object2.covariance_comments == ["hbr = 5 m"]


# ------------------------------------------------------------------ XML reader


def test_xml_structure(vd):
    base = vd.parse_cdm_xml(xml())
    assert base.ccsds_cdm_vers == "1.0"
    assert vd.parse_cdm_xml(xml().replace('version="1.0"', 'version="  1.0 "')) == base
    assert vd.parse_cdm_xml(xml().replace('version="1.0"', 'version=" "')).ccsds_cdm_vers is None
    assert vd.parse_cdm_xml("<ndm>" + xml().split("?>", 1)[1] + "</ndm>") == base
    # Any root stands in for `cdm`; segments and relative metadata may stand directly in it.
    assert vd.parse_cdm_xml(xml(root="<message>", end="</message>")).ccsds_cdm_vers is None
    direct = ('<cdm version="1.0"><relativeMetadataData><TCA>t</TCA></relativeMetadataData>'
              + xml_segment() + xml_segment("OBJECT2") + "</cdm>")
    assert vd.parse_cdm_xml(direct).tca == "t"
    # Namespace prefixes are not compared; empty unknown elements are ignored.
    prefixed = xml(header="<n:MESSAGE_ID xmlns:n='urn:x'>7</n:MESSAGE_ID><FOO/><MISS_DISTANCE> </MISS_DISTANCE>")
    assert vd.parse_cdm_xml(prefixed).message_id == "7"
    # ORIGINATOR left empty is absent under the first-occurrence rule.
    assert vd.parse_cdm_xml(xml(header="<ORIGINATOR/>")).originator is None
    # The version attribute and element meet as one keyword.
    assert vd.parse_cdm_xml(xml(header="<CCSDS_CDM_VERS>1.0</CCSDS_CDM_VERS>")) == base


def test_xml_data_comments_and_loose_keywords(vd):
    relative = ('<relativeMetadataData><COMMENT>r</COMMENT><MISS_DISTANCE units=" m ">715</MISS_DISTANCE>'
                "<relativeStateVector><COMMENT>rs</COMMENT><RELATIVE_VELOCITY_N>3</RELATIVE_VELOCITY_N>"
                "</relativeStateVector></relativeMetadataData>")
    one = "<COMMENT>  lead</COMMENT><odParameters><OBS_USED>4</OBS_USED></odParameters><COMMENT>after od</COMMENT>"
    cdm = vd.parse_cdm_xml(xml(body_extra=relative, one=one))
    assert cdm.relative_comments == ["r", "rs"]
    assert cdm.miss_distance_m == 715.0
    assert cdm.relative_velocity_rtn_m_s == (None, None, 3.0)
    assert cdm.object1.od_parameters.comments == ["  lead"]
    assert cdm.object1.state_comments == ["after od"]

    # Keywords directly in `data`, without their group.
    loose = ("<segment><metadata><OBJECT>OBJECT2</OBJECT></metadata><data><COMMENT>c</COMMENT>"
             "<X>1</X><Y>2</Y><Z>3</Z><X_DOT>4</X_DOT><Y_DOT>5</Y_DOT><Z_DOT>6</Z_DOT><COMMENT>cov</COMMENT>"
             + "".join(f"<{k}>0</{k}>" for k in POSITION_COV) + "<MASS>9</MASS><COMMENT>tail</COMMENT>"
             "</data></segment>")
    text = f'<cdm><header/><body>{xml_segment()}{loose}</body></cdm>'
    two = vd.parse_cdm_xml(text).object2
    assert two.position_km.tolist() == [1.0, 2.0, 3.0]
    assert two.state_comments == ["c"]
    assert two.covariance_comments == ["cov"]
    assert two.additional_parameters.mass_kg == 9.0
    assert two.additional_parameters.comments == ["tail"]
    alone = f'<cdm><body>{xml_segment()}{xml_segment("OBJECT2").replace("<data>", "<data><COMMENT>a</COMMENT>")}' \
            "</body></cdm>"
    assert vd.parse_cdm_xml(alone).object2.state_comments == ["a"]


@pytest.mark.parametrize("text, detail", [
    ("<cdm><header>", {"kind": "MalformedXml"}),
    ('<!DOCTYPE cdm [<!ENTITY a "b">]><cdm/>', {"kind": "MalformedXml"}),
    ("<ndm>" + xml().split("?>", 1)[1] * 2 + "</ndm>", {"count": 2, "kind": "MultipleMessages"}),
    (xml(header="<MISS_DISTANCE>1</MISS_DISTANCE>"), {"field": "header/MISS_DISTANCE", "kind": "UnknownField"}),
    (xml(body_extra="<COMMENT>x</COMMENT>"), {"field": "body/COMMENT", "kind": "UnknownField"}),
    (xml(root="<cdm><cdm><x>1</x></cdm>"), {"field": "cdm/cdm", "kind": "UnknownField"}),
    (xml(root="<cdm><FOO>1</FOO>"), {"field": "cdm/FOO", "kind": "UnknownField"}),
    (xml(header="<COMMENT>a<b/></COMMENT>"), {"field": "COMMENT/b", "kind": "UnknownField"}),
    (xml(header="<MESSAGE_ID>a<b/></MESSAGE_ID>"), {"field": "MESSAGE_ID/b", "kind": "UnknownField"}),
    (xml(one="<stateVector><MASS>1</MASS></stateVector>"), {"field": "stateVector/MASS", "kind": "UnknownField"}),
    (xml(one="<FOO>1</FOO>"), {"field": "data/FOO", "kind": "UnknownField"}),
    (xml().replace("<OBJECT>OBJECT1</OBJECT>", "<OBJECT>OBJECT1</OBJECT><X>1</X>"),
     {"field": "metadata/X", "kind": "UnknownField"}),
    (xml(body_extra='<relativeMetadataData><MISS_DISTANCE units="km">1</MISS_DISTANCE></relativeMetadataData>'),
     {"field": "MISS_DISTANCE", "unit": "km", "expected": "m", "kind": "UnitMismatch"}),
    (xml().replace("<OBJECT>OBJECT1</OBJECT>", '<OBJECT>OBJECT1</OBJECT><OBJECT_NAME units="">A</OBJECT_NAME>'),
     {"field": "OBJECT_NAME", "unit": "", "expected": None, "kind": "UnitMismatch"}),
    # More than two segments are refused before any is read.
    (xml(body_extra=xml_segment("BAD", data="<FOO>1</FOO>")), {"count": 3, "kind": "UnexpectedObjectCount"}),
    (xml(header="<CCSDS_CDM_VERS>2.0</CCSDS_CDM_VERS>"),
     {"field": "CCSDS_CDM_VERS", "first": "1.0", "second": "2.0", "kind": "DuplicateField"}),
    ('<cdm><body>' + xml_segment() + "</body></cdm>", {"kind": "IncompleteStateVector"}),
])
def test_xml_refusals(vd, text, detail):
    error = refusal(vd, vd.parse_cdm_xml, text)
    if detail["kind"] == "MalformedXml":
        assert list(error.detail) == ["family", "message", "kind"]
        assert str(error) == "malformed XML: " + error.detail["message"]
        assert not error.detail["message"].startswith("malformed XML")
    else:
        assert error.detail == {"family": "cdm", **detail}


def test_deep_xml_nesting_does_not_recurse(vd):
    deep = "<a>" * 100000 + "x" + "</a>" * 100000
    error = refusal(vd, vd.parse_cdm_xml, xml(one=deep))
    assert error.detail == {"family": "cdm", "field": "data/a", "kind": "UnknownField"}


# ------------------------------------------------------------------ Python classes


def test_functions_take_str_only(vd, fixtures_dir):
    with pytest.raises(TypeError, match="text"):
        vd.parse_cdm_kvn((fixtures_dir / FIXTURE_KVN).read_bytes())
    with pytest.raises(TypeError, match="text"):
        vd.parse_cdm_xml(b"<cdm/>")
    assert vd.CdmParseError.detail is None
    assert issubclass(vd.CdmParseError, vd.ParseError)
    assert vd.parse_cdm_kvn.__text_signature__ == "(text)"


def test_class_properties(vd, fixtures_dir):
    cdm = vd.parse_cdm_kvn((fixtures_dir / FIXTURE_KVN).read_text())
    instances = [cdm, cdm.object1, cdm.object1.od_parameters, cdm.object1.additional_parameters]
    for instance in instances:
        cls = type(instance)
        assert cls.__module__ == "veldrian._veldrian"
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
        with pytest.raises(TypeError):
            weakref.ref(instance)
        assert not hasattr(instance, "__dict__")
        with pytest.raises(TypeError):
            hash(instance)
        with pytest.raises(TypeError):
            instance < instance  # noqa: B015
        assert instance == instance
        assert (instance == 5, instance != 5) == (False, True)
    for cls, name in ((vd.Cdm, "Cdm"), (vd.CdmObject, "CdmObject")):
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            cls()
    with pytest.raises(AttributeError):
        cdm.tca = "x"
    # Every read is a new copy.
    cdm.comments.append("changed")
    assert cdm.comments == ["Sample CDM - XML version"]
    assert cdm.object1 is not cdm.object1 and cdm.object1 == cdm.object1
    array = cdm.object1.position_km
    array[0] = 0.0
    assert cdm.object1.position_km[0] == 2570.097065
    assert array.flags.writeable and array.dtype == np.float64
    other = vd.parse_cdm_kvn((fixtures_dir / FIXTURE_KVN).read_text().replace("COMMENT Object1 Data",
                                                                               "COMMENT Object1 data"))
    assert other != cdm and other.object1 != cdm.object1 and other.object2 == cdm.object2


def test_reprs_escape_names(vd):
    cdm = vd.parse_cdm_kvn(kvn(one='OBJECT_NAME = a"b\u0301\u00e9\n'))
    assert repr(cdm).startswith('Cdm(message_id=None, object1=Some("a\\"b')
    assert repr(cdm).endswith('"), object2=None)')
    assert repr(cdm.object1) == 'CdmObject(object_name=Some("a\\"b\\u{301}\u00e9"), ref_frame=None)'


def test_parameter_classes(vd):
    od, ap = vd.CdmOdParameters(), vd.CdmAdditionalParameters()
    assert od == vd.CdmOdParameters() and ap == vd.CdmAdditionalParameters()
    assert (od.comments, od.obs_used, od.time_lastob_start, ap.mass_kg) == ([], None, None, None)
    assert repr(od) == "CdmOdParameters(obs_used=None, tracks_used=None)"
    assert repr(ap) == "CdmAdditionalParameters(mass_kg=None, area_pc_m2=None)"
    assert repr(vd.CdmOdParameters(obs_used=12)) == "CdmOdParameters(obs_used=Some(12), tracks_used=None)"
    assert repr(vd.CdmAdditionalParameters(mass_kg=1000, area_pc_m2=0.00001)) == \
        "CdmAdditionalParameters(mass_kg=Some(1000.0), area_pc_m2=Some(1e-5))"
    assert vd.CdmOdParameters(obs_used=True).obs_used == 1
    assert vd.CdmOdParameters(obs_used=2**64 - 1).obs_used == 2**64 - 1
    assert vd.CdmOdParameters(recommended_od_span_d=3).recommended_od_span_d == 3.0
    assert vd.CdmOdParameters(time_lastob_start=" t ").time_lastob_start == " t "
    assert vd.CdmAdditionalParameters(comments=("a", "b")).comments == ["a", "b"]
    nan = vd.CdmOdParameters(weighted_rms=math.nan)
    assert nan != nan
    assert vd.CdmAdditionalParameters(comments=["a", "b"]) != vd.CdmAdditionalParameters(comments=["b", "a"])
    assert vd.CdmOdParameters.__text_signature__.startswith("(*, comments=..., time_lastob_start=None")
    assert vd.CdmOdParameters.__doc__.startswith("The OD parameters of one CDM object")


@pytest.mark.parametrize("cls, kwargs, error, match", [
    ("CdmOdParameters", {"obs_used": -1}, OverflowError, None),
    ("CdmOdParameters", {"obs_used": 2**64}, OverflowError, None),
    ("CdmOdParameters", {"obs_used": 1.5}, TypeError, "argument 'obs_used'"),
    ("CdmOdParameters", {"recommended_od_span_d": "3"}, TypeError, "argument 'recommended_od_span_d'"),
    ("CdmOdParameters", {"comments": "abc"}, TypeError, "argument 'comments'"),
    ("CdmOdParameters", {"comments": None}, TypeError, "'NoneType' object cannot be converted to 'Sequence'"),
    ("CdmAdditionalParameters", {"mass_kg": 10**400}, OverflowError, None),
    ("CdmAdditionalParameters", {"comments": [1]}, TypeError, "argument 'comments'"),
])
def test_parameter_class_refusals(vd, cls, kwargs, error, match):
    with pytest.raises(error, match=match):
        getattr(vd, cls)(**kwargs)
    with pytest.raises(TypeError):
        getattr(vd, cls)([])
