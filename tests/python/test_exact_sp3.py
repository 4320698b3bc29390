import datetime
import pathlib

import pytest

SAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data" / "sample.sp3"
START = datetime.datetime(2024, 3, 1)


def put(line, col, text):
    i = col - 1
    line = line.ljust(i)
    return line[:i] + text + line[i + len(text):]


def daily_text(epochs, agency="IGS", step_min=15):
    """A 2024-03-01 position product with `epochs` epochs; line 2 states the
    start exactly (GPS week 2303, 432000 s of week, MJD 60370)."""
    lines = [f"#dP2024  3  1  0  0  0.00000000 {epochs:7d} ORBIT IGS20 FIT  {agency}"]
    lines.append(f"## 2303 432000.00000000 {step_min * 60:14.8f} 60370 0.0000000000000")
    lines.append(put(put(put("+", 4, "  2"), 10, "G01"), 13, "G02"))
    lines.append(put(put("++", 10, "  6"), 13, "  6"))
    lines.append("%c G  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc")
    lines.append("%f  1.2500000  1.025000000  0.00000000000  0.000000000000000")
    lines += ["%i    0    0    0    0      0      0      0      0         0"] * 2
    lines += ["/* exact request test product"]
    for k in range(epochs):
        t = START + datetime.timedelta(minutes=step_min * k)
        lines.append(f"*  {t.year:4d} {t.month:2d} {t.day:2d} {t.hour:2d} {t.minute:2d}  0.00000000")
        lines.append(f"PG01{15000.0 + k:14.6f}{-20000.0:14.6f}{5000.0:14.6f}{1.5:14.6f}")
        lines.append(f"PG02{-9000.0 - k:14.6f}{21000.0:14.6f}{11000.0:14.6f}{-2.5:14.6f}")
    lines.append("EOF")
    return ("\n".join(lines) + "\n").encode()


def canonical(vd, epochs, **kwargs):
    # The canonical writer supplies the full set of mandatory header records.
    return vd.load_sp3(daily_text(epochs, **kwargs)).to_sp3_string().encode()


REQUEST = (2024, 3, 1, None, "01D", "15M")


@pytest.fixture(scope="module")
def day96(vd):
    return canonical(vd, 96)


@pytest.fixture(scope="module")
def day97(vd):
    return canonical(vd, 97)


def test_signatures_and_order(vd):
    rest = "year, month, day, issue, span, sample, expected_agency=None, identity_json=None)"
    assert vd._parse_exact_sp3.__text_signature__ == "(content, " + rest
    assert vd._validate_exact_sp3.__text_signature__ == "(sp3, " + rest
    assert vd._validate_exact_sp3_request.__text_signature__ == "(" + rest
    assert vd._exact_sp3_request_from_identity.__text_signature__ == "(identity_json)"
    names = ["load_sp3", "_exact_sp3_request_from_identity", "_validate_exact_sp3_request", "_parse_exact_sp3",
             "_validate_exact_sp3"]
    i = vd.__all__.index("load_sp3")
    assert vd.__all__[i:i + 5] == names


@pytest.mark.parametrize(
    "epochs, convention",
    [(96, "half_open"), (97, "inclusive")],
)
def test_passing_products(vd, epochs, convention):
    content = canonical(vd, epochs)
    product, got = vd._parse_exact_sp3(content, *REQUEST)
    assert got == convention
    assert type(product) is vd.Sp3 and product.epoch_count == epochs
    assert product.gap_threshold_factor == 1.5
    assert vd._validate_exact_sp3(product, *REQUEST) == convention
    assert vd._validate_exact_sp3(vd.load_sp3(content), *REQUEST, expected_agency="IGS") == convention
    assert vd._validate_exact_sp3_request(*REQUEST) is None


