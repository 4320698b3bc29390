"""The checksummed byte record of a whole inertial filter: writing it,
reading it back (versions 1 to 4) and every refusal of the reader."""

import struct

import numpy as np
import pytest

from test_fusion_rts import T0, fix, rest_filter, rest_sample
from veldrian import _veldrian as v

MAGIC = b"FUSSTAT\0"
# A fresh 15-state filter: the snapshot block, where its two optional
# last-update flags stand, and where the only checkpoint's block starts.
SNAPSHOT_LEN = 4523
OPTIONALS_AT = 1 + 176 + 124 + 1808 + 72 + 4
CHECKPOINT_BLOCK_AT = 10 + SNAPSHOT_LEN + 4 + 4 + 4 + 4 + 8


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def sealed(body):
    return body + struct.pack("<Q", fnv1a64(body))


def codec_detail(call, *args):
    with pytest.raises(ValueError) as info:
        call(*args)
    detail = info.value.detail
    assert detail["family"] == "fusion_state_codec"
    return str(info.value), detail


def older_version(record, version):
    """Rewrites a fresh filter's record as an older version: without the
    last-update epochs (3), and without the stationarity window (1, 2)."""
    body = bytearray(record[:-8])
    cut = 2 if version == 3 else 6
    for start in (CHECKPOINT_BLOCK_AT + OPTIONALS_AT, 10 + OPTIONALS_AT):  # later block first
        assert body[start:start + 2] == b"\0\0"
        del body[start + 2 - cut:start + 2]
    body[8:10] = struct.pack("<H", version)
    return sealed(bytes(body))


class TestWriting:
    def test_fresh_filter_record(self):
        record = rest_filter().encode_state()
        assert type(record) is bytes and len(record) == 9092
        assert record[:8] == MAGIC and struct.unpack_from("<H", record, 8)[0] == 4 and record[10] == 15
        assert struct.unpack_from("<Q", record, len(record) - 8)[0] == 0xD1971E619E00F4AF
        assert struct.unpack_from("<d", record, 11)[0] == T0

    def test_round_trip_after_late_fix_and_steps(self):
        f = rest_filter()
        for k in (1, 2, 3):
            f.propagate(rest_sample(T0 + 0.01 * k))
        u = f.update_loose_time_sync(fix(T0 + 0.015, 1.0))
        assert u.replayed_imu_segments == 4 and f.time_sync_history_status().checkpoint_len == 2
        f.update_stationary()
        record = f.encode_state()
        g = rest_filter()
        assert g.restore_encoded_state(bytearray(record)) is None
        assert g.encode_state() == record
        h = v.InertialFilter.from_encoded_state(record, f.config)
        assert h.encode_state() == record
        assert np.array_equal(h.state.covariance, f.state.covariance)
        assert h.time_sync_history_status().imu_len == 3
        # The restored history accepts the next late fix exactly as the original does.
        assert h.update_loose_time_sync(fix(T0 + 0.025, 1.0)).replayed_imu_segments == \
            f.update_loose_time_sync(fix(T0 + 0.025, 1.0)).replayed_imu_segments

    @pytest.mark.parametrize("version", [1, 2, 3])
    def test_older_versions_read_and_are_written_as_four(self, version):
        record = rest_filter().encode_state()
        old = older_version(record, version)
        assert len(old) == len(record) - (4 if version == 3 else 12)
        g = rest_filter()
        g.restore_encoded_state(old)
        assert g.encode_state() == record


def rewritten(record, offset, data):
    body = bytearray(record[:-8])
    body[offset:offset + len(data)] = data
    return sealed(bytes(body))


FRESH = None


def fresh():
    global FRESH
    if FRESH is None:
        FRESH = rest_filter().encode_state()
    return FRESH


