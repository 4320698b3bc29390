"""The precise-interpolant store from Python: building its bytes from an SP3
product, opening them as a PreciseInterpolantArtifact (from bytes, from a
file, or mapped with an attested checksum), the exception classes that tell
truncation and corruption apart, and queries that answer exactly as the
in-memory interpolant does."""

import math
import struct

import numpy as np
import pytest

PRODUCT = "sp3/igs15904.sp3"


@pytest.fixture(scope="module")
def product(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / PRODUCT)


@pytest.fixture(scope="module")
def store(vd, product):
    return vd.build_precise_interpolant_artifact_bytes(product)


def u64(b, at):
    return struct.unpack_from("<Q", b, at)[0]


def payload_offset(b, index=0):
    return u64(b, 64 + 96 * index + 64)


# ---------------------------------------------------------------- building


def test_building_is_deterministic_and_matches_the_sp3_method(vd, product, store):
    assert isinstance(store, bytes)
    assert store[:8] == b"PEMAP001"
    assert vd.build_precise_interpolant_artifact_bytes(product) == store
    assert product.precise_interpolant_artifact_bytes() == store
    # The product's factor is 1.5, given or not: the header keeps it as zeros.
    assert vd.build_precise_interpolant_artifact_bytes(product, gap_threshold_factor=1.5) == store
    assert store[48:56] == bytes(8)
    other = product.precise_interpolant_artifact_bytes(2.0)
    assert other[48:56] == struct.pack("<d", 2.0)
    assert vd.PreciseInterpolantArtifact.from_bytes(other).gap_threshold_factor == 2.0
    artifact = vd.PreciseInterpolantArtifact.from_bytes(store)
    assert artifact.satellites == vd.PreciseEphemerisInterpolant.from_sp3(product).satellites


@pytest.mark.parametrize("factor", [1.0, 0.5, math.nan, math.inf])
def test_refused_factor(vd, product, factor):
    text = "invalid input: gap_threshold_factor must be finite and greater than 1.0"
    with pytest.raises(ValueError, match=text):
        vd.build_precise_interpolant_artifact_bytes(product, gap_threshold_factor=factor)
    with pytest.raises(ValueError, match=text):
        product.precise_interpolant_artifact_bytes(factor)


def test_builder_argument_types(vd, product):
    with pytest.raises(TypeError):
        vd.build_precise_interpolant_artifact_bytes(b"not a product")
    with pytest.raises(TypeError):
        vd.build_precise_interpolant_artifact_bytes(product, gap_threshold_factor="1.5")


def test_unwritable_product_is_refused_before_any_byte(vd):
    # R07 holds a single record: one position node, which no store can hold.
    lines = [
        "#cP2024  1  1  0  0  0.00000000       2 ORBIT IGS14 FIT  IGS",
        "## 2295      0.00000000   900.00000000 60310 0.0000000000000",
        "+    2   G01R07",
        "++         0  0",
        "%c M  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000",
        "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
        "%i    0    0    0    0      0      0      0      0         0",
        "%i    0    0    0    0      0      0      0      0         0",
        "*  2024  1  1  0  0  0.00000000",
        "PG01  15000.000000 -20000.000000   5000.000000     10.000000",
        "PR07  20000.000000  10000.000000   5000.000000      1.000000",
        "*  2024  1  1  0 15  0.00000000",
        "PG01  15001.000000 -20000.000000   5000.000000     10.000000",
        "EOF",
    ]
    product = vd.load_sp3(("\n".join(lines) + "\n").encode())
    with pytest.raises(vd.PreciseInterpolantArtifactError) as caught:
        vd.build_precise_interpolant_artifact_bytes(product)
    assert type(caught.value) is vd.PreciseInterpolantArtifactError
    assert str(caught.value) == (
        "precise interpolant store parse error: satellite R07 has invalid position node count 1"
    )


# ---------------------------------------------------------------- opening


