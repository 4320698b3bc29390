"""CCSDS Conjunction Data Messages: readers, value classes, errors."""

import math
import weakref

import numpy as np
import pytest
from helpers import glued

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
    text = (fixtures_dir / name).read_text()
    error = refusal(vd, getattr(vd, reader), text)
    assert error.detail.pop("line", None) == (14 if "<oem" in text else None)
    assert error.detail == {"family": "cdm", **detail}
    expected = "CDM has no keyword " + detail["field"]
    if name.endswith(".kvn"):
        assert str(error) == expected + " (line 1)"
    else:
        assert str(error).startswith(expected)


# ------------------------------------------------------------------ KVN reader


@pytest.mark.parametrize("text, detail, message", [
    # The object count wins over a malformed line before it.
    ("FOO\n" + kvn() + "OBJECT = OBJECT1\n", {"count": 3, "kind": "UnexpectedObjectCount"},
     "CDM holds 3 objects; a CDM describes two (line 29)"),
    ("CCSDS_CDM_VERS = 1.0\n\nFOO  \n" + segment() + segment("OBJECT2"),
     {"line": 3, "text": "FOO", "kind": "MalformedLine"},
     'CDM line 3 is not a comment or keyword assignment: "FOO"'),
    (kvn(relative="FOO = 1\n"), {"field": "FOO", "kind": "UnknownField"}, "CDM has no keyword FOO (line 2)"),
    (kvn(relative="COMMENTARY = x\n"), {"field": "COMMENTARY", "kind": "UnknownField"}, None),
    (kvn(relative="MISS_DISTANCE = 715 [km]\n"),
     {"field": "MISS_DISTANCE", "unit": "km", "expected": "m", "kind": "UnitMismatch"},
     "CDM keyword MISS_DISTANCE states unit [km], expected [m] (line 2)"),
    (kvn(relative="MISS_DISTANCE = 715 [M]\n"),
     {"field": "MISS_DISTANCE", "unit": "M", "expected": "m", "kind": "UnitMismatch"}, None),
    (kvn(one="OBS_USED = 5 [obs]\n"),
     {"field": "OBS_USED", "unit": "obs", "expected": None, "kind": "UnitMismatch"},
     "CDM keyword OBS_USED states unit [obs], expected no unit (line 3)"),
    # The unit is checked before the line is placed.
    ("X = 1.0 [m]\n" + kvn(), {"field": "X", "unit": "m", "expected": "km", "kind": "UnitMismatch"}, None),
    ("X = 1.0\n" + kvn(), {"field": "X", "kind": "UnknownField"}, None),
    (kvn(relative="MISS_DISTANCE = 100\nMISS_DISTANCE = 200\n"),
     {"field": "MISS_DISTANCE", "first": "100", "second": "200", "kind": "DuplicateField"},
     'CDM keyword MISS_DISTANCE occurs with different values "100" and "200" (line 3)'),
    (kvn(one="OBS_USED = -3\n"), {"field": "OBS_USED", "validation_kind": "IntParse", "kind": "InvalidField"},
     "invalid CDM field OBS_USED: invalid integer (line 3)"),
    (kvn(one="X = abc\n").replace("X = 7000 [km]\n", "", 1), {"line": 3, "text": "X = abc", "kind": "MalformedLine"},
     'CDM line 3 is not a comment or keyword assignment: "X = abc"'),
    # An object short of a state component is named by the line its block
    # begins on, and by its span, at whose end a cut file lost its part.
    (kvn().replace("X = 7000 [km]\n", "X = [km]\n", 1), {"line": 2, "kind": "IncompleteStateVector"},
     "incomplete state vector in the object block at line 2 (lines 2-14)"),
    ("".join(kvn().rsplit("Z_DOT = 0\n", 1)), {"line": 15, "kind": "IncompleteStateVector"},
     "incomplete state vector in the object block at line 15 (lines 15-26)"),
    (kvn().replace("CN_N = 1\n", "", 1), {"field": "CN_N", "validation_kind": "Missing", "kind": "InvalidField"},
     "invalid CDM field CN_N: missing (lines 9-13)"),
    # A partial row is missing at its first absent keyword; a refused value wins over an earlier absence.
    (kvn(one="CDRG_R = 1\nCDRG_T = 2\n"), {"field": "CDRG_N", "validation_kind": "Missing", "kind": "InvalidField"},
     None),
    (kvn(one="CDRG_T = abc\n"), {"field": "CDRG_T", "validation_kind": "FloatParse", "kind": "InvalidField"}, None),
    (kvn().replace("OBJECT1", "object1"), {"value": "object1", "kind": "UnknownObject"},
     'CDM OBJECT "object1" is neither OBJECT1 nor OBJECT2 (line 2)'),
    (kvn().replace("OBJECT2", "OBJECT1"), {"value": "OBJECT1", "kind": "RepeatedObject"},
     "CDM describes OBJECT1 in more than one block (line 15)"),
    ("CCSDS_CDM_VERS = 1.0\n" + segment(), {"kind": "IncompleteStateVector"}, None),
    # OBJECT1 is checked before the missing OBJECT2 is reported.
    ("CCSDS_CDM_VERS = 1.0\n" + segment(extra="OBS_USED = x\n"),
     {"line": 3, "text": "OBS_USED = x", "kind": "MalformedLine"}, None),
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
    cdm = vd.parse_cdm_kvn(kvn(relative=f"COMMENT {comment}\nTCA = 2010-03-13T22:37:52.618\n"))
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
    direct = ('<cdm version="1.0"><relativeMetadataData><TCA>2010-03-13T22:37:52.618</TCA></relativeMetadataData>'
              + xml_segment() + xml_segment("OBJECT2") + "</cdm>")
    assert vd.parse_cdm_xml(direct).tca == "2010-03-13T22:37:52.618"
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
    # The second object, on a line of its own, lacks Z_DOT.
    ("".join("\n<segment>".join(xml().rsplit("<segment>", 1)).rsplit("<Z_DOT>0</Z_DOT>", 1)),
     {"line": 2, "kind": "IncompleteStateVector"}),
])
def test_xml_refusals(vd, text, detail):
    error = refusal(vd, vd.parse_cdm_xml, text)
    if detail["kind"] == "MalformedXml":
        assert list(error.detail) == ["family", "message", "kind"]
        assert str(error) == "malformed XML: " + error.detail["message"]
        assert not error.detail["message"].startswith("malformed XML")
    else:
        # The message stands on the text's last line; a refusal names it.
        assert error.detail == {"family": "cdm", "line": text.count("\n") + 1, **detail}


