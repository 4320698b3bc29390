import gzip
import pathlib

import pytest


def pad(text, width, right=False):
    return text.rjust(width) if right else text.ljust(width)


def row(kind="OSB", svn="G063", prn="G01", station="", obs1="C1C", obs2="", start="2016:296:00000",
        end="2016:333:00000", unit="ns", value="10.2472", sigma="0.0062", slope="", slope_sigma=""):
    fields = [pad(kind, 4), pad(svn, 4), pad(prn, 3), pad(station, 9), pad(obs1, 4), pad(obs2, 4), pad(start, 14),
              pad(end, 14), pad(unit, 4), pad(value, 21, True), pad(sigma, 11, True), pad(slope, 21, True),
              pad(slope_sigma, 11, True)]
    return ("".join(" " + f for f in fields)).rstrip()


DESCRIPTION = [" BIAS_MODE                                ABSOLUTE", " TIME_SYSTEM                              G"]


def sinex(rows, description=DESCRIPTION, mode="A"):
    lines = [f"%=BIA 1.00 COD 2016:327:30548 IGS 2016:296:00000 2016:333:00000 {mode} {len(rows):08d}",
             "+FILE/REFERENCE", " DESCRIPTION         test", "-FILE/REFERENCE", "+BIAS/DESCRIPTION", *description,
             "-BIAS/DESCRIPTION", "+BIAS/SOLUTION", *rows, "-BIAS/SOLUTION", "%=ENDBIA"]
    return ("\n".join(lines) + "\n").encode()


def fixed_field(text):
    """The published examples put the BIAS field one column early."""
    out = []
    for line in text.split(b"\n"):
        if line[:4] in (b"OSB ", b"DSB ", b"ISB "):
            line = b" " + line[:3] + line[4:]
        out.append(line)
    return b"\n".join(out)


@pytest.fixture(scope="module")
def examples(fixtures_dir):
    folder = pathlib.Path(fixtures_dir) / "bias-sinex"
    return {name: (folder / name).read_bytes() for name in ("example-1a.bia", "example-1b.bia")}


def test_published_examples_skip_every_row_and_restate(vd, examples):
    for text in examples.values():
        rows = 53  # 50 bias rows and three "..." elision lines
        parsed = vd.parse_bias_sinex_lossy(text, vd.BiasReadPolicy.LENIENT)
        bias_set = parsed.value
        assert bias_set.record_count == 0
        assert bias_set.skipped_records == rows == parsed.skip_count
        assert parsed.diagnostics.skip_count == rows
        assert repr(parsed) == f"BiasParsed(record_count=0, skip_count={rows}, warning_count={parsed.warning_count})"
        assert vd.write_bias_sinex(bias_set) == text.decode()
        assert vd.write_bias_sinex_bytes(bias_set) == text
        with pytest.raises(vd.BiasError) as caught:
            vd.parse_bias_sinex(text)
        assert caught.value.kind == "departure"
        assert caught.value.details == {
            "departure": {"declared": 194, "solution_rows": rows, "line": 1, "kind": "estimate_count_mismatch"}}


def test_absolute_and_relative_forms_of_one_solution(vd, examples):
    absolute = vd.parse_bias_sinex(fixed_field(examples["example-1a.bia"]).replace(b"00000194", b"00000053"))
    relative = vd.parse_bias_sinex_lossy(fixed_field(examples["example-1b.bia"]), vd.BiasReadPolicy.LENIENT).value
    assert (absolute.mode, relative.mode) == ("absolute", "relative")
    assert absolute.record_count == relative.record_count == 50
    assert absolute.skipped_records == 3  # the "..." elision lines
    assert absolute.time_scale == vd.TimeScale.GPST
    assert absolute.time_system_label == "G"
    assert absolute.clock_reference == [(vd.GnssSystem.GPS, "C1W", "C2W"), (vd.GnssSystem.GLONASS, "C1P", "C2P")]
    osb = {(r.target, r.obs1): r.value for r in absolute.records}
    dsb = [r for r in relative.records if r.kind == "DSB" and r.target == "G01" and (r.obs1, r.obs2) == ("C1W", "C1C")]
    assert len(dsb) == 1
    assert dsb[0].value == pytest.approx(osb[("G01", "C1W")] - osb[("G01", "C1C")], abs=1e-13)
    assert all(r.kind in ("DSB", "ISB") for r in relative.records)


