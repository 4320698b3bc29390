"""CCSDS Tracking Data Messages read from keyword-value text: the exact
model, the reader policies with their warnings, the typed errors and the
value classes of the `tdm` module."""

import pytest

TDM_KVN = "ccsds/tdm-testcase01b.kvn"

HEADER = "CCSDS_TDM_VERS = 2.0\nCREATION_DATE = 2020-001T00:00:00\nORIGINATOR = ME\n"
META = "META_START\nTIME_SYSTEM = UTC\nPARTICIPANT_1 = A\nPARTICIPANT_2 = B\nPATH = 1,2\nMETA_STOP\n"


def message(records="RANGE = 2020-001T00:00:00 1.5\n", meta=META, header=HEADER, data_comments=""):
    return header + meta + "DATA_START\n" + data_comments + records + "DATA_STOP\n"


def parse_error(vd, text, policy=None):
    with pytest.raises(vd.TdmParseError) as info:
        if policy is None:
            vd.parse_tdm_kvn(text)
        else:
            vd.parse_tdm_kvn_with_policy(text, policy)
    return info.value


def record_error(vd, keyword, token, meta=META):
    return parse_error(vd, message(f"{keyword} = 2020-001T00:00:00 {token}\n", meta=meta))


@pytest.fixture(scope="module")
def source(fixtures_dir):
    return (fixtures_dir / TDM_KVN).read_text()


# ---------------------------------------------------------------- real data


def test_fixture_reads_strictly_with_its_content(vd, source):
    tdm, warnings = vd.parse_tdm_kvn_with_policy(source)
    assert warnings == []
    assert (tdm.version, tdm.creation_date, tdm.originator, tdm.message_id) == (
        "1.0", "2007-183T23:04:11.014", "JPL", None)
    segments = tdm.segments
    assert [len(s.data.records) for s in segments] == [34, 204, 58]
    assert [len(s.metadata.fields) for s in segments] == [6, 13, 14]
    first = segments[0].metadata
    assert [(p.index, p.name) for p in first.participants] == [(1, "'DSS-26'"), (2, "ROSETTA")]
    assert [p.participants for p in first.paths] == [[1, 2]]
    assert [p.participants for p in segments[1].metadata.paths] == [[1, 2, 1]]
    assert [s.metadata.get_last("RANGE_UNITS") for s in segments] == [None, None, "RU"]
    assert [s.metadata.range_units.label for s in segments] == ["km", "km", "RU"]
    records = [r for s in segments for r in s.data.records]
    assert {r.keyword for r in records} == {"TRANSMIT_FREQ_1", "TRANSMIT_FREQ_RATE_1", "RECEIVE_FREQ", "RANGE"}
    assert max(sum(c.isdigit() for c in r.value_text) for r in records) == 16
    ranges = [r for r in records if r.keyword == "RANGE"]
    assert ranges[0].unit == vd.TdmUnit("RU")
    assert (ranges[0].epoch, ranges[0].value_text) == ("2007-075T13:54:04.000", "53162345.57472809")
    assert ranges[0].value_float == 53162345.57472809


def test_fixture_with_crlf_reads_equal(vd, source):
    assert vd.parse_tdm_kvn(source.replace("\n", "\r\n")) == vd.parse_tdm_kvn(source)


@pytest.mark.parametrize(
    "edit, text",
    [
        (lambda s: "\n".join(l for i, l in enumerate(s.split("\n"), 1) for _ in range(2 if i == 293 else 1)),
         "TDM segment 3 repeats RANGE at 2007-075T13:54:04.000"),
        (lambda s: s.replace("= RU", "= KM"), "invalid TDM field RANGE_UNITS at line 287: unit mismatch"),
    ],
)
def test_fixture_variants_fail(vd, source, edit, text):
    assert str(parse_error(vd, edit(source))) == text


def test_fixture_without_its_last_line_feed_reads_unless_the_policy_is_strict(vd, source):
    cut = source.rstrip("\n")
    assert vd.parse_tdm_kvn(cut) == vd.parse_tdm_kvn(source)
    assert str(parse_error(vd, cut, vd.TdmPolicy.strict())) == "TDM line 351 carries no terminator"


@pytest.mark.parametrize("name", ["502x0b2c1e2_fig3_2_opm.kvn", "cdm_example_section4.kvn", "omm1_st.kvn",
                                  "odmv2-testcase6_abbrev.kvn", "tdm-testcase01b.xml"])
def test_other_messages_fail_at_line_1(vd, fixtures_dir, name):
    text = (fixtures_dir / "ccsds" / name).read_text()
    detail = parse_error(vd, text).detail
    assert (detail.kind, detail.line, detail.section) == ("undefined_keyword", 1, "header")
    assert detail.message == f"TDM header keyword {detail.keyword} at line 1 is not one the standard defines"


# ---------------------------------------------------------------- reader


