"""Per-epoch observation series from Python: signal policies and observation
filters, pseudoranges, labelled values and carrier-phase rows with their
phase-shift answers, on made-up texts and real files."""

import math

import numpy as np
import pytest


def hl(content, label):
    return content[:60].ljust(60) + label


def obs_types(system, codes):
    return hl(f"{system}  {len(codes):3d}" + "".join(" " + c for c in codes), "SYS / # / OBS TYPES")


def phase_shift(system, code, correction=None, sats=()):
    corr = " " * 8 if correction is None else f"{correction:8.5f}"
    text = f"{system} {code:<3} {corr}"
    if sats:
        text += f"  {len(sats):02d}" + "".join(" " + s for s in sats)
    return hl(text, "SYS / PHASE SHIFT")


def glonass_slots(pairs):
    return hl(f"{len(pairs):3d} " + "".join(f"{s} {k:2d} " for s, k in pairs), "GLONASS SLOT / FRQ #")


def rinex3(types, body, extra=(), version="3.04"):
    """A RINEX 3 text with the given {system letter: codes} and body lines."""
    lines = [hl(f"{version:>9}           OBSERVATION DATA    M", "RINEX VERSION / TYPE")]
    lines += [obs_types(system, codes) for system, codes in types.items()]
    lines += list(extra)
    lines.append(hl("", "END OF HEADER"))
    lines += list(body)
    return "\n".join(lines) + "\n"


def field(value=None, lli=" ", ssi=" "):
    return (" " * 14 if value is None else f"{value:14.3f}") + lli + ssi


def epoch_line(second, count, flag=0):
    return f"> 2020 01 01 00 00 {second:10.7f}  {flag}{count:3d}"


def sat(token, *fields):
    return token + "".join(fields)


@pytest.fixture(scope="module")
def obs_dir(fixtures_dir):
    return fixtures_dir / "rinex-obs"


def finite_equal(a, b):
    return np.array_equal(np.asarray(a), np.asarray(b), equal_nan=True)


# ------------------------------------------------------------------ registration and classes


def test_registration_order_and_signatures(vd):
    names = list(vd.__all__)
    order = ["GnssSystem", "ObservationKind", "ObsEpochTime", "ObsEpoch", "PhaseShiftResult", "ObsHeaderTimeline",
             "ObservationFilter", "SignalPolicy", "PseudorangeSeries", "ObservationValueSeries",
             "CarrierPhaseSeries", "RinexObs"]
    positions = [names.index(n) for n in order]
    assert positions == sorted(positions)
    assert vd.RinexObs.pseudoranges.__text_signature__ == "($self, epoch_index, policy=None)"
    assert vd.RinexObs.observation_values.__text_signature__ == "($self, epoch_index, filter=None)"
    assert vd.RinexObs.carrier_phase_rows.__text_signature__ == "($self, epoch_index, filter=None)"
    assert vd.SignalPolicy.__text_signature__ == "(entries=None)"
    assert vd.ObservationFilter.__text_signature__ == "(entries=None)"
    assert vd.SignalPolicy.default_for.__text_signature__ == "(version)"
    assert vd.SignalPolicy.with_override.__text_signature__ == "($self, system, codes)"
    assert vd.ObservationFilter.all.__text_signature__ == "()"
    assert vd.SignalPolicy.__doc__ == "Per-constellation single-frequency pseudorange code-selection policy."
    assert vd.ObservationKind.__doc__ == "Observation kind inferred from a RINEX observation code."
    for name in order[1:]:
        assert getattr(vd, name).__module__ == "veldrian._veldrian"


@pytest.mark.parametrize("name", ["ObservationKind", "PhaseShiftResult", "PseudorangeSeries",
                                  "ObservationValueSeries", "CarrierPhaseSeries"])
def test_query_classes_have_no_constructor(vd, name):
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        getattr(vd, name)()


