"""DTED terrain: reading a tile, single lookups and batches from Python.

Peer: the ``dted`` package (loading the fixture into memory, and its
``get_elevation``). Goals: ``DtedTile.from_path`` at most 2 ms,
``DtedTile.height_m`` at most 0.5 us a call, and ``DtedTerrain.height_batch``
over one cached tile at least 25 M points/s. Best of several runs each.
"""

import pathlib
import shutil
import tempfile

import numpy as np

from timing import FIXTURES_DIR, best_of

FIXTURE = FIXTURES_DIR / "dted" / "n00_e006_3arc_v2.dt1"
CALLS = 100_000
POINTS = 1_000_000


def main():
    from veldrian import _veldrian as vd

    load = best_of(lambda: vd.DtedTile.from_path(FIXTURE), 20)
    tile = vd.DtedTile.from_path(FIXTURE)
    rng = np.random.default_rng(97)
    lats = rng.uniform(0.0, 0.05, CALLS).tolist()
    lons = rng.uniform(6.0, 6.3, CALLS).tolist()
    height = tile.height_m

    def singles():
        for la, lo in zip(lats, lons):
            height(la, lo)

    single = best_of(singles, 3) / CALLS
    with tempfile.TemporaryDirectory() as root:
        shutil.copy(FIXTURE, pathlib.Path(root) / "n00_e006_1arc_v3.dt2")
        terrain = vd.DtedTerrain(root)
        points = np.column_stack([rng.uniform(6.0, 6.3, POINTS), rng.uniform(0.0, 0.05, POINTS)])
        terrain.height_batch_with_validity(points[:10])
        batch = best_of(lambda: terrain.height_batch_with_validity(points), 3)
    print(f"dted: from_path {load * 1e3:.2f} ms (goal <= 2 ms), DtedTile.height_m {single * 1e6:.3f} us "
          f"(goal <= 0.5 us), height_batch {POINTS / batch / 1e6:.1f} M points/s (goal >= 25)")
    try:
        import dted as peer
    except ImportError:
        print("dted: the dted package is not installed, its rows skipped")
        return
    peer_load = best_of(lambda: peer.Tile(FIXTURE, in_memory=True), 5)
    peer_tile = peer.Tile(FIXTURE, in_memory=True)
    location = peer.LatLon(latitude=0.02, longitude=6.1)
    peer_single = best_of(lambda: [peer_tile.get_elevation(location) for _ in range(2000)], 3) / 2000
    print(f"dted: package load {peer_load * 1e3:.2f} ms ({peer_load / load:.1f}x), get_elevation "
          f"{peer_single * 1e6:.2f} us ({peer_single / single:.0f}x)")


if __name__ == "__main__":
    main()
