"""`parse_tle_file`: element-set files with names, blank lines, CRLF
endings and every rejected record listed by line number."""

import pytest

L1 = "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985"
L2 = "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774"
BAD_CHECKSUM_L1 = L1[:68] + "7"
# Four digits of revolution number, so that a blank sets off the mean motion.
FULL_REV_L2 = L2[:64] + "16775"
OTHER_INCLINATION_L2 = L2[:15] + "8" + L2[16:68] + "3"
OTHER_SET_L1 = L1[:67] + "74"


def records(f):
    """(name, catalog, line) of the satellites and (issue, name, line) of the
    rejections."""
    return (
        [(n.name, n.tle.catalog_number, n.line_number) for n in f.satellites],
        [(r.issue, r.name, r.line_number) for r in f.rejected],
    )


@pytest.mark.parametrize(
    "text, satellites, rejected",
    [
        ("", [], []),
        ("\n \n\t\n", [], []),
        (f"{L1}\n{L2}\n", [("", "06251", 1)], []),
        (f"DELTA 1 DEB\r\n{L1}\r\n{L2}\r\n", [("DELTA 1 DEB", "06251", 2)], []),
        (f"  0 DELTA 1 DEB  \n  {L1}  \n{L2}", [("DELTA 1 DEB", "06251", 2)], []),
        (f"0\n{L1}\n{L2}\n", [("0", "06251", 2)], []),
        (f"NAME\n\n{L1}\n\n\n{L2}\n", [("NAME", "06251", 3)], []),
        (f"FIRST\nSECOND\n{L1}\n{L2}\n", [("SECOND", "06251", 3)], [("orphan_name", "FIRST", 1)]),
        # A line 1 followed by a name line: the name then waits for its set.
        (f"NAME\n{L1}\nOTHER\n{L1}\n{L2}\n", [("OTHER", "06251", 4)], [("missing_line2", "NAME", 1)]),
        (f"{L1}\n{L1}\n{L2}\n", [("", "06251", 2)], [("missing_line2", "", 1)]),
        (f"NAME\n{L2}\n{L1}\n{L2}\n", [("", "06251", 3)], [("orphan_line2", "NAME", 1)]),
        (f"{L2}\n", [], [("orphan_line2", "", 1)]),
        (f"{L1}\n{L2}\nLAST\n", [("", "06251", 1)], [("orphan_name", "LAST", 3)]),
        (f"{L1}\n", [], [("missing_line2", "", 1)]),
        # "1" or "2" without a blank after it is a name.
        (f"1\n{L1}\n{L2}\n", [("1", "06251", 2)], []),
        (f"12 NAME\n{L1}\n{L2}\n", [("12 NAME", "06251", 2)], []),
        (f"NAME\n{BAD_CHECKSUM_L1}\n{L2}\n", [], [("invalid", "NAME", 1)]),
        (f"{BAD_CHECKSUM_L1}\n{L2}\n{L1}\n{L2}\n", [("", "06251", 3)], [("invalid", "", 1)]),
        # The next name glued onto a line 2 (or a line 2 onto its line 1) is
        # listed at that line; a blank-separated tail, as test cases carry,
        # is not.
        (f"A\n{L1}\n{L2}B\n{L1}\n{L2}\n", [("A", "06251", 2), ("", "06251", 4)], [("run_on", "", 3)]),
        (f"A\n{L1}B\n{L2}\n", [("A", "06251", 2)], [("run_on", "", 2)]),
        (f"A\n{L1}{L2}\n", [], [("missing_line2", "A", 1)]),
        (f"A\n{L1}\n{L2}     0.00      4320.0        360.00\n", [("A", "06251", 2)], []),
        # In a CRLF file a line that lost its line feed keeps its carriage
        # return: the name after it is listed, past a blank-separated tail too.
        (f"A\r\n{L1}\r\n{L2}     0.00      4320.0        360.00\rB\r\n{L1}\r\n{L2}\r\n",
         [("A", "06251", 2), ("", "06251", 4)], [("run_on", "", 3)]),
        # The mean motion moved one column right over its blank: its last
        # digit joins the revolution number, the digit sum holds.
        (f"A\n{L1}\n{FULL_REV_L2[:52]} {FULL_REV_L2[52:63]}{FULL_REV_L2[64:]}\n", [("A", "06251", 2)],
         [("off_columns", "", 3)]),
        # One set is one epoch and one element set number: given again
        # with another value or name it is listed at its line 1; the same
        # set given twice, as test files do, is not.
        (f"A\n{L1}\n{L2}\nA\n{L1}\n{OTHER_INCLINATION_L2}\n", [("A", "06251", 2), ("A", "06251", 5)],
         [("repeated", "", 5)]),
        (f"A\n{L1}\n{L2}\nB\n{L1}\n{L2}\n", [("A", "06251", 2), ("B", "06251", 5)], [("repeated", "", 5)]),
        (f"A\n{L1}\n{L2}\nA\n{L1}\n{L2}\n", [("A", "06251", 2), ("A", "06251", 5)], []),
        (f"A\n{L1}\n{L2}\nA\n{OTHER_SET_L1}\n{OTHER_INCLINATION_L2}\n", [("A", "06251", 2), ("A", "06251", 5)],
         []),
    ],
)
def test_records_and_rejections(vd, text, satellites, rejected):
    f = vd.parse_tle_file(text)
    assert records(f) == (satellites, rejected)
    assert f.skipped == len(f.rejected) and len(f) == len(f.satellites)