@pytest.mark.parametrize(
    "member, number, label, units",
    [
        ("PSEUDORANGE", 0, "pseudorange", "meters"),
        ("CARRIER_PHASE", 1, "carrier_phase", "cycles"),
        ("DOPPLER", 2, "doppler", "hz"),
        ("SIGNAL_STRENGTH", 3, "signal_strength", "db_hz"),
        ("UNKNOWN", 4, "unknown", "unknown"),
    ],
)
def test_observation_kind_members(vd, member, number, label, units):
    kind = getattr(vd.ObservationKind, member)
    assert int(kind) == number and kind == number and not kind != number
    assert (kind.label, kind.units) == (label, units)
    assert repr(kind) == f"ObservationKind.{member}"
    assert kind == getattr(vd.ObservationKind, member)


def test_observation_kind_compares_only_for_equality(vd):
    k = vd.ObservationKind
    assert k.CARRIER_PHASE == 1 and k.DOPPLER != k.PSEUDORANGE
    assert (k.DOPPLER == "doppler") is False
    with pytest.raises(TypeError):
        k.DOPPLER < k.SIGNAL_STRENGTH
    with pytest.raises(TypeError):
        {k.DOPPLER}


# ------------------------------------------------------------------ SignalPolicy and ObservationFilter


@pytest.mark.parametrize(
    "version, beidou",
    [(3.04, ["C2I", "C1I"]), (3.02, ["C1I", "C2I"]), (3.0205, ["C1I", "C2I"]), (3.021, ["C2I", "C1I"]), (3.019, ["C2I", "C1I"]),
     (4.0, ["C2I", "C1I"]), (2.11, ["C2I", "C1I"]), (3, ["C2I", "C1I"])],
)
def test_default_policy_by_version(vd, version, beidou):
    g = vd.GnssSystem
    policy = vd.SignalPolicy.default_for(version)
    assert policy.entries == [(g.GPS, ["C1C"]), (g.GLONASS, ["C1C"]), (g.GALILEO, ["C1C", "C1X"]),
                              (g.BEIDOU, beidou)]
    assert repr(policy) == "SignalPolicy(entries=4)"


@pytest.mark.parametrize("version", [math.nan, math.inf])
def test_default_policy_refuses_a_version_that_is_not_finite(vd, version):
    with pytest.raises(vd.RinexObsParseError) as info:
        vd.SignalPolicy.default_for(version)
    assert str(info.value) == "invalid input: RINEX OBS version must be finite"


def test_policy_and_filter_entries(vd):
    g = vd.GnssSystem
    policy = vd.SignalPolicy([(g.GALILEO, ["C1X"]), (g.GPS, ["C1W"]), (g.GPS, ["C1C", "C1C"])])
    assert policy.entries == [(g.GPS, ["C1C", "C1C"]), (g.GALILEO, ["C1X"])]
    assert repr(policy) == "SignalPolicy(entries=2)"
    assert vd.SignalPolicy(entries=((g.GPS, ("c1c",)),)).entries == [(g.GPS, ["c1c"])]
    assert vd.SignalPolicy().entries == [] and repr(vd.SignalPolicy(None)) == "SignalPolicy(entries=0)"

    returned = policy.entries
    returned[0][1].append("X")
    returned.clear()
    assert policy.entries == [(g.GPS, ["C1C", "C1C"]), (g.GALILEO, ["C1X"])]

    base = vd.SignalPolicy.default_for(3.04)
    more = base.with_override(g.QZSS, ["C1C"])
    assert more.entries[-1] == (g.QZSS, ["C1C"]) and len(base.entries) == 4
    emptied = base.with_override(g.GPS, [])
    assert emptied.entries[0] == (g.GPS, []) and base.entries[0] == (g.GPS, ["C1C"])

    for filt in (vd.ObservationFilter.all(), vd.ObservationFilter(), vd.ObservationFilter(entries=[])):
        assert filt.entries == [] and repr(filt) == "ObservationFilter(entries=0)"
    filt = vd.ObservationFilter([(g.GLONASS, []), (g.GPS, ["L1C"])])
    assert filt.entries == [(g.GPS, ["L1C"]), (g.GLONASS, [])]
    assert repr(filt) == "ObservationFilter(entries=2)"


