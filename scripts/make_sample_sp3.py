"""Writes examples/data/sample.sp3: a small SP3-d product of our own making.

Four satellites on circular orbits (GPS-like and Galileo-like radii and
inclinations) seen in an Earth-fixed frame, 24 epochs 15 minutes apart, with
slowly drifting clocks. The numbers are synthetic; the layout is the
canonical SP3-d one, so the product writes back byte for byte.
"""

import math
from pathlib import Path

OMEGA_E = 7.2921151467e-5  # rad/s
SATS = [
    # token, radius km, inclination deg, node deg, phase deg, clock us, drift us/s
    ("G02", 26559.7, 55.0, 10.0, 20.0, -142.118327, 1.21e-7),
    ("G07", 26559.7, 55.0, 130.0, 200.0, 37.551204, -4.3e-8),
    ("G13", 26559.7, 55.0, 250.0, 75.0, 412.009876, 3.18e-7),
    ("E08", 29600.3, 56.0, 300.0, 310.0, -612.433019, 7.0e-9),
]
EPOCHS = 24
STEP_S = 900
START = (2024, 3, 10)
GPS_WEEK, SOW, MJD = 2305, 0.0, 60379


def position_km(radius, inc_deg, node_deg, phase_deg, t):
    mu = 398600.4418
    n = math.sqrt(mu / radius**3)
    u = math.radians(phase_deg) + n * t
    inc, node = math.radians(inc_deg), math.radians(node_deg) - OMEGA_E * t
    xo, yo = radius * math.cos(u), radius * math.sin(u)
    x = xo * math.cos(node) - yo * math.cos(inc) * math.sin(node)
    y = xo * math.sin(node) + yo * math.cos(inc) * math.cos(node)
    z = yo * math.sin(inc)
    return x, y, z


def main():
    y, m, d = START
    lines = [
        f"#dP{y:4d}{m:3d}{d:3d}{0:3d}{0:3d}{0.0:12.8f}{EPOCHS:8d} ORBIT IGS20 FIT  VLD",
        f"## {GPS_WEEK:4d}{SOW:16.8f}{float(STEP_S):15.8f}{MJD:6d}{0.0:16.13f}",
        "+    4   " + "".join(s[0] for s in SATS) + "  0" * 13,
        *(["+        " + "  0" * 17] * 4),
        "++         6  5  6  7" + "  0" * 13,
        *(["++       " + "  0" * 17] * 4),
        "%c M  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000",
        "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
        "%i    0    0    0    0      0      0      0      0         0",
        "%i    0    0    0    0      0      0      0      0         0",
        "/* Veldrian example product: four satellites, 24 epochs",
        "/* on circular orbits, 15-minute spacing, synthetic values",
        "/*",
        "/*",
    ]
    for k in range(EPOCHS):
        t = k * STEP_S
        hh, mm = divmod(t // 60, 60)
        lines.append(f"*  {y:4d}{m:3d}{d:3d}{hh:3d}{mm:3d}{0.0:12.8f}")
        for tok, r, inc, node, phase, clk, drift in SATS:
            x, yy, z = position_km(r, inc, node, phase, t)
            lines.append(f"P{tok}{x:14.6f}{yy:14.6f}{z:14.6f}{clk + drift * t:14.6f}  8  8  8 121 ")
    lines.append("EOF")
    out = Path(__file__).resolve().parents[1] / "examples" / "data" / "sample.sp3"
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