def test_record_getters_and_repr(vd):
    text = sinex([row(), row(kind="DSB", prn="G", station="algo", obs1="L1C", obs2="L2W", unit="cyc", value="0.25",
                          sigma="", slope="1.5", slope_sigma="0.5", end="2016:333:86399", svn="")],
                 description=[" BIAS_MODE RELATIVE", " TIME_SYSTEM G"], mode="R")
    bias_set = vd.parse_bias_sinex(text)
    first, second = bias_set.records
    assert repr(first) == 'BiasRecord(kind="OSB", target="G01", obs1="C1C", obs2=None, value=1.024720e-8)'
    assert (first.value, first.sigma, first.unit, first.family, first.is_phase) == (
        10.2472 * 1e-9, 0.0062 * 1e-9, "ns", "code", False)
    assert first.valid_from == (2016, 296, 0) and first.line == 10 and first.svn == "G063"
    assert (second.target, second.obs2, second.value, second.sigma) == ("GPS:algo", "L2W", 0.25, None)
    assert (second.slope, second.slope_sigma, second.family, second.is_phase) == (1.5, 0.5, "phase", True)
    assert second.valid_until == (2016, 334, 0)
    assert second.raw_epochs == ("2016:296:00000", "2016:333:86399")
    assert second.svn is None
    assert repr(bias_set) == "BiasSet(record_count=2, skipped_records=0)"
    assert bias_set.records[0] is not bias_set.records[0]
    # The relative product warns about its OSB record but states no notice.
    assert bias_set.notices == []


def test_lenient_departure_reaches_notices_and_strict_refuses(vd):
    text = sinex([row()]).replace(b"-BIAS/SOLUTION\n", b"")
    with pytest.raises(vd.BiasError) as caught:
        vd.parse_bias_sinex(text)
    error = caught.value
    assert isinstance(error, ValueError)
    assert str(error) == 'Bias-SINEX departure: UnclosedBlock { name: "BIAS/SOLUTION", line: 9 }'
    assert error.kind == "departure"
    assert list(error.details["departure"].items()) == [("name", "BIAS/SOLUTION"), ("line", 9), ("kind", "unclosed_block")]
    bias_set = vd.parse_bias_sinex(text, policy=vd.BiasReadPolicy.LENIENT)
    assert bias_set.notices == ['Departure(UnclosedBlock { name: "BIAS/SOLUTION", line: 9 })']
    assert bias_set.notice_details == [{"departure": error.details["departure"], "kind": "departure"}]


@pytest.mark.parametrize(
    ("text", "kind", "details", "message"),
    [
        (b"", "invalid_input", {"field": "input", "reason": "empty"}, "invalid bias input input: empty"),
        (b"\n", "invalid_input", {"field": "line 1", "reason": "missing %=BIA marker"},
         "invalid bias input line 1: missing %=BIA marker"),
        # Whatever stands on line 1 in place of the header is named there.
        (b"stray text 12.5\n" + sinex([row()]), "invalid_input", {"field": "line 1", "reason": "missing %=BIA marker"},
         "invalid bias input line 1: missing %=BIA marker"),
        (b"%=BIA\n", "invalid_input", {"field": "line 1", "reason": "missing version"},
         "invalid bias input line 1: missing version"),
        (sinex([row()]).replace(b"1.00", b"1.01", 1), "unsupported_version", {"version": "1.01", "line": 1},
         "unsupported Bias-SINEX version 1.01 at line 1"),
        (sinex([row()]).replace(b"ABSOLUTE", b"RELATIVE"), "departure",
         {"departure": {"header": "A", "description": "relative", "line": 6, "kind": "header_mode_mismatch"}},
         'Bias-SINEX departure: HeaderModeMismatch { header: "A", description: Relative, line: 6 }'),
        # What is missing is named where the reader could tell: the last
        # line, or the end of BIAS/DESCRIPTION.
        (sinex([row()]).replace(b"%=ENDBIA\n", b""), "departure",
         {"departure": {"line": 11, "kind": "missing_footer"}}, "Bias-SINEX departure: MissingFooter { line: 11 }"),
        (sinex([row()], description=[" TIME_SYSTEM G"]), "departure",
         {"departure": {"keyword": "BIAS_MODE", "line": 7, "kind": "missing_declaration"}},
         'Bias-SINEX departure: MissingDeclaration { keyword: "BIAS_MODE", line: 7 }'),
        (sinex([row()]).replace(b" A 00000001", b" A 1"), "departure",
         {"departure": {"reason": "header line is not 74 columns", "line": 1, "kind": "header_layout"}},
         'Bias-SINEX departure: HeaderLayout { reason: "header line is not 74 columns", line: 1 }'),
        (sinex([row()]).replace(b"TIME_SYSTEM                              G", b"TIME_SYSTEM GPS"), "departure",
         {"departure": {"line": 7, "label": "GPS", "kind": "non_standard_time_system"}},
         'Bias-SINEX departure: NonStandardTimeSystem { line: 7, label: "GPS" }'),
    ],
)
def test_strict_errors(vd, text, kind, details, message):
    with pytest.raises(vd.BiasError) as caught:
        vd.parse_bias_sinex(text)
    assert str(caught.value) == message
    assert caught.value.kind == kind
    assert caught.value.details == details
    assert list(caught.value.details) == list(details)


