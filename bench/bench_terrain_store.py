"""Terrain stores: batch heights, opening a store, building one.

1. ``MmapTerrain.height_batch`` over (10**6, 2) points inside the DTED
   fixture tile. Goal: at least 30 M points/s on one core, postings read in
   place (NumPy's unchecked bilinear over the decoded tile shown beside it).
2. ``MmapTerrain.from_path`` of the fixture store. Goal: verified at most
   5 ms (FNV-1a over 2.89 MB is byte-serial), attested at most 0.2 ms.
3. ``dted_tile_list_to_mmap_store`` of the fixture tile. Goal: at most 10 ms.
"""

import pathlib
import sys
import tempfile

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of  # noqa: E402



def numpy_bilinear(postings, lon, lat):
    """Unchecked bilinear over a (lon, lat) posting grid of the tile (0, 6)."""
    n = postings.shape[0] - 1
    x = (lon - 6.0) * n
    y = lat * n
    i = np.minimum(x.astype(np.intp), n - 1)
    j = np.minimum(y.astype(np.intp), n - 1)
    fx, fy = x - i, y - j
    p00, p01 = postings[i, j], postings[i, j + 1]
    p10, p11 = postings[i + 1, j], postings[i + 1, j + 1]
    return (1 - fx) * ((1 - fy) * p00 + fy * p01) + fx * ((1 - fy) * p10 + fy * p11)


def main():
    from veldrian import _veldrian as vd

    tile = FIXTURES_DIR / "dted" / "n00_e006_3arc_v2.dt1"
    if not tile.exists():
        print("bench_terrain_store: fixtures not found, skipped")
        return
    entries = [vd.DtedTileListEntry.from_indices(0, 6, tile)]
    data = vd.dted_tile_list_to_mmap_store(entries)
    store = vd.MmapTerrain.from_bytes(data)

    # Points whose four corners hold values (the fixture's voids are refused).
    rng = np.random.default_rng(3)
    n = 1_000_000
    points = np.column_stack([rng.uniform(6.0, 7.0, 2 * n), rng.uniform(0.0, 1.0, 2 * n)])
    _, valid = store.height_batch_with_validity(points)
    points = np.ascontiguousarray(points[valid][:n])
    ours = best_of(lambda: store.height_batch(points), 5)
    postings = np.frombuffer(data, dtype="<i2", offset=4096).reshape(1201, 1201).astype(np.float64)
    lon, lat = points[:, 0].copy(), points[:, 1].copy()
    numpy = best_of(lambda: numpy_bilinear(postings, lon, lat), 5)
    print(f"height_batch over ({len(points)}, 2) in one tile: {len(points) / ours / 1e6:.1f} M points/s "
          f"({ours / len(points) * 1e9:.1f} ns/point, goal >= 30 M/s); NumPy unchecked bilinear over the "
          f"decoded tile {numpy / len(points) * 1e9:.1f} ns/point")

    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "fixture.tmmap"
        path.write_bytes(data)
        checksum = vd.terrain_store_checksum64(data)
        verified = best_of(lambda: vd.MmapTerrain.from_path(path), 20)
        attested = best_of(lambda: vd.MmapTerrain.from_path_attested(path, checksum), 50)
    print(f"from_path of the fixture store ({len(data)} bytes): verified {verified * 1e3:.2f} ms (goal <= 5 ms), "
          f"attested {attested * 1e3:.3f} ms (goal <= 0.2 ms)")

    build = best_of(lambda: vd.dted_tile_list_to_mmap_store(entries), 10)
    print(f"dted_tile_list_to_mmap_store of the fixture tile: {build * 1e3:.1f} ms (goal <= 10 ms)")


if __name__ == "__main__":
    main()
