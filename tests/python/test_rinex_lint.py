"""RINEX observation and navigation lint from Python: the finding classes,
every observation rule on small hand-made files, the navigation rules on
synthesized records, and real files."""

import gzip
import random
import re

import pytest


def hl(content, label):
    return content[:60].ljust(60) + label


def base_header(version="3.05"):
    """A complete header in label order; a test edits the list it gets."""
    return [
        hl(f"{version:>9}           OBSERVATION DATA    M", "RINEX VERSION / TYPE"),
        hl("prog                run                 20200101 000000 UTC", "PGM / RUN BY / DATE"),
        hl("SITE", "MARKER NAME"),
        hl("12345M001", "MARKER NUMBER"),
        hl("GEODETIC", "MARKER TYPE"),
        hl("OBSERVER            AGENCY", "OBSERVER / AGENCY"),
        hl("1234                RECEIVER TYPE       1.0", "REC # / TYPE / VERS"),
        hl("5678                ANTENNA TYPE", "ANT # / TYPE"),
        hl("  4789028.4701   176610.0133  4195017.0310", "APPROX POSITION XYZ"),
        hl("        0.9030        0.0000        0.0000", "ANTENNA: DELTA H/E/N"),
        hl("G    2 C1C L1C", "SYS / # / OBS TYPES"),
        hl("R    2 C1C L1C", "SYS / # / OBS TYPES"),
        hl("    30.000", "INTERVAL"),
        hl("  2020     1     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS"),
        hl("  2  R01  1 R02 -4", "GLONASS SLOT / FRQ #"),
    ]


def sat(token, *values):
    out = token
    for v in values:
        if v is None:
            out += " " * 16
        elif isinstance(v, tuple):
            out += f"{v[0]:14.3f}{v[1]} "
        else:
            out += f"{v:14.3f}  "
    return out.rstrip()


def epoch(second_of_day, sats, flag=0, count=None):
    h, rest = divmod(second_of_day, 3600)
    m, s = divmod(rest, 60)
    n = len(sats) if count is None else count
    return [f"> 2020 01 01 {h:02d} {m:02d} {s:10.7f}  {flag}{n:3d}"] + list(sats)


def default_sats():
    return [sat("G01", 21000000.0, 110000000.0), sat("R01", 22000000.0, 120000000.0)]


def build(header=None, body=None):
    header = base_header() if header is None else header
    if body is None:
        body = []
        for k in range(4):
            body += epoch(30 * k, default_sats())
    return "\n".join(header + [hl("", "END OF HEADER")] + body) + "\n"


def replace(header, label, content):
    return [hl(content, label) if line[60:] == label else line for line in header]


def drop(header, label):
    return [line for line in header if line[60:] != label]


def codes(report):
    return [f.code for f in report.findings]


# ------------------------------------------------------------------ classes


def test_clean_file_and_report_face(vd):
    report = vd.lint_rinex_obs(build())
    assert report.findings == [] and report.is_clean and not report.decoded_from_crinex
    assert repr(report) == "RinexLintReport(findings=0)"
    assert all(report.count(s) == 0 for s in (vd.RinexLintSeverity.FATAL, vd.RinexLintSeverity.INFO))


def test_severity_class(vd):
    S = vd.RinexLintSeverity
    members = [(S.FATAL, 0, "fatal"), (S.ERROR, 1, "error"), (S.WARNING, 2, "warning"), (S.INFO, 3, "info")]
    for member, number, label in members:
        assert int(member) == number and member.label == label and member == number
        assert repr(member) == f"RinexLintSeverity.{label.upper()}"
    assert S.INFO == 3 and S.ERROR != S.FATAL
    with pytest.raises(TypeError):
        S.ERROR < S.FATAL
    with pytest.raises(TypeError):
        hash(S.INFO)
    assert S.__module__ == "veldrian._veldrian" and S.__doc__ == "RINEX lint severity."


