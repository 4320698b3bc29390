"""CCSDS Orbit Ephemeris Messages: readers, writers, value classes, errors."""

import math

import numpy as np
import pytest
from helpers import glued

VERS = "CCSDS_OEM_VERS = 2.0\n"
META = (
    "META_START\nOBJECT_NAME = SAT\nOBJECT_ID = 2000-001A\nCENTER_NAME = EARTH\nREF_FRAME = EME2000\n"
    "TIME_SYSTEM = UTC\nSTART_TIME = 2020-01-01T00:00:00\nSTOP_TIME = 2020-01-01T00:02:00\nMETA_STOP\n"
)
STATE = "2020-01-01T00:00:00 7000.0 0 0 0 7.5 0\n"
ROWS = "1\n0 1\n0 0 1\n0 0 0 1\n0 0 0 0 1\n0 0 0 0 0 1\n"


def kvn(data="", header=VERS, meta=META):
    return header + meta + data


def metadata(vd, **kw):
    return vd.OemMetadata("SAT", "2000-001A", "EARTH", "EME2000", "UTC", "2020-01-01T00:00:00",
                          "2020-01-01T00:02:00", **kw)


def state(vd, epoch="2020-01-01T00:00:00", position=(7000.0, 0.0, 0.0), **kw):
    return vd.OemState(epoch, np.array(position, dtype=float), np.array([0.0, 7.5, 0.0]), **kw)


def message(vd, segment_kw=None, **kw):
    segment = vd.OemSegment(metadata(vd), [state(vd)], **(segment_kw or {}))
    return vd.Oem([segment], **kw)


def detail_of(excinfo):
    return excinfo.value.detail


# ------------------------------------------------------------------ real files


def test_testcase_twins_read_equal_and_round_trip(vd, fixtures_dir):
    kvn_text = (fixtures_dir / "ccsds/odmv2-testcase6_abbrev.kvn").read_text()
    xml_text = (fixtures_dir / "ccsds/odmv2-testcase6_abbrev.xml").read_text()
    from_kvn = vd.parse_oem_kvn(kvn_text)
    from_xml = vd.parse_oem_xml(xml_text)
    assert from_kvn == from_xml
    assert hash(from_kvn) == hash(from_xml)
    assert [s.metadata.object_name for s in from_kvn.segments] == ["SELENE", "SELENE"]
    seg = from_kvn.segments[0]
    assert (seg.metadata.object_id, seg.metadata.ref_frame, seg.metadata.interpolation) == ("131", "EME2000", "Hermite")
    assert seg.metadata.interpolation_degree == 7
    assert [len(s.states) for s in from_kvn.segments] == [3, 3]
    assert [len(s.covariances) for s in from_kvn.segments] == [2, 2]
    assert seg.states[0].position_km.tolist() == [1.336886031675458e03, 9.480146566872711e04, 3.266088528177066e04]
    assert seg.covariances[0].lower_triangle[:3].tolist() == [11.0, 21.0, 22.0]
    with pytest.raises(ValueError, match="^covariance is not positive semidefinite$"):
        seg.covariances[0].to_covariance6()
    for matrix in (seg.covariances[1], *from_kvn.segments[1].covariances):
        full = matrix.to_covariance6()
        assert full.shape == (6, 6)
        assert np.array_equal(full, full.T)
    assert from_kvn.skipped_states == []
    for text in (from_kvn.to_kvn_string(),):
        assert vd.parse_oem_kvn(text) == from_kvn
    assert vd.parse_oem_xml(from_kvn.to_xml_string()) == from_kvn
    assert vd.parse_oem_xml(from_xml.to_xml_string()) == from_xml


def test_ndm_xml_single_with_units_and_schema_attributes(vd, fixtures_dir):
    text = (fixtures_dir / "ccsds/ndmxml-1.0-oem-2.0-single.xml").read_text()
    oem = vd.parse_oem_xml(text)
    assert oem.ccsds_oem_vers == "2.0"
    assert (oem.creation_date, oem.originator) == ("2004-281T17:26:06", "me")
    states = oem.segments[0].states
    assert [s.epoch for s in states] == ["2004-100T00:00:00"] * 3
    assert all(s.position_km.tolist() == [1.0, 1.0, 1.0] for s in states)
    out = oem.to_xml_string()
    assert len(out.split("\n")) == 51
    assert vd.parse_oem_xml(out) == oem


@pytest.mark.parametrize("name", ["omm_combined.xml", "omm1_st.xml", "cdm_example_section4.xml",
                                  "tdm-testcase01b.xml", "502x0b2c1e2_fig3_2_opm.xml"])
def test_other_xml_messages_have_no_oem(vd, fixtures_dir, name):
    with pytest.raises(vd.OemParseError) as excinfo:
        vd.parse_oem_xml((fixtures_dir / "ccsds" / name).read_text())
    assert detail_of(excinfo) == {"family": "oem", "message": "missing oem element", "kind": "Field"}


@pytest.mark.parametrize("name, keyword", [("omm1_st.kvn", "CCSDS_OMM_VERS"),
                                           ("cdm_example_section4.kvn", "CCSDS_CDM_VERS"),
                                           ("tdm-testcase01b.kvn", "CCSDS_TDM_VERS")])
def test_other_kvn_messages_fail_on_their_version_keyword(vd, fixtures_dir, name, keyword):
    with pytest.raises(vd.OemParseError) as excinfo:
        vd.parse_oem_kvn((fixtures_dir / "ccsds" / name).read_text())
    assert detail_of(excinfo) == {"family": "oem", "field": keyword, "kind": "UnknownField"}


