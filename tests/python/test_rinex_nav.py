"""RINEX navigation reading from Python: record lists, GLONASS records,
header items, CNAV URA values, the record classes and real files."""

import gzip
import math

import numpy as np
import pytest


def nav_text(fixtures_dir, name):
    path = fixtures_dir / "rinex-nav" / name
    data = path.read_bytes()
    if name.endswith(".gz"):
        data = gzip.decompress(data)
    # Some damaged fixtures hold bytes that are not UTF-8; Latin-1 keeps every
    # byte and turns the high ones into multi-byte characters for the reader.
    return data.decode("latin-1")


def d19(value):
    return f"{value:19.12E}"


def header(version="4.00"):
    return (
        f"{version:>9}           N: GNSS NAV DATA    M: MIXED".ljust(60) + "RINEX VERSION / TYPE\n"
        + "".ljust(60) + "END OF HEADER\n"
    )


def record_lines(first, values):
    """A layout-0 record: the first 23 columns, then 3 values, then lines of 4."""
    out = [first + "".join(values[:3])]
    for i in range(3, len(values), 4):
        out.append("    " + "".join(values[i : i + 4]))
    return "\n".join(out) + "\n"


def cnav_values(cnav2=False, tgd=5e-9, isc_l1ca=1e-9, ura_ed=3.0):
    blank = " " * 19
    values = [d19(-3.4e-05), d19(-9.4e-12), d19(0.0)]
    values += [d19(1.5e-02), d19(-127.3), d19(4.1e-09), d19(2.6)]
    values += [d19(-6.7e-06), d19(8.9e-03), d19(6.5e-06), d19(5153.6)]
    values += [d19(424800.0), d19(-1.2e-07), d19(-3.1), d19(-1.4e-07)]
    values += [d19(0.97), d19(261.5), d19(0.71), d19(-7.8e-09)]
    values += [d19(-1.5e-10), d19(1.0e-20), d19(0.0), d19(1.0)]
    values += [d19(ura_ed), d19(0.0), d19(tgd), d19(2.0)]
    values += [d19(isc_l1ca), d19(-1.1920928955078125e-07), blank, d19(3.0e-09)]
    if cnav2:
        values += [d19(1.0e-09), d19(2.0e-09), blank, blank]
    values += [d19(417618.0), d19(2056.0), d19(5.0), blank]
    return values


def cnav_file(cnav2=False, **kwargs):
    token = "CNV2" if cnav2 else "CNAV"
    return header() + f"> EPH G01 {token}\n" + record_lines("G01 2019 06 06 22 00 00", cnav_values(cnav2, **kwargs))


# ------------------------------------------------------------------ files


IGS_BARE_VERSION = [
    "brdc1180.21n",
    "brdc1370_no_leapseconds.20n",
    "brdc1820.10n",
    "brdc1830.10n",
    "brdc3050.12n",
    "sugl0010.20n",
    "sugl3650.19n",
]


@pytest.mark.parametrize("name", IGS_BARE_VERSION)
def test_bare_rinex2_version_reads_as_two_point_zero(vd, fixtures_dir, name):
    text = nav_text(fixtures_dir, name)
    # The header reads whatever the body holds.
    vd.parse_rinex_leap_seconds(text)
    vd.parse_rinex_iono_corrections(text)
    assert vd.parse_rinex_glonass_records(text) == []
    refusals = {
        # Fortran exponents of three digits without their letter in spare fields.
        "brdc3050.12n": "bad/missing orbit-7 field 3 field in record for 9 at line 320",
        # Records written with the 4-column indent of RINEX 3 in a RINEX 2 file.
        "sugl0010.20n": "bad/missing crs field in record for 1 at line 5",
        "sugl3650.19n": "bad/missing crs field in record for 1 at line 5",
    }
    if name in refusals:
        with pytest.raises(vd.RinexNavParseError) as info:
            vd.parse_rinex_nav_records(text)
        assert info.value.args == (refusals[name],)
        return
    records = vd.parse_rinex_nav_records(text)
    assert records
    assert all(r.message == vd.NavMessage.GPS_LNAV for r in records)
    assert all(r.time_scale == vd.TimeScale.GPST for r in records)


def test_version_text_three_point_nothing_is_refused(vd):
    line = "     3.".ljust(20) + "N".ljust(40) + "RINEX VERSION / TYPE  "
    with pytest.raises(vd.RinexNavParseError) as info:
        vd.parse_rinex_nav_records(line + "\n" + "".ljust(60) + "END OF HEADER\n")
    assert info.value.args == ("unsupported RINEX NAV header: " + line.rstrip(),)


