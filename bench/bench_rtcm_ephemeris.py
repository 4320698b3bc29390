"""RTCM 3 broadcast-ephemeris messages (1019, 1020, 1042, 1044, 1045, 1046)
against pyrtcm and RTKLIB.

- Buffer: the five ephemeris frames of the USCL00CHL0 capture and msg1044_2
  repeated 1,000 times: 392 KB, 6,000 messages.
- ``decode_rtcm`` over the buffer from Python. Goal: at most 4 ms; against
  RTKLIB's ``input_rtcm3`` (bench_rtcm's harness, skipped without
  librtklib-dev) and pyrtcm's ``RTCMReader`` (timed on 10 copies and
  reported per message).
- Per message: reading every field of a payload (goal 2 us), keyword
  construction, ``from_*`` and ``encode`` (goal 3 us each).
- In C++ (bench/cpp/bench_rtcm_ephemeris.cpp): the core stream decoder over
  the same buffer. Goal: at most 2 ms.
"""

import pathlib
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_rtcm import report_decode, verdict  # noqa: E402
from timing import FIXTURES_DIR, best_of, native_program  # noqa: E402

CAPTURE = "rtcm3/pygpsdata-NTRIP-USCL00CHL0.log"
QZSS = "rtcm3/vectors-rtcm-rs/msg1044_2.rtcm"
EPHEMERIS_NUMBERS = {1019, 1020, 1041, 1042, 1044, 1045, 1046}
COPIES = 1000
PEER_COPIES = 10
REPEATS = 10


def _field_names(payload):
    names = re.findall(r"[a-z]\w*", type(payload).__text_signature__)
    return [n for n in names if n not in ("negative_zero", "trailing_bits")]


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    capture = (root / CAPTURE).read_bytes()
    one = b"".join(m.to_frame() for m in vd.decode_rtcm(capture) if m.message_number in EPHEMERIS_NUMBERS)
    one += (root / QZSS).read_bytes()
    buffer = one * COPIES
    messages = vd.decode_rtcm(buffer)
    print(f"RTCM ephemeris frames: {len(buffer)} bytes, {len(messages)} messages")

    per_message_us = report_decode(vd, buffer, one, COPIES, PEER_COPIES, 4, 26, messages, REPEATS)

    sample = messages[: len(messages) // COPIES]
    payloads = [getattr(m, m.kind) for m in sample]
    names = [_field_names(p) for p in payloads]
    kwargs = [{n: getattr(p, n) for n in ns} for p, ns in zip(payloads, names)]
    makers = [getattr(vd.RtcmMessage, "from_" + m.kind) for m in sample]
    loops = 200
    count = loops * len(sample)

    def read_fields():
        for _ in range(loops):
            for p, ns in zip(payloads, names):
                for n in ns:
                    getattr(p, n)

    def construct():
        for _ in range(loops):
            for p, kw in zip(payloads, kwargs):
                type(p)(**kw)

    def wrap():
        for _ in range(loops):
            for make, p in zip(makers, payloads):
                make(p)

    def encode():
        for _ in range(loops):
            for m in sample:
                m.encode()

    for label, fn, goal in [("read every field", read_fields, 2), ("keyword construction", construct, 3),
                            ("from_*", wrap, 3), ("encode", encode, 3)]:
        us = best_of(fn, REPEATS) * 1e6 / count
        print(f"{label:<26}{us:>10.3f} us/message  {verdict(us, goal, 'us')}")

    program = native_program("rtcm_ephemeris")
    if not program.exists():
        print(f"bench_rtcm_ephemeris: {program} not built, C++ rates skipped")
        return
    with tempfile.NamedTemporaryFile(suffix=".rtcm3") as f:
        f.write(buffer)
        f.flush()
        out = subprocess.run([str(program), f.name, "20"], check=True, capture_output=True, text=True).stdout
    rates = dict(item.split("=") for item in out.split())
    core_ms = float(rates["decode_ms"])
    print(f"C++ stream decode {core_ms:>8.2f} ms for {rates['messages']} messages ({verdict(core_ms, 2)}); "
          f"encode {float(rates['encode_ms']):.2f} ms")


if __name__ == "__main__":
    main()