@pytest.mark.parametrize("cls", ["SignalPolicy", "ObservationFilter"])
@pytest.mark.parametrize(
    "make",
    [
        lambda g: "GPS",
        lambda g: [("GPS", ["C1C"])],
        lambda g: [(0, ["C1C"])],
        lambda g: [(g.GPS, "C1C")],
        lambda g: [[g.GPS, ["C1C"]]],
        lambda g: [(g.GPS, [1])],
        lambda g: 5,
        lambda g: [None],
    ],
)
def test_entries_of_the_wrong_shape_are_type_errors(vd, cls, make):
    with pytest.raises(TypeError, match="argument 'entries'"):
        getattr(vd, cls)(make(vd.GnssSystem))


def test_with_override_and_default_for_arguments(vd):
    policy = vd.SignalPolicy()
    with pytest.raises(TypeError, match="argument 'system'"):
        policy.with_override(0, ["C1C"])
    with pytest.raises(TypeError, match="argument 'codes'"):
        policy.with_override(vd.GnssSystem.GPS, "C1C")
    with pytest.raises(TypeError, match="argument 'codes'"):
        policy.with_override(vd.GnssSystem.GPS, [1])
    with pytest.raises(TypeError, match="argument 'version'"):
        vd.SignalPolicy.default_for("3.04")


# ------------------------------------------------------------------ made-up epochs


def small_product(vd, version="3.04"):
    body = [
        epoch_line(0.0, 5),
        sat("C06", field(2.5e7), field(2.6e7)),
        sat("G05", field(2.1e7), field(1.1e8, "1", "7"), field()),
        sat("J01", field(3.9e7)),
        sat("G02", field(2.2e7)),
        sat("R03", field(1.9e7, ssi="5")),
    ]
    types = {"G": ["C1C", "L1C", "C1W"], "R": ["C1C"], "C": ["C2I", "C1I"], "J": ["C1C"]}
    return vd.parse_rinex_obs(rinex3(types, body, version=version))


def test_observation_values_in_satellite_then_code_order(vd):
    obs = small_product(vd)
    values = obs.observation_values(0)
    # The reader pads G02's short record to the union list, so its missing
    # fields are rows with blank values.
    assert values.satellites == ["G02"] * 3 + ["G05"] * 3 + ["R03", "C06", "C06", "J01"]
    assert values.codes == ["C1C", "L1C", "C1W"] * 2 + ["C1C", "C2I", "C1I", "C1C"]
    k = vd.ObservationKind
    assert values.kinds == [k.PSEUDORANGE, k.CARRIER_PHASE, k.PSEUDORANGE] * 2 + [k.PSEUDORANGE] * 4
    nan = np.nan
    assert finite_equal(values.values, [2.2e7, nan, nan, 2.1e7, 1.1e8, nan, 1.9e7, 2.5e7, 2.6e7, 3.9e7])
    assert finite_equal(values.lli, [nan, nan, nan, nan, 1.0, nan, nan, nan, nan, nan])
    assert finite_equal(values.ssi, [nan, nan, nan, nan, 7.0, nan, 5.0, nan, nan, nan])
    assert values.values.dtype == np.float64 and values.values.shape == (10,)
    assert len(values) == 10 and repr(values) == "ObservationValueSeries(rows=10)"

    values.values[:] = 0.0
    values.satellites.clear()
    assert values.values[0] == 2.2e7 and values.satellites[0] == "G02"


@pytest.mark.parametrize(
    "version, beidou",
    [("3.04", 2.5e7), ("3.02", 2.6e7)],
)
def test_default_pseudoranges(vd, version, beidou):
    obs = small_product(vd, version)
    ranges = obs.pseudoranges(0)
    assert ranges.satellites == ["G02", "G05", "R03", "C06"]
    assert ranges.ranges_m.tolist() == [2.2e7, 2.1e7, 1.9e7, beidou]
    assert ranges.ranges_m.dtype == np.float64
    assert len(ranges) == 4 and repr(ranges) == "PseudorangeSeries(rows=4)"
    assert obs.pseudoranges(0, policy=None).satellites == ranges.satellites


