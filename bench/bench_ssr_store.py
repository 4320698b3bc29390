"""SSR ingestion into the correction store against RTKLIB and pyrtcm.

- Buffer: the IGS SSR capture pygpsdata-NTRIP-4076.log repeated 4,158 times
  (about 20 MB).
- ``ssr_store_from_rtcm`` over the whole buffer. Goal: at most 0.23 s on one
  core; against RTKLIB's ``input_rtcm3`` fed byte by byte (bench_rtcm's
  harness, skipped without librtklib-dev).
- ``decode_ssr`` + ``SsrCorrectionStore.ingest_ssr`` per message from Python.
  Goal: at least 200x pyrtcm's ``RTCMReader`` per message.
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from bench_rtcm import _pyrtcm_ms, _rtklib_ms  # noqa: E402
from timing import FIXTURES_DIR, best_of  # noqa: E402

CAPTURE = "rtcm3/pygpsdata-NTRIP-4076.log"
COPIES = 4158
PEER_COPIES = 20
WEEK, TOW = 2200, 30270.0


def _bodies(data):
    out, at = [], 0
    while at + 3 <= len(data):
        length = ((data[at + 1] & 0x03) << 8) | data[at + 2]
        out.append(bytes(data[at + 3:at + 3 + length]))
        at += length + 6
    return out


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    one = (root / CAPTURE).read_bytes()
    buffer = one * COPIES
    ingest = vd.ssr_store_from_rtcm(buffer, WEEK, TOW)
    assert ingest.is_complete
    store_s = best_of(lambda: vd.ssr_store_from_rtcm(buffer, WEEK, TOW), 5)
    verdict = "ok" if store_s <= 0.23 else "ABOVE GOAL"
    print(f"IGS SSR capture x{COPIES}: {len(buffer)} bytes")
    print(f"{'ssr_store_from_rtcm':<28}{store_s:>10.3f} s  goal <= 0.23 s: {verdict}")
    rtklib_ms, reason = _rtklib_ms(buffer)
    if rtklib_ms is None:
        print(f"{'RTKLIB input_rtcm3':<28}{'skipped':>10}  ({reason})")
    else:
        print(f"{'RTKLIB input_rtcm3':<28}{rtklib_ms / 1e3:>10.3f} s  ours {rtklib_ms / 1e3 / store_s:.1f}x")

    raw = [b for b in _bodies(one) if b]
    ssr_bodies = []
    for body in raw:
        try:
            vd.decode_ssr(body)
            ssr_bodies.append(body)
        except vd.RtcmParseError:
            pass
    store = vd.SsrCorrectionStore()
    rounds = 200

    def per_message():
        for _ in range(rounds):
            for body in ssr_bodies:
                store.ingest_ssr(vd.decode_ssr(body), WEEK, TOW)

    ours_us = best_of(per_message, 5) * 1e6 / (rounds * len(ssr_bodies))
    print(f"{'decode_ssr + ingest_ssr':<28}{ours_us:>10.2f} us/message")
    peer_ms, reason = _pyrtcm_ms(one * PEER_COPIES)
    if peer_ms is None:
        print(f"{'pyrtcm':<28}{'skipped':>10}  ({reason})")
    else:
        peer_us = peer_ms * 1e3 / (len(raw) * PEER_COPIES)
        ratio = peer_us / ours_us
        print(f"{'pyrtcm RTCMReader':<28}{peer_us:>10.1f} us/message  ours {ratio:.0f}x "
              f"(goal >= 200x: {'ok' if ratio >= 200 else 'BELOW GOAL'})")


if __name__ == "__main__":
    main()
