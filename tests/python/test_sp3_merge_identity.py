"""The hashed identity of an SP3 merge's inputs from JSON artifact records,
and the bounded JSON reader behind every identity text."""

import json
import math

import pytest

PREFIX = "veldrian-sp3-merge-input-v1:"


def product_identity(day=1, **changes):
    """The IGS final orbit of 2024-03-{day}."""
    fields = {
        "family": "sp3", "analysis_center": "igs", "publisher": "IGS", "solution_class": "final",
        "campaign": "OPS", "filename_version": 0, "date": f"2024-03-{day:02d}", "issue": "0000", "span": "01D",
        "sample": "15M", "official_filename": f"IGS0OPSFIN_20240{60 + day}0000_01D_15M_ORB.SP3", "format": "SP3",
        "format_version": None, "prediction_horizon_days": None,
    }
    fields.update(changes)
    return fields


def artifact(day=1, requested=None, resolved=None, **changes):
    ident = product_identity(day)
    record = {
        "schema_version": 1,
        "requested_identity": requested if requested is not None else ident,
        "resolved_identity": resolved if resolved is not None else dict(ident, format_version="SP3-d"),
        "distribution_source": "direct",
        "official_filename": ident["official_filename"],
        "product_sha256": f"{day:064x}",
        "product_byte_length": 1000 + day,
        "archive_sha256": f"{day + 100:064x}",
        "archive_byte_length": 400 + day,
        "compression": "gzip",
    }
    record.update(changes)
    return json.dumps({k: v for k, v in record.items() if v is not ...})


def identity(vd, texts, **options):
    return vd.sp3_merge_input_identity(texts, vd.Sp3MergeOptions(**options) if options else None)


def test_one_artifact(vd):
    version, text, canonical, precedence = identity(vd, [artifact()])
    assert version == 1 and text.startswith(PREFIX) and len(text) == 92
    assert all(c in "0123456789abcdef" for c in text[len(PREFIX):])
    assert (canonical, precedence) == ([0], None)


def test_order_counts_only_under_precedence(vd):
    a, b = artifact(1), artifact(2)
    for combine in ("mean", "median"):
        ab, ba = identity(vd, [a, b], combine=combine), identity(vd, [b, a], combine=combine)
        assert ab[1] == ba[1] and ab[3] is None
        assert [[a, b][i] for i in ab[2]] == [[b, a][i] for i in ba[2]]
    ab, ba = identity(vd, [a, b], combine="precedence"), identity(vd, [b, a], combine="precedence")
    assert ab[1] != ba[1]
    assert ab[3] == ba[3] == [0, 1]
    # The array form of a record is the same record.
    as_array = json.dumps(list(json.loads(a).values()))
    assert identity(vd, [as_array, b])[1] == identity(vd, [a, b])[1]


def test_what_changes_the_identity(vd):
    base = identity(vd, [artifact()])[1]
    assert identity(vd, [artifact()], position_tolerance_m=-0.0)[1] == identity(vd, [artifact()],
                                                                                position_tolerance_m=0.0)[1]
    same = [dict(provenance="full"), dict(verify_continuity=vd.Sp3ContinuityOptions(orbit_class=None))]
    for options in same:
        assert identity(vd, [artifact()], **options)[1] == base
    changed = [dict(min_agree=3), dict(systems=list("GRECJIS")), dict(helmert=True), dict(target_epoch_interval_s=300.0),
               dict(outlier_reject=vd.Sp3OutlierRejectOptions())]
    ids = {identity(vd, [artifact()], **options)[1] for options in changed}
    assert base not in ids and len(ids) == len(changed)
    assert identity(vd, [artifact(product_byte_length=9)])[1] != base
    # A record as compressed-free bytes with equal digests is accepted.
    assert identity(vd, [artifact(compression="none", archive_sha256=f"{1:064x}")])[1] != base


def test_requested_version_may_be_absent(vd):
    requested = dict(product_identity(), format_version="SP3-c")
    with pytest.raises(ValueError) as info:
        identity(vd, [artifact(requested=requested)])
    assert str(info.value) == "invalid merged-SP3 contributor 0: resolved format version does not match requested version"
    assert info.value.kind == "sp3_merge_input_identity"
    padded = dict(product_identity(), format_version=" SP3-d")
    with pytest.raises(ValueError, match="does not match requested version"):
        identity(vd, [artifact(requested=padded)])


