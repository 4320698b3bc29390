"""RINEX observation and navigation repair from Python: options, actions,
results, hand-made files and real files."""

import gzip

import pytest

from test_rinex_lint import base_header, build, default_sats, drop, epoch, gps_records, hl, nav_text, replace, sat


def ids(repair):
    return [a.id for a in repair.actions]


def test_options_and_classes(vd):
    assert vd.RinexRepairOptions.__doc__ == "RINEX mechanical repair options."
    assert vd.RinexRepairOptions.__text_signature__ == (
        "(set_interval=False, set_time_of_last_obs=False, set_obs_counts=False, drop_empty_records=False, "
        "sort_records=True, drop_unsupported=False)")
    vd.RinexRepairOptions(sort_records=False)
    with pytest.raises(TypeError, match="sort_records"):
        vd.RinexRepairOptions(sort_records=1)
    with pytest.raises(TypeError, match="options"):
        vd.repair_rinex_obs(build(), options="yes")
    with pytest.raises(TypeError, match="text"):
        vd.repair_rinex_nav(b"text")
    for name in ("RinexRepairAction", "RinexObsRepair", "RinexNavRepair"):
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()
    names = list(vd.__all__)
    order = ["RinexLintReport", "RinexRepairOptions", "RinexRepairAction", "RinexObsRepair", "RinexNavRepair",
             "lint_rinex_nav", "repair_rinex_obs", "repair_rinex_nav", "encode_rinex_nav"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)
    assert vd.repair_rinex_obs.__text_signature__ == "(text, options=None)"
    assert vd.RinexObsRepair.to_crinex_string.__text_signature__ == "($self)"


def test_clean_file_needs_nothing(vd):
    text = build()
    repair = vd.repair_rinex_obs(text)
    assert repair.actions == [] and not repair.decoded_from_crinex
    assert [f.detail for f in repair.remaining.findings] == [f.detail for f in vd.lint_rinex_obs(text).findings]
    same = vd.repair_rinex_obs(text, vd.RinexRepairOptions())
    assert same.repaired.epochs == repair.repaired.epochs
    first, second = repair.repaired, repair.repaired
    assert first is not second and first.epochs == second.epochs
    counted = vd.repair_rinex_obs(build(header=base_header() + [hl("    9", "# OF SATELLITES")]))
    assert [(a.id, a.message) for a in counted.actions] == [("A5", "recomputed observation count headers")]
    assert counted.repaired.header.n_satellites == 2 and counted.remaining.is_clean


def test_order_and_merge(vd):
    g01_again = sat("G01", 23000000.0, 130000000.0)
    body = epoch(0, default_sats()) + epoch(60, default_sats()) + epoch(30, default_sats())
    body += epoch(30, [g01_again, sat("G05", 21000000.0, 110000000.0)])
    repair = vd.repair_rinex_obs(build(body=body))
    assert [(a.id, a.message) for a in repair.actions] == [
        ("A3", "sorted epochs and merged duplicate epochs, discarded duplicate satellite rows [G01]")]
    epochs = repair.repaired.epochs
    assert [e.epoch.second for e in epochs] == [0.0, 30.0, 0.0]
    assert sorted(epochs[1].sats) == ["G01", "G05", "R01"]
    assert epochs[1].sats["G01"][0].value == 21000000.0
    assert not [f for f in repair.remaining.findings if f.code in ("OBS-B01", "OBS-B02", "OBS-B03")]
    in_order = vd.repair_rinex_obs(build())
    assert "A3" not in ids(in_order)