@pytest.mark.parametrize("text, fault", [
    (xml(header="<COMMENT>a\x01</COMMENT>"), "\x01"),
    (xml(header="<MESSAGE_ID>a&#x1;b</MESSAGE_ID>"), "&#x1;"),
    (xml(root='<cdm version="1&#x1;">'), "&#x1;"),
])
def test_xml_texts_must_be_xml_characters(vd, text, fault):
    # A message holding them could not be written back as XML.
    error = refusal(vd, vd.parse_cdm_xml, text)
    at = text.index(fault)
    where = f"line {text.count(chr(10), 0, at) + 1}, column {at - text.rfind(chr(10), 0, at)}"
    how = "referenced at" if fault.startswith("&") else "at"
    assert error.detail == {"family": "cdm", "message": f"character U+0001 {how} {where} is not allowed in XML 1.0",
                            "kind": "MalformedXml"}


def test_deep_xml_nesting_does_not_recurse(vd):
    deep = "<a>" * 100000 + "x" + "</a>" * 100000
    error = refusal(vd, vd.parse_cdm_xml, xml(one=deep))
    assert error.detail == {"family": "cdm", "field": "data/a", "kind": "UnknownField", "line": 1}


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


# ------------------------------------------------------------------ building and writing

TEXT_NAMES = (
    "object_designator", "catalog_name", "object_name", "international_designator", "object_type",
    "operator_contact_position", "operator_organization", "operator_phone", "operator_email", "ephemeris_name",
    "covariance_method", "maneuverable", "orbit_center", "ref_frame", "gravity_model", "atmospheric_model",
    "n_body_perturbations", "solar_rad_pressure", "earth_tides", "intrack_thrust",
)
OBJECT_KEYWORDS = TEXT_NAMES + (
    "velocity_covariance_rtn", "metadata_comments", "od_parameters", "additional_parameters", "state_comments",
    "covariance_comments", "drag_covariance_rtn", "srp_covariance_rtn", "thrust_covariance_rtn",
)
CDM_KEYWORDS = (
    "creation_date", "originator", "message_id", "tca", "miss_distance_m", "relative_speed_m_s",
    "collision_probability", "collision_probability_method", "hard_body_radius_m", "ccsds_cdm_vers", "comments",
    "message_for", "relative_comments", "relative_position_rtn_m", "relative_velocity_rtn_m_s",
    "start_screen_period", "stop_screen_period", "screen_volume_frame", "screen_volume_shape", "screen_volume_m",
    "screen_entry_time", "screen_exit_time",
)


def vec(*values):
    return np.array(values, dtype=np.float64)


def bare_object(vd, covariance=(1, 0, 1, 0, 0, 1), **kw):
    return vd.CdmObject(vec(7000, 0, 0), vec(0, 7.5, 0), vec(*covariance), **kw)


def bare(vd, one=None, two=None, **kw):
    return vd.Cdm(one or bare_object(vd), two or bare_object(vd), **kw)


