"""RTCM 3 observation messages (MSM, legacy observations, 1230) against
pyrtcm and RTKLIB.

- Buffer: the 23 observation frames of the USCL00CHL0 capture (1001-1004,
  1009-1012, the fourteen MSM6/MSM7 and 1230) repeated 600 times: 2.44 MB,
  13,800 messages, 157,200 cells.
- ``decode_rtcm`` over the buffer from Python. Goal: at most 35 ms; against
  RTKLIB's ``input_rtcm3`` (bench_rtcm's harness, skipped without
  librtklib-dev) and pyrtcm's ``RTCMReader`` (timed on 10 copies and
  reported per message).
- ``RtcmLockTimeTracker.observe`` over every MSM, with the result objects.
  Goal: at most 40 ms.
- ``to_frame`` of every message. Goal: at most 25 ms.
- In C++ (bench/cpp/bench_rtcm_observations.cpp): the core stream decoder
  over the same buffer. Goal: at most 17 ms.
"""

import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_rtcm import _pyrtcm_ms, _rtklib_ms  # noqa: E402
from timing import best_of, native_program  # noqa: E402

CAPTURE = "rtcm3/pygpsdata-NTRIP-USCL00CHL0.log"
COPIES = 600
PEER_COPIES = 10
REPEATS = 10


def _is_observation(number):
    return 1001 <= number <= 1004 or 1009 <= number <= 1012 or number == 1230 or 1071 <= number <= 1137


def _frames(vd, capture):
    return b"".join(m.to_frame() for m in vd.decode_rtcm(capture) if _is_observation(m.message_number))


def _verdict(value, goal):
    return f"goal <= {goal} ms: {'ok' if value <= goal else 'ABOVE GOAL'}"


def main():
    from veldrian import _veldrian as vd

    capture = (pathlib.Path(os.environ.get("VELDRIAN_FIXTURES", "/work/shared/fixtures")) / CAPTURE).read_bytes()
    one = _frames(vd, capture)
    buffer = one * COPIES
    messages = vd.decode_rtcm(buffer)
    msms = [m.msm for m in messages if m.kind == "msm"]
    cells = sum(len(m.signals) for m in msms)
    print(f"RTCM observation frames: {len(buffer)} bytes, {len(messages)} messages, {cells} cells")

    decode_ms = best_of(lambda: vd.decode_rtcm(buffer), REPEATS) * 1e3
    per_message_us = decode_ms * 1e3 / len(messages)
    print(f"{'decode_rtcm (ours)':<24}{decode_ms:>10.2f} ms {per_message_us:>8.3f} us/message  "
          f"{_verdict(decode_ms, 35)}")
    rtklib_ms, reason = _rtklib_ms(buffer)
    if rtklib_ms is None:
        print(f"{'RTKLIB input_rtcm3':<24}{'skipped':>10}  ({reason})")
    else:
        print(f"{'RTKLIB input_rtcm3':<24}{rtklib_ms:>10.2f} ms  ours {rtklib_ms / decode_ms:.1f}x faster")
    peer_ms, reason = _pyrtcm_ms(one * PEER_COPIES)
    if peer_ms is None:
        print(f"{'pyrtcm':<24}{'skipped':>10}  ({reason})")
    else:
        peer_us = peer_ms * 1e3 / (len(messages) // COPIES * PEER_COPIES)
        print(f"{'pyrtcm':<24}{peer_us:>10.1f} us/message  ours {peer_us / per_message_us:.0f}x faster")

    def observe():
        tracker = vd.RtcmLockTimeTracker()
        return [tracker.observe(m) for m in msms]

    observe_ms = best_of(observe, REPEATS) * 1e3
    print(f"{'observe every MSM':<24}{observe_ms:>10.2f} ms  {_verdict(observe_ms, 40)}")
    frame_ms = best_of(lambda: [m.to_frame() for m in messages], REPEATS) * 1e3
    print(f"{'to_frame every message':<24}{frame_ms:>10.2f} ms  {_verdict(frame_ms, 25)}")

    program = native_program("rtcm_observations")
    if not program.exists():
        print(f"bench_rtcm_observations: {program} not built, C++ rates skipped")
        return
    with tempfile.NamedTemporaryFile(suffix=".rtcm3") as f:
        f.write(buffer)
        f.flush()
        out = subprocess.run([str(program), f.name, "20"], check=True, capture_output=True, text=True).stdout
    rates = dict(item.split("=") for item in out.split())
    core_ms = float(rates["decode_ms"])
    print(f"C++ stream decode {core_ms:>8.2f} ms for {rates['messages']} messages ({_verdict(core_ms, 17)}); "
          f"observe {float(rates['observe_ms']):.2f} ms for {rates['cells']} cells; "
          f"encode {float(rates['encode_ms']):.2f} ms")


if __name__ == "__main__":
    main()
