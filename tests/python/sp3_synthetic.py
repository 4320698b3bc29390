"""Generated SP3-d products for the continuity and clock-datum tests: chosen
epochs (seconds after 2024-01-01 00:00:00 GPST, fractions allowed) and
satellites on smooth analytic orbits, so every defect a test sees is one it
put there."""

import math

T0 = 757339200.0  # 2024-01-01 00:00:00 GPST as seconds since J2000


def orbit_m(t, phase=0.0):
    """Earth-fixed position (m) on a circular 26 600 km orbit."""
    w = 1.4e-4
    return (2.66e7 * math.cos(w * t + phase), 2.66e7 * math.sin(w * t + phase), 1.0e6 * math.sin(0.5 * w * t + phase))


def sp3_text(seconds, sats=("G01", "G02"), interval=300.0, position=None, clock=None):
    """`position(sat, k, t)` gives metres (default: the orbit), `clock(sat, k)`
    microseconds (default: 10 us plus the satellite number)."""
    position = position or (lambda sat, k, t: orbit_m(t, int(sat[1:]) * 0.3))
    clock = clock or (lambda sat, k: 10.0 + int(sat[1:]))
    lines = [
        f"#dP2024  1  1  0  0  0.00000000 {len(seconds):7d} ORBIT IGS20 FIT  TST",
        f"## 2295  86400.00000000 {interval:14.8f} 60310 0.0000000000000",
        f"+  {len(sats):3d}   " + "".join(sats).ljust(51),
        "++       " + "  6" * len(sats),
        "%c G  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000",
        "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
        "%i    0    0    0    0      0      0      0      0         0",
        "%i    0    0    0    0      0      0      0      0         0",
    ]
    for k, s in enumerate(seconds):
        whole = int(s // 60)
        lines.append(f"*  2024  1  1 {whole // 60:2d} {whole % 60:2d} {s - 60 * whole:11.8f}")
        for sat in sats:
            x, y, z = (v / 1000.0 for v in position(sat, k, T0 + s))
            lines.append(f"P{sat}{x:14.6f}{y:14.6f}{z:14.6f}{clock(sat, k):14.6f}")
    lines.append("EOF")
    return ("\n".join(lines) + "\n").encode()
