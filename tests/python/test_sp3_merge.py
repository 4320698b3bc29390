"""merge_sp3: grids, cell decisions under consensus and precedence, flags and
clock omissions, frame reconciliation, provenance, the report classes and the
continuity attribution of merged products."""

import math

import pytest

from sp3_synthetic import T0, orbit_m, sp3_text

SECONDS = [0.0, 300.0, 600.0]


def product(vd, seconds=SECONDS, sats=("G01", "G02"), offsets=None, clock=None, label=None, system=None,
            interval=300.0, day=None):
    """`offsets` maps a satellite to a metre offset along x, or a callable
    (k, t) -> offset."""
    offsets = offsets or {}

    def position(sat, k, t):
        x, y, z = orbit_m(t, int(sat[1:]) * 0.3)
        d = offsets.get(sat, 0.0)
        return (x + (d(k, t) if callable(d) else d), y, z)

    text = sp3_text(seconds, sats=sats, position=position, clock=clock, interval=interval).decode()
    if label:
        text = text.replace("ORBIT IGS20", f"ORBIT {label:<5}", 1)
    if system:
        text = text.replace("%c G  cc GPS", f"%c G  cc {system}", 1)
    if day:
        text = text.replace("2024  1  1", day)
    return vd.load_sp3(text.encode())


def merge(vd, sources, **options):
    options.setdefault("clock_min_common", 1)
    return vd.merge_sp3(sources, vd.Sp3MergeOptions(**options))


def cells(report, sat="G01"):
    return [c for c in report.provenance.cells if c.satellite == sat]


# ------------------------------------------------------------------ grids


def test_single_source_merge(vd):
    src = product(vd)
    merged, report = vd.merge_sp3([src])
    assert merged.comments == ["MERGED from 1 SP3 products"]
    assert report.frame_reconciliations == [] and report.frame_reconciliation_count == 0
    assert merged.epochs_j2000_seconds.tolist() == [T0 + s for s in SECONDS]
    h = merged.header
    assert (h.num_epochs, h.epoch_interval_s, h.gnss_week, h.seconds_of_week, h.mjd, h.mjd_fraction) == (
        3, 300.0, 2295, 86400.0, 60310, 0.0)
    assert merged.declared_start_j2000_s == T0
    assert report.single_source_count == report.agreement_count == 6
    assert report.single_source_fraction == 1.0
    assert report.position_agreement_rms_m is None and report.clock_agreement_rms_s is None
    assert report.position_agreement_max_m == 0.0
    assert merged.state("G01", 1).position_m.tolist() == src.state("G01", 1).position_m.tolist()
    assert merged.state("G01", 1).clock_s == src.state("G01", 1).clock_s


@pytest.mark.parametrize(
    "grids, target, interval, dropped",
    [
        ([[0, 900, 1800], [0, 300, 600, 900]], None, 300.0, []),
        ([[0, 900, 1800], [0, 300, 600, 900]], 900.0, 900.0, [(1, 1), (1, 2)]),
        ([[0, 300, 600], [150, 450, 750]], None, 150.0, []),
    ],
)
def test_union_grid_interval(vd, grids, target, interval, dropped):
    sources = [product(vd, [float(s) for s in g], interval=float(g[1] - g[0])) for g in grids]
    opts = {"target_epoch_interval_s": target} if target else {}
    merged, report = merge(vd, sources, **opts)
    assert merged.header.epoch_interval_s == interval
    assert [(d.source, d.epoch_index, d.reason) for d in report.dropped_input_epochs] == [
        (s, i, "off_target_grid") for s, i in dropped]
    union = sorted({s for i, g in enumerate(grids) for k, s in enumerate(g) if (i, k) not in dropped})
    assert merged.epochs_j2000_seconds.tolist() == [T0 + s for s in union]