def test_checksum_policy_decides_invalid_records(vd):
    text = f"NAME\n{BAD_CHECKSUM_L1}\n{L2}\n"
    [r] = vd.parse_tle_file(text).rejected
    assert r.message == "invalid TLE: TLE line 1 checksum digit 7 does not match the computed checksum 5"
    assert repr(r) == (
        'RejectedTleRecord(line_number=1, issue="invalid", message="invalid TLE: TLE line 1 checksum digit 7 '
        'does not match the computed checksum 5")'
    )
    f = vd.parse_tle_file(text, policy=vd.TlePolicy.LENIENT)
    [n] = f.satellites
    [w] = n.tle.checksum_warnings
    assert (w.kind, w.expected, w.computed) == ("mismatch", 7, 5)
    assert repr(n) == 'NamedTle(name="NAME", catalog_number="06251")'


def test_rejection_messages(vd):
    f = vd.parse_tle_file(f"A\nB\n{L2}\n{L1}\n")
    assert [r.message for r in f.rejected] == [
        "name line is not followed by an element set",
        "line 2 is not preceded by a line 1",
        "line 1 is not followed by a line 2",
    ]


def test_opsmode_reaches_every_satellite(vd, fixtures_dir):
    import numpy as np

    text = (fixtures_dir / "tle" / "SGP4-VER.TLE").read_text()
    [a] = [n.tle for n in vd.parse_tle_file(text).satellites if n.tle.catalog_number == "23599"]
    [i] = [n.tle for n in vd.parse_tle_file(text, opsmode="improved").satellites if n.tle.catalog_number == "23599"]
    # 23599 (deep space, 6.9 degrees) meets a negative node within its first day.
    epoch_us = round((13149 + a.epoch_day_of_year - 1) * 86400e6)
    epochs = np.array([epoch_us + k * 1_200_000_000 for k in range(73)], dtype=np.int64)
    assert not np.array_equal(a.propagate(epochs).position_km, i.propagate(epochs).position_km)


def test_result_objects(vd):
    f = vd.parse_tle_file(f"NAME\n{L1}\n{L2}\n{L2}\n")
    first, second = f.satellites, f.satellites
    assert first is not second and first[0] is second[0]
    assert first[0].tle is first[0].tle
    r1, r2 = f.rejected[0], f.rejected[0]
    assert r1 is not r2 and (r1.issue, r1.line_number) == (r2.issue, r2.line_number)
    assert repr(f) == "TleFile(satellites=1, rejected=1)"
    for cls in (vd.TleFile, vd.NamedTle, vd.RejectedTleRecord):
        with pytest.raises(TypeError):
            cls()


def test_arguments(vd):
    with pytest.raises(TypeError, match="argument 'text'"):
        vd.parse_tle_file(f"{L1}\n{L2}\n".encode())
    with pytest.raises(ValueError, match='unknown opsmode "Improved"'):
        vd.parse_tle_file("", opsmode="Improved")
    for kwargs in ({"opsmode": None}, {"policy": None}, {"policy": 1}):
        with pytest.raises(TypeError, match="argument '(opsmode|policy)'"):
            vd.parse_tle_file("", **kwargs)


def test_verification_file(vd, fixtures_dir):
    f = vd.parse_tle_file((fixtures_dir / "tle" / "SGP4-VER.TLE").read_text())
    assert len(f) == 30 and f.skipped == 14
    assert f.satellites[0].line_number == 3
    invalid = [r.line_number for r in f.rejected if r.issue == "invalid"]
    assert invalid == [99, 102, 105]


def test_gnss_file_with_comment_names(vd, fixtures_dir):
    f = vd.parse_tle_file((fixtures_dir / "tle" / "TLE_GNSS_20121101.txt").read_text())
    assert len(f) == 93
    first = f.satellites[0]
    assert (first.name, first.line_number, first.tle.catalog_number) == ("G32", 6, "20959")
    assert [(r.issue, r.line_number) for r in f.rejected] == [
        ("orphan_name", n) for n in (1, 2, 3, 4, 216, 217, 218, 258, 259, 260)
    ]