# ------------------------------------------------------------------ KVN reader


def test_forgiving_data_lines_are_skipped_with_reasons(vd):
    data = (
        "COMMENT first\n" + STATE + "2020-01-01T00:01:00 1 2 3 4 5 6 7\n"
        "2020-01-01T00:01:00 1 2 3 4 5 1.5D3\n"
        "2020-01-01T00:01:30 1 2 3 4 word 6\n"
        "2020-01-01T00:01:40 1e400 2 3 4 5 6\n"
        "2020-01-01T00:01:50 NaN 2 3 4 5 6\n"
        "XXXX-01-01T00:01:55 1 2 3 4 5 6\n"
        "COMMENT after\n"
        "2020-01-01T00:02:00 1 2 3 4 5 6 0.1 0.2 0.3\n"
    )
    oem = vd.parse_oem_kvn(kvn(data))
    seg = oem.segments[0]
    assert [s.epoch for s in seg.states] == ["2020-01-01T00:00:00", "2020-01-01T00:01:00", "2020-01-01T00:02:00"]
    assert seg.states[1].velocity_km_s.tolist() == [4.0, 5.0, 1500.0]
    assert seg.states[2].acceleration_km_s2.tolist() == [0.1, 0.2, 0.3]
    assert seg.states[0].acceleration_km_s2 is None
    assert seg.data_comments == [(0, "first"), (2, "after")]
    got = [(s.line, s.segment, s.reason, s.item_count, s.field, s.kind) for s in oem.skipped_states]
    assert got == [
        (13, 0, "item_count", 8, None, None),
        (15, 0, "invalid_field", None, "Y_DOT", "FloatParse"),
        (16, 0, "invalid_field", None, "X", "NonFinite"),
        (17, 0, "invalid_field", None, "X", "NonFinite"),
        (18, 0, "invalid_field", None, "EPOCH", "IntParse"),
    ]
    assert oem.skipped_states[0].text == "2020-01-01T00:01:00 1 2 3 4 5 6 7"
    assert repr(oem.skipped_states[0]) == 'OemSkippedState(line=13, segment=0, reason="item_count")'
    with pytest.raises(TypeError):
        hash(oem.skipped_states[0])
    # Skipped lines are not written; the rest reads back equal.
    again = vd.parse_oem_kvn(oem.to_kvn_string())
    assert again.segments == oem.segments and again.skipped_states == []


def test_second_segment_and_line_breaks(vd):
    text = kvn(STATE + "bad line\n") + META.replace("T00:02", "T00:04").replace("T00:00", "T00:02") + "x y\r\n"
    oem = vd.parse_oem_kvn(text.replace("\n", "\r\n"))
    assert len(oem.segments) == 2
    assert [(s.line, s.segment) for s in oem.skipped_states] == [(12, 0), (22, 1)]


@pytest.mark.parametrize(
    "text, detail",
    [
        ("", {"field": "CCSDS_OEM_VERS", "kind": "MissingField"}),
        (VERS, {"message": "OEM contains no segment", "kind": "Field"}),
        (VERS + "CCSDS_OEM_VERS = 3.0\n" + META,
         {"field": "CCSDS_OEM_VERS", "first": "2.0", "second": "3.0", "kind": "DuplicateField"}),
        (VERS + "USER_THING = 1\n" + META, {"field": "USER_THING", "kind": "UnknownField"}),
        (VERS + "free text\n" + META, {"line": 2, "text": "free text", "kind": "MalformedLine"}),
        (VERS + META.replace("OBJECT_ID = 2000-001A\n", "").replace("TIME_SYSTEM = UTC\n", ""),
         {"field": "OBJECT_ID", "kind": "MissingField"}),
        (VERS + META.replace("META_STOP", "INTERPOLATION_DEGREE = 7.5\nMETA_STOP"),
         {"field": "INTERPOLATION_DEGREE", "validation_kind": "IntParse", "kind": "InvalidField"}),
        (VERS + "META_START\nOBJECT_NAME = A\n",
         {"message": "line 2: META_START without META_STOP (its lines run to line 3)", "kind": "Field"}),
        (kvn("COVARIANCE_STOP\n"), {"message": "line 11: COVARIANCE_STOP without COVARIANCE_START", "kind": "Field"}),
        (kvn("COVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\n1\n"),
         {"message": "line 11: COVARIANCE_START without COVARIANCE_STOP (its lines run to line 13)", "kind": "Field"}),
        (kvn("COVARIANCE_START\n1\nCOVARIANCE_STOP\n"),
         {"message": "line 12: covariance row precedes the covariance EPOCH", "kind": "Field"}),
        (kvn("COVARIANCE_START\nCX_X = 1\nCOVARIANCE_STOP\n"),
         {"message": "line 12: CX_X precedes the covariance EPOCH", "kind": "Field"}),
        (kvn("COVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\n1\n2 3\n4 5\nCOVARIANCE_STOP\n"),
         {"message": "line 15: covariance row 3 holds 2 values; row n of the lower triangle holds n values "
                     "for n = 1 to 6 (CCSDS 502.0-B-3 7.4.1.3)", "kind": "Field"}),
        (kvn("COVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\n" + "\n".join(ROWS.split("\n")[:5]) + "\nCOVARIANCE_STOP\n"),
         {"message": "covariance matrix at EPOCH 2020-01-01T00:00:00 holds 15 of its 21 values", "kind": "Field"}),
        (kvn("COVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\nCX_X = 1\n1\nCOVARIANCE_STOP\n"),
         {"message": "line 14: covariance row mixes keyword and row forms in one covariance matrix",
          "kind": "Field"}),
        (kvn("COVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\n1\nCY_X = 1\nCOVARIANCE_STOP\n"),
         {"message": "CY_X mixes keyword and row forms in one covariance matrix", "kind": "Field"}),
        (kvn("COVARIANCE_START\nEPOCH =\nCOVARIANCE_STOP\n"), {"field": "EPOCH", "kind": "MissingField"}),
        (kvn("COVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\nCOV_REF_FRAME = A\nCOV_REF_FRAME = B\n" + ROWS + "COVARIANCE_STOP\n"),
         {"field": "COV_REF_FRAME", "first": "A", "second": "B", "kind": "DuplicateField"}),
        (kvn("COVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\n1\n2 x\nCOVARIANCE_STOP\n"),
         {"field": "CY_Y", "validation_kind": "FloatParse", "kind": "InvalidField"}),
        (kvn("USER = 1\n"), {"field": "USER", "kind": "UnknownField"}),
    ],
)
def test_kvn_reader_errors(vd, text, detail):
    with pytest.raises(vd.OemParseError) as excinfo:
        vd.parse_oem_kvn(text)
    assert detail_of(excinfo) == {"family": "oem", **detail}
    assert list(detail_of(excinfo)) == ["family", *detail]


