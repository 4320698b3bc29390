"""Where the CCSDS XML readers say a message does not read: a keyword lost
from a block is named at the block that lacks it, a value that does not read
at its own element, a block's own rule at the block; the same in every
message type, on the real samples with one line damaged. A keyword lost
from a block, or a rule the block breaks as a whole, names the block's span
to its end tag as well: the lost line may have stood anywhere in it."""

import pytest

from helpers import FIXTURES

OEM = "ccsds/ndmxml-1.0-oem-2.0-single.xml"
OPM = "ccsds/502x0b2c1e2_fig3_2_opm.xml"
CDM = "ccsds/cdm_example_section4.xml"
OMM = "ccsds/omm1_st.xml"
OEM_COVARIANCE = "ccsds/odmv2-testcase6_abbrev.xml"


def lines_of(name):
    return (FIXTURES / name).read_text().split("\n")


def without(name, line):
    lines = lines_of(name)
    return "\n".join(lines[: line - 1] + lines[line:])


def replaced(name, line, old, new):
    lines = lines_of(name)
    assert old in lines[line - 1]
    lines[line - 1] = lines[line - 1].replace(old, new)
    return "\n".join(lines)


def refusal(vd, reader, text):
    with pytest.raises(Exception) as raised:
        getattr(vd, reader)(text)
    return raised.value


@pytest.mark.parametrize(("reader", "text", "field", "line", "says"), [
    # The third of three stateVectors lacks its EPOCH: not the first block of
    # that name, the one the line was lost from.
    ("parse_oem_xml", without(OEM, 43), "EPOCH", 42,
     "OEM missing required field EPOCH in the block at line 42 (lines 42-49)"),
    ("parse_oem_xml", without(OEM, 40), "Z_DOT", 33, "in the block at line 33 (lines 33-40)"),
    ("parse_oem_xml", without(OEM, 16), "REF_FRAME", 12, "in the block at line 12 (lines 12-21)"),
    ("parse_oem_xml", replaced(OEM, 44, ">1<", ">1x<"), "X", 44, "invalid float at line 44"),
    # A covariance term that does not read, at its own element, not its matrix.
    ("parse_oem_xml", replaced(OEM_COVARIANCE, 74, "0.0602", "\u00e9.0602"), "CX_X", 74, "invalid float at line 74"),
    ("parse_oem_xml", replaced(OEM, 37, "<Z>1</Z>", "<Z>2</Z><Z>1</Z>"), "Z", 37, "at line 37"),
    ("parse_opm_xml", without(OPM, 22), "X", 20, "OPM missing required field X in the block at line 20 (lines 20-27)"),
    # The second maneuver lacks its last component; the first holds it.
    ("parse_opm_xml", without(OPM, 68), "MAN_DV_3", 59, "in the block at line 59 (lines 59-68)"),
    ("parse_opm_xml", replaced(OPM, 33, "0.117746", "0.1177z6"), "INCLINATION", 33, "at line 33"),
    ("parse_opm_xml", replaced(OPM, 24, 'units="km"', 'units="m"'), "Z", 24, "states unit [m]"),
    # The second object lacks the last covariance term.
    ("parse_cdm_xml", without(CDM, 199), "CNDOT_NDOT", 177, "missing in the block at line 177 (lines 177-199)"),
    ("parse_cdm_xml", replaced(CDM, 118, "5.529E-05", "5.529E-0S"), "CNDOT_NDOT", 118, "at line 118"),
    ("parse_omm_xml", without(OMM, 28), "ARG_OF_PERICENTER", 22, "in the block at line 22 (lines 22-29)"),
    ("parse_omm_xml", replaced(OMM, 25, "0.00133560", "0.0O133560"), "ECCENTRICITY", 25, "at line 25"),
])
def test_a_field_refusal_names_its_block_or_element(vd, reader, text, field, line, says):
    error = refusal(vd, reader, text)
    assert (error.detail["field"], error.detail["line"]) == (field, line)
    assert says in str(error)


def omm_element(name):
    """The lines of the one omm element of a sample, from <omm to </omm>."""
    lines = lines_of(name)
    start = next(k for k, line in enumerate(lines) if line.lstrip().startswith("<omm"))
    end = next(k for k, line in enumerate(lines) if line.strip() == "</omm>")
    return lines[start:end + 1]


def cdm_with_a_third_object():
    lines = lines_of(CDM)
    return "\n".join(lines[:202] + lines[121:202] + lines[202:])  # the second segment again after line 202


