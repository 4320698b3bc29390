"""Element-set fitting against SciPy's ``least_squares`` (TRF, Jacobian
scaling) over the ``sgp4`` package.

Both fit the 25 published states of catalogue 06251 (0 to 2880 minutes, from
the SGP4 verification output) with B* fixed at 1.2808e-4, the epoch on the
first sample and the IMPROVED mode, positions and velocities weighted alike.
The peer solves the same equinoctial chart (n, k, h, p, q, lambda) from the
osculating chart of the first state, re-initialising a ``Satrec`` for every
residual. Goal: ``fit_tle`` at least 6x faster (at most 1 ms). Best of five
runs each.

The fixtures are looked up under VELDRIAN_FIXTURES (default
../shared/fixtures).
"""

import math

import numpy as np

from timing import FIXTURES_DIR, best_of

REPEATS = 5
WHOLE = 2453911.5
FRACTION = 0.82412014
BSTAR = 1.2808e-4
MU = 398600.8


def _rows():
    path = FIXTURES_DIR / "tle" / "tcppver.out"
    lines = path.read_text().splitlines()
    start = next(i for i, line in enumerate(lines) if line.split()[:2] == ["6251", "xx"]) + 1
    rows = []
    for line in lines[start:]:
        fields = line.split()
        if len(fields) < 7 or fields[1] == "xx":
            break
        rows.append([float(x) for x in fields[:7]])
    return np.array(rows)


def _chart(r, v):
    """Osculating equinoctial chart of one state (two-body, WGS-72 mu)."""
    h = np.cross(r, v)
    e_vec = np.cross(v, h) / MU - r / np.linalg.norm(r)
    a = 1.0 / (2.0 / np.linalg.norm(r) - v @ v / MU)
    incl = math.acos(h[2] / np.linalg.norm(h))
    raan = math.atan2(h[0], -h[1])
    node = np.array([math.cos(raan), math.sin(raan), 0.0])
    e = np.linalg.norm(e_vec)
    argp = math.atan2(np.cross(node, e_vec) @ h / np.linalg.norm(h), node @ e_vec)
    nu = math.atan2(np.cross(e_vec, r) @ h / np.linalg.norm(h), e_vec @ r)
    ecc_anomaly = 2.0 * math.atan(math.sqrt((1 - e) / (1 + e)) * math.tan(nu / 2))
    mean = ecc_anomaly - e * math.sin(ecc_anomaly)
    lonper = argp + raan
    t = math.tan(incl / 2)
    n = math.sqrt(MU / a**3) * 86400 / (2 * math.pi)
    return np.array([n, e * math.cos(lonper), e * math.sin(lonper), t * math.sin(raan), t * math.cos(raan),
                     (lonper + mean) % (2 * math.pi)])


def _peer(rows):
    from scipy.optimize import least_squares
    from sgp4.api import WGS72, Satrec

    minutes = rows[:, 0]
    target = np.hstack([rows[:, 1:4], rows[:, 4:7] * (86400 / (2 * math.pi * 15.56))])
    epoch = WHOLE + FRACTION - 2433281.5

    def residual(x):
        n, k, h, p, q, lam = x
        e = math.hypot(k, h)
        lonper = math.atan2(h, k)
        raan = math.atan2(p, q)
        sat = Satrec()
        sat.sgp4init(WGS72, "i", 6251, epoch, BSTAR, 0.0, 0.0, e, (lonper - raan) % (2 * math.pi),
                     2 * math.atan(math.hypot(p, q)), (lam - lonper) % (2 * math.pi), n * 2 * math.pi / 1440,
                     raan % (2 * math.pi))
        _, r, v = sat.sgp4_tsince_array(minutes) if hasattr(sat, "sgp4_tsince_array") else _propagate(sat, minutes)
        model = np.hstack([r, np.asarray(v) * (86400 / (2 * math.pi * 15.56))])
        return (model - target).ravel()

    x0 = _chart(rows[0, 1:4], rows[0, 4:7])
    return lambda: least_squares(residual, x0, method="trf", x_scale="jac")


def _propagate(sat, minutes):
    out = [sat.sgp4_tsince(t) for t in minutes]
    return [o[0] for o in out], np.array([o[1] for o in out]), np.array([o[2] for o in out])


def main():
    from veldrian import _veldrian as vd

    rows = _rows()
    samples = []
    for row in rows:
        f = FRACTION + row[0] / 1440.0
        k = math.floor(f)
        samples.append(vd.FitSample(WHOLE + k, f - k, row[1:4].tolist(), row[4:7].tolist()))
    options = dict(epoch=vd.FitEpoch.first(), fit_bstar=False, bstar_seed=BSTAR, opsmode="improved",
                   metadata=vd.TleFitMetadata(catalog_number=6251))
    fit = vd.fit_tle(samples, **options)
    ours = best_of(lambda: vd.fit_tle(samples, **options), REPEATS)
    print(f"{'fit 25 states of 06251':<28}{'ours ms':>10}{'scipy ms':>10}{'ratio':>8}")
    try:
        peer = _peer(rows)
        result = peer()
        theirs = best_of(peer, REPEATS)
        print(f"{'':<28}{ours * 1e3:>10.3f}{theirs * 1e3:>10.3f}{theirs / ours:>8.2f}")
        print(f"rms ours {fit.stats.rms_position_km:.2e} km; scipy n {result.x[0]:.10f} rev/d, "
              f"e {math.hypot(result.x[1], result.x[2]):.7f}")
    except ImportError as missing:
        print(f"{'':<28}{ours * 1e3:>10.3f}{'-':>10}{'-':>8}  ({missing.name} not installed)")


if __name__ == "__main__":
    main()