@pytest.mark.parametrize("name", ["RinexLintSeverity", "RinexFindingRef", "RinexLintFinding", "RinexLintReport"])
def test_classes_have_no_constructor(vd, name):
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        getattr(vd, name)()


def test_registration_order_and_signatures(vd):
    names = list(vd.__all__)
    order = ["OtherNavBlock", "RinexLintSeverity", "RinexFindingRef", "RinexLintFinding", "RinexLintReport",
             "cnav_ura_ned_m", "lint_rinex_obs", "lint_rinex_nav", "encode_rinex_nav"]
    positions = [names.index(n) for n in order]
    assert positions == sorted(positions)
    assert vd.lint_rinex_obs.__text_signature__ == "(text)"
    assert vd.lint_rinex_nav.__text_signature__ == "(text)"
    assert vd.RinexLintReport.count.__text_signature__ == "($self, severity)"
    assert vd.RinexLintFinding.details.__text_signature__ == "($self)"


@pytest.mark.parametrize("bad", [1, None, "error", 1.0])
def test_count_takes_only_a_severity(vd, bad):
    report = vd.lint_rinex_obs("")
    with pytest.raises(TypeError, match="severity"):
        report.count(bad)


@pytest.mark.parametrize("fn", ["lint_rinex_obs", "lint_rinex_nav"])
@pytest.mark.parametrize("bad", [b"text", None, 3])
def test_text_must_be_str(vd, fn, bad):
    with pytest.raises(TypeError, match="text"):
        getattr(vd, fn)(bad)


def test_empty_text_is_a_fatal_finding(vd):
    report = vd.lint_rinex_obs("")
    assert codes(report) == ["OBS-H01"]
    assert not report.is_clean and report.count(vd.RinexLintSeverity.FATAL) == 1
    f = report.findings[0]
    assert repr(f) == "RinexLintFinding(kind=ObsFatalParse, code=OBS-H01, severity=fatal)"
    assert f.spec_ref == "RINEX 3.05/4.02 Table A2" and f.is_repairable is False
    assert repr(f.at) == "RinexFindingRef(epoch_index=None, satellite=None, field=None)"
    assert f.at.epoch_index is None and f.at.satellite is None and f.at.field is None
    assert list(f.details()) == ["message"] and f.details()["message"].startswith("parse error: ")


def test_missing_type_lists(vd):
    text = build(header=drop(base_header(), "SYS / # / OBS TYPES"), body=[])
    [f] = vd.lint_rinex_obs(text).findings
    assert (f.code, f.severity, f.details()) == ("OBS-H04", vd.RinexLintSeverity.FATAL, {})
    assert f.detail == ('ObsMissingObsTypes { at: FindingRef { epoch_index: None, satellite: None, '
                        'field: Some("SYS / # / OBS TYPES") } }')


# ------------------------------------------------------------------ observation rules


def only(report, code):
    found = [f for f in report.findings if f.code == code]
    others = [f.code for f in report.findings if f.code != code]
    return found, others


