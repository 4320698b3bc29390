import re

import pytest

ROW = " .1 .2 .3 .4 .5 .6 .7 .8 .9 1.0 1.1\n"


def block(station, rows=6):
    return f"  {station}\n" + ROW * rows


def test_oceanload_reads_writes_and_reads_back(vd, fixtures_dir):
    text = (fixtures_dir / "blq" / "oceanload").read_text()
    blocks = vd.parse_ocean_loading_blq_blocks(text)
    assert len(blocks) == 3247
    first = blocks[0]
    assert first.station == "0256"
    assert any(c.line.startswith("$$ COLUMN ORDER:") for c in first.comments)
    assert first.comments[-1].placement == "before_row" and first.comments[-1].row == 0
    assert first.coefficients.amplitude_m[0][0] == 0.00542
    assert repr(first) == f'OceanLoadingBlqBlock(station="0256", comments={len(first.comments)})'
    written = vd.write_ocean_loading_blq_blocks(blocks)
    assert vd.parse_ocean_loading_blq_blocks(written) == blocks
    rebuilt = vd.OceanLoadingBlqBlock(first.station, first.coefficients, first.comments)
    assert rebuilt == first
    assert vd.OceanLoadingBlqBlock.from_blq_block(rebuilt.to_blq_block()) == first
    assert vd.OceanLoadingBlq.from_blq_block(rebuilt.to_blq_block()) == first


def test_atmospheric_table_refused_at_header(vd, fixtures_dir):
    text = (fixtures_dir / "blq" / "testatm.atl").read_text()
    with pytest.raises(vd.BlqError) as info:
        vd.parse_ocean_loading_blq_blocks(text)
    detail = info.value.detail
    assert detail.details() == {"line": 16, "constituent": "COSS1", "reason": "UnsupportedConstituent"}
    assert str(info.value) == detail.message == "invalid BLQ block at line 16: unsupported constituent COSS1"


def cut_row(lines, number, by):
    """The row at 1-based line `number` cut `by` bytes short."""
    return lines[:number - 1] + [lines[number - 1][:-by]] + lines[number:]


def last_row(lines):
    return max(k for k, line in enumerate(lines) if line.strip() and not line.startswith("$$")) + 1


def cut(number, by, token=None):
    def damage(lines):
        at = number or last_row(lines)
        whole = lines[at - 1]
        return cut_row(lines, at, by), {"line": at, "token": token or whole[:-by].split()[-1],
                                        "expected": len(whole), "found": len(whole) - by, "reason": "RowCutShort"}
    return damage


def glued(number, onto, station):
    """Line `onto` glued onto the station line `number`."""
    def damage(lines):
        rest = [line for k, line in enumerate(lines, 1) if k not in (number, onto)]
        return rest[:number - 1] + [lines[number - 1] + lines[onto - 1]] + rest[number - 1:], {
            "line": number, "station": station, "reason": "StationLineGlued"}
    return damage


@pytest.mark.parametrize("damage", [
    # The first station's last row cut short: -160.9 read as -160; its
    # second row's .00003 as .0000; the file's last number as another.
    cut(40, 2, "-160"),
    cut(36, 1, ".0000"),
    cut(None, 3),
    # The file's first row, with no row before it to hold its columns.
    cut(35, 2, ".000"),
    # The station line of 0256 run on into the comment below it, or into
    # its first row: the station was named by both lines' text.
    glued(31, 32, "0256$$ Complete FES2004"),
    glued(31, 35, "0256  .00542 .00186 .00117 .00047 .00203 .00095 .00067 .00008 .00049 .00027 .00023"),
])
def test_rows_cut_short_and_glued_station_lines_are_refused_with_their_line(vd, fixtures_dir, damage):
    lines, details = damage((fixtures_dir / "blq" / "oceanload").read_text().split("\n"))
    with pytest.raises(vd.BlqError) as info:
        vd.parse_ocean_loading_blq_blocks("\n".join(lines))
    assert info.value.detail.details() == details


def test_multiple_blocks_detail(vd):
    with pytest.raises(vd.BlqError) as info:
        vd.parse_ocean_loading_blq_block(block("A") + block("B"))
    d = info.value.detail
    assert (d.kind, d.reason, d.line, d.block) == ("BlqParse", "MultipleBlocks", 0, None)
    assert list(d.details().items()) == [("line", 0), ("found", 2), ("reason", "MultipleBlocks")]
    assert repr(d) == 'BlqErrorDetail(kind="BlqParse", message="invalid BLQ block at line 0: expected one BLQ station block, found 2")'
    assert isinstance(info.value, ValueError) and isinstance(info.value, vd.VeldrianError)


