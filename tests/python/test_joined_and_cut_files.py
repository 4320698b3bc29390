"""Files as downloads and shell habits leave them: two files joined end to end
with `cat`, and a download cut short, at a line end or inside a line.

A second header is refused at its line by every reader whose product holds
one header; a file cut at a line end says so where its format has an end
marker; the lossy readers keep every epoch before a cut and list the cut."""

import gzip
import re

import pytest

from helpers import FIXTURES


def data(name):
    raw = (FIXTURES / name).read_bytes()
    return gzip.decompress(raw) if name.endswith(".gz") else raw


def line_count(raw):
    return raw.count(b"\n") + (0 if raw.endswith(b"\n") else 1)


def joined(first, second):
    a, b = data(first), data(second)
    if not a.endswith(b"\n"):
        a += b"\n"
    return a, a + b


def dcb_options(vd, obs2):
    return vd.CodeDcbOptions("P1", obs2, 2010, 7)


# Each case: the two files, the call, the exception, and the text the refusal
# shows; `{n}` is the first line of the second file, where its header begins.
SECOND_HEADERS = [
    ("rinex-obs/pixel6.23o", "rinex-obs/TWTF00TWN_R_20232490000_01D_30S_MO.rnx",
     lambda vd, b: vd.parse_rinex_obs(b.decode()), "RinexObsParseError", "RINEX OBS line {n} begins a second header"),
    ("rinex-obs/07590920.05o", "rinex-obs/30400920.05o",
     lambda vd, b: vd.parse_rinex_obs(b.decode()), "RinexObsParseError", "RINEX OBS line {n} begins a second header"),
    ("rinex-obs/pixel6.23o", "rinex-obs/TWTF00TWN_R_20232490000_01D_30S_MO.rnx",
     lambda vd, b: vd.parse_rinex_obs_lossy(b.decode()), "RinexObsParseError",
     "RINEX OBS line {n} begins a second header"),
    ("crinex/AJAC3550.21D", "crinex/aopr0010.17d", lambda vd, b: vd.decode_crinex(b.decode()), "CrinexParseError",
     "CRINEX line {n}: a second header begins here"),
    ("crinex/DUTH0630.22D", "crinex/VLNS0010.22D", lambda vd, b: vd.decode_crinex(b.decode()), "CrinexParseError",
     "CRINEX line {n}: a second header begins here"),
    ("sp3/igs15904.sp3", "sp3/igs15905.sp3", lambda vd, b: vd.load_sp3(b), "Sp3ParseError",
     "SP3 header line after the epochs at line {n}: a second header"),
    ("rinex-nav/07590920.05n", "rinex-nav/30400920.05n", lambda vd, b: vd.parse_rinex_nav(b.decode()),
     "RinexNavParseError", "line {n} begins a second header"),
    ("rinex-nav/AMEL00NLD_R_20210010000_01D_MN.rnx", "rinex-nav/BRDC00IGS_R_20201360000_01D_MN.rnx",
     lambda vd, b: vd.parse_rinex_nav_lenient(b.decode()), "RinexNavParseError", "line {n} begins a second header"),
    ("clock/igs15904.clk", "clock/COD20352.CLK", lambda vd, b: vd.parse_rinex_clock(b.decode()),
     "RinexClockParseError", "at line {n}: RINEX VERSION / TYPE of a second file joined"),
    ("ionex/igrg3380.10i", "ionex/igrg2680.20i", lambda vd, b: vd.load_ionex(b), "IonexParseError",
     "IONEX VERSION / TYPE at line {n} begins a second header"),
    ("ccsds/502x0b2c1e2_fig3_2_opm.kvn", "ccsds/502x0b2c1e2_fig3_2_opm.kvn",
     lambda vd, b: vd.parse_opm_kvn(b.decode()), "OpmParseError", "KVN text holds 2 OPM messages"),
    ("ccsds/omm1_st.kvn", "ccsds/omm1_st.kvn", lambda vd, b: vd.parse_omm_kvn(b.decode()), "OmmParseError",
     "KVN text holds 2 OMM messages"),
    ("ccsds/cdm_example_section4.kvn", "ccsds/cdm_example_section4.kvn",
     lambda vd, b: vd.parse_cdm_kvn(b.decode()), "CdmParseError", "KVN text holds 2 CDM messages"),
    ("dcb/P1C1_ALL.DCB", "dcb/P1P2_ALL.DCB", lambda vd, b: vd.parse_code_dcb(b, dcb_options(vd, "C1")),
     "BiasError", "line {n} does not read: title after the rows begins a second file"),
    # The P1-C1 file opens with its #SAT: summary in place of a title.
    ("dcb/P1C1_ALL.DCB", "dcb/P1C1_ALL.DCB", lambda vd, b: vd.parse_code_dcb_lossy(b, dcb_options(vd, "C1")),
     "BiasError", "line {n} does not read: title after the rows begins a second file"),
    ("dcb/P1P2_ALL.DCB", "dcb/P1C1_ALL.DCB", lambda vd, b: vd.parse_code_dcb(b, dcb_options(vd, "P2")),
     "BiasError", "line {n} does not read: title after the rows begins a second file"),
]