@pytest.mark.parametrize(
    "edit, code, details",
    [
        (lambda h: replace(h, "RINEX VERSION / TYPE", "     3.06           OBSERVATION DATA    M"), "OBS-H02",
         [{"version": 3.06}]),
        (lambda h: drop(h, "MARKER NAME"), "OBS-H03", [{"label": "MARKER NAME"}]),
        (lambda h: drop(h, "OBSERVER / AGENCY"), "OBS-H03", [{"label": "OBSERVER / AGENCY"}]),
        (lambda h: drop(h, "APPROX POSITION XYZ"), "OBS-H03", [{"label": "APPROX POSITION XYZ"}]),
        (lambda h: replace(h, "INTERVAL", "     0.000"), "OBS-H19", [{}]),
        (lambda h: replace(h, "INTERVAL", "   -30.000"), "OBS-H20", [{"declared_s": -30.0}]),
        (lambda h: replace(h, "INTERVAL", "    15.000"), "OBS-H09", [{"declared_s": 15.0, "observed_s": 30.0}]),
        (lambda h: replace(h, "MARKER TYPE", "ROVING"), "OBS-H15", [{"marker_type": "ROVING"}]),
        (lambda h: replace(h, "APPROX POSITION XYZ", "      100.0000      100.0000      100.0000"), "OBS-H17",
         [{"radius_m": pytest.approx(173.20508075688772)}]),
        (lambda h: replace(h, "ANTENNA: DELTA H/E/N", "      150.0000        0.0000     -101.0000"), "OBS-H18",
         [{"component": 0, "value_m": 150.0}, {"component": 2, "value_m": -101.0}]),
        (lambda h: replace(h, "TIME OF FIRST OBS", "  2020     1     1     0     0   30.0000000     GPS"),
         "OBS-H07", None),
        (lambda h: h + [hl("    5", "# OF SATELLITES")], "OBS-H10", [{"declared": 5, "observed": 2}]),
        (lambda h: h + [hl("   G01     4     3", "PRN / # OF OBS")], "OBS-H11", None),
        (lambda h: h + [hl("G L1C  0.00000", "SYS / PHASE SHIFT"), hl("G L2W  0.00000", "SYS / PHASE SHIFT")],
         "OBS-H13", None),
        (lambda h: replace(h, "GLONASS SLOT / FRQ #", "  2  R01  1 R02  9"), "OBS-H12",
         [{"satellite": "R02", "issue": "invalid channel"}]),
        (lambda h: replace(h, "GLONASS SLOT / FRQ #", "  1  R02  1"), "OBS-H12",
         [{"satellite": "R01", "issue": "missing slot"}]),
    ],
)
def test_header_rules(vd, edit, code, details):
    report = vd.lint_rinex_obs(build(header=edit(base_header())))
    found, others = only(report, code)
    assert others == [] and found
    if details is not None:
        assert [f.details() for f in found] == details
    assert all(type(v) is float for f in found for k, v in f.details().items() if k.endswith(("_s", "_m")))


def test_unpublished_and_published_versions(vd):
    for version, expected in (("3.05", []), ("3.04", []), ("4.02", []), ("3.06", ["OBS-H02"])):
        header = replace(base_header(), "RINEX VERSION / TYPE", f"{version:>9}           OBSERVATION DATA    M")
        assert codes(vd.lint_rinex_obs(build(header=header))) == expected, version


def test_moving_marker_needs_no_position(vd):
    header = drop(replace(base_header(), "MARKER TYPE", "AIRBORNE"), "APPROX POSITION XYZ")
    assert codes(vd.lint_rinex_obs(build(header=header))) == []


def test_time_fields_are_typed(vd):
    header = replace(base_header(), "TIME OF FIRST OBS", "  2020     1     1     0     0   30.0000000     GPS")
    header.append(hl("  2020     1     1     0     1   30.0000000     GLO", "TIME OF LAST OBS"))
    found = vd.lint_rinex_obs(build(header=header)).findings
    assert [f.code for f in found] == ["OBS-H07", "OBS-H08"]
    first, last = (f.details() for f in found)
    assert first["declared"].second == 30.0 and first["observed"].second == 0.0
    assert first["declared_scale"] == vd.TimeScale.GPST == first["observed_scale"]
    # The times agree; the scale does not.
    assert last["declared_scale"] == vd.TimeScale.UTC and last["observed_scale"] == vd.TimeScale.GPST
    assert type(last["observed"]) is vd.ObsEpochTime and last["observed"].minute == 1
    assert found[1].is_repairable and found[1].spec_ref == "RINEX 3.05 Table A2, TIME OF LAST OBS"


