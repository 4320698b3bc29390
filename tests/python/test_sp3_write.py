import gzip
import math
import pathlib

import numpy as np
import pytest
from helpers import FIXTURES

SP3_DIR = FIXTURES / "sp3"
SAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data" / "sample.sp3"


def content(path):
    data = path.read_bytes()
    return gzip.decompress(data) if path.name.endswith(".gz") else data


def loadable(vd):
    out = []
    for path in sorted(SP3_DIR.iterdir()):
        try:
            vd.load_sp3(content(path))
        except vd.Sp3ParseError:
            continue
        out.append(path)
    return out


def norm(value, depth=0):
    """A comparable form that tells every float bit pattern apart."""
    if isinstance(value, np.ndarray):
        return [norm(v, depth) for v in value.tolist()]
    if isinstance(value, (list, tuple)):
        return [norm(v, depth) for v in value]
    if isinstance(value, dict):
        return {k: norm(v, depth) for k, v in value.items()}
    if isinstance(value, float):
        return ("f", "nan" if math.isnan(value) else value.hex())
    if value is None or isinstance(value, (bool, int, str)):
        return value
    if depth < 3 and type(value).__module__ == "veldrian._veldrian" and not hasattr(value, "label"):
        return {
            name: norm(getattr(value, name), depth + 1)
            for name in dir(value)
            if not name.startswith("_") and not callable(getattr(value, name))
        }
    return repr(value)


def lookup(method, *args):
    try:
        return norm(method(*args))
    except KeyError:
        return "absent"


def snapshot(product):
    """Every value of a product Python can see, apart from what the canonical
    layout restates from the epochs read (line 1's declared count and start)
    and the skipped records it does not write."""
    header = norm(product.header)
    del header["num_epochs"]
    epochs = []
    for i in range(product.epoch_count):
        per_sat = {}
        for sat in product.satellites:
            per_sat[sat] = (
                lookup(product.state, sat, i),
                lookup(product.clock_record, sat, i),
                lookup(product.record_accuracy_codes, sat, i),
            )
        epochs.append((per_sat, norm(product.clock_records_at(i))))
    return {
        "header": header,
        "comments": product.comments,
        "satellites": product.satellites,
        "epoch_count": product.epoch_count,
        "gap_threshold_factor": norm(product.gap_threshold_factor),
        "epochs_j2000_seconds": norm(product.epochs_j2000_seconds),
        "epochs": epochs,
    }


def test_every_loadable_fixture_is_covered(vd):
    # Guards the round-trip table below against silently shrinking.
    assert len(loadable(vd)) >= 25


@pytest.mark.parametrize("name", sorted(p.name for p in SP3_DIR.iterdir()))
def test_fixture_round_trip(vd, name):
    path = SP3_DIR / name
    try:
        original = vd.load_sp3(content(path))
    except vd.Sp3ParseError:
        pytest.skip("the reader refuses this file")
    text = original.to_sp3_string()
    assert isinstance(text, str) and text.endswith("EOF\n")
    reread = vd.load_sp3(text.encode())
    assert snapshot(reread) == snapshot(original)
    assert reread.epoch_instants == original.epoch_instants
    assert reread.declared_epoch_count == original.epoch_count
    if original.epoch_count:
        assert reread.declared_start_j2000_s == original.epochs_j2000_seconds[0]
    assert reread.skipped_records == 0
    # The written text is canonical: writing what it reads back restates it
    # byte for byte.
    assert reread.to_sp3_string() == text


def test_sample_product_writes_canonically(vd):
    original = vd.load_sp3(SAMPLE)
    text = original.to_sp3_string()
    assert snapshot(vd.load_sp3(text.encode())) == snapshot(original)
    canonical = vd.load_sp3(text.encode())
    assert canonical.to_sp3_string() == text
    # Deterministic: a second write of the same object is the same text.
    assert original.to_sp3_string() == text


def test_gap_threshold_factor_does_not_reach_the_text(vd):
    original = vd.load_sp3(SAMPLE)
    assert original.with_interpolation_options(3.0).to_sp3_string() == original.to_sp3_string()