def every_fixture(fixtures_dir):
    return sorted(p.name for p in (fixtures_dir / "rinex-nav").iterdir())


def test_every_fixture_reads_or_refuses_with_the_navigation_error(vd, fixtures_dir):
    for name in every_fixture(fixtures_dir):
        text = nav_text(fixtures_dir, name)
        for read in (
            vd.parse_rinex_nav_records,
            vd.parse_rinex_glonass_records,
            vd.parse_rinex_iono_corrections,
            vd.parse_rinex_leap_seconds,
        ):
            try:
                read(text)
            except vd.RinexNavParseError:
                pass


# name, Keplerian records, GLONASS records
FIXTURE_COUNTS = [
    ("07590920.05n", 162, 0),
    ("brdc3050.12g", 0, 1143),
    ("brdc3050.12q", 96, 0),
    ("INS_1581.19G", 0, 5),
    ("INS_1581.19I", 8, 0),
    ("KMS300DNK_R_20221591000_01H_MN.rnx.gz", 175, 24),
    ("BRDM00DLR_S_20230730000_01D_MN.rnx", 30, 7),
    ("test_input_rinex3_nav_gal.20n", 40, 0),
]


@pytest.mark.parametrize(("name", "keplerian", "glonass"), FIXTURE_COUNTS)
def test_fixture_record_counts(vd, fixtures_dir, name, keplerian, glonass):
    text = nav_text(fixtures_dir, name)
    assert len(vd.parse_rinex_nav_records(text)) == keplerian
    assert len(vd.parse_rinex_glonass_records(text)) == glonass


def record_key(r):
    return (
        r.satellite, r.message, r.toc_week, r.toc_tow_s, r.toe_week, r.toe_tow_s, r.issue, r.week, r.sv_health,
        r.sv_accuracy_m, r.elements.sqrt_a, r.elements.e, r.elements.m0, r.elements.omega, r.elements.idot,
        r.clock.af0, r.clock.af1, r.clock.af2, r.group_delay_s, r.fit_interval_s, r.transmission_time_sow,
    )


@pytest.mark.parametrize(
    ("older", "newer", "common_records", "common_glonass"),
    [("INS_1580.19N", "INS_1581.19N", 3, 0), ("INS_1580.19P", "INS_1581.19P", 6, 1)],
)
def test_rinex3_and_rinex4_twins_give_the_same_records(vd, fixtures_dir, older, newer, common_records, common_glonass):
    def by_epoch(records):
        return {(r.satellite, r.message.label, r.toc_week, r.toc_tow_s): record_key(r) for r in records}

    a = by_epoch(vd.parse_rinex_nav_records(nav_text(fixtures_dir, older)))
    b = by_epoch(vd.parse_rinex_nav_records(nav_text(fixtures_dir, newer)))
    common = a.keys() & b.keys()
    assert len(common) == common_records
    assert all(a[k] == b[k] for k in common)

    def glonass(name):
        return {
            (g.satellite, g.epoch_utc_j2000_s): (g.clock_bias_s, g.gamma_n, tuple(g.position_m), g.freq_channel)
            for g in vd.parse_rinex_glonass_records(nav_text(fixtures_dir, name))
        }

    ga, gb = glonass(older), glonass(newer)
    shared = ga.keys() & gb.keys()
    assert len(shared) == common_glonass
    assert all(ga[k] == gb[k] for k in shared)


def test_lettered_rinex2_qzss_tokens(vd, fixtures_dir):
    records = vd.parse_rinex_nav_records(nav_text(fixtures_dir, "brdc3050.12q"))
    assert {r.satellite for r in records} == {"J01"}
    assert all(r.message == vd.NavMessage.QZSS_LNAV for r in records)
    iono = vd.parse_rinex_iono_corrections(nav_text(fixtures_dir, "brdc3050.12q"))
    assert iono.gps is None


def test_rinex2_glonass_records(vd, fixtures_dir):
    records = vd.parse_rinex_glonass_records(nav_text(fixtures_dir, "brdc3050.12g"))
    first = records[0]
    assert first.satellite.startswith("R")
    assert first.position_m.shape == (3,)
    assert first.position_m.dtype == np.float64
    assert np.all(np.abs(first.position_m) < 3e7)
    assert -7 <= first.freq_channel <= 6
    assert first.toe_gpst_j2000_s == first.toe_utc_j2000_s + 16.0
    assert first.clock_bias_at(first.toe_gpst_j2000_s) == pytest.approx(first.clock_bias_s, abs=1e-15)