def test_minimal_message_reads_alike_under_every_terminator(vd):
    text = message()
    tdm = vd.parse_tdm_kvn(text)
    for terminator in ("\r\n", "\n\r", "\r"):
        assert vd.parse_tdm_kvn(text.replace("\n", terminator)) == tdm
    assert vd.parse_tdm_kvn(text.replace("\n", "\r\n").rstrip("\n")) == tdm
    (record,) = tdm.segments[0].data.records
    assert (record.observable, record.unit, record.value) == (
        vd.TdmObservable.range(), vd.TdmUnit("km"), vd.TdmScalar("1.5", 1.5))
    assert tdm.header_fields == [] and tdm.comments == []


def test_comments_keep_their_positions(vd):
    text = (HEADER.replace("CREATION", "COMMENT h\nCREATION") +
            "META_START\nCOMMENT\nCOMMENT   two spaces\nTIME_SYSTEM = UTC\nPARTICIPANT_1 = A\nMETA_STOP\n"
            "DATA_START\nCOMMENT = x\nRANGE = 2020-001T00:00:00 1.5\nDATA_STOP\n")
    tdm = vd.parse_tdm_kvn(text)
    assert tdm.comments == [vd.TdmComment("h", 1)]
    md = tdm.segments[0].metadata
    assert md.comments == [vd.TdmComment("", 0), vd.TdmComment("  two spaces", 0)]
    assert tdm.segments[0].data.comments == [vd.TdmComment("= x", 0)]


@pytest.mark.parametrize(
    "text, kind, line, message_text",
    [
        ("", "missing_keyword", None, "missing TDM CCSDS_TDM_VERS"),
        (HEADER + META, "section", 10, "invalid TDM section at line 10: metadata without data block"),
        (HEADER + META + "DATA_START\n", "section", 11, "invalid TDM section at line 11: unclosed data block"),
        (HEADER + "META_START\n", "section", 5, "invalid TDM section at line 5: unclosed metadata block"),
        (message() + "ORIGINATOR = ME\n", "section", 13, "invalid TDM section at line 13: header field after a segment"),
        (message() + "COMMENT x\n", "section", 13, "invalid TDM section at line 13: comment after a segment"),
        (HEADER + META + "COMMENT x\n", "section", 10, "invalid TDM section at line 10: comment between metadata and data"),
        (HEADER + "DATA_STOP\n", "section", 4, "invalid TDM section at line 4: data stop without data start"),
        (HEADER + "META_START\nMETA_START\n", "section", 5,
         "invalid TDM section at line 5: nested metadata block; the metadata block at line 4 has no META_STOP"),
        # A META_STOP lost (deleted, or glued onto the line before it): the
        # open block's lines hold the fault, not the line that found it.
        (message(meta=META.replace("META_STOP\n", "")), "section", 9,
         "invalid TDM section at line 9: data start without completed metadata; "
         "the metadata block of lines 4-8 has no META_STOP"),
        (message(header=HEADER + "COMMENT=x\n"), "malformed_line", 4, "malformed TDM KVN line 4: COMMENT=x"),
        (message("RANGE 2020-001T00:00:00 1.5\n"), "malformed_line", 11,
         "malformed TDM KVN line 11: RANGE 2020-001T00:00:00 1.5"),
        (message(header=HEADER + "COMMENTS x\n"), "malformed_line", 4, "malformed TDM KVN line 4: COMMENTS x"),
        (message("RANGE = 2020-001T00:00:00\n"), "malformed_record", 11, "malformed TDM data record RANGE at line 11"),
        (message("RANGE =\n"), "empty_value", 11, "TDM keyword RANGE has no value at line 11"),
        (message(meta=META.replace("PATH", "FOO = 1\nPATH")), "undefined_keyword", 8,
         "TDM metadata keyword FOO at line 8 is not one the standard defines"),
        (message(header=HEADER.replace("2.0", "2.0.1")), "invalid_version", 1,
         "TDM version 2.0.1 at line 1 is not in the form x.y"),
        (message(meta=META.replace("MODE", "").replace("PATH", "MODE = SEQUENTIAL\nMODE = SINGLE_DIFF\nPATH")),
         "conflicting_keyword", 9,
         'TDM metadata keyword MODE at line 9 repeats with "SINGLE_DIFF" after "SEQUENTIAL"'),
        (message(meta=META.replace("1,2", "1,3")), "undefined_participant", None,
         "TDM segment 1 gives PATH naming participant 3, which it does not define"),
        (message(meta=META.replace("TIME_SYSTEM = UTC\n", "")), "missing_keyword", 4,
         "missing TDM TIME_SYSTEM in segment 1 (block from line 4); the block ends at line 8"),
        (message(header=HEADER.replace("ORIGINATOR = ME\n", "")), "missing_keyword", 1,
         "missing TDM ORIGINATOR (block from line 1); the block ends at line 2"),
        (HEADER, "no_segments", None, "missing TDM segment; the text ends at line 3"),
        # A text cut inside its header: the block the keyword was lost from
        # runs to the end.
        (HEADER.replace("ORIGINATOR = ME\n", ""), "missing_keyword", 1,
         "missing TDM ORIGINATOR (block from line 1); the block ends at line 2"),
        (message(""), "empty_data_section", None, "TDM segment 1 holds no tracking data record"),
        (message("RANGE = 2020-001T10:00:00 1.5\nRANGE = 2020-001T09:00:00 1.5\n"), "records_out_of_order", None,
         "TDM segment 1 gives RANGE at 2020-001T09:00:00 after a later one"),
        (message("RANGE = 2020-001T00:00:00 1.5\nRANGE = 2020-01-01T00:00:00.000 2.5\n"), "duplicate_record", None,
         "TDM segment 1 repeats RANGE at 2020-01-01T00:00:00.000"),
        (message("RANGE = 2020-001T00:00:00 1.5\nCOMMENT late\n"), "keyword_out_of_order", 12,
         "TDM data comment at line 12 sat after a record; a comment belongs at the beginning of its section per 4.5.2"),
        (message(meta=META.replace("PARTICIPANT_1", "COMMENT c\nPARTICIPANT_1")), "keyword_out_of_order", 6,
         "TDM metadata keyword COMMENT at line 6 is out of the order its table fixes"),
        ("\t" + message(), "non_printable_character", 1,
         "TDM line 1 column 1 holds '\\t', which is not printable ASCII"),
    ],
)
def test_refusals_name_their_kind_line_and_text(vd, text, kind, line, message_text):
    error = parse_error(vd, text)
    assert str(error) == message_text and error.args == (message_text,)
    detail = error.detail
    assert (detail.kind, detail.line, detail.message, str(detail)) == (kind, line, message_text, message_text)


