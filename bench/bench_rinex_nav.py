"""Throughput of navigation file reading against georinex.

Every reading figure is the best of a few runs of one call on the whole text,
Python objects of the result included:

- ``parse_rinex_nav_records`` on the IGS merged GPS file brdc1820.10n and on
  the merged multi-GNSS file BRDM00DLR_S_20230730000_01D_MN.rnx, and
  ``parse_rinex_glonass_records`` on the IGS GLONASS file brdc3050.12g. The
  rate is MB/s of navigation text (target: at least 100 MB/s).
- ``georinex.load`` on the same files, read from their paths, in the same
  run. The ratio is georinex's time over ours (targets: 20 times for the two
  RINEX 2 files, 100 times for the mixed RINEX 3 file). A peer that does not
  import, or fails to read a file, is reported as skipped.

The fixtures are looked up under VELDRIAN_FIXTURES (default
../shared/fixtures).
"""

import warnings

from timing import FIXTURES_DIR, best_of

CASES = [
    # file, our function, target ratio over georinex
    ("rinex-nav/brdc1820.10n", "parse_rinex_nav_records", 20),
    ("rinex-nav/brdc3050.12g", "parse_rinex_glonass_records", 20),
    ("rinex-nav/BRDM00DLR_S_20230730000_01D_MN.rnx", "parse_rinex_nav_records", 100),
]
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
    print(f"{'RINEX NAV read':<44}{'MB':>7}{'ours s':>10}{'MB/s':>8}{'georinex s':>12}{'ratio':>8}{'target':>8}")
    for name, function, target in CASES:
        path = root / name
        if not path.exists():
            print(f"  {name}: not found, skipped")
            continue
        text = path.read_text(encoding="ascii", errors="replace")
        read = getattr(vd, function)
        count = len(read(text))
        ours = best_of(lambda: read(text), OURS_REPEATS)
        size = len(text.encode())
        label = f"{path.name} ({count} rec)"
        peer_s = None
        note = ""
        if georinex is None:
            note = f"georinex skipped (import failed: {reason})"
        else:
            try:
                with warnings.catch_warnings():
                    # The peer's xarray calls warn about future defaults on every record.
                    warnings.simplefilter("ignore")
                    peer_s = best_of(lambda: georinex.load(path), PEER_REPEATS)
            except Exception as exc:  # noqa: BLE001 - a failing peer is reported, not fatal
                note = f"georinex skipped (read failed: {type(exc).__name__}: {exc})"
        peer_text = f"{peer_s:>12.4f}{peer_s / ours:>8.1f}" if peer_s else f"{'-':>12}{'-':>8}"
        print(f"{label:<44}{size / 1e6:>7.3f}{ours:>10.5f}{size / ours / 1e6:>8.1f}{peer_text}{'>=' + str(target) + 'x':>8}")
        if note:
            print(f"  {note}")


if __name__ == "__main__":
    main()
