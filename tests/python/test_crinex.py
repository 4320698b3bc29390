"""Compact RINEX from Python: decoding whole and by lines, encoding, loading."""

import gzip
import pathlib
import re

import pytest

# Compact RINEX files and the RINEX observation files they were made from.
EXACT_TWINS = [
    ("crinex/sample.crx", "crinex/sample.rnx"),
    ("crinex/AJAC3550.21D", "rinex-obs/AJAC3550.21O"),
    ("crinex/DUTH0630.22D", "rinex-obs/DUTH0630.22O"),
    ("crinex/VLNS0010.22D", "rinex-obs/VLNS0010.22O"),
    ("crinex/aopr0010.17d", "rinex-obs/aopr0010.17o"),
    ("crinex/wsra0010.21d", "rinex-obs/wsra0010.21o"),
]
# Twins whose originals were written in another layout (".300" for 0.300,
# trailing blanks): the same values, not the same bytes.
VALUE_TWINS = [
    ("crinex/KOSG0010.95D", "rinex-obs/KOSG0010.95O"),
    ("crinex/zegv0010.21d", "rinex-obs/zegv0010.21o"),
]


def read(fixtures_dir, name):
    return (fixtures_dir / name).read_text()


def tokens(text):
    """Each line's blank-separated fields, numbers as numbers."""
    out = []
    for line in text.splitlines():
        fields = []
        for field in line.split():
            try:
                fields.append(float(field))
            except ValueError:
                fields.append(field)
        out.append(fields)
    return out


def label(text, width=60):
    return text.ljust(width)


# A refusal inside the body also names the span of the two epochs read last
# (in the first epoch, from its own epoch line), ending at the line it
# names: a line lost or doubled there shows only where the differences stop
# decoding.
EPOCHS_SPAN = re.compile(r" \(in the epochs of lines (\d+)-(\d+)\)$")


def refusal_text(error):
    """The refusal's message less the span of epochs it may name."""
    text = str(error)
    span = EPOCHS_SPAN.search(text)
    if span:
        assert text.startswith(f"parse error: CRINEX line {span.group(2)}:")
        return text[:span.start()]
    return text


def crx3(version, body, header=None):
    header = header or [
        label("     3.04           OBSERVATION DATA    M") + "RINEX VERSION / TYPE",
        label("G    2 C1C L1C") + "SYS / # / OBS TYPES",
        label("") + "END OF HEADER",
    ]
    lines = [label(version) + "CRINEX VERS   / TYPE", label("prog") + "CRINEX PROG   / DATE"]
    return "\n".join(lines + header + body) + "\n"


def epoch3(second, count, tokens_text, flag=0):
    return f"> 2022 01 01 00 00{second:11.7f}  {flag}{count:3d}      {tokens_text}"


def next_second(second):
    """An epoch-line difference that only changes the whole second."""
    return " " * 20 + str(second)


@pytest.mark.parametrize("crx,rnx", EXACT_TWINS)
def test_twins_decode_byte_for_byte(vd, fixtures_dir, crx, rnx):
    text = read(fixtures_dir, crx)
    expected = read(fixtures_dir, rnx)
    assert vd.decode_crinex(text) == expected
    assert vd.decode_crinex_lines(text) == expected.split("\n")[:-1]
    assert vd.load_crinex(fixtures_dir / crx) == expected


@pytest.mark.parametrize("crx,rnx", VALUE_TWINS)
def test_twins_decode_to_the_same_values(vd, fixtures_dir, crx, rnx):
    decoded = vd.decode_crinex(read(fixtures_dir, crx))
    assert tokens(decoded) == tokens(read(fixtures_dir, rnx))


@pytest.mark.parametrize(
    "crx,lines,epochs",
    [
        ("crinex/york0440.15d", 84707, None),
        ("crinex/P43300USA_R_20190012056_17M_15S_MO.crx", None, 70),
        ("crinex/KMS300DNK_R_20221591000_01H_30S_MO.crx", None, None),
        ("crinex/DOUR00BEL_R_20200130000_01D_30S_MO.crx", None, None),
        ("crinex/KUNZ00CZE.crx", None, None),
        ("crinex/barq071q.19d", None, None),
    ],
)
def test_real_streams_decode_whole_and_by_lines_alike(vd, fixtures_dir, crx, lines, epochs):
    text = read(fixtures_dir, crx)
    decoded = vd.decode_crinex(text)
    by_lines = vd.decode_crinex_lines(text)
    assert by_lines == decoded.split("\n")[:-1]
    assert decoded.endswith("\n")
    if lines is not None:
        assert len(by_lines) == lines
    if epochs is not None:
        assert sum(line.startswith(">") for line in by_lines) == epochs


def test_one_second_stream_has_every_epoch(vd, fixtures_dir):
    text = gzip.decompress((fixtures_dir / "crinex/GRAS00FRA_R_20223151700_15M_01S_MO.crx.gz").read_bytes()).decode()
    decoded = vd.decode_crinex(text)
    epochs = [line for line in decoded.splitlines() if line.startswith(">")]
    assert len(epochs) == 900
    assert epochs[0].startswith("> 2022 11 11 17 00  0.0000000  0 34")
    assert epochs[-1].startswith("> 2022 11 11 17 14 59.0000000")


def test_rinex4_inside_compact_3_keeps_its_header(vd, fixtures_dir):
    decoded = vd.decode_crinex(read(fixtures_dir, "crinex/KMS300DNK_R_20221591000_01H_30S_MO.crx"))
    assert decoded.startswith("     4.00           OBSERVATION DATA")


@pytest.mark.parametrize("rnx", ["AJAC3550.21O", "DUTH0630.22O", "slac1180.21o", "mixed211.05o"])
def test_encoder_round_trips(vd, fixtures_dir, rnx):
    text = read(fixtures_dir, "rinex-obs/" + rnx)
    encoded = vd.encode_crinex(text)
    decoded = vd.decode_crinex(encoded)
    assert tokens(decoded) == tokens(text)
    # The decoder's layout is the encoder's fixed point.
    assert vd.encode_crinex(decoded) == encoded
    assert vd.decode_crinex(vd.encode_crinex(decoded)) == decoded