@pytest.mark.parametrize(
    "day, seconds, fields",
    [
        ("2024  1  1", [0.0, 300.0], (2295, 86400.0, 60310, 0.0)),
        # Before J2000 the ticks are negative: floor division, not truncation.
        ("1999 12 31", [3600.0, 3900.0], (1042, 435600.0, 51543, 3600.0 / 86400.0)),
    ],
)
def test_header_epoch_fields(vd, day, seconds, fields):
    merged, _ = vd.merge_sp3([product(vd, seconds, day=day)])
    h = merged.header
    assert (h.gnss_week, h.seconds_of_week, h.mjd) == fields[:3]
    assert h.mjd_fraction == pytest.approx(fields[3], abs=1e-13)


def test_empty_source_names_no_grid(vd):
    merged, _ = merge(vd, [product(vd), product(vd, [], interval=200.0)])
    assert merged.header.epoch_interval_s == 300.0 and merged.epoch_count == 3


def test_sub_second_target_interval(vd):
    merged, _ = merge(vd, [product(vd, [0.0, 0.3, 0.6], interval=0.3)], target_epoch_interval_s=0.3)
    assert merged.header.epoch_interval_s == 0.3
    assert merged.epochs_j2000_seconds.tolist() == [T0, T0 + 0.3, T0 + 0.6]


def test_one_instant(vd):
    one = product(vd, [0.0], interval=300.0)
    merged, _ = vd.merge_sp3([one, one])
    assert merged.header.epoch_interval_s == 300.0
    bare = product(vd, [0.0], interval=0.0)
    with pytest.raises(ValueError, match=r"^invalid input: merge inputs hold one instant and declare no positive "):
        vd.merge_sp3([bare, bare])


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda vd: [product(vd), product(vd, system="UTC")],
         "merge inputs have mismatched SP3 time systems (Gps vs Utc)"),
        (lambda vd: [product(vd), product(vd, label="IGS14")],
         'merge inputs have mismatched coordinate systems ("IGS20" vs "IGS14")'),
        (lambda vd: [product(vd, [0.0, 300.0, 500.0], interval=300.0)],
         "merge input 0 epochs lie on no grid: its steps differ and are not all whole multiples of its declared "
         "300 s interval"),
        (lambda vd: [product(vd, [])], "merge inputs have no epochs on the requested time grid"),
        (lambda vd: [product(vd, day="1979 12 31")],
         "merged SP3 first epoch cannot be represented in header fields"),
    ],
)
def test_refused_inputs(vd, make, message):
    with pytest.raises(ValueError) as e:
        vd.merge_sp3(make(vd))
    assert str(e.value) == "invalid input: " + message


def test_argument_errors_come_first(vd):
    with pytest.raises(TypeError, match="options"):
        vd.merge_sp3([], options=42)
    with pytest.raises(TypeError, match="sources"):
        vd.merge_sp3("G01")
    with pytest.raises(ValueError, match="^merge_sp3 requires at least one SP3 product$"):
        vd.merge_sp3([])


def test_interval_refusal_attributes(vd):
    with pytest.raises(ValueError) as e:
        merge(vd, [product(vd)], target_epoch_interval_s=1e-9)
    assert (e.value.kind, e.value.field, e.value.reason) == ("sp3_epoch_interval", "target_epoch_interval_s",
                                                            "NotWholeTicks")


# ------------------------------------------------------------------ cell decisions


def case_sources(vd, offsets):
    return [product(vd, offsets={"G01": d}) for d in offsets]


