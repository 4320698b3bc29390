"""OMM XML reader and writer, GP CSV reader and writer, GP JSON writer, and
which comments the flat encodings carry."""

import math
import re

import pytest

ST = "ccsds/omm1_st"
MEAN_XML = (
    "<meanElements><EPOCH>2024-01-05T12:30:45</EPOCH><MEAN_MOTION>15.5</MEAN_MOTION>"
    "<ECCENTRICITY>0.001</ECCENTRICITY><INCLINATION>51.6</INCLINATION><RA_OF_ASC_NODE>10</RA_OF_ASC_NODE>"
    "<ARG_OF_PERICENTER>20</ARG_OF_PERICENTER><MEAN_ANOMALY>30</MEAN_ANOMALY></meanElements>"
)
CSV_HEAD = "OBJECT_NAME,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,ARG_OF_PERICENTER,MEAN_ANOMALY"
CSV_ROW = "SAT,2024-01-05T12:30:45,15.5,0.001,51.6,10,20,30"
FIXED_COLUMNS = (
    "OBJECT_NAME,OBJECT_ID,EPOCH,MEAN_MOTION,ECCENTRICITY,INCLINATION,RA_OF_ASC_NODE,ARG_OF_PERICENTER,"
    "MEAN_ANOMALY,EPHEMERIS_TYPE,CLASSIFICATION_TYPE,NORAD_CAT_ID,ELEMENT_SET_NO,REV_AT_EPOCH,BSTAR,"
    "MEAN_MOTION_DOT,MEAN_MOTION_DDOT"
)


def omm_xml(metadata="<OBJECT_NAME>SAT</OBJECT_NAME>", data=MEAN_XML, header="", attrs=' version="3.0"',
            body=None):
    if body is None:
        body = f"<segment><metadata>{metadata}</metadata><data>{data}</data></segment>"
    return f"<omm{attrs}><header>{header}</header><body>{body}</body></omm>"


def ndm(*messages):
    return "<?xml version='1.0'?><ndm>" + "".join(messages) + "</ndm>"


@pytest.fixture
def epoch(vd):
    return vd.OmmEpoch(2024, 1, 2, 3, 4, 5, 123456)


@pytest.fixture
def make(vd, epoch):
    def build(**kwargs):
        args = dict(epoch=epoch, mean_motion=15.5, eccentricity=0.001, inclination_deg=51.6,
                    ra_of_asc_node_deg=10.0, arg_of_pericenter_deg=20.0, mean_anomaly_deg=30.0,
                    norad_cat_id=None, object_name="SAT", object_id="2024-001A")
        args.update(kwargs)
        return vd.Omm(**args)

    return build


@pytest.fixture
def full(vd, make):
    return make(ccsds_omm_vers="3.0", creation_date="2024-01-01T00:00:00", originator="ME",
                center_name="EARTH", ref_frame="TEME", time_system="UTC", mean_element_theory="SGP4",
                ephemeris_type=0, classification_type="U", norad_cat_id=25544, element_set_no=999,
                rev_at_epoch=-3, bstar=1e-5, mean_motion_dot=1e-5, mean_motion_ddot=0.0,
                classification="none", message_id="M1", ref_frame_epoch="2000-01-01T12:00:00",
                semi_major_axis_km=6800.0, gm_km3_s2=398600.4418,
                spacecraft=vd.OmmSpacecraft(mass_kg=100.0, drag_coeff=2.2),
                bterm_m2_kg=0.01, agom_m2_kg=0.02,
                covariance=vd.OmmCovariance([float(i) / 7 for i in range(21)], cov_ref_frame="RTN"),
                user_defined=[("A", "1"), (" lead", "x, \"y\"")],
                comments=vd.OmmComments(header=["only header comment"]))


def raises(vd, call, *args):
    with pytest.raises(vd.OmmParseError) as info:
        call(*args)
    return info.value


# ---------------------------------------------------------------- real data


def test_space_track_xml_matches_its_kvn_twin(vd, fixtures_dir):
    xml = vd.parse_omm_xml((fixtures_dir / f"{ST}.xml").read_text())
    kvn = vd.parse_omm_kvn((fixtures_dir / f"{ST}.kvn").read_text())
    # The KVN twin writes its header comments differently; everything else agrees.
    assert xml.to_kvn_string().splitlines()[3:] == kvn.to_kvn_string().splitlines()[3:]
    text = xml.to_xml_string()
    assert text.count("\n") == 14 and text.endswith("</ndm>\n")
    assert '<USER_DEFINED parameter="DECAY_DATE"></USER_DEFINED>' in text
    assert vd.parse_omm_xml(text) == xml
    bare = text.replace("<ndm>\n", "").replace("</ndm>\n", "")
    assert vd.parse_omm_xml(bare) == xml
    error = raises(vd, vd.encode_omm_json_array, [xml])
    assert error.detail["index"] == 0
    assert error.detail["source"]["value"] == "Test second comment line"
    assert error.detail["source"]["issue"] == "CommentNotCarried"
    # The empty DECAY_DATE has no CSV form.
    error = raises(vd, vd.encode_omm_csv_discarding_comments, [xml])
    assert error.detail["source"] == {"family": "omm", "field": "USER_DEFINED_DECAY_DATE", "value": "",
                                      "issue": "Empty", "kind": "UnwritableText"}


