"""RTCM 3 station-information, network and transformation messages against
pyrtcm and RTKLIB.

- Buffer: the 1023 of the MT1023 capture, the 1030 of msgs_1.rtcm and the
  1013 and 1029 of the USCL00CHL0 capture, repeated 2,000 times: 430 KB,
  8,000 messages.
- ``decode_rtcm`` over the buffer from Python. Goal: at most 4 ms; against
  pyrtcm's ``RTCMReader`` (timed on 20 copies and reported per message) and
  RTKLIB's ``input_rtcm3`` scan (bench_rtcm's harness, skipped without
  librtklib-dev), which decodes none of these types.
- Building an ``RtcmResidualGrid`` and encoding it as a 1023 from Python.
  Goal: at most 5 us.
- In C++ (bench/cpp/bench_rtcm_network.cpp): the core stream decoder over
  the same buffer. Goal: at most 1.5 ms.
"""

import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_rtcm import _pyrtcm_ms, _rtklib_ms  # noqa: E402
from timing import FIXTURES_DIR, best_of, native_program  # noqa: E402

# (capture, byte offset of the frame)
FRAMES = [("rtcm3/pygpsdata-MT1023.log", 0), ("rtcm3/vectors-rtcm-rs/msgs_1.rtcm", 875),
          ("rtcm3/pygpsdata-NTRIP-USCL00CHL0.log", 894), ("rtcm3/pygpsdata-NTRIP-USCL00CHL0.log", 1027)]
COPIES = 2000
PEER_COPIES = 20
REPEATS = 20
BUILDS = 20000


def _frame(data, offset):
    length = ((data[offset + 1] & 0x03) << 8) | data[offset + 2]
    return data[offset:offset + length + 6]


def _verdict(value, goal, unit="ms"):
    return f"goal <= {goal} {unit}: {'ok' if value <= goal else 'ABOVE GOAL'}"


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    one = b"".join(_frame((root / name).read_bytes(), offset) for name, offset in FRAMES)
    buffer = one * COPIES
    messages = vd.decode_rtcm(buffer)
    print(f"RTCM 1023/1030/1013/1029 frames: {len(buffer)} bytes, {len(messages)} messages, kinds "
          f"{sorted({m.kind for m in messages})}")

    decode_ms = best_of(lambda: vd.decode_rtcm(buffer), REPEATS) * 1e3
    per_message_us = decode_ms * 1e3 / len(messages)
    print(f"{'decode_rtcm (ours)':<24}{decode_ms:>10.2f} ms {per_message_us:>8.3f} us/message  "
          f"{_verdict(decode_ms, 4)}")
    rtklib_ms, reason = _rtklib_ms(buffer)
    if rtklib_ms is None:
        print(f"{'RTKLIB input_rtcm3':<24}{'skipped':>10}  ({reason})")
    else:
        print(f"{'RTKLIB input_rtcm3':<24}{rtklib_ms:>10.2f} ms  (scan only)  ours {rtklib_ms / decode_ms:.1f}x")
    peer_ms, reason = _pyrtcm_ms(one * PEER_COPIES)
    if peer_ms is None:
        print(f"{'pyrtcm':<24}{'skipped':>10}  ({reason})")
    else:
        peer_us = peer_ms * 1e3 / (len(FRAMES) * PEER_COPIES)
        print(f"{'pyrtcm':<24}{peer_us:>10.1f} us/message  ours {peer_us / per_message_us:.0f}x faster")

    grid = messages[0].residual_grid
    fields = {name: getattr(grid, name) for name in (
        "message_number", "system_id", "horizontal_shift", "vertical_shift", "origin_1", "origin_2", "extension_1",
        "extension_2", "mean_offset_1", "mean_offset_2", "mean_height_offset", "residuals",
        "horizontal_interpolation", "vertical_interpolation", "horizontal_quality", "vertical_quality", "mjd")}

    def build_and_encode():
        for _ in range(BUILDS):
            vd.RtcmMessage.from_residual_grid(vd.RtcmResidualGrid(**fields)).encode()

    build_us = best_of(build_and_encode, 5) * 1e6 / BUILDS
    print(f"{'build + encode a 1023':<24}{build_us:>10.2f} us  {_verdict(build_us, 5, 'us')}")

    program = native_program("rtcm_network")
    if not program.exists():
        print(f"bench_rtcm_network: {program} not built, C++ rate skipped")
        return
    with tempfile.NamedTemporaryFile(suffix=".rtcm3") as f:
        f.write(buffer)
        f.flush()
        out = subprocess.run([str(program), f.name, "50"], check=True, capture_output=True, text=True).stdout
    rates = dict(item.split("=") for item in out.split())
    core_ms = float(rates["decode_ms"])
    print(f"C++ stream decode {core_ms:>8.3f} ms for {rates['messages']} messages ({_verdict(core_ms, 1.5)})")


if __name__ == "__main__":
    main()