def test_event_files_are_never_reordered(vd, fixtures_dir):
    body = epoch(0, default_sats()) + epoch(60, default_sats())
    body += epoch(75, ["COMMENT ON THE EVENT".ljust(60) + "COMMENT"], flag=4) + epoch(30, default_sats())
    repair = vd.repair_rinex_obs(build(body=body))
    assert "A3" not in ids(repair)
    assert "OBS-B01" in [f.code for f in repair.remaining.findings]
    text = (fixtures_dir / "rinex-obs" / "mixed211.05o").read_text()
    with pytest.raises(vd.RinexObsParseError,
                       match="^invalid input: RINEX OBS text repair would drop unretained header records$"):
        vd.repair_rinex_obs(text)
    repair = vd.repair_rinex_obs(text, vd.RinexRepairOptions(drop_unsupported=True))
    assert [(a.id, a.message) for a in repair.actions] == [
        ("OBS-B11", "dropped 13 event special records"), ("OBS-H90", "dropped 3 unretained header records")]
    before = vd.parse_rinex_obs(text)
    assert [e.epoch for e in repair.repaired.epochs] == [e.epoch for e in before.epochs]
    assert repair.repaired.header.unretained_header_labels == []
    compact = repair.to_crinex_string()
    assert vd.parse_rinex_obs(vd.decode_crinex(compact)).epochs == repair.repaired.epochs


def test_empty_records_and_first_and_last(vd):
    header = drop(base_header(), "TIME OF FIRST OBS")
    body = epoch(0, default_sats()) + epoch(30, [sat("G01", 21000000.0, 110000000.0), sat("R01", None, None)])
    plain = vd.repair_rinex_obs(build(header=header, body=body))
    assert [(a.id, a.message) for a in plain.actions] == [("A4", "recomputed TIME OF FIRST OBS")]
    assert plain.repaired.header.time_of_last_obs is None
    assert [f.code for f in plain.remaining.findings] == ["OBS-B08"]
    options = vd.RinexRepairOptions(drop_empty_records=True, set_time_of_last_obs=True)
    full = vd.repair_rinex_obs(build(header=header, body=body), options)
    assert [(a.id, a.message) for a in full.actions] == [
        ("A7", "dropped 1 empty satellite records"), ("A4", "recomputed TIME OF FIRST OBS"),
        ("A4", "recomputed TIME OF LAST OBS")]
    assert full.remaining.findings == [] and list(full.repaired.epochs[1].sats) == ["G01"]


@pytest.mark.parametrize(
    "interval, seconds, messages",
    [
        ("    30.000", [0, 30, 60], []),
        ("    15.000", [0, 30, 60], ["set INTERVAL to 30.000 seconds"]),
        (None, [0, 30, 60], ["set INTERVAL to 30.000 seconds"]),
        ("    -1.000", [0], ["removed unusable INTERVAL because no recordable cadence could be inferred"]),
    ],
)
def test_set_interval(vd, interval, seconds, messages):
    header = base_header()
    header = drop(header, "INTERVAL") if interval is None else replace(header, "INTERVAL", interval)
    body = [line for s in seconds for line in epoch(s, default_sats())]
    repair = vd.repair_rinex_obs(build(header=header, body=body), vd.RinexRepairOptions(set_interval=True))
    assert [a.message for a in repair.actions if a.id == "A6"] == messages
    assert not [f for f in repair.remaining.findings if f.code in ("OBS-H09", "OBS-H19", "OBS-H20")]


def test_compact_rinex_sample(vd, fixtures_dir):
    # The sample's TIME OF FIRST OBS scale sits one column right of its
    # field; moved into the field, the sample repairs with one action.
    lines = (fixtures_dir / "crinex" / "sample.crx").read_text().splitlines(keepends=True)
    fixed = ["  2010     3     5     0     0    0.0000000     GPS         TIME OF FIRST OBS\n"
             if line.rstrip().endswith("TIME OF FIRST OBS") else line for line in lines]
    repair = vd.repair_rinex_obs("".join(fixed))
    assert repair.decoded_from_crinex and repair.remaining.decoded_from_crinex
    assert [(a.id, a.message) for a in repair.actions] == [("A4", "recomputed TIME OF FIRST OBS")]
    assert len(repair.remaining.findings) == 10
    again = vd.parse_rinex_obs(vd.decode_crinex(repair.to_crinex_string()))
    assert again.epochs == repair.repaired.epochs
    assert again.to_rinex_string() == repair.repaired.to_rinex_string()