def test_policy_falls_through_blank_and_absent_codes(vd):
    g = vd.GnssSystem
    body = [epoch_line(0.0, 3), sat("G01", field(), field(2.0e7)), sat("G02", field(2.1e7), field(2.2e7)),
            sat("G03", field(), field())]
    obs = vd.parse_rinex_obs(rinex3({"G": ["C1W", "C1C"]}, body))
    policy = vd.SignalPolicy([(g.GPS, ["C2X", "C1W", "C1C"])])
    ranges = obs.pseudoranges(0, policy)
    assert ranges.satellites == ["G01", "G02"] and ranges.ranges_m.tolist() == [2.0e7, 2.1e7]
    assert len(obs.pseudoranges(0, vd.SignalPolicy())) == 0
    assert len(obs.pseudoranges(0, vd.SignalPolicy([(g.GPS, [])]))) == 0
    # The shorter record of G01 in a two-code list: a code past its values is passed over.
    short = vd.parse_rinex_obs(rinex3({"G": ["C1W", "C1C"]}, [epoch_line(0.0, 1), sat("G01", field(2.3e7))]))
    assert short.pseudoranges(0, policy).ranges_m.tolist() == [2.3e7]
    assert len(short.pseudoranges(0, vd.SignalPolicy([(g.GPS, ["C1C"])]))) == 0


def test_filters_narrow_the_rows(vd):
    g = vd.GnssSystem
    obs = small_product(vd)
    gps_only = obs.observation_values(0, vd.ObservationFilter([(g.GPS, [])]))
    assert gps_only.satellites == ["G02"] * 3 + ["G05"] * 3
    chosen = obs.observation_values(0, filter=vd.ObservationFilter([(g.GPS, ["L1C", "C1W"]), (g.BEIDOU, ["C1I"])]))
    assert list(zip(chosen.satellites, chosen.codes)) == [("G02", "L1C"), ("G02", "C1W"), ("G05", "L1C"),
                                                          ("G05", "C1W"), ("C06", "C1I")]
    everything = obs.observation_values(0, vd.ObservationFilter.all())
    assert len(everything) == 10
    carrier = obs.carrier_phase_rows(0, vd.ObservationFilter([(g.GLONASS, [])]))
    assert len(carrier) == 0 and repr(carrier) == "CarrierPhaseSeries(rows=0)"


def test_lower_case_and_unknown_codes(vd):
    obs = vd.parse_rinex_obs(rinex3({"G": ["X1C", "c1c", "D1C", "S1C"]},
                                    [epoch_line(0.0, 1), sat("G01", field(1.0), field(2.0), field(3.0), field(4.0))]))
    kinds = obs.observation_values(0).kinds
    k = vd.ObservationKind
    assert kinds == [k.UNKNOWN, k.UNKNOWN, k.DOPPLER, k.SIGNAL_STRENGTH]
    assert (kinds[0].label, kinds[0].units) == ("unknown", "unknown")
    assert len(obs.carrier_phase_rows(0)) == 0 and len(obs.pseudoranges(0)) == 0


@pytest.mark.parametrize("method", ["pseudoranges", "observation_values", "carrier_phase_rows"])
def test_epoch_index_and_argument_refusals(vd, method):
    obs = small_product(vd)
    call = getattr(obs, method)
    with pytest.raises(ValueError, match=r"^epoch_index 1 out of range for 1 epochs$"):
        call(1)
    with pytest.raises(ValueError, match=r"^epoch_index 18446744073709551615 out of range for 1 epochs$"):
        call(2**64 - 1)
    with pytest.raises(OverflowError):
        call(-1)
    with pytest.raises(OverflowError):
        call(2**64)
    with pytest.raises(TypeError, match="argument 'epoch_index'"):
        call(0.0)
    other = "filter" if method != "pseudoranges" else "policy"
    wrong = vd.ObservationFilter() if method == "pseudoranges" else vd.SignalPolicy()
    for bad in (wrong, [(vd.GnssSystem.GPS, ["C1C"])], "C1C"):
        with pytest.raises(TypeError, match=f"argument '{other}'"):
            call(0, bad)
    empty = vd.parse_rinex_obs(rinex3({"G": ["C1C"]}, []))
    with pytest.raises(ValueError, match=r"^epoch_index 0 out of range for 0 epochs$"):
        getattr(empty, method)(0)