def test_artifact_attributes(vd, product, store):
    artifact = vd.PreciseInterpolantArtifact.from_bytes(bytearray(store))
    assert artifact.byte_len == len(store)
    assert artifact.as_bytes() == store
    assert artifact.checksum64 == u64(store, 40)
    assert artifact.digest_provenance == "verified"
    assert artifact.time_scale == vd.TimeScale.GPST
    assert artifact.gap_threshold_factor == 1.5
    assert artifact.satellites[:3] == ["G01", "G02", "G03"]
    assert repr(artifact) == f"PreciseInterpolantArtifact(byte_len={len(store)}, satellites=32)"
    with pytest.raises(TypeError, match="No constructor defined for PreciseInterpolantArtifact"):
        vd.PreciseInterpolantArtifact()


@pytest.mark.parametrize("source", ["PEMAP001", memoryview(b"PEMAP001"), None, 7])
def test_from_bytes_takes_bytes_or_bytearray_only(vd, source):
    with pytest.raises(TypeError, match="^PreciseInterpolantArtifact.from_bytes expects bytes or bytearray$"):
        vd.PreciseInterpolantArtifact.from_bytes(source)


def _cases(store):
    flipped = bytearray(store)
    flipped[payload_offset(store) + 17] ^= 0x01
    foreign = b"\x00\x01" + store[2:63]
    return [
        ("empty", b"", "TruncatedError", "truncated: 0 bytes, shorter than the 64-byte header"),
        ("ten bytes", bytes(range(10)), "TruncatedError", "missing store magic, found [00, 01, 02, 03"),
        ("short foreign", foreign, "TruncatedError", "missing store magic"),
        ("cut", store[:-100], "TruncatedError", f"header declares {len(store)} bytes but {len(store) - 100}"),
        ("flipped", bytes(flipped), "CorruptError", f"checksum expected 0x{u64(store, 40):x} but found 0x"),
        ("appended", store + b"\x00", "Error", "has trailing bytes"),
    ]


@pytest.mark.parametrize("index", range(6))
def test_refusals_map_to_the_three_classes(vd, store, tmp_path, index):
    name, data, suffix, text = _cases(store)[index]
    expected = getattr(vd, "PreciseInterpolantArtifact" + suffix)
    for open_ in (
        lambda: vd.PreciseInterpolantArtifact.from_bytes(data),
        lambda: vd.PreciseInterpolantArtifact.from_path(_write(tmp_path / name, data)),
    ):
        with pytest.raises(vd.PreciseInterpolantArtifactError) as caught:
            open_()
        assert type(caught.value) is expected, name
        assert text in str(caught.value)
        assert isinstance(caught.value, vd.ParseError)


def _write(path, data):
    path.write_bytes(data)
    return path


def test_from_path_reads_str_and_pathlike(vd, store, tmp_path):
    path = _write(tmp_path / "store.pemap", store)
    assert vd.PreciseInterpolantArtifact.from_path(path).as_bytes() == store
    assert vd.PreciseInterpolantArtifact.from_path(str(path)).digest_provenance == "verified"
    with pytest.raises(FileNotFoundError):
        vd.PreciseInterpolantArtifact.from_path(tmp_path / "missing")
    with pytest.raises(TypeError):
        vd.PreciseInterpolantArtifact.from_path(7)


def test_attested_open_trusts_the_claim_until_verified(vd, store, tmp_path):
    path = _write(tmp_path / "store.pemap", store)
    claim = u64(store, 40)
    artifact = vd.PreciseInterpolantArtifact.from_path_attested(path, claim)
    assert artifact.digest_provenance == "attested"
    assert artifact.checksum64 == claim
    assert artifact.verify() is None
    assert artifact.digest_provenance == "verified"
    assert artifact.checksum64 == claim

    # A changed payload passes the attested open; verify() finds it.
    bad = bytearray(store)
    bad[payload_offset(store, 3) + 9] ^= 0x02
    bad_path = _write(tmp_path / "bad.pemap", bytes(bad))
    attested = vd.PreciseInterpolantArtifact.from_path_attested(bad_path, claim)
    with pytest.raises(vd.PreciseInterpolantArtifactCorruptError, match="precise interpolant store checksum expected"):
        attested.verify()
    assert attested.digest_provenance == "attested"
    assert attested.checksum64 == claim