def test_encoder_writes_the_all_reset_form(vd, fixtures_dir):
    encoded = vd.encode_crinex(read(fixtures_dir, "rinex-obs/AJAC3550.21O")).splitlines()
    assert encoded[0] == label("1.0") + "CRINEX VERS   / TYPE"
    assert encoded[1] == label("veldrian") + "CRINEX PROG   / DATE"
    body = encoded[encoded.index(label("") + "END OF HEADER") + 1 :]
    assert body[0].startswith("&")
    # Every value starts a first-order arc.
    assert all(field.startswith("1&") for field in body[1].split() + body[2].split()[:-1])
    three = vd.encode_crinex(read(fixtures_dir, "rinex-obs/DUTH0630.22O")).splitlines()
    assert three[0].startswith("3.0 ")


def rinex3(version, epoch_tail="", data="G01  20000000.123 1      1000.500  "):
    header = [
        label(f"     {version}           OBSERVATION DATA    M") + "RINEX VERSION / TYPE",
        label("G    2 C1C L1C") + "SYS / # / OBS TYPES",
        label("") + "END OF HEADER",
    ]
    epoch = "> 2022 01 01 00 00  0.0000000  0  1" + epoch_tail
    return "\n".join(header + [epoch, data]) + "\n"


@pytest.mark.parametrize(
    "version,tail,written,epoch_line",
    [
        ("3.05", "", "3.0", "> 2022 01 01 00 00  0.0000000  0  1"),
        ("3.05", "      -0.123456789012", "3.0", "> 2022 01 01 00 00  0.0000000  0  1       -.123456789012"),
        ("4.02", "", "3.1", "> 2022 01 01 00 00  0.0000000  0  1"),
        ("4.02", "       0.000000000001 12345", "3.1", "> 2022 01 01 00 00  0.0000000  0  1        .000000000001 12345"),
        # Compact RINEX 3.1 gives picoseconds to any RINEX 3 header, so they travel back with it.
        ("3.05", "       0.000000000001 12345", "3.1", "> 2022 01 01 00 00  0.0000000  0  1        .000000000001 12345"),
        ("3.05", "       0.000000000001 1234", None, None),
        ("4.02", "       0.000000000001 12345 6", None, None),
    ],
)
def test_versions_and_picoseconds(vd, version, tail, written, epoch_line):
    if written is None:
        with pytest.raises(vd.CrinexParseError, match="after the clock offset, which is not a five-digit picosecond field"):
            vd.encode_crinex(rinex3(version, tail))
        return
    encoded = vd.encode_crinex(rinex3(version, tail))
    assert encoded.startswith(label(written) + "CRINEX VERS")
    decoded = vd.decode_crinex_lines(encoded)
    at = decoded.index(label("") + "END OF HEADER")
    assert decoded[at + 1 :] == [epoch_line, "G01  20000000.123 1      1000.500"]


def test_picosecond_stream_carries_and_blanks_its_field(vd):
    body = [
        epoch3(0, 1, "G01"),
        "1&5 12345",
        "1&1000 1&2000 ",
        next_second(1),
        "1 ",
        "1000 1000 ",
        next_second(2),
        "1 &&&&&",
        "1000 1000 ",
    ]
    lines = vd.decode_crinex_lines(crx3("3.1", body))
    data = lines[3:]
    assert data[0] == "> 2022 01 01 00 00  0.0000000  0  1        .000000000005 12345"
    assert data[1] == "G01         1.000           2.000"
    # The picosecond text carries over to an epoch that does not restate it.
    assert data[2] == "> 2022 01 01 00 00  1.0000000  0  1        .000000000006 12345"
    assert data[3] == "G01         2.000           3.000"
    assert data[4] == "> 2022 01 01 00 00  2.0000000  0  1        .000000000007"
    # Without the picosecond extension the whole clock line is one field.
    with pytest.raises(vd.CrinexParseError, match=r'CRINEX line 7: reset value in "1&5 12345" invalid'):
        vd.decode_crinex(crx3("3.0", body))


def test_event_epochs_pass_through_and_redefine_types(vd):
    body = [
        epoch3(0, 1, "G01"),
        "",
        "1&1000 1&2000 ",
        epoch3(1, 2, "", flag=4),
        label("G    1 C1C") + "SYS / # / OBS TYPES",
        label("  event comment") + "COMMENT",
        epoch3(2, 1, "G01"),
        "",
        "1&7000 ",
    ]
    lines = vd.decode_crinex_lines(crx3("3.0", body))[3:]
    assert lines[2] == "> 2022 01 01 00 00  1.0000000  4  2"
    assert lines[3] == label("G    1 C1C") + "SYS / # / OBS TYPES"
    assert lines[5:] == ["> 2022 01 01 00 00  2.0000000  0  1", "G01         7.000"]
    # After an event no satellite state survives: a difference needs a reset first.
    body[-1] = "5 "
    with pytest.raises(vd.CrinexParseError, match=r"CRINEX line 14: observation G01\[0\] has a delta before any arc init"):
        vd.decode_crinex(crx3("3.0", body))


@pytest.mark.parametrize(
    "text,message",
    [
        ("", "CRINEX stream is empty"),
        ("\n", 'CRINEX line 1: unsupported version "" (expected 1.0 or 3.0)'),
        ("2.11                CRINEX VERS   / TYPE\n", 'CRINEX line 1: unsupported version "2.11" (expected 1.0 or 3.0)'),
        ("3.0\n", "CRINEX line 1: missing CRINEX VERS / TYPE header line"),
        ("3.0                 CRINEX VERS   / TYPE\n", "CRINEX header missing PROG / DATE line"),
        ("3.0                 CRINEX VERS\nprog\nno end\n", "CRINEX embedded RINEX header has no END OF HEADER"),
    ],
)
def test_malformed_headers(vd, text, message):
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.decode_crinex(text)
    assert refusal_text(raised.value) == "parse error: " + message
    assert raised.value.args == ("parse error: " + message,)
    with pytest.raises(vd.CrinexParseError):
        vd.decode_crinex_lines(text)


