"""Lenient navigation reading and navigation writing.

- ``parse_rinex_nav_lenient`` on the files of bench_rinex_nav.py, against
  the strict ``parse_rinex_nav_records`` and ``georinex.load`` of the same
  file in the same run (targets: at least 100 MB/s, and 20 times georinex on
  the RINEX 2 file, 100 times on the mixed RINEX 3 file).
- ``encode_rinex_nav`` of the records of a daily file: MB/s of output text
  (target: at least 50 MB/s). No peer on PyPI writes navigation files, so
  the writer's figures are absolute rates.
- In the core, through ``veldrian_bench_rinex_nav_write`` (beside the staged
  package, or VELDRIAN_BENCH_RINEX_NAV_WRITE): reading and writing back an
  unchanged file, restatement checks included, against the read alone
  (target: at most 3 times), and the rate of formatting every entry afresh.

Every figure is the best of a few runs. The fixtures are looked up under
VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import subprocess
import warnings

from timing import FIXTURES_DIR, best_of, native_program

LENIENT_CASES = [
    ("rinex-nav/brdc1820.10n", 20),
    ("rinex-nav/BRDM00DLR_S_20230730000_01D_MN.rnx", 100),
]
WRITE_FILES = ["rinex-nav/brdc1820.10n", "rinex-nav/BRDM00DLR_S_20230730000_01D_MN.rnx", "rinex-nav/brdc3050.12g"]
OURS_REPEATS = 20
PEER_REPEATS = 3


def _georinex():
    try:
        import georinex

        return georinex, None
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        return None, f"{type(exc).__name__}: {exc}"


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    georinex, reason = _georinex()
    print(f"{'RINEX NAV lenient read':<44}{'MB':>7}{'MB/s':>8}{'strict MB/s':>13}{'georinex s':>12}{'ratio':>8}{'target':>8}")
    for name, target in LENIENT_CASES:
        path = root / name
        if not path.exists():
            print(f"  {name}: not found, skipped")
            continue
        text = path.read_text(encoding="ascii", errors="replace")
        size = len(text.encode())
        ours = best_of(lambda: vd.parse_rinex_nav_lenient(text).records, OURS_REPEATS)
        strict = best_of(lambda: vd.parse_rinex_nav_records(text), OURS_REPEATS)
        peer_s = None
        note = ""
        if georinex is None:
            note = f"georinex skipped (import failed: {reason})"
        else:
            try:
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    peer_s = best_of(lambda: georinex.load(path), PEER_REPEATS)
            except Exception as exc:  # noqa: BLE001 - a failing peer is reported, not fatal
                note = f"georinex skipped (read failed: {type(exc).__name__}: {exc})"
        peer_text = f"{peer_s:>12.4f}{peer_s / ours:>8.1f}" if peer_s else f"{'-':>12}{'-':>8}"
        print(f"{path.name:<44}{size / 1e6:>7.3f}{size / ours / 1e6:>8.1f}{size / strict / 1e6:>13.1f}"
              f"{peer_text}{'>=' + str(target) + 'x':>8}")
        if note:
            print(f"  {note}")

    print(f"{'encode_rinex_nav':<44}{'records':>8}{'out MB':>8}{'MB/s':>8}{'target':>8}")
    for name in WRITE_FILES[:2]:
        path = root / name
        if not path.exists():
            continue
        records = vd.parse_rinex_nav_records(path.read_text(encoding="ascii", errors="replace"))
        out = vd.encode_rinex_nav(records)
        took = best_of(lambda: vd.encode_rinex_nav(records), OURS_REPEATS)
        size = len(out.encode())
        print(f"{path.name:<44}{len(records):>8}{size / 1e6:>8.3f}{size / took / 1e6:>8.1f}{'>=50':>8}")

    program = native_program("rinex_nav_write")
    if not program.exists():
        print(f"  core write-back figures skipped: {program} not built")
        return
    print(f"{'core write-back':<44}{'read s':>9}{'r+w s':>9}{'ratio':>7}{'target':>8}{'format MB/s':>13}")
    for name in WRITE_FILES:
        path = root / name
        if not path.exists():
            continue
        done = subprocess.run([str(program), str(path), str(OURS_REPEATS)], check=True, capture_output=True, text=True)
        fields = dict(item.split("=", 1) for item in done.stdout.split())
        read_s = float(fields["read_s"])
        trip_s = float(fields["round_trip_s"])
        fmt = int(fields["format_bytes"]) / float(fields["format_s"]) / 1e6
        exact = "" if fields["exact"] == "1" else "  (not byte-exact)"
        print(f"{path.name:<44}{read_s:>9.5f}{trip_s:>9.5f}{trip_s / read_s:>7.2f}{'<=3x':>8}{fmt:>13.1f}{exact}")


if __name__ == "__main__":
    main()
