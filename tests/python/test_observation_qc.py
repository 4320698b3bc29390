"""Observation quality control from Python: the report of real and made-up
observation files, its option refusals, its read-only classes and its JSON,
text and HTML forms."""

import gzip
import json
import math

import pytest

QC_CLASSES = [
    "IntervalSource", "SsiHistogram", "SnrStats", "ObservationDataGap", "SatelliteObservationQc",
    "SatelliteSignalQc", "SystemSignalQc", "ClockJump", "MpStats", "SatelliteMultipathQc", "SystemMultipathQc",
    "MultipathReport", "SystemCycleSlipQc", "CycleSlipQc", "ObservationQcFinding", "ObservationQcNote",
    "ObservationQcReport",
]


def hl(content, label):
    return content[:60].ljust(60) + label


def rinex3(types, body, extra=()):
    lines = [hl("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE")]
    for system, codes in types.items():
        lines.append(hl(f"{system}  {len(codes):3d}" + "".join(" " + c for c in codes), "SYS / # / OBS TYPES"))
    lines += list(extra)
    lines.append(hl("", "END OF HEADER"))
    return "\n".join(lines + list(body)) + "\n"


def epoch_line(t_s, count, flag=0, clock=None):
    h, rest = divmod(t_s, 3600)
    m, s = divmod(rest, 60)
    line = f"> 2020 01 01 {int(h):02d} {int(m):02d} {s:10.7f}  {flag}{count:3d}"
    if clock is not None:
        line += f"      {clock:15.12f}"
    return line


def field(value=None, lli=" ", ssi=" "):
    return (" " * 14 if value is None else f"{value:14.3f}") + lli + ssi


def single_gps(times, clocks=None, extra=()):
    """One GPS satellite with C1C and S1C at the given epoch times."""
    body = []
    for k, t in enumerate(times):
        body.append(epoch_line(t, 1, clock=None if clocks is None else clocks[k]))
        body.append("G05" + field(2.2e7 + k) + field(45.0, ssi="7"))
    return rinex3({"G": ["C1C", "S1C"]}, body, extra)


@pytest.fixture(scope="module")
def obs_dir(fixtures_dir):
    return fixtures_dir / "rinex-obs"


@pytest.fixture(scope="module")
def slac(vd, obs_dir):
    return vd.observation_qc(vd.load_rinex_obs(obs_dir / "slac1180.21o"))


# ------------------------------------------------------------------ registration and classes


def test_registration_order_and_signature(vd):
    names = list(vd.__all__)
    start = names.index("IntervalSource")
    assert names[start:start + len(QC_CLASSES)] == QC_CLASSES
    assert names.index("observation_qc") > start + len(QC_CLASSES) - 1
    assert vd.observation_qc.__text_signature__ == "(obs, interval_override_s=None, gap_factor=1.5)"
    assert vd.observation_qc.__doc__.endswith("Run RINEX observation quality-control rollups.")
    assert vd.ObservationQcReport.__doc__ == "Aggregate RINEX observation QC report."


@pytest.mark.parametrize("name", QC_CLASSES)
def test_classes_cannot_be_constructed(vd, name):
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        getattr(vd, name)()


def test_interval_source_members(vd):
    s = vd.IntervalSource
    for name, value in [("OVERRIDE", 0), ("HEADER", 1), ("INFERRED", 2), ("UNRESOLVED", 3)]:
        member = getattr(s, name)
        assert int(member) == value and member == value
        assert member.label == name.lower()
        assert repr(member) == f"IntervalSource.{name}"
    assert s.HEADER != s.INFERRED and s.HEADER != "HEADER"
    with pytest.raises(TypeError):
        s.HEADER < s.INFERRED  # noqa: B015
    with pytest.raises(TypeError):
        hash(s.HEADER)