def test_combined_ndm_document(vd, fixtures_dir):
    text = (fixtures_dir / "ccsds/omm_combined.xml").read_text()
    array = vd.parse_omm_xml_all(text)
    assert repr(array) == "OmmArray(omms=19, skipped=1)"
    (skipped,) = array.skipped
    # The message holds no meanElements: it is named at its own line.
    assert skipped.index == 0 and skipped.line == 2
    assert skipped.detail == {"family": "omm", "field": "EPOCH", "kind": "MissingField", "line": 2}
    first = array.omms[0]
    assert (first.object_name, first.eccentricity, first.bstar) == ("NUSAT-2 (BATATA)", 0.001178, 0.00015913)
    error = raises(vd, vd.parse_omm_xml, text)
    assert error.detail == {"family": "omm", "count": 20, "kind": "MultipleMessages", "line": 12}


def test_csv_and_xml_samples_share_every_element(vd, fixtures_dir):
    csv_text = (fixtures_dir / "ccsds/sample_omm.csv").read_text()
    from_csv = vd.parse_omm_csv(csv_text)
    from_xml = vd.parse_omm_xml((fixtures_dir / "ccsds/sample_omm.xml").read_text())
    for name in ("object_name", "object_id", "epoch", "mean_motion", "eccentricity", "inclination_deg",
                 "ra_of_asc_node_deg", "arg_of_pericenter_deg", "mean_anomaly_deg", "ephemeris_type",
                 "classification_type", "norad_cat_id", "element_set_no", "rev_at_epoch", "bstar",
                 "mean_motion_dot", "mean_motion_ddot"):
        assert getattr(from_csv, name) == getattr(from_xml, name), name
    written = vd.encode_omm_csv([from_csv])
    header, row = written.split("\n")
    assert header == csv_text.splitlines()[0] == FIXED_COLUMNS
    assert row.endswith(",0.1845686,34.2443,225.5254,162.2516,205.2356,0,U,5,999,21814,-0.000022483,-0.00000016,0")
    assert vd.parse_omm_csv(written) == from_csv
    both = vd.encode_omm_csv([from_csv, from_xml]).split("\n")
    assert both[0] == FIXED_COLUMNS + ",CCSDS_OMM_VERS,CENTER_NAME,REF_FRAME,TIME_SYSTEM,MEAN_ELEMENT_THEORY"
    assert both[1].endswith(",0,,,,,")
    assert vd.parse_omm_csv_array("\n".join(both)).omms == [from_csv, from_xml]


def passed_over(name, line):
    return f'line {line}: "{name}" is not an OMM keyword; its values are passed over'


def csv_damaged(text):
    header, row = text.rstrip("\n").split("\n")
    return {
        "misspelt": text.replace("MEAN_MOTION_DOT,", "MEAN_MOTION_D0T,"),
        # A catalogue export's own columns after the OMM ones.
        "extra": f"{header},DECAYED,FILE\n{row},0,4137822\n",
        "glued": f"{header}{row}\n",
    }


def json_damaged(text):
    record = text.strip().removeprefix("[").removesuffix("]")
    extra = record.replace('"OBJECT_NAME"', '"DECAYED": 0, "OBJECT_NAME"')
    return {
        "misspelt": text.replace('"BSTAR"', '"BSTAT"'),
        # Listed once, at the first record that gives it.
        "extra": f"[{record},\n{extra},\n{extra}]",
        "object": record.replace('"BSTAR"', '"BSTAT"'),
    }


@pytest.mark.parametrize(("reader", "sample", "damage", "notices", "lost"), [
    ("parse_omm_csv_array", "sample_omm.csv", "misspelt", [passed_over("MEAN_MOTION_D0T", 1)], "mean_motion_dot"),
    ("parse_omm_csv_array", "sample_omm.csv", "extra", [passed_over("DECAYED", 1), passed_over("FILE", 1)], None),
    ("parse_omm_json_array", "sample_omm.json", "misspelt", [passed_over("BSTAT", 1)], "bstar"),
    ("parse_omm_json_array", "sample_omm.json", "extra", [passed_over("DECAYED", 20)], None),
    ("parse_omm_json_array", "sample_omm.json", "object", [passed_over("BSTAT", 1)], "bstar"),
])
def test_a_name_the_flat_readers_do_not_read_is_listed(vd, fixtures_dir, reader, sample, damage, notices, lost):
    text = (fixtures_dir / "ccsds" / sample).read_text()
    clean = getattr(vd, reader)(text)
    assert clean.notices == []
    read = getattr(vd, reader)((csv_damaged if sample.endswith("csv") else json_damaged)(text)[damage])
    assert read.notices == notices and read.skipped == []
    first, clean_first = read.omms[0], clean.omms[0]
    if lost:
        assert getattr(first, lost) is None and getattr(clean_first, lost) is not None
    else:
        assert [m.to_kvn_string() for m in read.omms] == [clean_first.to_kvn_string()] * len(read.omms)


def twice(sample, text, change):
    """The sample's one record, then a copy of it changed: the text and the
    lines where the two records begin."""
    if sample.endswith("csv"):
        header, row = text.rstrip("\n").split("\n")
        return f"{header}\n{row}\n{change(row)}\n", 2, 3
    if sample.endswith("json"):
        record = text.strip().removeprefix("[").removesuffix("]")
        first = "[" + record + ",\n"
        return first + change(record) + "]", 1, first.count("\n") + 1
    start, end = text.index("<omm "), text.index("</omm>") + len("</omm>")
    message = text[start:end]
    first = text[:end] + "\n"
    return first + change(message) + text[end:], text[:start].count("\n") + 1, first.count("\n") + 1