def test_code_lists(vd):
    header = replace(base_header(), "SYS / # / OBS TYPES", "")
    header = [line for line in header if line.strip()]
    at = header.index(hl("    30.000", "INTERVAL"))
    header[at:at] = [hl("G    4 C1C L1C C1Q C1C", "SYS / # / OBS TYPES"), hl("E    2 L7Q L3X", "SYS / # / OBS TYPES"),
                     hl("R    2 C1C L3X", "SYS / # / OBS TYPES")]
    sats = [sat("G01", 21000000.0, 110000000.0, None, None), sat("R01", 22000000.0, 120000000.0)]
    body = [line for k in range(3) for line in epoch(30 * k, sats)]
    found = [f for f in vd.lint_rinex_obs(build(header=header, body=body)).findings if f.code in ("OBS-H05", "OBS-H06")]
    assert [(f.code, f.details()["system"], f.details()["code"]) for f in found] == [
        ("OBS-H05", vd.GnssSystem.GPS, "C1Q"),
        ("OBS-H06", vd.GnssSystem.GPS, "C1C"),
        ("OBS-H05", vd.GnssSystem.GALILEO, "L3X"),
    ]


def test_scale_factor_codes(vd):
    header = base_header() + [hl("G   10  2 L1C L2W", "SYS / SCALE FACTOR")]
    found = vd.lint_rinex_obs(build(header=header)).findings
    assert [(f.code, f.details()) for f in found] == [("OBS-H14", {"system": vd.GnssSystem.GPS, "code": "L2W"})]


def test_epoch_order_duplicates_and_gaps(vd):
    body = []
    for s in (0, 30, 60, 90, 135, 181, 30):
        body += epoch(s, default_sats())
    found = [f for f in vd.lint_rinex_obs(build(body=body)).findings]
    assert [(f.code, f.at.epoch_index) for f in found] == [
        ("OBS-B01", 6), ("OBS-B02", 6), ("OBS-B09", 5)]
    order, duplicate, gap = (f.details() for f in found)
    assert order["previous"].minute == 3 and order["current"].second == 30.0
    assert duplicate["epoch"].second == 30.0
    assert gap == {"gap_s": 46.0, "interval_s": 30.0}
    assert found[2].severity == vd.RinexLintSeverity.INFO


def test_epoch_records(vd):
    body = epoch(0, default_sats())
    body += epoch(30, [sat("G01", 15000000.0, 110000000.0), sat("G02", 14000000.0, (110000000.0, 9)),
                       sat("R01", None, None)])
    body += epoch(45, ["COMMENT ON THE EVENT".ljust(60) + "COMMENT"], flag=4)
    body += epoch(60, default_sats())
    found = vd.lint_rinex_obs(build(body=body)).findings
    assert [(f.code, f.at.epoch_index, f.at.satellite) for f in found] == [
        ("OBS-B05", 1, "G02"), ("OBS-B06", 1, "G02"), ("OBS-B08", 1, "R01"), ("OBS-B07", 2, None)]
    assert found[0].details() == {"code": "C1C", "value_m": 14000000.0}
    assert found[1].details() == {"code": "L1C", "lli": 9}
    assert found[2].details() == {} and found[2].is_repairable
    assert found[3].details() == {"flag": 4}
    assert repr(found[3]) == "RinexLintFinding(kind=ObsEventEpoch, code=OBS-B07, severity=info)"
    assert repr(found[0].at) == 'RinexFindingRef(epoch_index=Some(1), satellite=Some("G02"), field=None)'


# ------------------------------------------------------------------ Compact RINEX


def test_compact_rinex_is_decoded_first(vd, fixtures_dir):
    plain = (fixtures_dir / "crinex" / "sample.rnx").read_text()
    compact = (fixtures_dir / "crinex" / "sample.crx").read_text()
    a, b = vd.lint_rinex_obs(plain), vd.lint_rinex_obs(compact)
    assert not a.decoded_from_crinex and b.decoded_from_crinex
    # The same findings; the header line the sample's refusal names is
    # counted as each file counts it, the stream's two lines further on.
    assert [f.detail for f in a.findings] == [f.detail.replace("(line 7)", "(line 5)") for f in b.findings]
    assert "(line 7)" in b.findings[0].detail


