"""SBAS block decoding against cssrlib.

- From Python: ``decode_sbas_block`` on every block of the GEO 131 log
  (geo131_2086_2_23_55_4200.txt, 4200 framed blocks), best of a few passes,
  against cssrlib's ``sbasDec.decode_cssr`` on the same bytes in the same run
  (it also applies the corrections to its own state). The ratio is cssrlib's
  time per block over ours (target: at least 20).
- In C++: ``veldrian_bench_sbas`` (bench/cpp/bench_sbas.cpp) decodes and
  encodes the same blocks; one decode, CRC and layout, should take at most
  1 us. It also reads the log written as RTKLIB-format lines (goal: at most
  6.5 ms) and as EMS lines (at most 8.6 ms), and ingests every block into a
  correction store.
- From Python: ``parse_sbas_rtklib_log`` and ``parse_sbas_ems_log`` over the
  same two texts with the ``SbasLog`` blocks read out (at most twice the C++
  goals), and a Python loop that decodes every log block and ingests it
  (at most 25 ms, and at least 20 times faster than a loop of cssrlib's
  ``decode_cssr`` over the same blocks).

- In C++: ``veldrian_bench_sbas_source`` (bench/cpp/bench_sbas_source.cpp)
  times ``position_clock_at_j2000_s`` of the SBAS-corrected source against
  the broadcast store's own call over the same satellites and epochs (goal:
  at most twice), and ``SbasErrorModel::from_store`` and
  ``sbas_protection_levels`` with 10 rows (goal: at most 50 us each), with
  the broadcast file rinex-nav/sugl0010.20n.

A peer that does not import is reported as skipped. The fixtures are looked
up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import subprocess

from timing import FIXTURES_DIR, best_of, native_program

LOG = "sbas/geo131_2086_2_23_55_4200.txt"


def _cssrlib():
    try:
        from cssrlib.sbas import sbasDec

        return sbasDec, None
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        return None, f"{type(exc).__name__}: {exc}"


def _peer_decode_all(sbas_dec, blocks):
    """One pass of cssrlib's decoder, fresh each pass, over every block."""

    def run():
        dec = sbas_dec()
        dec.monlevel = 0
        for b in blocks:
            try:
                dec.decode_cssr(b, 0)
            except Exception:  # noqa: BLE001 - the peer's own state faults do not stop the run
                pass

    return run


def _python_side(vd, path):
    blocks = [bytes.fromhex(line.split()[2]) for line in path.read_text().splitlines() if line.strip()]
    form = vd.SbasWireForm.FRAMED250
    decode = vd.decode_sbas_block

    def ours():
        for b in blocks:
            decode(b, form)

    ours_s = best_of(ours, 10) / len(blocks)
    print(f"{'SBAS decode / block':<28}{'ours (us)':>10}{'cssrlib (us)':>14}{'ratio':>8}{'target':>8}")
    sbas_dec, reason = _cssrlib()
    if sbas_dec is None:
        print(f"{'decode_sbas_block':<28}{ours_s * 1e6:>10.2f}{'skipped':>14}   ({reason})")
        return

    theirs_s = best_of(_peer_decode_all(sbas_dec, blocks), 3) / len(blocks)
    ratio = theirs_s / ours_s
    verdict = "ok" if ratio >= 20 else "BELOW TARGET"
    print(f"{'decode_sbas_block':<28}{ours_s * 1e6:>10.2f}{theirs_s * 1e6:>14.2f}{ratio:>8.1f}{'20':>8}  {verdict}")


def _log_texts(path):
    import datetime

    rows = [line.split() for line in path.read_text().splitlines() if line.strip()]
    epoch = datetime.datetime(1980, 1, 6)
    rtklib, ems = [], []
    for w, t, h in rows:
        kind = int(h[2:4], 16) >> 2
        rtklib.append(f"{w} {t} 131 {kind}: {h}")
        when = epoch + datetime.timedelta(weeks=int(w), seconds=int(t))
        ems.append(f"131 {when:%y %m %d %H %M %S} {kind} {h}")
    return "\n".join(rtklib) + "\n", "\n".join(ems) + "\n", [bytes.fromhex(r[2]) for r in rows]


