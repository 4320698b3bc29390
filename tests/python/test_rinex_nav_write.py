"""The lenient navigation parse and the navigation writer from Python."""

import gzip

import pytest

from test_rinex_nav import cnav_file


def nav_text(fixtures_dir, name):
    data = (fixtures_dir / "rinex-nav" / name).read_bytes()
    if name.endswith(".gz"):
        data = gzip.decompress(data)
    return data.decode("latin-1")


def nav_names(fixtures_dir):
    return sorted(p.name for p in (fixtures_dir / "rinex-nav").iterdir())


HEADER = (
    "     3.04           N: GNSS NAV DATA    M".ljust(60) + "RINEX VERSION / TYPE\n"
    + "".ljust(60) + "END OF HEADER\n"
)


def first_record(fixtures_dir, name):
    text = nav_text(fixtures_dir, name)
    body = text.split("END OF HEADER", 1)[1].split("\n", 1)[1]
    return "\n".join(body.split("\n")[:8]) + "\n"


# ------------------------------------------------------------ lenient parse


def test_clean_file_has_no_skipped_or_departures(vd, fixtures_dir):
    p = vd.parse_rinex_nav_lenient(nav_text(fixtures_dir, "brdc1180.21n"))
    assert p.skipped == [] and p.departures == [] and p.other == []
    assert p.record_count == len(p.records) > 0
    assert p.skipped_count == 0
    assert repr(p) == f"RinexNavParse(record_count={p.record_count}, skipped_count=0)"
    # Every access builds new objects.
    assert p.records is not p.records
    p.records.clear()
    assert len(p.records) == p.record_count


def test_refused_record_is_skipped(vd, fixtures_dir):
    p = vd.parse_rinex_nav_lenient(nav_text(fixtures_dir, "LAMP00ITA_R_20223570000_01D_MN_2.rnx"))
    assert p.record_count == 1 and p.skipped_count == 2
    s, tail = p.skipped
    assert (s.line, s.satellite, s.message) == (16, "E13", "bad/missing i0 field in record for E13 at line 20")
    assert repr(s) == 'SkippedNavBlock(satellite="E13", message="bad/missing i0 field in record for E13 at line 20")'
    # The damage ran E13 four lines past its eight: the tail of another record.
    assert (tail.line, tail.satellite, tail.message) == (24, "", "line 24 belongs to no navigation record")


def test_extra_lines_and_unreadable_fields_are_departures(vd, fixtures_dir):
    lines = nav_text(fixtures_dir, "LAMP00ITA_R_20223570000_01D_MN_1.rnx").split("\n")
    # E26's last two lines run past column 80, so the record itself is
    # listed. Held to 80 columns, line 74 still runs its third number on
    # into the fourth field ("-4.190951585770D-15300") and line 75 holds
    # no D19.12 fields at all: the record is listed at the first of them.
    assert lines[73][80:].strip() and lines[74][80:].strip()
    lines[73], lines[74] = lines[73][:80], lines[74][:80]
    text = "\n".join(lines)
    p = vd.parse_rinex_nav_lenient(text)
    assert p.record_count == 1
    assert [(s.line, s.satellite, s.message) for s in p.skipped] == [
        (68, "E26", "line 74 of the navigation record for E26 holds its field 3 off its D19.12 columns, where its "
         "number would read as another"),
        (76, "", "line 76 belongs to no navigation record")]
    # The strict parse refuses the same file.
    with pytest.raises(vd.RinexNavParseError):
        vd.parse_rinex_nav_records(text)


def test_other_blocks_of_a_rinex4_file(vd, fixtures_dir):
    p = vd.parse_rinex_nav_lenient(nav_text(fixtures_dir, "INS_1581.19P"))
    kinds = {(o.kind, o.message_token) for o in p.other}
    assert ("glonass", None) in kinds and ("sbas", None) in kinds
    assert ("ionosphere", "IFNV") in kinds and ("system_time_offset", "LNAV") in kinds
    assert all(r.satellite[0] in "GECJI" for r in p.records)
    glonass = next(o for o in p.other if o.kind == "glonass")
    assert repr(glonass) == f'OtherNavBlock(line={glonass.line}, satellite="{glonass.satellite}", kind="glonass")'


def test_orphan_line_and_header_departures(vd, fixtures_dir):
    record = first_record(fixtures_dir, "BRDC00IGS_R_20201360000_01D_MN.rnx")
    text = HEADER.replace("END OF HEADER", "END OF HEADER", 1) + "stray text\n" + record
    p = vd.parse_rinex_nav_lenient(text)
    assert p.record_count == 1
    (s,) = p.skipped
    assert (s.satellite, s.line) == ("", 3)
    assert s.message == "line 3 belongs to no navigation record"
    bad_header = HEADER.replace("     3.04", "     3.04", 1)
    bad_header = bad_header.replace("".ljust(60) + "END OF HEADER", "GPSA   x".ljust(60) + "IONOSPHERIC CORR\n"
                                    + "".ljust(60) + "END OF HEADER")
    d = vd.parse_rinex_nav_lenient(bad_header + record).departures
    assert d and d[0].satellite == "" and d[0].line == 2