@pytest.mark.parametrize(
    "body,message",
    [
        # The body starts at line 6; a text that ends inside an epoch names
        # its last line.
        ([epoch3(0, 1, "G01")], "CRINEX line 6: V3 epoch missing clock line"),
        ([epoch3(0, 2, "G01"), ""], "CRINEX line 6: V3 epoch SV list shorter than 2 satellites"),
        ([epoch3(0, 1, "G01"), ""], "CRINEX line 7: V3 epoch truncated: missing satellite line"),
        ([epoch3(0, 1, "G01"), "5", "1&1 1&2 "], "CRINEX line 7: clock delta before any clock arc init"),
        ([epoch3(0, 1, "G01"), "x1", "1&1 1&2 "], 'CRINEX line 7: clock delta "x1" is not an integer'),
        ([epoch3(0, 1, "G01"), "", "1&1 2x "], 'CRINEX line 8: observation delta "2x" is not an integer'),
        ([epoch3(0, 1, "G01"), "", "7&1 "], "CRINEX line 8: reset order 7 out of range 1..=6"),
        ([epoch3(0, 1, "E01"), "", "1&1 "], 'CRINEX line 8: satellite "E01" has no declared observation count'),
        ([epoch3(0, 3, "", flag=3), "a"], "CRINEX line 7: V3 event record truncated"),
        (
            ["> 2022 01 01 00 00  0.0000000  x  1      G01"],
            'CRINEX line 6: invalid v3.epoch.flag: v3.epoch.flag is not a valid integer: "x" in '
            '"> 2022 01 01 00 00  0.0000000  x  1      G01"',
        ),
        (
            [epoch3(0, 1, "G01"), "", "1&1 ", next_second(1), "", "9223372036854775807 "],
            "CRINEX line 11: crinex numeric difference integer arithmetic overflow",
        ),
        (
            # A difference that changes nothing gives the same epoch again.
            [epoch3(0, 1, "G01"), "", "1&1 ", " ", "", "1 "],
            'CRINEX line 9: V3 epoch line repeats the time of the epoch at line 6: '
            '"> 2022 01 01 00 00  0.0000000  0  1      G01"',
        ),
    ],
)
def test_malformed_bodies(vd, body, message):
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.decode_crinex(crx3("3.0", body))
    assert refusal_text(raised.value) == "parse error: " + message


def test_lines_are_all_or_nothing(vd):
    good = [epoch3(0, 1, "G01"), "", "1&1000 1&2000 "]
    body = good + [next_second(1), "", "1 1 ", next_second(2), "", "1 zz "]
    with pytest.raises(vd.CrinexParseError, match='"zz" is not an integer'):
        vd.decode_crinex_lines(crx3("3.0", body))
    assert len(vd.decode_crinex_lines(crx3("3.0", good))) == 5


@pytest.mark.parametrize(
    "line,message",
    [
        ("1&10000000000000 ", 'CRINEX line 8: observation G01[0] value 10000000000.000 does not fit its 14 columns'),
        ("1&-1000000000000 ", 'CRINEX line 8: observation G01[0] value -1000000000.000 does not fit its 14 columns'),
    ],
)
def test_values_wider_than_their_columns_are_refused(vd, line, message):
    body = [epoch3(0, 1, "G01"), "", line]
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.decode_crinex(crx3("3.0", body))
    assert refusal_text(raised.value) == "parse error: " + message
    assert vd.decode_crinex(crx3("3.0", [epoch3(0, 1, "G01"), "", "1&9999999999999 "])).endswith(
        "G019999999999.999\n"
    )


def test_clock_wider_than_its_columns_is_refused(vd):
    body = [epoch3(0, 1, "G01"), "1&100000000000000", "1&1 "]
    with pytest.raises(vd.CrinexParseError, match=r"^parse error: CRINEX line 7: epoch clock offset 100.000000000000 does not fit its 15 columns$"):
        vd.decode_crinex(crx3("3.0", body))


@pytest.mark.parametrize(
    "rnx,message",
    [
        (
            "demo3.10o",
            'parse error: RINEX-3 epoch line carries "     -" in columns 36-41, which CRINEX cannot hold: '
            '"> 2010 03 05 00 00 30.0000000  0 8      -0.123456789012"',
        ),
        ("INSA11DEU_R_MO.rnx", "parse error: RINEX-3 epoch truncated: missing satellite line"),
        ("INS_1581.19O", "parse error: RINEX-3 epoch truncated: missing satellite line"),
        ("test_input_rinex2_obs_RinexContData.06o", "parse error: CRINEX invalid v1.epoch.flag: v1.epoch.flag is missing in"),
    ],
)
def test_encoder_refuses_what_it_cannot_carry(vd, fixtures_dir, rnx, message):
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.encode_crinex(read(fixtures_dir, "rinex-obs/" + rnx))
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize(
    "slot,message",
    [
        # A digit the stream cannot hold would be dropped silently.
        (" 20000000.1234 1", 'CRINEX invalid observation: " 20000000.1234"'),
        (" 20000000.1230 1", None),
        (" --2000000.123 1", 'CRINEX invalid observation: " --2000000.123"'),
        ("             - 1", 'CRINEX invalid observation: "             -"'),
        ("10000000000000 1", 'CRINEX invalid observation: "10000000000000"'),
        ("  20000000.123\u00e9", "RINEX observation flags"),
    ],
)
def test_encoder_refuses_values_it_would_change(vd, slot, message):
    text = rinex3("3.05", data="G01" + slot + "      1000.500  ")
    if message is None:
        assert "G01  20000000.123 1      1000.500" in vd.decode_crinex(vd.encode_crinex(text))
        return
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.encode_crinex(text)
    assert str(raised.value).startswith("parse error: " + message)


def cut_rinex2_value(fixtures_dir):
    # The issue's own case: G03's third value cut to "-324712.0" (clean -32471209.793).
    lines = read(fixtures_dir, "rinex-obs/30400920.05o").split("\n")
    k = next(i for i, line in enumerate(lines) if "END OF HEADER" in line) + 2
    lines[k] = lines[k][:40]
    return "\n".join(lines), k + 1