@pytest.mark.parametrize(("first", "second", "call", "error", "text"), SECOND_HEADERS,
                         ids=lambda v: v if isinstance(v, str) and "/" in v else None)
def test_second_header_is_refused_at_its_line(vd, first, second, call, error, text):
    head, both = joined(first, second)
    n = line_count(head) + 1
    with pytest.raises(getattr(vd, error)) as info:
        call(vd, both)
    assert text.format(n=n) in str(info.value)


def test_each_file_of_a_joined_pair_reads_alone(vd):
    # The refusals above are the join's: every file reads by itself.
    for first, second, call, _, text in SECOND_HEADERS:
        # The DCB file of another pair is refused alone too (below).
        for name in (first,) if "dcb/P1" in second and second != first else (first, second):
            call(vd, data(name))


# The file names its pair on its solution title (line 1) and on its
# DIFFERENTIAL line (line 4): asked as another pair, or with either line
# naming another, it is refused at the first line that disagrees.
@pytest.mark.parametrize("changed_line, asked, refused_at", [(None, "C1", 1), (1, "P2", 1), (4, "P2", 4)])
def test_code_dcb_asked_as_another_pair_is_refused(vd, changed_line, asked, refused_at):
    lines = data("dcb/P1P2_ALL.DCB").split(b"\n")
    if changed_line:
        lines[changed_line - 1] = lines[changed_line - 1].replace(b"P1-P2", b"P1-C1")
    raw = b"\n".join(lines)
    with pytest.raises(vd.BiasError, match=f"line {refused_at} does not read: title names another code pair"):
        vd.parse_code_dcb(raw, dcb_options(vd, asked))
    assert len(vd.parse_code_dcb(data("dcb/P1P2_ALL.DCB"), dcb_options(vd, "P2")).records) > 0


def test_bias_sinex_reads_no_row_after_a_second_header(vd):
    raw = data("bias-sinex/example-1a.bia")
    # The first file without its footer, as a cut download joined to another.
    cut = raw[: raw.rindex(b"%=ENDBIA")]
    lenient = vd.BiasReadPolicy.LENIENT
    alone = vd.parse_bias_sinex_lossy(raw, lenient)
    both = vd.parse_bias_sinex_lossy(cut + data("bias-sinex/example-1b.bia"), lenient)
    assert len(both.value.records) == len(alone.value.records)
    with pytest.raises(vd.BiasError):
        vd.parse_bias_sinex(cut + data("bias-sinex/example-1b.bia"))


def test_lossy_clock_keeps_a_second_file_unread_and_restates_it(vd):
    head, both = joined("clock/igs15904.clk", "clock/COD20352.CLK")
    n = line_count(head) + 1
    text = both.decode()
    product = vd.parse_rinex_clock_lossy(text)
    alone = vd.parse_rinex_clock(head.decode())
    assert len(product.records) == len(alone.records)
    assert [d.line for d in product.diagnostics] == [n]
    assert product.to_rinex_string() == text