@pytest.mark.parametrize(
    "text, error",
    [(b"bytes", TypeError), (None, TypeError), ("no header at all\n", "RinexNavParseError")],
)
def test_lenient_refusals(vd, text, error):
    error = getattr(vd, error) if isinstance(error, str) else error
    with pytest.raises(error) as info:
        vd.parse_rinex_nav_lenient(text)
    if error is TypeError:
        assert "text" in str(info.value)


@pytest.mark.parametrize("name", ["RinexNavParse", "SkippedNavBlock", "NavDiagnostic", "OtherNavBlock"])
def test_classes_have_no_constructor(vd, name):
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        getattr(vd, name)()
    assert getattr(vd, name).__module__ == "veldrian._veldrian"


# ------------------------------------------------------------ writer


def test_encode_empty(vd):
    assert vd.encode_rinex_nav([]) == (
        "     3.04           N: GNSS NAV DATA    M                   RINEX VERSION / TYPE\n"
        "veldrian                                                    PGM / RUN BY / DATE\n"
        "                                                            END OF HEADER\n"
    )
    assert vd.encode_rinex_nav.__text_signature__ == "(records)"
    assert vd.encode_rinex_nav.__doc__.startswith("Serialize broadcast navigation records")


def test_encode_round_trips_every_fixture(vd, fixtures_dir):
    for name in nav_names(fixtures_dir):
        records = vd.parse_rinex_nav_lenient(nav_text(fixtures_dir, name)).records
        text = vd.encode_rinex_nav(records)
        back = vd.parse_rinex_nav_records(text)
        assert len(back) == len(records), name
        # Same records write the same text.
        assert vd.encode_rinex_nav(back) == text, name
        version = "4.02" if any(r.is_cnav_family for r in records) else "3.04"
        assert text.startswith(f"     {version}"), name


def cnav_record(vd, cnav2=False):
    (record,) = vd.parse_rinex_nav_records(cnav_file(cnav2))
    return record


def unclassified_galileo(vd, fixtures_dir):
    """A Galileo record whose data-source word names neither I/NAV nor F/NAV."""
    head, body = nav_text(fixtures_dir, "brdc0320.16l.txt").split("END OF HEADER\n")
    lines = body.split("\n")[:8]
    lines[5] = lines[5][:23] + f"{0.0:19.12E}" + lines[5][42:]
    (record,) = vd.parse_rinex_nav_records(head + "END OF HEADER\n" + "\n".join(lines) + "\n")
    assert record.message == vd.NavMessage.GALILEO_UNCLASSIFIED
    return record


def test_encode_cnav_switches_to_rinex4(vd, fixtures_dir):
    lnav = vd.parse_rinex_nav_records(nav_text(fixtures_dir, "brdc1180.21n"))[0]
    for cnav2, lines in [(False, 9), (True, 10)]:
        cnav = cnav_record(vd, cnav2)
        text = vd.encode_rinex_nav([lnav, cnav])
        assert text.startswith("     4.02")
        body = text.split("END OF HEADER\n")[1].splitlines()
        assert body[0] == "> EPH G06 LNAV" and body[9] == f"> EPH G01 {'CNV2' if cnav2 else 'CNAV'}"
        assert len(body) == 9 + 1 + lines
        back = vd.parse_rinex_nav_records(text)
        assert vd.encode_rinex_nav(back) == text
        assert back[1].cnav.ura_ed_index == cnav.cnav.ura_ed_index


def test_unclassified_galileo_alone_stays_rinex3(vd, fixtures_dir):
    gal = unclassified_galileo(vd, fixtures_dir)
    text = vd.encode_rinex_nav([gal])
    assert text.startswith("     3.04")
    assert vd.parse_rinex_nav_records(text)[0].message == vd.NavMessage.GALILEO_UNCLASSIFIED


def test_encode_refuses_cnav_with_unclassified_galileo(vd, fixtures_dir):
    with pytest.raises(vd.RinexNavWriteError) as info:
        vd.encode_rinex_nav([cnav_record(vd), unclassified_galileo(vd, fixtures_dir)])
    assert str(info.value) == (
        "navigation entry at line 0 cannot be written: an unclassified Galileo message has no RINEX 4 token"
    )
    assert info.value.args == (str(info.value),)
    assert not hasattr(info.value, "detail")
    assert isinstance(info.value, vd.RinexNavParseError) and isinstance(info.value, ValueError)


@pytest.mark.parametrize("records", ["text", 42, [1], [None]])
def test_encode_argument_refusals(vd, records):
    with pytest.raises(TypeError, match="records"):
        vd.encode_rinex_nav(records)


def test_registration_places(vd):
    names = list(vars(vd))
    for sequence in (
        ["IonoCorrections", "SkippedNavBlock", "RinexNavParse", "NavDiagnostic", "OtherNavBlock"],
        ["parse_rinex_nav_records", "parse_rinex_nav_lenient", "cnav_ura_nominal_m"],
        ["cnav_ura_ned_m", "encode_rinex_nav", "parse_rinex_glonass_records"],
    ):
        positions = [names.index(n) for n in sequence]
        assert positions == sorted(positions), sequence