@pytest.mark.parametrize(
    "make,what",
    [
        (lambda fx: (rinex3("3.05", data="G01  20000000.123 1      1000.5"), 5), "observation value"),
        (lambda fx: (rinex3("3.05", epoch_tail="      -0.12345"), 4), "receiver clock offset"),
        (cut_rinex2_value, "observation value"),
    ],
)
def test_encoder_refuses_a_line_cut_inside_a_field(vd, fixtures_dir, make, what):
    # Compressed, the shorter number would come back written in full and
    # the cut could no longer be seen.
    text, line = make(fixtures_dir)
    with pytest.raises(vd.CrinexParseError, match=rf"^parse error: RINEX line {line} ends inside its {what}: "):
        vd.encode_crinex(text)


def test_rinex2_flags_without_value_are_refused(vd):
    header = [
        label("     2.11           OBSERVATION DATA    G") + "RINEX VERSION / TYPE",
        label("     2    C1    L1") + "# / TYPES OF OBSERV",
        label("") + "END OF HEADER",
    ]
    ok = header + [" 22  1  1  0  0  0.0000000  0  1G01", "  20000000.123 1  "]
    assert vd.decode_crinex(vd.encode_crinex("\n".join(ok) + "\n")).endswith("  20000000.123 1\n")
    bad = header + [" 22  1  1  0  0  0.0000000  0  1G01", "  20000000.123 1" + " " * 15 + "1"]
    with pytest.raises(vd.CrinexParseError, match="carries flags but no value"):
        vd.encode_crinex("\n".join(bad) + "\n")


@pytest.mark.parametrize(
    "make_source",
    [
        lambda path: path.read_bytes(),
        lambda path: bytearray(path.read_bytes()),
        lambda path: str(path),
        lambda path: path,
    ],
    ids=["bytes", "bytearray", "str", "pathlike"],
)
def test_load_crinex_sources(vd, fixtures_dir, make_source):
    path = fixtures_dir / "crinex/sample.crx"
    assert vd.load_crinex(make_source(path)) == read(fixtures_dir, "crinex/sample.rnx")
    assert vd.load_crinex(source=make_source(path)) == read(fixtures_dir, "crinex/sample.rnx")


