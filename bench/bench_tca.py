"""Closest approaches between GPS element sets (2012-11-01 sets, one day
from 2012-11-02 00:00 UTC, 60 s coarse step, 1 ms refinement).

Ours: `screen_tca_candidates` of G32 against the other 31 GPS sets at
1,000 km, `find_tca_candidates` of G32 x G01, and the cost per candidate that
`find_tca_conjunctions` adds. Peers, in the same run: kessler-toolkit's
`screen` on the same sets as OMM dictionaries, and a NumPy search (sgp4's
`sgp4_array` over the coarse grid of all 32 sets, local minima refined by
SciPy's Brent method). Targets: screening at most 1.0x the NumPy search and
0.85x kessler-toolkit; one pair at most 1.5 ms; the probability at most
0.1 ms a candidate. A peer that does not import is reported as skipped.
"""

import math
from datetime import datetime, timezone

import numpy as np

from timing import FIXTURES_DIR, best_of

FIXTURE = FIXTURES_DIR / "tle" / "TLE_GNSS_20121101.txt"
START = (2456232.5, 0.0)
END = (2456233.5, 0.0)
STEP_S = 60.0
TOL_S = 1e-3
THRESHOLD_KM = 1000.0


def _gps_sets():
    lines = FIXTURE.read_text().splitlines()
    sets = {}
    for i, line in enumerate(lines[:-1]):
        if line.startswith("1 ") and lines[i + 1].startswith("2 ") and lines[i - 1].strip().startswith("G"):
            sets[lines[i - 1].strip()] = (line, lines[i + 1])
    primary = sets.pop("G32")
    return primary, list(sets.values()), sets["G01"]


def _numpy_search(primary, catalogue):
    from scipy.optimize import minimize_scalar
    from sgp4.api import Satrec, SatrecArray

    sats = [Satrec.twoline2rv(*primary)] + [Satrec.twoline2rv(*pair) for pair in catalogue]
    t = np.arange(0.0, 86400.0 + STEP_S / 2, STEP_S)
    jd = np.full(t.shape, START[0])
    fr = START[1] + t / 86400.0
    _, r, _ = SatrecArray(sats).sgp4(jd, fr)
    ranges = np.linalg.norm(r[1:] - r[0], axis=2)
    hits = []
    minima = 0
    p = sats[0]
    for k, rng in enumerate(ranges):
        inner = np.flatnonzero((rng[1:-1] < rng[:-2]) & (rng[1:-1] < rng[2:])) + 1
        s = sats[k + 1]

        def distance(x, s=s):
            _, a, _ = p.sgp4(START[0], START[1] + x / 86400.0)
            _, b, _ = s.sgp4(START[0], START[1] + x / 86400.0)
            return math.dist(a, b)

        for i in inner:
            minima += 1
            res = minimize_scalar(distance, bracket=(t[i - 1], t[i], t[i + 1]), method="brent",
                                  options={"xtol": TOL_S / t[i]})
            if res.fun <= THRESHOLD_KM:
                hits.append((k, res.x, res.fun))
    return hits, minima, r.shape[0] * r.shape[1]


def _omm(pair):
    from sgp4.api import Satrec

    s = Satrec.twoline2rv(*pair)
    epoch = datetime(1949, 12, 31, tzinfo=timezone.utc).timestamp() + (s.jdsatepoch - 2433281.5
                                                                         + s.jdsatepochF) * 86400.0
    return {
        "NORAD_CAT_ID": s.satnum,
        "EPOCH": datetime.fromtimestamp(epoch, tz=timezone.utc).isoformat(),
        "BSTAR": s.bstar,
        "MEAN_MOTION_DOT": s.ndot * 1440.0**2 / (2 * math.pi),
        "MEAN_MOTION_DDOT": s.nddot * 1440.0**3 / (2 * math.pi),
        "ECCENTRICITY": s.ecco,
        "ARG_OF_PERICENTER": math.degrees(s.argpo),
        "INCLINATION": math.degrees(s.inclo),
        "MEAN_ANOMALY": math.degrees(s.mo),
        "MEAN_MOTION": s.no_kozai * 1440.0 / (2 * math.pi),
        "RA_OF_ASC_NODE": math.degrees(s.nodeo),
    }


def _row(label, ours_s, target=None, peer_s=None):
    target_text = "" if target is None else f"{target:.2f}"
    peer_text = "" if peer_s is None else f"{peer_s * 1e3:.2f}"
    ratio = "" if peer_s is None else f"{ours_s / peer_s:.2f}x"
    print(f"{label:<48}{ours_s * 1e3:>10.3f}{target_text:>10}{peer_text:>12}{ratio:>9}")


def main():
    from veldrian import _veldrian as vd

    primary, catalogue, g01 = _gps_sets()
    hits = vd.screen_tca_candidates(*primary, catalogue, START, END, THRESHOLD_KM, STEP_S, TOL_S)
    print(f"{len(catalogue)} secondaries; hits: {[(h.secondary_index, round(h.candidate.miss_distance_km, 5)) for h in hits]}")
    screen_s = best_of(lambda: vd.screen_tca_candidates(*primary, catalogue, START, END, THRESHOLD_KM, STEP_S,
                                                        TOL_S), 15)
    pair_s = best_of(lambda: vd.find_tca_candidates(*primary, *g01, START, END, STEP_S, TOL_S), 40)
    cands = vd.find_tca_candidates(*primary, *g01, START, END, STEP_S, TOL_S)
    conj_s = best_of(lambda: vd.find_tca_conjunctions(*primary, *g01, START, END, 0.02, coarse_step_seconds=STEP_S,
                                                      time_tolerance_seconds=TOL_S), 40)

    numpy_s = None
    try:
        found, minima, states = _numpy_search(primary, catalogue)
        print(f"NumPy: {minima} minima refined, {states} grid states, hits {[(k, round(float(d), 5)) for k, _, d in found]}")
        numpy_s = best_of(lambda: _numpy_search(primary, catalogue), 5)
    except Exception as exc:  # noqa: BLE001 - a missing peer is reported, not fatal
        print(f"  NumPy peer skipped ({type(exc).__name__}: {exc})")

    kessler_s = None
    try:
        from kessler_toolkit.screening import screen

        asset = _omm(primary)
        omms = [_omm(p) for p in catalogue]
        start = datetime(2012, 11, 2, tzinfo=timezone.utc)
        _, k_hits = screen(asset, omms, start, 24, threshold_km=THRESHOLD_KM, coarse_step_s=STEP_S)
        print(f"kessler-toolkit hits: {[(h.norad_id, round(h.miss_distance_m / 1e3, 3)) for h in k_hits]}")
        kessler_s = best_of(lambda: screen(asset, omms, start, 24, threshold_km=THRESHOLD_KM,
                                           coarse_step_s=STEP_S), 5)
    except Exception as exc:  # noqa: BLE001
        print(f"  kessler-toolkit peer skipped ({type(exc).__name__}: {exc})")

    print(f"{'operation':<48}{'ours (ms)':>10}{'target':>10}{'peer (ms)':>12}{'ratio':>9}")
    _row("screen_tca_candidates vs NumPy+SciPy", screen_s, None, numpy_s)
    _row("screen_tca_candidates vs kessler-toolkit", screen_s, None, kessler_s)
    _row("find_tca_candidates (G32 x G01)", pair_s, 1.5)
    per_candidate = (conj_s - pair_s) / max(len(cands), 1)
    _row(f"find_tca_conjunctions extra per candidate ({len(cands)})", per_candidate, 0.1)


if __name__ == "__main__":
    main()
