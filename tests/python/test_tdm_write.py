"""CCSDS Tracking Data Messages written as canonical keyword-value text
under strict or per-axis lenient write policies, and TDM metadata blocks
built and edited from Python, each edit validated whole."""

import pytest

TDM_KVN = "ccsds/tdm-testcase01b.kvn"

HEADER = "CCSDS_TDM_VERS = 2.0\nCREATION_DATE = 2020-001T00:00:00\nORIGINATOR = ME\n"
META = "META_START\nTIME_SYSTEM = UTC\nPARTICIPANT_1 = A\nPARTICIPANT_2 = B\nPATH = 1,2\nMETA_STOP\n"
CANONICAL = HEADER + META + "DATA_START\nRANGE = 2020-001T00:00:00 1.5\nDATA_STOP\n"


@pytest.fixture
def tdm(vd):
    return vd.parse_tdm_kvn(CANONICAL)


@pytest.fixture(scope="module")
def source(fixtures_dir):
    return (fixtures_dir / TDM_KVN).read_text()


def forgive(vd, *axes):
    return vd.TdmWritePolicy(**{axis: vd.TdmLeniency.FORGIVE for axis in axes})


def write_error(vd, message, policy=None):
    with pytest.raises(vd.TdmWriteError) as info:
        if policy is None:
            message.to_kvn_string()
        else:
            message.to_kvn_string_with_policy(policy)
    return info.value


def record(vd, epoch="2020-001T00:00:00", text="1.5", value=1.5, keyword="RANGE"):
    return vd.TdmDataRecord(vd.TdmObservable.range(), keyword, epoch, vd.TdmScalar(text, value), vd.TdmUnit("km"))


def with_records(vd, tdm, records, comments=None):
    segment = tdm.segments[0]
    segment.data = vd.TdmDataSection(records, comments)
    tdm.set_segment(0, segment)
    return tdm


# ---------------------------------------------------------------- real data


@pytest.mark.parametrize("text, value, writes", [("1.5", 1.5, True), ("2.5", 2.5, False)])
def test_segment_restating_an_earlier_one_with_another_value_is_not_written(vd, text, value, writes):
    tdm = vd.parse_tdm_kvn(CANONICAL)
    segment = tdm.segments[0]
    segment.data = vd.TdmDataSection([record(vd, text=text, value=value)])
    tdm.segments = [tdm.segments[0], segment]
    if writes:
        assert vd.parse_tdm_kvn(tdm.to_kvn_string()) == tdm
        return
    assert str(write_error(vd, tdm)) == (
        "TDM RANGE cannot be written: segment 2 restates segment 1 (the same participants, path, mode and span) "
        "and gives RANGE at 2020-001T00:00:00 again with another value: 2.5 after 1.5")


def test_fixture_writes_canonically_and_reads_back(vd, source):
    tdm = vd.parse_tdm_kvn(source)
    text = tdm.to_kvn_string()
    assert (text.count("\n"), len(text.encode())) == (344, 16263)
    assert text == tdm.to_kvn() == vd.encode_tdm_kvn(tdm) == vd.encode_tdm_kvn_with_policy(tdm).text
    result = tdm.to_kvn_string_with_policy(vd.TdmWritePolicy.strict())
    assert (result.text, result.departures) == (text, [])
    again = vd.parse_tdm_kvn(text)
    assert again == tdm and again.to_kvn_string() == text
    lenient = tdm.to_kvn_with_policy(vd.TdmWritePolicy.lenient())
    assert lenient.text == text[:-1] and len(lenient.text.encode()) == 16262
    assert [d.message for d in lenient.departures] == ["TDM is written with no terminator on its last line"]
    assert repr(lenient) == "TdmWriteResult(bytes=16262, departures=1)"