def test_compact_rinex_sample_with_its_time_field_in_place(vd, fixtures_dir):
    # The sample states its TIME OF FIRST OBS scale one column right of the
    # field, which the reader refuses; moved into the field, the file lints
    # to seven missing records, the first-epoch mismatch and three GLONASS
    # satellites without slots.
    text = (fixtures_dir / "crinex" / "sample.rnx").read_text()
    text = text.replace("0.0000000     GPS        TIME OF FIRST OBS", "0.0000000     GPS         TIME OF FIRST OBS"
                        .replace("     GPS         ", "    GPS         "))
    report = vd.lint_rinex_obs(text)
    counts = {c: codes(report).count(c) for c in set(codes(report))}
    assert counts == {"OBS-H03": 7, "OBS-H07": 1, "OBS-H12": 3}


def test_undecodable_compact_rinex(vd, fixtures_dir):
    lines = (fixtures_dir / "crinex" / "sample.crx").read_text().splitlines(keepends=True)
    report = vd.lint_rinex_obs("".join(lines[:3]) + "garbage that is no epoch\n")
    assert report.decoded_from_crinex and codes(report) == ["OBS-H01"]


def test_short_first_line_is_never_compact(vd):
    report = vd.lint_rinex_obs("1.0 CRINEX VERS   / TYPE\n")
    assert not report.decoded_from_crinex and codes(report) == ["OBS-H01"]


# ------------------------------------------------------------------ navigation


def nav_fixture(fixtures_dir, name):
    data = (fixtures_dir / "rinex-nav" / name).read_bytes()
    if name.endswith(".gz"):
        data = gzip.decompress(data)
    return data.decode()


def scope(report):
    return {f.details()["class"]: f.details()["count"] for f in report.findings if f.code == "NAV-B06"}


@pytest.mark.parametrize(
    "name, expected",
    [
        ("KMS300DNK_R_20221591000_01H_MN.rnx.gz", {"unsupported constellation J": 1,
                                                   "unsupported constellation R": 24,
                                                   "unsupported constellation S": 158,
                                                   "v4 ION frame": 3, "v4 STO frame": 3}),
        ("mixed.06n", {"unsupported constellation R": 2}),
        ("ZIM200CHE_R_20201390000_01D_RN.rnx", {"unsupported constellation R": 2}),
        ("brdc1820.10n", {}),
        # RINEX 2 GLONASS files: every record is outside the Keplerian scope.
        ("amel0010.21g", {"unsupported constellation R": 6}),
        ("brdc0990.22g", {"unsupported constellation R": 4}),
        ("brdc3050.12g", {"unsupported constellation R": 1143}),
        ("dlf10010.21g", {"unsupported constellation R": 7}),
    ],
)
def test_scope_tallies(vd, fixtures_dir, name, expected):
    text = nav_fixture(fixtures_dir, name)
    report = vd.lint_rinex_nav(text)
    assert scope(report) == expected
    assert not report.decoded_from_crinex
    if name.endswith("g"):
        assert len(vd.parse_rinex_glonass_records(text)) == expected["unsupported constellation R"]


def test_real_navigation_files(vd, fixtures_dir):
    kms = vd.lint_rinex_nav(nav_fixture(fixtures_dir, "KMS300DNK_R_20221591000_01H_MN.rnx.gz"))
    health = [f.details() for f in kms.findings if f.code == "NAV-B05"]
    assert health == [{"system": vd.GnssSystem.GALILEO, "count": 26}]
    brdm = vd.lint_rinex_nav(nav_fixture(fixtures_dir, "BRDM00DLR_S_20230730000_01D_MN.rnx"))
    assert set(codes(brdm)) == {"NAV-B06"} and brdm.is_clean
    glo = vd.lint_rinex_nav(nav_fixture(fixtures_dir, "dlf10010.21g"))
    [leap] = [f for f in glo.findings if f.code == "NAV-H02"]
    assert leap.severity == vd.RinexLintSeverity.INFO and leap.at.field == "LEAP SECONDS" and glo.is_clean