def test_malformed_line_error_text(vd):
    with pytest.raises(vd.OemParseError) as excinfo:
        vd.parse_oem_kvn(VERS + 'a "quoted" line\n' + META)
    assert str(excinfo.value) == 'OEM line 2 is not a comment or keyword assignment: "a \\"quoted\\" line"'
    assert type(detail_of(excinfo)["line"]) is int
    assert vd.OemParseError("by hand").detail is None


def test_kvn_harmless_repeats_empty_keys_and_covariance_forms(vd):
    keyword_form = "EPOCH = 2020-01-01T00:02:00\n" + "\n".join(
        f"{k} = {i}" for i, k in reversed(list(enumerate(
            ["CX_X", "CY_X", "CY_Y", "CZ_X", "CZ_Y", "CZ_Z", "CX_DOT_X", "CX_DOT_Y", "CX_DOT_Z", "CX_DOT_X_DOT",
             "CY_DOT_X", "CY_DOT_Y", "CY_DOT_Z", "CY_DOT_X_DOT", "CY_DOT_Y_DOT", "CZ_DOT_X", "CZ_DOT_Y",
             "CZ_DOT_Z", "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT"])))) + "\n"
    text = (VERS + VERS + "USER_THING =\n" + META + STATE + "COVARIANCE_START\nCOMMENT c0\nEPOCH = 2020-01-01T00:01:00\n"
            "COV_REF_FRAME =\n" + ROWS + "COMMENT c1\n" + keyword_form + "COVARIANCE_STOP\nCOVARIANCE_START\n"
            "COVARIANCE_STOP\n")
    oem = vd.parse_oem_kvn(text)
    covs = oem.segments[0].covariances
    assert [c.epoch for c in covs] == ["2020-01-01T00:01:00", "2020-01-01T00:02:00"]
    assert covs[0].cov_ref_frame == "" and covs[1].cov_ref_frame is None
    assert covs[1].lower_triangle.tolist() == [float(i) for i in range(21)]
    assert oem.segments[0].covariance_comments == [(0, "c0"), (1, "c1")]
    assert np.array_equal(covs[0].to_covariance6(), np.eye(6))
    missing = keyword_form.replace("CZ_Z = 5\n", "")
    with pytest.raises(vd.OemParseError) as excinfo:
        vd.parse_oem_kvn(kvn(STATE + "COVARIANCE_START\n" + missing + "COVARIANCE_STOP\n"))
    assert detail_of(excinfo)["field"] == "CZ_Z" and detail_of(excinfo)["validation_kind"] == "Missing"


# ------------------------------------------------------------------ XML reader

XML_HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n'


def xml(data="<stateVector><EPOCH>2020-01-01T00:00:00</EPOCH><X>1</X><Y>2</Y><Z>3</Z><X_DOT>4</X_DOT><Y_DOT>5</Y_DOT>"
        "<Z_DOT>6</Z_DOT></stateVector>", version=' version="2.0"', header="", metadata_extra="", wrap=None):
    meta = ("<metadata><OBJECT_NAME>SAT</OBJECT_NAME><OBJECT_ID>I</OBJECT_ID><CENTER_NAME>EARTH</CENTER_NAME>"
            "<REF_FRAME>EME2000</REF_FRAME><TIME_SYSTEM>UTC</TIME_SYSTEM><START_TIME>2020-01-01T00:00:00</START_TIME>"
            f"<STOP_TIME>2020-01-01T00:02:00</STOP_TIME>{metadata_extra}</metadata>")
    body = f"<oem{version}><header>{header}</header><body><segment>{meta}<data>{data}</data></segment></body></oem>"
    if wrap:
        body = wrap.format(body)
    return XML_HEAD + body