# Two segments of one metadata: a record at an instant the first gave is
# one measurement stated twice. Another number there cannot be chosen
# between and is refused at its line; the same number reads as written.
TWICE = HEADER + META + "DATA_START\nRANGE = 2020-001T00:00:00 1.5\nDATA_STOP\n"


@pytest.mark.parametrize(
    "second, refused",
    [
        (META + "DATA_START\nRANGE = 2020-001T00:00:00 1.5\nDATA_STOP\n", None),
        (META + "DATA_START\nRANGE = 2020-001T00:00:00 1.50\nDATA_STOP\n", None),
        (META + "DATA_START\nRANGE = 2020-001T00:00:01 2.5\nDATA_STOP\n", None),
        (META.replace("1,2", "2,1") + "DATA_START\nRANGE = 2020-001T00:00:00 2.5\nDATA_STOP\n", None),
        # Its fields in another order still state one metadata, and the
        # instant written with more digits is the same instant.
        (META.replace("PARTICIPANT_1 = A\nPARTICIPANT_2 = B\n", "PARTICIPANT_2 = B\nPARTICIPANT_1 = A\n")
         + "DATA_START\nRANGE = 2020-001T00:00:00.000 2.5\nRANGE = 2020-001T00:00:01 9.0\nDATA_STOP\n",
         (20, "RANGE at 2020-001T00:00:00.000 again with another value: 2.5 after 1.5")),
    ],
)
@pytest.mark.parametrize("lenient", [False, True])
def test_segment_restating_an_earlier_one(vd, second, refused, lenient):
    text = TWICE + second
    policy = vd.TdmPolicy.lenient() if lenient else vd.TdmPolicy.strict()
    if refused is None:
        tdm = vd.parse_tdm_kvn_with_policy(text, policy).message
        assert len(tdm.segments) == 2 and vd.parse_tdm_kvn(tdm.to_kvn_string()) == tdm
        return
    line, tail = refused
    error = parse_error(vd, text, policy)
    assert error.detail.line == line and text.splitlines()[line - 1].startswith("RANGE = 2020-001T00:00:00.000")
    assert str(error) == (f"invalid TDM section at line {line}: segment 2 restates segment 1 "
                          f"(the same participants, path, mode and span) and gives {tail}")


def test_lines_of_254_characters_pass_and_255_do_not(vd):
    def with_comment(length):
        return message(data_comments="COMMENT " + "x" * (length - 8) + "\n")

    vd.parse_tdm_kvn(with_comment(254))
    detail = parse_error(vd, with_comment(255)).detail
    assert (detail.kind, detail.line, detail.length, detail.keyword) == ("line_too_long", 11, 255, "COMMENT")
    tdm, (warning,) = vd.parse_tdm_kvn_with_policy(
        with_comment(255), vd.TdmPolicy(long_lines=vd.TdmLeniency.FORGIVE))
    assert warning.message == "TDM line 11 is 255 characters, over the 254 allowed"
    assert len(tdm.segments[0].data.comments[0].text) == 247
    blank = message(data_comments=" " * 300 + "\n")
    assert [w.kind for w in vd.parse_tdm_kvn_with_policy(blank, vd.TdmPolicy.lenient()).warnings] == ["line_too_long"]


