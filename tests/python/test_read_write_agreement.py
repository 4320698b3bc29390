"""What a text reader accepts, its own writer writes back: a reader refuses,
naming where, what its format forbids and its writer could not restate, and
what it does accept survives the round trip."""

import gzip

import pytest

# ------------------------------------------------------------------ CCSDS XML

XML_READERS = {
    "opm": ("ccsds/502x0b2c1e2_fig3_2_opm.xml", "parse_opm_xml", "OpmParseError"),
    "oem": ("ccsds/ndmxml-1.0-oem-2.0-single.xml", "parse_oem_xml", "OemParseError"),
    "omm": ("ccsds/omm1_st.xml", "parse_omm_xml", "OmmParseError"),
    "cdm": ("ccsds/cdm_example_section4.xml", "parse_cdm_xml", "CdmParseError"),
}


def with_object_name_prefix(fixtures_dir, message, prefix):
    path, _, _ = XML_READERS[message]
    text = (fixtures_dir / path).read_text()
    assert "<OBJECT_NAME>" in text
    return text.replace("<OBJECT_NAME>", "<OBJECT_NAME>" + prefix, 1)


def line_and_column(text, offset):
    return text.count("\n", 0, offset) + 1, offset - text.rfind("\n", 0, offset)


@pytest.mark.parametrize("message", list(XML_READERS))
@pytest.mark.parametrize("inserted, code, how", [
    ("\x1b", "001B", "at"),
    ("\x0c", "000C", "at"),
    ("\x19", "0019", "at"),
    ("\x00", "0000", "at"),
    ("\ufffe", "FFFE", "at"),
    ("&#x1B;", "001B", "referenced at"),
    ("&#12;", "000C", "referenced at"),
    ("&#x110000;", "110000", "referenced at"),
])
def test_xml_readers_refuse_characters_xml_1_0_forbids(vd, fixtures_dir, message, inserted, code, how):
    _, reader, error = XML_READERS[message]
    text = with_object_name_prefix(fixtures_dir, message, "ab" + inserted)
    line, column = line_and_column(text, text.index(inserted))
    with pytest.raises(getattr(vd, error)) as info:
        getattr(vd, reader)(text)
    assert f"character U+{code} {how} line {line}, column {column} is not allowed in XML 1.0" in str(info.value)


@pytest.mark.parametrize("message", list(XML_READERS))
def test_xml_readers_place_a_character_after_multibyte_ones_by_characters(vd, fixtures_dir, message):
    _, reader, error = XML_READERS[message]
    text = with_object_name_prefix(fixtures_dir, message, "\u00e9\U0001f600\x1b")
    line, column = line_and_column(text, text.index("\x1b"))
    with pytest.raises(getattr(vd, error), match=f"U\\+001B at line {line}, column {column} "):
        getattr(vd, reader)(text)


@pytest.mark.parametrize("message", list(XML_READERS))
@pytest.mark.parametrize("inserted", ["\t", "\x7f\x85", "\ue000\ufffd", "\U0001f600", "&#x9;", "&#xE000;"])
def test_xml_characters_the_readers_accept_write_back(vd, fixtures_dir, message, inserted):
    _, reader, _ = XML_READERS[message]
    parse = getattr(vd, reader)
    read = parse(with_object_name_prefix(fixtures_dir, message, "ab" + inserted))
    assert parse(read.to_xml_string()) == read


# ------------------------------------------------------------------ SP3 comments

SP3 = "sp3/igs15904.sp3"
SP3_COMMENT = "/* FINAL ORBIT COMBINATION FROM WEIGHTED AVERAGE OF:"


def sp3_with_comment(fixtures_dir, comment):
    """The fixture with its first comment line replaced, and that line's number."""
    lines = (fixtures_dir / SP3).read_text().split("\n")
    at = next(i for i, line in enumerate(lines) if line.startswith(SP3_COMMENT))
    lines[at] = comment
    return "\n".join(lines).encode(), at + 1