@pytest.mark.parametrize(
    "offsets, options, selection, flags",
    [
        # consensus
        ([0.0, 0.3], {}, ("combined", None, [0, 1]), {}),
        ([0.0, 0.7], {}, None, {"quarantined": [0, 1]}),
        ([0.0, 5.0, 0.0], {}, ("combined", None, [0, 2]), {"position_outliers": [1]}),
        ([0.0, 0.3], {"min_agree": 3}, None, {"quarantined": [0, 1]}),
        # precedence by cell
        ([0.0, 5.0], {"combine": "precedence"}, None, {"quarantined": [0, 1]}),
        ([0.0, 5.0], {"combine": "precedence", "min_agree": 1}, ("precedence", 0, [0]), {"position_outliers": [1]}),
        ([5.0, 0.0, 0.0], {"combine": "precedence", "outlier_reject": True}, ("precedence", 1, [1, 2]),
         {"position_outliers": [0]}),
        ([0.0, 5.0], {"combine": "precedence", "outlier_reject": True, "min_agree": 1}, None,
         {"quarantined": [0, 1]}),
    ],
)
def test_position_decisions(vd, offsets, options, selection, flags):
    if options.pop("outlier_reject", False):
        options["outlier_reject"] = vd.Sp3OutlierRejectOptions()
    merged, report = merge(vd, case_sources(vd, offsets), provenance="full", **options)
    g01 = cells(report)
    if selection is None:
        assert all(c.position is None for c in g01)
    else:
        kind, selected, members = selection
        p = g01[0].position
        assert (p.kind, p.selected_source, p.members) == (kind, selected, members)
        sources = case_sources(vd, offsets)
        want = [sources[m].state("G01", 0).position_m.tolist() for m in members]
        if kind == "combined":
            x = sum(w[0] for w in want) / len(want)
            assert merged.state("G01", 0).position_m.tolist()[0] == pytest.approx(x, abs=1e-9)
        else:
            assert merged.state("G01", 0).position_m.tolist() == sources[selected].state("G01", 0).position_m.tolist()
    for name in ("quarantined", "position_outliers"):
        got = [f.sources for f in getattr(report, name) if f.satellite == "G01"]
        assert got == ([flags[name]] * 3 if name in flags else [])


def test_mean_combination_values(vd):
    sources = case_sources(vd, [0.0, 0.2, 0.4])
    merged, report = merge(vd, sources)
    xs = [s.state("G01", 0).position_m.tolist()[0] for s in sources]
    assert merged.state("G01", 0).position_m.tolist()[0] == (-0.0 + xs[0] + xs[1] + xs[2]) / 3.0
    g01 = [a for a in report.agreement if a.satellite == "G01"][0]
    assert g01.position_members == 3 and g01.clock_members == 3
    d = [abs(x - merged.state("G01", 0).position_m.tolist()[0]) for x in xs]
    assert g01.position_max_m == pytest.approx(max(d), abs=1e-9)


def test_satellite_arc_withholds(vd):
    g1 = product(vd, sats=("G02",))
    g2 = product(vd, seconds=[0.0, 300.0], sats=("G01", "G02"))
    g3 = product(vd, sats=("G01", "G02"))
    _, report = merge(vd, [g1, g2, g3], combine="precedence", precedence_scope="satellite_arc", min_agree=1,
                      provenance="full")
    # G01's owner is source 1; at 600 s only source 2 carries it.
    assert [(round(f.epoch_j2000_seconds - T0, 3), f.sources) for f in report.arc_withheld] == [(600.0, [2])]
    g01 = cells(report)
    assert [c.position.selected_source for c in g01] == [1, 1]


def test_clock_omissions(vd):
    a = product(vd)
    b = product(vd, clock=lambda sat, k: 10.0 + int(sat[1:]) + (0.006 if sat == "G01" else 0.0))
    # Two common satellites never reach the default clock_min_common of 5.
    _, report = vd.merge_sp3([a, b])
    assert {(o.source, o.reason, o.cell_has_clock) for o in report.clock_omissions} == {
        (1, "datum_not_observable", True)}
    # With offsets, G01's 6 ns (above the 5 ns tolerance, the median of two
    # satellites splits it) is no consensus for both sources.
    _, report = merge(vd, [a, b], clock_tolerance_s=2e-9)
    got = [(o.satellite, o.source, o.reason, o.cell_has_clock) for o in report.clock_omissions]
    assert got == [("G01", 0, "no_consensus", False), ("G01", 1, "no_consensus", False),
                   ("G02", 0, "no_consensus", False), ("G02", 1, "no_consensus", False)] * 3