def test_rinex4_beidou_and_galileo_messages(vd, fixtures_dir):
    bds = vd.parse_rinex_nav_records(nav_text(fixtures_dir, "INS_1581.19I"))
    assert {r.message.label for r in bds} == {"beidou_d1", "beidou_d2"}
    assert all(r.time_scale == vd.TimeScale.BDT for r in bds)
    gal = vd.parse_rinex_nav_records(nav_text(fixtures_dir, "test_input_rinex3_nav_gal.20n"))
    galileo = [r for r in gal if r.satellite.startswith("E")]
    assert {r.message.label for r in galileo} == {"galileo_inav", "galileo_fnav"}
    assert all(r.galileo_data_sources in (513, 516, 517, 258) for r in galileo)


def test_damaged_body_fails_the_strict_read_with_a_record_error(vd, fixtures_dir):
    for name in ("LAMP00ITA_R_20223570000_01D_MN_1.rnx", "LAMP00ITA_R_20223570000_01D_MN_2.rnx"):
        with pytest.raises(vd.RinexNavParseError, match=r"record for|belongs to no navigation record"):
            vd.parse_rinex_nav_records(nav_text(fixtures_dir, name))


def test_unknown_header_label_is_kept_not_fatal(vd, fixtures_dir):
    text = nav_text(fixtures_dir, "test_input_rinex2_nav_UnknownHeaderLabel.99n")
    assert vd.parse_rinex_leap_seconds(text) == 13.0
    assert vd.parse_rinex_nav_records(text) == []
    iono = vd.parse_rinex_iono_corrections(text)
    assert iono.gps.alpha[0] == pytest.approx(0.1676e-07)


def test_over_long_version_line_still_reads(vd, fixtures_dir):
    text = nav_text(fixtures_dir, "test_input_rinex3_nav_InvalidLineLength.15n")
    assert vd.parse_rinex_leap_seconds(text) == 16.0
    assert vd.parse_rinex_iono_corrections(text).gps is not None


@pytest.mark.parametrize("keep", [23, 80, 81, 300, 500, 640])
def test_truncated_records_read_or_refuse_cleanly(vd, fixtures_dir, keep):
    text = nav_text(fixtures_dir, "INS_1581.19N")
    body = text.index("> EPH")
    cut = text[: body + keep]
    try:
        records = vd.parse_rinex_nav_records(cut)
    except vd.RinexNavParseError as e:
        assert "G01" in str(e)
    else:
        assert len(records) <= 1


# ----------------------------------------------------------- header items


def test_leap_seconds_and_iono(vd, fixtures_dir):
    assert vd.parse_rinex_leap_seconds(nav_text(fixtures_dir, "INS_1581.19N")) == 18.0
    assert vd.parse_rinex_leap_seconds(nav_text(fixtures_dir, "brdc1370_no_leapseconds.20n")) is None
    bad = header("3.04").replace("END OF", "X", 0)
    bad = bad.replace("".ljust(60) + "END OF HEADER", "    18.5".ljust(60) + "LEAP SECONDS\n" + "".ljust(60) + "END OF HEADER")
    with pytest.raises(vd.RinexNavParseError, match="^bad/missing leap seconds field in navigation header$"):
        vd.parse_rinex_leap_seconds(bad)


def test_iono_frames_of_rinex4_override_the_header(vd, fixtures_dir):
    iono = vd.parse_rinex_iono_corrections(nav_text(fixtures_dir, "INS_1581.19N"))
    assert repr(iono) == "IonoCorrections(gps=true, beidou=false)"
    alpha = iono.gps.alpha
    assert alpha.shape == (4,)
    assert alpha[0] == 6.519258022308e-09
    assert repr(iono.gps) == "KlobucharAlphaBeta(alpha=(4,), beta=(4,))"
    alpha[0] = 1.0
    assert iono.gps.alpha[0] == 6.519258022308e-09


def test_iono_header_problem_fails(vd):
    text = header("3.04").replace(
        "".ljust(60) + "END OF HEADER",
        "GPSA   1.1176D-08  1.4901D-08 -5.9605D-08 xx".ljust(60) + "IONOSPHERIC CORR\n" + "".ljust(60) + "END OF HEADER",
    )
    with pytest.raises(vd.RinexNavParseError, match="^bad/missing ionospheric correction field in navigation header$"):
        vd.parse_rinex_iono_corrections(text)