def rebuilt(vd, cdm):
    def obj(o):
        return vd.CdmObject(o.position_km, o.velocity_km_s, o.covariance_rtn,
                            **{name: getattr(o, name) for name in OBJECT_KEYWORDS})

    return vd.Cdm(obj(cdm.object1), obj(cdm.object2), **{name: getattr(cdm, name) for name in CDM_KEYWORDS})


def round_trips(vd, cdm):
    assert vd.parse_cdm_kvn(cdm.to_kvn_string()) == cdm
    assert vd.parse_cdm_xml(cdm.to_xml_string()) == cdm


def test_fixture_writes_canonically_and_reads_back(vd, fixtures_dir):
    cdm = vd.parse_cdm_kvn((fixtures_dir / FIXTURE_KVN).read_text())
    assert rebuilt(vd, cdm) == cdm
    text = cdm.to_kvn_string()
    lines = text.split("\n")
    assert len(lines) == 163 and not text.endswith("\n")
    assert lines[:2] == ["CCSDS_CDM_VERS = 1.0", "COMMENT Sample CDM - XML version"]
    assert lines[-1] == "CNDOT_NDOT = 0.00005178 [m**2/s**2]"
    for line in ("MISS_DISTANCE = 715 [m]", "COLLISION_PROBABILITY = 0.00004835", "SEDR = 0.000045457 [W/kg]",
                 "X = 2569.5408 [km]", "CT_T = 2492000 [m**2]", "OBS_USED = 59", "WEIGHTED_RMS = 0.864"):
        assert line in lines
    document = cdm.to_xml_string()
    xml_lines = document.split("\n")
    assert len(xml_lines) == 201 and xml_lines[-1] == "</cdm>"
    assert xml_lines[:2] == ['<?xml version="1.0" encoding="UTF-8"?>', '<cdm id="CCSDS_CDM_VERS" version="1.0">']
    assert xml_lines[13] == '      <MISS_DISTANCE units="m">715</MISS_DISTANCE>'
    assert xml_lines[15] == "      <relativeStateVector>"
    assert "<OPERATOR_EMAIL>JOHN.DOE@SOMEWHERE&gt;NET</OPERATOR_EMAIL>" in document
    round_trips(vd, cdm)
    assert vd.parse_cdm_xml((fixtures_dir / FIXTURE_XML).read_text()).to_xml_string() == document


def test_bare_message_layout(vd):
    cdm = bare(vd)
    assert (cdm.tca, cdm.comments, cdm.relative_position_rtn_m, cdm.screen_volume_m) == (
        None, [], (None, None, None), (None, None, None))
    lines = cdm.to_kvn_string().split("\n")
    assert len(lines) == 26
    assert lines[:3] == ["OBJECT = OBJECT1", "X = 7000 [km]", "Y = 0 [km]"]
    assert lines[5] == "Y_DOT = 7.5 [km/s]" and lines[12] == "CN_N = 1 [m**2]"
    xml_lines = cdm.to_xml_string().split("\n")
    assert len(xml_lines) == 55
    assert xml_lines[1] == "<cdm>" and xml_lines[-1] == "</cdm>"
    round_trips(vd, cdm)


def test_radius_statement_and_anchors(vd):
    cdm = bare(vd, hard_body_radius_m=20.0, relative_comments=["a", "  b"])
    lines = cdm.to_kvn_string().split("\n")
    assert lines[:4] == ["COMMENT HBR = 20", "COMMENT a", "COMMENT   b", "MISS_DISTANCE ="]
    assert cdm.to_xml_string().split("\n")[6:9] == [
        "      <COMMENT>HBR = 20</COMMENT>", "      <COMMENT>a</COMMENT>", "      <COMMENT>  b</COMMENT>"]
    round_trips(vd, cdm)

    header = bare(vd, hard_body_radius_m=3.5, comments=["hbr = 3"], originator="X")
    assert header.to_kvn_string().split("\n")[:3] == ["COMMENT HBR = 3.5", "COMMENT hbr = 3", "ORIGINATOR = X"]
    round_trips(vd, header)
    stated = bare(vd, hard_body_radius_m=2.0, tca="2010-03-13T22:37:52.618", relative_comments=["HBR = 2 [m]"])
    assert stated.to_kvn_string().split("\n")[:2] == ["COMMENT HBR = 2 [m]", "TCA = 2010-03-13T22:37:52.618"]
    round_trips(vd, stated)
    # A canonical comment in an object list is kept; the statement goes first.
    canonical = "HBR = 100000000000000000000"
    kept = bare(vd, one=bare_object(vd, covariance_comments=[canonical]), hard_body_radius_m=1e20)
    assert kept.to_kvn_string().split("\n")[0] == "COMMENT " + canonical
    round_trips(vd, kept)
    # A comment stating the radius in another form states it by itself.
    itself = bare(vd, one=bare_object(vd, covariance_comments=["HBR = 1e20"]), hard_body_radius_m=1e20)
    assert itself.to_kvn_string().split("\n")[0] == "OBJECT = OBJECT1"
    round_trips(vd, itself)

    od = vd.CdmOdParameters(comments=["od only"])
    ap = vd.CdmAdditionalParameters(comments=["ap only"])
    blocks = bare(vd, one=bare_object(vd, od_parameters=od, additional_parameters=ap, metadata_comments=["m"]))
    lines = blocks.to_kvn_string().split("\n")
    assert lines[:6] == ["COMMENT m", "OBJECT = OBJECT1", "COMMENT od only", "RECOMMENDED_OD_SPAN =",
                         "COMMENT ap only", "AREA_PC ="]
    assert blocks.to_xml_string().split("\n")[13:16] == [
        "        <odParameters>", "          <COMMENT>od only</COMMENT>", "        </odParameters>"]
    round_trips(vd, blocks)


