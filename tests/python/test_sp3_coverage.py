import pathlib

import pytest

SAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data" / "sample.sp3"

P = (15000.0, -20000.0, 5000.0)
ORIGIN = (0.0, 0.0, 0.0)  # a position of zeros is a clock-only record
BAD_CLOCK = 999999.999999  # reads as no clock


def put(line, col, text):
    i = col - 1
    line = line.ljust(i)
    return line[:i] + text + line[i + len(text):]


def sp3_text(epochs, records, sats=("G01", "G05", "E11")):
    """A version-d position product; `epochs` are (hour, minute) of 2024-01-01
    and `records` one list of (satellite, position km, clock us) per epoch."""
    lines = [f"#dP2024  1  1  0  0  0.00000000 {len(epochs):7d} ORBIT IGS20 FIT  TST"]
    lines.append("## 2295  86400.00000000   900.00000000 60310 0.0000000000000")
    plus = put("+", 4, f"{len(sats):3d}")
    acc = "++"
    for i, sat in enumerate(sats):
        plus = put(plus, 10 + 3 * i, sat)
        acc = put(acc, 10 + 3 * i, "  6")
    lines += [plus, acc]
    lines.append("%c M  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc")
    lines.append("%f  1.2500000  1.025000000  0.00000000000  0.000000000000000")
    lines += ["%i    0    0    0    0      0      0      0      0         0"] * 2
    for (hour, minute), recs in zip(epochs, records):
        lines.append(f"*  2024  1  1 {hour:2d} {minute:2d}  0.00000000")
        for sat, pos, clk in recs:
            lines.append(f"P{sat}{pos[0]:14.6f}{pos[1]:14.6f}{pos[2]:14.6f}{clk:14.6f}")
    lines.append("EOF")
    return ("\n".join(lines) + "\n").encode()


# Epoch 2 follows epoch 1 after 30 minutes: a break in the product's own
# epoch list. G05 misses epoch 1 and has only a clock at epoch 3; E11 loses
# its clock from epoch 2 on; C20 is declared and never carried.
GAPPED = sp3_text(
    [(0, 0), (0, 15), (0, 45), (1, 0)],
    [
        [("G01", P, 1.0), ("G05", P, 2.0), ("E11", P, 3.0)],
        [("G01", P, 1.0), ("E11", P, 3.0)],
        [("G01", P, 1.0), ("G05", P, 2.0), ("E11", P, BAD_CLOCK)],
        [("G01", P, 1.0), ("G05", ORIGIN, 2.0), ("E11", P, BAD_CLOCK)],
    ],
    sats=("G01", "G05", "E11", "C20"),
)


@pytest.fixture(scope="module")
def gapped(vd):
    return vd.load_sp3(GAPPED)


@pytest.fixture(scope="module")
def coverage(gapped):
    return gapped.satellite_coverage()


def channel_of(coverage, satellite, channel):
    (entry,) = [s for s in coverage.satellites if s.satellite == satellite]
    return getattr(entry, channel)


BREAK = (1, 2, 0)


@pytest.mark.parametrize(
    "satellite, channel, epochs, spans, gaps",
    [
        ("G01", "positions", 4, [(0, 1), (2, 3)], [BREAK]),
        ("G01", "clocks", 4, [(0, 1), (2, 3)], [BREAK]),
        ("G05", "positions", 2, [(0, 0), (2, 2)], [(0, 2, 1), (2, None, 1)]),
        ("G05", "clocks", 3, [(0, 0), (2, 3)], [(0, 2, 1)]),
        ("E11", "positions", 4, [(0, 1), (2, 3)], [BREAK]),
        ("E11", "clocks", 2, [(0, 1)], [(1, None, 2)]),
        ("C20", "positions", 0, [], [(None, None, 4)]),
        ("C20", "clocks", 0, [], [(None, None, 4)]),
    ],
)
def test_channel_coverage(gapped, coverage, satellite, channel, epochs, spans, gaps):
    ch = channel_of(coverage, satellite, channel)
    assert ch.epochs == epochs
    assert [(s.first_index, s.last_index) for s in ch.spans] == spans
    assert [s.epochs for s in ch.spans] == [last - first + 1 for first, last in spans]
    assert [(g.after_index, g.before_index, g.missing_epochs) for g in ch.gaps] == gaps
    instants = gapped.epoch_instants
    for span in ch.spans:
        assert span.first_epoch == instants[span.first_index]
        assert span.last_epoch == instants[span.last_index]
    if spans:
        assert ch.first_epoch == instants[spans[0][0]]
        assert ch.last_epoch == instants[spans[-1][1]]
    else:
        assert ch.first_epoch is None and ch.last_epoch is None
    # A break in the epoch list alone (missing_epochs 0) still breaks the run.
    assert ch.is_complete is False
    assert repr(ch) == f"Sp3ChannelCoverage(epochs={epochs}, spans={len(spans)}, gaps={len(gaps)})"


def test_product_coverage(coverage):
    assert [s.satellite for s in coverage.satellites] == ["G01", "G05", "E11", "C20"]
    assert all(s.declared for s in coverage.satellites)
    assert repr(coverage) == "Sp3Coverage(interval_s=Some(900.0), satellites=4)"
    assert repr(coverage.satellites[1]) == 'Sp3SatelliteCoverage(satellite="G05", declared=true, positions=2, clocks=3)'
    # The 30-minute step is a whole multiple of the declared interval.
    grid = coverage.grid
    assert (grid.interval_s, grid.agrees_with_header, grid.out_of_order, grid.unplaced) == (900.0, True, [], [])


