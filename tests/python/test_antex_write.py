import gzip

import pytest


def rec(data, label):
    """One record: data in columns 1-60, the label from column 61."""
    return data.ljust(60) + label + "\n"


GRID = rec("     0.0  90.0   5.0", "ZEN1 / ZEN2 / DZEN")
NOAZI = "   NOAZI" + "".join(f"{i:8.2f}" for i in range(19)) + "\n"
ID = "AOAD/M_T            NONE"


def section(code, rows="", neu="      1.55     -0.10     90.00"):
    return (rec("   " + code, "START OF FREQUENCY") + rec(neu, "NORTH / EAST / UP") + rows
            + rec("   " + code, "END OF FREQUENCY"))


def block(body, type_serial=ID):
    return (rec("", "START OF ANTENNA") + rec(type_serial, "TYPE / SERIAL NO") + body
            + rec("", "END OF ANTENNA"))


HEADER = rec("     1.4            M", "ANTEX VERSION / SYST") + rec("A", "PCV TYPE / REFANT") + rec("", "END OF HEADER")


def az_row(az, values):
    return f"{az:8.1f}" + "".join(f"{v:8.2f}" for v in values) + "\n"


def fixture_text(fixtures_dir, name):
    data = (fixtures_dir / "antex" / name).read_bytes()
    return gzip.decompress(data) if name.endswith(".gz") else data


@pytest.mark.parametrize("name", ["ROULAR25.24__LEIT_2020_09_24.atx", "igs05.atx", "igs14_small.atx.gz"])
def test_fixtures_read_back_equal_and_rewrite_identically(vd, fixtures_dir, name):
    product = vd.load_antex(fixture_text(fixtures_dir, name))
    text = product.to_antex_string()
    assert "\r" not in text and text.endswith("\n")
    again = vd.load_antex(text.encode())
    assert (again.header, again.outer_comments, again.antenna_blocks) == (
        product.header, product.outer_comments, product.antenna_blocks)
    # Lines the reader passed over (a stale # OF FREQUENCIES count, say) are
    # not restated, so only a product without any reads back fully equal.
    assert again.skipped_records == 0
    assert (again == product) == (product.skipped_records == 0)
    # The writer's own form is a fixed point: its output comes back byte for byte.
    assert again.to_antex_string() == text


def test_roular_is_restated_byte_for_byte_but_for_the_frequency_count(vd, fixtures_dir):
    source = fixture_text(fixtures_dir, "ROULAR25.24__LEIT_2020_09_24.atx").decode()
    product = vd.load_antex(source.encode())
    (antenna,) = product.antenna_blocks
    written = product.to_antex_string().splitlines(keepends=True)
    lines = source.splitlines(keepends=True)
    assert len(written) == len(lines)
    differing = [(a, b) for a, b in zip(lines, written) if a != b]
    assert len(differing) == 1
    old, new = differing[0]
    assert old[60:] == new[60:] == "# OF FREQUENCIES\n"
    assert new[:60].strip() == str(len(antenna.frequency_sections)) != old[:60].strip()
    assert new == rec(f"{len(antenna.frequency_sections):6d}", "# OF FREQUENCIES")


def test_igs05_is_padded_to_80_columns_so_not_byte_identical(vd, fixtures_dir):
    source = fixture_text(fixtures_dir, "igs05.atx")
    product = vd.load_antex(source)
    text = product.to_antex_string()
    assert text.encode() != source
    # The labels lose their padding to column 80; the record contents stay.
    first = source.decode().splitlines()[0]
    assert len(first) == 80 and text.splitlines()[0] == first.rstrip()


def test_writer_order_and_metadata_records(vd):
    source = (rec("first note", "COMMENT") + rec("     1.4            G", "ANTEX VERSION / SYST")
              + rec("", "END OF HEADER") + rec("before", "COMMENT")
              + block(rec("     3", "# OF FREQUENCIES") + rec("ROBOT               Geo++ GmbH", "METH / BY / DATE")
                      + GRID + section("G01", NOAZI) + section("G02")) + rec("after", "COMMENT"))
    product = vd.load_antex(source.encode())
    assert product.skipped_records == 1  # the stated count 3 for two sections
    text = product.to_antex_string()
    assert text == (rec("     1.4            G", "ANTEX VERSION / SYST") + rec("first note", "COMMENT")
                    + rec("", "END OF HEADER") + rec("before", "COMMENT")
                    + rec("", "START OF ANTENNA") + rec(ID, "TYPE / SERIAL NO")
                    + rec("ROBOT               Geo++ GmbH", "METH / BY / # / DATE") + GRID
                    + rec("     2", "# OF FREQUENCIES") + section("G01", NOAZI) + section("G02")
                    + rec("", "END OF ANTENNA") + rec("after", "COMMENT"))
    again = vd.load_antex(text.encode())
    assert (again.header, again.outer_comments, again.antenna_blocks) == (
        product.header, product.outer_comments, product.antenna_blocks)


