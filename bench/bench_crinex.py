"""Throughput of the Compact RINEX decoder and encoder.

Two streams are decoded: the 1 Hz, 15-minute GRAS stream (Compact RINEX 3,
gunzipped once with Python's gzip) and the daily 30 s york0440.15d stream
(Compact RINEX 1). Each is decoded by ``decode_crinex`` and by the peer
``hatanaka.crx2rnx`` on the same text; the decoded GRAS text is then encoded by
``encode_crinex`` and by ``hatanaka.rnx2crx``. The peer runs the reference C
programs (CRX2RNX and RNX2CRX) as subprocesses, so its figures include process
start-up and the pipe transfer, as its users pay them. Every figure is the
best of a few runs in the same process; rates are MB/s of RINEX text (the
decoded text for both directions), the ratio is peer time over ours (how many
times faster ours is). The goal is a ratio of at least 2 for each line. A peer
that does not import is reported as skipped.

The fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import gzip
import time

from timing import FIXTURES_DIR

REPEATS = 3
GOAL = 2.0


def _fixtures():
    return FIXTURES_DIR


def _best(call):
    best = None
    result = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        result = call()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def _row(name, rinex_bytes, ours_s, peer_s):
    mb = rinex_bytes / 1e6
    peer = "skipped" if peer_s is None else f"{mb / peer_s:>10.1f}"
    ratio = "" if peer_s is None else f"{peer_s / ours_s:>8.2f}"
    verdict = "" if peer_s is None else ("  ok" if peer_s / ours_s >= GOAL else "  below goal")
    print(f"{name:<30}{mb:>9.2f}{mb / ours_s:>11.1f}{peer:>12}{ratio}{verdict}")


def main():
    from veldrian import _veldrian as vd

    try:
        import hatanaka
    except ImportError:
        hatanaka = None

    base = _fixtures() / "crinex"
    gras_path = base / "GRAS00FRA_R_20223151700_15M_01S_MO.crx.gz"
    york_path = base / "york0440.15d"
    if not gras_path.exists() or not york_path.exists():
        print("bench_crinex: fixtures not found, skipped")
        return
    gras = gzip.decompress(gras_path.read_bytes()).decode()
    york = york_path.read_text()

    print(f"{'Compact RINEX':<30}{'RNX (MB)':>9}{'ours MB/s':>11}{'peer MB/s':>12}{'ratio':>8}")
    decoded_gras = None
    for name, text in (("decode_crinex GRAS (CRX 3)", gras), ("decode_crinex york (CRX 1)", york)):
        ours_s, decoded = _best(lambda: vd.decode_crinex(text))
        peer_s = None
        if hatanaka is not None:
            raw = text.encode()
            peer_s, peer_out = _best(lambda: hatanaka.crx2rnx(raw))
            if peer_out.decode() != decoded:
                print(f"  note: {name} differs from the peer's text (the peer writes '.875' for 0.875)")
        _row(name, len(decoded.encode()), ours_s, peer_s)
        if decoded_gras is None:
            decoded_gras = decoded

    ours_s, _ = _best(lambda: vd.encode_crinex(decoded_gras))
    peer_s = None
    if hatanaka is not None:
        raw = decoded_gras.encode()
        peer_s, _ = _best(lambda: hatanaka.rnx2crx(raw))
    _row("encode_crinex GRAS", len(decoded_gras.encode()), ours_s, peer_s)


if __name__ == "__main__":
    main()