# Per encoding: MEAN_MOTION_DDOT and ELEMENT_SET_NO written otherwise.
OTHER_VALUE = {"csv": lambda r: r[:-1] + "1", "json": lambda r: r.replace('"MEAN_MOTION_DDOT": 0', '"MEAN_MOTION_DDOT": 1'),
               "xml": lambda r: r.replace("<MEAN_MOTION_DDOT>0<", "<MEAN_MOTION_DDOT>1<")}
OTHER_SET = {"csv": lambda r: r.replace(",999,", ",998,"), "json": lambda r: r.replace(": 999,", ": 998,"),
             "xml": lambda r: r.replace(">999<", ">998<")}


# A catalogue holds many element sets of one object, but one set is one
# epoch and one number, and one catalogue number one designator: the same
# set given again with another value, or the number with another
# OBJECT_ID, is noted at its line, naming the first; both are kept.
@pytest.mark.parametrize(("reader", "sample"), [("parse_omm_csv_array", "sample_omm.csv"),
                                                ("parse_omm_json_array", "sample_omm.json"),
                                                ("parse_omm_xml_all", "sample_omm.xml")])
@pytest.mark.parametrize(("change", "noted"), [
    ("same", []), ("other_value", ["values"]), ("other_set", []), ("other_value_and_set", []),
    ("other_designator", ["values", "designator"]), ("other_designator_and_set", ["designator"])])
def test_a_record_contradicting_an_earlier_one_is_noted(vd, fixtures_dir, reader, sample, change, noted):
    text = (fixtures_dir / "ccsds" / sample).read_text()
    kind = sample.rsplit(".", 1)[1]
    designator = lambda r: r.replace("1958-002B", "1958-002C")  # noqa: E731
    changes = {"same": lambda r: r, "other_value": OTHER_VALUE[kind], "other_set": OTHER_SET[kind],
               "other_value_and_set": lambda r: OTHER_SET[kind](OTHER_VALUE[kind](r)), "other_designator": designator,
               "other_designator_and_set": lambda r: OTHER_SET[kind](designator(r))}
    damaged, first, second = twice(sample, text, changes[change])
    read = getattr(vd, reader)(damaged)
    assert len(read.omms) == 2 and read.skipped == []
    assert (read.omms[0] == read.omms[1]) == (change == "same")
    said = {"values": f"line {second}: the element set of line {first} (one object, EPOCH and ELEMENT_SET_NO) "
                      "given again with other values; both are kept",
            "designator": f"line {second}: the NORAD_CAT_ID of line {first} given with another OBJECT_ID; "
                          "both are kept"}
    assert read.notices == [said[n] for n in noted]


def test_a_glued_header_lists_its_names(vd, fixtures_dir):
    """The row glued onto the header leaves no row to read; the names it
    brought in, the last header name among them, are listed at line 1."""
    read = vd.parse_omm_csv_array(csv_damaged((fixtures_dir / "ccsds/sample_omm.csv").read_text())["glued"])
    assert read.omms == [] and read.skipped == []
    assert passed_over("MEAN_MOTION_DDOTVANGUARD 1", 1) in read.notices
    assert all(notice.startswith("line 1: ") for notice in read.notices)


def test_gp_json_sample_writes_back(vd, fixtures_dir):
    message = vd.parse_omm_json((fixtures_dir / "ccsds/sample_omm.json").read_text())
    text = message.to_json_string()
    assert text.count('":') == 23 and text.endswith('"MEAN_MOTION_DDOT":0.0}')
    assert vd.parse_omm_json(text) == message
    assert vd.encode_omm_json_array([message]) == f"[{text}]"


def test_an_oem_document_holds_no_omm(vd, fixtures_dir):
    text = (fixtures_dir / "ccsds/ndmxml-1.0-oem-2.0-single.xml").read_text()
    assert str(raises(vd, vd.parse_omm_xml, text)) == "OMM field error: XML contains no omm element"
    array = vd.parse_omm_xml_all(text)
    assert (array.omms, array.skipped) == ([], [])


# ---------------------------------------------------------------- XML reader


def test_omm_and_ndm_roots_and_prefixes_read_alike(vd):
    plain = vd.parse_omm_xml(omm_xml())
    assert vd.parse_omm_xml(ndm(omm_xml())) == plain
    prefixed = ('<n:omm xmlns:n="urn:x" n:version="3.0"><n:header/><n:body><n:segment><n:metadata>'
                '<n:OBJECT_NAME>SAT</n:OBJECT_NAME></n:metadata><n:data>' + MEAN_XML.replace("<", "<n:").replace(
                    "<n:/", "</n:") + "</n:data></n:segment></n:body></n:omm>")
    assert vd.parse_omm_xml(prefixed) == plain
    assert plain.ccsds_omm_vers == "3.0"
    assert vd.parse_omm_xml(omm_xml(attrs=' id="x" version=" 2.0 "')).ccsds_omm_vers == "2.0"
    assert vd.parse_omm_xml(omm_xml(attrs="")).ccsds_omm_vers is None


def test_xml_all_skips_bad_messages(vd):
    bad = omm_xml(data=MEAN_XML.replace("<MEAN_ANOMALY>30</MEAN_ANOMALY>", ""))
    array = vd.parse_omm_xml_all(ndm(omm_xml(), bad, omm_xml(metadata="<OBJECT_NAME>B</OBJECT_NAME>")))
    assert [m.object_name for m in array.omms] == ["SAT", "B"]
    (skipped,) = array.skipped
    reason = "OMM missing required field MEAN_ANOMALY in the block at line 1"
    assert skipped.index == 1 and skipped.reason == reason
    assert repr(skipped) == f'OmmSkippedRecord(index=1, reason="{reason}")'