@pytest.mark.parametrize(("reader", "text", "line", "says"), [
    # A block's own rule, worded by the block's element name.
    ("parse_opm_xml", without(OPM, 36), 29,
     "keplerianElements requires TRUE_ANOMALY or MEAN_ANOMALY at line 29 (lines 29-37)"),
    ("parse_oem_xml", replaced(OEM, 49, "</Z_DOT>", "</Z_DOT><X_DDOT>1</X_DDOT>"), 42, "at line 42 (lines 42-50)"),
    # A position component lost from the first object's state: the object's
    # block, to its end tag.
    ("parse_cdm_xml", without(CDM, 89), 39, "incomplete state vector in the object block at line 39 (lines 39-120)"),
    # A whole block lost from its segment.
    ("parse_opm_xml", "\n".join(lines_of(OPM)[:19] + lines_of(OPM)[28:]), 18,
     "data missing stateVector at line 18 (lines 18-61)"),
    ("parse_cdm_xml", cdm_with_a_third_object(), 203, "CDM holds 3 objects; a CDM describes two at line 203"),
    # The second message of the document.
    ("parse_omm_xml", "\n".join(["<ndm>"] + omm_element(OMM) * 2 + ["</ndm>"]), 2 + len(omm_element(OMM)),
     "document holds 2 OMM records"),
])
def test_a_message_refusal_names_its_element(vd, reader, text, line, says):
    error = refusal(vd, reader, text)
    assert error.detail["line"] == line
    assert says in str(error)


def test_a_skipped_message_of_a_combined_document_names_the_block(vd):
    """The skip names where the keyword is lacking, and so does its reason."""
    clean = omm_element(OMM)
    lacking = [line for line in clean if "<INCLINATION>" not in line]
    text = "\n".join(["<ndm>"] + clean + lacking + ["</ndm>"])
    array = vd.parse_omm_xml_all(text)
    (skipped,) = array.skipped
    assert (len(array.omms), skipped.index, skipped.detail["field"]) == (1, 1, "INCLINATION")
    block = 2 + len(clean) + next(k for k, line in enumerate(lacking) if "<meanElements>" in line)
    assert skipped.line == skipped.detail["line"] == block
    end = 2 + len(clean) + next(k for k, line in enumerate(lacking) if "</meanElements>" in line)
    assert skipped.reason.endswith(f"in the block at line {block} (lines {block}-{end})")


@pytest.mark.parametrize(("reader", "name", "line", "old", "new", "read"), [
    ("parse_omm_xml", OMM, 9, "18 SPCS", "18\tSPCS", lambda m: m.originator),
    ("parse_omm_xml", OMM, 6, "GENERATED VIA", "GENERATED\tVIA", lambda m: m.comments.header[0]),
    ("parse_cdm_xml", CDM, 10, "SATELLITE A", "SATELLITE\tA", lambda m: m.message_for),
    ("parse_opm_xml", OPM, 4, "GSOC, R.", "GSOC,\tR.", lambda m: m.comments[0]),
])
def test_a_tab_in_free_text_is_read_as_written(vd, reader, name, line, old, new, read):
    """Free text holds the tab as written; no other value of the message moves."""
    clean = getattr(vd, reader)((FIXTURES / name).read_text())
    damaged = getattr(vd, reader)(replaced(name, line, old, new))
    assert new in read(damaged)
    assert damaged.to_kvn_string().replace(new, old) == clean.to_kvn_string()


def edited(name, edits):
    lines = lines_of(name)
    for line, old, new in edits:
        assert old in lines[line - 1]
        lines[line - 1] = lines[line - 1].replace(old, new)
    return "\n".join(lines)


# Text between the elements of a container refuses the document at the first
# container that holds it in document order (a container before the ones
# inside it, though its text stands after theirs); white space of any kind
# there is none, and a keyword's text beside an element is the keyword's.
@pytest.mark.parametrize(("edits", "says"), [
    ([(30, "</meanElements>", "</meanElements> PARENT"), (24, "<MEAN_MOTION>", "CHILD <MEAN_MOTION>")],
     r'text "PARENT" at line 30, column \d+ stands between the elements of data'),
    ([(16, "<CENTER_NAME>", "FIRST<CENTER_NAME>"), (32, "<EPHEMERIS_TYPE>", "LATER<EPHEMERIS_TYPE>")],
     r'text "FIRST" at line 16, column \d+ stands between the elements of metadata'),
    ([(16, "<CENTER_NAME>", "<![CDATA[ZZ]]><CENTER_NAME>")], r'text "ZZ" at line 16, column \d+ stands between'),
    ([(16, "<CENTER_NAME>", "\u00e9<CENTER_NAME>")], r'text "\u00e9" at line 16, column \d+ stands between'),
    ([(4, "<omm ", "x<omm ")], r'text "x" at line 4, column 5 stands between the elements of ndm'),
    ([(16, "<CENTER_NAME>", "\u00a0\t<CENTER_NAME>")], None),
    ([(14, "NUSAT-8 (MARIE)", "NUSAT<b/>8")], "no keyword OBJECT_NAME/b at line 14"),
])
def test_stray_text_is_refused_at_the_first_container_holding_it(vd, edits, says):
    text = edited(OMM, edits)
    if says is None:
        assert vd.parse_omm_xml(text).object_name == "NUSAT-8 (MARIE)"
        return
    with pytest.raises(vd.OmmParseError, match=says):
        vd.parse_omm_xml(text)