@pytest.mark.parametrize("kwargs, first_lines", [
    ({"ccsds_cdm_vers": "1.0", "comments": ["c"]}, ["COMMENT c", "CCSDS_CDM_VERS = 1.0"]),
    ({"ccsds_cdm_vers": "1.0", "comments": ["c"], "message_id": "M"},
     ["CCSDS_CDM_VERS = 1.0", "COMMENT c", "MESSAGE_ID = M"]),
    ({"comments": ["c"], "creation_date": "2010-03-12T22:31:12"}, ["COMMENT c", "CREATION_DATE = 2010-03-12T22:31:12"]),
    ({"originator": "", "comments": [""]}, ["COMMENT", "ORIGINATOR = "]),
    ({"collision_probability": 1e-7, "miss_distance_m": -0.0, "relative_speed_m_s": 2.5e20},
     ["MISS_DISTANCE = -0 [m]", "RELATIVE_SPEED = 250000000000000000000 [m/s]",
      "COLLISION_PROBABILITY = 0.0000001"]),
    ({"message_for": "A=B  C", "relative_velocity_rtn_m_s": (None, None, 3.0)},
     ["MESSAGE_FOR = A=B  C", "RELATIVE_VELOCITY_N = 3 [m/s]"]),
])
def test_kvn_header_and_numbers(vd, kwargs, first_lines):
    cdm = bare(vd, **kwargs)
    assert cdm.to_kvn_string().split("\n")[:len(first_lines)] == first_lines
    assert vd.parse_cdm_kvn(cdm.to_kvn_string()) == cdm


def test_xml_forms(vd):
    cdm = bare(vd, ccsds_cdm_vers="1\t0", relative_velocity_rtn_m_s=(None, None, 3.0), relative_comments=["a\rb"],
               collision_probability_method="A<B", comments=["x\ny"],
               one=bare_object(vd, od_parameters=vd.CdmOdParameters(obs_used=12)))
    document = cdm.to_xml_string()
    lines = document.split("\n")
    assert lines[1] == '<cdm id="CCSDS_CDM_VERS" version="1&#x9;0">'
    assert lines[3:5] == ["    <COMMENT>x", "y</COMMENT>"]
    assert lines[8:12] == ["      <COMMENT>a&#xD;b</COMMENT>", "      <relativeStateVector>",
                           "        <RELATIVE_VELOCITY_N units=\"m/s\">3</RELATIVE_VELOCITY_N>",
                           "      </relativeStateVector>"]
    assert "      <COLLISION_PROBABILITY_METHOD>A&lt;B</COLLISION_PROBABILITY_METHOD>" in lines
    assert "          <OBS_USED>12</OBS_USED>" in lines
    assert vd.parse_cdm_xml(document) == cdm
    assert "relativeStateVector" not in bare(vd, relative_comments=["r"]).to_xml_string()


def test_drag_row_without_velocity_rows_is_written(vd):
    drag = vec(*range(1, 8))
    cdm = bare(vd, one=bare_object(vd, drag_covariance_rtn=drag))
    lines = cdm.to_kvn_string().split("\n")
    assert lines[13:15] == ["CDRG_R = 1 [m**3/kg]", "CDRG_T = 2 [m**3/kg]"]
    assert lines[19] == "CDRG_DRG = 7 [m**4/kg**2]"
    round_trips(vd, cdm)
    with pytest.raises(vd.CdmParseError, match="^invalid CDM field velocity_covariance_rtn: missing$"):
        cdm.object1.to_covariance_rtn()