def test_antex_joined_with_itself_reads_each_antenna_once_more(vd):
    # Its header applies alike to what follows: the same version and type.
    raw = data("antex/ROULAR25.24__LEIT_2020_09_24.atx")
    vd.load_antex(raw + raw)


def sp3_cut_after_epoch(raw, kept):
    """The text up to the line before epoch `kept` + 1 (no EOF line)."""
    lines = raw.splitlines(keepends=True)
    starts = [i for i, line in enumerate(lines) if line.startswith(b"*")]
    return b"".join(lines[: starts[kept]]), starts[kept]


def test_sp3_cut_at_a_line_end_lists_the_missing_end(vd):
    raw = data("sp3/igs15904.sp3")
    cut, last_line = sp3_cut_after_epoch(raw, 19)
    product = vd.load_sp3(cut)
    assert (product.epoch_count, product.declared_epoch_count) == (19, 96)
    (skip,) = product.diagnostics.skips
    assert (skip.at.line, skip.at.record_index) == (last_line, 19)
    assert skip.reason.kind == vd.FormatSkipReasonKind.TRUNCATED
    assert product.skipped_records == 1
    assert vd.load_sp3(raw).diagnostics.skips == []


def short_ends(product, vd):
    """(line, record_index) of each warning that the file ends short of its
    TIME OF LAST OBS."""
    return [(w.at.line, w.at.record_index) for w in product.diagnostics.warnings
            if w.kind == vd.FormatWarningKind.MISMATCH]


def last_obs_stated_as_last_epoch(raw):
    """zegv0010.21o, an excerpt, with its TIME OF LAST OBS set to the epoch it
    ends at, as a whole file states it."""
    return raw.replace(b"  2021     1     1    23    59   30.0000000     GPS         TIME OF LAST OBS",
                       b"  2021     1     1     0     9    0.0000000     GPS         TIME OF LAST OBS")


def without_time_of_last_obs(raw):
    return b"".join(line for line in raw.splitlines(keepends=True) if b"TIME OF LAST OBS" not in line)


# A download cut at a line end after a whole epoch is a well-formed shorter
# file: only the TIME OF LAST OBS its header states shows the epochs lost.
# Each case: the fixture, an edit making it a whole file, the call, and the
# epochs kept by the cut (an event of the undefined flag 9 alone names no
# observation epoch).
SHORT_ENDS = [
    ("rinex-obs/test_input_rinex3_obs_BadEpochFlag.15o", None, "load_rinex_obs", (1, 3, 30)),
    ("rinex-obs/test_input_rinex3_obs_BadEpochFlag.15o", None, "load_rinex_obs_lossy", (3,)),
    ("rinex-obs/zegv0010.21o", last_obs_stated_as_last_epoch, "load_rinex_obs", (1, 10)),
    ("rinex-obs/zegv0010.21o", last_obs_stated_as_last_epoch, "load_rinex_obs_lossy", (10,)),
]


@pytest.mark.parametrize(("name", "edit", "call", "kept"), SHORT_ENDS, ids=lambda v: v if isinstance(v, str) else None)
def test_observation_file_cut_between_epochs_notes_its_stated_end(vd, name, edit, call, kept):
    read = getattr(vd, call)
    raw = data(name)
    raw = edit(raw) if edit else raw
    whole = read(raw)
    assert short_ends(whole, vd) == []
    lines, starts = epoch_starts(name, raw)
    for n in kept:
        cut = b"".join(lines[: starts[n]])
        product = read(cut)
        assert product.epochs == whole.epochs[:n]
        assert product.diagnostics.skips == whole.diagnostics.skips
        observed = [i for i, e in enumerate(product.epochs) if e.flag <= 1]
        assert short_ends(product, vd) == [(starts[n], observed[-1] if observed else None)]
        # Without the record nothing tells the cut from a shorter file.
        assert short_ends(read(without_time_of_last_obs(cut)), vd) == []