def test_rows_validity_and_negative_zero(vd):
    rows = ("   NOAZI   -0.00    1.00\n" + az_row(0.0, [0.5] * 19) + az_row(360.0, [-0.25] * 19))
    source = (HEADER + block(rec("     5.0", "DAZI") + GRID
                             + rec("  2006     1     1     0     0     5.00E-15", "VALID FROM")
                             + rec("  2006     1     1     0     0.123456789012", "VALID UNTIL")
                             + section("G01", rows, neu="     -0.00      0.00      0.00")))
    product = vd.load_antex(source.encode())
    text = product.to_antex_string()
    lines = text.splitlines()
    noazi = next(line for line in lines if line.startswith("   NOAZI"))
    # A short row runs on to ZEN2 with blank slots; the negative zero keeps its sign.
    assert noazi == "   NOAZI   -0.00    1.00" + " " * 8 * 17 and len(noazi) == 8 + 19 * 8
    assert "     -0.00      0.00      0.00" + " " * 30 + "NORTH / EAST / UP" in lines
    # Twelve decimals fit the 13 columns only without the leading zero; a
    # fraction too small for fixed form on second 0 takes the exponent form.
    assert rec("  2006     1     1     0     0.123456789012", "VALID UNTIL")[:-1] in lines
    assert rec("  2006     1     1     0     0       5.E-15", "VALID FROM")[:-1] in lines
    again = vd.load_antex(text.encode())
    assert again == product
    sample = again.antenna_blocks[0].frequency("G01").pcv_samples[0]
    assert str(sample.value_m) == "-0.0"


def refused(vd, text):
    product = vd.load_antex(text.encode())
    with pytest.raises(vd.AntexWriteError) as err:
        product.to_antex_string()
    e = err.value
    assert isinstance(e, vd.AntexParseError)
    assert e.detail.kind == "Unwritable"
    assert (e.detail.field, e.detail.reason) == (e.field, e.reason)
    assert str(e) == f"cannot serialize ANTEX {e.field}: {e.reason}"
    return e.field, e.reason


@pytest.mark.parametrize(
    "text, field, reason",
    [
        (block(GRID + section("G01", neu="     1.555      0.00      0.00")),
         "pco_m", 'PCO north 0.001555 m loses precision when formatted as F10.2 mm ("      1.55")'),
        (block(GRID + section("G01", "   NOAZI   1.234\n")),
         "pcv_samples", 'PCV sample 0.001234 m loses precision when formatted as F8.2 mm ("    1.23")'),
        (block(rec("    0.05", "DAZI")),
         "dazi_deg", 'value 0.05 loses precision when formatted as F6.1 ("   0.1")'),
        (block(rec("    -5.0", "DAZI")), "dazi_deg", "value -5 is negative"),
        (block(rec("    90.0   0.0   5.0", "ZEN1 / ZEN2 / DZEN")),
         "zenith_end_deg", "inverted zenith bounds: start 90 > end 0"),
        (block(rec("     0.0  90.0   4.0", "ZEN1 / ZEN2 / DZEN") + section("G01", NOAZI)),
         "zenith_end_deg", "zenith_end_deg 90 is not an integer multiple of step 4 from start 0"),
        (block(rec("  2010     1     1     0     0    0.0000000", "VALID FROM")
               + rec("  2009     1     1     0     0    0.0000000", "VALID UNTIL")),
         "valid_until", "valid_until is earlier than valid_from"),
        (rec("    1.45", "ANTEX VERSION / SYST"), "version", "version 1.45 is not representable as F8.1"),
        (block(GRID + section("G01", az_row(5.0, [1.0]) + NOAZI)),
         "pcv_samples", "NOAZI sample appears after azimuth-dependent samples; vector order cannot be preserved"),
        (block(GRID + section("G01", az_row(5.0, [1.0]) + az_row(10.0, [1.0]) + "     5.0" + " " * 8 + "    2.00\n")),
         "pcv_samples", "non-contiguous/split rows for azimuth 5; vector order cannot be preserved"),
    ],
    ids=["pco-mm-decimals", "pcv-mm-decimals", "dazi-precision", "dazi-negative", "zenith-inverted",
         "zenith-step-divides", "validity-order", "version", "noazi-after-azimuth",
         "split-azimuth-row"],
)
def test_refusals(vd, text, field, reason):
    assert refused(vd, text) == (field, reason)


def test_refusal_leaves_class_defaults_alone_elsewhere(vd):
    # A refused query carries neither attribute; only the writer sets them.
    product = vd.load_antex(block(GRID + section("G01", NOAZI)).encode())
    with pytest.raises(vd.AntexQueryError) as err:
        product.antenna_blocks[0].pcv("G01", 95.0)
    assert not hasattr(err.value, "field")
    assert product.to_antex_string.__text_signature__ == "($self)"


# A PCV value F8.2 cannot state is refused where it is read, naming the row
# and the line; the widest values it can state are written back equal.
@pytest.mark.parametrize(
    "row, reason",
    [
        ("   NOAZI100000000\n", "NOAZI row value 10000000 at zenith index 0 does not fit its F8.2 column"),
        ("   NOAZI     1e8\n", "NOAZI row value 1e8 at zenith index 0 does not fit its F8.2 column"),
        ("   NOAZI999999.9\n", "NOAZI row value 999999.9 at zenith index 0 does not fit its F8.2 column"),
        ("   NOAZI    1.00-10000.0\n", "NOAZI row value -10000.0 at zenith index 1 does not fit its F8.2 column"),
        ("     5.0    1.0012345.678\n",
         "azimuth 5 row runs a number from zenith index 1 past its F8.2 column into index 2"),
        ("   NOAZI99999.99-9999.99\n", None),
        ("   NOAZI 99999.9\n", None),
    ],
    ids=["nine-digits", "exponent", "integer-part", "negative", "glued-tail", "widest", "one-decimal"],
)
def test_pcv_values_wider_than_their_column(vd, row, reason):
    text = block(GRID + section("G01", row)) + "\n"
    if reason is None:
        product = vd.load_antex(text.encode())
        again = vd.load_antex(product.to_antex_string().encode())
        assert again.antenna_blocks == product.antenna_blocks
        return
    with pytest.raises(vd.AntexParseError) as err:
        vd.load_antex(text.encode())
    assert str(err.value) == f'degenerate PCV grid for frequency "G01" on "{ID}": {reason} at line 6'