@pytest.mark.parametrize("comment, column, shown", [
    ("/* a\x0014", 5, '"/* a\\x0014"'),
    ("/* a\rb", 5, '"/* a\\rb"'),
    ("/* a\x1cb", 5, '"/* a\\u{1c}b"'),
    ("/* ab\tc", 6, '"/* ab\\tc"'),
    ("/* \x7f", 4, '"/* \\u{7f}"'),
])
def test_sp3_reader_refuses_control_characters_in_comments(vd, fixtures_dir, comment, column, shown):
    text, line = sp3_with_comment(fixtures_dir, comment)
    with pytest.raises(vd.Sp3ParseError) as info:
        vd.load_sp3(text)
    assert str(info.value).endswith(
        f"SP3 comment at line {line}, column {column} holds a control character: {shown}")


@pytest.mark.parametrize("comment, kept", [
    ("/* printable ~!", "printable ~!"),
    ("/* trailing blanks\t\r  ", "trailing blanks"),
    ("/*\x01", None),  # the third column is the separator, never kept
])
def test_sp3_comments_the_reader_keeps_write_back(vd, fixtures_dir, comment, kept):
    product = vd.load_sp3(sp3_with_comment(fixtures_dir, comment)[0])
    assert (kept in product.comments) if kept else all("\x01" not in c for c in product.comments)
    again = vd.load_sp3(product.to_sp3_string().encode())
    assert again.comments == product.comments


# ------------------------------------------------------------------ TDM keywords

TDM = "ccsds/tdm-testcase01b.kvn"


@pytest.mark.parametrize("after, repeated, line, section", [
    ("PARTICIPANT_1        = 'DSS-26'\n", "PARTICIPANT_1 = 'DSS-26'\n", 9, "metadata"),
    ("MODE                 = SEQUENTIAL\n", "MODE = SEQUENTIAL\n", 11, "metadata"),
    ("ORIGINATOR = JPL\n", "ORIGINATOR = JPL\n", 5, "header"),
])
def test_tdm_strict_reader_refuses_a_repeated_keyword_and_the_lenient_one_writes_it_back(
        vd, fixtures_dir, after, repeated, line, section):
    source = (fixtures_dir / TDM).read_text()
    assert after in source
    text = source.replace(after, after + repeated, 1)
    keyword = repeated.split(" ")[0]
    with pytest.raises(vd.TdmParseError) as info:
        vd.parse_tdm_kvn(text)
    detail = info.value.detail
    assert (detail.kind, detail.line, detail.keyword, detail.section) == ("repeated_keyword", line, keyword, section)
    assert str(info.value) == f"TDM {section} keyword {keyword} repeats at line {line} with the same value"

    policy = vd.TdmPolicy(duplicate_records=vd.TdmLeniency.FORGIVE)
    tdm, (warning,) = vd.parse_tdm_kvn_with_policy(text, policy)
    assert (warning.kind, warning.line) == ("repeated_keyword", line)
    written = tdm.to_kvn_string_with_policy(vd.TdmWritePolicy(repeated_keywords=vd.TdmLeniency.FORGIVE)).text
    assert vd.parse_tdm_kvn_with_policy(written, policy).message == tdm


# ------------------------------------------------------------------ ANTEX PCV rows

ANTEX = "antex/ROULAR25.24__LEIT_2020_09_24.atx"


def antex_lines(fixtures_dir):
    return (fixtures_dir / ANTEX).read_text().split("\n")


def first_row(lines, head):
    """The first PCV row with that head: rows follow the first frequency start."""
    start = next(i for i, line in enumerate(lines) if line.endswith("START OF FREQUENCY"))
    return next(i for i, line in enumerate(lines) if i > start and line.startswith(head))