def test_xml_reader_accepts_wrappers_namespaces_cdata_and_header_version(vd):
    plain = vd.parse_oem_xml(xml())
    assert plain.segments[0].states[0].velocity_km_s.tolist() == [4.0, 5.0, 6.0]
    wrapped = vd.parse_oem_xml(xml(wrap="<ndm>{}</ndm>"))
    assert wrapped == plain
    prefixed = xml().replace("<oem", '<n:oem xmlns:n="urn:x"').replace("</oem>", "</n:oem>")
    assert vd.parse_oem_xml(prefixed) == plain
    cdata = vd.parse_oem_xml(xml(data="<COMMENT>  a<![CDATA[<b>]]>c\n</COMMENT>").replace(
        "<X>1</X>", "<X>1</X>"))
    assert cdata.segments[0].data_comments == [(0, "  a<b>c")]
    fallback = vd.parse_oem_xml(xml(version=' version="  "', header="<CCSDS_OEM_VERS>1.0</CCSDS_OEM_VERS>"))
    assert fallback.ccsds_oem_vers == "1.0"
    latin = vd.parse_oem_xml(xml().replace('encoding="UTF-8"', 'encoding="ISO-8859-1"').replace(">SAT<", ">é<"))
    assert latin.segments[0].metadata.object_name == "é"


def test_xml_comment_positions_and_empty_data(vd):
    sv = "<stateVector><EPOCH>2020-01-01T00:00:00</EPOCH><X>1</X><Y>2</Y><Z>3</Z><X_DOT>4</X_DOT><Y_DOT>5</Y_DOT><Z_DOT>6</Z_DOT>" \
         "</stateVector>"
    cov = "<covarianceMatrix><COMMENT>in</COMMENT><EPOCH>2020-01-01T00:01:00</EPOCH>" + "".join(
        f"<{k}>0</{k}>" for k in ["CX_X", "CY_X", "CY_Y", "CZ_X", "CZ_Y", "CZ_Z", "CX_DOT_X", "CX_DOT_Y",
                                  "CX_DOT_Z", "CX_DOT_X_DOT", "CY_DOT_X", "CY_DOT_Y", "CY_DOT_Z", "CY_DOT_X_DOT",
                                  "CY_DOT_Y_DOT", "CZ_DOT_X", "CZ_DOT_Y", "CZ_DOT_Z", "CZ_DOT_X_DOT",
                                  "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT"]) + "</covarianceMatrix>"
    oem = vd.parse_oem_xml(xml(data=sv + "<COMMENT>between</COMMENT>" + sv + cov + "<COMMENT>after</COMMENT>"))
    seg = oem.segments[0]
    assert seg.data_comments == [(1, "between")]
    assert seg.covariance_comments == [(0, "in"), (1, "after")]
    assert vd.parse_oem_xml(xml(data="")).segments[0].states == []


@pytest.mark.parametrize(
    "text, detail",
    [
        (XML_HEAD + "<!DOCTYPE oem []><oem/>",
         {"message": "malformed XML: document type declaration at line 2, column 1 is not allowed", "kind": "Field"}),
        (XML_HEAD + "<oem><header>", {"kind": "Field"}),
        (xml(wrap="<ndm>{0}{0}</ndm>").replace(XML_HEAD * 2, XML_HEAD), {"count": 2, "kind": "MultipleMessages"}),
        (xml(version=""), {"field": "CCSDS_OEM_VERS", "kind": "MissingField"}),
        (xml().replace("<X>1</X>", '<X units="m">1</X>'),
         {"field": "X", "unit": "m", "expected": "km", "kind": "UnitMismatch"}),
        (xml().replace("<OBJECT_NAME>", '<OBJECT_NAME units="km">'),
         {"field": "OBJECT_NAME", "unit": "km", "expected": None, "kind": "UnitMismatch"}),
        (xml(metadata_extra="<USER_DEFINED>x</USER_DEFINED>"),
         {"field": "metadata/USER_DEFINED", "kind": "UnknownField"}),
        (xml().replace("<X>1</X>", "<X><Q/>1</X>"), {"field": "X/Q", "kind": "UnknownField"}),
        (xml().replace("<segment>", "<segment><COMMENT>x</COMMENT>"),
         {"field": "segment/COMMENT", "kind": "UnknownField"}),
        (xml().replace("<body>", "<body><COMMENT>x</COMMENT>"), {"field": "body/COMMENT", "kind": "UnknownField"}),
        (xml().replace("<header>", "<COMMENT>x</COMMENT><header>"),
         {"field": "oem/COMMENT", "kind": "UnknownField"}),
        (xml().replace("</Z_DOT>", "</Z_DOT><X_DDOT>1</X_DDOT>"),
         {"message": "stateVector acceleration must contain X_DDOT, Y_DDOT, and Z_DDOT", "kind": "Field"}),
        (xml(data="").replace("<data></data>", ""),
         {"message": "segment missing data", "kind": "Field"}),
        (xml().replace("<Y>2</Y>", ""), {"field": "Y", "kind": "MissingField"}),
        (xml().replace("<Y>2</Y>", "<Y>2</Y><Y>3</Y>"),
         {"field": "Y", "first": "2", "second": "3", "kind": "DuplicateField"}),
        (xml().replace("<Z>3</Z>", "<Z>zz</Z>"),
         {"field": "Z", "validation_kind": "FloatParse", "kind": "InvalidField"}),
        (xml(data="<COMMENT><b/></COMMENT>"), {"field": "COMMENT/b", "kind": "UnknownField"}),
    ],
)
def test_xml_reader_errors(vd, text, detail):
    with pytest.raises(vd.OemParseError) as excinfo:
        vd.parse_oem_xml(text)
    got = detail_of(excinfo)
    if "message" not in detail and detail["kind"] == "Field":
        assert got["message"].startswith("malformed XML: ")
    else:
        # The message stands on the text's last line; a refusal names it
        # (the loader's own refusals name it in their text).
        expected = {"family": "oem", **detail}
        if not detail.get("message", "").startswith("malformed XML"):
            expected["line"] = text.count("\n") + 1
        assert got == expected