@pytest.mark.parametrize("claim", [-1, 2**64, "0", 1.0, None])
def test_claim_must_fit_64_bits(vd, store, tmp_path, claim):
    path = _write(tmp_path / "store.pemap", store)
    with pytest.raises(ValueError, match=r"^claimed_checksum64 must be an integer in range 0 <= value < 2\*\*64$"):
        vd.PreciseInterpolantArtifact.from_path_attested(path, claim)


def test_attested_refusals(vd, store, tmp_path):
    path = _write(tmp_path / "store.pemap", store)
    claim = u64(store, 40) ^ 1
    with pytest.raises(vd.PreciseInterpolantArtifactError) as caught:
        vd.PreciseInterpolantArtifact.from_path_attested(path, claim)
    assert type(caught.value) is vd.PreciseInterpolantArtifactError
    assert str(caught.value) == (
        f"attested precise interpolant checksum 0x{claim:x} does not match header checksum 0x{claim ^ 1:x}"
    )
    # Truncation through the attested path is the base class.
    cut = _write(tmp_path / "cut.pemap", store[:-8])
    with pytest.raises(vd.PreciseInterpolantArtifactError) as cut_caught:
        vd.PreciseInterpolantArtifact.from_path_attested(cut, u64(store, 40))
    assert type(cut_caught.value) is vd.PreciseInterpolantArtifactError
    assert "truncated" in str(cut_caught.value)


# ---------------------------------------------------------------- queries


def _epochs(product):
    axis = product.epochs_j2000_seconds
    return [axis[0], axis[5] + 123.456, axis[40] + 0.5, axis[-1], axis[-1] + 450.0]


def test_queries_answer_as_the_in_memory_interpolant(vd, product, store):
    artifact = vd.PreciseInterpolantArtifact.from_bytes(store)
    interpolant = vd.PreciseEphemerisInterpolant.from_sp3(product)
    Q = vd.ExactEpoch.from_binary_j2000_seconds
    compared = 0
    for sat in artifact.satellites:
        for t in _epochs(product):
            a = artifact.position_at_j2000_seconds(sat, t)
            b = interpolant.position_at_j2000_seconds(sat, t)
            assert list(a.position_m) == list(b.position_m)
            assert a.clock_s == b.clock_s
            qa = artifact.position_at_epoch_query(sat, Q(t))
            qb = interpolant.position_at_epoch_query(sat, Q(t))
            assert list(qa.position_m) == list(qb.position_m) and qa.clock_s == qb.clock_s
            assert artifact.ephemeris_variance_at_epoch_query(
                sat, Q(t), Q(t)
            ) == interpolant.ephemeris_variance_at_epoch_query(sat, Q(t), Q(t))
            r = [2.0e7, -1.0e7, 1.5e7]
            ra = artifact.clock_relativity_for_state_at_epoch_query(sat, Q(t), r)
            rb = interpolant.clock_relativity_for_state_at_epoch_query(sat, Q(t), r)
            assert (ra.kind, ra.term_s) == (rb.kind, rb.term_s)
            compared += 1
    assert compared == 32 * 5


def test_selected_state_and_transmit_clock(vd, product, store):
    artifact = vd.PreciseInterpolantArtifact.from_bytes(store)
    Q = vd.ExactEpoch.from_binary_j2000_seconds
    with_clock = without_clock = 0
    for sat in artifact.satellites:
        t = product.epochs_j2000_seconds[30] + 60.0
        state = artifact.position_at_epoch_query(sat, Q(t))
        selected = artifact.selected_state_at_epoch_query(sat, Q(t), Q(0.0))
        clock = artifact.transmit_epoch_clock_at_epoch_query(sat, Q(t), Q(0.0))
        if state.clock_s is None:
            assert selected is None and clock is None
            without_clock += 1
        else:
            assert selected.position_ecef_m == list(state.position_m)
            assert selected.clock_s == state.clock_s
            assert selected.group_delay_s is None and selected.degraded_reason is None
            assert clock == (state.clock_s, None)
            with_clock += 1
    assert with_clock > 0