@pytest.mark.parametrize(
    "texts, message",
    [
        ([], "merged-SP3 input identity requires at least one contributor"),
        ([artifact(product_sha256="A" * 64)], "invalid merged-SP3 contributor 0: product SHA-256"),
        ([artifact(), artifact(archive_sha256="ab")], "invalid merged-SP3 contributor 1: archive SHA-256"),
        ([artifact(product_byte_length=0)], "invalid merged-SP3 contributor 0: product byte length"),
        ([artifact(official_filename="x.sp3")], "invalid merged-SP3 contributor 0: official filename"),
        ([artifact(resolved=product_identity())], "invalid merged-SP3 contributor 0: resolved format version"),
        ([artifact(resolved=dict(product_identity(2), format_version="SP3-d"))],
         "invalid merged-SP3 contributor 0: resolved identity does not match requested identity"),
        ([artifact(), artifact(product_sha256="f" * 64)], "duplicate resolved product identity at contributor 1"),
    ],
)
def test_refused_contributors(vd, texts, message):
    with pytest.raises(ValueError) as info:
        identity(vd, texts)
    assert str(info.value) == message
    assert info.value.kind == "sp3_merge_input_identity"


def test_policy_refusals(vd):
    # Options are looked at before any artifact: the defective artifact
    # below is never reached.
    bad = [artifact(product_sha256="x")]
    with pytest.raises(ValueError) as info:
        identity(vd, bad, asserted_frame_label_sets=[["IGS20", "IGS20"]])
    assert str(info.value) == "invalid merged-SP3 policy: asserted frame label set"
    with pytest.raises(ValueError) as info:
        identity(vd, bad, target_epoch_interval_s=0.0)
    e = info.value
    assert str(e) == "target_epoch_interval_s 0 s is not an SP3 epoch interval: it is not positive"
    assert (e.kind, e.field, e.value, e.reason) == ("sp3_epoch_interval", "target_epoch_interval_s", "0.0",
                                                     "NotPositive")


def test_interval_of_no_whole_ticks(vd):
    # Accepted by the options class, refused by the identity's own check.
    with pytest.raises(ValueError) as info:
        identity(vd, [artifact()], target_epoch_interval_s=1e-9)
    assert info.value.reason == "NotWholeTicks" and info.value.value == "1e-9"


@pytest.mark.parametrize(
    "text, message",
    [
        (artifact(schema_version=2), "unsupported SP3 artifact identity schema version"),
        (artifact(schema_version=256), "invalid value: integer `256`, expected u8 at line 1 column 22"),
        (artifact(compression="GZIP"), "unknown archive compression"),
        (artifact(distribution_source="cddis"), "unknown distribution source"),
        (artifact(compression=...), "missing field `compression` at line 1 column "),
        (artifact(note="x"), "unknown field `note`, expected one of `schema_version`, `requested_identity`, "
                             "`resolved_identity`, `distribution_source`, `official_filename`, `product_sha256`, "
                             "`product_byte_length`, `archive_sha256`, `archive_byte_length`, `compression`"),
        ("[1]", "invalid length 1, expected struct Sp3ArtifactIdentityInput with 10 elements at line 1 column 3"),
        (artifact(requested={"family": "sp3"}), "missing field `analysis_center` at line 1 column 16"),
        ('{"x":' + "[" * 100000 + "]" * 100000 + "}", "recursion limit exceeded at line 1 column 132"),
    ],
)
def test_refused_records(vd, text, message):
    with pytest.raises(ValueError) as info:
        vd.sp3_merge_input_identity([artifact(), text])
    assert str(info.value).startswith(message)


def test_argument_checks_come_first(vd):
    with pytest.raises(TypeError, match="argument 'options'"):
        vd.sp3_merge_input_identity(["not json"], {})
    with pytest.raises(TypeError, match="Can't extract `str` to `Vec`"):
        vd.sp3_merge_input_identity(artifact())
    # A JSON defect is reported before an options defect.
    with pytest.raises(ValueError, match="expected value"):
        identity(vd, ["?"], target_epoch_interval_s=0.0)
    assert vd.sp3_merge_input_identity.__text_signature__ == "(artifacts_json, options=None)"


def test_deep_identity_text_is_refused_not_crashed(vd):
    deep = json.dumps(product_identity())[:-1] + ',"extra":' + "[" * 100000 + "]" * 100000 + "}"
    with pytest.raises(ValueError, match=r"recursion limit exceeded at line 1 column \d+"):
        vd._exact_sp3_request_from_identity(deep)