def test_xml_units_accepted_and_empty_unknown_ignored(vd):
    text = xml(metadata_extra="<USER_DEFINED/>").replace("<X>1</X>", '<X units=" km ">1</X>').replace(
        "<X_DOT>", '<X_DOT xmlns:u="urn:u" u:units="km/s">')
    assert vd.parse_oem_xml(text).segments[0].states[0].position_km[0] == 1.0


def test_deep_nesting_does_not_exhaust_the_stack(vd):
    depth = 200_000
    text = "<a>" * depth + "</a>" * depth
    with pytest.raises(vd.OemParseError, match="missing oem element"):
        vd.parse_oem_xml(text)


# ------------------------------------------------------------------ writers


def test_kvn_layout_and_numbers(vd):
    oem = message(vd)
    seg = vd.OemSegment(metadata(vd), [state(vd, position=(1.0e-7, 7000.0, -0.0))])
    text = vd.Oem([seg]).to_kvn_string()
    lines = text.split("\n")
    assert lines[:3] == ["CCSDS_OEM_VERS = 2.0", "CREATION_DATE = ", "ORIGINATOR = "]
    assert lines[-1] == "2020-01-01T00:00:00 0.0000001 7000 -0 0 7.5 0"
    assert not text.endswith("\n")
    back = vd.parse_oem_kvn(text)
    assert back.creation_date is None and back.originator is None
    assert "<CREATION_DATE></CREATION_DATE>" in oem.to_xml_string()


@pytest.mark.parametrize(
    "build, which, detail",
    [
        (lambda vd: message(vd).__class__([vd.OemSegment(metadata(vd).__class__(
            "SAT ", "I", "C", "F", "UTC", "S", "T"), [])]), "both",
         {"field": "OBJECT_NAME", "value": "SAT ", "issue": "SurroundingWhitespace"}),
        (lambda vd: vd.Oem([vd.OemSegment(vd.OemMetadata("", "I", "C", "F", "UTC", "S", "T"), [])]), "both",
         {"field": "OBJECT_NAME", "value": "", "issue": "Empty"}),
        (lambda vd: vd.Oem([vd.OemSegment(metadata(vd), [state(vd, epoch="2020 01")])]), "kvn",
         {"field": "EPOCH", "value": "2020 01", "issue": "InteriorWhitespace"}),
        (lambda vd: vd.Oem([vd.OemSegment(metadata(vd), [state(vd, epoch="A=B")])]), "kvn",
         {"field": "EPOCH", "value": "A=B", "issue": "KeywordSeparator"}),
        (lambda vd: vd.Oem([vd.OemSegment(metadata(vd), [state(vd, epoch="COMMENT")])]), "kvn",
         {"field": "EPOCH", "value": "COMMENT", "issue": "CommentNotCarried"}),
        (lambda vd: message(vd, segment_kw={"data_comments": [(5, "far")]}), "both",
         {"field": "COMMENT", "value": "far", "issue": "DetachedComment"}),
        (lambda vd: message(vd, segment_kw={"data_comments": [(1, "a"), (0, "b")]}), "both",
         {"field": "COMMENT", "value": "b", "issue": "DetachedComment"}),
        (lambda vd: message(vd, segment_kw={"covariance_comments": [(0, "lonely")]}), "xml",
         {"field": "COMMENT", "value": "lonely", "issue": "DetachedComment"}),
        (lambda vd: message(vd, comments=["two\nlines"]), "kvn",
         {"field": "COMMENT", "value": "two\nlines", "issue": "LineBreak"}),
        (lambda vd: message(vd, comments=["bell\x07"]), "xml",
         {"field": "COMMENT", "value": "bell\x07", "issue": "XmlIllegalCharacter"}),
        (lambda vd: message(vd, ccsds_oem_vers=""), "both",
         {"field": "CCSDS_OEM_VERS", "value": "", "issue": "Empty"}),
    ],
)
def test_writer_refusals(vd, build, which, detail):
    oem = build(vd)
    writers = {"kvn": [oem.to_kvn_string], "xml": [oem.to_xml_string],
               "both": [oem.to_kvn_string, oem.to_xml_string]}[which]
    for write in writers:
        with pytest.raises(vd.OemParseError) as excinfo:
            write()
        assert detail_of(excinfo) == {"family": "oem", **detail, "kind": "UnwritableText"}
    if which == "kvn" and detail["field"] == "EPOCH":
        # XML carries the text, and its reader refuses it as no epoch.
        with pytest.raises(vd.OemParseError) as excinfo:
            vd.parse_oem_xml(oem.to_xml_string())
        assert detail_of(excinfo)["field"] == "EPOCH"
    elif which == "kvn":
        assert vd.parse_oem_xml(oem.to_xml_string()) == oem


def test_writers_refuse_a_message_without_segments(vd):
    empty = vd.Oem([], creation_date="now")
    for write in (empty.to_kvn_string, empty.to_xml_string):
        with pytest.raises(vd.OemParseError) as excinfo:
            write()
        assert detail_of(excinfo) == {"family": "oem", "message": "OEM contains no segment", "kind": "Field"}