def test_batches(vd, store, product):
    artifact = vd.PreciseInterpolantArtifact.from_bytes(store)
    t = product.epochs_j2000_seconds[12] + 30.0
    sats = ["G01", "G05", "G09", "R01"]
    batch = artifact.observable_states_at_j2000_s(sats, np.full(4, t))
    shared = artifact.observable_states_at_shared_j2000_s(sats, t)
    for b in (batch, shared):
        assert b.element_count == 4
        assert list(b.positions_ecef_m[0]) == list(artifact.position_at_j2000_seconds("G01", t).position_m)
        assert b.element_result(0) is None
        assert "unknown satellite: R01" in b.element_result(3)
        assert all(math.isnan(v) for v in b.positions_ecef_m[3])
    with pytest.raises(ValueError, match="invalid observable input epochs_j2000_s"):
        artifact.observable_states_at_j2000_s(sats, np.full(3, t))
    with pytest.raises(ValueError, match="The given array is not contiguous"):
        artifact.observable_states_at_j2000_s(sats[:2], np.full(4, t)[::2])


def test_query_errors(vd, store):
    artifact = vd.PreciseInterpolantArtifact.from_bytes(store)
    Q = vd.ExactEpoch.from_binary_j2000_seconds
    with pytest.raises(ValueError, match="invalid satellite token"):
        artifact.position_at_j2000_seconds("X1", 0.0)
    with pytest.raises(vd.SolveError) as caught:
        artifact.position_at_j2000_seconds("R01", 0.0)
    assert str(caught.value) == "unknown satellite: R01"
    assert caught.value.detail["kind"] == "unknown_satellite"
    with pytest.raises(vd.SolveError, match="query_j2000_s not finite"):
        artifact.position_at_j2000_seconds("G01", math.nan)
    with pytest.raises(vd.SolveError, match="epoch out of range"):
        artifact.position_at_epoch_query("G01", Q(0.0))
    assert artifact.ephemeris_variance_at_epoch_query("R01", Q(0.0), Q(0.0)) == 0.0


def test_stencil_extent(vd, product):
    # 15-minute nodes without gaps: eleven nodes span 9000 s, plus one spacing.
    assert product.stencil_extent() == (9900.0, 9900.0)


# A version-1 store whose clock-node count runs far past its bytes: the count
# must be checked against the bytes left before it sizes anything, so the
# store is refused as out of bounds even with the address space capped at
# 1 GiB (before, it asked for tens of gigabytes first).
_CAPPED_OPEN = r"""
import resource, sys
resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
from veldrian import _veldrian as vd
path = sys.argv[1]
data = open(path, "rb").read()
for open_ in (lambda: vd.PreciseInterpolantArtifact.from_bytes(data),
              lambda: vd.PreciseInterpolantArtifact.from_path(path),
              lambda: vd.PreciseInterpolantArtifact.from_path_attested(path, int.from_bytes(data[40:48], "little"))):
    try:
        open_()
        print("opened")
    except Exception as error:
        print(type(error).__name__, error)
"""


def test_clock_node_count_is_checked_before_it_sizes_anything():
    import os
    import pathlib
    import subprocess
    import sys

    path = pathlib.Path(__file__).resolve().parents[1] / "fuzz" / "regressions" / "precise_store"
    path = path / "v1_clock_node_count_beyond_store"
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    run = subprocess.run([sys.executable, "-c", _CAPPED_OPEN, str(path)], capture_output=True, text=True,
                         env=env, timeout=60)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert len(lines) == 3
    for line in lines:
        assert line.startswith("PreciseInterpolantArtifact"), line
        assert "satellite G01 clock nodes at byte 4160" in line and "extends past the 4160 bytes present" in line