@pytest.mark.parametrize(
    ("function", "text", "message"),
    [
        ("parse_rinex_nav_records", "", "no END OF HEADER line"),
        ("parse_rinex_glonass_records", "", "no END OF HEADER line"),
        ("parse_rinex_nav_records", "".ljust(60) + "END OF HEADER\n", "unsupported RINEX NAV header: no RINEX VERSION / TYPE; line 1 holds no such record"),
        # A letter of two bytes before the label moves it one column right.
        (
            "parse_rinex_nav_records",
            "".ljust(60) + "COMMENT\n" + "     3.04           N: GNSS NAV DATA    M: MIX\u00c9D".ljust(60)
            + "RINEX VERSION / TYPE\n" + "".ljust(60) + "END OF HEADER\n",
            "unsupported RINEX NAV header: no RINEX VERSION / TYPE; line 2 holds that label off columns 61-80",
        ),
    ],
)
def test_header_failures(vd, function, text, message):
    with pytest.raises(vd.RinexNavParseError) as info:
        getattr(vd, function)(text)
    assert info.value.args == (message,)


@pytest.mark.parametrize(
    "function",
    ["parse_rinex_nav_records", "parse_rinex_glonass_records", "parse_rinex_iono_corrections", "parse_rinex_leap_seconds"],
)
def test_text_must_be_str(vd, function):
    with pytest.raises(TypeError, match="text"):
        getattr(vd, function)(b"bytes")


# -------------------------------------------------------------------- CNAV


def test_cnav_record(vd):
    (record,) = vd.parse_rinex_nav_records(cnav_file())
    assert record.message == vd.NavMessage.GPS_CNAV
    assert record.is_cnav_family
    assert record.issue is None and record.issue_message is None
    assert record.sv_accuracy_m == 5.7
    assert record.group_delays.cnav_isc_l2c_s is None  # the not-available code
    assert record.group_delay_s == pytest.approx(4e-9, abs=1e-20)
    assert record.cnav_single_frequency_correction_s(vd.CnavSignal.L1_CA) == pytest.approx(4e-9, abs=1e-20)
    assert record.transmission_time_sow == 417618.0
    assert record.toe_week == record.toc_week == 2056
    cnav = record.cnav
    assert cnav.flags == 5
    assert (cnav.top_week, cnav.top_tow_s) == (2056, 424800.0)
    assert cnav.top_time_scale == vd.TimeScale.GPST
    assert cnav.ura_ed_index == 3
    assert cnav.ura_ed_m == 5.7
    assert cnav.ura_ned_m(cnav.top_week, cnav.top_tow_s) == vd.cnav_ura_nominal_m(cnav.ura_ned0_index) == 2.0
    # NED1 index 1: the bound grows by 2^-15 m per second.
    assert vd.cnav_ura_ned_m(cnav, 2056, 424800.0 + 16384.0) == 2.5
    assert repr(cnav) == "CnavParameters(ura_ed_index=3, top_week=2056, top_tow_s=424800)"
    assert all(v is None for v in record.stated_fields.values())


def test_cnav2_record_and_signal_corrections(vd):
    (record,) = vd.parse_rinex_nav_records(cnav_file(cnav2=True))
    assert record.message == vd.NavMessage.GPS_CNAV2
    delays = record.group_delays
    assert delays.get(vd.BroadcastGroupDelayTerm.CNAV_ISC_L1C_PILOT) == delays.cnav_isc_l1cp_s == 2e-9
    assert delays.cnav_single_frequency_correction_s(vd.CnavSignal.L1C_DATA) == pytest.approx(4e-9, abs=1e-20)
    with pytest.raises(TypeError, match="term"):
        delays.get(10)
    with pytest.raises(TypeError, match="signal"):
        record.cnav_single_frequency_correction_s(0)


def test_cnav_refusals(vd):
    with pytest.raises(vd.RinexNavParseError, match="^bad/missing ura_ed field in record for G01$"):
        vd.parse_rinex_nav_records(cnav_file(ura_ed=16.0))
    text = cnav_file(cnav2=True)
    short = "\n".join(text.splitlines()[:-1]) + "\n"
    with pytest.raises(vd.RinexNavParseError, match="^truncated navigation record for G01$"):
        vd.parse_rinex_nav_records(short)