def test_writers_refuse_non_finite_numbers(vd):
    bad = vd.Oem([vd.OemSegment(metadata(vd), [vd.OemState("E", np.zeros(3), np.array([math.nan, 0, 0]))])])
    for write in (bad.to_kvn_string, bad.to_xml_string):
        with pytest.raises(vd.OemParseError) as excinfo:
            write()
        assert detail_of(excinfo) == {"family": "oem", "field": "X_DOT", "validation_kind": "NonFinite",
                                      "kind": "InvalidField"}


def test_covariance_comments_without_matrices_and_escapes(vd):
    oem = message(vd, segment_kw={"covariance_comments": [(0, "only")]}, comments=["a & b"],
                  ccsds_oem_vers="2.0\tx")
    text = oem.to_kvn_string()
    assert "COVARIANCE_START\nCOMMENT only\nCOVARIANCE_STOP" in text
    assert vd.parse_oem_kvn(text) == oem
    plain = message(vd, comments=["a & b"], ccsds_oem_vers="2.0\tx").to_xml_string()
    assert "<COMMENT>a &amp; b</COMMENT>" in plain and 'version="2.0&#x9;x"' in plain
    assert vd.parse_oem_xml(plain).ccsds_oem_vers == "2.0\tx"


def test_every_field_round_trips_through_both_writers(vd):
    extra = dict(useable_start_time="2020-01-01T00:00:00", useable_stop_time="2020-01-01T00:02:00", interpolation="LAGRANGE",
                 interpolation_degree=4294967295, ref_frame_epoch="2000-01-01T12:00:00", comments=["  m"])
    cov = vd.OemCovariance("2020-01-01T00:01:00", np.arange(21, dtype=float) * -0.5, cov_ref_frame="RTN")

    def segment(meta):
        return vd.OemSegment(meta, [state(vd, acceleration_km_s2=np.array([1e-9, 2.5, -3.0])),
                                    state(vd, epoch="2020-01-01T00:01:00")],
                             covariances=[cov, cov], data_comments=[(0, "d0"), (2, "end")],
                             covariance_comments=[(1, "c1"), (2, "c2")])

    seg = segment(metadata(vd, **extra))
    # The second segment of another object: one span given twice is refused.
    later = segment(vd.OemMetadata("SAT", "2000-001B", "EARTH", "EME2000", "UTC", "2020-01-01T00:00:00",
                                   "2020-01-01T00:02:00", **extra))
    oem = vd.Oem([seg, later], ccsds_oem_vers="3.0", creation_date="2020-01-01T00:00:00", originator="me", comments=["h"],
                 classification="open <x>", message_id="M-1")
    assert vd.parse_oem_kvn(oem.to_kvn_string()) == oem
    assert vd.parse_oem_xml(oem.to_xml_string()) == oem
    assert oem.to_kvn_string() == vd.parse_oem_kvn(oem.to_kvn_string()).to_kvn_string()


# ------------------------------------------------------------------ value classes


def test_constructor_defaults_and_reprs(vd):
    empty = vd.Oem([])
    assert (empty.ccsds_oem_vers, empty.segments, empty.skipped_states) == ("2.0", [], [])
    assert repr(empty) == 'Oem(ccsds_oem_vers="2.0", segments=0)'
    assert vd.Oem([], ccsds_oem_vers=None).ccsds_oem_vers == "2.0"
    assert vd.Oem([], ccsds_oem_vers="1.0").ccsds_oem_vers == "1.0"
    assert vd.Oem([], comments=[]).comments == []
    assert vd.OemSegment(metadata(vd), [], covariances=None).covariances == []
    assert repr(state(vd)) == 'OemState(epoch="2020-01-01T00:00:00", has_acceleration=false)'
    assert repr(metadata(vd, )) == 'OemMetadata(object_name="SAT", ref_frame="EME2000", time_system="UTC")'
    assert repr(vd.OemCovariance("e\u200b", np.zeros(21))) == 'OemCovariance(epoch="e\\u{200b}", cov_ref_frame=None)'
    assert repr(vd.OemCovariance("e", np.zeros(21), cov_ref_frame='a"b')) == \
        'OemCovariance(epoch="e", cov_ref_frame=Some("a\\"b"))'
    seg = vd.OemSegment(metadata(vd), [state(vd)])
    assert repr(seg) == 'OemSegment(object_name="SAT", states=1, covariances=0)'
    assert vd.Oem.__text_signature__ == ("(segments, *, ccsds_oem_vers=None, creation_date=None, originator=None, "
                                         "comments=..., classification=None, message_id=None)")
    assert vd.parse_oem_kvn.__text_signature__ == "(text)"
    assert vd.OemCovariance.to_covariance6.__text_signature__ == "($self)"
    with pytest.raises(TypeError, match="No constructor defined for OemSkippedState"):
        vd.OemSkippedState()


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda vd: vd.Oem([], comments="abc"), TypeError, "Can't extract `str` to `Vec`"),
        (lambda vd: vd.Oem([], comments=None), TypeError, "comments"),
        (lambda vd: vd.Oem("abc"), TypeError, "segments"),
        (lambda vd: vd.Oem([1]), TypeError, "segments"),
        (lambda vd: vd.OemState("E", np.zeros(2), np.zeros(3)), ValueError,
         r"^position_km must be a length-3 numeric vector \(3,\)$"),
        (lambda vd: vd.OemState("E", [0.0, 0.0, 0.0], np.zeros(3)), TypeError, "position_km"),
        (lambda vd: vd.OemState("E", np.zeros(2), [1]), TypeError, "velocity_km_s"),
        (lambda vd: vd.OemCovariance("E", np.where(np.arange(21) == 5, np.nan, 0.0)), ValueError,
         r"^lower_triangle\[5\] must be finite$"),
        (lambda vd: vd.OemCovariance("E", np.full(20, np.nan)), ValueError, "length-21"),
        (lambda vd: metadata(vd, interpolation_degree=2**32), OverflowError, None),
        (lambda vd: metadata(vd, interpolation_degree=1.0), TypeError, "interpolation_degree"),
        (lambda vd: vd.OemSegment(metadata(vd), [], data_comments=[[0, "x"]]), TypeError, "data_comments"),
        (lambda vd: vd.OemSegment(metadata(vd), [], data_comments=[(-1, "x")]), OverflowError, None),
        (lambda vd: vd.OemSegment(metadata(vd), [], data_comments=None), TypeError, "data_comments"),
        (lambda vd: vd.parse_oem_kvn(b"CCSDS_OEM_VERS = 2.0"), TypeError, "text"),
    ],
)
def test_constructor_refusals(vd, call, error, text):
    with pytest.raises(error, match=text):
        call(vd)