@pytest.mark.parametrize(
    "text, keys",
    [
        (block("ONSA", 4), ["line", "station", "expected", "found", "reason"]),
        ("  A\n" + " 1" * 12 + "\n", ["line", "expected", "found", "reason"]),
        ("  A\n .1 x" + " 1" * 9 + "\n", ["line", "token", "reason"]),
    ],
)
def test_parse_detail_key_order(vd, text, keys):
    with pytest.raises(vd.BlqError) as info:
        vd.parse_ocean_loading_blq_blocks(text)
    assert list(info.value.detail.details()) == keys


def test_write_refusals(vd):
    good = vd.parse_ocean_loading_blq_block(block("ONSA"))
    bad_header = vd.OceanLoadingBlqBlock(
        "WTZR", good.coefficients,
        [vd.OceanLoadingBlqComment("$$", "before_station"), vd.OceanLoadingBlqComment("$$", "before_station"),
         vd.OceanLoadingBlqComment("$$ column order M2 S2", "before_row", 0)],
    )
    with pytest.raises(vd.BlqError) as info:
        vd.write_ocean_loading_blq_blocks([good, bad_header])
    d = info.value.detail
    assert (d.kind, d.block, d.line, d.reason) == ("BlqWrite", 1, None, "InvalidHeader")
    assert list(d.details().items()) == [
        ("block", 1), ("index", 2),
        ("header", {"expected": 11, "found": 2, "reason": "WrongColumnCount"}),
        ("reason", "InvalidHeader"),
    ]
    nan = vd.OceanLoadingBlqBlock("X", vd.OceanLoadingBlq([[0.0] * 11] * 3, [[float("nan")] * 11] * 3))
    assert nan != nan
    with pytest.raises(vd.BlqError) as info:
        nan.to_blq_block()
    assert info.value.detail.details() == {"block": 0, "row": 3, "constituent": "M2", "reason": "NonFiniteCoefficient"}
    after = vd.OceanLoadingBlqBlock("X", good.coefficients, [vd.OceanLoadingBlqComment("$$ end", "after_rows")])
    assert vd.parse_ocean_loading_blq_block(after.to_blq_block()) == after
    with pytest.raises(vd.BlqError, match="comment 0 follows the coefficient rows"):
        vd.write_ocean_loading_blq_blocks([after, good])
    far = vd.OceanLoadingBlqBlock("X", good.coefficients, [vd.OceanLoadingBlqComment("$$", "before_row", 9)])
    with pytest.raises(vd.BlqError, match="CommentPlacementOutOfRange|placed after the sixth"):
        far.to_blq_block()
    # No block is no BLQ text: the reader refuses what '' would be.
    with pytest.raises(vd.BlqError) as info:
        vd.write_ocean_loading_blq_blocks([])
    assert info.value.detail.details() == {"block": 0, "reason": "NoBlocks"}


@pytest.mark.parametrize(
    "args, message",
    [
        (("$$", "before_row"), 'placement "before_row" needs a row'),
        (("$$", "after_rows", 1), 'placement "after_rows" takes no row'),
        (("$$", "middle"), 'unknown BLQ comment placement "middle"; expected "before_station", "before_row" or "after_rows"'),
    ],
)
def test_comment_construction_refusals(vd, args, message):
    with pytest.raises(ValueError) as info:
        vd.OceanLoadingBlqComment(*args)
    assert str(info.value) == message


def test_comment_values(vd):
    c = vd.OceanLoadingBlqComment('$$ "q"', "before_row", 0)
    assert (c.row, c.placement, c.line) == (0, "before_row", '$$ "q"')
    assert repr(c) == 'OceanLoadingBlqComment(line="$$ \\"q\\"", placement="before_row", row=Some(0))'
    assert c == vd.OceanLoadingBlqComment('$$ "q"', "before_row", 0)
    assert c != vd.OceanLoadingBlqComment('$$ "q"', "before_row", 1)
    assert vd.OceanLoadingBlqComment("$$", "after_rows").row is None