def nav(fixtures_dir, name):
    data = (fixtures_dir / "rinex-nav" / name).read_bytes()
    return (gzip.decompress(data) if name.endswith(".gz") else data).decode()


def test_navigation_refusals_and_out_of_scope_drops(vd, fixtures_dir):
    with pytest.raises(vd.RinexNavParseError) as exc:
        vd.repair_rinex_nav(nav(fixtures_dir, "KMS300DNK_R_20221591000_01H_MN.rnx.gz"))
    assert str(exc.value) == (
        'unsupported RINEX NAV header: RINEX NAV text repair would drop out-of-scope records: '
        '{"unsupported constellation J": 1, "unsupported constellation R": 24, "unsupported constellation S": 158, '
        '"v4 ION frame": 3, "v4 STO frame": 3}')
    drop_all = vd.RinexRepairOptions(drop_unsupported=True)
    brdm = vd.repair_rinex_nav(nav(fixtures_dir, "BRDM00DLR_S_20230730000_01D_MN.rnx"), drop_all)
    assert [a.message for a in brdm.actions][:2] == ["dropped 6 out-of-scope NAV records in unsupported constellation I",
                                                     "dropped 6 out-of-scope NAV records in unsupported constellation J"]
    assert {r.satellite[0] for r in brdm.records} <= {"G", "E", "C"}
    with pytest.raises(vd.RinexNavParseError, match='"unsupported constellation R": 6'):
        vd.repair_rinex_nav(nav(fixtures_dir, "amel0010.21g"))
    amel = vd.repair_rinex_nav(nav(fixtures_dir, "amel0010.21g"), drop_all)
    assert amel.records == [] and ids(amel) == ["NAV-B06"]


def test_navigation_header_records(vd, fixtures_dir):
    no_leap = vd.repair_rinex_nav(nav(fixtures_dir, "brdc1370_no_leapseconds.20n"))
    assert no_leap.leap_seconds is None and no_leap.actions == []
    assert "NAV-H02" not in [f.code for f in no_leap.remaining.findings]
    brdc = vd.repair_rinex_nav(nav(fixtures_dir, "brdc1820.10n"))
    assert brdc.leap_seconds == 15.0 and brdc.iono_corrections is not None
    assert ids(brdc) == ["A12"] and "NAV-B03" not in [f.code for f in brdc.remaining.findings]


def test_navigation_duplicates_and_order(vd, fixtures_dir):
    head, a, b = gps_records(fixtures_dir)
    unhealthy = list(a)
    unhealthy[6] = unhealthy[6][:41] + " 1.000000000000D+00" + unhealthy[6][60:]
    ordered = [a, b] if "A12" not in ids(vd.repair_rinex_nav(nav_text(head, a, b))) else [b, a]
    repair = vd.repair_rinex_nav(nav_text(head, ordered[1], ordered[0], ordered[1]))
    assert [(x.id, x.message) for x in repair.actions] == [("A11", "dropped 1 identical duplicate NAV records"),
                                                           ("A12", "sorted NAV records")]
    assert len(repair.records) == 2 and repair.remaining.is_clean
    kept = vd.repair_rinex_nav(nav_text(head, a, unhealthy))
    dups = [f.details() for f in kept.remaining.findings if f.code == "NAV-B02"]
    assert len(kept.records) == 2 and [d["same_payload"] for d in dups] == [False]
    unsorted = vd.repair_rinex_nav(nav_text(head, *reversed(ordered)), vd.RinexRepairOptions(sort_records=False))
    assert unsorted.actions == [] and "NAV-B03" in [f.code for f in unsorted.remaining.findings]