@pytest.mark.parametrize(
    "request_args, message",
    [
        ((2024, 2, 30, None, "01D", "15M"), "invalid product date 2024-02-30"),
        # The date is refused before any token is read.
        ((2024, 2, 30, None, "24H", "15M"), "invalid product date 2024-02-30"),
        ((0, 1, 1, None, "01D", "15M"), "invalid product date 0000-01-01"),
        ((2024, 3, 1, None, "24H", "15M"), 'noncanonical exact SP3 span token "24H"; use "01D"'),
        ((2024, 3, 1, None, "01D", "60S"), 'noncanonical exact SP3 sample token "60S"; use "01M"'),
        ((2024, 3, 1, None, "1D", "15M"), 'unsupported exact SP3 span token "1D"'),
        ((2024, 3, 1, None, "01D", "02D"), 'unsupported exact SP3 sample token "02D"'),
        ((2024, 3, 1, "2400", "01D", "15M"), 'invalid exact SP3 issue time "2400"; expected HHMM'),
        ((2024, 3, 1, "", "01D", "15M"), 'invalid exact SP3 issue time ""; expected HHMM'),
    ],
)
def test_request_refusals(vd, day96, request_args, message):
    calls = [
        lambda: vd._validate_exact_sp3_request(*request_args),
        lambda: vd._parse_exact_sp3(day96, *request_args),
        lambda: vd._validate_exact_sp3(vd.load_sp3(day96), *request_args),
    ]
    for call in calls:
        with pytest.raises(ValueError) as info:
            call()
        assert type(info.value) is ValueError
        assert str(info.value) == message
        assert not hasattr(info.value, "detail") and not hasattr(info.value, "kind")


@pytest.mark.parametrize("agency", ["igs", "", "ABCDE", "IG S"])
def test_expected_agency_refused(vd, agency):
    with pytest.raises(ValueError) as info:
        vd._validate_exact_sp3_request(*REQUEST, expected_agency=agency)
    assert str(info.value) == f'invalid exact SP3 expected agency "{agency}"'
    assert not hasattr(info.value, "detail")


def refusal(vd, content, *request, **kwargs):
    with pytest.raises(ValueError) as info:
        vd._parse_exact_sp3(content, *(request or REQUEST), **kwargs)
    exc = info.value
    assert type(exc) is ValueError
    assert exc.kind == exc.detail["kind"]
    assert list(exc.detail)[-1] == "kind"
    return exc


def test_span_mismatch(vd):
    exc = refusal(vd, canonical(vd, 95))
    assert str(exc) == "SP3 span mismatch: parsed 95 epochs, expected 96 half-open or 97 inclusive"
    assert exc.kind == "span_mismatch"
    assert list(exc.detail.items()) == [("parsed", "95"), ("half_open", "96"), ("inclusive", "97"),
                                        ("kind", "span_mismatch")]


def test_agency_mismatch(vd, day96):
    exc = refusal(vd, day96, expected_agency="ESOC")
    assert str(exc) == 'SP3 agency mismatch: requested "ESOC", header declares "IGS"'
    assert list(exc.detail.items()) == [("expected", "ESOC"), ("actual", "IGS"), ("kind", "agency_mismatch")]


def test_cadence_mismatch(vd, day96):
    exc = refusal(vd, day96, 2024, 3, 1, None, "01D", "05M")
    assert str(exc) == "SP3 cadence mismatch: requested 300 s, header declares 900 s"
    assert list(exc.detail.items()) == [("requested_s", "300"), ("header_s", "900"), ("kind", "cadence_mismatch")]


def test_declared_start_mismatch(vd, day96):
    exc = refusal(vd, day96, 2024, 3, 2, None, "01D", "15M")
    assert exc.kind == "declared_start_mismatch"
    d = exc.detail
    assert list(d) == ["requested_j2000_s", "declared_j2000_s", "requested_tick", "declared_tick", "kind"]
    # 2024-03-02 00:00 and 2024-03-01 00:00 on the product's own axis.
    assert d["requested_j2000_s"] == 762609600.0 and type(d["requested_j2000_s"]) is float
    assert d["declared_j2000_s"] == 762523200.0
    assert d["requested_tick"] == "76260960000000000"
    assert d["declared_tick"] == "76252320000000000"
    assert str(exc) == (
        "SP3 declared start mismatch: requested 762609600 J2000 s (76260960000000000 ticks), "
        "header declares 762523200 J2000 s (Some(76252320000000000) ticks)"
    )


def test_irregular_epoch_grid(vd):
    # A 15-minute request against a product on a 5-minute grid that declares
    # 15 minutes: the grid check, not the cadence check, refuses it.
    text = daily_text(96, step_min=5).replace(b"   300.00000000", b"   900.00000000")
    exc = refusal(vd, vd.load_sp3(text).to_sp3_string().encode())
    assert exc.kind == "irregular_epoch_grid"
    assert list(exc.detail.items()) == [("epoch_index", "1"), ("requested_s", "900"), ("actual_s", "300"),
                                        ("kind", "irregular_epoch_grid")]


