"""The CCSDS keyword-value readers name the line of every refusal, and every
CCSDS reader refuses a time whose fields are not laid out in whole digits."""

import re

import pytest

from helpers import FIXTURES

CCSDS = FIXTURES / "ccsds"
OMM = "omm1_st.kvn"
OEM = "odmv2-testcase6_abbrev.kvn"
OPM = "502x0b2c1e2_fig3_2_opm.kvn"
CDM = "cdm_example_section4.kvn"
TDM = "tdm-testcase01b.kvn"
READERS = {OMM: "omm", OEM: "oem", OPM: "opm", CDM: "cdm", TDM: "tdm"}


def lines_of(name):
    return (CCSDS / name).read_text().split("\n")


def delete(n):
    return lambda lines: lines[:n - 1] + lines[n:]


def set_value(n, value):
    return lambda lines: lines[:n - 1] + [lines[n - 1].split("=")[0] + "= " + value] + lines[n:]


def repeat_with(n, value):
    """Line n written again right after itself, with another value."""
    return lambda lines: lines[:n] + [lines[n - 1].split("=")[0] + "= " + value] + lines[n:]


def insert(n, text):
    return lambda lines: lines[:n - 1] + [text] + lines[n - 1:]


def rename(n, key):
    return lambda lines: lines[:n - 1] + [key + " =" + lines[n - 1].split("=", 1)[1]] + lines[n:]


def parse(vd, name, text):
    return getattr(vd, f"parse_{READERS[name]}_kvn")(text)


def error_class(vd, name):
    return getattr(vd, f"{READERS[name].capitalize()}ParseError")


@pytest.mark.parametrize("name, edit, kind, place", [
    # A required keyword missing names the lines of the block it belongs in.
    (OMM, delete(12), "MissingField", "(lines 12-17)"),
    (OMM, delete(15), "MissingField", "(lines 12-17)"),
    (OEM, delete(10), "MissingField", "(lines 5-14)"),
    (OEM, delete(1), "MissingField", "(lines 1-3)"),
    (OPM, delete(16), "MissingField", "(lines 15-20)"),
    (CDM, delete(88), "InvalidField", "(lines 83-102)"),
    (TDM, delete(3), "missing_keyword", "(block from line 1)"),
    (TDM, delete(7), "missing_keyword", "(block from line 6)"),
    # A value given twice names the line of the second.
    (OMM, repeat_with(15, "1.0"), "DuplicateField", "(line 16)"),
    (OEM, repeat_with(46, "TAI"), "DuplicateField", "(line 47)"),
    (OPM, repeat_with(17, "1 [km]"), "DuplicateField", "(line 18)"),
    (CDM, repeat_with(11, "716 [m]"), "DuplicateField", "(line 12)"),
    # A keyword unknown, or a unit refused, where it stands.
    (OMM, rename(14, "ECCENTRICITYX"), "UnknownField", "(line 14)"),
    (OEM, rename(9, "REF_FRAMEX"), "UnknownField", "(line 9)"),
    (OEM, insert(17, "CENTER = EARTH"), "UnknownField", "(line 17)"),
    (OPM, rename(35, "SOLAR_RAD_COEF"), "UnknownField", "(line 35)"),
    (CDM, rename(33, "OBJECT_DESIGNATORX"), "UnknownField", "(line 33)"),
    (OMM, set_value(15, "97.2970 [km]"), "UnitMismatch", "(line 15)"),
    (OPM, set_value(16, "6655.9942 [m]"), "UnitMismatch", "(line 16)"),
    (CDM, set_value(11, "715 [km]"), "UnitMismatch", "(line 11)"),
    # A value that does not read, found only once its object is gathered:
    # the line in that object, not the same keyword in the other one.
    (CDM, set_value(87, "x"), "InvalidField", "(line 87)"),
    (CDM, set_value(165, "x"), "InvalidField", "(line 165)"),
    (TDM, set_value(16, "2007-075T11:50:43.000 7x"), "invalid_field", "at line 16"),
    # A covariance matrix short of a row: the lines of that matrix.
    (OEM, delete(28), "Field", "(lines 22-29)"),
    # An object given twice names the line that opens it again, wherever
    # the other object stands, as does an object of a label a CDM does not
    # use.
    (CDM, insert(60, "OBJECT = OBJECT1"), "UnexpectedObjectCount", "(line 60)"),
    (CDM, insert(60, "OBJECT = OBJECT3"), "UnexpectedObjectCount", "(line 60)"),
])
def test_refusals_name_their_line(vd, name, edit, kind, place):
    with pytest.raises(error_class(vd, name)) as caught:
        parse(vd, name, "\n".join(edit(lines_of(name))))
    detail = caught.value.detail
    assert (detail.kind if name == TDM else detail["kind"]) == kind
    assert place in str(caught.value)


def test_a_message_of_no_lines_names_none(vd):
    for name in (OMM, OEM, OPM):
        with pytest.raises(error_class(vd, name)) as caught:
            parse(vd, name, "")
        assert "line" not in str(caught.value)