def test_fixture_with_a_repeated_mode(vd, source):
    lines = source.split("\n")
    lines.insert(10, "MODE = SEQUENTIAL")
    forgiving = vd.TdmPolicy(duplicate_records=vd.TdmLeniency.FORGIVE)
    tdm, (warning,) = vd.parse_tdm_kvn_with_policy("\n".join(lines), forgiving)
    assert warning.kind == "repeated_keyword"
    error = write_error(vd, tdm)
    assert str(error) == "TDM metadata writes MODE twice with the same value"
    assert (error.detail.kind, error.detail.line, error.detail.section) == ("repeated_keyword", None, "metadata")
    (departure,) = tdm.to_kvn_string_with_policy(forgive(vd, "repeated_keywords")).departures
    assert (departure.kind, departure.keyword, departure.section) == ("repeated_keyword", "MODE", "metadata")


def test_fixture_metadata_edits(vd, source):
    md = vd.parse_tdm_kvn(source).segments[0].metadata
    assert md.fields[-1].key == "TRANSMIT_BAND"
    before = md.fields
    with pytest.raises(vd.TdmValidationError, match="^TDM metadata writes START_TIME out of the order its table"):
        md.set_field("START_TIME", "2007-075T00:00:00")
    assert md.fields == before
    md.insert_field(1, vd.TdmField("START_TIME", "2007-075T00:00:00"))
    assert [f.key for f in md.fields[:3]] == ["TIME_SYSTEM", "START_TIME", "PARTICIPANT_1"]
    md.range_units = vd.TdmUnit("s")
    assert (md.fields[-1], md.range_units) == (vd.TdmField("RANGE_UNITS", "s"), vd.TdmUnit("s"))
    with pytest.raises(vd.TdmValidationError) as info:
        md.range_units = vd.TdmUnit("Hz")
    assert info.value.detail.input_error_kind == vd.TdmInputErrorKind.UNIT_MISMATCH
    assert md.range_units == vd.TdmUnit("s")


# ---------------------------------------------------------------- writer


def test_built_message_without_optional_parts(vd, tdm):
    tdm.originator = None
    assert str(write_error(vd, tdm)) == "missing TDM ORIGINATOR"
    result = tdm.to_kvn_string_with_policy(forgive(vd, "missing_keywords"))
    assert "ORIGINATOR" not in result.text
    assert [(d.kind, d.keyword, d.segment, d.message) for d in result.departures] == [
        ("missing_keyword", "ORIGINATOR", None, "TDM written without ORIGINATOR")]
    segment = tdm.segments[0]
    segment.metadata = vd.TdmMetadata.from_raw_with_policy(
        [("PARTICIPANT_1", "A")], policy=forgive(vd, "missing_keywords")).metadata
    tdm.set_segment(0, segment)
    departures = tdm.to_kvn_string_with_policy(forgive(vd, "missing_keywords")).departures
    assert [d.message for d in departures] == ["TDM written without ORIGINATOR",
                                               "TDM segment 1 is written without TIME_SYSTEM"]


def test_empty_unordered_and_duplicate_records(vd, tdm):
    empty = with_records(vd, tdm, [], ["note"])
    assert str(write_error(vd, empty)) == "TDM segment 1 holds no tracking data record"
    result = empty.to_kvn_string_with_policy(forgive(vd, "empty_data_sections"))
    assert "DATA_START\nCOMMENT note\nDATA_STOP\n" in result.text
    assert [(d.kind, d.segment) for d in result.departures] == [("empty_data_section", 1)]
    rows = [record(vd, "2020-001T10:00:00"), record(vd, "2020-001T09:00:00"), record(vd, "2020-001T09:00:00")]
    unordered = with_records(vd, tdm, rows)
    assert str(write_error(vd, unordered)) == "TDM segment 1 gives RANGE at 2020-001T09:00:00 after a later one"
    departures = unordered.to_kvn_string_with_policy(forgive(vd, "record_order", "duplicate_records")).departures
    assert [d.message for d in departures] == [
        "TDM segment 1 writes RANGE at 2020-001T09:00:00 after a later one",
        "TDM segment 1 writes RANGE at 2020-001T09:00:00 twice",
        "TDM segment 1 writes RANGE at 2020-001T09:00:00 after a later one",
    ]


