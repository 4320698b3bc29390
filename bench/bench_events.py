"""Eclipse, angle, DOP and Doppler functions against NumPy and skyfield.

- ``shadow_fraction`` and ``sun_angle`` over 10^5 rows against the same
  conical-shadow and nadir-angle formulas written in NumPy. Goal: at most
  2.5 ms each.
- ``gnss_dop`` of 10 line-of-sight rows against a NumPy normal-matrix
  inverse. Goal: at most 3 us.
- ``gnss_dop_at_epoch`` on grg21553.sp3 at SLAC (GPS only, mask 5 degrees)
  beside the landed ``visible`` at the same epoch. Goal: at most 25 us.
- ``doppler_shift`` at one instant against skyfield's range rate of a
  GCRS position and velocity seen from a WGS84 station. Goal: at most 25 us.

Best of many runs each. The fixtures are looked up under VELDRIAN_FIXTURES
(default ../shared/fixtures).
"""

import math

import numpy as np

from timing import FIXTURES_DIR, best_of

N = 100_000
R_EARTH = 6371.0
R_SUN = 696_000.0
SLAC = np.array([-2703115.2660, -4291768.3440, 3854247.9550])
T0 = 672908400.0


def _fixtures():
    return FIXTURES_DIR


def numpy_shadow(sat, sun):
    """Fraction of the solar disc hidden by a spherical Earth (conical shadow)."""
    to_sun = sun - sat
    d_sun = np.linalg.norm(to_sun, axis=1)
    d_earth = np.linalg.norm(sat, axis=1)
    a = np.arcsin(np.clip(R_SUN / d_sun, -1, 1))
    b = np.arcsin(np.clip(R_EARTH / d_earth, -1, 1))
    cos_c = np.sum(-sat * to_sun, axis=1) / (d_earth * d_sun)
    c = np.arccos(np.clip(cos_c, -1, 1))
    x = np.clip((c * c + a * a - b * b) / (2 * c), -a, a)
    y = np.sqrt(np.maximum(a * a - x * x, 0))
    area = a * a * np.arccos(np.clip(x / a, -1, 1)) + b * b * np.arccos(np.clip((c - x) / b, -1, 1)) - c * y
    frac = area / (math.pi * a * a)
    return np.where(c >= a + b, 0.0, np.where(c <= b - a, 1.0, frac))


def numpy_sun_angle(sat, sun):
    nadir = -sat
    to_sun = sun - sat
    cos = np.sum(nadir * to_sun, axis=1) / (np.linalg.norm(nadir, axis=1) * np.linalg.norm(to_sun, axis=1))
    return np.degrees(np.arccos(np.clip(cos, -1, 1)))


def numpy_dop(los, w):
    g = np.hstack([-los, np.ones((len(los), 1))])
    q = np.linalg.inv(g.T @ (w[:, None] * g))
    return math.sqrt(np.trace(q))


def _row(name, ours, theirs, unit, scale):
    print(f"{name:<34}{ours * scale:>10.2f}{theirs * scale:>12.2f}{theirs / ours:>8.2f}  {unit}")


def _batches(vd):
    rng = np.random.default_rng(1)
    sat = rng.normal(size=(N, 3)) * 7000.0
    sun = np.tile([1.496e8, 0.0, 0.0], (N, 1)) + rng.normal(size=(N, 3)) * 1e5
    _row("shadow_fraction 1e5 rows", best_of(lambda: vd.shadow_fraction(sat, sun), 20),
         best_of(lambda: numpy_shadow(sat, sun), 20), "ms", 1e3)
    _row("sun_angle 1e5 rows", best_of(lambda: vd.sun_angle(sat, sun), 20),
         best_of(lambda: numpy_sun_angle(sat, sun), 20), "ms", 1e3)


def _dop(vd):
    rng = np.random.default_rng(2)
    v = rng.normal(size=(10, 3))
    v[:, 2] = np.abs(v[:, 2])
    los = v / np.linalg.norm(v, axis=1)[:, None]
    w = np.ones(10)
    rx = vd.Wgs84Geodetic(0.6, -2.1, 0.0)
    reps = 2000
    ours = best_of(lambda: [vd.gnss_dop(los, w, rx) for _ in range(reps)], 5) / reps
    theirs = best_of(lambda: [numpy_dop(los, w) for _ in range(reps)], 5) / reps
    _row("gnss_dop 10 rows", ours, theirs, "us", 1e6)

    sp3 = vd.load_sp3(_fixtures() / "sp3" / "grg21553.sp3")
    reps = 200
    ours = best_of(lambda: [vd.gnss_dop_at_epoch(sp3, SLAC, T0, systems=["G"]) for _ in range(reps)], 5) / reps
    visible = best_of(lambda: [vd.visible(sp3, SLAC, T0, 5.0, ["G"]) for _ in range(reps)], 5) / reps
    _row("gnss_dop_at_epoch (vs visible)", ours, visible, "us", 1e6)


def _doppler(vd):
    from skyfield.api import load, wgs84
    from skyfield.positionlib import ICRF
    from skyfield.units import Distance, Velocity

    pos = np.array([15000.0, -12000.0, 18000.0])
    vel = np.array([1.2, 2.9, -0.4])
    epoch = vd.Instant.from_utc(2021, 4, 28, 19, 0, 0.0)
    reps = 2000
    ours = best_of(lambda: [vd.doppler_shift(pos, vel, 37.4, -122.2, 0.05, epoch, 1575.42e6) for _ in range(reps)],
                   5) / reps

    ts = load.timescale(builtin=True)
    t = ts.utc(2021, 4, 28, 19)
    station = wgs84.latlon(37.4, -122.2, elevation_m=50.0)

    def skyfield_rate():
        sat = ICRF(Distance(km=pos).au, Velocity(km_per_s=vel).au_per_d, t=t, center=399)
        rel = sat - station.at(t)
        _, _, _, _, _, range_rate = rel.frame_latlon_and_rates(station)
        return range_rate.km_per_s

    theirs = best_of(lambda: [skyfield_rate() for _ in range(200)], 5) / 200
    _row("doppler_shift (vs skyfield rate)", ours, theirs, "us", 1e6)


def main():
    from veldrian import _veldrian as vd

    print(f"{'':<34}{'ours':>10}{'peer':>12}{'ratio':>8}")
    _batches(vd)
    _dop(vd)
    try:
        _doppler(vd)
    except ImportError as exc:
        print(f"doppler_shift: skyfield unavailable ({exc})")


if __name__ == "__main__":
    main()