# ------------------------------------------------------------------ options


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"gap_factor": 1.0}, "invalid observation QC gap factor: must be finite and greater than one"),
        ({"gap_factor": math.nan}, "invalid observation QC gap factor: must be finite and greater than one"),
        ({"gap_factor": math.inf}, "invalid observation QC gap factor: must be finite and greater than one"),
        ({"interval_override_s": 0}, "invalid observation QC interval: must be finite and positive"),
        ({"interval_override_s": -30.0}, "invalid observation QC interval: must be finite and positive"),
        ({"interval_override_s": math.inf}, "invalid observation QC interval: must be finite and positive"),
        ({"interval_override_s": 0, "gap_factor": 0.5},
         "invalid observation QC gap factor: must be finite and greater than one"),
    ],
)
def test_option_refusals(vd, kwargs, message):
    obs = vd.parse_rinex_obs(single_gps([0.0, 30.0]))
    with pytest.raises(ValueError) as err:
        vd.observation_qc(obs, **kwargs)
    assert str(err.value) == message


def test_argument_types(vd):
    obs = vd.parse_rinex_obs(single_gps([0.0, 30.0]))
    with pytest.raises(TypeError, match="argument 'gap_factor'"):
        vd.observation_qc(obs, gap_factor=None)
    with pytest.raises(TypeError, match="argument 'obs'"):
        vd.observation_qc("not a file")
    with pytest.raises(TypeError, match="argument 'interval_override_s'"):
        vd.observation_qc(obs, "30")
    assert vd.observation_qc(obs, None, 1.5).to_json() == vd.observation_qc(obs).to_json()
    report = vd.observation_qc(obs, interval_override_s=10)
    assert report.interval_source == vd.IntervalSource.OVERRIDE and int(report.interval_source) == 0
    assert report.interval_s == 10.0
    assert report.interval_source is not vd.IntervalSource.OVERRIDE


# ------------------------------------------------------------------ real files


def test_software_receiver_file(vd, obs_dir):
    text = gzip.decompress((obs_dir / "gps.23O.gz").read_bytes()).decode()
    report = vd.observation_qc(vd.parse_rinex_obs(text))
    assert report.observation_epochs == 216 and report.total_epoch_records == 216
    assert (report.interval_s, report.interval_source) == (30.0, vd.IntervalSource.INFERRED)
    assert [g.missing_epochs for g in report.data_gaps] == [6, 16]
    assert report.missing_epochs == 22
    gap = report.data_gaps[0]
    assert gap.nominal_interval_s == 30.0 and gap.observed_delta_s == 210.0
    assert (gap.end_epoch.hour, gap.end_epoch.minute) != (gap.start_epoch.hour, gap.start_epoch.minute)
    assert len(report.satellites) == 6
    # Single frequency: nothing to pair.
    assert report.cycle_slips.observations == 0 and report.cycle_slips.by_system == []
    assert report.cycle_slips.observations_per_slip is None
    assert report.multipath.satellites == [] and report.multipath.systems == []
    signals = {s.code: s for s in report.system_signals}
    assert signals["C1C"].snr is None
    snr = signals["S1C"].snr
    assert snr.n == signals["S1C"].value_observations == 953
    assert snr.min <= snr.mean <= snr.max and snr.std > 0
    assert signals["S1C"].ssi.counts == [953] + [0] * 9  # S values carry no SSI digit
    assert sum(signals["C1C"].ssi.counts) == 953
    text = report.render_text()
    assert f"1:{snr.mean:.1f}/{snr.min:.1f}" in text
    assert "  INTERVAL S         30.000 (inferred)\n" in text


def test_header_only_file(vd, obs_dir):
    report = vd.observation_qc(vd.load_rinex_obs(obs_dir / "test_input_rinex_obs_RinexObsFile_header_only.06o"))
    assert (report.interval_s, report.interval_source) == (30.0, vd.IntervalSource.HEADER)
    assert report.notes == [] and report.observation_epochs == 0
    assert repr(report) == "ObservationQcReport(observation_epochs=0, satellites=0)"
    doc = json.loads(report.to_json())
    assert doc["header"]["duration_s"] is None
    assert doc["header"]["time_of_first_obs"]["time_scale"] == "GPS"
    assert doc["systems"] == [] and doc["notes"] == []
    assert "  NONE\n" in report.render_text()