def test_notices_of_declarations_overlaps_and_bad_bytes(vd):
    rows = [row(end="0000:000:00000"), row(start="2016:300:00000")]
    text = sinex(rows, description=[" BIAS_MODE ABSOLUTE", " BIAS_MODE ABSOLUTE", " TIME_SYSTEM G", " TIME_SYSTEM E"])
    text = text.replace(b"+FILE/REFERENCE", b"+FILE/COMMENT\n\xff\xfe\n-FILE/COMMENT\n+FILE/REFERENCE")
    bias_set = vd.parse_bias_sinex(text)
    assert bias_set.time_scale is None and bias_set.time_system_label == "G"
    assert bias_set.notice_details == [
        {"line": 3, "kind": "invalid_utf8"},
        {"line": 10, "keyword": "BIAS_MODE", "kind": "repeated_declaration"},
        {"line": 12, "keyword": "TIME_SYSTEM", "kind": "conflicting_declaration"},
        {"first": 0, "second": 1, "kind": "overlap"},
    ]
    assert bias_set.notices[-1] == "Overlap { first: 0, second: 1 }"
    with pytest.raises(vd.BiasError) as caught:
        vd.write_bias_sinex(bias_set)
    assert (caught.value.kind, caught.value.details) == ("invalid_utf8_line", {"line": 3})
    assert str(caught.value) == "line 3 is not UTF-8; write the product as bytes"
    assert vd.write_bias_sinex_bytes(bias_set) == text


def test_restates_crlf_and_missing_final_line_feed(vd):
    text = sinex([row() + "  "]).replace(b"\n", b"\r\n")[:-2]
    bias_set = vd.parse_bias_sinex(text, vd.BiasReadPolicy.LENIENT)
    assert vd.write_bias_sinex_bytes(bias_set) == text
    assert vd.write_bias_sinex(bias_set) == text.decode()


def test_unspecified_mode_and_skipped_rows(vd):
    text = sinex([row(), row(unit="NS"), row(prn="G7X")], description=[" TIME_SYSTEM G"])
    parsed = vd.parse_bias_sinex_lossy(text, vd.BiasReadPolicy.LENIENT)
    bias_set = parsed.value
    assert bias_set.mode == "unspecified"
    assert (bias_set.record_count, bias_set.skipped_records) == (1, 2)
    skips = parsed.diagnostics.skips
    assert [s.reason.message for s in skips] == ["unsupported unit: NS", "unrepresentable satellite"]
    assert parsed.value is not parsed.value


ROWS = [row(prn="G01", slope="0.0012", slope_sigma="0.0001"), row(prn="G02", sigma="0.0062"), row(prn="G03")]


@pytest.mark.parametrize(("damaged", "line", "message", "kept"), [
    # The line ends inside a number, which read as another: 0.0 for the
    # sigma 0.0062, 0.00 for the slope sigma 0.0001.
    ([ROWS[0], ROWS[1][:-2], ROWS[2]], 11, 'bias sigma is not a valid float: "0.00"', ["G01", "G03"]),
    ([ROWS[0][:-2], ROWS[1], ROWS[2]], 10, 'bias slope sigma is not a valid float: "0.00"', ["G02", "G03"]),
    # A row glued onto one that runs to column 137: G02's row was read past
    # no column and lost with nothing said.
    ([ROWS[0] + ROWS[1], ROWS[2]], 10, "inconsistent record: text past column 137", ["G03"]),
    # A row glued onto a comment went with it.
    (["*" + "-" * 79 + ROWS[0], ROWS[1], ROWS[2]], 10, "inconsistent record: text past column 137", ["G02", "G03"]),
])
def test_rows_cut_or_glued_are_listed_with_their_line(vd, damaged, line, message, kept):
    clean = vd.parse_bias_sinex(sinex(ROWS), vd.BiasReadPolicy.LENIENT)
    parsed = vd.parse_bias_sinex_lossy(sinex(damaged), vd.BiasReadPolicy.LENIENT)
    (skip,) = parsed.diagnostics.skips
    assert (skip.at.line, skip.reason.message) == (line, message)
    assert [(r.target, r.value) for r in parsed.value.records] == [
        (r.target, r.value) for r in clean.records if r.target in kept]


