"""Exact RTK epochs: a rover 2.8 km from a base, GPS positions linear
between the 5-minute nodes of sp3/grg21553.sp3 from 19:00, code equal to
the geometric range and carrier equal to it plus whole L1 cycles, so the
float and fixed solves must return the true baseline. The rover stands
1.4 km above the base and the codes carry no troposphere: the epochs say
so."""

import math

L1_M = 299792458.0 / 1575.42e6
BASE = (-2703115.2660, -4291768.3440, 3854247.9550)
BASELINE = (1523.25, -2211.75, 845.5)
ROVER = tuple(b + d for b, d in zip(BASE, BASELINE))
REFERENCE = "G19"
SATS = ("G03", "G06", "G13", "G14", "G17", "G24", "G28")


def sp3_nodes(path):
    nodes = []
    for line in path.read_text().splitlines():
        if line.startswith("*"):
            nodes.append({})
        elif line.startswith("P") and nodes:
            x, y, z = (float(v) * 1000.0 for v in line[4:].split()[:3])
            nodes[-1][line[1:4]] = (x, y, z)
    return nodes


def positions(fixtures_dir, count):
    """{sat: position} of `count` epochs 30 s apart."""
    nodes = sp3_nodes(fixtures_dir / "sp3" / "grg21553.sp3")
    out = []
    for k in range(count):
        a, b, f = nodes[12 + k // 10], nodes[13 + k // 10], (k % 10) / 10.0
        out.append({s: tuple(p + f * (q - p) for p, q in zip(a[s], b[s])) for s in (REFERENCE, *SATS)})
    return out


def lowered(position, radius_m):
    """The position moved along its direction to a geocentric radius."""
    return tuple(x * radius_m / math.hypot(*position) for x in position)


def measurement(vd, sat, pos, cycles_offset=0.0, code_error_m=0.0):
    """Base and rover rows of one satellite; `cycles_offset` (rover side)
    moves the carrier off its integer."""
    prn = int(sat[1:])
    base_code, rover_code = math.dist(pos, BASE), math.dist(pos, ROVER) + code_error_m
    base_phase = base_code + L1_M * (11.0 * prn - 200.0)
    rover_phase = rover_code - code_error_m + L1_M * (37.0 * prn + 1000.0 + cycles_offset)
    return vd.RtkSatMeasurement(sat, sat, base_code, base_phase, rover_code, rover_phase, pos, pos, pos)


def epochs(vd, fixtures_dir, count=10, sats=SATS, offsets=None, code_errors=None):
    offsets, code_errors = offsets or {}, code_errors or {}
    out = []
    for at in positions(fixtures_dir, count):
        out.append(vd.RtkEpoch(
            [measurement(vd, REFERENCE, at[REFERENCE])],
            [measurement(vd, s, at[s], offsets.get(s, 0.0), code_errors.get(s, 0.0)) for s in sats],
            30.0, troposphere_removed=True,
        ))
    return out


def dual_observations(vd, at):
    """Both receivers' L1 and L2 of every satellite at positions `at`, the
    carriers whole cycles (7 at the base, 90 at the rover) off the range."""
    observations = []
    for s in (REFERENCE, *SATS):
        sides = [vd.RtkDualFrequencyObservation(s, math.dist(at[s], r), math.dist(at[s], r),
                                                math.dist(at[s], r) / 0.1903 + n, math.dist(at[s], r) / 0.2442 + n,
                                                1575.42e6, 1227.6e6) for r, n in ((BASE, 7), (ROVER, 90))]
        observations.append(vd.RtkDualFrequencySatelliteObservation(s, *sides))
    return observations


def fixed_config(vd, eps, sats=SATS, model=None, **kwargs):
    ids = list(sats)
    return vd.RtkFixedConfig(eps, BASE, ids, {s: s for s in ids}, {s: L1_M for s in ids}, {s: 0.0 for s in ids},
                             model or vd.RtkMeasurementModel(0.3, 0.003, sagnac=False), **kwargs)