@pytest.mark.parametrize("build, detail", [
    # Finiteness is checked before any text.
    (lambda vd: bare(vd, miss_distance_m=math.nan, tca=" t"), {"field": "MISS_DISTANCE", "kind": "InvalidField"}),
    (lambda vd: bare(vd, relative_speed_m_s=math.inf, collision_probability=math.nan),
     {"field": "RELATIVE_SPEED", "kind": "InvalidField"}),
    (lambda vd: bare(vd, hard_body_radius_m=math.inf), {"field": "HBR", "kind": "InvalidField"}),
    (lambda vd: bare(vd, one=vd.CdmObject(vec(1, 2, 3), vec(0, math.nan, 0), vec(1, 0, 1, 0, 0, 1))),
     {"field": "state", "kind": "InvalidField"}),
    (lambda vd: bare(vd, one=bare_object(vd, thrust_covariance_rtn=vec(*[0] * 8, math.nan))),
     {"field": "thrust_covariance_rtn", "kind": "InvalidField"}),
    (lambda vd: bare(vd, one=bare_object(vd, additional_parameters=vd.CdmAdditionalParameters(area_pc_m2=math.inf)),
                     two=bare_object(vd, additional_parameters=vd.CdmAdditionalParameters(mass_kg=math.nan))),
     {"field": "AREA_PC", "kind": "InvalidField"}),
    # Then the radius statement.
    (lambda vd: bare(vd, two=bare_object(vd, state_comments=["HBR = 3"]), tca=" t"),
     {"comment": "HBR = 3", "kind": "HardBodyRadiusComment"}),
])
def test_writer_validation_comes_first(vd, build, detail):
    cdm = build(vd)
    for write in (cdm.to_kvn_string, cdm.to_xml_string):
        with pytest.raises(vd.CdmParseError) as excinfo:
            write()
        assert {k: v for k, v in excinfo.value.detail.items() if k in detail} == detail
        if detail["kind"] == "InvalidField":
            assert excinfo.value.detail["validation_kind"] == "NonFinite"
            assert str(excinfo.value) == f"invalid CDM field {detail['field']}: not finite"


@pytest.mark.parametrize("kwargs, kvn_detail, xml_detail", [
    ({"message_id": "a\nb"}, ("MESSAGE_ID", "a\nb", "LineBreak"), None),
    ({"tca": " t"}, ("TCA", " t", "SurroundingWhitespace"), ("TCA", " t", "SurroundingWhitespace")),
    ({"tca": ""}, None, ("TCA", "", "Empty")),
    ({"message_id": "\x01"}, None, ("MESSAGE_ID", "\x01", "XmlIllegalCharacter")),
    ({"ccsds_cdm_vers": "1.0 "}, ("CCSDS_CDM_VERS", "1.0 ", "SurroundingWhitespace"),
     ("CCSDS_CDM_VERS", "1.0 ", "SurroundingWhitespace")),
    ({"ccsds_cdm_vers": ""}, None, ("CCSDS_CDM_VERS", "", "Empty")),
    ({"relative_comments": ["x "]}, ("COMMENT", "x ", "SurroundingWhitespace"),
     ("COMMENT", "x ", "SurroundingWhitespace")),
    ({"relative_comments": ["a\rb"]}, ("COMMENT", "a\rb", "LineBreak"), None),
    ({"comments": ["c"]}, ("COMMENT", "c", "DetachedComment"), None),
    ({"comments": ["hbr = 3"], "hard_body_radius_m": 4.0}, ("COMMENT", "HBR = 4", "DetachedComment"), None),
    # Texts are checked in output order.
    ({"message_id": " m", "tca": " t"}, ("MESSAGE_ID", " m", "SurroundingWhitespace"),
     ("MESSAGE_ID", " m", "SurroundingWhitespace")),
])
def test_writer_text_refusals(vd, kwargs, kvn_detail, xml_detail):
    cdm = bare(vd, **kwargs)
    for write, read, expected in ((cdm.to_kvn_string, vd.parse_cdm_kvn, kvn_detail),
                                  (cdm.to_xml_string, vd.parse_cdm_xml, xml_detail)):
        if expected is None:
            assert read(write()) == cdm
            continue
        with pytest.raises(vd.CdmParseError) as excinfo:
            write()
        field, value, issue = expected
        assert excinfo.value.detail == {"family": "cdm", "field": field, "value": value, "issue": issue,
                                        "kind": "UnwritableText"}


def test_unwritable_text_message(vd):
    with pytest.raises(vd.CdmParseError) as excinfo:
        bare(vd, relative_comments=["a\nb"]).to_kvn_string()
    assert str(excinfo.value) == 'CDM COMMENT value "a\\nb" contains a line break'
    with pytest.raises(vd.CdmParseError, match="^CDM comment \"HBR = 3\" would read back as a hard-body radius"):
        bare(vd, comments=["HBR = 3"], originator="o").to_kvn_string()


# ------------------------------------------------------------------ covariance in RTN