def test_equality_hash_and_copies(vd):
    a = vd.OemState("E", np.array([0.0, 1.0, 2.0]), np.zeros(3))
    b = vd.OemState("E", np.array([-0.0, 1.0, 2.0]), np.zeros(3))
    assert a == b and hash(a) == hash(b)
    nan = vd.OemState("E", np.array([math.nan, 1.0, 2.0]), np.zeros(3))
    assert nan != nan
    strided = vd.OemState("E", np.arange(6.0)[::2], np.zeros(3))
    assert strided.position_km.tolist() == [0.0, 2.0, 4.0]
    oem = message(vd, comments=["x"])
    assert (oem == 5, oem != 5) == (False, True)
    with pytest.raises(TypeError):
        oem < oem
    first, second = oem.segments, oem.segments
    assert first == second and first[0] is not second[0]
    array = oem.segments[0].states[0].position_km
    array[0] = 1.0
    assert oem.segments[0].states[0].position_km[0] == 7000.0
    assert hash(message(vd, comments=["x"])) == hash(oem)
    assert hash(message(vd, comments=["y"])) != hash(oem)
    assert hash(message(vd, creation_date="")) != hash(message(vd))
    loose = vd.OemSegment(metadata(vd), [], data_comments=[(9, "b"), (3, "a")])
    assert loose.data_comments == [(9, "b"), (3, "a")]
    with pytest.raises(AttributeError):
        oem.extra = 1
    with pytest.raises(TypeError):
        type("Sub", (vd.Oem,), {})


def test_covariance_matrix_checks(vd):
    assert np.array_equal(vd.OemCovariance("E", np.zeros(21)).to_covariance6(), np.zeros((6, 6)))
    negative = np.zeros(21)
    negative[0] = -1.0
    with pytest.raises(ValueError, match="^covariance is not positive semidefinite$"):
        vd.OemCovariance("E", negative).to_covariance6()


def test_registration_order(vd):
    names = list(vd.__all__)
    start = names.index("OemMetadata")
    assert names[start:start + 8] == ["OemMetadata", "OemState", "OemCovariance", "OemSegment",
                                      "OemSkippedState", "Oem", "parse_oem_kvn", "parse_oem_xml"]
    assert vd.Oem.__module__ == "veldrian._veldrian"


def test_numbers_are_written_as_shortest_positional_decimals(vd):
    from decimal import Decimal

    rng = np.random.default_rng(5)
    values = np.concatenate([rng.uniform(-1, 1, 40) * 10.0 ** rng.integers(-30, 30, 40),
                             [5e-324, 1e23, 2.0**52 - 0.5, 2.0**53, 123456789012345.67, 0.1, 1e-7, 7000.0, -2.5e-5]])
    states = [vd.OemState(f"2020-01-01T00:{i // 60:02d}:{i % 60:02d}", np.array([v, 0.0, 0.0]), np.zeros(3)) for i, v in enumerate(values)]
    oem = vd.Oem([vd.OemSegment(metadata(vd), states)])
    lines = oem.to_kvn_string().split("\n")[-len(values):]
    for line, value in zip(lines, values):
        expected = format(Decimal(repr(float(value))), "f")
        if "." in expected:
            expected = expected.rstrip("0").rstrip(".")
        assert line.split(" ")[1] == expected
    assert vd.parse_oem_kvn(oem.to_kvn_string()) == oem


# A line glued onto the one before, or a value that does not read as its
# keyword's type: refused with the line that holds it.
KVN_DAMAGE = [
    ("glued-interpolation", lambda t: glued(t, 49), 48,
     "STOP_TIME = 2007-09-16T00:00:00.000000INTERPOLATION = Hermite"),
    ("glued-onto-text", lambda t: glued(t, 7), 6, "OBJECT_NAME = SELENEOBJECT_ID = 131"),
    ("start-time", lambda t: t.replace("START_TIME = 2007", "START_TIME = X007", 1), 11,
     "START_TIME = X007-09-14T10:43:00.000000"),
    ("covariance-epoch", lambda t: t.replace("EPOCH = 2007-09-14T10:43", "EPOCH = 2007-09-14T25:43", 1), 22,
     "EPOCH = 2007-09-14T25:43:00.000000"),
    ("degree", lambda t: t.replace("INTERPOLATION_DEGREE = 7", "INTERPOLATION_DEGREE = 7x", 1), 14,
     "INTERPOLATION_DEGREE = 7x"),
]