@pytest.mark.parametrize(
    "content,reason",
    [
        (b"\xff", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"),
        (b"ab\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 2"),
    ],
)
def test_load_crinex_refuses_bytes_that_are_not_utf8(vd, content, reason):
    for source in (content, bytearray(content)):
        with pytest.raises(vd.CrinexParseError) as raised:
            vd.load_crinex(source)
        assert str(raised.value).endswith("CRINEX line 1 is not UTF-8 text: " + reason)


def test_load_crinex_inflates_gzip(vd, fixtures_dir):
    packed = (fixtures_dir / "crinex/sample.crx.gz").read_bytes()
    assert vd.load_crinex(packed) == vd.load_crinex(gzip.decompress(packed))


@pytest.mark.parametrize("source", [memoryview(b"x"), 3, None, [b"x"]])
def test_load_crinex_refuses_other_objects(vd, source):
    with pytest.raises(ValueError, match=r"^load_crinex expects bytes, bytearray, or a path \(str/os.PathLike\)$"):
        vd.load_crinex(source)


def test_load_crinex_path_failures(vd, fixtures_dir, tmp_path):
    with pytest.raises(FileNotFoundError):
        vd.load_crinex(str(tmp_path / "missing.crx"))
    # A str is a path, never content: one holding a file is refused as such.
    with pytest.raises(ValueError, match="is not a path"):
        vd.load_crinex(read(fixtures_dir, "crinex/sample.crx"))
    with pytest.raises(IsADirectoryError):
        vd.load_crinex(tmp_path)
    binary = tmp_path / "binary.crx"
    binary.write_bytes(b"\xff")
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.load_crinex(binary)
    assert str(raised.value).endswith("CRINEX line 1 is not UTF-8 text: invalid utf-8 sequence of 1 bytes from index 0")


@pytest.mark.parametrize("name", ["decode_crinex", "decode_crinex_lines", "encode_crinex"])
def test_text_functions_take_str_only(vd, name):
    with pytest.raises(TypeError, match="text"):
        getattr(vd, name)(b"3.0")


def test_functions_are_registered_in_order_with_signatures(vd):
    names = ["decode_crinex", "decode_crinex_lines", "encode_crinex", "load_crinex"]
    at = vd.__all__.index("decode_crinex")
    assert vd.__all__[at : at + 4] == names
    for name in names:
        function = getattr(vd, name)
        assert function.__text_signature__ == ("(source)" if name == "load_crinex" else "(text)")
        assert "CrinexParseError" in function.__doc__


@pytest.mark.parametrize("crx", [
    "AJAC3550.21D", "DOUR00BEL_R_20200130000_01D_30S_MO.crx", "DUTH0630.22D", "KMS300DNK_R_20221591000_01H_30S_MO.crx",
    "KOSG0010.95D", "KUNZ00CZE.crx", "P43300USA_R_20190012056_17M_15S_MO.crx", "VLNS0010.22D", "aopr0010.17d",
    "barq071q.19d", "sample.crx", "wsra0010.21d", "york0440.15d", "zegv0010.21d",
])
def test_decoded_text_is_the_encoder_fixed_point(vd, fixtures_dir, crx):
    decoded = vd.decode_crinex((fixtures_dir / "crinex" / crx).read_bytes().decode("latin-1"))
    assert vd.decode_crinex(vd.encode_crinex(decoded)) == decoded


def first_epoch_line(lines):
    return next(i for i, line in enumerate(lines) if "END OF HEADER" in line) + 1


def test_a_data_line_written_twice_is_refused(vd, fixtures_dir):
    lines = read(fixtures_dir, "crinex/aopr0010.17d").split("\n")
    k = first_epoch_line(lines) + 2  # the first satellite's line of the first epoch
    doubled = "\n".join(lines[:k] + [lines[k] + " " + lines[k]] + lines[k + 1:])
    with pytest.raises(vd.CrinexParseError, match="data line of G31 holds more than 5 observation fields"):
        vd.decode_crinex(doubled)


def york_with_two_byte_year(vd, fixtures_dir):
    """The decoded york text with the first epoch's year field "é5": the
    same bytes, so the columns stay where a reader looks for them."""
    lines = vd.decode_crinex(read(fixtures_dir, "crinex/york0440.15d")).split("\n")
    k = first_epoch_line(lines)
    lines[k] = "é" + lines[k][2:]
    return "\n".join(lines)


def test_an_epoch_line_without_a_time_is_refused(vd, fixtures_dir):
    # An epoch line differenced into a two-byte character: the count and
    # flag still read, the time does not.
    lines = read(fixtures_dir, "crinex/york0440.15d").split("\n")
    # The second epoch line follows the first epoch's own, its clock line
    # and its ten satellite lines.
    second = first_epoch_line(lines) + 12
    assert lines[second].strip() == "3"
    lines[second] = "é" + lines[second][2:]
    with pytest.raises(vd.CrinexParseError, match="V1 epoch line states no epoch time"):
        vd.decode_crinex("\n".join(lines))


def test_the_encoder_refuses_text_it_cannot_carry_back(vd, fixtures_dir):
    text = york_with_two_byte_year(vd, fixtures_dir)
    with pytest.raises(vd.CrinexParseError, match="decoding the output would not give back"):
        vd.encode_crinex(text)


def rinex2(*body):
    header = [
        label("     2.11           OBSERVATION DATA    G") + "RINEX VERSION / TYPE",
        label("     2    C1    L1") + "# / TYPES OF OBSERV",
        label("") + "END OF HEADER",
    ]
    return "\n".join(header + list(body)) + "\n"


# A control byte inside an epoch, clock or data line is refused in both
# directions: a carriage return in a flag text would otherwise end a decoded
# line and be read back as its terminator, one byte short.
@pytest.mark.parametrize(
    "name,text,message",
    [
        (
            "decode_crinex",
            crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1000 1&2000 \r1"]),
            'CRINEX line 8: V3 data line of G01 holds control byte "\\r" at column 15: "1&1000 1&2000 \\r1"',
        ),
        (
            "decode_crinex",
            crx3("3.0", [epoch3(0, 1, "G01").replace("  0  1", " \t0  1"), "", "1&1000 1&2000 "]),
            'CRINEX line 6: V3 epoch line holds control byte "\\t" at column 31: '
            '"> 2022 01 01 00 00  0.0000000 \\t0  1      G01"',
        ),
        (
            "decode_crinex",
            crx3("3.0", [epoch3(0, 1, "G01"), "1&5\x01", "1&1000 1&2000 "]),
            'CRINEX line 7: V3 clock line holds control byte "\\u{1}" at column 4: "1&5\\u{1}"',
        ),
        (
            "encode_crinex",
            rinex3("3.05", data="G01  20000000.123\r1      1000.500  "),
            'RINEX-3 observation line holds control byte "\\r" at column 18, which CRINEX cannot hold: '
            '"G01  20000000.123\\r1      1000.500  "',
        ),
        (
            "encode_crinex",
            rinex3("3.05", epoch_tail="\t"),
            'RINEX-3 epoch line holds control byte "\\t" at column 36, which CRINEX cannot hold: '
            '"> 2022 01 01 00 00  0.0000000  0  1\\t"',
        ),
        (
            "encode_crinex",
            rinex2(" 22  1  1  0  0  0.0000000  0  1G01", "  20000000.123\x7f1"),
            'RINEX-2 observation line holds control byte "\\u{7f}" at column 15, which CRINEX cannot hold: '
            '"  20000000.123\\u{7f}1"',
        ),
    ],
    ids=["decode-flags", "decode-epoch", "decode-clock", "encode-flags", "encode-epoch", "encode-rinex2"],
)
def test_a_control_byte_inside_a_body_line_is_refused(vd, name, text, message):
    with pytest.raises(vd.CrinexParseError) as raised:
        getattr(vd, name)(text)
    assert refusal_text(raised.value) == "parse error: " + message


def test_a_carriage_return_ending_a_line_is_its_terminator(vd):
    compact = crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1000 1&2000 1&&&"])
    decoded = vd.decode_crinex(compact)
    assert decoded.endswith("G01         1.0001          2.000\n")
    assert vd.decode_crinex(compact.replace("\n", "\r\n")) == decoded
    assert vd.decode_crinex(compact.replace("1&2000 1&&&\n", "1&2000 1&&&\r\n")) == decoded
    plain = rinex3("3.05")
    assert vd.encode_crinex(plain.replace("\n", "\r\n")) == vd.encode_crinex(plain)


def encodes_back_or_is_refused(vd, text, message):
    """What decodes encodes back to the same text; otherwise the decoder
    refuses it with `message`."""
    if message is None:
        decoded = vd.decode_crinex(text)
        assert vd.decode_crinex(vd.encode_crinex(decoded)) == decoded
        return
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.decode_crinex(text)
    assert refusal_text(raised.value) == "parse error: " + message


# What the decoder gives, the encoder carries back to the same text; what
# the encoder could not carry, the decoder refuses itself.
@pytest.mark.parametrize(
    "text,message",
    [
        (crx3("3.1", [epoch3(0, 1, "G01"), "1&5 12345", "1&1000 1&2000 "]), None),
        (crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1000 1&2000 1 2&"]), None),
        # A flag text, once written out, changes by shorter differences.
        (crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1000 1&2000 1 2&", " " * 19 + "3", "", "5 5 3"]), None),
        # A new satellite's flag text stops short of its two observations:
        # the line was cut, and its last value may be cut with it.
        (
            crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1000 1&2000 1 2"]),
            'CRINEX line 8: flags of G01 end after 3 of their 4 characters: "1&1000 1&2000 1 2"',
        ),
        (
            crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1 1&2 ", "x", "", "1 1 "]),
            "CRINEX line 9: V3 epoch line does not start with '>': \"x 2022 01 01 00 00  0.0000000  0  1      G01\"",
        ),
        (
            crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1 1&2 ", "x" + " " * 30 + "4  0"]),
            "CRINEX line 9: V3 epoch line does not start with '>': \"x 2022 01 01 00 00  0.0000000  4  0      G01\"",
        ),
        (
            crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1000 1&2000 1\u00e9"]),
            'CRINEX line 8: flags of G01 hold "\\xc3" at column 16, which is no flag digit: "1&1000 1&2000 1\u00e9"',
        ),
        (
            crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1 1&2 "], header=[
                label("     2.11           OBSERVATION DATA    M") + "RINEX VERSION / TYPE",
                label("G    2 C1C L1C") + "SYS / # / OBS TYPES",
                label("") + "END OF HEADER",
            ]),
            'CRINEX line 3: version "3.0" cannot carry RINEX version "2.11" (expected 3 or 4)',
        ),
        (
            crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1 1&2 "], header=[
                label("G    2 C1C L1C") + "SYS / # / OBS TYPES",
                label("") + "END OF HEADER",
            ]),
            "CRINEX embedded RINEX header has no RINEX VERSION / TYPE",
        ),
        (
            crx3("3.0", [epoch3(0, 1, "G01"), "", "1&1 1&2 "], header=[
                label("     4.02           OBSERVATION DATA    M") + "RINEX VERSION / TYPE",
                label("G    2 C1C L1C") + "SYS / # / OBS TYPES",
                label("") + "END OF HEADER",
            ]),
            None,
        ),
    ],
    ids=["picoseconds-under-3.04", "flags", "shorter-flag-difference", "new-flags-cut-short", "epoch-column-1", "event-column-1", "non-ascii-flag",
         "rinex-2-header", "no-version-record", "rinex-4-header"],
)
def test_what_decodes_encodes_back(vd, text, message):
    encodes_back_or_is_refused(vd, text, message)