def test_preferred_source_without_clock(vd):
    b = product(vd, sats=("G01", "G02"))
    text = sp3_text(SECONDS, sats=("G01", "G02"), clock=lambda sat, k: 999999.999999 if sat == "G01" else 12.0)
    no_clock = vd.load_sp3(text)
    # Under cell scope the first clock candidate is preferred; the arc owner
    # (source 0) carries G01 without a clock.
    _, report = merge(vd, [no_clock, b], combine="precedence", min_agree=1)
    assert [o for o in report.clock_omissions if o.satellite == "G01"] == []
    _, report = merge(vd, [no_clock, b], combine="precedence", precedence_scope="satellite_arc", min_agree=1)
    g01 = [o for o in report.clock_omissions if o.satellite == "G01"]
    assert {(o.source, o.reason, o.preferred_source, o.cell_has_clock) for o in g01} == {
        (1, "preferred_source_without_clock", 0, False)}
    assert len(g01) == 3


def test_systems_filter(vd):
    merged, report = merge(vd, [product(vd, sats=("G01", "E01"))], systems=["E"])
    assert merged.header.satellites == ["E01"]
    assert {a.satellite for a in report.agreement} == {"E01"}


# ------------------------------------------------------------------ provenance


def test_provenance_transitions_and_coverage(vd):
    a = product(vd, seconds=[0.0, 300.0], sats=("G01",))
    b = product(vd, offsets={"G01": lambda k, t: 5.0 if k == 2 else 0.0}, sats=("G01",))
    _, report = merge(vd, [a, b], combine="precedence", min_agree=1, provenance="full")
    t = report.provenance.transitions
    assert [(x.from_source, x.to_source, x.reason) for x in t] == [(None, 0, "sole_availability"),
                                                                  (0, 1, "sole_availability")]
    assert repr(t[0]) == ('Sp3PrecedenceTransition(satellite="G01", from_source=None, to_source=Some(0), '
                          'reason="sole_availability")')
    cov = report.provenance.coverage
    assert [(c.source, c.cells_contributed, c.cells_selected, c.cells_absent) for c in cov] == [(0, 2, 2, 1),
                                                                                                 (1, 3, 1, 0)]
    assert cov[0].last_epoch == report.provenance.cells[1].epoch
    summary = merge(vd, [a, b], combine="precedence", min_agree=1, provenance="summary")[1].provenance
    assert summary.cells == [] and summary.transitions == t and summary.coverage == cov
    assert merge(vd, [a, b])[1].provenance is None


def test_report_objects(vd):
    _, report = merge(vd, case_sources(vd, [0.0, 0.3]), provenance="full")
    assert report.agreement is not report.agreement
    report.agreement.append(1)
    assert report.agreement_count == 6
    sel = report.provenance.cells[0].position
    assert repr(sel) == 'Sp3CellSelection(kind="combined", selected_source=None, members=[0, 1])'
    assert sel.rule == vd.Sp3MergeCombine.MEAN and sel == report.provenance.cells[0].position
    assert repr(report.provenance) == 'Sp3MergeProvenance(mode="full", cells=6, transitions=2, coverage=2)'
    epochs = report.agreement_epochs
    assert [e.satellites for e in epochs] == [2, 2, 2]
    assert report.per_epoch_agreement[0][:2] == (epochs[0].epoch_j2000_seconds, 2)
    assert epochs[0].epoch_j2000_seconds == T0
    # G01's members sit 0.15 m either side of the mean, G02's agree exactly.
    assert report.position_agreement_rms_m == pytest.approx(0.15 / math.sqrt(2), abs=2e-3)
    with pytest.raises(TypeError):
        vd.Sp3MergeReport()
    assert repr(report).startswith("Sp3MergeReport(frame_reconciliations=0, quarantined=0, single_source=0, ")
    assert repr(report).endswith("provenance=true, continuity=false)")


# ------------------------------------------------------------------ real products