def test_complete_product(vd):
    coverage = vd.load_sp3(SAMPLE).satellite_coverage()
    # Ascending satellite order, not the header's order (G02 G07 G13 E08).
    assert [s.satellite for s in coverage.satellites] == ["G02", "G07", "G13", "E08"]
    for entry in coverage.satellites:
        for ch in (entry.positions, entry.clocks):
            assert ch.is_complete and ch.gaps == [] and ch.epochs == 24
            assert [(s.first_index, s.last_index) for s in ch.spans] == [(0, 23)]
            assert repr(ch.spans[0]) == "Sp3CoverageSpan(first_index=0, last_index=23)"


@pytest.mark.parametrize(
    "epochs, interval_s, agrees, out_of_order, text",
    [
        ([(0, 0), (0, 15), (0, 30)], 900.0, True, [], "Sp3EpochGrid(interval_s=Some(900.0), agrees_with_header=true)"),
        # Steps of 10 and 20 minutes are not multiples of the declared 15.
        ([(0, 0), (0, 10), (0, 30)], None, False, [], "Sp3EpochGrid(interval_s=None, agrees_with_header=false)"),
        ([(0, 15), (0, 0), (0, 30)], None, False, [1], "Sp3EpochGrid(interval_s=None, agrees_with_header=false)"),
        # Equal steps that the header does not declare.
        ([(0, 0), (0, 5), (0, 10)], 300.0, False, [], "Sp3EpochGrid(interval_s=Some(300.0), agrees_with_header=false)"),
    ],
)
def test_epoch_grid(vd, epochs, interval_s, agrees, out_of_order, text):
    product = vd.load_sp3(sp3_text(epochs, [[("G01", P, 1.0)]] * len(epochs), sats=("G01",)))
    grid = product.satellite_coverage().grid
    assert (grid.interval_s, grid.agrees_with_header, grid.out_of_order, grid.unplaced) == (
        interval_s, agrees, out_of_order, [])
    assert repr(grid) == text


def test_attributes_are_new_equal_objects(gapped, coverage):
    again = gapped.satellite_coverage()
    assert again == coverage and not (again != coverage) and again is not coverage
    g05 = coverage.satellites[1]
    for owner, name in [(coverage, "satellites"), (coverage, "grid"), (g05, "positions"), (g05, "clocks"),
                        (g05.positions, "spans"), (g05.positions, "gaps")]:
        first, second = getattr(owner, name), getattr(owner, name)
        assert first == second and first is not second
    assert coverage.satellites[0] != coverage.satellites[1]
    assert g05.positions != g05.clocks


def test_coverages_of_different_products_differ(vd, coverage):
    assert vd.load_sp3(SAMPLE).satellite_coverage() != coverage


@pytest.mark.parametrize(
    "left, right, equal",
    [
        ((None, None, 3), (None, None, 3), True),
        ((None, None, 3), (0, None, 3), False),
        ((1, 2, 3), (1, 2, 4), False),
        ((1, None, 0), (1, None, 0), True),
    ],
)
def test_gap_equality(vd, left, right, equal):
    a, b = vd.Sp3CoverageGap(*left), vd.Sp3CoverageGap(*right)
    assert (a == b) is equal and (a != b) is not equal


def test_gap_constructor(vd):
    gap = vd.Sp3CoverageGap(None, 4, 0)
    assert (gap.after_index, gap.before_index, gap.missing_epochs) == (None, 4, 0)
    assert repr(gap) == "Sp3CoverageGap(after_index=None, before_index=Some(4), missing_epochs=0)"
    assert vd.Sp3CoverageGap(after_index=2, before_index=None, missing_epochs=5).after_index == 2
    assert vd.Sp3CoverageGap.__text_signature__ == "(after_index, before_index, missing_epochs)"
    with pytest.raises(TypeError):
        vd.Sp3CoverageGap(1, 2, 3) < vd.Sp3CoverageGap(1, 2, 4)
    assert vd.Sp3CoverageGap(1, 2, 3).__eq__("gap") is NotImplemented
    with pytest.raises(TypeError):
        vd.Sp3CoverageGap(None, None)


@pytest.mark.parametrize(
    "args, name, error",
    [
        ((-1, None, 0), "after_index", OverflowError),
        ((None, 1.5, 0), "before_index", TypeError),
        ((None, None, "3"), "missing_epochs", TypeError),
        ((None, None, None), "missing_epochs", TypeError),
    ],
)
def test_gap_constructor_refusals(vd, args, name, error):
    with pytest.raises(error) as info:
        vd.Sp3CoverageGap(*args)
    if error is TypeError:
        assert f"argument '{name}'" in str(info.value)


@pytest.mark.parametrize(
    "name", ["Sp3EpochGrid", "Sp3CoverageSpan", "Sp3ChannelCoverage", "Sp3SatelliteCoverage", "Sp3Coverage"]
)
def test_no_constructor(vd, name):
    cls = getattr(vd, name)
    assert cls.__module__ == "veldrian._veldrian"
    with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
        cls()


def test_registration_order(vd):
    names = ["Sp3EpochGrid", "Sp3CoverageSpan", "Sp3CoverageGap", "Sp3ChannelCoverage", "Sp3SatelliteCoverage",
             "Sp3Coverage"]
    positions = [vd.__all__.index(n) for n in names]
    assert positions == sorted(positions) and positions[-1] - positions[0] == 5


def test_method_signature(vd):
    assert vd.Sp3.satellite_coverage.__text_signature__ == "($self)"