class TestReading:
    @pytest.mark.parametrize("make, kind, fields", [
        (lambda r: b"", "truncated", {"offset": 0, "needed": 18, "actual": 0}),
        (lambda r: r[:17], "truncated", {"offset": 0, "needed": 18, "actual": 17}),
        (lambda r: b"FUSSTAX\0" + r[8:-1] + b"\0", "invalid_magic", {}),
        (lambda r: sealed(MAGIC + struct.pack("<H", 4)), "truncated", {"offset": 10, "needed": 1, "actual": 0}),
        (lambda r: rewritten(r, 8, struct.pack("<H", 0)), "unsupported_version", {"version": 0}),
        (lambda r: rewritten(r, 8, struct.pack("<H", 5)), "unsupported_version", {"version": 5}),
        (lambda r: rewritten(r, 10, b"\x10"), "invalid_state", {"reason": "invalid error-state layout tag"}),
        (lambda r: sealed(r[:-8] + b"\0"), "trailing_bytes", {"remaining": 1}),
        # the checkpoint list cut to no entry, the history ending there
        (lambda r: sealed(r[:10 + SNAPSHOT_LEN + 12] + struct.pack("<II", 0, 0)), "invalid_state",
         {"reason": "invalid fusion input checkpoints: must not be empty"}),
        # the covariance written with no rows
        (lambda r: rewritten(r, 10 + 1 + 176 + 124, struct.pack("<II", 0, 15)), "invalid_state",
         {"reason": "matrix dimensions must be positive"}),
        (lambda r: rewritten(r, 10 + 1 + 176 + 124, struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF)), "invalid_state",
         {"reason": "matrix byte length overflows usize"}),
        (lambda r: rewritten(r, 10 + 1 + 176 + 124, struct.pack("<II", 0xFFFF, 0xFFFF)), "truncated",
         {"offset": 10 + 1 + 176 + 124 + 8, "needed": 8 * 0xFFFF * 0xFFFF,
          "actual": 9092 - 8 - (10 + 1 + 176 + 124 + 8)}),
        # a count of IMU samples larger than what is left
        (lambda r: rewritten(r, 10 + SNAPSHOT_LEN + 8, struct.pack("<I", 100000)), "truncated",
         {"offset": 10 + SNAPSHOT_LEN + 12, "needed": 100000, "actual": 9092 - 8 - (10 + SNAPSHOT_LEN + 12)}),
        # an optional flag that is neither 0 nor 1
        (lambda r: rewritten(r, 10 + OPTIONALS_AT, b"\x02"), "invalid_state", {"reason": "invalid boolean tag"}),
        # the checkpoint's epoch a few ulps off its snapshot's
        (lambda r: rewritten(r, CHECKPOINT_BLOCK_AT - 8, struct.pack("<d", T0 + 1e-6)), "invalid_state",
         {"reason": "checkpoint epoch must match snapshot"}),
    ])
    def test_refusals(self, make, kind, fields):
        f = rest_filter()
        before = f.encode_state()
        _, detail = codec_detail(f.restore_encoded_state, make(fresh()))
        assert detail["kind"] == kind
        assert {k: detail[k] for k in fields} == fields
        assert f.encode_state() == before

    def test_damage_is_a_checksum_error_before_the_version(self):
        damaged = bytearray(fresh())
        damaged[8] = 9
        stored = struct.unpack_from("<Q", damaged, len(damaged) - 8)[0]
        text, detail = codec_detail(v.InertialFilter.from_encoded_state, bytes(damaged), rest_filter().config)
        assert detail["kind"] == "checksum" and detail["expected"] == stored
        assert detail["found"] == fnv1a64(damaged[:-8])
        assert text == f"fusion state checksum expected {stored:#x} but found {detail['found']:#x}"

    def test_payload_and_config_types(self):
        f = rest_filter()
        for method, call in [("restore_encoded_state", f.restore_encoded_state),
                             ("from_encoded_state", lambda p: v.InertialFilter.from_encoded_state(p, f.config))]:
            with pytest.raises(ValueError, match=f"^{method} expects bytes or bytearray$"):
                call(memoryview(fresh()))
        with pytest.raises(TypeError, match="config"):
            v.InertialFilter.from_encoded_state(42, None)