def test_event_and_cycle_slip_epochs_give_empty_series(vd, obs_dir):
    obs = vd.load_rinex_obs(obs_dir / "mixed211.05o")
    flags = [e.flag for e in obs.epochs]
    for index in (flags.index(4), flags.index(6), flags.index(3), flags.index(5)):
        assert len(obs.pseudoranges(index)) == 0
        assert len(obs.observation_values(index)) == 0
        assert len(obs.carrier_phase_rows(index)) == 0
    assert len(obs.observation_values(0)) > 0


# ------------------------------------------------------------------ carrier rows and phase shifts


def carrier_product(vd, extra, version="3.04", body=None):
    types = {"G": ["L1C", "L2W", "C1C"], "R": ["L1C"]}
    body = body or [epoch_line(0.0, 3), sat("G01", field(1.0e8), field(8.0e7), field(2.0e7)),
                    sat("G02", field(1.1e8, "1"), field(), field(2.1e7)), sat("R05", field(1.2e8, ssi="6"))]
    return vd.parse_rinex_obs(rinex3(types, body, extra, version))


def test_carrier_rows_with_frequencies_and_wavelengths(vd):
    obs = carrier_product(vd, [phase_shift("G", "L1C", -0.25), glonass_slots([("R05", -3)])])
    rows = obs.carrier_phase_rows(0)
    assert rows.satellites == ["G01", "G01", "G02", "G02", "R05"]
    assert rows.codes == ["L1C", "L2W", "L1C", "L2W", "L1C"]
    freq = [1575.42e6, 1227.60e6, 1575.42e6, 1227.60e6, 1602.0e6 - 3 * 562.5e3]
    assert rows.frequency_hz.tolist() == freq
    wavelength = [299792458.0 / f for f in freq]
    assert rows.wavelength_m.tolist() == wavelength
    cycles = [1.0e8, 8.0e7, 1.1e8, np.nan, 1.2e8]
    assert finite_equal(rows.value_cycles, cycles)
    assert finite_equal(rows.value_m, [c * w for c, w in zip(cycles, wavelength)])
    assert finite_equal(rows.lli, [np.nan, np.nan, 1.0, np.nan, np.nan])
    assert finite_equal(rows.ssi, [np.nan, np.nan, np.nan, np.nan, 6.0])
    assert rows.phase_shift_statuses == ["available"] * 5
    assert finite_equal(rows.phase_shift_cycles, [-0.25, 0.0, -0.25, 0.0, 0.0])
    assert rows.phase_shift_valid.dtype == np.bool_ and rows.phase_shift_valid.all()
    first = rows.phase_shift_results[0]
    assert (first.status, first.cycles, first.value, first.corrections) == ("available", -0.25, -0.25, [])
    assert first.is_available and not first.is_unknown and not first.is_ambiguous
    assert repr(first) == 'PhaseShiftResult(status="available", cycles=Some(-0.25))'
    assert repr(rows.phase_shift_results[1]) == 'PhaseShiftResult(status="available", cycles=Some(0.0))'
    assert len(rows) == 5

    rows.value_cycles[:] = 0.0
    rows.phase_shift_results.clear()
    assert rows.value_cycles[0] == 1.0e8 and len(rows.phase_shift_results) == 5


def test_glonass_row_without_a_slot_keeps_its_cycles(vd):
    rows = carrier_product(vd, [glonass_slots([("R06", 1)])]).carrier_phase_rows(0)
    assert rows.satellites[-1] == "R05"
    assert math.isnan(rows.frequency_hz[-1]) and math.isnan(rows.wavelength_m[-1]) and math.isnan(rows.value_m[-1])
    assert rows.value_cycles[-1] == 1.2e8