# A comment that lost its line end takes the structure line after it for
# text: the block it opened or closed is said at the comment's line, the
# rows read outside a block beside it. A comment merely naming a block is
# read as written.
@pytest.mark.parametrize(("structure", "glued", "listed"), [
    ("+BIAS/SOLUTION", True, True),
    ("-BIAS/DESCRIPTION", True, True),
    ("%=ENDBIA", True, True),
    ("+BIAS/SOLUTION", False, False),
])
def test_structure_line_glued_onto_a_comment_is_listed(vd, structure, glued, listed):
    lines = sinex(ROWS).decode().split("\n")
    at = lines.index(structure)
    comment = "*" + "-" * 79 if glued else "* rows follow in " + structure + " below"
    lines[at:at + 1] = [comment + structure] if glued else [comment, structure]
    parsed = vd.parse_bias_sinex_lossy("\n".join(lines).encode(), vd.BiasReadPolicy.LENIENT)
    skips = [(s.at.line, s.reason.message) for s in parsed.diagnostics.skips]
    assert skips == ([(at + 1, "inconsistent record: a structure line glued onto a comment")] if listed else [])


def test_argument_forms(vd, tmp_path):
    text = sinex([row()])
    assert vd.parse_bias_sinex(bytearray(text)).record_count == 1
    assert vd.parse_bias_sinex(list(text)).record_count == 1
    with pytest.raises(TypeError, match="bytes"):
        vd.parse_bias_sinex(text.decode())
    with pytest.raises(OverflowError):
        vd.parse_bias_sinex([256])
    with pytest.raises(TypeError, match="policy"):
        vd.parse_bias_sinex(text, 1)
    with pytest.raises(TypeError, match="policy"):
        vd.parse_bias_sinex(text, None)
    with pytest.raises(TypeError, match="bias_set"):
        vd.write_bias_sinex(text)
    plain = tmp_path / "x.bia"
    plain.write_bytes(text)
    packed = tmp_path / "x.bia.gz"
    packed.write_bytes(gzip.compress(text))
    assert vd.load_bias_sinex(plain).record_count == 1
    assert vd.load_bias_sinex(str(packed)).record_count == 1
    assert vd.load_bias_sinex_lossy(packed, policy=vd.BiasReadPolicy.LENIENT).skip_count == 0
    # A file that opens but does not inflate is the facade's read failure;
    # one the system will not open is its OSError (test_input_rules.py).
    (tmp_path / "bad.bia.gz").write_bytes(text)
    with pytest.raises(ValueError, match="^product file read failed: ") as caught:
        vd.load_bias_sinex(tmp_path / "bad.bia.gz")
    assert not isinstance(caught.value, vd.BiasError)
    with pytest.raises(TypeError, match="path"):
        vd.load_bias_sinex(text)
    # Cut at the NUL, the path would name the readable plain file.
    with pytest.raises(ValueError, match="embedded null byte"):
        vd.load_bias_sinex(str(plain) + "\0.gz")


def test_policy_class(vd):
    policy = vd.BiasReadPolicy
    assert (int(policy.STRICT), int(policy.LENIENT)) == (0, 1)
    assert policy.LENIENT == 1 and policy.STRICT != policy.LENIENT
    assert repr(policy.LENIENT) == "BiasReadPolicy.LENIENT"
    with pytest.raises(TypeError):
        policy.STRICT < policy.LENIENT
    with pytest.raises(TypeError):
        hash(policy.STRICT)


def test_registration_and_signatures(vd):
    names = vd.__all__
    start = names.index("BiasError")
    assert names[start:start + 11] == [
        "BiasError", "CodeDcbOptions", "BiasRecord", "BiasSet", "BiasParsed", "BiasReadPolicy", "BiasLookup",
        "parse_bias_sinex", "parse_bias_sinex_lossy", "load_bias_sinex", "load_bias_sinex_lossy"]
    assert vd.parse_bias_sinex.__text_signature__ == "(bytes, policy=...)"
    assert vd.write_bias_sinex_bytes.__text_signature__ == "(bias_set)"
    assert vd.BiasSet.__module__ == "veldrian._veldrian"
    with pytest.raises(TypeError, match="No constructor defined for BiasSet"):
        vd.BiasSet()
    error = vd.BiasError("by hand")
    assert not hasattr(error, "kind") and not hasattr(error, "details")
