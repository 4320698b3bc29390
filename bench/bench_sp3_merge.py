"""Rates of merge_sp3 and of a merged product's per-window continuity verdict.

- ``merge_sp3`` of the COD0MGX final orbit of 2023 day 50 (five-minute epochs,
  multi-GNSS) with two copies of it moved by a few centimetres and
  nanoseconds (three-way mean consensus on every cell), best of a few runs on
  one core; target under 0.3 s. Shown for parsed products and for reading
  the three files plus the merge.
- the peer: ``gnssanalysis.gn_io.sp3.sp3merge`` on the same three files in the
  same run (it reads and concatenates, nothing more); target: reading plus
  merging at least 20 times faster.
- ``Sp3MergeContinuityReport.verdict`` for one-hour windows of the merged day
  with continuity verification on, the mean over the day's windows; target
  under 5 ms per window.

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import gzip
import pathlib
import tempfile
import time

from timing import FIXTURES_DIR, best_of

FIXTURE = "sp3/COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz"
REPEATS = 5


def moved_copy(text, metres, nanoseconds):
    """Every position record moved along x and its clock shifted; absent
    clocks stay absent."""
    out = []
    for line in text.splitlines():
        if line.startswith("P") and len(line) >= 60:
            x = float(line[4:18]) + metres / 1000.0
            clock = line[46:60]
            if abs(float(clock)) < 999999.0:
                clock = f"{float(clock) + nanoseconds / 1000.0:14.6f}"
            line = line[:4] + f"{x:14.6f}" + line[18:46] + clock + line[60:]
        out.append(line)
    return "\n".join(out) + "\n"


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    path = root / FIXTURE
    if not path.exists():
        print(f"SP3 merge: fixture {FIXTURE} missing, skipped")
        return
    text = gzip.decompress(path.read_bytes()).decode()
    texts = [text, moved_copy(text, 0.02, 2.0), moved_copy(text, -0.03, -3.0)]
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, t in enumerate(texts):
            p = pathlib.Path(tmp) / f"copy{i}.sp3"
            p.write_text(t)
            paths.append(p)
        products = [vd.load_sp3(p) for p in paths]
        options = vd.Sp3MergeOptions(position_tolerance_m=0.5, clock_tolerance_s=1e-8)
        merged, report = vd.merge_sp3(products, options)
        combined = sum(1 for a in report.agreement if a.position_members == 3)
        print(f"SP3 merge: {merged.epoch_count} epochs, {report.agreement_count} cells, {combined} three-way")
        print(f"{'SP3 merge':<40}{'best ms':>10}{'target':>10}")
        merge_s = best_of(lambda: vd.merge_sp3(products, options), REPEATS)
        print(f"{'merge_sp3 (3 parsed products)':<40}{merge_s * 1e3:>10.1f}{'<300':>10}")
        full_s = best_of(lambda: vd.merge_sp3([vd.load_sp3(p) for p in paths], options), REPEATS)
        print(f"{'load_sp3 x3 + merge_sp3':<40}{full_s * 1e3:>10.1f}{'<300':>10}")
        try:
            import warnings

            from gnssanalysis.gn_io import sp3 as ga_sp3

            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                peer_s = best_of(lambda: ga_sp3.sp3merge([str(p) for p in paths]), 3)
            print(f"{'gnssanalysis sp3merge (3 files)':<40}{peer_s * 1e3:>10.1f}")
            print(f"  ours {peer_s / full_s:.1f}x faster reading and merging, {peer_s / merge_s:.1f}x merging "
                  f"(target >= 20x)")
        except Exception as exc:  # the peer is optional
            print(f"  gnssanalysis sp3merge: skipped ({type(exc).__name__}: {exc})")

        verified = vd.Sp3MergeOptions(position_tolerance_m=0.5, clock_tolerance_s=1e-8,
                                      verify_continuity=vd.Sp3ContinuityOptions())
        merged, report = vd.merge_sp3(products, verified)
        continuity = report.continuity
        first = merged.epochs_j2000_seconds[0]
        windows = [(first + 3600.0 * h, first + 3600.0 * (h + 1)) for h in range(24)]
        start = time.perf_counter()
        for a, b in windows:
            continuity.verdict(a, b)
        per_window = (time.perf_counter() - start) / len(windows)
        print(f"{'continuity verdict (1 h window, mean)':<40}{per_window * 1e3:>10.3f}{'<5':>10}")


if __name__ == "__main__":
    main()
