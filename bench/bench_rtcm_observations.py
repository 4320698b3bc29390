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

import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_rtcm import report_decode, verdict  # noqa: E402
from timing import FIXTURES_DIR, best_of, native_program  # noqa: E402

CAPTURE = "rtcm3/pygpsdata-NTRIP-USCL00CHL0.log"
COPIES = 600
PEER_COPIES = 10
REPEATS = 10


def _is_observation(number):
    return 1001 <= number <= 1004 or 1009 <= number <= 1012 or number == 1230 or 1071 <= number <= 1137


def _frames(vd, capture):
    return b"".join(m.to_frame() for m in vd.decode_rtcm(capture) if _is_observation(m.message_number))


def main():
    from veldrian import _veldrian as vd

    capture = (FIXTURES_DIR / CAPTURE).read_bytes()
    one = _frames(vd, capture)
    buffer = one * COPIES
    messages = vd.decode_rtcm(buffer)
    msms = [m.msm for m in messages if m.kind == "msm"]
    cells = sum(len(m.signals) for m in msms)
    print(f"RTCM observation frames: {len(buffer)} bytes, {len(messages)} messages, {cells} cells")

    per_message_us = report_decode(vd, buffer, one, COPIES, PEER_COPIES, 35, 24, messages, REPEATS)

    def observe():
        tracker = vd.RtcmLockTimeTracker()
        return [tracker.observe(m) for m in msms]

    observe_ms = best_of(observe, REPEATS) * 1e3
    print(f"{'observe every MSM':<24}{observe_ms:>10.2f} ms  {verdict(observe_ms, 40)}")
    frame_ms = best_of(lambda: [m.to_frame() for m in messages], REPEATS) * 1e3
    print(f"{'to_frame every message':<24}{frame_ms:>10.2f} ms  {verdict(frame_ms, 25)}")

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
    print(f"C++ stream decode {core_ms:>8.2f} ms for {rates['messages']} messages ({verdict(core_ms, 17)}); "
          f"observe {float(rates['observe_ms']):.2f} ms for {rates['cells']} cells; "
          f"encode {float(rates['encode_ms']):.2f} ms")


if __name__ == "__main__":
    main()
