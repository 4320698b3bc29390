"""Dual-frequency RTK arcs from Python against rnx2rtkp.

Ours: 120 exact GPS L1/L2 epochs 30 s apart (8 satellites over
sp3/grg21553.sp3, a rover 2.7 km from SLAC and 1.4 km above it, no
ionosphere; each receiver's slant troposphere is in its codes and phases,
as the library's own standard-atmosphere model gives it, so that the
rover the arc's codes place takes it back off exactly), built as
RtkDualFrequencyArcEpoch objects beforehand; timed together:
``fix_wide_lane_rtk_arc``, ``prepare_ionosphere_free_rtk_arc`` with the
troposphere on and ``solve_static_rtk_arc`` on its result.

Peer: rnx2rtkp (Debian's rtklib package), static L1+L2, no mask, whole
process, on the GSI pair (07590920.05o against 30400920.05o with
30400920.05n) over the hour and over its first 12 epochs; the difference per
extra epoch was 0.69 ms when the target was set.

Target: the three stages at most 8 ms in total (10x the peer's cost of 120
extra epochs would be 8.3 ms).

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import math
import pathlib
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(1, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from timing import FIXTURES_DIR, best_of, rnx2rtkp_gps_options  # noqa: E402

import gsi_rtk_hour as gsi  # noqa: E402
import numpy as np  # noqa: E402
import rtk_synthetic as syn  # noqa: E402

TARGET_MS = 8.0
EPOCHS = 120
C = 299792458.0
F1, F2 = 1575.42e6, 1227.6e6
SATS = (syn.REFERENCE, *syn.SATS)


def _slant_troposphere(vd, receiver):
    lat_deg, lon_deg, height_km = vd.ecef_to_geodetic(np.array([receiver]) / 1000.0)[0]
    lat, lon, height = math.radians(lat_deg), math.radians(lon_deg), height_km * 1000.0
    pressure = 1013.25 * (1.0 - 2.2557e-5 * height) ** 5.2568
    temperature = 15.0 - 0.0065 * height + 273.16
    up = (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))

    def slant_m(satellite, unix_us):
        los = [a - b for a, b in zip(satellite, receiver)]
        elevation = math.asin(sum(a * b for a, b in zip(los, up)) / math.hypot(*los))
        return vd.tropo_slant_delay(elevation, lat, lon, height, pressure, temperature, 0.0, unix_us)

    return slant_m


def dual_epochs(vd):
    out = []
    slant = {receiver: _slant_troposphere(vd, receiver) for receiver in (syn.BASE, syn.ROVER)}
    for i, at in enumerate(syn.positions(FIXTURES_DIR, EPOCHS)):
        unix_us = round(((2459332.5 - 2440587.5) * 86400.0 + 19 * 3600 + 30 * i) * 1e6)
        obs = []
        for s in SATS:
            prn = int(s[1:])
            sides = []
            for receiver, n1, n2 in ((syn.BASE, -200 + 11 * prn, -202 + 11 * prn),
                                     (syn.ROVER, 1000 + 37 * prn, 997 + 36 * prn)):
                rho = math.dist(at[s], receiver) + slant[receiver](at[s], unix_us)
                sides.append(vd.RtkDualFrequencyObservation(s, rho, rho, rho * F1 / C + n1, rho * F2 / C + n2, F1, F2))
            obs.append(vd.RtkDualFrequencySatelliteObservation(s, *sides))
        out.append(vd.RtkDualFrequencyArcEpoch(2459332.5, (19 * 3600 + 30 * i) / 86400.0, obs,
                                               {s: at[s] for s in SATS}, gap_time_s=30.0 * i))
    return out


def chain(vd, epochs):
    wide = vd.fix_wide_lane_rtk_arc(epochs, vd.RtkWideLaneArcConfig(syn.BASE, vd.RtkWideLaneOptions(10, 0.25)))
    iono_free = vd.prepare_ionosphere_free_rtk_arc(
        wide.epochs, wide.wide_lane_cycles, vd.RtkIonosphereFreeArcConfig(syn.BASE, apply_troposphere=True))
    config = vd.RtkArcConfig(syn.BASE, vd.RtkMeasurementModel(0.3, 0.003, sagnac=False), iono_free.wavelengths_m,
                             iono_free.offsets_m, 1.0e4, 30.0)
    return vd.solve_static_rtk_arc(iono_free.epochs, vd.RtkStaticArcConfig(config))


def _peer(epochs):
    program = shutil.which("rnx2rtkp")
    if program is None:
        return None
    x, y, z = gsi.BASE_APPROX_M
    args = [program, "-k", rnx2rtkp_gps_options(), "-p", "3", "-f", "2", "-m", "0", "-r", str(x), str(y), str(z)]
    if epochs is not None:
        args += ["-te", "2005/04/02", f"00:{(epochs - 1) * 30 // 60:02d}:{(epochs - 1) * 30 % 60 + 1:02d}"]
    args += [str(FIXTURES_DIR / "rinex-obs" / "07590920.05o"), str(FIXTURES_DIR / "rinex-obs" / "30400920.05o"),
             str(FIXTURES_DIR / "rinex-nav" / "30400920.05n")]
    return best_of(lambda: subprocess.run(args, check=True, capture_output=True), 5)


def main():
    from veldrian import _veldrian as vd

    epochs = dual_epochs(vd)
    solved = chain(vd, epochs)
    error = math.dist(solved.fixed_solution.fixed_baseline_m, syn.BASELINE)
    seconds = best_of(lambda: chain(vd, epochs), 20)
    print(f"wide lane + ionosphere-free (troposphere on) + static: {EPOCHS} epochs x {len(SATS)} GPS, "
          f"{seconds * 1e3:.2f} ms (target {TARGET_MS} ms), {solved.fixed_solution.integer_status}, "
          f"baseline error {error:.2e} m")
    full, short = _peer(None), _peer(12)
    if full is None:
        print("rnx2rtkp not installed: peer skipped")
        return
    extra = (full - short) / (115 - 12) * 1e3
    print(f"rnx2rtkp static L1+L2: {full * 1e3:.1f} ms for the hour, {short * 1e3:.1f} ms for 12 epochs, "
          f"{extra:.3f} ms per extra epoch, {extra * EPOCHS:.1f} ms for {EPOCHS}")


if __name__ == "__main__":
    main()
