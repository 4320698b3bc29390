"""Quick start: load a small SP3 precise-orbit product and look inside it."""

from pathlib import Path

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