def test_non_printable_forgiven_reports_the_first_character_of_each_line(vd):
    text = message(meta=META.replace("PARTICIPANT_1 = A", "PARTICIPANT_1 = A\tB\tC"))
    tdm, warnings = vd.parse_tdm_kvn_with_policy(text, vd.TdmPolicy(non_printable=vd.TdmLeniency.FORGIVE))
    (w,) = warnings
    assert (w.kind, w.line, w.column, w.character, w.keyword) == ("non_printable_character", 6, 18, "\t",
                                                                  "PARTICIPANT_1")
    assert tdm.segments[0].metadata.participants[0].name == "A\tB\tC"


def test_forgiving_policy_keeps_going_with_warnings_in_text_order(vd):
    text = message(
        "RANGE = 2020-001T10:00:00 1.5\nRANGE = 2020-001T09:00:00 1.5\nRANGE = 2020-001T09:30:00 1.5\n"
        "RANGE = 2020-001T09:30:00 1.5\nCOMMENT late\n",
        meta=META.replace("TIME_SYSTEM = UTC\n", "").replace("PATH", "MODE = X\nMODE = X\nPATH"),
        header=HEADER.replace("ORIGINATOR = ME\n", ""),
    ).rstrip("\n")
    tdm, warnings = vd.parse_tdm_kvn_with_policy(text, vd.TdmPolicy.lenient())
    assert [(w.kind, w.line, w.segment, w.keyword) for w in warnings] == [
        ("repeated_keyword", 7, None, "MODE"),
        ("missing_keyword", None, 1, "TIME_SYSTEM"),
        ("keyword_out_of_order", 15, None, "COMMENT"),
        ("records_out_of_order", None, 1, "RANGE"),
        ("records_out_of_order", None, 1, "RANGE"),
        ("duplicate_record", None, 1, "RANGE"),
        ("records_out_of_order", None, 1, "RANGE"),
        ("missing_keyword", None, None, "ORIGINATOR"),
        ("unterminated_final_line", 16, None, None),
    ]
    assert warnings[-2].message == "missing TDM ORIGINATOR"
    assert warnings[3].message == "TDM segment 1 gives RANGE at 2020-001T09:00:00 after a later one"
    data = tdm.segments[0].data
    assert len(data.records) == 4 and data.comments == [vd.TdmComment("late", 4)]
    assert tdm.segments[0].metadata.mode == "X" and tdm.segments[0].metadata.time_system is None
    no_party = message(meta="META_START\nTIME_SYSTEM = UTC\nMETA_STOP\n")
    (w,) = vd.parse_tdm_kvn_with_policy(no_party, vd.TdmPolicy(missing_keywords=vd.TdmLeniency.FORGIVE)).warnings
    assert w.message == "missing TDM PARTICIPANT_n in segment 1"


def test_repeated_keyword_is_a_warning_when_duplicates_are_forgiven(vd):
    text = message(meta=META.replace("PATH", "MODE = X\nMODE = X\nPATH"))
    tdm, (w,) = vd.parse_tdm_kvn_with_policy(text, vd.TdmPolicy(duplicate_records=vd.TdmLeniency.FORGIVE))
    assert w.message == "TDM metadata keyword MODE repeats at line 9 with the same value"
    assert [f.key for f in tdm.segments[0].metadata.fields].count("MODE") == 2
    assert parse_error(vd, text).detail.kind == "repeated_keyword"


@pytest.mark.parametrize(
    "keyword, token, value",
    [
        ("RANGE", "4.94E-324", 5e-324),
        ("RANGE", "+1.5", 1.5),
        ("RANGE", "1234567890.123456", 1234567890.123456),
        ("RANGE", "1.123456789012345E+10", 11234567890.12345),
        ("RANGE", "+0.000", 0.0),
        ("DOPPLER_COUNT", "2147483647", 2147483647.0),
        ("RECEIVE_PHASE_CT_1", "000123", 123.0),
        ("RECEIVE_PHASE_CT_1", "123456789012345678.25", 123456789012345678.25),
        ("ANGLE_2", "-180.0", -180.0),
        ("RHUMIDITY", "100.0", 100.0),
    ],
)
def test_value_tokens_keep_their_text(vd, keyword, token, value):
    (record,) = vd.parse_tdm_kvn(message(f"{keyword} = 2020-001T00:00:00 {token}\n")).segments[0].data.records
    assert (record.value_text, record.value_float) == (token, value)