def crx1(body, types="     2    C1    L1"):
    header = [
        label("1.0") + "CRINEX VERS   / TYPE",
        label("prog") + "CRINEX PROG   / DATE",
        label("     2.11           OBSERVATION DATA    G") + "RINEX VERSION / TYPE",
        label(types) + "# / TYPES OF OBSERV",
        label("") + "END OF HEADER",
    ]
    return "\n".join(header + body) + "\n"


def test_a_version_1_event_line_keeps_its_blank_column(vd):
    body = ["&22  1  1  0  0  0.0000000  0  1G01", "", "1&1 1&2 "]
    # A difference that turns the next epoch into an event and its blank
    # first column into "x": the encoder writes column 1 as "&", so it
    # could never give that line back.
    event = "x" + " " * 27 + "4" + "  0"
    assert vd.decode_crinex(crx1(body))
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.decode_crinex(crx1(body + [event]))
    assert refusal_text(raised.value) == (
        'parse error: CRINEX line 9: V1 epoch line does not start with a blank: "x22  1  1  0  0  0.0000000  4  0G01"')


# A cycle-slip epoch copies as many lines as its count; in RINEX 2 its
# satellites' records must fill exactly that many, or the decoded text
# reads as another epoch there and no encoding gives it back.
@pytest.mark.parametrize(
    "types,message",
    [
        ("     2    C1    L1", None),
        (
            "     6    C1    L1    L2    P1    P2    S1",
            "CRINEX line 6: V1 cycle slip epoch for 1 satellites copies 1 lines, but in RINEX 2 they occupy 2 (0 satellite "
            'list continuation lines and 2 record lines): " 22  1  1  0  0  0.0000000  6  1G01"',
        ),
    ],
    ids=["one-record-line", "two-record-lines"],
)
def test_a_cycle_slip_epoch_fills_its_copied_lines(vd, types, message):
    encodes_back_or_is_refused(vd, crx1(["&22  1  1  0  0  0.0000000  6  1G01", "  20000000.123 1"], types), message)


def edited(lines, k, how):
    """The lines with line `k` (1-based) damaged: a list of replacement
    lines, or a count of lines from `k` on written again after them."""
    if isinstance(how, int):
        return lines[: k - 1 + how] + lines[k - 1: k - 1 + how] + lines[k - 1 + how:]
    return lines[: k - 1] + how(lines[k - 1: k + 1]) + lines[k + 1:]


# Damaged copies of real streams: each refusal names the line of the
# compressed input it was found at (DUTH0630's first two epochs are lines
# 38-57 and 58-76, aopr0010's second is lines 34-44).
@pytest.mark.parametrize(
    "crx,k,how,message",
    [
        # A whole epoch written twice, as an initialisation and as a
        # difference: the copy's epoch line gives the same time again.
        ("DUTH0630.22D", 38, 20, "CRINEX line 58: V3 epoch line repeats the time of the epoch at line 38: "),
        ("DUTH0630.22D", 58, 19, "CRINEX line 77: V3 epoch line repeats the time of the epoch at line 58: "),
        ("aopr0010.17d", 34, 11, "CRINEX line 45: V1 epoch line repeats the time of the epoch at line 34: "),
        # Two epochs written again: the copy goes back in time.
        ("DUTH0630.22D", 38, 39, "CRINEX line 77: V3 epoch line is earlier than the epoch at line 58: "),
        # A number run on past a satellite's last fields: its blanks read as
        # missing fields, the number lands among the flags.
        ("DOUR00BEL_R_20200130000_01D_30S_MO.crx", 116, lambda two: [two[0].ljust(80) + " 12.5", two[1]],
         'CRINEX line 116: flags of E02 hold "." at column 84, which is no flag digit: '),
        ("AJAC3550.21D", 69, lambda two: [two[0].ljust(80) + " 12.5", two[1]],
         'CRINEX line 69: flags of G16 hold "." at column 84, which is no flag digit: '),
        # Past the fields and the flags a satellite has room for.
        ("aopr0010.17d", 37, lambda two: [two[0].ljust(80) + " 12.5", two[1]],
         "CRINEX line 37: data line of G27 holds more than 5 observation fields: "),
        # Two data lines run together.
        ("DUTH0630.22D", 60, lambda two: [two[0] + two[1]],
         'CRINEX line 60: observation delta "250-193564100" is not an integer'),
        # A clock line deleted: the first data line is read as the clock.
        ("DUTH0630.22D", 59, lambda two: [two[1]], 'CRINEX line 59: clock delta "561875520 2952674197 '),
        # A data line deleted: the next epoch line is read as the last
        # satellite's data.
        ("DUTH0630.22D", 57, lambda two: [two[1]], "CRINEX line 57: data line of R24 holds more than 8 observation"),
        # Stray text before an epoch line is read as its difference.
        ("DUTH0630.22D", 58, lambda two: ["stray text 12.5"] + two, "CRINEX line 58: V3 epoch line states no epoch time"),
        # A new satellite's line cut inside its flags.
        ("DUTH0630.22D", 40, lambda two: [two[0][:-3], two[1]], "CRINEX line 40: flags of G01 end after 13 of their 16 "),
        ("KMS300DNK_R_20221591000_01H_30S_MO.crx", 141, lambda two: [two[0][:-1], two[1]],
         "CRINEX line 141: flags of C05 end after 23 of their 24 "),
    ],
    ids=["v3-init-epoch-twice", "v3-epoch-twice", "v1-epoch-twice", "epochs-again", "v3-past-the-fields", "v1-past-the-fields",
         "past-the-flags", "glued-data-lines", "clock-line-deleted", "data-line-deleted", "stray-line",
         "v3-new-flags-cut", "v3-new-flags-cut-by-one"],
)
def test_damaged_streams_are_refused_at_their_line(vd, fixtures_dir, crx, k, how, message):
    lines = read(fixtures_dir, "crinex/" + crx).split("\n")
    damaged = "\n".join(edited(lines, k, how))
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.decode_crinex(damaged)
    assert str(raised.value).startswith("parse error: " + message)
    with pytest.raises(vd.CrinexParseError) as by_lines:
        vd.decode_crinex_lines(damaged)
    assert str(by_lines.value) == str(raised.value)