@pytest.mark.parametrize(
    ("document", "detail"),
    [
        ("<!DOCTYPE omm><omm/>", None),
        ("<ndm><omm></ndm>", None),
        ("<ndm>&undeclared;</ndm>", None),
        (omm_xml(body="<segment/><segment/>"),
         {"message": "OMM body holds 2 segments; CCSDS 502.0-B-3 8.9.6 requires one", "kind": "Field"}),
        (omm_xml(body=""), {"message": "OMM body holds 0 segments; CCSDS 502.0-B-3 8.9.6 requires one",
                            "kind": "Field"}),
        (omm_xml(metadata="<EPOCH>2024-01-01T00:00:00</EPOCH>"), {"field": "metadata/EPOCH", "kind": "UnknownField"}),
        (omm_xml(data=MEAN_XML + "<stateVector><X>1</X></stateVector>"),
         {"field": "data/stateVector", "kind": "UnknownField"}),
        (omm_xml(header="<COMMENT>a<b/></COMMENT>"), {"field": "COMMENT/b", "kind": "UnknownField"}),
        (omm_xml(data=MEAN_XML + "<omm><X>1</X></omm>"), {"field": "data/omm", "kind": "UnknownField"}),
        (omm_xml(data=MEAN_XML.replace("<MEAN_MOTION>", '<MEAN_MOTION units="REV/DAY">')),
         {"field": "MEAN_MOTION", "unit": "REV/DAY", "expected": "rev/day", "kind": "UnitMismatch"}),
        (omm_xml(metadata='<OBJECT_NAME units="km">SAT</OBJECT_NAME>'),
         {"field": "OBJECT_NAME", "unit": "km", "expected": None, "kind": "UnitMismatch"}),
        (omm_xml(data=MEAN_XML + "<userDefinedParameters><USER_DEFINED>1</USER_DEFINED></userDefinedParameters>"),
         {"message": "USER_DEFINED element without a parameter attribute", "kind": "Field"}),
        (omm_xml(data=MEAN_XML + '<userDefinedParameters><USER_DEFINED parameter="P" units="m">1</USER_DEFINED>'
                 "</userDefinedParameters>"),
         {"field": "USER_DEFINED_P", "unit": "m", "expected": None, "kind": "UnitMismatch"}),
        (omm_xml(data=MEAN_XML + '<userDefinedParameters><USER_DEFINED parameter="P">1</USER_DEFINED>'
                 '<USER_DEFINED parameter="P">2</USER_DEFINED></userDefinedParameters>'),
         {"field": "USER_DEFINED_P", "first": "1", "second": "2", "kind": "DuplicateField"}),
    ],
)
def test_xml_refusals(vd, document, detail):
    error = raises(vd, vd.parse_omm_xml, document)
    if detail is None:
        assert str(error).startswith("OMM field error: malformed XML: ")
        raises(vd, vd.parse_omm_xml_all, document)
    else:
        # A one-line message: a refusal names line 1.
        assert error.detail == {"family": "omm", "line": 1, **detail}
        assert vd.parse_omm_xml_all(ndm(document)).skipped[0].detail == error.detail


def test_xml_structure_details(vd):
    m = vd.parse_omm_xml(omm_xml(
        metadata="<OBJECT_NAME>SAT</OBJECT_NAME><EPOCH/><!-- note --><?pi x?>",
        data="<COMMENT>  two  </COMMENT>" + MEAN_XML.replace("<MEAN_MOTION>", '<MEAN_MOTION units=" rev/day ">')
        + '<userDefinedParameters><COMMENT>u</COMMENT><USER_DEFINED parameter="P">1</USER_DEFINED>'
        '<USER_DEFINED parameter="P">1</USER_DEFINED></userDefinedParameters><unknown>  </unknown>',
        header="<COMMENT><![CDATA[a]]> <![CDATA[b]]></COMMENT>"))
    assert m.comments.mean_elements == ["  two"]
    assert m.comments.header == ["a b"]
    assert m.comments.user_defined == ["u"]
    assert m.user_defined == [("P", "1")]
    deep = "<x>" * 100000 + "</x>" * 100000
    assert vd.parse_omm_xml_all(deep).omms == []


# ---------------------------------------------------------------- XML writer


def test_xml_writer_layout(vd, make):
    text = make(ccsds_omm_vers=None).to_xml_string()
    lines = text.split("\n")
    assert len(lines) == 13 and lines[-1] == "" and lines[2] == "<omm>"
    assert lines[7] == ("<meanElements><EPOCH>2024-01-02T03:04:05.123456</EPOCH><MEAN_MOTION>15.5</MEAN_MOTION>"
                        "<ECCENTRICITY>0.001</ECCENTRICITY><INCLINATION>51.6</INCLINATION>"
                        "<RA_OF_ASC_NODE>10</RA_OF_ASC_NODE><ARG_OF_PERICENTER>20</ARG_OF_PERICENTER>"
                        "<MEAN_ANOMALY>30</MEAN_ANOMALY></meanElements>")
    assert lines[3] == "<header><CREATION_DATE></CREATION_DATE><ORIGINATOR></ORIGINATOR></header>"
    versioned = make(ccsds_omm_vers="3.0").to_xml_string()
    assert '<omm id="CCSDS_OMM_VERS" version="3.0">\n' in versioned


