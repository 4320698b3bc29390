"""The RINEX-family loaders refuse content that is not UTF-8 with their own
parse error and the offset of the first bad byte, whether the content comes
as bytes or from a file."""

import gzip
import zlib

import pytest

# (loader, its parse error, the label its messages give, a real file)
LOADERS = [
    ("load_rinex_nav", "RinexNavParseError", "RINEX NAV source", "rinex-nav/BRDC00IGS_R_20201360000_01D_MN.rnx"),
    ("load_rinex_obs", "RinexObsParseError", "RINEX OBS source", "rinex-obs/INSA11DEU_R_MO.rnx"),
    ("load_crinex", "CrinexParseError", "CRINEX source", "crinex/sample.crx"),
    ("load_rinex_clock", "RinexClockParseError", "RINEX clock source", "clock/igs15904.clk"),
    ("load_rinex_clock_lossy", "RinexClockParseError", "RINEX clock source", "clock/igs15904.clk"),
]


def gzip_member(text):
    """A gzip file the loaders do not inflate: its magic's second byte, 0x8b,
    is the first that is not UTF-8."""
    return gzip.compress(text), "invalid utf-8 sequence of 1 bytes from index 1"


def raw_deflate(text):
    """Deflate data without a container; where it stops being UTF-8 depends
    on the bytes, so only the offset is checked."""
    packer = zlib.compressobj(wbits=-15)
    data = packer.compress(text) + packer.flush()
    try:
        data.decode("utf-8")
    except UnicodeDecodeError as e:
        return data, f"from index {e.start}"
    pytest.fail("deflate output happened to be UTF-8")


def latin1_in_header(text):
    """An accented letter in Latin-1 in the second header line's second
    field: one byte 0xE9 followed by ASCII."""
    at = text.index(b"\n") + 1 + 20
    return text[:at] + b"\xe9" + text[at + 1:], f"invalid utf-8 sequence of 1 bytes from index {at}"


@pytest.mark.parametrize("mangle", [gzip_member, raw_deflate, latin1_in_header])
@pytest.mark.parametrize(("loader", "error", "label", "fixture"), LOADERS, ids=[row[0] for row in LOADERS])
def test_content_that_is_not_utf8_is_the_loaders_parse_error(vd, fixtures_dir, tmp_path, loader, error, label,
                                                             fixture, mangle):
    content, reason = mangle((fixtures_dir / fixture).read_bytes())
    path = tmp_path / "product"
    path.write_bytes(content)
    for source in (path, str(path), content):
        with pytest.raises(getattr(vd, error)) as raised:
            getattr(vd, loader)(source)
        assert type(raised.value) is getattr(vd, error)
        assert str(raised.value).startswith(f"{label} is not UTF-8 text: ")
        assert str(raised.value).endswith(reason)