ROWS = {"velocity_covariance_rtn": 15, "drag_covariance_rtn": 7, "srp_covariance_rtn": 8, "thrust_covariance_rtn": 9}


def lower(n, diagonal=1.0):
    # An identity matrix's lower triangle from row `start` on, row by row.
    return [diagonal if i == j else 0.0 for i in range(n) for j in range(i + 1)]


def identity_rows(count):
    flat = lower(9)
    out, at = {}, 6
    for name, size in list(ROWS.items())[:count]:
        out[name] = vec(*flat[at:at + size])
        at += size
    return out


@pytest.mark.parametrize("count, n", [(0, 3), (1, 6), (2, 7), (3, 8), (4, 9)])
def test_covariance_chain_sizes(vd, count, n):
    obj = bare_object(vd, covariance=(4, 1, 5, 2, 3, 6), **identity_rows(count))
    matrix = obj.to_covariance_rtn()
    assert matrix.shape == (n, n) and matrix.dtype == np.float64
    assert (matrix == matrix.T).all()
    assert matrix[:3, :3].tolist() == [[4, 1, 2], [1, 5, 3], [2, 3, 6]]
    assert (np.diag(matrix)[3:] == 1).all()


@pytest.mark.parametrize("rows, field", [
    (("drag_covariance_rtn",), "velocity_covariance_rtn"),
    (("thrust_covariance_rtn",), "velocity_covariance_rtn"),
    (("velocity_covariance_rtn", "srp_covariance_rtn"), "drag_covariance_rtn"),
    (("velocity_covariance_rtn", "thrust_covariance_rtn"), "drag_covariance_rtn"),
    (("velocity_covariance_rtn", "drag_covariance_rtn", "thrust_covariance_rtn"), "srp_covariance_rtn"),
])
def test_broken_chains_are_refused_before_values(vd, rows, field):
    given = {name: value for name, value in identity_rows(4).items() if name in rows}
    obj = bare_object(vd, covariance=(math.nan, 0, -1, 0, 0, 1), **given)
    with pytest.raises(vd.CdmParseError) as excinfo:
        obj.to_covariance_rtn()
    assert excinfo.value.detail == {"family": "cdm", "field": field, "validation_kind": "Missing",
                                    "kind": "InvalidField"}


@pytest.mark.parametrize("covariance, kind", [
    ((-1, 0, 0, 0, 0, 0), "NotPositive"),
    ((-1e-10, 0, 0, 0, 0, 0), None),
    ((0, 0, 0, 0, 0, 0), None),
    ((1e6, 0, 1e6, 0, 0, -1e-4), None),
    ((1e6, 0, 1e6, 0, 0, -1e-2), "NotPositive"),
    ((1, math.nan, 1, 0, 0, 1), "NonFinite"),
])
def test_covariance_checks(vd, covariance, kind):
    obj = bare_object(vd, covariance=covariance)
    if kind is None:
        assert obj.to_covariance_rtn().shape == (3, 3)
        return
    with pytest.raises(vd.CdmParseError) as excinfo:
        obj.to_covariance_rtn()
    assert excinfo.value.detail == {"family": "cdm", "field": "covariance_rtn", "validation_kind": kind,
                                    "kind": "InvalidField"}


def test_fixture_covariances(vd, fixtures_dir):
    cdm = vd.parse_cdm_kvn((fixtures_dir / FIXTURE_KVN).read_text())
    with pytest.raises(vd.CdmParseError, match="^invalid CDM field covariance_rtn: not positive$"):
        cdm.object1.to_covariance_rtn()
    matrix = cdm.object2.to_covariance_rtn()
    assert matrix.shape == (6, 6)
    assert matrix[1, 0] == matrix[0, 1] == -48060.0
    assert np.linalg.eigvalsh(matrix).min() > -1e-5
    assert vd.CdmObject.to_covariance_rtn.__text_signature__ == "($self)"


# ------------------------------------------------------------------ constructors


