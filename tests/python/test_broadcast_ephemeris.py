"""The broadcast ephemeris store from Python: reading, record selection,
evaluation against a precise orbit, exact-epoch queries, GLONASS and SBAS
states, and the store as a source of the batch functions."""

import gzip
import math
from collections import Counter

import numpy as np
import pytest

from test_rinex_nav import cnav_file, cnav_values, d19, header, record_lines

# 2010-07-01 00:00 GPS time, the start of igs15904.sp3 and brdc1820.10n.
T_2010_182 = 331214400.0
# 2012-10-31 00:00 UTC, the day of brdc3050.12g (16 leap seconds).
T_2012_305_UTC = 404913600.0
# 2019-06-06 22:00 GPS time, toe of the CNAV record of cnav_file().
T_CNAV_TOE = 613130400.0


def nav_path(fixtures_dir, name):
    return fixtures_dir / "rinex-nav" / name


def nav_text(fixtures_dir, name):
    data = nav_path(fixtures_dir, name).read_bytes()
    if name.endswith(".gz"):
        data = gzip.decompress(data)
    return data.decode("latin-1")


def query(vd, t):
    return vd.ExactEpochQuery.from_binary_j2000_seconds(float(t))


@pytest.fixture(scope="module")
def gps2010(vd, fixtures_dir):
    return vd.load_rinex_nav(nav_path(fixtures_dir, "brdc1820.10n"))


