"""SSR correction streams against pyrtcm and RTKLIB.

- Buffer: the IGS SSR capture pygpsdata-NTRIP-4076.log (11 frames: combined
  orbit and clock, VTEC, code biases) repeated 600 times: 2.89 MB, 6,600
  messages.
- From Python: ``SsrStreamAssembler.push`` in 1,000-byte chunks, and
  ``decode_rtcm`` over the whole buffer. Goal: each at most 33 ms; against
  RTKLIB's ``input_rtcm3`` fed byte by byte (bench_rtcm's harness, skipped
  without librtklib-dev) and pyrtcm's ``RTCMReader`` (timed on 20 copies,
  reported per message).
- From Python: ``RtcmSsrVtecMessage.evaluate`` on the capture's degree-12
  model. Goal: at most 3 us per call. No peer evaluates SSR VTEC.
- In C++ (bench/cpp/bench_rtcm_ssr.cpp): the core stream decoder and the
  assembler over the same buffer (goal: at most 16 ms) and the evaluation
  (goal: at most 1 us per call).
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_rtcm import _pyrtcm_ms, _rtklib_ms  # noqa: E402
from timing import FIXTURES_DIR, best_of, native_rates  # noqa: E402

CAPTURE = "rtcm3/pygpsdata-NTRIP-4076.log"
COPIES = 600
PEER_COPIES = 20
REPEATS = 10
CHUNK = 1000
CALLS = 20000
RECEIVER = (-2703115.0, -4291767.0, 3854247.0)
SATELLITE = (-12e6, -20e6, 12e6)


def _verdict(value, goal, unit="ms"):
    return f"goal <= {goal} {unit}: {'ok' if value <= goal else 'ABOVE GOAL'}"


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    one = (root / CAPTURE).read_bytes()
    buffer = one * COPIES
    chunks = [buffer[at:at + CHUNK] for at in range(0, len(buffer), CHUNK)]
    messages = vd.decode_rtcm(buffer)
    print(f"IGS SSR capture x{COPIES}: {len(buffer)} bytes, {len(messages)} messages")

    def push_all():
        assembler = vd.SsrStreamAssembler()
        return sum(len(assembler.push(chunk)) for chunk in chunks)

    assert push_all() == len(messages)
    push_ms = best_of(push_all, REPEATS) * 1e3
    decode_ms = best_of(lambda: vd.decode_rtcm(buffer), REPEATS) * 1e3
    per_message_us = decode_ms * 1e3 / len(messages)
    print(f"{'push, 1000-byte chunks':<26}{push_ms:>10.2f} ms  {_verdict(push_ms, 33)}")
    print(f"{'decode_rtcm (ours)':<26}{decode_ms:>10.2f} ms {per_message_us:>8.3f} us/message  "
          f"{_verdict(decode_ms, 33)}")
    rtklib_ms, reason = _rtklib_ms(buffer)
    if rtklib_ms is None:
        print(f"{'RTKLIB input_rtcm3':<26}{'skipped':>10}  ({reason})")
    else:
        print(f"{'RTKLIB input_rtcm3':<26}{rtklib_ms:>10.2f} ms  ours {rtklib_ms / decode_ms:.1f}x "
              f"(push {rtklib_ms / push_ms:.1f}x)")
    peer_ms, reason = _pyrtcm_ms(one * PEER_COPIES)
    if peer_ms is None:
        print(f"{'pyrtcm':<26}{'skipped':>10}  ({reason})")
    else:
        peer_us = peer_ms * 1e3 / (11 * PEER_COPIES)
        print(f"{'pyrtcm':<26}{peer_us:>10.1f} us/message  ours {peer_us / per_message_us:.0f}x faster")

    vtec = next(m.ssr_vtec for m in messages if m.kind == "ssr_vtec")

    def evaluate_many():
        for _ in range(CALLS):
            vtec.evaluate(RECEIVER, SATELLITE, 3600.0, 1227.6e6)

    evaluate_us = best_of(evaluate_many, 5) * 1e6 / CALLS
    print(f"{'evaluate (degree 12)':<26}{evaluate_us:>10.3f} us  {_verdict(evaluate_us, 3, 'us')}")

    rates = native_rates("rtcm_ssr", buffer, 20)
    if rates is None:
        return
    stream_ms, core_push_ms = float(rates["stream_ms"]), float(rates["push_ms"])
    evaluate_core_us = float(rates["evaluate_us"])
    print(f"C++ stream decode {stream_ms:>8.2f} ms, push {core_push_ms:.2f} ms for {rates['messages']} messages "
          f"({_verdict(max(stream_ms, core_push_ms), 16)}); evaluate {evaluate_core_us:.3f} us "
          f"({_verdict(evaluate_core_us, 1, 'us')})")


if __name__ == "__main__":
    main()