def test_xml_writer_escapes_and_reads_back(vd, make, full):
    m = make(object_name="A&B <\"x'>", bstar=1e-5, eccentricity=1e-10,
             spacecraft=vd.OmmSpacecraft(comments=["sc"]),
             user_defined=[("T\tN", "v&")],
             comments=vd.OmmComments(header=["  lead", "cr\rinside"], tle_parameters=["tle only"]))
    text = m.to_xml_string()
    assert "<OBJECT_NAME>A&amp;B &lt;&quot;x&apos;&gt;</OBJECT_NAME>" in text
    assert "<COMMENT>cr&#xD;inside</COMMENT>" in text and 'parameter="T&#x9;N"' in text
    assert "<spacecraftParameters><COMMENT>sc</COMMENT></spacecraftParameters>" in text
    assert "<tleParameters><COMMENT>tle only</COMMENT><BSTAR>0.00001</BSTAR>" in text
    assert "<ECCENTRICITY>0.0000000001</ECCENTRICITY>" in text
    assert vd.parse_omm_xml(text) == m
    assert vd.parse_omm_xml(full.to_xml_string()) == full


def test_xml_writer_empty_blocks_read_back(vd, make):
    m = make(spacecraft=vd.OmmSpacecraft(), comments=vd.OmmComments(tle_parameters=["alone"], user_defined=["u"]))
    text = m.to_xml_string()
    assert "\n<spacecraftParameters></spacecraftParameters>\n" in text
    assert "\n<tleParameters><COMMENT>alone</COMMENT></tleParameters>\n" in text
    assert "\n<userDefinedParameters><COMMENT>u</COMMENT></userDefinedParameters>\n" in text
    assert vd.parse_omm_xml(text) == m


@pytest.mark.parametrize(
    ("kwargs", "detail"),
    [
        ({"object_name": "SAT "}, {"field": "OBJECT_NAME", "value": "SAT ", "issue": "SurroundingWhitespace"}),
        ({"object_id": "a\x0cb"}, {"field": "OBJECT_ID", "value": "a\x0cb", "issue": "XmlIllegalCharacter"}),
        ({"ccsds_omm_vers": ""}, {"field": "CCSDS_OMM_VERS", "value": "", "issue": "Empty"}),
        ({"comments": ["trailing "]}, {"field": "COMMENT", "value": "trailing ", "issue": "SurroundingWhitespace"}),
        ({"user_defined": [("N\x01", "1")]}, {"field": "USER_DEFINED_N\x01", "value": "N\x01",
                                              "issue": "XmlIllegalCharacter"}),
        ({"user_defined": [("X", "1"), ("X", "2")], "object_name": "bad "},
         {"field": "USER_DEFINED_X", "value": "X", "issue": "RepeatedParameter"}),
    ],
)
def test_xml_writer_refuses_unwritable_texts(vd, make, kwargs, detail):
    if "comments" in kwargs:
        kwargs["comments"] = vd.OmmComments(metadata=kwargs["comments"])
    error = raises(vd, make(**kwargs).to_xml_string)
    assert error.detail == {"family": "omm", **detail, "kind": "UnwritableText"}


def test_xml_writer_refuses_a_non_finite_number(vd, make):
    values = [0.0] * 21
    values[4] = math.inf
    error = raises(vd, make(covariance=vd.OmmCovariance(values)).to_xml_string)
    assert error.detail == {"family": "omm", "field": "CZ_Y", "validation_kind": "NonFinite", "kind": "InvalidField"}


# ---------------------------------------------------------------- GP JSON writer


def test_json_writer_members(vd, make, full):
    text = make(object_name=None, spacecraft=vd.OmmSpacecraft(drag_coeff=2.0), mean_motion=15.0).to_json_string()
    assert text.startswith('{"CREATION_DATE":null,"ORIGINATOR":null,"OBJECT_NAME":null,"OBJECT_ID":"2024-001A",'
                           '"CENTER_NAME":null,"REF_FRAME":null,"TIME_SYSTEM":null,"MEAN_ELEMENT_THEORY":null,'
                           '"EPOCH":"2024-01-02T03:04:05.123456","MEAN_MOTION":15.0,')
    assert '"DRAG_COEFF":2.0}' in text and "MASS" not in text
    empty_block = make(spacecraft=vd.OmmSpacecraft()).to_json_string()
    assert '"MASS":null' in empty_block
    assert vd.parse_omm_json(empty_block).spacecraft == vd.OmmSpacecraft()
    written = full.to_json_string()
    assert written.index('"CZ_DOT_Z_DOT"') < written.index('"USER_DEFINED_A":"1"') < written.index(
        '"USER_DEFINED_ lead"')
    assert vd.parse_omm_json(written) == full
    assert vd.encode_omm_json_array([]) == "[]"