@pytest.fixture(scope="module")
def sp3_2010(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")


# ------------------------------------------------------------ reading


def test_class_has_no_constructor_and_readers_agree(vd, fixtures_dir, gps2010):
    with pytest.raises(TypeError, match="No constructor defined for BroadcastEphemeris"):
        vd.BroadcastEphemeris()
    text = nav_text(fixtures_dir, "brdc1820.10n")
    for other in (vd.parse_rinex_nav(text), vd.load_rinex_nav(text.encode())):
        assert other.record_count == gps2010.record_count
        assert [repr(r) for r in other.records] == [repr(r) for r in gps2010.records]
    assert gps2010.leap_seconds == 15.0
    assert gps2010.message_preference == vd.NavMessagePreference.PREFER_LEGACY
    assert repr(gps2010) == f"BroadcastEphemeris(record_count={gps2010.record_count}, glonass_record_count=0)"
    assert gps2010.iono_corrections.gps is not None


def nan_clock_bias(lines, record):
    """The clock bias (columns 23-41) of a record of brdc1820.10n written "NaN"."""
    i = 8 + 8 * record
    return lines[:i] + [lines[i][:22] + "NaN".rjust(19) + lines[i][41:]] + lines[i + 1:]


def cut_last_record(lines):
    """The last record cut after four and a half of its eight lines."""
    return lines[:-4][:-1] + [lines[-5][:42]]


@pytest.mark.parametrize("mutate, satellite, line", [
    (lambda lines: lines, None, None),
    (lambda lines: nan_clock_bias(lines, 100), "27", 809),
    (cut_last_record, "24", 3369),
])
@pytest.mark.parametrize("read", ["parse", "load"])
def test_undecodable_blocks_are_listed(vd, fixtures_dir, gps2010, mutate, satellite, line, read):
    """A record the reader cannot decode is left out of the store and listed
    in skipped_blocks, as the lenient parse reports it."""
    text = "\n".join(mutate(nav_text(fixtures_dir, "brdc1820.10n").splitlines())) + "\n"
    eph = vd.parse_rinex_nav(text) if read == "parse" else vd.load_rinex_nav(text.encode())
    lenient = vd.parse_rinex_nav_lenient(text).skipped
    blocks = eph.skipped_blocks
    assert [(b.satellite, b.line, b.message) for b in blocks] == [(b.satellite, b.line, b.message) for b in lenient]
    if satellite is None:
        assert blocks == [] and eph.record_count == 421
        return
    assert [(b.satellite, b.line) for b in blocks] == [(satellite, line)]
    assert eph.record_count == 420


def damaged_satellite_field(fixtures_dir, name, start, width, text):
    """`name` with the satellite field of the record that opens with `start`
    overwritten by `text`, and the line number of that record."""
    lines = nav_text(fixtures_dir, name).splitlines()
    at = next(k for k, line in enumerate(lines) if line.startswith(start))
    lines[at] = text + lines[at][width:]
    return "\n".join(lines) + "\n", at + 1


STRAY = "line {} belongs to no navigation record"


# brdc1820.10n: the record 81 lines after END OF HEADER (PRN 12 at line 89).
# nagoya_base_2024176.nav.gz: G14 at 10:00 (line 51).
@pytest.mark.parametrize("name, start, width, text, satellite, message", [
    # A field that does not read opened no block: the record ran on as
    # lines past its predecessor's layout, and was lost without a word.
    *[("brdc1820.10n", "12 10  7  1  0  0", 2, text, "", STRAY) for text in ("X9", "AB", "-1", "G1", "  ")],
    *[("nagoya_base_2024176.nav.gz", "G14 2024 06 24 10", 3, text, "", STRAY)
      for text in ("GXX", "G9 ", " 09", "   ")],
    # Fields that open a block and fail in it.
    ("brdc1820.10n", "12 10  7  1  0  0", 2, " 0", "0", "bad/missing prn field in record for 0"),
    ("nagoya_base_2024176.nav.gz", "G14 2024 06 24 10", 3, "X09", "X09", "bad/missing system field in record for X09"),
    ("nagoya_base_2024176.nav.gz", "G14 2024 06 24 10", 3, "G00", "G00", "bad/missing prn field in record for G00"),
])
def test_unreadable_satellite_field_is_listed(vd, fixtures_dir, name, start, width, text, satellite, message):
    def restated(eph):
        return Counter(vd.encode_rinex_nav([r]) for r in eph.records)

    clean = restated(vd.parse_rinex_nav(nav_text(fixtures_dir, name)))
    damaged, line = damaged_satellite_field(fixtures_dir, name, start, width, text)
    for eph in (vd.parse_rinex_nav(damaged), vd.load_rinex_nav(damaged.encode("latin-1"))):
        assert [(b.satellite, b.line, b.message) for b in eph.skipped_blocks] == [
            (satellite, line, message.format(line))]
        # The damaged record alone is missing; every other reads as in the
        # clean file.
        lost = clean - restated(eph)
        assert sum(lost.values()) == 1 and restated(eph) + lost == clean
    assert [(b.satellite, b.line) for b in vd.parse_rinex_nav_lenient(damaged).skipped] == [(satellite, line)]
    # The strict reader refuses the file; the repair names the lines it does
    # not restate, or refuses a record that does not read.
    with pytest.raises(vd.RinexNavParseError):
        vd.parse_rinex_nav_records(damaged)
    options = vd.RinexRepairOptions(drop_unsupported=True)
    if satellite:
        with pytest.raises(vd.RinexNavParseError, match=f"^{message}$"):
            vd.repair_rinex_nav(damaged, options)
    else:
        actions = [(a.id, a.message) for a in vd.repair_rinex_nav(damaged, options).actions if a.id == "NAV-B01"]
        assert actions == [("NAV-B01", f"dropped lines {line}-{line + 7} outside any NAV record")]


CUT = "line {} of the navigation record for {} ends inside its field {}, whose number lost its last digits"
LONG = "line {} of the navigation record for {} holds text past column 80"
UNREAD = "bad/missing {} field in record for {} at line {}"


# Record lines whose text no field reads: a number cut short at the line's
# end (M0 of PRN 12 in brdc1820.10n, line 90, would read -0.13 or -0.1333
# for -0.00133278420153), or text past column 80.
@pytest.mark.parametrize("name, line, change, satellite, first, message", [
    ("brdc1820.10n", 90, lambda t: t[:65], "12", 89, CUT.format(90, "12", 4)),
    ("brdc1820.10n", 90, lambda t: t[:78], "12", 89, CUT.format(90, "12", 4)),
    ("brdc1820.10n", 89, lambda t: t[:70], "12", 89, CUT.format(89, "12", 3)),
    ("brdc1820.10n", 92, lambda t: t.ljust(80) + " 7", "12", 89, LONG.format(92, "12")),
    ("brdc3050.12g", 17, lambda t: t[:70], "14", 14, CUT.format(17, "14", 4)),
    ("INS_1581.19N", 25, lambda t: t[:75], "G02", 23, CUT.format(25, "G02", 4)),
    ("INS_1581.19N", 24, lambda t: t + "   x", "G02", 23, LONG.format(24, "G02")),
    # A value that does not read on a later line of the record is named at
    # that line, not only at the record's first.
    ("brdc1820.10n", 94, lambda t: t[:3] + "X" * 19 + t[22:], "12", 89, UNREAD.format("idot", "12", 94)),
    ("brdc3050.12g", 17, lambda t: t[:3] + "X" * 19 + t[22:], "14", 14, UNREAD.format("z", "14", 17)),
    ("INS_1581.19N", 29, lambda t: t[:4] + "X" * 19 + t[23:], "G02", 23, UNREAD.format("idot", "G02", 29)),
    ("INS_1581.19N", 28, lambda t: t[:42] + "1.2\0" + t[46:], "G02", 23, UNREAD.format("omega", "G02", 28)),
])
def test_record_line_text_no_field_reads_is_listed(vd, fixtures_dir, name, line, change, satellite, first, message):
    def kept(lenient, eph):
        return [repr(r) for r in lenient.records] + [repr(r) for r in eph.glonass_records]

    text = nav_text(fixtures_dir, name)
    lines = text.splitlines()
    lines[line - 1] = change(lines[line - 1])
    damaged = "\n".join(lines) + "\n"
    lenient, eph = vd.parse_rinex_nav_lenient(damaged), vd.parse_rinex_nav(damaged)
    for listed in (lenient.skipped, eph.skipped_blocks):
        assert [(b.satellite, b.line, b.message) for b in listed] == [(satellite, first, message)]
    # The damaged record alone is missing from the lenient views.
    clean = kept(vd.parse_rinex_nav_lenient(text), vd.parse_rinex_nav(text))
    assert len(kept(lenient, eph)) == len(clean) - 1 and set(kept(lenient, eph)) <= set(clean)
    if name == "brdc3050.12g":
        # GLONASS records are outside the repair's scope.
        with pytest.raises(vd.RinexNavParseError, match=f"^{message}$"):
            vd.parse_rinex_glonass_records(damaged)
        return
    options = vd.RinexRepairOptions(drop_unsupported=True)
    for strict in (vd.parse_rinex_nav_records, lambda t: vd.repair_rinex_nav(t, options)):
        with pytest.raises(vd.RinexNavParseError, match=f"^{message}$"):
            strict(damaged)


def test_damaged_sample_with_text_past_column_80_loses_its_record_with_a_word(vd, fixtures_dir):
    """E26 of the damaged LAMP sample runs to column 88 on line 74, where its
    last field would read 300 s."""
    text = nav_text(fixtures_dir, "LAMP00ITA_R_20223570000_01D_MN_1.rnx")
    lenient = vd.parse_rinex_nav_lenient(text)
    assert ("E26", 68, LONG.format(74, "E26")) in [(b.satellite, b.line, b.message) for b in lenient.skipped]
    assert "E26" not in [r.satellite for r in lenient.records]
    with pytest.raises(vd.RinexNavParseError):
        vd.parse_rinex_nav_records(text)


def test_reading_refusals(vd):
    with pytest.raises(vd.RinexNavParseError):
        vd.parse_rinex_nav("     3.04           N: GNSS NAV DATA    M\n")
    with pytest.raises(ValueError, match="load_rinex_nav expects bytes, bytearray, or a path"):
        vd.load_rinex_nav(42)
    with pytest.raises(TypeError, match="text"):
        vd.parse_rinex_nav(b"bytes")


def test_glonass_file_counts_and_channels(vd, fixtures_dir):
    eph = vd.load_rinex_nav(nav_path(fixtures_dir, "brdc3050.12g"))
    assert eph.record_count == 0 and eph.glonass_record_count == len(eph.glonass_records) > 0
    channels = eph.glonass_frequency_channels
    assert channels[3] == 5 and channels[4] == 6 and channels[14] == -7
    assert eph.leap_seconds == 16.0


# ------------------------------------------------------------ accuracy against the precise orbit


def test_broadcast_orbits_follow_the_precise_orbit(vd, gps2010, sp3_2010):
    # Every satellite but G01, whose healthy record is far off the precise orbit.
    sats = [f"G{n:02d}" for n in range(2, 33)]
    for k in (4, 30, 61, 90):
        t = T_2010_182 + 900.0 * k
        broadcast = vd.observable_states_at_shared_j2000_s(gps2010, sats, t)
        precise = vd.observable_states_at_shared_j2000_s(sp3_2010, sats, t)
        both = [
            i for i, s in enumerate(broadcast.statuses)
            if s == vd.ObservableStateElementStatus.VALID and precise.statuses[i] == s
        ]
        assert len(both) >= 25
        d = np.linalg.norm(broadcast.positions_ecef_m[both] - precise.positions_ecef_m[both], axis=1)
        assert d.max() < 6.0, d
        # Broadcast clocks hold the relativistic term; precise ones are near them.
        dc = np.abs(broadcast.clocks_s[both] - precise.clocks_s[both])
        assert np.nanmax(dc) < 1e-7


def test_missing_record_is_none_or_gap_never_an_error(vd, gps2010):
    far = T_2010_182 - 86400.0
    assert gps2010.selected_state_at_epoch_query("G05", query(vd, far), query(vd, far)) is None
    assert gps2010.transmit_epoch_clock_at_epoch_query("E11", query(vd, T_2010_182), query(vd, T_2010_182)) is None
    assert gps2010.ephemeris_variance_at_epoch_query("G33", query(vd, T_2010_182), query(vd, T_2010_182)) == 0.0
    batch = vd.observable_states_at_j2000_s(gps2010, ["G05", "G05"], np.array([far, T_2010_182 + 10.0]))
    assert batch.statuses == [vd.ObservableStateElementStatus.GAP, vd.ObservableStateElementStatus.VALID]


def test_exact_query_agrees_with_double_time_batch(vd, gps2010):
    t = T_2010_182 + 3600.0 + 0.25
    batch = vd.observable_states_at_shared_j2000_s(gps2010, ["G07"], t)
    state = gps2010.selected_state_at_epoch_query("G07", query(vd, t), query(vd, t))
    np.testing.assert_allclose(state.position_ecef_m, batch.positions_ecef_m[0], atol=1e-6)
    assert state.clock_s == pytest.approx(batch.clocks_s[0], abs=1e-15)
    # GPS LNAV group delay is the record's TGD, present.
    rec = next(r for r in gps2010.records if r.satellite == "G07")
    assert state.group_delay_s == rec.group_delays.gps_tgd_s
    clock, note = gps2010.transmit_epoch_clock_at_epoch_query("G07", query(vd, t), query(vd, t))
    assert note is None and clock == pytest.approx(state.clock_s, abs=5e-8)
    assert gps2010.ephemeris_variance_at_epoch_query("G07", query(vd, t), query(vd, t)) == pytest.approx(
        min(b * b for b in (2.4, 3.4, 4.85, 6.85, 9.65, 13.65, 24.0) if rec.sv_accuracy_m <= b)
    )
    rel = gps2010.clock_relativity_for_state_at_epoch_query("G07", query(vd, t), [1.0, 2.0, 3.0])
    assert rel.kind == "not_applicable" and rel.term_s is None


def test_query_argument_errors(vd, gps2010):
    q = query(vd, T_2010_182)
    with pytest.raises(TypeError, match="satellite"):
        gps2010.selected_state_at_epoch_query(7, q, q)
    with pytest.raises(TypeError, match="selection_epoch"):
        gps2010.selected_state_at_epoch_query("G07", q, 1.0)
    with pytest.raises(ValueError, match="invalid satellite token"):
        gps2010.selected_state_at_epoch_query("X99", q, q)
    # The shared position conversion of every source class refuses the length.
    with pytest.raises(ValueError, match="length 3"):
        gps2010.clock_relativity_for_state_at_epoch_query("G01", q, [0.0, 0.0])
    with pytest.raises(TypeError, match="preference"):
        gps2010.set_message_preference(1)


# ------------------------------------------------------------ record evaluation


def test_record_evaluate_matches_the_store(vd, gps2010):
    rec = next(r for r in gps2010.records if r.satellite == "G07")
    ev = rec.evaluate(rec.toe_tow_s + 600.0)
    assert isinstance(ev, vd.BroadcastEvaluation)
    assert ev.position_m.shape == (3,) and ev.position_m.tolist() == [ev.x_m, ev.y_m, ev.z_m]
    assert ev.clock_s == pytest.approx(ev.clock_polynomial_s + ev.relativistic_clock_s - ev.group_delay_s)
    assert ev.group_delay_s == rec.group_delay_s
    assert 1 <= ev.kepler_iterations <= 30
    assert 2.5e7 < np.linalg.norm(ev.position_m) < 2.7e7
    assert repr(ev).startswith(f"BroadcastEvaluation(t_sow_s={rec.toe_tow_s + 600.0:g}, clock_s=")
    # The same instant through the store: the clock there keeps the group delay.
    t = T_2010_182 - 4 * 86400.0 + rec.toe_tow_s + 600.0
    state = gps2010.selected_state_at_epoch_query("G07", query(vd, t), query(vd, t))
    np.testing.assert_allclose(state.position_ecef_m, ev.position_m, atol=1e-6)
    assert state.clock_s == pytest.approx(ev.clock_s + ev.group_delay_s, abs=1e-18)


def test_record_evaluate_refusals(vd, gps2010):
    rec = gps2010.records[0]
    with pytest.raises(ValueError, match="^t_sow_s must be finite$"):
        rec.evaluate(float("nan"))
    with pytest.raises(TypeError, match="t_sow_s"):
        rec.evaluate("0")
    with pytest.raises(TypeError, match="No constructor defined for BroadcastEvaluation"):
        vd.BroadcastEvaluation()


def nan_orbit_file():
    """A GPS LNAV record whose eccentricity above 1 makes the orbit NaN."""
    values = [d19(1e-4), d19(0.0), d19(0.0)]
    values += [d19(1.0), d19(0.0), d19(0.0), d19(1.0)]
    values += [d19(0.0), d19(2.0), d19(0.0), d19(5153.6)]
    values += [d19(424800.0), d19(0.0), d19(0.0), d19(0.0)]
    values += [d19(0.97), d19(0.0), d19(0.0), d19(0.0)]
    values += [d19(0.0), d19(1.0), d19(2056.0), d19(0.0)]
    values += [d19(2.0), d19(0.0), d19(0.0), d19(1.0)]
    values += [d19(417618.0), d19(4.0)]
    return header() + "> EPH G01 LNAV\n" + record_lines("G01 2019 06 06 22 00 00", values)


def test_non_finite_orbit_is_no_state_but_evaluation_shows_it(vd):
    eph = vd.parse_rinex_nav(nan_orbit_file())
    t = T_CNAV_TOE
    assert eph.selected_state_at_epoch_query("G01", query(vd, t), query(vd, t)) is None
    batch = vd.observable_states_at_shared_j2000_s(eph, ["G01"], t)
    assert batch.statuses == [vd.ObservableStateElementStatus.GAP]
    # The checked evaluation of the same record names the first bad term.
    with pytest.raises(ValueError, match="^invalid input: eccentricity out of range$"):
        eph.records[0].evaluate(424800.0)


# ------------------------------------------------------------ message preference


def lnav_block(af0):
    values = [d19(af0), d19(-9.4e-12), d19(0.0)]
    values += [d19(60.0), d19(-127.3), d19(4.1e-09), d19(2.6)]
    values += [d19(-6.7e-06), d19(8.9e-03), d19(6.5e-06), d19(5153.6)]
    values += [d19(424800.0), d19(-1.2e-07), d19(-3.1), d19(-1.4e-07)]
    values += [d19(0.97), d19(261.5), d19(0.71), d19(-7.8e-09)]
    values += [d19(-1.5e-10), d19(1.0), d19(2056.0), d19(0.0)]
    values += [d19(2.0), d19(0.0), d19(5e-9), d19(60.0)]
    values += [d19(417618.0), d19(4.0)]
    return "> EPH G01 LNAV\n" + record_lines("G01 2019 06 06 22 00 00", values)


def test_message_preference_switches_between_families(vd):
    cnav = cnav_file()
    text = cnav + lnav_block(af0=2e-4)
    eph = vd.parse_rinex_nav(text)
    assert eph.record_count == 2
    q = query(vd, T_CNAV_TOE + 30.0)
    legacy = eph.selected_state_at_epoch_query("G01", q, q)
    eph.set_message_preference(vd.NavMessagePreference.PREFER_MODERN)
    assert eph.message_preference == vd.NavMessagePreference.PREFER_MODERN
    modern = eph.selected_state_at_epoch_query("G01", q, q)
    # LNAV af0 2e-4 against the CNAV record's -3.4e-5.
    assert legacy.clock_s == pytest.approx(2e-4, abs=1e-6)
    assert modern.clock_s == pytest.approx(-3.4e-5, abs=1e-6)
    # CNAV group delay: TGD - ISC(L1C/A).
    assert modern.group_delay_s == pytest.approx(5e-9 - 1e-9)
    # With only CNAV records, the legacy preference falls back to them.
    only = vd.parse_rinex_nav(cnav)
    assert only.selected_state_at_epoch_query("G01", q, q).clock_s == pytest.approx(modern.clock_s)


@pytest.mark.parametrize("ura_ed, usable", [(3.0, True), (-15.0, True), (15.0, False), (-16.0, False), (14.0, False)])
def test_cnav_ura_ed_index_decides_usability(vd, ura_ed, usable):
    # Index 14 is inside the URA_ED range but its nominal 4096 m fails the
    # accuracy test (above 192 m).
    eph = vd.parse_rinex_nav(cnav_file(ura_ed=ura_ed))
    q = query(vd, T_CNAV_TOE)
    assert (eph.selected_state_at_epoch_query("G01", q, q) is not None) == usable


# ------------------------------------------------------------ GLONASS


def test_glonass_state_integrates_to_the_next_record(vd, fixtures_dir):
    eph = vd.load_rinex_nav(nav_path(fixtures_dir, "brdc3050.12g"))
    recs = sorted((r for r in eph.glonass_records if r.satellite == "R03"), key=lambda r: r.toe_utc_j2000_s)
    a, b = next((x, y) for x, y in zip(recs, recs[1:]) if y.toe_utc_j2000_s - x.toe_utc_j2000_s == 1800.0)
    # At its own ephemeris time the state is the record's.
    at_a = eph.selected_state_at_epoch_query("R03", query(vd, a.toe_gpst_j2000_s), query(vd, a.toe_gpst_j2000_s))
    assert at_a.position_ecef_m == a.position_m.tolist()
    assert at_a.clock_s == a.clock_bias_s
    # Integrated 30 minutes ahead with the record held, it meets the next one.
    sel = query(vd, a.toe_gpst_j2000_s)
    ahead = eph.selected_state_at_epoch_query("R03", query(vd, b.toe_gpst_j2000_s), sel)
    assert np.linalg.norm(np.array(ahead.position_ecef_m) - b.position_m) < 30.0
    # Beyond the integration limit (31 steps of 60 s) there is no state.
    assert eph.selected_state_at_epoch_query("R03", query(vd, a.toe_gpst_j2000_s + 1861.0), sel) is None
    batch = vd.observable_states_at_shared_j2000_s(eph, ["R03"], b.toe_gpst_j2000_s)
    assert batch.statuses == [vd.ObservableStateElementStatus.VALID]
    np.testing.assert_allclose(batch.positions_ecef_m[0], b.position_m, atol=1e-6)


def test_glonass_selection_time_nan_selects_nothing(vd, fixtures_dir):
    eph = vd.load_rinex_nav(nav_path(fixtures_dir, "brdc3050.12g"))
    batch = vd.observable_states_at_shared_j2000_s(eph, ["R03"], float("nan"))
    assert batch.statuses == [vd.ObservableStateElementStatus.GAP]


# ------------------------------------------------------------ other systems


def test_mixed_file_every_system_evaluates_near_orbit_radius(vd, fixtures_dir):
    eph = vd.load_rinex_nav(nav_path(fixtures_dir, "BRDM00DLR_S_20230730000_01D_MN.rnx"))
    radii = {"G": (2.55e7, 2.75e7), "E": (2.9e7, 3.0e7), "R": (2.5e7, 2.6e7), "J": (3.2e7, 4.6e7),
             "C": (2.7e7, 4.3e7), "I": (4.1e7, 4.3e7)}
    sats, times = [], []
    for r in eph.records:
        origin = 189345600.0 if r.time_scale == vd.TimeScale.BDT else -630763200.0
        # A minute after toe: every window holds it, Galileo's included.
        sats.append(r.satellite)
        times.append(r.toe_week * 604800.0 + origin + r.toe_tow_s + 60.0 + (14.0 if r.satellite[0] == "C" else 0.0))
    for r in eph.glonass_records:
        sats.append(r.satellite)
        times.append(r.toe_gpst_j2000_s + 60.0)
    batch = vd.observable_states_at_j2000_s(eph, sats, np.array(times))
    valid = [s for s, st in zip(sats, batch.statuses) if st == vd.ObservableStateElementStatus.VALID]
    assert {s[0] for s in valid} >= {"G", "E", "R", "C", "J"}
    r = np.linalg.norm(batch.positions_ecef_m, axis=1)
    for s, radius in zip(sats, r):
        if s in valid:
            lo, hi = radii[s[0]]
            assert lo < radius < hi, s
    # A BeiDou GEO stays above the equator near its longitude.
    geo = [s for s in valid if s[0] == "C" and int(s[1:]) <= 5]
    assert geo
    for s in geo:
        p = batch.positions_ecef_m[sats.index(s)]
        assert np.linalg.norm(p) > 4.1e7
        assert abs(math.degrees(math.asin(p[2] / np.linalg.norm(p)))) < 3.0


def test_galileo_fnav_records_are_left_out(vd, fixtures_dir):
    text = nav_text(fixtures_dir, "test_input_rinex3_nav_gal.20n")
    raw = vd.parse_rinex_nav_records(text)
    eph = vd.parse_rinex_nav(text)
    kept = [r for r in raw if r.message != vd.NavMessage.GALILEO_FNAV]
    assert len(raw) > len(kept) and eph.record_count == len(kept)


def test_rinex4_ionosphere_frames_update_the_coefficients(vd, fixtures_dir):
    text = nav_text(fixtures_dir, "KMS300DNK_R_20221591000_01H_MN.rnx.gz")
    eph = vd.parse_rinex_nav(text)
    assert eph.record_count > 0
    expected = vd.parse_rinex_iono_corrections(text)
    assert repr(eph.iono_corrections) == repr(expected)
    if expected.gps is not None:
        assert eph.iono_corrections.gps.alpha.tolist() == expected.gps.alpha.tolist()


def test_sbas_states_from_geo_records(vd, fixtures_dir):
    text = nav_text(fixtures_dir, "Allo223mA.22h")
    eph = vd.parse_rinex_nav(text)
    # The first record: S36 at 2022-08-11 11:59:44 GPS time, 42003.688 km on X.
    sat = "S36"
    t = 713491184.0
    state = eph.selected_state_at_epoch_query(sat, query(vd, t), query(vd, t))
    assert state is not None and state.group_delay_s is None
    assert 4.1e7 < np.linalg.norm(state.position_ecef_m) < 4.3e7
    # Far from every record nothing is selected.
    assert eph.selected_state_at_epoch_query(sat, query(vd, t), query(vd, t - 86400.0)) is None
