"""Constellation catalogue from Python: feeds, NAVCEN pages, validation, diffs, CSV."""

import json

import pytest

CLASSES = [
    "CelestrakSource", "NavcenSource", "RecordSource", "Record", "NavcenStatus", "NavcenAssessment",
    "Validation", "FieldChange", "Diff", "SkippedOmm", "Catalog",
]
FUNCTIONS = [
    "from_celestrak_json", "from_celestrak_omm_lenient", "parse_navcen", "parse_navcen_at", "merge_navcen",
    "merge_navcen_at", "to_csv", "validate", "validate_against_sp3_ids", "validate_against_sp3_ids_strict",
    "is_valid", "diff", "changed", "gnss_sp3_id", "gps_sp3_id", "glonass_fdma_channel", "galileo_prn_for_gsat",
    "glonass_slot_for_number",
]
SP3 = "COD0OPSRAP_20230730000_01D_05M_ORB.SP3"


def element(name, norad, **extra):
    record = {
        "OBJECT_NAME": name, "OBJECT_ID": "2000-001A", "EPOCH": "2024-03-05T04:07:09.120000",
        "MEAN_MOTION": 2.0, "ECCENTRICITY": 0.01, "INCLINATION": 55.0, "RA_OF_ASC_NODE": 1.0,
        "ARG_OF_PERICENTER": 2.0, "MEAN_ANOMALY": 3.0, "NORAD_CAT_ID": norad,
    }
    record.update(extra)
    return record


def feed(*records):
    return json.dumps(list(records))


MIXED = feed(
    element("GPS BIIF-1  (PRN 25)", 36585),
    element("GSAT0101 (GALILEO-PFM)", 37846),
    element("GPS BIIR-2  (PRN 13)", 24876),
    element("COSMOS 2514 (751)", 41330),
    element("BEIDOU-3 M1 (C19)", 43001),
)


def cell(field, inner):
    return f'<td class="views-field views-field-field-{field}">{inner}</td>'


def navcen_page(*rows):
    body = "".join(f"<tr>{cell('gps-prn', prn)}{extra}</tr>" for prn, extra in rows)
    return f"<html><table><tr><th>PRN</th></tr>{body}</table></html>"


FORECAST = navcen_page(
    ("13", cell("gps-svn", "43") + cell("gps-con-block-type", "IIR") + cell("nanu-type", "FCSTMX")
     + '<td class="nanu-active-check">1</td>' + cell("nanu-subject", "JDAY 015/1200 - JDAY 015/1800")
     + cell("nanu-outage-start-date", "15 JAN 2024")),
    ("25", cell("gps-svn", "62") + cell("gps-con-block-type", "IIR-M")),
)
NOON = 1705320000000000


@pytest.fixture(scope="module")
def gps(vd):
    return vd.from_celestrak_json(
        feed(element("GPS BIIF-1  (PRN 25)", 36585), element("GPS BIIR-2  (PRN 13)", 24876)), system=vd.GnssSystem.GPS)


def test_registration_order(vd):
    names = [n for n in vd.__all__ if n in CLASSES + FUNCTIONS]
    assert names == CLASSES + FUNCTIONS
    for name in CLASSES:
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            getattr(vd, name)()
    assert vd.from_celestrak_json.__text_signature__ == "(json, system=...)"
    assert vd.to_csv.__text_signature__ == '(records, booleans="lower")'
    assert vd.galileo_prn_for_gsat.__doc__ is None


def test_builds_from_feeds(vd, fixtures_dir):
    catalog = vd.from_celestrak_omm_lenient(MIXED)
    assert [r.sp3_id for r in catalog.records] == ["G13", "G25"]
    assert [(s.object_name, s.norad_id) for s in catalog.skipped] == [
        ("GSAT0101 (GALILEO-PFM)", 37846), ("COSMOS 2514 (751)", 41330), ("BEIDOU-3 M1 (C19)", 43001)]
    assert repr(catalog) == "Catalog(records=2, skipped=3)"
    glonass = vd.from_celestrak_omm_lenient(MIXED, system=vd.GnssSystem.GLONASS).records
    assert [(r.sp3_id, r.fdma_channel) for r in glonass] == [("R17", 4)]
    navic = vd.from_celestrak_omm_lenient(MIXED, system=vd.GnssSystem.NAVIC)
    assert navic.records == [] and len(navic.skipped) == 5
    with pytest.raises(vd.ConstellationError, match=r'^CelesTrak OBJECT_NAME has no PRN: "GSAT0101'):
        vd.from_celestrak_json(MIXED)
    assert vd.from_celestrak_json("[]") == []
    assert vd.from_celestrak_json('[42, "x", null]') == []
    single = vd.from_celestrak_json(json.dumps(element("GPS (PRN 7)", 7)))
    assert [r.prn for r in single] == [7]
    with pytest.raises(vd.OmmParseError, match="^OMM field error: malformed JSON: "):
        vd.from_celestrak_json("[{")
    with pytest.raises(vd.OmmParseError, match="expected a JSON object or array"):
        vd.from_celestrak_omm_lenient("42")
    real = (fixtures_dir / "ccsds" / "sample_omm.json").read_text()
    with pytest.raises(vd.ConstellationError, match='"VANGUARD 1"'):
        vd.from_celestrak_json(real)
    assert repr(vd.from_celestrak_omm_lenient(real).skipped[0]) == 'SkippedOmm(object_name=Some("VANGUARD 1"), norad_id=Some(5))'