@pytest.mark.parametrize(
    "edit, kind, message, entries",
    [
        (lambda t: t[: t.rindex(b"EOF")], "missing_eof", "SP3 product is missing its EOF record", []),
        # (An epoch line or record there is refused by the reader itself.)
        (lambda t: t + b"trailing note\n", "trailing_content_after_eof",
         "SP3 product contains nonblank records after EOF", []),
        (lambda t: b"\n".join(l for l in t.split(b"\n") if not l.startswith(b"/*")), "mandatory_header_record_count",
         "SP3 header record /* count is 0, expected 4", [("record", "/*"), ("expected", "4"), ("actual", "0")]),
    ],
)
def test_structure_refusals(vd, day96, edit, kind, message, entries):
    exc = refusal(vd, edit(day96))
    assert (exc.kind, str(exc)) == (kind, message)
    assert list(exc.detail.items()) == entries + [("kind", kind)]


def _single_plus_line(text):
    lines = text.splitlines(keepends=True)
    plus = [i for i, line in enumerate(lines) if line.startswith("+ ")]
    return "".join(line for i, line in enumerate(lines) if i not in plus[1:]).encode()


@pytest.mark.parametrize(
    "content, kind, detail",
    [
        # The example product covers six hours, not the requested day.
        (None, "span_mismatch",
         [("parsed", "24"), ("half_open", "96"), ("inclusive", "97"), ("kind", "span_mismatch")]),
        # The same product with a single "+" line, which the exact check refuses first.
        (_single_plus_line, "mandatory_header_record_count",
         [("record", "+"), ("expected", "5"), ("actual", "1"), ("kind", "mandatory_header_record_count")]),
    ],
)
def test_loaded_product_is_validated_as_read(vd, content, kind, detail):
    source = SAMPLE if content is None else content(SAMPLE.read_text())
    with pytest.raises(ValueError) as info:
        vd._validate_exact_sp3(vd.load_sp3(source), 2024, 3, 10, None, "01D", "15M")
    assert info.value.kind == kind
    assert list(info.value.detail.items()) == detail


def test_not_utf8(vd):
    exc = refusal(vd, b"#dP2024\xff\n")
    assert exc.kind == "parse"
    assert list(exc.detail) == ["error", "debug", "kind"]
    assert exc.detail["error"].startswith("parse error: SP3 line 1 is not UTF-8 text: ")
    assert str(exc) == "exact SP3 parse failed: " + exc.detail["error"]
    assert exc.detail["debug"].startswith("Parse(")


@pytest.mark.parametrize(
    "call, name, error",
    [
        (lambda vd: vd._parse_exact_sp3(bytearray(b"x"), *REQUEST), "content", TypeError),
        (lambda vd: vd._validate_exact_sp3(b"x", *REQUEST), "sp3", TypeError),
        (lambda vd: vd._validate_exact_sp3_request(2024, 256, 1, None, "01D", "15M"), "month", OverflowError),
        (lambda vd: vd._validate_exact_sp3_request(2024, 3, 1, 930, "01D", "15M"), "issue", TypeError),
        (lambda vd: vd._validate_exact_sp3_request(2024, 3, 1, None, "01D", "15M", expected_agency=1),
         "expected_agency", TypeError),
    ],
)
def test_argument_errors(vd, call, name, error):
    with pytest.raises(error) as info:
        call(vd)
    if error is TypeError:
        assert f"argument '{name}'" in str(info.value)


def test_issue_is_required(vd):
    with pytest.raises(TypeError):
        vd._validate_exact_sp3_request(2024, 3, 1, span="01D", sample="15M")


def identity_text(**changes):
    """The identity JSON of the IGS final orbit of 2024-03-01 (day 061)."""
    import json

    fields = {
        "family": "sp3", "analysis_center": "igs", "publisher": "IGS", "solution_class": "final",
        "campaign": "OPS", "filename_version": 0, "date": "2024-03-01", "issue": "0000", "span": "01D",
        "sample": "15M", "official_filename": "IGS0OPSFIN_20240610000_01D_15M_ORB.SP3", "format": "SP3",
        "format_version": None, "prediction_horizon_days": None,
    }
    fields.update(changes)
    return json.dumps({k: v for k, v in fields.items() if v is not ...}, separators=(",", ":"))