def gps_records(fixtures_dir):
    lines = nav_fixture(fixtures_dir, "brdc1820.10n").splitlines()
    end = next(i for i, line in enumerate(lines) if line[60:].strip() == "END OF HEADER")
    body = lines[end + 1:]
    return lines[: end + 1], body[0:8], body[8:16]


def nav_text(head, *records):
    return "\n".join(head + [line for r in records for line in r]) + "\n"


def test_duplicates_and_order(vd, fixtures_dir):
    head, a, b = gps_records(fixtures_dir)
    changed = list(a)
    # The same key (satellite, message, toc, issue) with another mean anomaly.
    digit = changed[1][-5]
    changed[1] = changed[1][:-5] + ("1" if digit != "1" else "2") + changed[1][-4:]
    report = vd.lint_rinex_nav(nav_text(head, a, a, a, changed))
    dups = [f for f in report.findings if f.code == "NAV-B02"]
    assert [(f.at.epoch_index, f.details()["same_payload"]) for f in dups] == [(1, True), (2, True), (3, False)]
    assert [f.severity for f in dups] == [vd.RinexLintSeverity.WARNING] * 2 + [vd.RinexLintSeverity.ERROR]
    assert [f.is_repairable for f in dups] == [True, True, False]
    assert dups[0].details()["satellite"] == f"G{int(a[0][:2]):02d}"
    assert dups[0].detail.startswith("NavDuplicateRecord { at: FindingRef { epoch_index: Some(1), satellite: None, "
                                     "field: None }, satellite: GnssSatelliteId { system: Gps, prn: ")
    assert not report.is_clean
    copies = vd.lint_rinex_nav(nav_text(head, a, a))
    assert copies.is_clean and copies.count(vd.RinexLintSeverity.WARNING) == 1
    # Exactly one of the two orders is unsorted, reported once.
    unsorted = [sum(f.code == "NAV-B03" for f in vd.lint_rinex_nav(nav_text(head, *rs)).findings)
                for rs in ((a, b), (b, a), (b, a, b, a, b))]
    assert sorted(unsorted[:2]) == [0, 1] and unsorted[2] == 1


def test_implausible_orbit(vd, fixtures_dir):
    head, a, _ = gps_records(fixtures_dir)
    record = list(a)
    # Broadcast orbit 2: Cuc, e, Cus, sqrt(A) in 19-column fields after 3 blanks.
    orbit2 = record[2]
    record[2] = orbit2[:22] + " 2.000000000000D-01" + orbit2[41:60] + " 3.000000000000D+03"
    report = vd.lint_rinex_nav(nav_text(head, record))
    found = [f.details() for f in report.findings if f.code == "NAV-B04"]
    assert [(d["field"], d["value"]) for d in found] == [("eccentricity", 0.2), ("sqrt_a", 3000.0)]
    edge = list(a)
    edge[2] = orbit2[:22] + " 1.000000000000D-01" + orbit2[41:60] + " 4.000000000000D+03"
    assert not [f for f in vd.lint_rinex_nav(nav_text(head, edge)).findings if f.code == "NAV-B04"]


def test_unreadable_navigation_text_still_tallies(vd):
    text = ("     3.04           N: GNSS NAV DATA    M (MIXED)           RINEX VERSION / TYPE\n"
            "R01 2020 05 18 00 15 00 1.234567890123E-05 0.000000000000E+00 0.000000000000E+00\n")
    report = vd.lint_rinex_nav(text)
    assert codes(report)[0] == "NAV-H01"
    assert report.findings[0].details()["message"]
    assert report.count(vd.RinexLintSeverity.FATAL) == 1


# ------------------------------------------------------------------ real observation files and fuzzing