def test_record_values_and_reprs(vd, gps):
    r = gps[1]
    assert (r.system, r.prn, r.svn, r.norad_id, r.sp3_id, r.fdma_channel, r.active, r.usable) == (
        vd.GnssSystem.GPS, 25, None, 36585, "G25", None, True, True)
    assert repr(r) == 'Record(prn=25, svn=None, norad_id=36585, sp3_id="G25", fdma_channel=None, active=true, usable=true)'
    source = r.source
    assert source == r.source and source is not r.source
    assert repr(source) == "RecordSource(celestrak=true, navcen=false, navcen_conflict=false)"
    c = source.celestrak
    assert (c.group, c.object_id, c.epoch, c.block_type) == ("gps-ops", "2000-001A", "2024-03-05T04:07:09.120000", "IIF")
    assert repr(c) == 'CelestrakSource(group="gps-ops", object_name=Some("GPS BIIF-1  (PRN 25)"), block_type=Some("IIF"))'
    assert source.navcen is None and source.navcen_conflict is None
    assert r == gps[1] and r != gps[0]
    assert (r == 5) is False and (r != 5) is True
    with pytest.raises(TypeError):
        r < gps[0]
    with pytest.raises(TypeError):
        hash(r)
    glo = vd.from_celestrak_json(feed(element("COSMOS 2456 (704)", 1)), system=vd.GnssSystem.GLONASS)[0]
    assert repr(glo).startswith('Record(prn=6, svn=None, norad_id=1, sp3_id="R06", fdma_channel=Some(-4)')


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda vd: vd.from_celestrak_json(b"[]"), "json"),
        (lambda vd: vd.from_celestrak_json("[]", system=None), "system"),
        (lambda vd: vd.to_csv("G01"), "records"),
        (lambda vd: vd.to_csv([1]), "records"),
        (lambda vd: vd.to_csv([], booleans=None), "booleans"),
        (lambda vd: vd.validate_against_sp3_ids([], "G01"), "ids"),
        (lambda vd: vd.merge_navcen([], "x"), "statuses"),
        (lambda vd: vd.merge_navcen_at([], [1]), "assessments"),
        (lambda vd: vd.parse_navcen_at("<tr>", 1.5), "evaluated_at_unix_us"),
        (lambda vd: vd.gps_sp3_id(7.0), "prn"),
        (lambda vd: vd.is_valid(3), "validation"),
        (lambda vd: vd.changed(None), "diff"),
    ],
)
def test_argument_errors(vd, call, name):
    with pytest.raises(TypeError, match=f"^argument '{name}': ") as info:
        call(vd)
    assert isinstance(info.value.__cause__, TypeError)


def test_argument_messages(vd):
    with pytest.raises(TypeError, match="^argument 'records': Can't extract `str` to `Vec`$"):
        vd.to_csv("G01")
    with pytest.raises(TypeError, match="^argument 'records': 'int' object cannot be converted to 'Record'$"):
        vd.validate([1])
    for bad in ("Lower", "title ", "Upper"):
        with pytest.raises(TypeError, match=f'^booleans must be "lower" or "title", got "{bad}"$'):
            vd.to_csv([], booleans=bad)
    for value in (-1, 65536):
        with pytest.raises(OverflowError):
            vd.gps_sp3_id(value)
    for html in (3, None):
        with pytest.raises(TypeError, match="^parse_navcen expects str or bytes$"):
            vd.parse_navcen(html)
    with pytest.raises(TypeError, match="^parse_navcen_at expects str or bytes$"):
        vd.parse_navcen_at("\ud800", 0)


def test_tables_and_tokens(vd):
    assert vd.gps_sp3_id(7) == "G07"
    assert vd.gnss_sp3_id(vd.GnssSystem.GLONASS, 13) == "R13"
    assert [vd.glonass_fdma_channel(s) for s in (0, 1, 5, 10, 24, 25)] == [None, 1, 1, -7, 2, None]
    assert [vd.galileo_prn_for_gsat(g) for g in (100, 101, 210, 227, 228)] == [None, 11, 1, 6, None]
    assert [vd.glonass_slot_for_number(n) for n in (703, 730, 761, 762)] == [None, 1, 16, None]