@pytest.mark.parametrize(
    "text, value, kind",
    [
        ("1.5", 1.5000000000000002, "decimal_mismatch"),
        ("0.0", -0.0, "decimal_mismatch"),
        ("NaN", float("nan"), "non_finite"),
        ("1.5", float("inf"), "non_finite"),
        ("15", 15.0, "float_parse"),
    ],
)
def test_record_values_must_read_back_bit_for_bit(vd, tdm, text, value, kind):
    detail = write_error(vd, with_records(vd, tdm, [record(vd, text=text, value=value)])).detail
    assert (detail.kind, detail.keyword, detail.input_error_kind_name, detail.line) == (
        "invalid_field", "RANGE", kind, None)


def test_record_consistency_with_its_keyword(vd, tdm):
    kept = with_records(vd, tdm, [record(vd, text="1.50", value=1.5)])
    assert "RANGE = 2020-001T00:00:00 1.50\n" in kept.to_kvn_string()
    wrong_unit = vd.TdmDataRecord(vd.TdmObservable.range(), "RANGE", "2020-001T00:00:00", vd.TdmScalar("1.5", 1.5),
                                  vd.TdmUnit("s"))
    wrong_observable = vd.TdmDataRecord(vd.TdmObservable.angle1(), "RANGE", "2020-001T00:00:00",
                                        vd.TdmScalar("1.5", 1.5), vd.TdmUnit("km"))
    for bad, kind in ((wrong_unit, "unit_mismatch"), (wrong_observable, "unknown_keyword")):
        assert write_error(vd, with_records(vd, tdm, [bad])).detail.input_error_kind_name == kind
    detail = write_error(vd, with_records(vd, tdm, [record(vd, epoch="2020-001 00:00:00")])).detail
    assert str(detail.message) == "TDM record RANGE has the timetag 2020-001 00:00:00, which is not a form 4.3.9 defines"


def test_long_and_non_printable_lines(vd, tdm):
    long = with_records(vd, tdm, [record(vd)], ["x" * 247])
    error = write_error(vd, long)
    assert str(error) == "the TDM COMMENT line is 255 characters, over the 254 allowed"
    (d,) = long.to_kvn_string_with_policy(forgive(vd, "long_lines")).departures
    assert (d.kind, d.keyword, d.length) == ("line_too_long", "COMMENT", 255)
    assert d.message == "TDM COMMENT is written as 255 characters, over the 254 allowed"
    with_records(vd, tdm, [record(vd)], ["x" * 246]).to_kvn_string()
    tabbed = with_records(vd, tdm, [record(vd)], ["\t" + "x" * 246])
    assert str(write_error(vd, tabbed)) == ("the TDM COMMENT line holds '\\t' at column 9, which is not printable "
                                           "ASCII")
    departures = tabbed.to_kvn_string_with_policy(forgive(vd, "long_lines", "non_printable")).departures
    assert [(d.kind, d.character) for d in departures] == [("non_printable_character", "\t"),
                                                           ("line_too_long", None)]
    assert departures[0].message == "TDM COMMENT is written with '\\t', which is not printable ASCII"


