"""Geoid undulations: batch and scalar lookups and the grid loaders.

1. ``GeoidGrid.undulations_deg`` over a (10**6, 2) array on the WW15MGH.DAC
   grid. Goal: at least 30 M points/s on one core, at least 3x NumPy's
   vectorised bilinear over the same grid and 4x pyproj's vgridshift on the
   same grid as a gtx file.
2. ``egm96_undulation`` from Python. Goal: at most 0.3 us a call.
3. ``GeoidGrid.from_egm96_dac``. Goal: at most 1.5 ms (NumPy decoding the
   same bytes is shown beside it).
4. A global 2.5-minute EGM2008 raster (149 MB) through
   ``from_egm2008_raster``: read in place, one allocation of the samples.
"""

import math
import pathlib
import struct
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of, size  # noqa: E402



def numpy_bilinear(grid, lat, lon):
    """Bilinear interpolation over a south-first 0.25-degree global grid."""
    u = np.clip((lat + 90.0) / 0.25, 0.0, 720.0)
    i0 = np.minimum(np.floor(u).astype(np.intp), 719)
    ty = u - i0
    v = np.mod(lon, 360.0) / 0.25
    fv = np.floor(v)
    j0 = fv.astype(np.intp) % 1440
    j1 = (j0 + 1) % 1440
    tx = v - fv
    a = grid[i0, j0] + tx * (grid[i0, j1] - grid[i0, j0])
    b = grid[i0 + 1, j0] + tx * (grid[i0 + 1, j1] - grid[i0 + 1, j0])
    return a + ty * (b - a)


def gtx_from_dac(dac):
    cm = np.frombuffer(dac, dtype=">i2").reshape(721, 1440)[::-1]
    metres = np.roll(cm / 100.0, 720, axis=1)
    return struct.pack(">ddddii", -90.0, -180.0, 0.25, 0.25, 721, 1440) + metres.astype(">f4").tobytes()


def _batch(vd, dac):
    grid = vd.GeoidGrid.from_egm96_dac(dac)
    rng = np.random.default_rng(1)
    n = size(1_000_000, 1_000)
    points = np.column_stack([rng.uniform(-90, 90, n), rng.uniform(-180, 180, n)])
    ours = best_of(lambda: grid.undulations_deg(points), 7)
    south_first = (np.frombuffer(dac, dtype=">i2").reshape(721, 1440)[::-1] / 100.0).copy()
    lat, lon = points[:, 0].copy(), points[:, 1].copy()
    numpy = best_of(lambda: numpy_bilinear(south_first, lat, lon), 5)
    line = (f"undulations_deg over ({n}, 2) on the DAC grid: {n / ours / 1e6:.1f} M points/s "
            f"({ours / n * 1e9:.1f} ns/point, goal >= 30 M/s); NumPy bilinear {numpy / n * 1e9:.1f} ns/point, "
            f"ratio {numpy / ours:.1f}x (goal >= 3x)")
    try:
        import pyproj
    except ImportError:
        print(line + "; pyproj not installed")
        return
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "egm96_15.gtx"
        path.write_bytes(gtx_from_dac(dac))
        transformer = pyproj.Transformer.from_pipeline(f"+proj=vgridshift +grids={path} +multiplier=1")
        lat_r, lon_r, z = np.radians(lat), np.radians(lon), np.zeros(n)
        proj = best_of(lambda: transformer.transform(lon_r, lat_r, z, radians=True), 3)
    print(line + f"; pyproj vgridshift {proj / n * 1e9:.1f} ns/point, ratio {proj / ours:.1f}x (goal >= 4x)")


def _scalar(vd):
    f = vd.egm96_undulation
    f(0.1, 0.2)
    n = size(200_000, 200)
    per_call = best_of(lambda: [f(0.7, 1.3) for _ in range(n)], 5) / n
    print(f"egm96_undulation from Python: {per_call * 1e6:.3f} us a call (goal <= 0.3 us)")


def _loaders(vd, dac):
    ours = best_of(lambda: vd.GeoidGrid.from_egm96_dac(dac), 20)
    numpy = best_of(lambda: np.frombuffer(dac, dtype=">i2").reshape(721, 1440)[::-1] / 100.0, 20)
    print(f"from_egm96_dac: {ours * 1e3:.2f} ms (goal <= 1.5 ms); NumPy decode {numpy * 1e3:.2f} ms")

    spacing = vd.Egm2008GridSpacing.TWO_POINT_FIVE_MINUTE
    rows, columns = spacing.global_dimensions
    row = np.linspace(-50.0, 50.0, columns).astype("<f4").tobytes()
    marker = struct.pack("<I", 4 * columns)
    raster = (marker + row + marker) * rows
    seconds = best_of(lambda: vd.GeoidGrid.from_egm2008_raster(raster, spacing), 3)
    print(f"from_egm2008_raster, global 2.5-minute ({len(raster) / 1e6:.0f} MB in, "
          f"{rows * columns * 8 / 1e6:.0f} MB of samples): {seconds * 1e3:.0f} ms, "
          f"{len(raster) / seconds / 1e9:.2f} GB/s")


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / "geoid" / "WW15MGH.DAC"
    if not path.exists():
        print("bench_geoid: fixtures not found, skipped")
        return
    dac = path.read_bytes()
    _batch(vd, dac)
    _scalar(vd)
    _loaders(vd, dac)


if __name__ == "__main__":
    main()
