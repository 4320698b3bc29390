"""Files as users hand them over: gzip content, given or read, is inflated by
every loader; a str holding a file's content is refused as no path; free
text written in Latin-1 reads as written and is noted, where bytes that are
not UTF-8 in data are refused at their line."""

import gzip

import pytest

from helpers import FIXTURES
from test_byte_order_mark import without_notes


def dcb_options(vd):
    return vd.CodeDcbOptions("P1", "C1", 2010, 7)


def fixture_bytes(name):
    data = (FIXTURES / name).read_bytes()
    return gzip.decompress(data) if name.endswith(".gz") else data


# (loader, a real file it reads, the call on a source). Every loader of a
# file by path or content.
LOADERS = [
    ("load_sp3", "sp3/igs15904.sp3", lambda vd, s: vd.load_sp3(s)),
    ("load_antex", "antex/ROULAR25.24__LEIT_2020_09_24.atx", lambda vd, s: vd.load_antex(s)),
    ("load_spk", "spk/jup310-2015-03-02.bsp", lambda vd, s: vd.load_spk(s)),
    ("load_ionex", "ionex/igrg2680.20i", lambda vd, s: vd.load_ionex(s)),
    ("load_ionex_with_warnings", "ionex/igrg2680.20i", lambda vd, s: vd.load_ionex_with_warnings(s)),
    ("load_rinex_nav", "rinex-nav/brdc1820.10n", lambda vd, s: vd.load_rinex_nav(s)),
    ("load_rinex_obs", "rinex-obs/07590920.05o", lambda vd, s: vd.load_rinex_obs(s)),
    ("load_crinex", "crinex/sample.crx", lambda vd, s: vd.load_crinex(s)),
    ("load_rinex_clock", "clock/igs15904.clk", lambda vd, s: vd.load_rinex_clock(s)),
    ("load_rinex_clock_lossy", "clock/igs15904.clk", lambda vd, s: vd.load_rinex_clock_lossy(s)),
    ("load_space_weather", "space-weather/SW-Last5Years_2026-07-01.txt", lambda vd, s: vd.load_space_weather(s)),
    ("load_bias_sinex_lossy", "bias-sinex/example-1a.bia",
     lambda vd, s: vd.load_bias_sinex_lossy(s, policy=vd.BiasReadPolicy.LENIENT)),
    ("load_code_dcb", "dcb/P1C1_ALL.DCB", lambda vd, s: vd.load_code_dcb(s, dcb_options(vd))),
    ("load_code_dcb_lossy", "dcb/P1C1_ALL.DCB", lambda vd, s: vd.load_code_dcb_lossy(s, dcb_options(vd))),
]
# The loaders that take a path only; their content goes to a parse_ call.
PATH_ONLY = {"load_bias_sinex_lossy", "load_code_dcb", "load_code_dcb_lossy"}


def read_alike(first, second):
    """Two reads of one content: equal values, or, for a product without
    value equality, the same text form."""
    if isinstance(first, tuple):
        return len(first) == len(second) and all(read_alike(a, b) for a, b in zip(first, second))
    if type(first).__eq__ is not object.__eq__:
        return first == second
    return repr(first) == repr(second)


@pytest.mark.parametrize(("loader", "fixture", "call"), LOADERS, ids=[row[0] for row in LOADERS])
def test_gzip_content_is_inflated_by_every_loader(vd, tmp_path, loader, fixture, call):
    plain = fixture_bytes(fixture)
    expected = call(vd, FIXTURES / fixture)
    packed = gzip.compress(plain)
    # Archives hand out gzip files under their own names as well as ".gz".
    named = tmp_path / "product.gz"
    unnamed = tmp_path / "product"
    named.write_bytes(packed)
    unnamed.write_bytes(packed)
    sources = [named, str(named), unnamed]
    if loader not in PATH_ONLY:
        sources += [packed, bytearray(packed)]
    for source in sources:
        assert read_alike(call(vd, source), expected), source if isinstance(source, str) else type(source)


@pytest.mark.parametrize(("loader", "fixture", "call"), LOADERS, ids=[row[0] for row in LOADERS])
def test_a_gzip_file_that_does_not_inflate_names_gzip(vd, tmp_path, loader, fixture, call):
    packed = gzip.compress(fixture_bytes(fixture))
    cut = tmp_path / "product.gz"
    cut.write_bytes(packed[:-9])
    not_gzip = tmp_path / "other.gz"
    not_gzip.write_bytes(b"plain text\n")
    for source, reason in [(cut, "gzip member 0 has a truncated"), (not_gzip, "gzip member 0 has an invalid header")]:
        with pytest.raises(ValueError, match="^product file read failed: " + reason):
            call(vd, source)
    if loader not in PATH_ONLY:
        with pytest.raises(ValueError, match="^product file read failed: gzip member 0 has a truncated"):
            call(vd, packed[:-9])


@pytest.mark.parametrize(("loader", "fixture", "call"), LOADERS, ids=[row[0] for row in LOADERS])
@pytest.mark.parametrize("text", [
    "line one\nline two\n" * 20000,
    "x" * 5000,
], ids=["lines", "longer than any path"])
def test_a_str_holding_content_is_no_path(vd, loader, fixture, call, text):
    with pytest.raises(ValueError) as refused:
        call(vd, text)
    message = str(refused.value)
    assert f"a text of {len(text)} characters" in message and "is not a path" in message, message
    assert "content is taken as bytes" in message
    # The message shows the start of the text, never the whole of it.
    assert len(message) < 300