@pytest.mark.parametrize(
    "keyword, token, kind",
    [
        ("RANGE", "4.9E-324", "out_of_range"),
        ("RANGE", "1.0E-400", "out_of_range"),
        ("RANGE", "1.0E+309", "non_finite"),
        ("RANGE", "-Infinity", "non_finite"),
        ("RANGE", "12345678901.123456", "float_parse"),
        ("RANGE", "42", "float_parse"),
        ("RANGE", ".5", "float_parse"),
        ("RANGE", "12.5E3", "float_parse"),
        ("RANGE", "nan", "float_parse"),
        ("RANGE", "-0.0", "negative_zero"),
        ("RANGE", "-0.0E+00", "negative_zero"),
        ("DOPPLER_COUNT", "2147483648", "out_of_range"),
        ("DOPPLER_COUNT", "12.0", "non_integer"),
        ("DOPPLER_COUNT", "-5", "negative"),
        ("RECEIVE_PHASE_CT_1", "1.0E3", "float_parse"),
        ("TRANSMIT_FREQ_1", "0.0", "not_positive"),
        ("ANGLE_1", "360.0", "out_of_range"),
        ("RHUMIDITY", "100.1", "out_of_range"),
        ("TEMPERATURE", "0.0", "not_positive"),
        ("FOO", "1.5", "unknown_keyword"),
        ("TRANSMIT_FREQ", "1.5", "unknown_keyword"),
        ("TRANSMIT_FREQ_RATE", "1.5", "invalid_index"),
        ("RECEIVE_FREQ_6", "1.5", "invalid_index"),
    ],
)
def test_value_tokens_refused_by_kind(vd, keyword, token, kind):
    detail = record_error(vd, keyword, token).detail
    # The record's line, where the value stands.
    assert (detail.kind, detail.keyword, detail.input_error_kind_name, detail.line) == (
        "invalid_field", keyword, kind, 11)
    assert detail.input_error_kind == getattr(vd.TdmInputErrorKind, kind.upper())
    assert detail.input_error_kind is not getattr(vd.TdmInputErrorKind, kind.upper())


def test_bracketed_unit_is_refused(vd):
    detail = record_error(vd, "RANGE", "1.5 [km]").detail
    assert (detail.kind, detail.input_error_kind_name) == ("invalid_field", "unexpected_unit")


@pytest.mark.parametrize(
    "epoch, time_system, reads",
    [
        ("2020-366T00:00:00", "UTC", True),
        ("2021-366T00:00:00", "UTC", False),
        ("2024-02-29T23:59:59.9999999", "UTC", True),
        ("2023-02-29T00:00:00", "UTC", False),
        ("2020-01-01T00:00:00." + "1" * 38, "UTC", True),
        ("2020-01-01T00:00:00." + "1" * 39, "UTC", False),
        ("2016-12-31T23:59:60.5", "UTC", True),
        ("2016-12-31T12:00:60", "UTC", False),
        ("2016-12-31T23:59:60", "TAI", False),
        ("2016-12-31T02:59:60", "GLONASS", True),
        ("2016-12-31T23:59:60", "glonass", False),
        ("2020-01-01T00:00:00Z", "utc", True),
        ("2020-01-01T00:00:00Z", "TAI", False),
        ("2020-01-01T00:00", "UTC", False),
        ("2020-01-01T00:00:00.", "UTC", False),
    ],
)
def test_time_tags(vd, epoch, time_system, reads):
    text = message(f"RANGE = {epoch} 1.5\n", meta=META.replace("= UTC", "= " + time_system))
    if reads:
        assert vd.parse_tdm_kvn(text).segments[0].data.records[0].epoch == epoch
    else:
        detail = parse_error(vd, text).detail
        assert (detail.kind, detail.keyword, detail.text, detail.line) == ("malformed_epoch", "RANGE", epoch, 11)


def test_fraction_digits_compare_exactly(vd):
    base = "RANGE = 2020-01-01T00:00:00.5 1.5\nRANGE = 2020-001T00:00:00.50000000000000000000000000000000000000 1.5\n"
    assert parse_error(vd, message(base.replace(".5000", ".5"))).detail.kind == "duplicate_record"
    later = "RANGE = 2020-01-01T00:00:00." + "0" * 37 + "1 1.5\nRANGE = 2020-001T00:00:00 2.5\n"
    assert parse_error(vd, message(later)).detail.kind == "records_out_of_order"
    leap = "RANGE = 2016-12-31T23:59:60 1.5\nRANGE = 2016-12-31T23:59:59 1.5\nANGLE_1 = 2016-12-31T00:00:00 1.0\n"
    assert parse_error(vd, message(leap)).detail.epoch == "2016-12-31T23:59:59"


def test_text_must_be_str(vd):
    with pytest.raises(TypeError, match="argument 'text'"):
        vd.parse_tdm_kvn(message().encode())
    with pytest.raises(UnicodeEncodeError):
        vd.parse_tdm_kvn(message() + "COMMENT \ud800\n")
    with pytest.raises(TypeError, match="argument 'policy'"):
        vd.parse_tdm_kvn_with_policy(message(), vd.TdmLeniency.STRICT)


# ---------------------------------------------------------------- results, warnings, details


def test_parse_result_is_a_read_only_pair_of_copies(vd):
    result = vd.parse_tdm_kvn_with_policy(message())
    assert repr(result) == "TdmParseResult(segments=1, warnings=0)" and len(result) == 2
    assert result[0] == result.message == result.tdm == result.value == vd.parse_tdm_kvn(message())
    first, second = result.tdm, result.tdm
    first.version = "9.9"
    assert first is not second and second.version == "2.0" == result.message.version
    for index in (2, -1, -2):
        with pytest.raises(IndexError, match="^index out of range$"):
            result[index]
    with pytest.raises(TypeError, match="argument 'idx'"):
        result["0"]
    with pytest.raises(TypeError, match="No constructor defined for TdmParseResult"):
        vd.TdmParseResult()