def test_argument_types(vd):
    with pytest.raises(TypeError, match="text"):
        vd.parse_ocean_loading_blq_blocks(b"  A\n")
    with pytest.raises(TypeError, match="blocks"):
        vd.write_ocean_loading_blq_blocks("  A\n")
    with pytest.raises(TypeError, match="comments"):
        vd.OceanLoadingBlqBlock("A", vd.OceanLoadingBlq([[0.0] * 11] * 3, [[0.0] * 11] * 3), "$$")
    with pytest.raises(TypeError, match="No constructor defined for BlqErrorDetail"):
        vd.BlqErrorDetail()


@pytest.mark.parametrize("text", ["", "\n  \n", "$$ only a comment\n", "$$ one\n$$ two\n\n"])
def test_text_without_a_station_is_refused(vd, text):
    with pytest.raises(vd.BlqError) as info:
        vd.parse_ocean_loading_blq_blocks(text)
    assert info.value.detail.details() == {"line": 0, "reason": "Empty"}


# Short decimals are read by a quick path, everything else by the general
# number reader; both must give the correctly rounded value of the token.
SPELLINGS = [
    ".00542", "-72.0", "+5", "-0.0", "0", "5.", "-.5", "0.1", "-0.3",
    "123456789012345", "1234567890123456", "99999999999999.9", "0.000000000000001",
    "0.0000000000000001", "9007199254740993", "1.5e3", "-2.5E-4", "1D3", "7d-2",
    "000000000000000000001.5", "179.99999999999997", "-0",
]


@pytest.mark.parametrize("separator", [" ", "\t", "   ", "\u00a0"])
def test_row_values_match_the_general_reader(vd, separator):
    tokens = (SPELLINGS * 3)[: 6 * 11]
    rows = [tokens[r * 11 : (r + 1) * 11] for r in range(6)]
    text = "  STAT\n" + "".join(" " + separator.join(row) + "\r\n" for row in rows)
    block = vd.parse_ocean_loading_blq_block(text)
    read = [*block.coefficients.amplitude_m, *block.coefficients.phase_deg]
    for got, row in zip(read, rows):
        expected = [float(t.replace("D", "e").replace("d", "e")) for t in row]
        assert [v.hex() for v in got] == [v.hex() for v in expected]


@pytest.mark.parametrize("token", ["1.2.3", "--1", "+-1", ".", "-", "1-", "12a"])
def test_malformed_row_token_refused_as_before(vd, token):
    text = "  STAT\n" + (" " + " ".join(["1.0"] * 5 + [token] + ["1.0"] * 5) + "\n") * 6
    with pytest.raises(vd.BlqError) as info:
        vd.parse_ocean_loading_blq_block(text)
    assert info.value.detail.details() == {"line": 2, "token": token, "reason": "InvalidNumber"}


def named_lines(message):
    """Every line a refusal names: single lines and spans."""
    spans = [(int(a), int(b)) for a, b in re.findall(r"lines (\d+)-(\d+)", message)]
    spans += [(int(n), int(n)) for n in re.findall(r"\bline (\d+)", message)]
    return spans


@pytest.mark.parametrize("damage, damaged_line, said", [
    # A row lost: the next station's name is read as the sixth row.
    (lambda lines: lines[:34] + lines[35:], 35, "after 5 of 6 coefficient rows"),
    # A row given twice: the block closes a row early and its last row
    # stands with no station.
    (lambda lines: lines[:35] + lines[34:], 36, "already holds its 6 coefficient rows"),
    # A line written before the header is read as a station.
    (lambda lines: ["stray text 12.5"] + lines, 1, "in the block of station stray text 12.5, lines 1-32"),
    # A download cut after a block's first row.
    (lambda lines: lines[:35], 35, "the text ends at line 35"),
], ids=["row_lost", "row_twice", "stray_station", "cut_in_block"])
def test_refusal_names_the_lines_that_hold_a_lost_or_added_row(vd, fixtures_dir, tmp_path, damage, damaged_line, said):
    copy = tmp_path / "oceanload"
    copy.write_text("\n".join(damage((fixtures_dir / "blq" / "oceanload").read_text().split("\n"))))
    with pytest.raises(vd.BlqError) as info:
        vd.parse_ocean_loading_blq_blocks(copy.read_text())
    message = str(info.value)
    assert said in message
    assert any(a - 1 <= damaged_line <= b + 1 for a, b in named_lines(message)), message
    assert info.value.detail.message == message