def _python_logs_and_store(vd, path):
    rtklib, ems, raw = _log_texts(path)
    print(f"{'SBAS logs and store':<28}{'ours (ms)':>10}{'goal (ms)':>11}")
    for name, reader, text, goal in (
        ("parse_sbas_rtklib_log", vd.parse_sbas_rtklib_log, rtklib, 13.0),
        ("parse_sbas_ems_log", vd.parse_sbas_ems_log, ems, 17.2),
    ):
        ms = best_of(lambda reader=reader, text=text: reader(text).blocks, 10) * 1e3
        print(f"{name:<28}{ms:>10.2f}{goal:>11.1f}  {'ok' if ms <= goal else 'ABOVE GOAL'}")
    blocks = vd.parse_sbas_rtklib_log(rtklib).blocks

    def ingest_all():
        store = vd.SbasCorrectionStore()
        for b in blocks:
            store.ingest(b.decode(), "S31", b.week, b.tow_s)

    ours_ms = best_of(ingest_all, 10) * 1e3
    sbas_dec, reason = _cssrlib()
    if sbas_dec is None:
        print(f"{'decode + ingest loop':<28}{ours_ms:>10.2f}{25.0:>11.1f}  cssrlib skipped ({reason})")
        return

    theirs_ms = best_of(_peer_decode_all(sbas_dec, raw), 3) * 1e3
    ratio = theirs_ms / ours_ms
    verdict = "ok" if ours_ms <= 25.0 and ratio >= 20 else "BELOW TARGET"
    print(f"{'decode + ingest loop':<28}{ours_ms:>10.2f}{25.0:>11.1f}  cssrlib {theirs_ms:.1f} ms, "
          f"ratio {ratio:.1f} (target 20)  {verdict}")


def _cpp_side(path):
    program = native_program("sbas")
    if not program.exists():
        print(f"bench_sbas: {program} not built, C++ rates skipped")
        return
    out = subprocess.run([str(program), str(path)], check=True, capture_output=True, text=True).stdout
    rates = dict(item.split("=") for item in out.split())
    ns = float(rates["decode_ns"])
    verdict = "ok" if ns <= 1000.0 else "ABOVE GOAL"
    print(f"C++ SBAS decode (CRC + layout) {ns:>8.1f} ns/block  (goal <= 1000 ns: {verdict})")
    print(f"C++ SBAS encode (layout + CRC) {float(rates['encode_ns']):>8.1f} ns/block")
    for key, label, goal in (("rtklib_ms", "RTKLIB-format log read", 6.5), ("ems_ms", "EMS log read", 8.6)):
        ms = float(rates[key])
        print(f"C++ SBAS {label:<22} {ms:>8.2f} ms  (goal <= {goal} ms: {'ok' if ms <= goal else 'ABOVE GOAL'})")
    print(f"C++ SBAS ingest of every block {float(rates['ingest_ms']):>8.2f} ms")


def _source_side(path):
    program = native_program("sbas").with_name("veldrian_bench_sbas_source")
    if not program.exists():
        print(f"bench_sbas: {program} not built, corrected-source rates skipped")
        return
    nav = path.parents[1] / "rinex-nav" / "sugl0010.20n"
    out = subprocess.run([str(program), str(path), str(nav)], check=True, capture_output=True, text=True).stdout
    rates = dict(item.split("=") for item in out.split())
    broadcast, corrected = float(rates["broadcast_ns"]), float(rates["corrected_ns"])
    ratio = corrected / broadcast
    print(f"C++ position_clock: broadcast {broadcast:.1f} ns, SBAS-corrected {corrected:.1f} ns, "
          f"ratio {ratio:.2f} (goal <= 2: {'ok' if ratio <= 2.0 else 'ABOVE GOAL'})")
    for key, label in (("from_store_us", "SbasErrorModel::from_store"), ("levels_us", "sbas_protection_levels")):
        us = float(rates[key])
        print(f"C++ {label:<27} 10 rows {us:>7.2f} us  (goal <= 50 us: {'ok' if us <= 50.0 else 'ABOVE GOAL'})")


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / LOG
    _python_side(vd, path)
    _python_logs_and_store(vd, path)
    _cpp_side(path)
    _source_side(path)


if __name__ == "__main__":
    main()