@pytest.mark.parametrize(
    ("comments", "refused"),
    [
        ({"header": ["a", "b"]}, "b"),
        ({"metadata": ["m"]}, "m"),
        ({"tle_parameters": ["t"], "spacecraft": ["s"]}, "s"),
        ({"covariance": ["c"]}, "c"),
        ({"user_defined": ["u"]}, "u"),
    ],
)
def test_flat_encodings_refuse_uncarried_comments(vd, make, comments, refused):
    sc = comments.pop("spacecraft", None)
    cov = comments.pop("covariance", None)
    m = make(comments=vd.OmmComments(**comments),
             spacecraft=vd.OmmSpacecraft(comments=sc, mass_kg=1.0) if sc else None,
             covariance=vd.OmmCovariance([0.0] * 21, comments=cov) if cov else None,
             user_defined=[("P", "1")])
    before = (m.comments, m.spacecraft, m.covariance)
    detail = {"family": "omm", "field": "COMMENT", "value": refused, "issue": "CommentNotCarried",
              "kind": "UnwritableText"}
    assert raises(vd, m.to_json_string).detail == detail
    for encode in (vd.encode_omm_json_array, vd.encode_omm_csv):
        error = raises(vd, encode, [make(), m])
        assert error.detail == {"family": "omm", "index": 1, "source": detail, "kind": "InRecord"}
    kept = vd.parse_omm_json(m.to_json_string_discarding_comments()).comments.header
    assert kept == comments.get("header", [])[:1]
    assert vd.parse_omm_csv(vd.encode_omm_csv_discarding_comments([m])).comments.header == kept
    assert (m.comments, m.spacecraft, m.covariance) == before


def test_comment_only_spacecraft_block_when_discarding(vd, make):
    m = make(spacecraft=vd.OmmSpacecraft(comments=["only"]))
    assert '"MASS":null' in m.to_json_string_discarding_comments()
    assert "MASS" not in vd.encode_omm_csv_discarding_comments([m])
    for encode in (vd.encode_omm_csv, vd.encode_omm_csv_discarding_comments):
        error = raises(vd, encode, [make(spacecraft=vd.OmmSpacecraft())])
        assert error.detail["source"] == {"family": "omm", "block": "spacecraft parameters", "kind": "CsvEmptyBlock"}


@pytest.mark.parametrize(
    ("kwargs", "detail"),
    [
        ({"comments": ["" ]}, {"field": "COMMENT", "value": "", "issue": "Empty", "kind": "UnwritableText"}),
        ({"object_name": "a\x01"}, {"field": "OBJECT_NAME", "value": "a\x01", "issue": "XmlIllegalCharacter",
                                    "kind": "UnwritableText"}),
        ({"user_defined": [("A", "\x02")]}, {"field": "USER_DEFINED_A", "value": "\x02",
                                              "issue": "XmlIllegalCharacter", "kind": "UnwritableText"}),
        ({"covariance": [0.0] * 20 + [math.nan]},
         {"field": "CZ_DOT_Z_DOT", "validation_kind": "NonFinite", "kind": "InvalidField"}),
    ],
)
def test_json_writer_refusals(vd, make, kwargs, detail):
    if "comments" in kwargs:
        kwargs["comments"] = vd.OmmComments(header=kwargs["comments"])
    if "covariance" in kwargs:
        kwargs["covariance"] = vd.OmmCovariance(kwargs["covariance"])
    assert raises(vd, make(**kwargs).to_json_string).detail == {"family": "omm", **detail}


def test_json_keeps_surrounding_white_space(vd, make):
    m = make(object_name="  SAT  ")
    assert '"OBJECT_NAME":"  SAT  "' in m.to_json_string()


# ---------------------------------------------------------------- GP CSV reader


@pytest.mark.parametrize("end", ["\n", "\r\n", "\r"])
def test_csv_line_ends_and_blank_lines(vd, end):
    text = end.join([CSV_HEAD, "", CSV_ROW, end, CSV_ROW.replace("SAT", "TWO")]) + end
    array = vd.parse_omm_csv_array(text)
    assert [m.object_name for m in array.omms] == ["SAT", "TWO"] and array.skipped == []


def test_csv_quoting_trimming_and_user_defined(vd):
    header = CSV_HEAD + ",USER_DEFINED_X,lower_case,,COMMENT"
    row = '"S,A ""T""\nX",2024-01-05T12:30:45,  15.5 ,0.001,51.6,10,20,30,  v  ,ignored,,"a"b'
    m = vd.parse_omm_csv(header + "\n" + row)
    assert m.object_name == 'S,A "T"\nX' and m.mean_motion == 15.5
    assert m.user_defined == [("X", "v")] and m.comments.header == ['ab']
    spaces = vd.parse_omm_csv(CSV_HEAD + ",OBJECT_ID\n" + CSV_ROW + ",   ")
    assert spaces.object_id is None


def test_csv_rows_of_the_wrong_width_are_skipped(vd):
    text = "\n".join([CSV_HEAD, CSV_ROW.rsplit(",", 1)[0], "   ", CSV_ROW, "SAT,x,15.5,0.001,51.6,10,20,30"])
    array = vd.parse_omm_csv_array(text)
    assert len(array) == 1
    assert [(s.index, s.detail) for s in array.skipped] == [
        (0, {"family": "omm", "found": 7, "expected": 8, "kind": "CsvColumnCount"}),
        (1, {"family": "omm", "found": 1, "expected": 8, "kind": "CsvColumnCount"}),
        (3, array.skipped[2].detail),
    ]
    assert array.skipped[2].detail["kind"] == "Epoch"


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("", "missing GP CSV header"),
        ("\n\r\n", "missing GP CSV header"),
        (" , ,\n" + CSV_ROW, "missing GP CSV header"),
        (CSV_HEAD + "\n" + CSV_ROW + '\n"open', "malformed GP CSV: unclosed quoted field"),
        (CSV_HEAD, "empty GP CSV"),
    ],
)
def test_csv_document_refusals(vd, text, message):
    assert raises(vd, vd.parse_omm_csv, text).detail == {"family": "omm", "message": message, "kind": "Field"}
    if message != "empty GP CSV":
        raises(vd, vd.parse_omm_csv_array, text)