def test_zero_padded_lines_are_rewritten_with_blanks(vd, fixtures_dir):
    text = (fixtures_dir / "tle" / "tle_nav.txt").read_text()
    f = vd.parse_tle_file(text)
    assert (len(f), f.skipped) == (113, 0)
    lines = text.splitlines()
    rewritten = 0
    for n in f.satellites:
        line1, line2 = n.tle.to_lines()
        assert line1 == lines[n.line_number - 1].strip()
        rewritten += line2 != lines[n.line_number].strip()
        again = vd.Tle(line1, line2)
        assert (again.inclination_deg, again.raan_deg, again.arg_perigee_deg, again.mean_motion_rev_per_day) == (
            n.tle.inclination_deg, n.tle.raan_deg, n.tle.arg_perigee_deg, n.tle.mean_motion_rev_per_day)
    assert rewritten > 0


FIELDS = ("catalog_number", "classification", "international_designator", "epoch_year", "epoch_day_of_year",
          "mean_motion_dot", "mean_motion_double_dot", "mean_motion_double_dot_text", "bstar", "bstar_text",
          "inclination_deg", "raan_deg", "eccentricity", "arg_perigee_deg", "mean_anomaly_deg",
          "mean_motion_rev_per_day", "ephemeris_type", "elset_number", "rev_number")
# (line, column, text) edits that move fields off the plain forms the
# reader takes fastest: signs, inner and leading blanks, blank-signed
# exponents, a tab.
VARIANTS = [
    (1, 34, "+"), (1, 45, "+"), (1, 45, " 0 0 0"), (1, 54, "+"), (1, 60, " "), (1, 65, " "), (1, 63, " "),
    (2, 9, "+"), (2, 27, " "), (2, 29, " "), (2, 53, " "), (2, 64, " "), (2, 18, "  "), (2, 44, "\t"),
]


def edit_column(line, column, text):
    return line[:column - 1] + text + line[column - 1 + len(text):]


def variant_text(text):
    lines = [line.strip() for line in text.splitlines()]
    out = []
    for a, b in zip(lines, lines[1:]):
        if a.startswith("1 ") and b.startswith("2 "):
            for which, column, chars in VARIANTS:
                out += [edit_column(a, column, chars), b] if which == 1 else [a, edit_column(b, column, chars)]
    return "\n".join(out)


def digest(vd, text):
    """Every field (floats by their bits), warning and rejection of the text
    read under both policies."""
    import hashlib

    out = []
    for policy in (vd.TlePolicy.STRICT, vd.TlePolicy.LENIENT):
        f = vd.parse_tle_file(text, policy=policy)
        for n in f.satellites:
            t = n.tle
            values = [v.hex() if isinstance(v, float) else repr(v) for v in (getattr(t, k) for k in FIELDS)]
            out.append(f"{n.name!r} {n.line_number} {' '.join(values)} {t.checksum_warnings!r}")
        out.extend(repr(r) for r in f.rejected)
    return hashlib.sha256("\n".join(out).encode()).hexdigest()


# Digests of the reads as first released; a faster reader must give the
# same bits for every field of every set. The edited texts give each set
# again in fourteen forms, some reading other values (a blank ephemeris
# type, an exponent's sign): since such a set given again is listed as
# "repeated", their digests hold those listings too (the fields' bits are
# those first released).
@pytest.mark.parametrize(
    "name, edited, expected",
    [
        ("SGP4-VER.TLE", False, "f5befedad4b2d28bc81eab2dfd4fd57ea53e18f13d915a7d847e90cbdf374840"),
        ("TLE_GNSS_20121101.txt", False, "8430016c695e304b5349d05356f1e3aabd350c0f5b0225cebf84fe2eed367b44"),
        ("tle_nav.txt", False, "f82a45770c1b6f6146ff3974a7d3dc462005498db52a1e0e8692731b5fba574f"),
        ("SGP4-VER.TLE", True, "bde2d31fac0acc2a53284db4b61efefb36978f01e56aa06bff807cb80671b351"),
        ("TLE_GNSS_20121101.txt", True, "5c8fc4462c8bcc477d59361f068b8a4b922c6ec6327064f15f5ec0dd1b4ee976"),
        ("tle_nav.txt", True, "653e0f9a7cc91cfbaf4b8240d3d49481aa4fb6755d0befa11ee7bdd8b7f58077"),
    ],
)
def test_fixture_fields_keep_their_bits(vd, fixtures_dir, name, edited, expected):
    text = (fixtures_dir / "tle" / name).read_text()
    assert digest(vd, variant_text(text) if edited else text) == expected