def test_warning_and_detail_values(vd):
    text = message(meta=META.replace("PATH", "MODE = X\nMODE = X\nPATH"))
    forgiving = vd.TdmPolicy(duplicate_records=vd.TdmLeniency.FORGIVE)
    (w1,) = vd.parse_tdm_kvn_with_policy(text, forgiving).warnings
    (w2,) = vd.parse_tdm_kvn_with_policy(text, forgiving).warnings
    assert w1 == w2 and w1 != "x"
    assert (w1.kind, w1.line, w1.keyword, w1.section, w1.column, w1.epoch) == (
        "repeated_keyword", 9, "MODE", "metadata", None, None)
    assert repr(w1) == ('TdmWarning(kind="repeated_keyword", message="TDM metadata keyword MODE repeats at line 9 '
                        'with the same value")')
    with pytest.raises(TypeError):
        hash(w1)
    detail = parse_error(vd, message(meta=META.replace("PATH", 'MODE = "a\\\nMODE = b\nPATH'))).detail
    assert (detail.first, detail.second) == ('"a\\', "b")
    assert repr(detail).startswith('TdmErrorDetail(kind="conflicting_keyword", message="TDM metadata keyword MODE '
                                   'at line 9 repeats with \\"b\\" after \\"\\\\\\"a\\\\\\\\\\"')
    assert vd.TdmParseError("x").detail is None


def test_input_error_kind_members(vd):
    k = vd.TdmInputErrorKind
    assert (int(k.DECIMAL_MISMATCH), k.UNKNOWN, k.MISSING) == (12, 13, 0)
    assert (k.FLOAT_PARSE.kind, repr(k.NOT_POSITIVE)) == ("float_parse", "TdmInputErrorKind.NOT_POSITIVE")
    with pytest.raises(TypeError):
        hash(k.MISSING)
    with pytest.raises(TypeError):
        k()


# ---------------------------------------------------------------- policies


def test_policies(vd):
    L, P = vd.TdmLeniency, vd.TdmPolicy
    assert P() == P.strict() == P.default() != P.lenient()
    p = P(long_lines=L.FORGIVE)
    assert p.long_lines == L.FORGIVE and p.non_printable == L.STRICT == 0
    q = p.with_keyword_order(L.Forgive)
    assert p.keyword_order == L.STRICT and q.keyword_order == L.FORGIVE and q != p
    assert repr(P()) == ("TdmPolicy(non_printable=\"STRICT\", missing_keywords=\"STRICT\", long_lines=\"STRICT\", "
                         "empty_data_sections=\"STRICT\", record_order=\"STRICT\", duplicate_records=\"STRICT\", "
                         "keyword_order=\"STRICT\", final_terminator=\"STRICT\")")
    assert (L.FORGIVE.name, L.STRICT.value, int(L.FORGIVE), repr(L.Forgive)) == (
        "FORGIVE", "strict", 1, "TdmLeniency.FORGIVE")
    assert L.STRICT != "STRICT" and L.Forgive == L.FORGIVE == 1
    with pytest.raises(TypeError, match="argument 'non_printable'"):
        P(non_printable=1)
    with pytest.raises(TypeError, match="argument 'leniency'"):
        p.with_long_lines(None)
    with pytest.raises(TypeError):
        P(L.STRICT)
    with pytest.raises(TypeError):
        hash(P())
    with pytest.raises(TypeError):
        L()


# ---------------------------------------------------------------- model classes


def test_fields_and_comments(vd):
    f = vd.TdmField("K", "a\tb")
    assert repr(f) == 'TdmField(key="K", value="a\\tb")'
    assert f == vd.TdmField("K", "a\tb") and f != vd.TdmField("K", "x") and f != ("K", "a\tb")
    c = vd.TdmComment('say "hi"', 3)
    assert repr(c) == 'TdmComment(text="say \\"hi\\"", before_record=3)'
    assert repr(vd.TdmComment("\u0301\u00e9'")) == 'TdmComment(text="\\u{301}\u00e9\'", before_record=0)'
    c.before_record = 4
    assert c.before_record == 4
    with pytest.raises(OverflowError):
        c.before_record = -1
    with pytest.raises(OverflowError):
        vd.TdmComment("x", -1)
    for obj, name in ((f, "key"), (c, "text")):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(obj, name)
    with pytest.raises(TypeError):
        hash(f)
    with pytest.raises(TypeError):
        f < f