# Epoch lines of a Compact RINEX stream are differences on the one before:
# the stream is cut where a lossy read of it cut short says its last epoch
# begins, which leaves every epoch before that one whole.
def test_compact_rinex_cut_between_epochs_notes_its_stated_end(vd):
    raw = data("crinex/P43300USA_R_20190012056_17M_15S_MO.crx")
    lines = raw.splitlines(keepends=True)
    whole = vd.load_crinex_lossy(raw)
    assert short_ends(whole, vd) == []
    inside = vd.load_crinex_lossy(b"".join(lines[:-1]))
    last = whole.epoch_count - 2
    # Cut inside its last epoch, the stream ends at the cut line.
    assert short_ends(inside, vd) == [(len(lines) - 1, last)]
    first = inside.diagnostics.skips[-1].at.first_line
    product = vd.load_crinex_lossy(b"".join(lines[: first - 1]))
    assert product.epochs == whole.epochs[:-1] and product.diagnostics.skips == []
    # Named at the stream's line, not at a line of the decoded text.
    assert short_ends(product, vd) == [(first - 1, last)]


# A whole file is noted only where its epochs stop short of its header's
# TIME OF LAST OBS: an excerpt under its day's header, or a header alone;
# its epochs read as without the note.
@pytest.mark.parametrize(("name", "noted"), [
    ("rinex-obs/KOSG0010.95O", (74, 2)),
    ("rinex-obs/test_input_rinex_obs_RinexObsFile_header_only.06o", (40, None)),
    # The last epoch is past the one the header states.
    ("rinex-obs/test_input_rinex3_obs_BadEpochFlag.15o", None),
    ("rinex-obs/SEPT265G.21O", None),
])
def test_whole_file_is_noted_only_short_of_its_stated_end(vd, name, noted):
    raw = data(name)
    product = vd.load_rinex_obs(raw)
    assert short_ends(product, vd) == ([noted] if noted else [])
    assert product.skipped_records == len(product.diagnostics.skips)


# Each case: the fixture, the strict and lossy calls, and the fault text.
CUT_INSIDE = [
    ("sp3/igs15904.sp3", lambda vd, b: vd.load_sp3(b), lambda vd, b: vd.load_sp3_lossy(b), "Sp3ParseError"),
    ("rinex-obs/pixel6.23o", lambda vd, b: vd.parse_rinex_obs(b.decode()),
     lambda vd, b: vd.parse_rinex_obs_lossy(b.decode()), "RinexObsParseError"),
    ("rinex-obs/TWTF00TWN_R_20232490000_01D_30S_MO.rnx", lambda vd, b: vd.load_rinex_obs(b),
     lambda vd, b: vd.load_rinex_obs_lossy(b), "RinexObsParseError"),
    ("rinex-obs/30400920.05o", lambda vd, b: vd.parse_rinex_obs(b.decode()),
     lambda vd, b: vd.parse_rinex_obs_lossy(b.decode()), "RinexObsParseError"),
]


def cut_inside_last_number(line):
    """The line cut one decimal after the point of its last number."""
    return line[: line.rindex(b".") + 2]


def epoch_starts(name, raw):
    lines = raw.splitlines(keepends=True)
    if name.startswith("sp3/"):
        return lines, [i for i, line in enumerate(lines) if line.startswith(b"*")]
    body = next(i for i, line in enumerate(lines) if b"END OF HEADER" in line) + 1
    if lines[body].startswith(b">"):
        return lines, [i for i in range(body, len(lines)) if lines[i].startswith(b">")]
    epoch = re.compile(rb"^ [ \d]\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d\.\d{7}  [0-6]")
    return lines, [i for i in range(body, len(lines)) if epoch.match(lines[i])]