def velocity_in_position_product():
    lines = SAMPLE.read_text().splitlines()
    i = next(k for k, line in enumerate(lines) if line.startswith("PG02"))
    lines.insert(i + 1, "VG02  19908.812465  12383.230599  12479.118004   -142.118327")
    return ("\n".join(lines) + "\n").encode()


def test_refusal_raises_with_typed_detail(vd):
    product = vd.load_sp3(velocity_in_position_product())
    with pytest.raises(vd.Sp3WriteError) as info:
        product.to_sp3_string()
    exc = info.value
    assert isinstance(exc, ValueError) and isinstance(exc, vd.Sp3ParseError)
    detail = exc.detail
    assert type(detail) is vd.Sp3WriteErrorDetail
    assert detail.message == str(exc) == "SP3 accuracy record for G02 at epoch 0 has no matching output record"
    assert detail.kind == "AccuracyRecordMismatch"
    assert (detail.satellite, detail.epoch_index) == ("G02", 0)
    assert (detail.field, detail.columns, detail.decimals) == (None, None, None)
    assert list(detail.details().items()) == [("satellite", "G02"), ("epoch_index", 0)]
    assert detail.details() is not detail.details()
    assert repr(detail) == (
        'Sp3WriteErrorDetail(kind="AccuracyRecordMismatch", '
        'message="SP3 accuracy record for G02 at epoch 0 has no matching output record")'
    )
    # Two writes of the same refused product give equal details.
    with pytest.raises(vd.Sp3WriteError) as again:
        product.to_sp3_string()
    assert again.value.detail == detail and not (again.value.detail != detail)
    assert detail != "AccuracyRecordMismatch"
    with pytest.raises(TypeError):
        detail < again.value.detail


def test_detail_class_surface(vd):
    with pytest.raises(TypeError, match="^No constructor defined for Sp3WriteErrorDetail$"):
        vd.Sp3WriteErrorDetail()
    assert vd.Sp3WriteErrorDetail.__module__ == "veldrian._veldrian"
    assert vd.Sp3WriteErrorDetail.__doc__.startswith(
        "The typed payload an `Sp3WriteError` carries on its `detail` attribute."
    )
    assert vd.Sp3WriteError("by hand").detail is None
    assert vd.Sp3.to_sp3_string.__text_signature__ == "($self)"
    with pytest.raises(TypeError):
        vd.Sp3.to_sp3_string("not a product")


def with_comment(line):
    lines = SAMPLE.read_text().splitlines()
    i = next(k for k, text in enumerate(lines) if text.startswith("/*"))
    lines.insert(i, line)
    return ("\n".join(lines) + "\n").encode()


@pytest.mark.parametrize(
    "line, kind",
    [
        ("/* " + "x" * 77, None),  # the full 80 columns
        ("/*   indented", None),
        ("/* trailing blanks    ", None),
        ("/*" + "y" * 20, None),  # the reader keeps the text from the fourth character
        # The reader keeps what real files carry; the writer, whose lines
        # end at column 80, refuses a longer one by name.
        ("/* " + "x" * 78, "TextTooWide"),
        # The reader keeps a comment's characters as written; the writer's
        # fixed columns hold ASCII alone and refuse it by name.
        ("/* caf\u00e9", "TextNotColumnSafe"),
    ],
)
def test_comment_is_written_back_or_refused(vd, line, kind):
    if kind == "Sp3ParseError":
        with pytest.raises(vd.Sp3ParseError, match="must be ASCII"):
            vd.load_sp3(with_comment(line))
        return
    product = vd.load_sp3(with_comment(line))
    if kind is None:
        assert vd.load_sp3(product.to_sp3_string().encode()).comments == product.comments
        return
    with pytest.raises(vd.Sp3WriteError) as info:
        product.to_sp3_string()
    assert (info.value.detail.kind, info.value.detail.field) == (kind, "comment")
    assert info.value.detail.details()["value"] in product.comments
