"""Quick start: load a small SP3 precise-orbit product and look inside it."""

from pathlib import Path

import numpy as np

from veldrian import _veldrian as vd

SAMPLE = Path(__file__).resolve().parent / "data" / "sample.sp3"

print(f"veldrian exposes {len(vd.__all__)} names")

product = vd.load_sp3(SAMPLE)
header = product.header
print(product)
print(header)
print(f"  coordinate system {header.coordinate_system}, orbit type {header.orbit_type}, "
      f"{header.epoch_interval_s:g} s spacing, time scale {header.time_scale}")
print("  satellites:", ", ".join(product.satellites))
print("  first epoch:", product.epoch_instants[0])

state = product.state("G07", 1)
x, y, z = state.position_m
print(f"G07 at epoch 1 ({product.epochs_j2000_seconds[1]:.0f} s after J2000):")
print(f"  position {x:.3f} {y:.3f} {z:.3f} m, clock {state.clock_s:.12f} s")

# Between the nodes: the 11-node interpolation window, every 5 minutes over an hour
# in the middle of the product.
t = product.epochs_j2000_seconds
epochs = np.arange(t[8], t[12] + 1.0, 300.0)
track = product.interpolate("G07", epochs)
for when, (x, y, z), clock in zip(epochs, track.position_m, track.clock_s):
    print(f"  t={when:.0f} s  {x:15.3f} {y:15.3f} {z:15.3f} m  clock {clock:.12f} s")

# The product restates itself exactly.
print("canonical text reads back unchanged:", product.to_sp3_string() == SAMPLE.read_text())

# Positions from a RINEX observation and navigation pair. The sample script
# made the pseudoranges for a receiver at 48.1 N, 11.6 E, 520 m from the
# broadcast elements of the navigation file, without atmosphere, so the
# solve runs with the atmospheric corrections off.
DATA = SAMPLE.parent
nav = vd.load_rinex_nav(DATA / "sample.24n")
obs = vd.load_rinex_obs(DATA / "sample.24o")
truth = vd.geodetic_to_ecef(np.array([[48.1, 11.6, 0.520]]))[0] * 1000.0
options = vd.RinexSppOptions(obs, corrections=vd.SppCorrections(ionosphere=False, troposphere=False))
print(f"single-point positions from {DATA.name}/sample.24o with sample.24n:")
print(f"  true position            {truth[0]:15.3f} {truth[1]:15.3f} {truth[2]:15.3f} m")
for epoch in vd.solve_spp_from_rinex_obs(nav, obs, options):
    t = epoch.epoch
    fix = epoch.solution
    x, y, z = fix.x_m, fix.y_m, fix.z_m
    print(f"  {t.hour:02d}:{t.minute:02d}:{t.second:04.1f} GPS  {x:15.3f} {y:15.3f} {z:15.3f} m  "
          f"({np.linalg.norm(np.array([x, y, z]) - truth) * 1000.0:.0f} mm off, "
          f"{len(fix.used_sats)} satellites)")