@pytest.mark.parametrize(("name", "strict", "lossy", "error"), CUT_INSIDE, ids=[c[0] for c in CUT_INSIDE])
@pytest.mark.parametrize("where", ["inside its last line", "after its first record line"])
def test_lossy_reader_keeps_every_epoch_before_the_cut(vd, name, strict, lossy, error, where):
    raw = data(name)
    lines, starts = epoch_starts(name, raw)
    whole = lossy(vd, raw)
    # Cut in the last full epoch but one, so the cut epoch is a whole one.
    cut_epoch = len(starts) - 2
    first, after = starts[cut_epoch], starts[cut_epoch + 1]
    if where == "inside its last line":
        last = after - 1
        line = lines[last].rstrip(b"\r\n")
        text = b"".join(lines[:last]) + cut_inside_last_number(line)
        cut_line = last + 1
    else:
        if name.startswith("sp3/"):
            pytest.skip("an SP3 epoch of fewer records reads: the file lists only its missing EOF line")
        if after - first < 3:
            pytest.skip("the epoch has a single record line")
        text = b"".join(lines[: first + 2])
        cut_line = first + 2
    with pytest.raises(getattr(vd, error)):
        strict(vd, text)
    product = lossy(vd, text)
    assert product.epoch_count == cut_epoch
    skip = product.diagnostics.skips[-1]
    assert (skip.at.line, skip.at.record_index) == (cut_line, cut_epoch)
    # The skip names every line the dropped epoch held, from its epoch line.
    assert skip.at.first_line == first + 1
    assert skip.reason.kind == vd.FormatSkipReasonKind.TRUNCATED
    # The epochs kept are those of the whole file.
    if name.startswith("sp3/"):
        assert list(product.epochs_j2000_seconds) == list(whole.epochs_j2000_seconds[:cut_epoch])
    else:
        assert product.epochs == whole.epochs[:cut_epoch]


@pytest.mark.parametrize(("name", "strict", "lossy", "error"), CUT_INSIDE, ids=[c[0] for c in CUT_INSIDE])
def test_lossy_reader_refuses_a_fault_with_records_after_it(vd, name, strict, lossy, error):
    raw = data(name)
    lines, starts = epoch_starts(name, raw)
    # The same damage as a cut, with the rest of the file after it.
    k = starts[1] + 1
    line = lines[k].rstrip(b"\r\n")
    text = b"".join(lines[:k]) + cut_inside_last_number(line) + b"\n" + b"".join(lines[k + 1:])
    with pytest.raises(getattr(vd, error)) as strict_info:
        strict(vd, text)
    with pytest.raises(getattr(vd, error)) as lossy_info:
        lossy(vd, text)
    assert str(lossy_info.value) == str(strict_info.value)


@pytest.mark.parametrize("name", ["sp3/igs15904.sp3", "rinex-obs/pixel6.23o", "rinex-obs/30400920.05o"])
def test_lossy_reader_reads_a_whole_file_as_the_strict_one(vd, name):
    raw = data(name)
    if name.startswith("sp3/"):
        a, b = vd.load_sp3_lossy(raw), vd.load_sp3(raw)
        assert list(a.epochs_j2000_seconds) == list(b.epochs_j2000_seconds)
        assert a.diagnostics.skips == b.diagnostics.skips
        assert repr(a.state("G01", a.epoch_count - 1)) == repr(b.state("G01", b.epoch_count - 1))
    else:
        a, b = vd.load_rinex_obs_lossy(raw), vd.load_rinex_obs(raw)
        assert (a.epochs, a.diagnostics.skips) == (b.epochs, b.diagnostics.skips)