@pytest.mark.parametrize(
    "records, g01_l1c, g02_l1c, r05",
    [
        # Two records naming G01 disagree; G02 falls to the record that names no satellite.
        ([phase_shift("G", "L1C", 0.25, ["G01"]), phase_shift("G", "L1C", 0.5, ["G01", "G03"]),
          phase_shift("G", "L1C", 0.75)],
         ("ambiguous", None, [0.25, 0.5]), ("available", 0.75, []), ("available", 0.0, [])),
        # A blank and a stated 0.0 are one value; the first is kept.
        ([phase_shift("G", "L1C", None, ["G01"]), phase_shift("G", "L1C", 0.0, ["G01"])],
         ("available", 0.0, []), ("available", 0.0, []), ("available", 0.0, [])),
        # A blank among others stays a blank in the ambiguous list.
        ([phase_shift("G", "L1C", None), phase_shift("G", "L1C", 0.125)],
         ("ambiguous", None, [None, 0.125]), ("ambiguous", None, [None, 0.125]), ("available", 0.0, [])),
        # A GLONASS record naming no code makes GLONASS rows unknown, not GPS ones.
        ([hl("R", "SYS / PHASE SHIFT")],
         ("available", 0.0, []), ("available", 0.0, []), ("unknown", None, [])),
        # A code named for the other system does not cover this one.
        ([phase_shift("R", "L1C", 0.5), hl("G", "SYS / PHASE SHIFT")],
         ("unknown", None, []), ("unknown", None, []), ("available", 0.5, [])),
    ],
)
def test_phase_shift_answers(vd, records, g01_l1c, g02_l1c, r05):
    rows = carrier_product(vd, records).carrier_phase_rows(0)
    got = [(r.status, r.cycles, r.corrections) for r in rows.phase_shift_results]
    assert [got[0], got[2], got[4]] == [g01_l1c, g02_l1c, r05]
    valid = [s == "available" for s, _, _ in got]
    assert rows.phase_shift_valid.tolist() == valid
    assert rows.phase_shift_statuses == [s for s, _, _ in got]
    assert finite_equal(rows.phase_shift_cycles, [c if s == "available" else np.nan for s, c, _ in got])


def test_phase_shift_reprs_and_rinex4(vd):
    records = [phase_shift("G", "L1C", 0.25, ["G01"]), phase_shift("G", "L1C", 0.5, ["G01"]),
               hl("R", "SYS / PHASE SHIFT")]
    rows = carrier_product(vd, records).carrier_phase_rows(0)
    ambiguous, unknown = rows.phase_shift_results[0], rows.phase_shift_results[4]
    assert repr(ambiguous) == 'PhaseShiftResult(status="ambiguous", corrections=[Some(0.25), Some(0.5)])'
    assert ambiguous.is_ambiguous and ambiguous.cycles is None and ambiguous.value is None
    assert repr(unknown) == 'PhaseShiftResult(status="unknown")' and unknown.is_unknown
    assert math.isnan(rows.phase_shift_cycles[0]) and not rows.phase_shift_valid[0]

    body = ["> 2020 01 01 00 00  0.0000000  0  3", sat("G01", field(1.0e8), field(8.0e7), field(2.0e7)),
            sat("G02", field(1.1e8), field(), field(2.1e7)), sat("R05", field(1.2e8))]
    v4 = carrier_product(vd, records, version="4.01", body=body).carrier_phase_rows(0)
    assert v4.phase_shift_statuses == ["available"] * 5 and v4.phase_shift_cycles.tolist() == [0.0] * 5


def test_event_records_apply_from_their_epoch_on(vd):
    body = [
        epoch_line(0.0, 2), sat("G01", field(1.0e8), field(8.0e7), field(2.0e7)), sat("R05", field(1.2e8)),
        epoch_line(15.0, 2, flag=4), phase_shift("G", "L1C", -0.5), glonass_slots([("R05", 2)]),
        epoch_line(30.0, 2), sat("G01", field(1.0e8), field(8.0e7), field(2.0e7)), sat("R05", field(1.2e8)),
    ]
    obs = carrier_product(vd, [], body=body)
    before, event, after = (obs.carrier_phase_rows(i) for i in range(3))
    assert before.phase_shift_cycles.tolist() == [0.0, 0.0, 0.0] and math.isnan(before.frequency_hz[2])
    assert len(event) == 0
    assert after.phase_shift_cycles.tolist() == [-0.5, 0.0, 0.0]
    assert after.frequency_hz[2] == 1602.0e6 + 2 * 562.5e3
    assert obs.header_at(2).glonass_slots == obs.header_timeline().at(2).glonass_slots