def test_observables_and_units(vd):
    O, U = vd.TdmObservable, vd.TdmUnit
    assert O.receive_freq() == O.receive_freq(None) != O.receive_freq(3)
    assert repr(O.receive_freq(3)) == repr(O.receive_freq()) == 'TdmObservable(kind="receive_freq")'
    assert (O.receive_freq(0).participant, O.receive_freq(1) == O.transmit_freq(1)) == (0, False)
    other = O.other("RANGE")
    assert other != O.range() and (other.kind, other.other_name, repr(other)) == (
        "other", "RANGE", 'TdmObservable.other("RANGE")')
    assert (O.range().participant, O.range().other_name) == (None, None)
    for bad in (256, -1):
        with pytest.raises(OverflowError):
            O.receive_freq(bad)
    with pytest.raises(TypeError, match="argument 'participant'"):
        O.receive_freq("1")
    with pytest.raises(TypeError):
        O()
    assert U("km") == U("km") != U("KM")
    assert (U("KM").label, U(" km").label, repr(U(""))) == ("KM", " km", 'TdmUnit("")')
    with pytest.raises(TypeError):
        hash(U("km"))


def test_scalars_and_records(vd):
    S = vd.TdmScalar
    assert repr(S("1.50", 1.5)) == 'TdmScalar(text="1.50", value=1.5)'
    assert [repr(S("t", v)).split("value=")[1] for v in (3.0, 1e-7, 1e21, -0.0, float("nan"), float("-inf"))] == [
        "3)", "0.0000001)", "1" + "0" * 21 + ")", "-0)", "NaN)", "-inf)"]
    assert S("1.0", 1.0) != S("1.00", 1.0) and S("0.0", 0.0) == S("0.0", -0.0)
    nan = S("NaN", float("nan"))
    assert nan != nan
    record = vd.TdmDataRecord(vd.TdmObservable.range(), "RANGE", "2020-001T00:00:00", S("1.5", 1.5), vd.TdmUnit("km"))
    assert repr(record) == 'TdmDataRecord(keyword="RANGE", epoch="2020-001T00:00:00", value_text="1.5")'
    assert (record.value_text, record.value_float) == (record.value.text, record.value.value)
    with pytest.raises(AttributeError):
        record.keyword = "X"
    with pytest.raises(TypeError, match="argument 'unit'"):
        vd.TdmDataRecord(vd.TdmObservable.range(), "RANGE", "e", S("1.5", 1.5), "km")


def records(vd, *names):
    return [vd.TdmDataRecord(vd.TdmObservable.range(), n, "2020-001T00:00:00", vd.TdmScalar("1.5", 1.5),
                             vd.TdmUnit("km")) for n in names]


def test_data_section_edits_shift_comments(vd):
    a, b, c, x = records(vd, "A", "B", "C", "X")
    d = vd.TdmDataSection([a, b, c], ["zero", ("one", 1), vd.TdmComment("three", 3)])
    d.insert_record(1, x)
    assert [r.keyword for r in d.records] == ["A", "X", "B", "C"]
    assert [c.before_record for c in d.comments] == [0, 1, 4]
    d = vd.TdmDataSection([a, b, c], [("p", 0), ("q", 2), ("r", 3)])
    assert d.remove_record(1) == b
    assert [c.before_record for c in d.comments] == [0, 1, 2]
    d = vd.TdmDataSection([a, b, c], [("p", 0), ("q", 2), ("r", 3)])
    d.remove_record(2)
    assert [c.before_record for c in d.comments] == [0, 2, 2]
    d.add_record(x)
    assert [c.before_record for c in d.comments] == [0, 2, 2] and len(d.records) == 3
    empty = vd.TdmDataSection([])
    with pytest.raises(IndexError, match="^record remove index out of range$"):
        empty.remove_record(0)
    with pytest.raises(IndexError, match="^record insert index out of range$"):
        empty.insert_record(1, a)
    with pytest.raises(OverflowError):
        empty.insert_record(-1, a)
    empty.insert_record(0, a)
    empty.records = []
    assert repr(empty) == "TdmDataSection(records=0, comments=0)"
    for bad in ("AB", None):
        with pytest.raises(TypeError, match="argument 'records'"):
            vd.TdmDataSection(bad)
    with pytest.raises(TypeError, match=r"^comments must contain TdmComment, str, or \(text, before_record\) entries$"):
        vd.TdmDataSection([], [("x", -1)])
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del empty.comments


def test_re_entrant_assignment_is_refused(vd):
    d = vd.TdmDataSection([], ["a"])

    def reader():
        yield d.comments[0]

    with pytest.raises(RuntimeError):
        d.comments = reader()
    assert d.comments == [vd.TdmComment("a", 0)]