def test_request_from_identity(vd):
    assert vd._exact_sp3_request_from_identity(identity_text()) == (
        2024, 3, 1, "0000", "01D", "15M", None, "IGS")
    versioned = vd._exact_sp3_request_from_identity(identity_text(format_version="SP3-d", extra="ignored"))
    assert versioned[6] == "SP3-d"
    # An absent format version reads as None like an explicit null.
    assert vd._exact_sp3_request_from_identity(identity_text(format_version=...))[6] is None


def test_identity_replaces_request_arguments(vd, day96):
    ident = identity_text()
    # Values of the right types that would each be refused are not looked at.
    assert vd._validate_exact_sp3_request(0, 0, 0, "9999", "x", "y", identity_json=ident) is None
    product, convention = vd._parse_exact_sp3(day96, 0, 13, 40, "", "24H", "60S", identity_json=ident)
    assert convention == "half_open" and product.epoch_count == 96
    assert vd._validate_exact_sp3(product, 2023, 2, 29, None, "1D", "1M", identity_json=ident) == "half_open"


def test_expected_agency_overrides_identity(vd, day96):
    exc = refusal(vd, day96, 0, 0, 0, None, "", "", expected_agency="ESOC", identity_json=identity_text())
    assert exc.kind == "agency_mismatch"
    assert exc.detail["expected"] == "ESOC"


@pytest.mark.parametrize(
    "ident, message",
    [
        ("", "EOF while parsing a value at line 1 column 0"),
        (identity_text(issue=...), "missing field `issue` at line 1 column " + str(len(identity_text(issue=...)))),
        ('["sp3","igs"]', "invalid length 2, expected struct IdentityInput with 14 elements at line 1 column 13"),
        ("[" * 50000, "recursion limit exceeded at line 1 column 128"),
        (identity_text(date="2024-03"), "invalid identity date"),
        (identity_text(date="2024-03-01-1"), "invalid identity date"),
        (identity_text(date="2024-x-01"), "invalid digit found in string"),
        (identity_text(date="2024-02-30"), "invalid product date 2024-02-30"),
        (identity_text(family="SP3"), "unknown product family"),
        (identity_text(analysis_center="IGS"), 'unknown analysis center "IGS"'),
        (identity_text(publisher="igs"), "unknown product publisher"),
        (identity_text(solution_class="FIN"), "unknown solution class"),
        (identity_text(campaign="ops"), "unknown product campaign"),
        (identity_text(format="sp3"), "unknown product format"),
        (identity_text(official_filename="a/b", date="2024-02-30"), "invalid product date 2024-02-30"),
        (identity_text(official_filename="a/b"), 'invalid official product filename "a/b"'),
        (identity_text(publisher="ESA"),
         'product identity field "official_filename" disagrees with its official filename'),
    ],
)
def test_identity_reader_refusals(vd, day96, ident, message):
    calls = [
        lambda: vd._exact_sp3_request_from_identity(ident),
        lambda: vd._validate_exact_sp3_request(*REQUEST, identity_json=ident),
        lambda: vd._parse_exact_sp3(day96, *REQUEST, identity_json=ident),
        lambda: vd._validate_exact_sp3(vd.load_sp3(day96), *REQUEST, identity_json=ident),
    ]
    for call in calls:
        with pytest.raises(ValueError) as info:
            call()
        assert type(info.value) is ValueError
        assert str(info.value) == message
        assert not hasattr(info.value, "detail")


def test_identity_of_another_family(vd):
    clock = identity_text(family="clk", analysis_center="esa", publisher="ESA", campaign="MGN", sample="30S",
                          official_filename="ESA0MGNFIN_20240610000_01D_30S_CLK.CLK", format="RINEX_CLK")
    with pytest.raises(ValueError) as info:
        vd._exact_sp3_request_from_identity(clock)
    assert str(info.value) == "exact SP3 validation cannot validate clk"
    assert not hasattr(info.value, "kind")


def test_identity_argument_type(vd):
    with pytest.raises(TypeError) as info:
        vd._exact_sp3_request_from_identity(b"{}")
    assert "argument 'identity_json'" in str(info.value)
    with pytest.raises(TypeError) as info:
        vd._validate_exact_sp3_request(*REQUEST, identity_json=1)
    assert "argument 'identity_json'" in str(info.value)