def test_comment_positions(vd, tdm):
    tdm.comments = [vd.TdmComment("after version", 1)]
    assert tdm.to_kvn_string().startswith("CCSDS_TDM_VERS = 2.0\nCOMMENT after version\nCREATION_DATE")
    tdm.comments = [vd.TdmComment("", 2)]
    assert str(write_error(vd, tdm)) == "TDM header writes COMMENT out of the order its table fixes"
    text = tdm.to_kvn_string_with_policy(forgive(vd, "keyword_order")).text
    assert "CREATION_DATE = 2020-001T00:00:00\nCOMMENT\nORIGINATOR" in text
    tdm.comments = []
    late = with_records(vd, tdm, [record(vd, "2020-001T00:00:00"), record(vd, "2020-001T00:00:01")], [("late", 1)])
    message = "TDM data writes a comment after a record; a comment belongs at the beginning of its section per 4.5.2"
    assert str(write_error(vd, late)) == message
    result = late.to_kvn_string_with_policy(forgive(vd, "keyword_order"))
    assert "00:00:00 1.5\nCOMMENT late\nRANGE = 2020-001T00:00:01" in result.text
    assert [d.message for d in result.departures] == [message]
    for comments, reason in (([("a", 3)], "comment position is out of bounds"),
                             ([("a", 1), ("b", 0)], "comment order cannot be emitted unchanged")):
        bad = with_records(vd, tdm, [record(vd)], comments)
        detail = write_error(vd, bad, vd.TdmWritePolicy.lenient()).detail
        assert (detail.kind, detail.keyword, detail.reason) == ("unwritable", "COMMENT", reason)


@pytest.mark.parametrize(
    "field, kind, text",
    [
        (("ORIGINATOR", "ME"), "repeated_keyword", "TDM header writes ORIGINATOR twice with the same value"),
        (("ORIGINATOR", "YOU"), "conflicting_keyword",
         'TDM header keyword ORIGINATOR carries both "ME" and "YOU"'),
        (("MODE", "X"), "unwritable", "TDM MODE cannot be written: table 3-2 does not define it for a header"),
    ],
)
def test_header_fields(vd, tdm, field, kind, text):
    tdm.header_fields = [vd.TdmField(*field)]
    assert str(write_error(vd, tdm)) == text
    if kind == "repeated_keyword":
        result = tdm.to_kvn_string_with_policy(forgive(vd, "repeated_keywords"))
        assert result.text.count("ORIGINATOR = ME\n") == 2 and len(result.departures) == 1
        tdm.message_id = "ID"
        kinds = [d.kind for d in tdm.to_kvn_string_with_policy(forgive(vd, "repeated_keywords",
                                                                       "keyword_order")).departures]
        assert kinds == ["keyword_out_of_order", "repeated_keyword"]
    if kind == "conflicting_keyword":
        write_error(vd, tdm, vd.TdmWritePolicy.lenient())


@pytest.mark.parametrize(
    "attribute, value, text",
    [
        ("creation_date", "", "TDM keyword CREATION_DATE has no value"),
        ("originator", "JPL ", "TDM ORIGINATOR cannot be written: whitespace around the value, which 4.2.8 and "
                               "4.2.9 drop on the way back"),
        ("message_id", "a\nb", "TDM MESSAGE_ID cannot be written: a line terminator, which would write a second "
                               "line"),
        ("version", "", "missing TDM CCSDS_TDM_VERS"),
        ("version", "2", "TDM version 2 is not in the form x.y"),
    ],
)
def test_header_values_are_checked_under_every_policy(vd, tdm, attribute, value, text):
    setattr(tdm, attribute, value)
    for policy in (vd.TdmWritePolicy.strict(), vd.TdmWritePolicy.lenient()):
        assert str(write_error(vd, tdm, policy)) == text


def test_writer_refuses_without_segments_and_leaves_the_message(vd, tdm):
    assert str(write_error(vd, vd.Tdm("2.0", [], creation_date="x", originator="y"))) == "missing TDM segment"
    before = vd.parse_tdm_kvn(CANONICAL)
    tdm.to_kvn_string_with_policy(vd.TdmWritePolicy.lenient())
    assert tdm == before
    assert isinstance(write_error(vd, vd.Tdm("2.0", [])), vd.TdmParseError)