def test_file_with_events(vd, obs_dir):
    report = vd.observation_qc(vd.load_rinex_obs(obs_dir / "mixed211.05o"))
    assert (report.total_epoch_records, report.observation_epochs, report.event_records) == (15, 6, 9)
    assert report.power_failure_epochs == 0
    assert [g.missing_epochs for g in report.data_gaps] == [2, 6, 1]
    assert report.interval_source == vd.IntervalSource.HEADER
    gps = json.loads(report.to_json())["systems"][0]
    assert gps["system"] == "Gps" and gps["expected_observations"] == 5 * 22


@pytest.mark.parametrize("name", ["slac1180.21o", "ccj22100.21o"])
def test_dual_frequency_files(vd, obs_dir, name):
    report = vd.observation_qc(vd.load_rinex_obs(obs_dir / name))
    slips = report.cycle_slips
    assert slips.observations == sum(s.observations for s in slips.by_system) > 0
    assert slips.total_slips == sum(s.slips for s in slips.by_system) > 0
    assert slips.observations_per_slip == slips.observations / slips.total_slips
    gps = [s for s in slips.by_system if s.system == vd.GnssSystem.GPS][0]
    assert gps.observations > 0
    # Each system's figure is the mean of the RMS of its satellites with
    # more than one sample, over all of their samples.
    by_sat = report.multipath.satellites
    assert by_sat
    for system in report.multipath.systems:
        letter = {vd.GnssSystem.GPS: "G", vd.GnssSystem.GLONASS: "R", vd.GnssSystem.GALILEO: "E",
                  vd.GnssSystem.QZSS: "J", vd.GnssSystem.BEIDOU: "C"}[system.system]
        for band in ("mp1", "mp2"):
            stats = [getattr(s, band) for s in by_sat if s.satellite[0] == letter and getattr(s, band)]
            assert getattr(system, band).n == sum(s.n for s in stats)
            many = [s.rms_m for s in stats if s.n > 1]
            assert getattr(system, band).rms_m == pytest.approx(sum(many) / len(many), rel=1e-12)
            assert getattr(system, band).rms_m <= max(many)
    json.loads(report.to_json())


def test_glonass_channels_in_the_pairing(vd, obs_dir):
    # The excerpt ends inside its only epoch; state the records it holds.
    lines = (obs_dir / "INSA11DEU_R_MO.rnx").read_text().splitlines()
    head = next(i for i, line in enumerate(lines) if line.startswith(">"))
    records = len(lines) - head - 1
    lines[head] = lines[head][:32] + f"{records:3d}" + lines[head][35:]
    report = vd.observation_qc(vd.parse_rinex_obs("\n".join(lines) + "\n"))
    glonass = {s.satellite: s for s in report.multipath.satellites if s.satellite.startswith("R")}
    # R21 (channel 4) has both G1 and G2; R06 has G1 only.
    assert "R21" in glonass and "R06" not in glonass
    assert glonass["R21"].mp1.n == 1 and glonass["R21"].mp1.rms_m == 0.0
    by_system = {s.system: s for s in report.cycle_slips.by_system}
    assert by_system[vd.GnssSystem.GLONASS].observations == len(glonass)


# ------------------------------------------------------------------ made-up files


def test_clock_jumps_after_the_drift(vd):
    times = [30.0 * k for k in range(10)]
    clocks, c = [], 0.0001
    for k in range(10):
        clocks.append(c)
        c += 1e-7 + (0.001 if k == 5 else 0.0)
    report = vd.observation_qc(vd.parse_rinex_obs(single_gps(times, clocks)))
    [jump] = report.clock_jumps
    assert jump.epoch_index == 6 and jump.delta_s == pytest.approx(0.001, abs=1e-12)
    assert (jump.epoch.minute, jump.epoch.second) == (3, 0.0)
    quiet = vd.observation_qc(vd.parse_rinex_obs(single_gps(times[:3], [0.0, 0.0006, 0.0012])))
    assert quiet.clock_jumps == []