# ------------------------------------------------------------------ time layout

TIME = re.compile(r"(\d{4})-(\d{2}-\d{2}|\d{3})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?")


def badly_laid_out(time):
    year, date, hour, minute, second, _ = TIME.fullmatch(time).groups()
    clock = f"{hour}:{minute}:{second}"
    return {
        "seconds cut": f"{year}-{date}T{hour}:{minute}:{second[0]}",
        "bare point": f"{year}-{date}T{clock}.",
        "one-digit hour": f"{year}-{date}T{hour[1]}:{minute}:{second}",
        "one-digit minute": f"{year}-{date}T{hour}:{minute[1]}:{second}",
        "two-digit year": f"{year[2:]}-{date}T{clock}",
        "one-digit day": f"{year}-{date[:-2]}{date[-1]}T{clock}",
    }


def well_laid_out(time):
    year, date, hour, minute, second, _ = TIME.fullmatch(time).groups()
    clock = f"{hour}:{minute}:{second}"
    return [f"{year}-{date}T{clock}", f"{year}-{date}T{clock}Z", f"{year}-{date}T{clock}.5",
            f"{year}-{date}T{clock}.123456789012345Z"]


# (reader, fixture, the time to replace, what a refusal names)
TIMES = [
    ("parse_omm_kvn", OMM, "2020-12-29T06:26:10", "line 4"),
    ("parse_omm_kvn", OMM, "2020-12-29T03:57:59.406624", "line 12"),
    ("parse_oem_kvn", OEM, "2009-02-05T10:09:12", "line 2"),
    ("parse_oem_kvn", OEM, "2007-09-16T00:00:00.000000", "line 48"),
    ("parse_opm_kvn", OPM, "2000-06-03T09:00:34.1", "line 42"),
    ("parse_cdm_kvn", CDM, "2010-03-12T18:29:32.212", "line 19"),
    ("parse_tdm_kvn", TDM, "2007-183T23:04:11.014", "line 3"),
    ("parse_omm_xml", "omm1_st.xml", "2020-12-29T06:26:10", "CREATION_DATE"),
    ("parse_omm_xml", "omm1_st.xml", "2020-12-29T03:57:59.406624", "EPOCH"),
    ("parse_oem_xml", "odmv2-testcase6_abbrev.xml", "2009-02-05T10:09:12", "CREATION_DATE"),
    ("parse_oem_xml", "odmv2-testcase6_abbrev.xml", "2007-09-14T10:43:00.000000", "START_TIME"),
    ("parse_opm_xml", "502x0b2c1e2_fig3_2_opm.xml", "2000-06-03T09:00:34.1", "MAN_EPOCH_IGNITION"),
    ("parse_cdm_xml", "cdm_example_section4.xml", "2010-03-13T22:37:52.618", "TCA"),
    ("parse_omm_json", "sample_omm.json", "2025-02-14T14:36:48.662784", "EPOCH"),
    ("parse_omm_csv_array", "sample_omm.csv", "2020-10-13T04:52:48.472320", "EPOCH"),
]


def refusal_text(vd, reader, text):
    try:
        product = getattr(vd, reader)(text)
    except Exception as error:  # each message type's own error class
        return str(error)
    # An array reader lists a message it passes over rather than refusing all.
    skipped = getattr(product, "skipped", None)
    return str(skipped[0]) if skipped else None


@pytest.mark.parametrize("reader, name, time, place", TIMES)
@pytest.mark.parametrize("damage", list(badly_laid_out("2020-12-29T03:57:59.5")))
def test_a_time_laid_out_short_is_refused(vd, reader, name, time, place, damage):
    source = (CCSDS / name).read_text()
    assert time in source
    said = refusal_text(vd, reader, source.replace(time, badly_laid_out(time)[damage], 1))
    assert said is not None and place.lower() in said.lower()


@pytest.mark.parametrize("reader, name, time, place", TIMES)
def test_every_legal_layout_reads(vd, reader, name, time, place):
    source = (CCSDS / name).read_text()
    for legal in well_laid_out(time):
        getattr(vd, reader)(source.replace(time, legal, 1))


@pytest.mark.parametrize("epoch, listed", [
    ("2007-09-14T10:44:0", True),
    ("2007-09-14T10:44:00.", True),
    ("2007-9-14T10:44:00", True),
    ("2007-09-14T10:44:00Z", False),
    ("2007-257T10:44:00.25", False),
])
def test_an_ephemeris_state_with_a_short_epoch_is_listed(vd, epoch, listed):
    lines = lines_of(OEM)
    lines[16] = lines[16].replace("2007-09-14T10:44:00.000000", epoch)
    oem = vd.parse_oem_kvn("\n".join(lines))
    assert [s.line for s in oem.skipped_states] == ([17] if listed else [])
    assert len(oem.segments[0].states) == (2 if listed else 3)