def test_encode_arguments(vd, tdm):
    with pytest.raises(TypeError, match="argument 'tdm'"):
        vd.encode_tdm_kvn(CANONICAL)
    with pytest.raises(TypeError, match="argument 'policy'"):
        vd.encode_tdm_kvn_with_policy(tdm, vd.TdmPolicy())
    with pytest.raises(TypeError, match="argument 'policy'"):
        tdm.to_kvn_string_with_policy(None)
    text, departures = vd.encode_tdm_kvn_with_policy(tdm, None)
    assert (text, departures) == (CANONICAL, [])
    result = vd.encode_tdm_kvn_with_policy(tdm)
    for index in (2, -1, -2):
        with pytest.raises(IndexError, match="^index out of range$"):
            result[index]
    assert result.value == result[0] == CANONICAL
    with pytest.raises(TypeError, match="No constructor defined for TdmWriteResult"):
        vd.TdmWriteResult()


def test_write_policy(vd):
    W, L = vd.TdmWritePolicy, vd.TdmLeniency
    assert W() == W.strict() == W.default() != W.lenient()
    assert W.lenient().as_read() == vd.TdmPolicy.lenient()
    assert W(repeated_keywords=L.FORGIVE).as_read() == vd.TdmPolicy.strict()
    p = W().with_repeated_keywords(L.FORGIVE)
    assert p.repeated_keywords == L.FORGIVE and W().repeated_keywords == L.STRICT
    assert repr(W.lenient()).count('"FORGIVE"') == 9 and repr(W.lenient()).endswith('repeated_keywords="FORGIVE")')
    assert W() != vd.TdmPolicy()
    with pytest.raises(TypeError, match="argument 'leniency'"):
        p.with_long_lines(None)


# ---------------------------------------------------------------- metadata


def test_metadata_construction(vd):
    md = vd.TdmMetadata([("TIME_SYSTEM", "UTC"), ("PARTICIPANT_1", "DSS-26")], ["note"])
    assert md.comments == [vd.TdmComment("note", 0)]
    assert (md.participants, md.paths, md.mode, md.time_system, md.range_units) == (
        [vd.TdmParticipant(1, "DSS-26")], [], None, "UTC", vd.TdmUnit("km"))
    assert repr(md) == "TdmMetadata(participants=1, fields=2, comments=1)"
    assert vd.TdmMetadata.from_raw(md.fields, md.comments) == md
    result = vd.TdmMetadata.from_raw_with_policy(md.fields)
    built, departures = result
    assert departures == [] and built == vd.TdmMetadata.from_raw(md.fields)
    assert repr(result) == "TdmMetadataResult(fields=2, departures=0)" and len(result) == 2
    for index in (2, -1):
        with pytest.raises(IndexError, match="^index out of range$"):
            result[index]
    with pytest.raises(TypeError, match=r"^fields must contain TdmField instances or \(key, value\) pairs$"):
        vd.TdmMetadata(["TIME_SYSTEM"])
    with pytest.raises(TypeError, match=r"^fields must contain TdmField instances or \(key, value\) pairs$"):
        vd.TdmMetadata([("A", "B", "C")])
    with pytest.raises(TypeError, match=r"^comments must contain TdmComment"):
        vd.TdmMetadata([], [["a", 1]])
    with pytest.raises(vd.TdmValidationError) as info:
        vd.TdmMetadata([("TIME_SYSTEM", "UTC")])
    assert str(info.value) == "missing TDM PARTICIPANT_n in segment 1"
    assert isinstance(info.value, vd.TdmParseError) and info.value.detail.segment == 1


@pytest.fixture
def md(vd):
    return vd.TdmMetadata([("TIME_SYSTEM", "UTC"), ("PARTICIPANT_1", "A"), ("PARTICIPANT_2", "B"),
                           ("MODE", "SEQUENTIAL"), ("PATH", "1,2")])


