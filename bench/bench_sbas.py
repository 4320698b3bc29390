"""SBAS block decoding against cssrlib.

- From Python: ``decode_sbas_block`` on every block of the GEO 131 log
  (geo131_2086_2_23_55_4200.txt, 4200 framed blocks), best of a few passes,
  against cssrlib's ``sbasDec.decode_cssr`` on the same bytes in the same run
  (it also applies the corrections to its own state). The ratio is cssrlib's
  time per block over ours (target: at least 20).
- In C++: ``veldrian_bench_sbas`` (bench/cpp/bench_sbas.cpp) decodes and
  encodes the same blocks; one decode, CRC and layout, should take at most
  1 us.

A peer that does not import is reported as skipped. The fixtures are looked
up under VELDRIAN_FIXTURES (default /work/shared/fixtures).
"""

import os
import pathlib
import subprocess

from timing import best_of

LOG = "sbas/geo131_2086_2_23_55_4200.txt"


def _cssrlib():
    try:
        from cssrlib.sbas import sbasDec

        return sbasDec, None
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        return None, f"{type(exc).__name__}: {exc}"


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

    def theirs():
        dec = sbas_dec()
        dec.monlevel = 0
        for b in blocks:
            try:
                dec.decode_cssr(b, 0)
            except Exception:  # noqa: BLE001 - the peer's own state faults do not stop the run
                pass

    theirs_s = best_of(theirs, 3) / len(blocks)
    ratio = theirs_s / ours_s
    verdict = "ok" if ratio >= 20 else "BELOW TARGET"
    print(f"{'decode_sbas_block':<28}{ours_s * 1e6:>10.2f}{theirs_s * 1e6:>14.2f}{ratio:>8.1f}{'20':>8}  {verdict}")


def _find_program():
    explicit = os.environ.get("VELDRIAN_BENCH_SBAS")
    if explicit:
        return pathlib.Path(explicit)
    import veldrian

    return pathlib.Path(veldrian.__file__).resolve().parents[2] / "veldrian_bench_sbas"


def _cpp_side(path):
    program = _find_program()
    if not program.exists():
        print(f"bench_sbas: {program} not built, C++ rates skipped")
        return
    out = subprocess.run([str(program), str(path)], check=True, capture_output=True, text=True).stdout
    rates = dict(item.split("=") for item in out.split())
    ns = float(rates["decode_ns"])
    verdict = "ok" if ns <= 1000.0 else "ABOVE GOAL"
    print(f"C++ SBAS decode (CRC + layout) {ns:>8.1f} ns/block  (goal <= 1000 ns: {verdict})")
    print(f"C++ SBAS encode (layout + CRC) {float(rates['encode_ns']):>8.1f} ns/block")


def main():
    from veldrian import _veldrian as vd

    path = pathlib.Path(os.environ.get("VELDRIAN_FIXTURES", "/work/shared/fixtures")) / LOG
    _python_side(vd, path)
    _cpp_side(path)


if __name__ == "__main__":
    main()