@pytest.mark.parametrize(
    ("index", "expected"),
    [(0, 2.0), (1, 2.8), (3, 5.7), (5, 11.3), (-1, 1.4142135623730951), (7, 32.0), (14, 4096.0), (15, None), (-16, None), (100, None)],
)
def test_cnav_ura_nominal(vd, index, expected):
    assert vd.cnav_ura_nominal_m(index) == expected


def test_cnav_ura_arguments(vd):
    with pytest.raises(OverflowError):
        vd.cnav_ura_nominal_m(200)
    with pytest.raises(TypeError, match="index"):
        vd.cnav_ura_nominal_m(1.0)
    (record,) = vd.parse_rinex_nav_records(cnav_file())
    with pytest.raises(TypeError, match="params"):
        vd.cnav_ura_ned_m(record, 1, 0.0)
    with pytest.raises(OverflowError):
        vd.cnav_ura_ned_m(record.cnav, -1, 0.0)
    with pytest.raises(TypeError, match="tow_s"):
        vd.cnav_ura_ned_m(record.cnav, 1, "x")
    with pytest.raises(TypeError, match="week"):
        record.cnav.ura_ned_m("1", 0.0)


# -------------------------------------------------------- record classes


def gps_records(vd, fixtures_dir):
    return vd.parse_rinex_nav_records(nav_text(fixtures_dir, "INS_1581.19N"))


def test_broadcast_record_attributes(vd, fixtures_dir):
    record = gps_records(vd, fixtures_dir)[0]
    assert repr(record) == "BroadcastRecord(satellite='G01', message=gps_lnav, week=2056)"
    assert record.issue == 41
    assert record.issue_message == vd.NavMessage.GPS_LNAV
    assert record.iodc == 41.0
    assert record.l2_codes == 1.0
    assert record.l2p_data_flag == 0.0
    assert record.galileo_data_sources is None and record.beidou_aodc is None
    assert record.fit_interval_s == 14400.0
    assert record.transmission_time_sow == 417618.0
    assert record.group_delay_s == record.group_delays.gps_tgd_s == 5.587935447693e-09
    assert record.sv_accuracy_m == 2.0
    assert list(record.stated_fields) == sorted(record.stated_fields)
    assert record.stated_fields["orbit7_field3"] is None
    assert record.cnav is None and not record.is_cnav_family
    assert record.elements.toe_sow == 424800.0 == record.toe_tow_s
    assert record.clock.af0 == -3.462424501777e-05
    assert repr(record.clock).startswith("ClockPolynomial(af0=-0.00003462424501777, ")
    assert repr(record.elements) == "KeplerianElements(sqrt_a=5153.658721924, e=0.008921553497203, toe_sow=424800)"
    assert record.cnav_single_frequency_correction_s(vd.CnavSignal.L1C_DATA) is None


def test_galileo_record_has_no_iodc(vd, fixtures_dir):
    gal = vd.parse_rinex_nav_records(nav_text(fixtures_dir, "INS_1581.19L"))
    assert gal and all(r.iodc is None and r.l2_codes is None for r in gal)
    assert all(r.stated_fields["orbit6_field4"] is None for r in gal)


@pytest.mark.parametrize(
    "cls_name",
    ["KeplerianElements", "ClockPolynomial", "BroadcastRecord", "GlonassRecord", "KlobucharAlphaBeta",
     "IonoCorrections", "BroadcastGroupDelays", "CnavParameters"],
)
def test_classes_cannot_be_built(vd, cls_name):
    cls = getattr(vd, cls_name)
    assert cls.__module__ == "veldrian._veldrian"
    with pytest.raises(TypeError, match=f"No constructor defined for {cls_name}"):
        cls()


def test_attributes_are_read_only(vd, fixtures_dir):
    record = gps_records(vd, fixtures_dir)[0]
    with pytest.raises(AttributeError):
        record.week = 1
    with pytest.raises(AttributeError):
        record.elements.e = 0.0


NAV_MESSAGES = [
    ("GPS_LNAV", 0), ("GPS_CNAV", 1), ("GPS_CNAV2", 2), ("QZSS_LNAV", 3), ("QZSS_CNAV", 4), ("QZSS_CNAV2", 5),
    ("GALILEO_INAV", 6), ("GALILEO_FNAV", 7), ("BEIDOU_D1", 8), ("BEIDOU_D2", 9), ("NAVIC_LNAV", 10),
    ("GALILEO_UNCLASSIFIED", 11),
]