def test_a_data_line_lost_past_the_first_epoch_is_inside_the_span_named(vd):
    epoch = [epoch3(0, 2, "G01G02"), "", "1&1 1&2 ", "1&3 1&4 "]
    later = [next_second(k) + "\n\n1 1 \n1 1 " for k in range(1, 5)]
    body = epoch + "\n".join(later).split("\n")
    lost = 6 + len(epoch) + 3  # the second satellite's line of the second epoch
    damaged = body[: lost - 6] + body[lost - 5:]
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.decode_crinex(crx3("3.0", damaged))
    span = EPOCHS_SPAN.search(str(raised.value))
    assert span and int(span.group(1)) <= lost <= int(span.group(2))


def recounted(line, step):
    """A type list's count (columns 1-6, or 4-6 after a system letter) made
    one more or one less, right-aligned where it stood."""
    width = 6 if line[:1] == " " else 3
    start = 0 if width == 6 else 3
    count = int(line[start:start + width]) + step
    return line[:start] + str(count).rjust(width) + line[start + width:]


def names_line(message, k):
    """Whether a refusal names line k, or a span of lines that holds it."""
    if any(int(a) <= k <= int(b) for a, b in re.findall(r"\blines (\d+)-(\d+)", message)):
        return True
    return k in {int(n) for n in re.findall(r"\bline (\d+)", message)}


# Damage that shows only at a later line, in copies of real streams: a type
# list's count shows where the list ends (a continuation, the next list, END
# OF HEADER), a line lost or doubled in the first epoch where another
# satellite's line no longer fits. The refusal names the damaged line, or
# the span from the first epoch's line that holds it.
@pytest.mark.parametrize(
    "crx,k,how,shows",
    [
        ("AJAC3550.21D", 23, lambda ls: [recounted(ls[0], 1)], "before END OF HEADER"),
        ("AJAC3550.21D", 23, lambda ls: [recounted(ls[0], -1)], "names 4 codes where 3 remain"),
        ("DOUR00BEL_R_20200130000_01D_30S_MO.crx", 18, lambda ls: [recounted(ls[0], 1)], "before SYS / # / OBS TYPES"),
        ("DOUR00BEL_R_20200130000_01D_30S_MO.crx", 18, lambda ls: [recounted(ls[0], -1)],
         "continues no declared list"),
        ("KMS300DNK_R_20221591000_01H_30S_MO.crx", 18, lambda ls: [recounted(ls[0], 1)], "before END OF HEADER"),
        # The first epoch's clock line, or a data line, lost or given twice.
        ("AJAC3550.21D", 38, lambda ls: [], "has a delta before any arc init"),
        ("aopr0010.17d", 24, lambda ls: [], "holds more than 5 observation fields"),
        ("DUTH0630.22D", 40, lambda ls: [], "holds more than 8 observation fields"),
        ("DOUR00BEL_R_20200130000_01D_30S_MO.crx", 48, lambda ls: ls * 2, "reset order"),
        ("KUNZ00CZE.crx", 32, lambda ls: ls * 2, "reset order"),
        # A code one column off, split from its field or run into the next:
        # a RINEX reader reads another list in the line than its fields hold.
        ("AJAC3550.21D", 25, lambda ls: [ls[0].replace("L8  ", "L 8 ", 1)], 'holds "8" at column 13, outside'),
        ("DUTH0630.22D", 22, lambda ls: [ls[0].replace("C2P L2P", "C2PL2P ", 1)], 'holds "L" at column 27, outside'),
    ],
    ids=["v1-count-up", "v1-count-down", "v3-count-up", "v3-count-down", "v3-count-up-long-header",
         "v1-clock-line-lost", "v1-data-line-lost", "v3-data-line-lost", "v3-data-line-twice", "v3-line-twice",
         "v1-code-split", "v3-codes-run-together"],
)
def test_damage_shown_later_is_named_at_its_line(vd, fixtures_dir, tmp_path, crx, k, how, shows):
    lines = read(fixtures_dir, "crinex/" + crx).split("\n")
    damaged = tmp_path / crx
    damaged.write_text("\n".join(lines[: k - 1] + how(lines[k - 1: k]) + lines[k:]))
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.load_crinex(damaged)
    message = str(raised.value)
    assert shows in message
    assert names_line(message, k), message