def record_values(r):
    return (r.satellite, r.message, r.week, r.toe_week, r.toe_tow_s, r.toc_week, r.toc_tow_s, repr(r.elements),
            repr(r.clock), repr(r.group_delays), r.sv_health, r.stated_fields)


def test_navigation_keeps_fields_the_reader_reads_through(vd, fixtures_dir):
    # Spare fields written with a Fortran exponent but no letter: the reader
    # states no number for them and reads on, with a departure each.
    head, a, b = gps_records(fixtures_dir)
    spare = list(a)
    spare[7] = spare[7][:41] + " 0.499063314480-269 0.664593648549-315"
    text = nav_text(head, spare, b)
    read = vd.parse_rinex_nav_lenient(text)
    prn = int(a[0][:2])
    line = text.split("\n").index(spare[7]) + 1
    assert [d.message for d in read.departures] == [
        f"bad/missing orbit-7 field {k} field in record for {prn} at line {line}" for k in (3, 4)]
    repair = vd.repair_rinex_nav(text, vd.RinexRepairOptions(sort_records=False))
    assert repair.actions == [] and repair.remaining.is_clean
    assert [record_values(r) for r in repair.records] == [record_values(r) for r in read.records]
    kept = repair.records[0].stated_fields
    assert kept["orbit7_field3"] is None and kept["orbit7_field4"] is None
    # Everything else the record states is as in the untouched record.
    original = vd.parse_rinex_nav_lenient(nav_text(head, a, b)).records[0]
    assert original.stated_fields["orbit7_field3"] == 0.0
    assert record_values(repair.records[0])[:-1] == record_values(original)[:-1]
    assert {k: v for k, v in kept.items() if k not in ("orbit7_field3", "orbit7_field4")} == {
        k: v for k, v in original.stated_fields.items() if k not in ("orbit7_field3", "orbit7_field4")}


@pytest.mark.parametrize(
    "name, departure, dropped",
    [
        ("brdc3050.12n", "bad/missing orbit-7 field 3 field in record for 9 at line 320", []),
    ],
)
def test_navigation_repairs_files_with_departures_the_reader_reads_through(vd, fixtures_dir, name, departure,
                                                                          dropped):
    text = nav(fixtures_dir, name)
    read = vd.parse_rinex_nav_lenient(text)
    assert departure in [d.message for d in read.departures]
    repair = vd.repair_rinex_nav(text)
    assert [(a.id, a.message) for a in repair.actions if a.id == "NAV-B01"] == dropped
    assert repair.leap_seconds == vd.parse_rinex_leap_seconds(text)
    # The reader's records, sorted; written out, they read back strictly as
    # the same records.
    ordered = sorted(read.records, key=lambda r: (r.satellite, r.toc_week, r.toc_tow_s))
    assert [record_values(r) for r in repair.records] == [record_values(r) for r in ordered]
    again = vd.parse_rinex_nav_records(vd.encode_rinex_nav(repair.records))
    assert [record_values(r) for r in again] == [record_values(r) for r in repair.records]


@pytest.mark.parametrize(
    "name, message",
    [
        # Records the reader itself leaves out: a repair cannot keep them and
        # does not drop them unannounced.
        ("LAMP00ITA_R_20223570000_01D_MN_2.rnx", "bad/missing i0 field in record for E13 at line 20"),
        ("sugl0010.20n", "bad/missing crs field in record for 1 at line 5"),
        # E26's last line runs past column 80, into text no field reads.
        ("LAMP00ITA_R_20223570000_01D_MN_1.rnx", "line 74 of the navigation record for E26 holds text past column 80"),
    ],
)
def test_navigation_refuses_records_the_reader_skips(vd, fixtures_dir, name, message):
    text = nav(fixtures_dir, name)
    assert [s.message for s in vd.parse_rinex_nav_lenient(text).skipped][:1] == [message]
    with pytest.raises(vd.RinexNavParseError, match=f"^{message}$"):
        vd.repair_rinex_nav(text, vd.RinexRepairOptions(drop_unsupported=True))