def test_metadata_setters(vd, md):
    md.set_field("time_system", "TAI")
    assert md.fields[0] == vd.TdmField("TIME_SYSTEM", "TAI")
    assert (md.get_last("time_system"), md.get_last("TIME_SYSTEM")) == (None, "TAI")
    assert md.remove_field("mode") == 1 and md.mode is None
    assert md.remove_field("MODE") == 0
    md.mode = None
    with pytest.raises(vd.TdmValidationError, match="writes MODE out of the order"):
        md.mode = "SEQUENTIAL"
    md.insert_field(3, vd.TdmField("MODE", "SEQUENTIAL"))
    md.mode = "SINGLE_DIFF"
    assert md.fields[3] == vd.TdmField("MODE", "SINGLE_DIFF")
    md.fields = [("TIME_SYSTEM", "UTC"), ("PARTICIPANT_1", "A")]
    assert md.paths == [] and md.mode is None
    for bad in (lambda: md.set_field("FOO", "x"), lambda: md.set_field("MODE", ""),
                lambda: setattr(md, "time_system", None)):
        before = (md.fields, md.comments)
        with pytest.raises(vd.TdmValidationError):
            bad()
        assert (md.fields, md.comments) == before
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del md.fields
    with pytest.raises(TypeError, match="argument 'range_units'"):
        md.range_units = "km"
    with pytest.raises(AttributeError):
        md.participants = []


def test_metadata_field_edits_shift_comments(vd, md):
    policy = forgive(vd, "keyword_order")
    md.add_comment_with_policy("end", 5, policy)
    md.add_comment_with_policy("head", 0, policy)
    md.insert_field_with_policy(0, vd.TdmField("TRACK_ID", "T"), policy)
    assert [(c.text, c.before_record) for c in md.comments] == [("head", 0), ("end", 6)]
    removed, _ = md.remove_field_at_with_policy(0, policy)
    assert removed == vd.TdmField("TRACK_ID", "T")
    assert [(c.text, c.before_record) for c in md.comments] == [("head", 0), ("end", 5)]
    departures = md.append_field_with_policy(vd.TdmField("TRANSMIT_BAND", "X"), policy)
    assert md.comments[1].before_record == 5 and md.fields[5].key == "TRANSMIT_BAND"
    assert [(d.kind, d.keyword) for d in departures] == [("keyword_out_of_order", "COMMENT")]
    n = len(md.fields)
    with pytest.raises(IndexError, match="^insert index out of range$"):
        md.insert_field(n + 1, vd.TdmField("TRACK_ID", "T"))
    with pytest.raises(IndexError, match="^remove index out of range$"):
        md.remove_field_at(n)
    with pytest.raises(TypeError, match="argument 'field'"):
        md.append_field(("TRACK_ID", "T"))
    with pytest.raises(OverflowError):
        md.remove_field_at(-1)
    removed, departures = md.remove_field_at_with_policy(n - 1, policy)
    assert removed.key == "TRANSMIT_BAND" and [d.kind for d in departures] == ["keyword_out_of_order"]
    md.add_comment_with_policy("mid", 1, policy)
    assert [c.text for c in md.comments] == ["head", "mid", "end"]
    md.comments = ["only"]
    md.insert_field(0, vd.TdmField("TRACK_ID", "T"))
    assert md.remove_field_at(0) == vd.TdmField("TRACK_ID", "T")
    assert md.comments == [vd.TdmComment("only", 0)]


def test_metadata_comment_refusals(vd, md):
    with pytest.raises(vd.TdmValidationError, match="out of the order its table fixes"):
        md.add_comment("late", 1)
    with pytest.raises(vd.TdmValidationError, match="comment position is out of bounds"):
        md.add_comment_with_policy("far", 9, vd.TdmWritePolicy.lenient())
    with pytest.raises(vd.TdmValidationError, match="comment order cannot be emitted unchanged"):
        md.set_comments_with_policy([("a", 2), ("b", 0)], vd.TdmWritePolicy.lenient())
    with pytest.raises(vd.TdmValidationError, match="whitespace at the end of the text"):
        md.comments = ["trailing "]
    md.comments = ["  two leading spaces"]
    md.replace_raw(md.fields)
    assert md.comments == [vd.TdmComment("  two leading spaces", 0)]
    with pytest.raises(vd.TdmValidationError):
        md.replace_raw([], None)
    md.comments = None
    assert md.comments == []