@pytest.mark.parametrize("name", ["slac1180.21o", "ccj22100.21o", "pixel6.23o", "z_tracking.rnx", "mixed211.05o",
                                  "test_input_rinex3_obs_BadEpochFlag.15o",
                                  "test_input_rinex_obs_RinexObsFile_header_only.06o"])
def test_real_observation_files(vd, fixtures_dir, name):
    text = (fixtures_dir / "rinex-obs" / name).read_text(errors="replace")
    report = vd.lint_rinex_obs(text)
    assert report.count(vd.RinexLintSeverity.FATAL) == 0
    for f in report.findings:
        assert re.fullmatch(r"(OBS|NAV)-[HB]\d\d", f.code)
        assert f.detail.startswith(f.kind + " { at: FindingRef { ")
        f.details()


def test_real_observation_file_findings(vd, fixtures_dir):
    pixel = vd.lint_rinex_obs((fixtures_dir / "rinex-obs" / "pixel6.23o").read_text())
    assert codes(pixel) == ["OBS-H03", "OBS-B04", "OBS-H07", "OBS-H12"]
    assert pixel.findings[1].details() == {"count": 1}
    z = vd.lint_rinex_obs((fixtures_dir / "rinex-obs" / "z_tracking.rnx").read_text())
    assert [(f.code, f.at.satellite) for f in z.findings if f.code == "OBS-B05"] == [("OBS-B05", "C19")] * 2
    header_only = vd.lint_rinex_obs(
        (fixtures_dir / "rinex-obs" / "test_input_rinex_obs_RinexObsFile_header_only.06o").read_text())
    assert [f.details() for f in header_only.findings if f.code == "OBS-H10"] == [{"declared": 9, "observed": 0}]
    assert [f.details()["label"] for f in header_only.findings if f.code == "OBS-H90"][-1] == "RCV CLOCK OFFS APPL"


def test_truncated_and_flipped_texts_always_give_a_report(vd, fixtures_dir):
    rng = random.Random(36)
    sources = [(vd.lint_rinex_obs, fixtures_dir / "rinex-obs" / "mixed211.05o"),
               (vd.lint_rinex_obs, fixtures_dir / "crinex" / "sample.crx"),
               (vd.lint_rinex_nav, fixtures_dir / "rinex-nav" / "mixed.06n"),
               (vd.lint_rinex_nav, fixtures_dir / "rinex-nav" / "BRDM00DLR_S_20230730000_01D_MN.rnx")]
    for lint, path in sources:
        text = path.read_text()
        variants = [text[: rng.randrange(len(text))] for _ in range(25)]
        for _ in range(25):
            chars = list(text)
            for _ in range(rng.randint(1, 4)):
                chars[rng.randrange(len(chars))] = rng.choice(" 0123456789.-+GRE>\t\r\nxé")
            variants.append("".join(chars))
        for variant in variants:
            report = lint(variant)
            for f in report.findings:
                f.detail, f.details(), f.at


def test_leap_second_and_ionosphere_findings_follow_their_readers(vd, fixtures_dir):
    # The lint reads both header records in one pass; its outcome must be the
    # one the two public readers give on every navigation fixture.
    for path in sorted((fixtures_dir / "rinex-nav").iterdir()):
        data = path.read_bytes()
        if path.suffix == ".gz":
            data = gzip.decompress(data)
        text = data.decode("utf-8", "replace")
        found = codes(vd.lint_rinex_nav(text))
        try:
            leap_absent = vd.parse_rinex_leap_seconds(text) is None
        except vd.RinexNavParseError:
            leap_absent = False
        try:
            vd.parse_rinex_iono_corrections(text)
            iono_message = None
        except vd.RinexNavParseError as exc:
            iono_message = str(exc)
        assert ("NAV-H02" in found) == leap_absent, path.name
        assert ("NAV-H03" in found) == (iono_message is not None), path.name