# (reader, file, call on bytes, text of a free-text field and its stand-in
# with a name in Latin-1 (as long, so every column keeps its place), how a
# product shows that field, whether the field is padded to a fixed width).
LATIN1_READERS = [
    ("load_rinex_obs", "rinex-obs/07590920.05o", lambda vd, d: vd.load_rinex_obs(d),
     b"GSI, JAPAN          GEOGRAPHICAL SURVEY INSTITUTE, JAPAN", b"GSI, JAPAN          Z\xdcRICH",
     lambda p: p.header.agency, True),
    ("load_rinex_nav", "rinex-nav/brdc1820.10n", lambda vd, d: vd.load_rinex_nav(d),
     b"IGS BROADCAST EPHEMERIS FILE       ", b"IGS BROADCAST EPHEMERIS FILE Z\xdcRICH", None, True),
    ("load_rinex_clock", "clock/igs15904.clk", lambda vd, d: vd.load_rinex_clock(d),
     b"IGS  IGSACC @ NOAA NGS    ", b"IGS  IGSACC @ Z\xdcRICH", None, True),
    ("load_crinex", "crinex/sample.crx", lambda vd, d: vd.load_crinex(d),
     b"RNX2CRX ver.4.0.8                      ", b"RNX2CRX ver.4.0.8   Z\xdcRICH", None, True),
    ("load_crinex_lossy", "crinex/KMS300DNK_R_20221591000_01H_30S_MO.crx", lambda vd, d: vd.load_crinex_lossy(d),
     b"RNX2CRX ver.4.1.0                       ", b"RNX2CRX ver.4.1.0   Z\xdcRICH", None, True),
    ("load_sp3", "sp3/igs15904.sp3", lambda vd, d: vd.load_sp3(d),
     b"/* cod emr esa gfz grg jpl mit ngs sio", b"/* cod emr esa gfz grg jpl mit Z\xdcRICH", None, False),
    ("load_antex", "antex/ROULAR25.24__LEIT_2020_09_24.atx", lambda vd, d: vd.load_antex(d),
     b"# Antennenmesskammer Bonn     ", b"# Antennenmesskammer Z\xdcRICH", None, True),
    ("load_ionex_with_warnings", "ionex/igrg2680.20i", lambda vd, d: vd.load_ionex_with_warnings(d),
     b"IONEX file containing the COMBINED IGS Ionosphere maps", b"IONEX file containing the Z\xdcRICH Ionosphere maps",
     None, True),
    ("load_space_weather", "space-weather/SW-Last5Years_2026-07-01.txt", lambda vd, d: vd.load_space_weather(d),
     b"#                              SPACE WEATHER DATA", b"#                              Z\xdcRICH DATA", None,
     False),
]


def same_output(monkeypatch, first, second):
    """Two reads alike in every output but their listings."""
    return without_notes(monkeypatch, first) == without_notes(monkeypatch, second)


@pytest.mark.parametrize(("reader", "fixture", "call", "plain", "latin1", "shown", "padded"), LATIN1_READERS,
                         ids=[row[0] for row in LATIN1_READERS])
def test_latin1_free_text_reads_as_written(vd, monkeypatch, tmp_path, reader, fixture, call, plain, latin1, shown,
                                           padded):
    clean = fixture_bytes(fixture)
    assert clean.count(plain) == 1 and len(latin1) <= len(plain)
    latin1 = latin1.ljust(len(plain))
    as_latin1 = clean.replace(plain, latin1)
    # The same name in UTF-8 as a writer that pads by bytes writes it: in a
    # padded field the byte Ü gains comes out of the blanks after it.
    utf8 = latin1.decode("latin-1").encode()
    as_utf8 = clean.replace(plain + b" " if padded else plain, utf8)
    path = tmp_path / "product"
    path.write_bytes(as_latin1)
    read = call(vd, as_latin1)
    assert same_output(monkeypatch, call(vd, path), read)
    assert same_output(monkeypatch, call(vd, as_utf8), read)
    assert "\ufffd" not in repr(read)
    if shown is not None:
        assert "Z\u00dcRICH" in shown(read)
    noted = notes(vd, reader, read)
    assert noted is None or noted == [line_of(clean, plain)], noted


def line_of(text, part):
    return text[:text.index(part)].count(b"\n") + 1


def notes(vd, reader, read):
    """The lines a product notes as read otherwise than as UTF-8; None for
    a product without a listing (a decoded text, a navigation set)."""
    if reader in ("load_crinex", "load_rinex_nav"):
        return None
    if reader in ("load_rinex_clock", "load_rinex_clock_lossy"):
        return [line for n in read.notices if n.kind == "Latin1Text" for line in n.details()["lines"]]
    if reader == "load_ionex_with_warnings":
        return [w.line for w in read.warnings if w.kind == "LATIN1_TEXT"]
    return [w.at.line for w in read.diagnostics.warnings if w.kind == vd.FormatWarningKind.TEXT_ENCODING]