def test_single_csv_record(vd):
    error = raises(vd, vd.parse_omm_csv, "\n".join([CSV_HEAD, CSV_ROW, CSV_ROW]))
    assert error.detail == {"family": "omm", "count": 2, "kind": "MultipleMessages"}
    error = raises(vd, vd.parse_omm_csv, CSV_HEAD + "\nSAT")
    assert error.detail == {"family": "omm", "found": 1, "expected": 8, "kind": "CsvColumnCount"}


# ---------------------------------------------------------------- GP CSV writer


def test_csv_writer_columns_and_cells(vd, make, full):
    assert vd.encode_omm_csv([]) == FIXED_COLUMNS
    plain = make(mean_motion=15.0, bstar=0.0001, eccentricity=1e-7, object_name='a,"b"')
    with_cov = make(covariance=vd.OmmCovariance([1e21] + [0.0] * 20))
    header, first, second = vd.encode_omm_csv([plain, with_cov]).split("\n")
    assert header == FIXED_COLUMNS + "," + ",".join(
        ["CX_X", "CY_X", "CY_Y", "CZ_X", "CZ_Y", "CZ_Z", "CX_DOT_X", "CX_DOT_Y", "CX_DOT_Z", "CX_DOT_X_DOT",
         "CY_DOT_X", "CY_DOT_Y", "CY_DOT_Z", "CY_DOT_X_DOT", "CY_DOT_Y_DOT", "CZ_DOT_X", "CZ_DOT_Y", "CZ_DOT_Z",
         "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT"])
    assert first.startswith('"a,""b""",2024-001A,2024-01-02T03:04:05.123456,15,0.0000001,')
    assert ",0.0001," in first and first.endswith("," * 21)
    assert second.split(",")[17] == "1" + "0" * 21
    text = vd.encode_omm_csv([full])
    assert vd.parse_omm_csv(text) == full


@pytest.mark.parametrize(
    ("orders", "columns", "refused"),
    [
        ([["A", "B"], ["C", "B"]], ["A", "C", "B"], None),
        ([["A", "B"], ["B", "A"]], None, (1, "B", "A")),
        ([["A", "B"], ["B", "C"], ["C", "A"]], None, (2, "C", "A")),
        ([["X"], ["A", "B"], ["B", "C"]], ["X", "A", "B", "C"], None),
    ],
)
def test_csv_user_defined_column_order(vd, make, orders, columns, refused):
    records = [make(user_defined=[(n, "v") for n in order]) for order in orders]
    if refused is None:
        header = vd.encode_omm_csv(records).split("\n")[0]
        assert header.split(",")[17:] == [f"USER_DEFINED_{n}" for n in columns]
    else:
        error = raises(vd, vd.encode_omm_csv, records)
        index, first, second = refused
        assert error.detail == {"family": "omm", "index": index,
                                "source": {"family": "omm", "first": first, "second": second,
                                           "kind": "CsvColumnOrder"}, "kind": "InRecord"}


@pytest.mark.parametrize(
    ("kwargs", "detail"),
    [
        ({"user_defined": [("A", "")]}, {"field": "USER_DEFINED_A", "value": "", "issue": "Empty"}),
        ({"user_defined": [("A ", "1")]}, {"field": "USER_DEFINED_A ", "value": "A ",
                                           "issue": "SurroundingWhitespace"}),
        ({"object_name": " S"}, {"field": "OBJECT_NAME", "value": " S", "issue": "SurroundingWhitespace"}),
        ({"ccsds_omm_vers": ""}, {"field": "CCSDS_OMM_VERS", "value": "", "issue": "Empty"}),
    ],
)
def test_csv_writer_refusals(vd, make, kwargs, detail):
    error = raises(vd, vd.encode_omm_csv, [make(), make(), make(**kwargs)])
    assert error.detail == {"family": "omm", "index": 2,
                            "source": {"family": "omm", **detail, "kind": "UnwritableText"}, "kind": "InRecord"}


def test_csv_writer_non_finite_and_empty_texts(vd, make):
    error = raises(vd, vd.encode_omm_csv, [make(covariance=vd.OmmCovariance([math.inf] + [0.0] * 20))])
    assert error.detail["source"] == {"family": "omm", "field": "CX_X", "validation_kind": "NonFinite",
                                      "kind": "InvalidField"}
    m = make(originator="", user_defined=[(" lead", "1")])
    back = vd.parse_omm_csv(vd.encode_omm_csv([m]))
    assert back.originator is None and back.user_defined == [(" lead", "1")]


# ---------------------------------------------------------------- arguments


def test_argument_types(vd, make):
    for name in ("parse_omm_xml", "parse_omm_xml_all", "parse_omm_csv", "parse_omm_csv_array"):
        with pytest.raises(TypeError):
            getattr(vd, name)(b"<omm/>")
    for name in ("encode_omm_csv", "encode_omm_json_array", "encode_omm_csv_discarding_comments",
                 "encode_omm_json_array_discarding_comments"):
        with pytest.raises(TypeError, match="argument 'omms'"):
            getattr(vd, name)("abc")
        with pytest.raises(TypeError, match="argument 'omms'"):
            getattr(vd, name)([make(), 1])
    assert vd.parse_omm_xml(text=omm_xml()).object_name == "SAT"
    assert vd.encode_omm_csv(omms=(make(),)).count("\n") == 1