def test_validation_diff_and_csv(vd, gps, fixtures_dir):
    product = vd.load_sp3(fixtures_dir / "sp3" / SP3).satellites
    gps_tokens = [t for t in product if t.startswith("G")]
    catalog = vd.from_celestrak_json(feed(*(element(f"GPS (PRN {t[1:]})", 1000 + i) for i, t in enumerate(gps_tokens))))
    assert vd.validate_against_sp3_ids_strict(catalog, product) is None
    report = vd.validate_against_sp3_ids(catalog[:-1], product)
    assert report.missing_sp3_ids == [] and report.extra_sp3_ids == [gps_tokens[-1]]
    assert vd.is_valid(report) is False
    with pytest.raises(vd.ConstellationError, match=rf'^GNSS catalog failed SP3 validation: extra_sp3_ids: \["{gps_tokens[-1]}"\]$'):
        vd.validate_against_sp3_ids_strict(catalog[:-1], product)

    twice = vd.validate(gps + gps)
    assert twice.duplicate_prns == [(vd.GnssSystem.GPS, 13), (vd.GnssSystem.GPS, 25)]
    assert twice.duplicate_norad_ids == [24876, 36585]
    assert repr(twice).startswith('Validation(missing_sp3_ids=[], duplicate_prns=[(Gps, 13), (Gps, 25)]')
    assert repr(vd.validate([])) == (
        "Validation(missing_sp3_ids=[], duplicate_prns=[], duplicate_norad_ids=[], inactive_unusable_prns=[], "
        "extra_sp3_ids=[])")
    assert vd.is_valid(vd.validate(gps))

    merged = vd.merge_navcen_at(gps, vd.parse_navcen_at(FORECAST, NOON))
    change = vd.diff(gps, merged)
    assert vd.changed(change) and repr(change) == (
        "Diff(added=0, removed=0, norad_reassigned=0, sp3_id_changed=0, svn_changed=1, fdma_channel_changed=0, "
        "activity_changed=0, usability_changed=1)")
    svn = change.svn_changed[0]
    assert (svn.system, svn.prn, svn.from_, svn.to) == (vd.GnssSystem.GPS, 13, None, 43)
    assert svn.to is svn.to and svn.from_ is None
    flip = change.usability_changed[0]
    assert repr(flip) == "FieldChange(prn=13, from_=True, to=False)"
    assert flip == vd.diff(gps, merged).usability_changed[0]
    assert not vd.changed(vd.diff(gps, gps))
    assert isinstance(hash(change), int) and change != vd.diff(gps, merged)  # identity equality and hash
    with pytest.raises(TypeError):
        hash(flip)

    assert vd.to_csv(merged) == "prn,norad_cat_id,active,sp3_id\n13,24876,false,G13\n25,36585,true,G25\n"
    assert vd.to_csv(merged, booleans="title").splitlines()[1:] == ["13,24876,False,G13", "25,36585,True,G25"]


def test_navcen_pages_and_merge(vd, gps):
    rows = vd.parse_navcen(FORECAST)
    assert rows == vd.parse_navcen(FORECAST.encode()) == vd.parse_navcen(bytearray(FORECAST.encode()))
    assert [r.prn for r in rows] == [13, 25]
    assert repr(rows[0]) == 'NavcenStatus(prn=13, svn=Some(43), usable=false, active_nanu=true, nanu_type=Some("FCSTMX"))'
    with pytest.raises(vd.ConstellationError, match="^NAVCEN HTML has no GPS rows$"):
        vd.parse_navcen("<html></html>")
    with pytest.raises(vd.ConstellationError, match="^NAVCEN bytes are not valid UTF-8$"):
        vd.parse_navcen(b"\xff")
    with pytest.raises(vd.ConstellationError, match='^NAVCEN field gps-svn has invalid integer "x"$'):
        vd.parse_navcen(navcen_page(("5", cell("gps-svn", "x"))))

    before, during, after = (vd.parse_navcen_at(FORECAST, t)[0] for t in (NOON - 1, NOON, NOON + 6 * 3600 * 10**6))
    assert (before.status.usable, during.status.usable, after.status.usable) == (True, False, True)
    assert during.timing == "parsed"
    assert (during.effective_start_unix_us, during.effective_end_unix_us) == (NOON, NOON + 6 * 3600 * 10**6)
    assert during.outage_start == "15 JAN 2024"
    assert repr(during).startswith("NavcenAssessment(status=NavcenStatus { system: Gps, prn: 13, svn: Some(43), usable: false")
    assert repr(during).endswith(f', evaluated_at_unix_us={NOON}, timing="parsed")')
    other = vd.parse_navcen_at(FORECAST, NOON)[1]
    assert other.timing == "not_applicable" and other.effective_start_unix_us is None
    assert during == vd.parse_navcen_at(FORECAST, NOON)[0] and during != before
    assert (rows[0] == during) is False

    merged = vd.merge_navcen(gps, rows)
    assert merged[0].svn == 43 and merged[0].usable is False
    assert repr(merged[0].source.navcen) == 'NavcenSource(svn=Some(43), nanu_type=Some("FCSTMX"), active_nanu=true)'
    # PRN 25: CelesTrak says IIF, NAVCEN says IIR-M: a conflict, not a merge.
    assert merged[1].svn is None and merged[1].source.navcen is None
    assert merged[1].source.navcen_conflict.block_type == "IIR-M"