def test_cdm_object_constructor(vd):
    obj = bare_object(vd)
    assert all(getattr(obj, name) is None for name in TEXT_NAMES)
    assert all(getattr(obj, name) is None for name in ROWS)
    assert (obj.metadata_comments, obj.state_comments, obj.covariance_comments) == ([], [], [])
    assert obj.od_parameters == vd.CdmOdParameters() and obj.additional_parameters == vd.CdmAdditionalParameters()
    assert repr(obj) == "CdmObject(object_name=None, ref_frame=None)"
    assert vd.CdmObject.__text_signature__.startswith("(position_km, velocity_km_s, covariance_rtn, *, ")
    assert vd.CdmObject.__text_signature__.endswith("srp_covariance_rtn=None, thrust_covariance_rtn=None)")
    assert vd.CdmObject.__doc__.startswith("One object's metadata")

    strided = np.arange(12, dtype=np.float64)[::2]
    built = vd.CdmObject(strided[:3], strided[3:], strided, object_name=" x ", metadata_comments=("a", "b"))
    assert built.position_km.tolist() == [0, 2, 4] and built.covariance_rtn.tolist() == [0, 2, 4, 6, 8, 10]
    assert (built.object_name, built.metadata_comments) == (" x ", ["a", "b"])
    source = vec(1, 2, 3)
    copied = vd.CdmObject(source, source, vec(1, 0, 1, 0, 0, 1))
    source[0] = 9.0
    assert copied.position_km[0] == 1.0
    assert copied == vd.CdmObject(vec(1, 2, 3), vec(1, 2, 3), vec(1, 0, 1, 0, 0, 1))
    assert copied != vd.CdmObject(vec(1, 2, 3), vec(1, 2, 3), vec(1, 0, 1, 0, 0, 2))
    nan = vd.CdmObject(vec(math.nan, 0, 0), vec(0, 0, 0), vec(0, 0, 0, 0, 0, 0))
    assert nan != nan
    assert vd.CdmObject(vec(-0.0, 0, 0), vec(0, 0, 0), vec(0, 0, 0, 0, 0, 0)).position_km[0] == 0.0


@pytest.mark.parametrize("args, kwargs, error, match", [
    (([7000.0, 0.0, 0.0], vec(0, 0, 0), vec(*[0] * 6)), {}, TypeError,
     "^argument 'position_km': 'list' object cannot be converted to "),
    ((np.array([1, 2, 3]), vec(0, 0, 0), vec(*[0] * 6)), {}, TypeError,
     "^argument 'position_km': 'ndarray' object cannot be converted to "),
    ((vec(0, 0, 0), np.zeros((1, 3)), vec(*[0] * 6)), {}, TypeError, "^argument 'velocity_km_s': 'ndarray'"),
    ((vec(0, 0, 0), vec(0, 0, 0), vec(*[0] * 5)), {}, ValueError,
     r"^covariance_rtn must be a length-6 numeric vector \(6,\)$"),
    ((vec(0, 0), vec(0, 0, 0), vec(*[0] * 5)), {}, ValueError, "^position_km must be a length-3"),
    # The optional rows' lengths are checked before the position covariance's.
    ((vec(0, 0, 0), vec(0, 0, 0), vec(*[0] * 5)), {"drag_covariance_rtn": vec(*[0] * 8)}, ValueError,
     "^drag_covariance_rtn must be a length-7"),
    # Types are checked before any length.
    ((vec(0, 0), vec(0, 0, 0), vec(*[0] * 6)), {"object_name": 5}, TypeError, "^argument 'object_name': 'int'"),
    ((vec(0, 0, 0), vec(0, 0, 0), vec(*[0] * 6)), {"metadata_comments": "abc"}, TypeError,
     "^argument 'metadata_comments'"),
    ((vec(0, 0, 0), vec(0, 0, 0), vec(*[0] * 6)), {"state_comments": None}, TypeError,
     "^argument 'state_comments': 'NoneType' object cannot be converted to 'Sequence'$"),
    ((vec(0, 0, 0), vec(0, 0, 0), vec(*[0] * 6)), {"od_parameters": 5}, TypeError,
     "^argument 'od_parameters': 'int' object cannot be converted to 'CdmOdParameters'$"),
    ((vec(0, 0, 0), vec(0, 0, 0), vec(*[0] * 6)), {"additional_parameters": object()}, TypeError,
     "^argument 'additional_parameters': 'object' object cannot be converted to 'CdmAdditionalParameters'$"),
])
def test_cdm_object_constructor_refusals(vd, args, kwargs, error, match):
    with pytest.raises(error, match=match):
        vd.CdmObject(*args, **kwargs)


def test_cdm_constructor(vd, fixtures_dir):
    cdm = bare(vd, screen_volume_m=(1.0, None, 3), miss_distance_m=5)
    assert cdm.screen_volume_m == (1.0, None, 3.0) and cdm.miss_distance_m == 5.0
    assert all(getattr(cdm, name) is None for name in CDM_KEYWORDS if name not in (
        "comments", "relative_comments", "relative_position_rtn_m", "relative_velocity_rtn_m_s", "screen_volume_m",
        "miss_distance_m"))
    assert vd.Cdm.__text_signature__.startswith("(object1, object2, *, creation_date=None, ")
    assert vd.Cdm.__doc__ == "A two-object CCSDS Conjunction Data Message parsed from KVN or XML."
    nan = bare(vd, collision_probability=math.nan)
    assert nan != nan
    with pytest.raises(vd.CdmParseError, match="COLLISION_PROBABILITY"):
        nan.to_xml_string()
    one = bare_object(vd, object_name="SAT")
    message = vd.Cdm(one, bare_object(vd))
    assert repr(message) == 'Cdm(message_id=None, object1=Some("SAT"), object2=None)'
    assert message.object1 == one and message.object1 is not one
    read = vd.parse_cdm_xml((fixtures_dir / FIXTURE_XML).read_text())
    assert rebuilt(vd, read) == read
    assert rebuilt(vd, read) != vd.Cdm(read.object1, read.object2, **{
        name: getattr(read, name) for name in CDM_KEYWORDS if name != "comments"}, comments=["other"])