def test_signatures(vd):
    for name in ("parse_omm_xml", "parse_omm_xml_all", "parse_omm_csv", "parse_omm_csv_array"):
        assert getattr(vd, name).__text_signature__ == "(text)"
    for name in ("encode_omm_json_array", "encode_omm_json_array_discarding_comments", "encode_omm_csv",
                 "encode_omm_csv_discarding_comments"):
        assert getattr(vd, name).__text_signature__ == "(omms)"
    for name in ("to_xml_string", "to_json_string", "to_json_string_discarding_comments"):
        assert getattr(vd.Omm, name).__text_signature__ == "($self)"


# A date kept as text reads as a date in every notation, as in KVN.
@pytest.mark.parametrize("reader, text", [
    ("parse_omm_csv", "CREATION_DATE," + CSV_HEAD + "\n2024-13-01T00:00:00," + CSV_ROW + "\n"),
    ("parse_omm_json", '{"CREATION_DATE": "yesterday", "OBJECT_NAME": "SAT", "EPOCH": "2024-01-05T12:30:45", '
                       '"MEAN_MOTION": 15.5, "ECCENTRICITY": 0.001, "INCLINATION": 51.6, "RA_OF_ASC_NODE": 10, '
                       '"ARG_OF_PERICENTER": 20, "MEAN_ANOMALY": 30}'),
    ("parse_omm_xml", omm_xml(header="<CREATION_DATE>2024-01-05T12:30</CREATION_DATE>")),
])
def test_creation_date_that_does_not_read_is_refused(vd, reader, text):
    with pytest.raises(vd.OmmParseError) as raised:
        getattr(vd, reader)(text)
    assert raised.value.detail["field"] == "CREATION_DATE"
    assert raised.value.detail["kind"] == "InvalidField"


# A record a multi-record reader skips is named by the line it begins on,
# whichever notation holds it: the record after a good one, behind blank
# lines, and one given as the whole document. In XML a missing keyword
# names the line of the block it belongs in, where the block is there.
@pytest.mark.parametrize("reader, make, line", [
    ("parse_omm_json_array", lambda t: t.rstrip().rstrip("]") + ",\n\n" + t.strip()[1:].replace('"EPOCH"', '"EPOCHS"'),
     21),
    ("parse_omm_json_array", lambda t: "\n\n" + t.strip()[1:-1].replace('"EPOCH"', '"EPOCHS"'), 3),
    ("parse_omm_csv_array", lambda t: t + "\n" + t.split("\n")[1].replace(",5,", ",5X,") + "\n", 4),
    ("parse_omm_xml_all", lambda t: t.replace("<EPOCH>2020-10-13T04:52:48.472320</EPOCH>", ""), 4),
    ("parse_omm_xml_all", lambda t: t.replace("<EPOCH>2020-10-13T04:52:48.472320</EPOCH>", "").replace(
        "<meanElements>", "\n\n<meanElements>\n"), 6),
    ("parse_omm_xml_all", lambda t: re.sub("<meanElements>.*</meanElements>", "", t), 3),
])
def test_skipped_record_names_its_line(vd, fixtures_dir, reader, make, line):
    notation = {"parse_omm_json_array": "json", "parse_omm_csv_array": "csv", "parse_omm_xml_all": "xml"}[reader]
    source = (fixtures_dir / f"ccsds/sample_omm.{notation}").read_text()
    damaged = make(source)
    assert damaged != source
    (skipped,) = getattr(vd, reader)(damaged).skipped
    assert skipped.line == line


def json_routes(vd, text):
    """The refusal of the one record of a GP JSON document on each route: the
    single-message read, the array read and the read of one object."""
    with pytest.raises(vd.OmmParseError) as single:
        vd.parse_omm_json(text)
    (in_array,) = vd.parse_omm_json_array(text).skipped
    (in_object,) = vd.parse_omm_json_array(text.strip()[1:-1]).skipped
    return [str(single.value), in_array.reason, in_object.reason]


# A value refused is named where it stands, as the JSON reader names its own
# faults: a keyword given twice at its later value, the epoch's parts at the
# epoch. A keyword that is not there has no place to name.
@pytest.mark.parametrize("old, new, shown", [
    ("10.85873516", '"abc"', "invalid OMM field MEAN_MOTION: invalid float at line 5 column 20"),
    ('"NORAD_CAT_ID": 5', '"NORAD_CAT_ID": -5', "invalid OMM field NORAD_CAT_ID: invalid integer at line 13 column 21"),
    ('"2025-02-14T14:36:48.662784"', '"2025-13-14T14:36:48"', "civil date at line 4 column 14"),
    ('"U",', '"U", "NORAD_CAT_ID": 6,', 'different values "6" and "5" at line 13 column 21'),
    ('"EPOCH"', '"EPOCHS"', "OMM missing required field EPOCH"),
])
def test_refused_json_value_names_its_line_and_column(vd, fixtures_dir, old, new, shown):
    source = (fixtures_dir / "ccsds/sample_omm.json").read_text()
    damaged = source.replace(old, new)
    assert damaged != source
    for message in json_routes(vd, damaged):
        assert message.endswith(shown)
    # A later record is named in the whole document, not in its own text:
    # its first line is the 20th.
    two = source.rstrip().rstrip("]") + ",\n" + damaged.strip()[1:]
    (skipped,) = vd.parse_omm_json_array(two).skipped
    moved = re.sub(r"line (\d+)", lambda m: f"line {int(m.group(1)) + 19}", shown)
    assert skipped.reason.endswith(moved)