# ------------------------------------------------------------------ real files


def test_compact_rinex_sample_first_epoch(vd, fixtures_dir):
    # The file's TIME OF FIRST OBS states its time system one column right of
    # the format's field, which the reader refuses; without that record the
    # header means GPS time, as the record says.
    text = (fixtures_dir / "crinex" / "sample.rnx").read_text()
    lines = [line for line in text.splitlines() if not line.endswith("TIME OF FIRST OBS")]
    obs = vd.parse_rinex_obs("\n".join(lines) + "\n")
    values = obs.observation_values(0)
    assert len(values) == 44
    carrier = obs.carrier_phase_rows(0)
    assert len(carrier) == 13
    glonass = [i for i, s in enumerate(carrier.satellites) if s.startswith("R")]
    assert len(glonass) == 3
    for i in glonass:
        assert math.isnan(carrier.frequency_hz[i]) and math.isnan(carrier.value_m[i])
        assert math.isfinite(carrier.value_cycles[i])
    assert carrier.satellites[:2] == ["G07", "G07"] and carrier.codes[:2] == ["L1C", "L2P"]
    assert carrier.value_cycles[0] == 133174968.818
    ranges = obs.pseudoranges(0)
    assert ranges.satellites == ["G07", "G13", "G20", "G31", "G32", "R11", "R19", "R23"]
    assert ranges.ranges_m[0] == 25342359.370


def test_ccj_phase_shifts_and_glonass_slots(vd, obs_dir):
    obs = vd.load_rinex_obs(obs_dir / "ccj22100.21o")
    for index in (0, obs.epoch_count - 1):
        rows = obs.carrier_phase_rows(index)
        assert len(rows) > 0 and rows.phase_shift_valid.all()
        assert set(rows.phase_shift_statuses) == {"available"} and not rows.phase_shift_cycles.any()
        assert np.isfinite(rows.frequency_hz).all() and np.isfinite(rows.wavelength_m).all()
        slots = dict(obs.header.glonass_slots)
        for sat_, code, f in zip(rows.satellites, rows.codes, rows.frequency_hz):
            if sat_.startswith("R") and code == "L1C":
                assert f == 1602.0e6 + slots[int(sat_[1:])] * 562.5e3


def test_pseudoranges_agree_with_the_epoch_values(vd, obs_dir):
    """Across every epoch of real files, the chosen range is the first policy code with a value."""
    for name in ("ccj22100.21o", "rinex_obs_mixed_types.20o", "pixel6.23o", "slac1180.21o"):
        obs = vd.load_rinex_obs(obs_dir / name)
        policy = vd.SignalPolicy.default_for(obs.header.version)
        lists = dict(policy.entries)
        letters = {"G": vd.GnssSystem.GPS, "R": vd.GnssSystem.GLONASS, "E": vd.GnssSystem.GALILEO,
                   "C": vd.GnssSystem.BEIDOU, "J": vd.GnssSystem.QZSS, "I": vd.GnssSystem.NAVIC,
                   "S": vd.GnssSystem.SBAS}
        union = {letter: obs.obs_codes(system) for letter, system in letters.items()}
        total = 0
        for index, epoch in enumerate(obs.epochs):
            expected = []
            for token, values in sorted(epoch.sats.items(), key=lambda kv: ("GRECJIS".index(kv[0][0]), kv[0])):
                for code in lists.get(letters[token[0]], []):
                    if code in union[token[0]]:
                        k = union[token[0]].index(code)
                        if k < len(values) and values[k].value is not None:
                            expected.append((token, values[k].value))
                            break
            got = obs.pseudoranges(index)
            assert list(zip(got.satellites, got.ranges_m.tolist())) == expected, (name, index)
            total += len(got)
        assert total > 0, name