@pytest.mark.parametrize(("name", "value"), NAV_MESSAGES)
def test_nav_message_members(vd, name, value):
    member = getattr(vd.NavMessage, name)
    assert int(member) == value
    assert member == value
    assert member.label == name.lower()
    assert repr(member) == f"NavMessage.{name}"


@pytest.mark.parametrize(
    ("cls_name", "members"),
    [
        ("CnavSignal", ["L1_CA", "L2C", "L5_I5", "L5_Q5", "L1C_PILOT", "L1C_DATA"]),
        ("BroadcastGroupDelayTerm", ["GPS_TGD", "GALILEO_BGD_E5A_E1", "GALILEO_BGD_E5B_E1", "BEIDOU_TGD1",
                                     "BEIDOU_TGD2", "CNAV_ISC_L1_CA", "CNAV_ISC_L2C", "CNAV_ISC_L5_I5",
                                     "CNAV_ISC_L5_Q5", "CNAV_ISC_L1C_DATA", "CNAV_ISC_L1C_PILOT"]),
        ("NavMessagePreference", ["PREFER_LEGACY", "PREFER_MODERN"]),
    ],
)
def test_selector_members(vd, cls_name, members):
    cls = getattr(vd, cls_name)
    for value, name in enumerate(members):
        member = getattr(cls, name)
        assert int(member) == value
        assert member.label == name.lower()
        assert repr(member) == f"{cls_name}.{name}"


def test_enumeration_comparisons(vd):
    assert vd.NavMessage.GALILEO_UNCLASSIFIED == vd.NavMessage.GALILEO_UNCLASSIFIED
    assert vd.CnavSignal.L1C_PILOT == 4
    assert vd.CnavSignal.L1C_PILOT != vd.CnavSignal.L1C_DATA
    with pytest.raises(TypeError):
        vd.NavMessage.GPS_LNAV < 1
    with pytest.raises(TypeError):
        vd.CnavSignal.L2C < vd.CnavSignal.L5_I5
    with pytest.raises(TypeError):
        hash(vd.NavMessage.GPS_LNAV)


def test_glonass_record_class(vd, fixtures_dir):
    records = vd.parse_rinex_glonass_records(nav_text(fixtures_dir, "INS_1581.19G"))
    g = records[0]
    assert repr(g) == f"GlonassRecord(satellite='{g.satellite}', toe_utc_j2000_s={g.toe_utc_j2000_s:.0f})"
    assert g.toe_gpst_j2000_s == g.toe_utc_j2000_s + 18.0
    assert g.status_flags is not None and g.health_flags is not None
    assert isinstance(g.is_healthy, bool)
    pos = g.position_m
    pos[0] = 0.0
    assert g.position_m[0] != 0.0
    assert g.velocity_m_s.shape == g.acceleration_m_s2.shape == (3,)
    assert isinstance(g.freq_channel, int) and isinstance(g.stated_freq_channel, int)
    assert g.clock_bias_at.__text_signature__ == "($self, t_sv_gpst_j2000_s)"
    with pytest.raises(TypeError, match="t_sv_gpst_j2000_s"):
        g.clock_bias_at("x")


def test_function_signatures(vd):
    assert vd.parse_rinex_nav_records.__text_signature__ == "(text)"
    assert vd.cnav_ura_ned_m.__text_signature__ == "(params, week, tow_s)"
    assert vd.CnavParameters.ura_ned_m.__text_signature__ == "($self, week, tow_s)"
    assert vd.BroadcastGroupDelays.get.__text_signature__ == "($self, term)"
    names = vd.__all__
    order = ["NavMessage", "CnavSignal", "BroadcastGroupDelayTerm", "BroadcastGroupDelays", "CnavParameters",
             "NavMessagePreference", "GnssSystem"]
    positions = [names.index(n) for n in order]
    assert positions == sorted(positions)
    assert names.index("KeplerianElements") < names.index("IonoCorrections") < names.index("parse_rinex_nav_records")


@pytest.mark.parametrize("name", ["INS_1581.19N", "brdc1820.10n", "INS_1580.19P"])
def test_crlf_files_read_like_their_lf_twins(vd, fixtures_dir, name):
    text = nav_text(fixtures_dir, name).replace("\r\n", "\n")
    crlf = text.replace("\n", "\r\n")
    assert list(map(record_key, vd.parse_rinex_nav_records(crlf))) == list(
        map(record_key, vd.parse_rinex_nav_records(text))
    )
    assert vd.parse_rinex_leap_seconds(crlf) == vd.parse_rinex_leap_seconds(text)