@pytest.mark.parametrize("head, edit, reason", [
    ("   NOAZI", lambda row: row + "99999999", "NOAZI row has a value at zenith index 19 past ZEN2 90"),
    ("   NOAZI", lambda row: row + "        " + "    1.00", "NOAZI row has a value at zenith index 20 past ZEN2 90"),
    ("     5.0", lambda row: "    0.52" + row[8:], "azimuth 0.52 row is not on the azimuth grid of DAZI 5 from 0 to 360"),
    ("     5.0", lambda row: "   365.0" + row[8:], "azimuth 365 row is not on the azimuth grid of DAZI 5 from 0 to 360"),
    ("     5.0", lambda row: "    -5.0" + row[8:], "azimuth -5 row is not on the azimuth grid of DAZI 5 from 0 to 360"),
])
def test_antex_reader_refuses_rows_off_the_grid(vd, fixtures_dir, head, edit, reason):
    lines = antex_lines(fixtures_dir)
    at = first_row(lines, head)
    lines[at] = edit(lines[at])
    with pytest.raises(vd.AntexParseError) as info:
        vd.load_antex("\n".join(lines).encode())
    assert info.value.detail.kind == "DegenerateGrid"
    # The record the row is checked against is named with the antenna's
    # lines: a damaged grid shows only at the rows it no longer holds.
    record = "DAZI" if "DAZI" in reason else "ZEN1 / ZEN2 / DZEN"
    grid = next(i for i, line in enumerate(lines) if line.endswith(record)) + 1
    block = next(i for i, line in enumerate(lines) if line.endswith("START OF ANTENNA")) + 1
    assert str(info.value).endswith(
        f'"G01" on "{info.value.detail.antenna_id}": {reason} (the {record} record of line {grid}, '
        f"in the antenna's lines {block}-{at + 1}) at line {at + 1}")


@pytest.mark.parametrize("record, old, new, reason", [
    ("ZEN1 / ZEN2 / DZEN", "   5.0", "   5.1", "NOAZI row has a value at zenith index 18 past ZEN2 90"),
    ("DAZI", "     5.0", "     7.0", "azimuth 5 row is not on the azimuth grid of DAZI 7 from 0 to 360"),
])
@pytest.mark.parametrize("restated", [False, True])
def test_antex_grid_record_changed_is_named_by_rows_it_no_longer_holds(vd, fixtures_dir, record, old, new, reason,
                                                                       restated):
    lines = antex_lines(fixtures_dir)
    start = next(i for i, line in enumerate(lines) if line.endswith("START OF ANTENNA"))
    end = next(i for i, line in enumerate(lines) if line.endswith("END OF ANTENNA")) + 1
    block = lines[start:end]
    if restated:
        # The antenna given again after itself, its grid record changed.
        lines[end:end] = block
        start = end
    grid = start + next(i for i, line in enumerate(block) if line.endswith(record))
    assert old in lines[grid][:20]
    lines[grid] = lines[grid][:20].replace(old, new) + lines[grid][20:]
    with pytest.raises(vd.AntexParseError) as info:
        vd.load_antex("\n".join(lines).encode())
    at = info.value.detail.line
    assert start < at - 1 < start + len(block)
    assert str(info.value).endswith(
        f"{reason} (the {record} record of line {grid + 1}, in the antenna's lines {start + 1}-{at}) at line {at}")


def test_antex_rows_on_the_grid_write_back(vd, fixtures_dir):
    lines = antex_lines(fixtures_dir)
    # Blank slots past ZEN2 hold nothing; -0 and 360 are azimuths of the grid.
    lines[first_row(lines, "   NOAZI")] += " " * 16
    lines[first_row(lines, "     0.0")] = "    -0.0" + lines[first_row(lines, "     0.0")][8:]
    product = vd.load_antex("\n".join(lines).encode())
    again = vd.load_antex(product.to_antex_string().encode())
    assert again.antenna_blocks == product.antenna_blocks


def test_antex_zero_dazi_declares_no_azimuth_rows(vd, fixtures_dir):
    lines = antex_lines(fixtures_dir)
    dazi = next(i for i, line in enumerate(lines) if line.endswith("DAZI"))
    lines[dazi] = "     0.0" + lines[dazi][8:]
    at = first_row(lines, "     0.0")
    with pytest.raises(vd.AntexParseError, match=f"azimuth 0 row is not on the azimuth grid of DAZI 0 .* line {at + 1}$"):
        vd.load_antex("\n".join(lines).encode())
