"""The RINEX-family loaders refuse bytes that are not UTF-8 outside free text
with their own parse error naming the line, whether the content comes as
bytes or from a file; the lossy clock reader lists that line and reads on."""

import zlib

import pytest

# (loader, its parse error, a real file)
LOADERS = [
    ("load_rinex_nav", "RinexNavParseError", "rinex-nav/BRDC00IGS_R_20201360000_01D_MN.rnx"),
    ("load_rinex_obs", "RinexObsParseError", "rinex-obs/INSA11DEU_R_MO.rnx"),
    ("load_crinex", "CrinexParseError", "crinex/sample.crx"),
    ("load_rinex_clock", "RinexClockParseError", "clock/igs15904.clk"),
    ("load_rinex_clock_lossy", None, "clock/igs15904.clk"),
]


def raw_deflate(text):
    """Deflate data without a container, and the first line of it that is
    not UTF-8, counted from 1."""
    packer = zlib.compressobj(wbits=-15)
    data = packer.compress(text) + packer.flush()
    for number, line in enumerate(data.split(b"\n"), 1):
        try:
            line.decode("utf-8")
        except UnicodeDecodeError:
            return data, number
    pytest.fail("deflate output happened to be UTF-8")


def latin1_in_data(text):
    """An accented letter in Latin-1 in the first line's version field."""
    return b"\xe9" + text[1:], 1


@pytest.mark.parametrize("mangle", [raw_deflate, latin1_in_data])
@pytest.mark.parametrize(("loader", "error", "fixture"), LOADERS, ids=[row[0] for row in LOADERS])
def test_content_that_is_not_utf8_is_refused_at_its_line(vd, fixtures_dir, tmp_path, loader, error, fixture,
                                                        mangle):
    content, line = mangle((fixtures_dir / fixture).read_bytes())
    path = tmp_path / "product"
    path.write_bytes(content)
    for source in (path, str(path), content, bytearray(content)):
        if error is None:
            read = getattr(vd, loader)(source)
            assert read.diagnostics[0].line == line and "not UTF-8 text" in read.diagnostics[0].message
            continue
        with pytest.raises(getattr(vd, error)) as raised:
            getattr(vd, loader)(source)
        assert type(raised.value) is getattr(vd, error)
        message = str(raised.value)
        assert f"line {line}" in message and "not UTF-8 text" in message, message