@pytest.mark.parametrize("make, line, text", [c[1:] for c in KVN_DAMAGE], ids=[c[0] for c in KVN_DAMAGE])
def test_value_not_of_its_keyword_type_is_refused_with_its_line(vd, fixtures_dir, make, line, text):
    source = (fixtures_dir / "ccsds/odmv2-testcase6_abbrev.kvn").read_text()
    with pytest.raises(vd.OemParseError) as raised:
        vd.parse_oem_kvn(make(source))
    assert {k: raised.value.detail[k] for k in ("kind", "line", "text")} == {
        "kind": "MalformedLine", "line": line, "text": text}


@pytest.mark.parametrize(("old", "new", "field", "kind"), [
    ("<STOP_TIME>2007", "<STOP_TIME>X007", "STOP_TIME", "IntParse"),
    ("<EPOCH>2007-09-14T10:43:00.000000", "<EPOCH>2007-09-31T10:43:00.000000", "EPOCH", "InvalidCivilDate"),
])
def test_xml_value_not_of_its_keyword_type_is_refused(vd, fixtures_dir, old, new, field, kind):
    source = (fixtures_dir / "ccsds/odmv2-testcase6_abbrev.xml").read_text()
    assert old in source
    with pytest.raises(vd.OemParseError) as raised:
        vd.parse_oem_xml(source.replace(old, new, 1))
    assert {k: raised.value.detail[k] for k in ("kind", "field", "validation_kind")} == {
        "kind": "InvalidField", "field": field, "validation_kind": kind}


# Every message's XML reader walks the document the same way: a line whose
# tags were damaged leaves its text between the elements of its container,
# a tag cut short is the parser's fault at its offset, and a message glued
# on after the first is a second root. Each is refused with its line.
XML_MESSAGES = [
    ("ccsds/odmv2-testcase6_abbrev.xml", "parse_oem_xml", "OemParseError"),
    ("ccsds/502x0b2c1e2_fig3_2_opm.xml", "parse_opm_xml", "OpmParseError"),
    ("ccsds/cdm_example_section4.xml", "parse_cdm_xml", "CdmParseError"),
    ("ccsds/omm_combined.xml", "parse_omm_xml_all", "OmmParseError"),
]


def first_line_with(lines, *starts):
    return next(n for n, line in enumerate(lines, 1) if line.lstrip().startswith(starts))


@pytest.mark.parametrize("name, reader, error", XML_MESSAGES, ids=[m[1] for m in XML_MESSAGES])
@pytest.mark.parametrize("damage", ["tags", "cut", "end tag lost", "second root"])
def test_xml_damage_is_refused_with_its_line(vd, fixtures_dir, name, reader, error, damage):
    source = (fixtures_dir / name).read_text()
    lines = source.split("\n")
    at = first_line_with(lines, "<OBJECT_NAME>")
    line = lines[at - 1]
    if damage == "tags":
        lines[at - 1] = line[: len(line) - len(line.lstrip())] + "X" * len(line.strip())
        damaged, said = "\n".join(lines), rf'text "XXX+" at line {at}, column \d+ stands between the elements of metadata'
    elif damage == "cut":
        lines[at - 1] = line.rstrip()[:-3]
        damaged, said = "\n".join(lines), rf"tags mismatch at line {at}, column \d+"
    elif damage == "end tag lost":
        # Noticed at the parent's end tag, lines on: the element left open
        # names the line.
        lines[at - 1] = line.replace("</OBJECT_NAME>", "")
        damaged, said = "\n".join(lines), rf"meets <OBJECT_NAME> open, from line {at}, column \d+; the nesting breaks at line {at}$"
    else:
        root = first_line_with(lines, "<ndm", "<oem", "<opm", "<cdm")
        damaged, said = source + source, rf"a second root element \w+ at line {source.count(chr(10)) + root},"
    with pytest.raises(getattr(vd, error), match=said):
        getattr(vd, reader)(damaged)


# A tag line lost or overwritten is noticed by the parser only where an
# ancestor closes, often many lines on; the refusal names the damaged line
# itself, judged by the indents the file keeps.
@pytest.mark.parametrize("name, reader, error", XML_MESSAGES, ids=[m[1] for m in XML_MESSAGES])
@pytest.mark.parametrize("damage", ["start tag deleted", "start tag overwritten", "end tag deleted",
                                    "end tag overwritten", "root start tag deleted", "root tag cut in its quote"])
def test_xml_tag_line_damage_names_the_line(vd, fixtures_dir, name, reader, error, damage):
    lines = (fixtures_dir / name).read_text().split("\n")
    tag = "</metadata>" if damage.startswith("end tag") else "<metadata>"
    at = first_line_with(lines, tag)
    if damage.startswith("root"):
        at = first_line_with(lines, "<ndm", "<oem", "<opm", "<cdm")
    if damage.endswith("deleted"):
        del lines[at - 1]
    elif damage.endswith("overwritten"):
        line = lines[at - 1]
        lines[at - 1] = line[: len(line) - len(line.lstrip())] + "X" * len(line.strip())
    else:
        # The version attribute is the last quoted value of the root's
        # start tag, wherever that tag ends.
        end = next(n for n in range(at, len(lines) + 1) if lines[n - 1].rstrip().endswith(">"))
        lines[end - 1] = lines[end - 1].rstrip()[:-3]
        at = end
    said = rf"the quoted value opened at line {at} " if damage.endswith("quote") else rf"the nesting breaks at line {at}$"
    with pytest.raises(getattr(vd, error), match=said):
        getattr(vd, reader)("\n".join(lines))