def test_marker_name_escapes(vd):
    name = "<A&\"'B>"
    text = single_gps([0.0, 30.0], extra=[hl(name, "MARKER NAME")])
    report = vd.observation_qc(vd.parse_rinex_obs(text))
    page = report.render_html()
    assert "\n" not in page
    assert "<dt>Marker name</dt><dd>&lt;A&amp;&quot;&#39;B&gt;</dd>" in page
    assert f"  MARKER NAME        {name}\n" in report.render_text()
    assert json.loads(report.to_json())["header"]["marker_name"] == name


def test_notes_and_unresolved_interval(vd):
    report = vd.observation_qc(vd.parse_rinex_obs(single_gps([0.0])))
    assert report.interval_s is None and report.interval_source == vd.IntervalSource.UNRESOLVED
    [note] = report.notes
    assert (note.kind, note.epoch_index) == ("interval_unresolved", None)
    assert repr(note) == 'ObservationQcNote(kind="interval_unresolved")'
    assert report.to_json().endswith('"notes":["IntervalUnresolved"]}')
    assert "INTERVAL S" not in report.render_text()

    repeated = vd.observation_qc(vd.parse_rinex_obs(single_gps([0.0, 30.0, 30.0, 60.0])))
    [note] = repeated.notes
    assert (note.kind, note.epoch_index) == ("non_monotonic_epoch", 2)
    assert repr(note) == 'ObservationQcNote(kind="non_monotonic_epoch", epoch_index=2)'
    assert repeated.data_gaps == []


def test_counts_of_records_without_values(vd):
    body = [
        epoch_line(0.0, 2), "G05" + field(2.2e7) + field(40.0, ssi="9"), "G07" + field() + field(),
        epoch_line(30.0, 1), "G05" + field(2.2e7, ssi="5") + field(44.0),
    ]
    report = vd.observation_qc(vd.parse_rinex_obs(rinex3({"G": ["C1C", "S1C"]}, body)))
    [gps] = json.loads(report.to_json())["systems"]
    assert (gps["satellites_seen"], gps["value_observations"], gps["expected_observations"]) == (1, 4, 6)
    assert gps["completeness_ratio"] == 4 / 6
    assert [s.satellite for s in report.satellites] == ["G05"]
    signals = {s.code: s for s in report.satellite_signals}
    assert signals["C1C"].ssi.counts == [1, 0, 0, 0, 0, 1, 0, 0, 0, 0]
    assert signals["S1C"].ssi.counts == [1] + [0] * 8 + [1]
    assert (signals["S1C"].snr.n, signals["S1C"].snr.mean, signals["S1C"].snr.std) == (2, 42.0, math.sqrt(8.0))


def test_properties_are_fresh_copies(vd, slac):
    gaps_report = vd.observation_qc(vd.parse_rinex_obs(single_gps([0.0, 30.0, 120.0])))
    first, second = gaps_report.data_gaps, gaps_report.data_gaps
    assert first is not second and first[0] is not second[0]
    assert first[0].missing_epochs == second[0].missing_epochs == 2
    first.append(None)
    assert len(gaps_report.data_gaps) == 1
    assert gaps_report.data_gaps[0].start_epoch is not gaps_report.data_gaps[0].start_epoch
    finding = slac.lint_findings[0]
    assert isinstance(finding.severity, vd.RinexLintSeverity)
    assert repr(finding).startswith(f"ObservationQcFinding(code={finding.code}, severity=")


def test_rendered_forms(vd, slac):
    doc = json.loads(slac.to_json())
    assert list(doc)[:3] == ["header", "total_epoch_records", "observation_epochs"]
    assert doc["observation_epochs"] == slac.observation_epochs == 241
    assert list(doc["multipath"]) == ["satellites", "systems"]
    text = slac.render_text().split("\n")
    table = text.index("PER-CONSTELLATION")
    assert len(text[table + 1]) == len(text[table + 2]) == 188
    assert text[table + 3].startswith("G   GPS ")
    page = slac.render_html()
    assert page.count("<tr>") == 1 + len(doc["systems"]) + 1 + len(doc["lint_findings"])