def test_grg_and_cod(vd, fixtures_dir):
    grg = vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")
    cod = vd.load_sp3(fixtures_dir / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3")
    before = cod.to_sp3_string()
    merged, report = vd.merge_sp3([grg, cod], vd.Sp3MergeOptions(provenance="summary"))
    assert cod.to_sp3_string() == before
    assert merged.epoch_count == 73 and merged.header.coordinate_system == "IGb14"
    kinds = {a.position_members for a in report.agreement}
    assert kinds == {1, 2}
    # COD's clocks after grg's last epoch have no datum offset to source 0.
    last_grg = grg.epochs_j2000_seconds[-1]
    late = [o for o in report.clock_omissions if o.epoch_j2000_seconds > last_grg]
    assert late and all(o.reason == "datum_not_observable" and o.source == 1 for o in late)
    assert report.single_source_count > 0 and report.clock_agreement_rms_s < 5e-9
    # A mean that falls between millimetres is stated at the millimetre its
    # column holds, so the merged product writes and reads back.
    assert vd.load_sp3(merged.to_sp3_string().encode()).to_sp3_string() == merged.to_sp3_string()


def test_helmert_reconciliation(vd, fixtures_dir):
    cod = vd.load_sp3(fixtures_dir / "sp3" / "COD0OPSRAP_20230730000_01D_05M_ORB.SP3")
    gfz = vd.load_sp3(fixtures_dir / "sp3" / "GFZ0MGXRAP_20201380000_01D_05M_ORB.SP3")
    merged, report = vd.merge_sp3([cod, gfz], vd.Sp3MergeOptions(helmert=True))
    r = report.frame_reconciliations[0]
    assert (r.method, r.source_frame, r.target_frame, r.catalog_source_frame, r.catalog_target_frame) == (
        "helmert", "ITRF2014", "ITRF2020", "ITRF2020", "ITRF2014")
    assert r.catalog_inverse and not r.identity and r.reference_epoch_year == 2015.0
    assert r.records_affected == len(gfz.precise_ephemeris_samples()) == 288
    assert r.epoch_year_span[0] == pytest.approx(2020.37, abs=0.01)
    assert repr(r) == (f'Sp3FrameReconciliation(source_index=1, source_label="IGS14", target_label="IGS20", '
                       f'method="helmert", records_affected={r.records_affected}, identity=false)')
    # GFZ's positions moved by millimetres to centimetres.
    g = gfz.epochs_j2000_seconds[0]
    k = merged.epochs_j2000_seconds.tolist().index(g)
    moved = merged.state("G01", k).position_m.tolist()
    orig = gfz.state("G01", 0).position_m.tolist()
    d = math.dist(moved, orig)
    assert 1e-4 < d < 0.1
    # Moved positions are stated at the millimetre their columns hold: the
    # merged product writes and reads back to the same values.
    text = merged.to_sp3_string()
    assert vd.load_sp3(text.encode()).state("G01", k).position_m.tolist() == moved
    assert vd.load_sp3(text.encode()).to_sp3_string() == text


def test_unknown_label_and_asserted_sets(vd, fixtures_dir):
    igs = vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")
    with pytest.raises(ValueError, match=r'source label "IGS05" is not a known ITRF/IGS realization$'):
        merge(vd, [product(vd), igs], helmert=True)
    merged, report = merge(vd, [product(vd), product(vd, label="IGc20")],
                           asserted_frame_label_sets=[["X", "IGc20"], ["IGS20", " IGc20", "ITRF20"], ["IGc20", "IGS20"]])
    r = report.frame_reconciliations[0]
    assert (r.method, r.identity, r.asserted_label_set, r.source_frame, r.epoch_year_span) == (
        "asserted_equivalence", True, ["IGS20", "IGc20", "ITRF20"], None, None)
    assert merged.header.coordinate_system == "IGS20"
    merged, report = merge(vd, [product(vd), product(vd, label="IGc20")], helmert=True)
    r = report.frame_reconciliations[0]
    assert (r.identity, r.source_frame, r.target_frame, r.parameters) == (True, "ITRF2020", "ITRF2020", None)


# ------------------------------------------------------------------ continuity


def spliced_sources(vd, jump_k=20, seconds=None, step=300.0):
    seconds = seconds or [step * k for k in range(41)]
    a = product(vd, seconds=[s for k, s in enumerate(seconds) if k % 2 == 0], interval=2 * step)
    b = product(vd, seconds=[s for k, s in enumerate(seconds) if k % 2 == 1], interval=2 * step,
                offsets={"G01": lambda k, t: 5.0 if 2 * k + 1 == jump_k + 1 else 0.0})
    return a, b


@pytest.mark.parametrize("step", [300.0, 0.3])
def test_continuity_attribution(vd, step):
    """Sources alternate epochs; source 1 carries a 5 m jump. On the 0.3 s
    grid several cells share one whole second, and each keeps its own
    contributor."""
    a, b = spliced_sources(vd, step=step)
    merged, report = merge(vd, [a, b], verify_continuity=vd.Sp3ContinuityOptions(),
                           target_epoch_interval_s=step)
    c = report.continuity
    assert not c.attested and c.residuals_checked > 0
    jump = T0 + 21 * step
    v = [x for x in c.violations if x.defect.kind == "hold_out_residual"
         and x.defect.epoch_j2000_s == merged.epochs_j2000_seconds[21]][0]
    held = [cell for cell in v.cells if cell.role == "held_out"][0]
    assert held.selection.selected_source == 1 and held.epoch_j2000_s == pytest.approx(jump, abs=1e-6)
    assert (v.from_sources, v.to_sources, v.sources, v.crosses_contributors) == ([0], [1], [0, 1], True)
    assert v in c.splices
    nodes = c.nodes.selected_nodes("G01", held.epoch_j2000_s, held.epoch_j2000_s)
    assert held.epoch_j2000_s in nodes
    verdict = report.continuity_verdict(merged, held.epoch_j2000_s, held.epoch_j2000_s)
    assert verdict["decision"] == "refuse" and verdict["influencing_splices"]
    assert verdict["influencing_splices"][0]["cells"][0]["selection"]["kind"] == "single_source"
    far = merged.epochs_j2000_seconds[0] - 1e6
    assert report.continuity_verdict(merged, far, far)["decision"] == "accept"
    assert report.splices_influencing(far, far) == []
    with pytest.raises(ValueError, match="start must not follow its end"):
        c.verdict(10.0, 5.0)


def test_continuity_members_without_verification(vd):
    merged, report = merge(vd, [product(vd)])
    assert report.continuity is None
    assert report.continuity_verdict(merged, 10.0, 5.0) is None
    assert report.splices_influencing(10.0, 5.0) is None
    merged, report = merge(vd, [product(vd)], verify_continuity=vd.Sp3ContinuityOptions(orbit_class=None,
                                                                                       residual_tolerance_m=None))
    c = report.continuity
    assert (c.pairs_checked, c.residuals_checked, c.residuals_skipped, c.attested) == (0, 0, 0, True)
    assert repr(c) == "Sp3MergeContinuityReport(attested=true, defects=0, violations=0)"
    with pytest.raises(ValueError):
        report.continuity_verdict(merged, 10.0, 5.0)


@pytest.mark.parametrize("name", ["COD0MGXFIN_20211180000_01D_05M_ORB.SP3", "igs15904.sp3", "test_input_SP3c.sp3"])
def test_single_source_merge_restates(vd, fixtures_dir, name):
    """One source's values, raw clock digits and accuracy codes come through a
    merge unchanged, so the exact writer states them; velocities do not."""
    src = vd.load_sp3(fixtures_dir / "sp3" / name)
    merged, _ = vd.merge_sp3([src])
    back = vd.load_sp3(merged.to_sp3_string().encode())
    assert back.epoch_count == src.epoch_count
    assert dict(zip(back.header.satellites, back.header.satellite_accuracy_codes)) == dict(
        zip(src.header.satellites, src.header.satellite_accuracy_codes))
    for k in (0, src.epoch_count - 1):
        for sat in src.satellites:
            try:
                want = src.state(sat, k)
            except Exception:
                continue
            got = back.state(sat, k)
            assert got.position_m.tolist() == want.position_m.tolist() and got.clock_s == want.clock_s
            assert got.velocity_m_s is None


def edited(text, sat, metres):
    """The product text with every position record of `sat` moved along x."""
    out = []
    for line in text.splitlines():
        if line.startswith("P" + sat):
            line = line[:4] + f"{float(line[4:18]) + metres / 1000.0:14.6f}" + line[18:]
        out.append(line)
    return ("\n".join(out) + "\n").encode()


@pytest.mark.parametrize(
    "options, selection",
    [
        ({}, ("combined", None, [1, 2])),
        ({"combine": "median"}, ("combined", None, [1, 2])),
        ({"combine": "precedence", "outlier_reject": True}, ("precedence", 1, [1, 2])),
        ({"combine": "precedence", "precedence_scope": "satellite_arc", "outlier_reject": True},
         ("precedence", 1, [1, 2])),
    ],
)
def test_edited_real_product_outlier(vd, fixtures_dir, options, selection):
    """COD's own day three times, G05 of the first copy moved by 5 m: every
    G05 cell rejects source 0, every other cell combines or keeps source 0."""
    text = (fixtures_dir / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3").read_text()
    sources = [vd.load_sp3(edited(text, "G05", 5.0)), vd.load_sp3(text.encode()), vd.load_sp3(text.encode())]
    if options.pop("outlier_reject", False):
        options["outlier_reject"] = vd.Sp3OutlierRejectOptions()
    merged, report = merge(vd, sources, provenance="full", **options)
    g05 = cells(report, "G05")
    assert len(g05) == merged.epoch_count
    assert {(c.position.kind, c.position.selected_source, tuple(c.position.members)) for c in g05} == {
        (selection[0], selection[1], tuple(selection[2]))}
    assert {(f.satellite, tuple(f.sources)) for f in report.position_outliers} == {("G05", (0,))}
    assert len(report.position_outliers) == merged.epoch_count
    g05_state = merged.state("G05", 0).position_m.tolist()
    assert g05_state == sources[1].state("G05", 0).position_m.tolist()
    assert report.quarantined == []


def record_values(product):
    """Every state and clock record, the floats by their bit patterns."""
    def bits(value):
        return None if value is None else float(value).hex()

    out = []
    for k in range(product.epoch_count):
        for sat in product.satellites:
            for lookup in (product.state, product.clock_record):
                try:
                    r = lookup(sat, k)
                except KeyError:
                    continue
                position = [bits(v) for v in r.position_m.tolist()] if hasattr(r, "position_m") else None
                out.append((k, sat, position, bits(r.clock_s), bits(getattr(r, "clock_us", None))))
    return out


@pytest.mark.parametrize(
    "copies, moved_mm, combine",
    [
        (2, 3.0, "mean"),  # a mean such as 18392619.1185 m, finer than its column
        (2, 3.0, "median"),  # the midpoint of two
        (3, 0.0, "mean"),  # three equal values summed and divided miss them by an ulp
        (7, 0.0, "mean"),
        (10, 0.0, "median"),
        (300, 0.0, "mean"),
    ],
)
def test_merged_product_is_written_and_read_back(vd, fixtures_dir, copies, moved_mm, combine):
    text = (fixtures_dir / "sp3" / "igs15904.sp3").read_text()
    source = vd.load_sp3(text.encode())
    sources = [source] * (copies - 1) + [vd.load_sp3(edited(text, "", moved_mm / 1000.0))]
    merged, report = vd.merge_sp3(sources, vd.Sp3MergeOptions(combine=combine))
    values = record_values(merged)
    assert report.quarantined == [] and values
    back = vd.load_sp3(merged.to_sp3_string().encode())
    assert record_values(back) == values
    if moved_mm == 0.0:
        assert values == record_values(source)
    else:
        # Each combined x sits on its column within half a millimetre of the
        # members' combination.
        g01 = merged.state("G01", 0).position_m[0]
        assert abs(g01 - (source.state("G01", 0).position_m[0] + moved_mm / 2000.0)) <= 0.0005 + 1e-8
