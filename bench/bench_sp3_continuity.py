"""Rates of the SP3 continuity check and of window node selection.

No peer checks SP3 continuity, so the figures are absolute, on one core:

- ``Sp3.check_continuity()`` with its defaults (speed gate and hold-out
  residual) on the COD0MGX final orbit of 2023 day 50 (five-minute epochs,
  multi-GNSS), best of a few runs; target under 50 ms.
- ``Sp3InterpolationNodes.selected_nodes`` for one-hour windows of a generated
  day of 30-second epochs (2880 nodes per satellite), the mean over the
  windows of the day; target under 1 ms per window.

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import gzip
import math
import time

from timing import FIXTURES_DIR, best_of

FIXTURE = "sp3/COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz"
REPEATS = 5


def _day_of_30s(sats=("G01", "G02")):
    lines = [
        "#dP2024  1  1  0  0  0.00000000    2880 ORBIT IGS20 FIT  TST",
        "## 2295  86400.00000000    30.00000000 60310 0.0000000000000",
        f"+  {len(sats):3d}   " + "".join(sats),
        "++       " + "  6" * len(sats),
        "%c G  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000",
        "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
        "%i    0    0    0    0      0      0      0      0         0",
        "%i    0    0    0    0      0      0      0      0         0",
    ]
    for k in range(2880):
        s = 30 * k
        lines.append(f"*  2024  1  1 {s // 3600:2d} {s // 60 % 60:2d} {s % 60:11.8f}")
        for i, sat in enumerate(sats):
            a = 1.4e-4 * s + i
            lines.append(f"P{sat}{26600 * math.cos(a):14.6f}{26600 * math.sin(a):14.6f}{1000 * math.sin(a / 2):14.6f}"
                         f"{10.0:14.6f}")
    lines.append("EOF")
    return ("\n".join(lines) + "\n").encode()


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    path = root / FIXTURE
    print(f"{'SP3 continuity':<34}{'best ms':>10}{'target':>10}")
    if path.exists():
        product = vd.load_sp3(gzip.decompress(path.read_bytes()))
        seconds = best_of(product.check_continuity, REPEATS)
        print(f"{'check_continuity (COD0MGX day)':<34}{seconds * 1e3:>10.2f}{'<50':>10}")
    else:
        print(f"  {path} not found, check_continuity skipped")

    day = vd.load_sp3(_day_of_30s())
    nodes = vd.Sp3InterpolationNodes.for_sp3(day)
    axis = list(day.epochs_j2000_seconds)
    windows = [(axis[0] + 3600.0 * h, axis[0] + 3600.0 * (h + 1)) for h in range(24)]
    start = time.perf_counter()
    for w in windows:
        nodes.selected_nodes("G01", *w)
    per_window = (time.perf_counter() - start) / len(windows)
    print(f"{'selected_nodes (1 h of a 30 s day)':<34}{per_window * 1e3:>10.3f}{'<1':>10}")


if __name__ == "__main__":
    main()
