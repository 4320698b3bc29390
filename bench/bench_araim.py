"""Times ARAIM protection levels and reliability design.

No published Python package computes either, so the figures are absolute:
`araim` with LPV-200, 30 satellites, two clock systems and fault order 2
should take at most 5 ms, `reliability_design` with 30 rows at most 50 us.
"""

import math
import timeit


def _best_per_call(func, budget_s=0.2):
    func()
    number = max(1, int(budget_s / max(timeit.timeit(func, number=1), 1e-7) / 5))
    return min(timeit.repeat(func, number=number, repeat=5)) / number


def _sky(vd):
    rows = []
    for i in range(30):
        system, prefix = (vd.GnssSystem.GPS, "G") if i < 15 else (vd.GnssSystem.GALILEO, "E")
        el = math.radians(10.0 + (i * 37) % 75)
        az = math.radians(i * 47.0)
        los = [math.sin(el), math.cos(el) * math.sin(az), math.cos(el) * math.cos(az)]
        rows.append(vd.AraimRow(f"{prefix}{i % 15 + 1:02d}", los, el, system))
    return rows


def main():
    from veldrian import _veldrian as vd

    rows = _sky(vd)
    geometry = vd.AraimGeometry(rows, vd.Wgs84Geodetic(0.0, 0.0, 0.0), [vd.GnssSystem.GPS, vd.GnssSystem.GALILEO])
    model = vd.SatelliteIsmModel(0.75, 0.5, 0.5, 1e-5)
    ism = vd.Ism(
        [vd.ConstellationIsm(vd.GnssSystem.GPS, 1e-8, model), vd.ConstellationIsm(vd.GnssSystem.GALILEO, 1e-4, model)],
        [],
    )
    allocation = vd.IntegrityAllocation.lpv_200()
    t_araim = _best_per_call(lambda: vd.araim(geometry, ism, allocation))

    design = [
        vd.RangeReliabilityRow(f"r{i}", [-r.line_of_sight_ecef[0], -r.line_of_sight_ecef[1], -r.line_of_sight_ecef[2], 1.0], 1.0)
        for i, r in enumerate(rows)
    ]
    t_rel = _best_per_call(lambda: vd.reliability_design(design))
    print(f"{'operation':<32}{'ours (us)':>12}{'bound (us)':>12}")
    print(f"{'araim LPV-200, 30 rows':<32}{t_araim * 1e6:>12.1f}{5000:>12}")
    print(f"{'reliability_design, 30 rows':<32}{t_rel * 1e6:>12.1f}{50:>12}")


if __name__ == "__main__":
    main()
