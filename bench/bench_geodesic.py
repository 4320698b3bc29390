"""Per-call cost of the geodesic problems and the geofence queries from Python.

Goals, Python call overhead included:
- ``geodesic_inverse`` at most 1.5 us and ``geodesic_direct`` at most 0.8 us
  a call on random global pairs; beside them the scalar calls of
  geographiclib's Python and pyproj, and pyproj's vectorised cost a point;
- ``Geofence.distance_to_boundary`` on the 0.01 degree square at most 0.5 ms,
  beside the same search (endpoints, 64-step ternary search per edge,
  winding sum) run over geographiclib's Python;
- ``Geofence.contains`` and ``Geofence.crossing`` away from the boundary at
  most 20 us a position.

Peers that are not installed are skipped. The best of five repeats is
reported, so the ratios come from one run on one machine state.
"""

import math
import random
import timeit

GOALS_S = {
    "geodesic_inverse": 1.5e-6,
    "geodesic_direct": 0.8e-6,
    "distance_to_boundary": 0.5e-3,
    "contains": 20e-6,
    "crossing (per position)": 20e-6,
}


def _best(call, number, repeat=5):
    call()
    return min(timeit.repeat(call, number=1, repeat=repeat)) / number


def _pairs(n, seed=7):
    rng = random.Random(seed)
    out = []
    for _ in range(n):
        lat1 = math.degrees(math.asin(rng.uniform(-1.0, 1.0)))
        lat2 = math.degrees(math.asin(rng.uniform(-1.0, 1.0)))
        out.append((lat1, rng.uniform(-180, 180), lat2, rng.uniform(-180, 180), rng.uniform(-180, 180),
                    rng.uniform(0.0, 2.0e7)))
    return out


def _geographiclib_boundary_distance(geod, corners, lat, lon):
    """The fence's boundary-distance search over geographiclib's Python."""
    n = len(corners)
    best = None
    for i in range(n):
        lat1, lon1 = corners[i]
        lat2, lon2 = corners[(i + 1) % n]
        edge = geod.Inverse(lat1, lon1, lat2, lon2)
        length, azi = edge["s12"], edge["azi1"]
        line = geod.Line(lat1, lon1, azi)

        def dist(s):
            p = line.Position(s)
            return geod.Inverse(lat, lon, p["lat2"], p["lon2"])["s12"]

        cand = min(dist(0.0), dist(length))
        lo, hi = 0.0, length
        for _ in range(64):
            t = (hi - lo) / 3.0
            if dist(lo + t) < dist(hi - t):
                hi -= t
            else:
                lo += t
        cand = min(cand, dist((lo + hi) / 2.0))
        best = cand if best is None else min(best, cand)
    azis = [geod.Inverse(lat, lon, a, b)["azi1"] for a, b in corners]
    w = sum(((azis[(i + 1) % n] - azis[i] + 180.0) % 360.0 - 180.0) for i in range(n))
    return best if abs(w) > 180.0 else -best


def main():
    from veldrian import _veldrian as vd

    pairs = _pairs(10_000)
    n = len(pairs)
    inv, dirf = vd.geodesic_inverse, vd.geodesic_direct
    rows = []

    def loop_inverse():
        for a, b, c, d, _, _ in pairs:
            inv(a, b, c, d)

    def loop_direct():
        for a, b, _, _, e, f in pairs:
            dirf(a, b, e, f)

    ours_inv = _best(loop_inverse, n)
    ours_dir = _best(loop_direct, n)
    rows.append(("geodesic_inverse", ours_inv))
    rows.append(("geodesic_direct", ours_dir))
    peers = []
    try:
        from geographiclib.geodesic import Geodesic

        geod = Geodesic.WGS84
        some = pairs[:500]

        def gl_inverse():
            for a, b, c, d, _, _ in some:
                geod.Inverse(a, b, c, d)

        def gl_direct():
            for a, b, _, _, e, f in some:
                geod.Direct(a, b, e, f)

        peers.append(("geographiclib Inverse", _best(gl_inverse, len(some)), ours_inv))
        peers.append(("geographiclib Direct", _best(gl_direct, len(some)), ours_dir))
    except ImportError:
        geod = None
    try:
        import numpy as np
        from pyproj import Geod

        g = Geod(ellps="WGS84")

        def pp_inverse():
            for a, b, c, d, _, _ in pairs:
                g.inv(b, a, d, c)

        def pp_direct():
            for a, b, _, _, e, f in pairs:
                g.fwd(b, a, e, f)

        cols = np.array(pairs).T
        peers.append(("pyproj inv (scalar)", _best(pp_inverse, n), ours_inv))
        peers.append(("pyproj fwd (scalar)", _best(pp_direct, n), ours_dir))
        peers.append(("pyproj inv (vector, a point)", _best(lambda: g.inv(cols[1], cols[0], cols[3], cols[2]), n), ours_inv))
        peers.append(("pyproj fwd (vector, a point)", _best(lambda: g.fwd(cols[1], cols[0], cols[4], cols[5]), n), ours_dir))
    except ImportError:
        pass

    corners = [(0.495, 6.495), (0.495, 6.505), (0.505, 6.505), (0.505, 6.495)]
    rad = math.radians
    fence = vd.Geofence([vd.Wgs84Geodetic(rad(a), rad(b)) for a, b in corners])
    centre = vd.Wgs84Geodetic(rad(0.5), rad(6.5))
    rows.append(("distance_to_boundary", _best(lambda: fence.distance_to_boundary(centre), 1)))
    rows.append(("contains", _best(lambda: fence.contains(centre), 1)))
    rng = random.Random(3)
    track = [vd.Wgs84Geodetic(rad(0.5 + rng.uniform(-0.003, 0.003)), rad(6.5 + rng.uniform(-0.003, 0.003)))
             for _ in range(50)]
    track += [vd.Wgs84Geodetic(rad(0.52 + rng.uniform(0.0, 0.01)), rad(6.5)) for _ in range(50)]
    rows.append(("crossing (per position)", _best(lambda: fence.crossing(track), len(track))))
    if geod is not None:
        slow = _best(lambda: _geographiclib_boundary_distance(geod, corners, 0.5, 6.5), 1, repeat=2)
        ours_d = dict(rows)["distance_to_boundary"]
        peers.append(("boundary search over geographiclib", slow, ours_d))

    print(f"{'geodesic / geofence':<34}{'us/call':>12}{'goal us':>10}  verdict")
    for name, seconds in rows:
        goal = GOALS_S[name]
        verdict = "meets" if seconds <= goal else "MISSES"
        print(f"{name:<34}{seconds * 1e6:>12.2f}{goal * 1e6:>10.1f}  {verdict}")
    for name, seconds, ours in peers:
        print(f"{name:<34}{seconds * 1e6:>12.2f}{'':>10}  ours is {seconds / ours:.1f}x faster")
    gauge = min(timeit.repeat("erf(0.7)", setup="from math import erf", number=1_000_000, repeat=3))
    print(f"machine gauge: math.erf from Python {gauge * 1e3:.1f} ns/call")


if __name__ == "__main__":
    main()