@pytest.mark.parametrize("kwargs, error, match", [
    ({"comments": "abc"}, TypeError, "^argument 'comments'"),
    ({"relative_comments": None}, TypeError, "^argument 'relative_comments': 'NoneType'"),
    ({"relative_position_rtn_m": None}, TypeError, "^argument 'relative_position_rtn_m': 'NoneType'"),
    ({"screen_volume_m": [1.0, 2.0, 3.0]}, TypeError, "^argument 'screen_volume_m': 'list'"),
    ({"screen_volume_m": (1.0, "2", 3.0)}, TypeError, "^argument 'screen_volume_m'"),
    ({"screen_volume_m": (1.0, 2.0)}, ValueError, "length 3"),
    ({"tca": 5}, TypeError, "^argument 'tca'"),
    ({"hard_body_radius_m": "5"}, TypeError, "^argument 'hard_body_radius_m'"),
])
def test_cdm_constructor_refusals(vd, kwargs, error, match):
    with pytest.raises(error, match=match):
        bare(vd, **kwargs)
    with pytest.raises(TypeError, match="^argument 'object2': 'int' object cannot be converted to 'CdmObject'$"):
        vd.Cdm(bare_object(vd), 5)


# A line glued onto the one before, or a value outside its keyword's words,
# is refused with the line that holds it; XML refuses the same value.
@pytest.mark.parametrize("make, line, text", [
    (lambda t: glued(t, 23), 22, "SCREEN_VOLUME_SHAPE = ELLIPSOIDSCREEN_VOLUME_X = 200 [m]"),
    (lambda t: glued(t, 36), 35, "OBJECT_NAME = SATELLITE AINTERNATIONAL_DESIGNATOR = 1997-030E"),
    (lambda t: t.replace("= ELLIPSOID", "= SPHERE", 1), 22, "SCREEN_VOLUME_SHAPE = SPHERE"),
    (lambda t: t.replace("TCA = 2010-03-13T22", "TCA = 2010-03-13T32", 1), 10, "TCA = 2010-03-13T32:37:52.618"),
    (lambda t: glued(t, 4), 3, "COMMENT Sample CDM - XML versionCREATION_DATE = 2010-03-12T22:31:12.000"),
    (lambda t: glued(t, 149), 148, "COMMENT Object2 State VectorX = 2569.540800 [km]"),
])
def test_kvn_value_not_of_its_keyword_type(vd, fixtures_dir, make, line, text):
    error = refusal(vd, vd.parse_cdm_kvn, make((fixtures_dir / FIXTURE_KVN).read_text()))
    assert error.detail == {"family": "cdm", "line": line, "text": text, "kind": "MalformedLine"}


# Comments say what they like, "=" and keywords included, so long as no
# keyword runs on from a word as the next line glued on would.
@pytest.mark.parametrize("comment", ["Perigee Altitude=414 km", "screened at TCA = 2010-03-13T22:37:52.618",
                                     "X = 2569.5 [km] in RTN"])
def test_kvn_comment_holding_an_assignment_still_reads(vd, fixtures_dir, comment):
    source = (fixtures_dir / FIXTURE_KVN).read_text()
    assert "COMMENT Object2 State Vector\n" in source
    cdm = vd.parse_cdm_kvn(source.replace("COMMENT Object2 State Vector\n", f"COMMENT {comment}\n", 1))
    assert comment in cdm.to_kvn_string()


@pytest.mark.parametrize("old, new, field, kind", [
    (">ELLIPSOID<", ">SPHERE<", "SCREEN_VOLUME_SHAPE", "OutOfRange"),
    ("<TCA>2010-03-13T22", "<TCA>2010-13-13T22", "TCA", "InvalidCivilDate"),
])
def test_xml_value_not_of_its_keyword_type(vd, fixtures_dir, old, new, field, kind):
    source = (fixtures_dir / FIXTURE_XML).read_text()
    assert old in source
    error = refusal(vd, vd.parse_cdm_xml, source.replace(old, new, 1))
    line = source[:source.index(old)].count("\n") + 1
    assert error.detail == {"family": "cdm", "field": field, "validation_kind": kind, "kind": "InvalidField",
                            "line": line}