def test_metadata_forgiving_edits_report_the_whole_block(vd, md):
    policy = forgive(vd, "repeated_keywords")
    md2 = vd.TdmMetadata.from_raw_with_policy(
        [("TIME_SYSTEM", "UTC"), ("PARTICIPANT_1", "A"), ("MODE", "X"), ("MODE", "X")], policy=policy).metadata
    (d,) = md2.set_field_with_policy("mode", "Y", policy)
    assert d.message == "TDM metadata writes MODE twice with the same value"
    assert [f.value for f in md2.fields if f.key == "MODE"] == ["Y", "Y"]
    with pytest.raises(vd.TdmValidationError, match="twice with the same value"):
        md2.set_field("TIME_SYSTEM", "TAI")
    assert md2.time_system == "UTC"
    (d,) = md2.set_time_system_with_policy("TAI", policy)
    assert d.kind == "repeated_keyword" and md2.time_system == "TAI"
    with pytest.raises(vd.TdmValidationError, match='carries both "Y" and "Z"'):
        md2.append_field_with_policy(vd.TdmField("MODE", "Z"), vd.TdmWritePolicy.lenient())
    count, departures = md2.remove_field_with_policy("MODE", vd.TdmWritePolicy.strict())
    assert (count, departures, md2.mode) == (2, [], None)
    removal = md2.set_time_system_with_policy(None, forgive(vd, "missing_keywords"))
    assert [d.message for d in removal] == ["TDM segment 1 is written without TIME_SYSTEM"]
    result = md2.replace_raw_with_policy([("TIME_SYSTEM", "UTC"), ("PARTICIPANT_1", "A")])
    assert result.metadata == md2 and result.departures == []


def test_metadata_non_printable_and_range_units(vd, md):
    with pytest.raises(vd.TdmValidationError, match="which is not printable ASCII"):
        md.insert_field(0, vd.TdmField("TRACK_ID", "a\tb"))
    (d,) = md.insert_field_with_policy(0, vd.TdmField("TRACK_ID", "a\tb"), forgive(vd, "non_printable"))
    assert (d.kind, d.keyword, d.character) == ("non_printable_character", "TRACK_ID", "\t")
    with pytest.raises(vd.TdmValidationError, match="which is not printable ASCII"):
        md.set_range_units_with_policy(vd.TdmUnit("RU"), vd.TdmWritePolicy.strict())
    assert md.remove_field_at_with_policy(0, vd.TdmWritePolicy.strict())[1] == []
    departures = md.set_range_units_with_policy(vd.TdmUnit("RU"), vd.TdmWritePolicy.strict())
    assert departures == [] and md.get_last("RANGE_UNITS") == "RU"
    with pytest.raises(vd.TdmValidationError) as info:
        md.set_range_units_with_policy(vd.TdmUnit("Hz"), vd.TdmWritePolicy.lenient())
    assert info.value.detail.kind == "invalid_field" and md.range_units == vd.TdmUnit("RU")


def test_repeated_header_line_counts_once_for_comment_positions(vd):
    version = "CCSDS_TDM_VERS = 2.0\n"
    text = version * 4 + "COMMENT x\n" + CANONICAL[len(version):]
    tdm, warnings = vd.parse_tdm_kvn_with_policy(text, vd.TdmPolicy(duplicate_records=vd.TdmLeniency.FORGIVE))
    assert [w.kind for w in warnings] == ["repeated_keyword"] * 3
    assert tdm.comments == [vd.TdmComment("x", 1)]
    written = tdm.to_kvn_string_with_policy(vd.TdmWritePolicy.lenient()).text
    assert vd.parse_tdm_kvn_with_policy(written, vd.TdmPolicy.lenient()).message == tdm
