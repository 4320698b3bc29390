"""Clock datums of two SP3 products: per-epoch offsets and re-expressing one
product's clocks in another's datum."""

import re

import pytest

from sp3_synthetic import T0, sp3_text

STEP = 300.0


def shifted(vd, offset_us, sats=("G01", "G02", "G03"), n=4, skip=None):
    """The same orbits with every clock moved by `offset_us` (one epoch's
    worth per epoch index when `offset_us` is a list)."""

    def clock(sat, k):
        d = offset_us[k] if isinstance(offset_us, list) else offset_us
        return 10.0 + int(sat[1:]) + d

    return vd.load_sp3(sp3_text([STEP * k for k in range(n)], sats=sats, clock=clock))


def test_offsets_are_medians_of_common_satellites(vd):
    reference = shifted(vd, 0.0)
    other = shifted(vd, [1.0, 2.0, 3.0, 4.0])
    offsets = vd.sp3_clock_reference_offset(reference, other)
    assert [o.offset_s for o in offsets] == pytest.approx([1e-6, 2e-6, 3e-6, 4e-6], abs=1e-15)
    assert [o.satellites for o in offsets] == [3] * 4
    assert [o.epoch_j2000_seconds for o in offsets] == pytest.approx([T0 + STEP * k for k in range(4)], abs=1e-6)
    # Three common satellites are fewer than four.
    assert vd.sp3_clock_reference_offset(reference, other, min_common=4) == []
    assert len(vd.sp3_clock_reference_offset(reference, other, min_common=0)) == 4


def test_alignment_moves_clocks_into_the_reference_datum(vd):
    reference = shifted(vd, 0.0)
    other = shifted(vd, 2.5)
    aligned = vd.align_sp3_clock_reference(reference, other)
    for k in range(4):
        assert aligned.state("G02", k).clock_s == pytest.approx(reference.state("G02", k).clock_s, abs=1e-15)
        assert list(aligned.state("G02", k).position_m) == list(other.state("G02", k).position_m)
    assert other.state("G02", 0).clock_s == pytest.approx(reference.state("G02", 0).clock_s + 2.5e-6)
    residual = vd.sp3_clock_reference_offset(reference, aligned)
    assert all(abs(o.offset_s) < 1e-15 for o in residual)


def test_alignment_against_itself_changes_nothing(vd):
    product = shifted(vd, 0.0)
    assert all(o.offset_s == 0.0 for o in vd.sp3_clock_reference_offset(product, product))
    assert vd.align_sp3_clock_reference(product, product).to_sp3_string() == product.to_sp3_string()


def test_epochs_without_estimate_keep_their_clocks(vd):
    reference = vd.load_sp3(sp3_text([0.0, STEP], sats=("G01", "G02", "G03")))
    other = shifted(vd, 1.0)  # epochs 2 and 3 have no reference epoch
    aligned = vd.align_sp3_clock_reference(reference, other)
    assert aligned.state("G01", 3).clock_s == other.state("G01", 3).clock_s
    assert aligned.state("G01", 1).clock_s != other.state("G01", 1).clock_s


def test_ultra_rapid_against_rapid(vd, fixtures_dir):
    rapid = vd.load_sp3(fixtures_dir / "sp3" / "igr16295.sp3")
    ultra = vd.load_sp3(fixtures_dir / "sp3" / "igu16295_00.sp3")
    offsets = vd.sp3_clock_reference_offset(rapid, ultra)
    assert offsets and all(o.satellites >= 3 for o in offsets)
    aligned = vd.align_sp3_clock_reference(rapid, ultra)
    after = vd.sp3_clock_reference_offset(rapid, aligned)
    assert [o.epoch_j2000_seconds for o in after] == [o.epoch_j2000_seconds for o in offsets]
    assert max(abs(o.offset_s) for o in after) < 1e-12


def test_offset_class_and_arguments(vd):
    product = shifted(vd, 0.0)
    (first, *_) = vd.sp3_clock_reference_offset(product, shifted(vd, 0.5))
    assert re.fullmatch(r"Sp3ClockReferenceOffset\(epoch_j2000_seconds=757339200, offset_s=0\.0000005\d*, "
                        r"satellites=3\)", repr(first))
    with pytest.raises(TypeError, match="No constructor defined for Sp3ClockReferenceOffset"):
        vd.Sp3ClockReferenceOffset()
    with pytest.raises(TypeError, match="reference"):
        vd.sp3_clock_reference_offset(None, product)
    with pytest.raises(TypeError, match="other"):
        vd.align_sp3_clock_reference(product, "x")
    with pytest.raises(OverflowError):
        vd.sp3_clock_reference_offset(product, product, min_common=-1)
    assert vd.sp3_clock_reference_offset.__text_signature__ == "(reference, other, min_common=3)"
    assert vd.align_sp3_clock_reference.__text_signature__ == "(reference, other, min_common=3)"