# The read as observations lists what the RINEX reader finds in the decoded
# header at the line of the stream the user holds: two lines further on,
# past the Compact RINEX lines.
@pytest.mark.parametrize(
    "crx,k,edit",
    [
        ("KMS300DNK_R_20221591000_01H_30S_MO.crx", 61, lambda line: " " + line[:59] + line[60:]),
        ("zegv0010.21d", 18, lambda line: line[:9] + line[10:14] + " " + line[14:]),
    ],
    ids=["v3-header", "v1-header"],
)
def test_lossy_observations_list_at_the_stream_line(vd, fixtures_dir, crx, k, edit):
    lines = read(fixtures_dir, "crinex/" + crx).split("\n")
    # Both are excerpts under a day's header: their short end is noted at
    # the stream's last line.
    last = len(lines) - 1 if lines[-1] == "" else len(lines)
    assert [w.at.line for w in vd.load_crinex_lossy("\n".join(lines).encode()).diagnostics.warnings] == [last]
    damaged = lines[: k - 1] + [edit(lines[k - 1])] + lines[k:]
    warnings = vd.load_crinex_lossy("\n".join(damaged).encode()).diagnostics.warnings
    assert [w.at.line for w in warnings] == [k, last]


# And refuses what it finds there at the stream's line, in each shape the
# RINEX reader names a header line in; line numbers inside the quoted text
# are the text's own.
@pytest.mark.parametrize(
    "crx,k,edit,shows",
    [
        ("DOUR00BEL_R_20200130000_01D_30S_MO.crx", 40, lambda line: line.replace("0.000 C2C", " 0.000C2C", 1),
         "odd token count"),
        ("KUNZ00CZE.crx", 25, lambda line: line.replace(" 0 R17", "  0R17", 1), "odd token count"),
        ("zegv0010.21d", 66, lambda line: line.replace("  1001  1057", "   1001 1057", 1), "invalid prn_obs_count"),
        ("DOUR00BEL_R_20200130000_01D_30S_MO.crx", 40,
         lambda line: line.replace("0.000 C2C", " 0.000C2C", 1)[:40] + "line 9".ljust(20) + line[60:],
         "odd token count"),
    ],
    ids=["v3-bracketed", "v3-slot-table", "v1-line-first", "quoted-line-number"],
)
def test_lossy_observations_refuse_at_the_stream_line(vd, fixtures_dir, crx, k, edit, shows):
    lines = read(fixtures_dir, "crinex/" + crx).split("\n")
    damaged = lines[: k - 1] + [edit(lines[k - 1])] + lines[k:]
    assert damaged[k - 1] != lines[k - 1]
    with pytest.raises(vd.RinexObsParseError) as raised:
        vd.load_crinex_lossy("\n".join(damaged).encode())
    message = str(raised.value)
    assert shows in message
    outside_quotes = re.sub(r'"(?:[^"\\]|\\.)*"', '""', message)
    assert {int(n) for n in re.findall(r"\bline (\d+)", outside_quotes)} == {k}, message
    assert re.findall(r'"(?:[^"\\]|\\.)*"', message)[-1].strip('"') == damaged[k - 1]


# Every read of a stream as observations (the lossy read, the lint, the
# repair) names a header line as the stream counts it, past its two Compact
# RINEX lines; a plain file's header line stays its own.
@pytest.mark.parametrize(
    "name,entry,line",
    [
        ("sample.crx", "load_crinex_lossy", 7),
        ("sample.crx", "lint_rinex_obs", 7),
        ("sample.crx", "repair_rinex_obs", 7),
        ("sample.rnx", "parse_rinex_obs_lossy", 5),
        ("sample.rnx", "lint_rinex_obs", 5),
        ("sample.rnx", "repair_rinex_obs", 5),
    ],
)
def test_header_refusals_name_the_line_of_the_file_read(vd, fixtures_dir, name, entry, line):
    text = read(fixtures_dir, "crinex/" + name)
    record = next(r for r in text.split("\n") if r.endswith("TIME OF FIRST OBS"))
    expected = f'parse error: RINEX OBS TIME OF FIRST OBS unknown time scale "GP" in "{record}" (line {line})'
    if entry == "lint_rinex_obs":
        [finding] = vd.lint_rinex_obs(text).findings
        assert finding.details() == {"message": expected}
        return
    with pytest.raises(vd.RinexObsParseError) as raised:
        getattr(vd, entry)(text.encode() if entry == "load_crinex_lossy" else text)
    assert str(raised.value) == expected


# A carriage return inside a version 1 flag field is refused alike by every
# entry, on the stream's last line too: a cut only ends a line short, it
# never puts a byte into it, so the lossy read lists no cut there. The
# RINEX 2 line that byte would decode into is one the encoder cannot carry,
# and the lossy RINEX read refuses it as the strict one does.
@pytest.mark.parametrize("after", [[], [" " * 20 + "2", "", "1 1 "]], ids=["last-line", "lines-after"])
def test_a_carriage_return_in_a_version_1_flag_field_is_refused_by_every_entry(vd, after):
    body = ["&22  1  1  0  0  0.0000000  0  1G01", "", "1&1000 1&2000 ", " " * 20 + "1", ""]
    text = crx1(body + ["1 1  \r 1"] + after)
    message = ('parse error: CRINEX line 11: V1 data line of G01 holds control byte "\\r" at column 6: '
               '"1 1  \\r 1" (in the epochs of lines 6-11)')
    for entry, given in [(vd.decode_crinex, text), (vd.decode_crinex_lines, text), (vd.load_crinex, text.encode()),
                         (vd.load_crinex_lossy, text.encode())]:
        with pytest.raises(vd.CrinexParseError) as raised:
            entry(given)
        assert str(raised.value) == message, entry.__name__
    decoded = vd.decode_crinex(crx1(body + ["1 1    1"] + after)).split("\n")
    k = 6  # the second epoch's record line, past three header lines and the first epoch
    assert decoded[k][15] == " "  # the first value's signal strength column
    damaged = "\n".join(decoded[:k] + [decoded[k][:15] + "\r" + decoded[k][16:]] + decoded[k + 1:])
    with pytest.raises(vd.CrinexParseError) as raised:
        vd.encode_crinex(damaged)
    assert str(raised.value).startswith(
        'parse error: RINEX-2 observation line holds control byte "\\r" at column 16, which CRINEX cannot hold: ')
    with pytest.raises(vd.RinexObsParseError) as strict:
        vd.parse_rinex_obs(damaged)
    with pytest.raises(vd.RinexObsParseError) as lossy:
        vd.parse_rinex_obs_lossy(damaged)
    assert str(lossy.value) == str(strict.value)