def test_message_and_segment_hand_out_copies(vd):
    tdm = vd.parse_tdm_kvn(message())
    segment = tdm.segments[0]
    assert segment is not tdm.segments[0] and segment == tdm.segments[0]
    assert repr(segment) == "TdmSegment(records=1, fields=4)"
    segment.data = vd.TdmDataSection([])
    assert len(tdm.segments[0].data.records) == 1
    tdm.set_segment(0, segment)
    assert len(tdm.segments[0].data.records) == 0
    with pytest.raises(IndexError, match="^segment index out of range$"):
        tdm.replace_segment(1, segment)
    with pytest.raises(OverflowError):
        tdm.set_segment(-1, segment)
    md = segment.metadata
    built = vd.TdmSegment(md, vd.TdmDataSection([]))
    assert built.metadata == md and repr(md) == "TdmMetadata(participants=2, fields=4, comments=0)"
    assert md.get_last("time_system") is None and md.get_last("TIME_SYSTEM") == "UTC"
    assert md.fields[0] == vd.TdmField("TIME_SYSTEM", "UTC")
    assert (md.paths[0], repr(md.paths[0])) == (vd.TdmPath("PATH", [1, 2]), 'TdmPath(key="PATH", participants=[1, 2])')
    assert md.participants[1] == vd.TdmParticipant(2, "B")
    assert vd.TdmPath("PATH", [1, 2]) != vd.TdmPath("PATH_1", [1, 2], 1)
    with pytest.raises(TypeError, match="argument 'participants'"):
        vd.TdmPath("PATH", "12")
    with pytest.raises(OverflowError):
        vd.TdmParticipant(256, "x")
    assert md != vd.TdmPath("PATH", [1])
    with pytest.raises(TypeError):
        md < md


def test_message_construction(vd):
    tdm = vd.Tdm("2.0", [])
    assert repr(tdm) == 'Tdm(version="2.0", segments=0, comments=0)'
    tdm = vd.Tdm("\t", [], comments=["a", ("b", 3), vd.TdmComment("c", 0)], header_fields=[vd.TdmField("K", "V")])
    assert [(c.text, c.before_record) for c in tdm.comments] == [("a", 1), ("b", 3), ("c", 0)]
    assert repr(tdm).startswith('Tdm(version="\\t"')
    tdm.comments = None
    assert tdm.comments == []
    for name in ("header_fields", "segments"):
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            setattr(tdm, name, None)
    with pytest.raises(TypeError, match="argument 'header_fields'"):
        vd.Tdm("2.0", [], header_fields=[("K", "V")])
    with pytest.raises(TypeError, match="argument 'segments'"):
        vd.Tdm("2.0", "ab")
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del tdm.version
    parsed = vd.parse_tdm_kvn(message())
    assert parsed != message() and parsed == vd.Tdm(
        "2.0", parsed.segments, creation_date="2020-001T00:00:00", originator="ME")
    with pytest.raises(TypeError):
        hash(parsed)


def test_metadata_views(vd):
    md = vd.parse_tdm_kvn(message(meta=META.replace(
        "PATH = 1,2", "MODE = M\nPATH = 1,2\nTIMETAG_REF = RECEIVE\nRANGE_UNITS = s")))
    md = md.segments[0].metadata
    assert (md.mode, md.timetag_ref, md.time_system, md.range_units) == ("M", "RECEIVE", "UTC", vd.TdmUnit("s"))
    with pytest.raises(AttributeError):
        md.participants = []


@pytest.mark.parametrize("old, new", [
    ("CREATION_DATE = 2007-183T23:04:11.014\n", "CREATION_DATE = 2007-183T23:04:11.014ORIGINATOR = JPL\n"),
    ("CREATION_DATE = 2007-183T23:04:11.014", "CREATION_DATE = 2007-383T23:04:11.014"),
    # A comment with the next line glued on.
    ("CREATION_DATE = 2007-183T23:04:11.014\n", "COMMENT from the stationCREATION_DATE = 2007-183T23:04:11.014\n"),
])
def test_header_value_not_of_its_keyword_type(vd, source, old, new):
    assert old in source
    with pytest.raises(vd.TdmParseError) as raised:
        vd.parse_tdm_kvn(source.replace(old, new, 1))
    assert str(raised.value) == "malformed TDM KVN line 3: " + new.strip()


# The metadata numbers (delays, offsets, moduli, corrections) are kept as
# written, so only the check of their type sees a line glued onto them or
# text run on past their number.
@pytest.mark.parametrize("key, damage", [
    ("FREQ_OFFSET", " 12.5"),
    ("RANGE_MODULUS", "RANGE_UNITS = RU"),
    ("TRANSMIT_DELAY_1", "RECEIVE_DELAY_1 = 7.7e-05"),
    ("RECEIVE_DELAY_1", " s"),
    ("INTEGRATION_INTERVAL", "x"),
    ("CORRECTION_RANGE", "CORRECTIONS_APPLIED = YES"),
])
def test_metadata_number_not_a_number(vd, key, damage):
    lines = message(meta=META.replace("PATH = 1,2\n", f"PATH = 1,2\n{key} = 12.0\n")).splitlines()
    at = next(i for i, line in enumerate(lines) if line.startswith(key))
    assert vd.parse_tdm_kvn("\n".join(lines) + "\n").segments
    lines[at] += damage
    with pytest.raises(vd.TdmParseError) as raised:
        vd.parse_tdm_kvn("\n".join(lines) + "\n")
    assert str(raised.value) == f"malformed TDM KVN line {at + 1}: {lines[at]}"
