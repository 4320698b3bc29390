"""Product selection and emission-epoch media batches (absolute rates).

No PyPI package selects products under a staleness cap or forms emission
media batches, so these are absolute figures against their goals.

1. ``select_sp3`` over seven daily SP3 products (real files of different
   days, 96 to 288 epochs), requested after all of them so that both passes
   run. Goal: at most 20 us per call.
2. ``Sp3Selection.position_at_j2000_seconds`` against ``Sp3.interpolate``
   with a one-element array, one satellite at one epoch. Goal: within 10 %.
3. ``emission_media_batch_at_j2000_s`` over 32 satellites x 96 epochs of the
   IGS final orbit of 2010-07-01: without media (goal at most 2 us per row),
   with Niell troposphere, and with Niell plus an IONEX grid (reported).
"""

import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of  # noqa: E402

RX = [4075580.4, 931853.9, 4801568.2]
DAILY = [
    "igs15904.sp3",
    "igs15905.sp3",
    "COD0MGXFIN_20181260000_01D_05M_ORB.SP3",
    "COD0MGXFIN_20211180000_01D_05M_ORB.SP3",
    "COD0OPSRAP_20230730000_01D_05M_ORB.SP3",
    "GFZ0MGXRAP_20201380000_01D_05M_ORB.SP3",
    "grg21553.sp3",
]


def _selection(vd):
    products = [vd.load_sp3(FIXTURES_DIR / "sp3" / name) for name in DAILY]
    latest = max(float(p.epochs_j2000_seconds[-1]) for p in products)
    t = latest + 600.0
    policy = vd.StalenessPolicy.days(3)
    n = 2000
    per_call = best_of(lambda: [vd.select_sp3(products, t, policy) for _ in range(n)], 5) / n * 1e6
    print(f"select_sp3 over {len(products)} daily products: {per_call:.2f} us per call (goal <= 20 us)")

    day = products[0]
    sel = vd.select_sp3([day], float(day.epochs_j2000_seconds[10]))
    q = float(day.epochs_j2000_seconds[10]) + 321.0
    arr = np.array([q])
    m = 20000
    mine = best_of(lambda: [sel.position_at_j2000_seconds("G05", q) for _ in range(m)], 5) / m
    peer = best_of(lambda: [day.interpolate("G05", arr) for _ in range(m)], 5) / m
    print(f"Sp3Selection.position_at_j2000_seconds: {mine * 1e6:.2f} us, Sp3.interpolate (one epoch): "
          f"{peer * 1e6:.2f} us, ratio {mine / peer:.2f} (goal <= 1.10)")


def _emission(vd):
    product = vd.load_sp3(FIXTURES_DIR / "sp3" / "igs15904.sp3")
    grid = vd.load_ionex(FIXTURES_DIR / "ionex" / "igrg3380.10i")
    g = grid.tec_grid_samples()
    july = vd.Ionex.from_samples(vd.TecGridSamples(
        map_epochs_j2000_s=np.array(g.map_epochs_j2000_s, dtype=np.int64) - 156 * 86400,
        lat_nodes_deg=g.lat_nodes_deg, lon_nodes_deg=g.lon_nodes_deg, dlat_deg=g.dlat_deg, dlon_deg=g.dlon_deg,
        shell_height_km=g.shell_height_km, base_radius_km=g.base_radius_km, exponent=g.exponent,
        tec_maps=g.tec_maps, tec_valid=g.tec_valid, header=g.header))
    epochs = product.epochs_j2000_seconds
    first, last = float(epochs[0]), float(epochs[-1])
    grid_t = first + (np.arange(96) + 0.5) * (last - first) / 96
    sats = list(product.satellites)
    ids = [s for s in sats for _ in grid_t]
    ts = np.tile(grid_t, len(sats))
    n = len(ids)
    for label, kw, goal in (
        ("no media", {}, " (goal <= 2 us)"),
        ("Niell troposphere", {"troposphere": True}, ""),
        ("Niell + IONEX grid", {"troposphere": True, "ionex": july}, ""),
    ):
        seconds = best_of(lambda: vd.emission_media_batch_at_j2000_s(product, ids, ts, RX, min_elevation_rad=0.0, **kw), 7)
        print(f"emission_media_batch_at_j2000_s {len(sats)} sats x {len(grid_t)} epochs, {label}: "
              f"{seconds / n * 1e6:.3f} us per row{goal}")


def main():
    from veldrian import _veldrian as vd

    if not (FIXTURES_DIR / "sp3" / "igs15904.sp3").exists():
        print("bench_staleness: fixtures not found, skipped")
        return
    _selection(vd)
    _emission(vd)


if __name__ == "__main__":
    main()