# Compact RINEX epochs cannot be told from their lines without decoding
# them, so the stream is cut at its end: its last epoch loses its last line.
@pytest.mark.parametrize("name", ["crinex/AJAC3550.21D", "crinex/KMS300DNK_R_20221591000_01H_30S_MO.crx"])
def test_lossy_compact_rinex_keeps_every_epoch_before_the_cut(vd, name):
    raw = data(name)
    whole = vd.load_crinex_lossy(raw)
    assert whole.diagnostics.skips == []
    assert whole.epochs == vd.parse_rinex_obs(vd.load_crinex(raw)).epochs
    lines = raw.splitlines(keepends=True)
    cut = b"".join(lines[:-1])
    with pytest.raises(vd.CrinexParseError):
        vd.load_crinex(cut)
    product = vd.load_crinex_lossy(cut)
    assert product.epochs == whole.epochs[:-1]
    skip = product.diagnostics.skips[-1]
    assert (skip.at.line, skip.at.record_index) == (len(lines) - 1, whole.epoch_count - 1)
    assert skip.reason.kind == vd.FormatSkipReasonKind.TRUNCATED
    # A fault with the stream going on after it is the strict decoder's.
    damaged = b"".join(lines[:-2]) + b"&&&\n" + lines[-1]
    with pytest.raises(vd.CrinexParseError) as strict:
        vd.load_crinex(damaged)
    with pytest.raises(vd.CrinexParseError) as lossy:
        vd.load_crinex_lossy(damaged)
    assert str(lossy.value) == str(strict.value)


# A line lost inside the last epoch shifts every line after it and reads as
# the stream ending inside that epoch: the skip names the epoch's lines, from
# the first the read drops, so the loss lies in them. The stream can resume
# nowhere later: after its first epoch every epoch line is a difference on the
# one before, and no later epoch starts afresh.
@pytest.mark.parametrize("name", ["crinex/AJAC3550.21D", "crinex/KMS300DNK_R_20221591000_01H_30S_MO.crx",
                                  "crinex/KUNZ00CZE.crx", "crinex/zegv0010.21d"])
def test_lossy_compact_rinex_names_the_lines_of_the_epoch_it_drops(vd, name):
    raw = data(name)
    lines = raw.splitlines(keepends=True)
    whole = vd.load_crinex_lossy(raw)
    cut = vd.load_crinex_lossy(b"".join(lines[:-1])).diagnostics.skips[-1]
    first = cut.at.first_line
    assert first is not None and first < cut.at.line == len(lines) - 1
    # The lines before the span are the kept epochs, whole.
    kept = vd.load_crinex_lossy(b"".join(lines[: first - 1]))
    assert kept.diagnostics.skips == [] and kept.epochs == whole.epochs[:-1]
    # Each line lost before the last is refused or read as that cut.
    read_as_cut = 0
    for k in range(first, len(lines)):
        try:
            product = vd.load_crinex_lossy(b"".join(lines[: k - 1] + lines[k:]))
        except vd.CrinexParseError:
            continue
        (skip,) = product.diagnostics.skips
        assert product.epochs == whole.epochs[:-1]
        assert skip.at.first_line <= k <= skip.at.line
        read_as_cut += 1
    assert read_as_cut > 0


def glued_last_lines(lines):
    return b"".join(lines[:-2]) + lines[-2].rstrip(b"\n") + b" " + lines[-1]


def stray_in_last_flags(lines):
    return b"".join(lines[:-1]) + lines[-1].rstrip(b"\n") + b"    x\n"


# A last line holding what a cut cannot leave (a field with more after it
# on its line, a byte that is no flag) is damage, not the end of a download:
# the lossy read refuses it as the strict decoder does, at its line.
@pytest.mark.parametrize(("name", "edit", "shows"), [
    ("crinex/KMS300DNK_R_20221591000_01H_30S_MO.crx", glued_last_lines, "has a delta before any arc init"),
    ("crinex/VLNS0010.22D", glued_last_lines, "has a delta before any arc init"),
    ("crinex/VLNS0010.22D", stray_in_last_flags, 'hold "x"'),
])
def test_lossy_compact_rinex_refuses_a_last_line_no_cut_leaves(vd, name, edit, shows):
    lines = data(name).splitlines(keepends=True)
    damaged = edit(lines)
    with pytest.raises(vd.CrinexParseError) as strict:
        vd.load_crinex(damaged)
    with pytest.raises(vd.CrinexParseError) as lossy:
        vd.load_crinex_lossy(damaged)
    assert str(lossy.value) == str(strict.value)
    last_line = damaged.count(b"\n")
    assert shows in str(lossy.value) and f"line {last_line}:" in str(lossy.value)
