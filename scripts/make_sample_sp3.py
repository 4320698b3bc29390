"""Writes the example data of examples/data, all of our own making.

sample.sp3: a small SP3-d product. Four satellites on circular orbits
(GPS-like and Galileo-like radii and inclinations) seen in an Earth-fixed
frame, 24 epochs 15 minutes apart, with slowly drifting clocks. The numbers
are synthetic; the layout is the canonical SP3-d one, so the product writes
back byte for byte.

sample.24n and sample.24o: a RINEX 2.11 GPS navigation and observation pair.
The navigation file holds broadcast Keplerian elements of a synthetic
constellation; the observation file holds, for the satellites above 15
degrees from a receiver at a known position, ten epochs of C1 pseudoranges
computed from those same elements (light time, Earth rotation during the
travel time, satellite and receiver clocks; no atmosphere). Solving the pair
without atmospheric corrections recovers that position.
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


def write_sample_sp3():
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
    out = DATA / "sample.sp3"
    out.write_text("\n".join(lines) + "\n")


# ---------------------------------------------------------------- RINEX pair

DATA = Path(__file__).resolve().parents[1] / "examples" / "data"
MU = 3.986005e14  # m^3/s^2, as the GPS broadcast model takes it
C = 299792458.0
F_REL = -4.442807633e-10  # s/m^(1/2)
# The receiver the observations are made for (WGS84 latitude, longitude in
# degrees, height in metres) and its clock offset.
RECEIVER_LLH = (48.1, 11.6, 520.0)
RECEIVER_CLOCK_S = 1.0e-7
TOE_SOW = 7200.0  # 02:00 GPS time on the product day
OBS_EPOCHS = 10
OBS_STEP_S = 30


def receiver_ecef():
    a, f = 6378137.0, 1 / 298.257223563
    e2 = f * (2 - f)
    lat, lon, h = math.radians(RECEIVER_LLH[0]), math.radians(RECEIVER_LLH[1]), RECEIVER_LLH[2]
    n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    return ((n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
            (n * (1 - e2) + h) * math.sin(lat))


def constellation():
    """Six planes of five satellites: (prn, elements) with broadcast-like values."""
    sats = []
    for plane in range(6):
        for slot in range(5):
            prn = plane * 5 + slot + 1
            sats.append((prn, {
                "sqrt_a": 5153.65 + 0.37 * prn,
                "e": 0.002 + 0.0007 * prn,
                "i0": math.radians(55.0 + 0.3 * (slot - 2)),
                "omega0": math.radians(60.0 * plane - 25.0),
                "omega": math.radians(10.0 * slot + 5.0 * plane),
                "m0": math.radians(72.0 * slot + 15.0 * plane),
                "omega_dot": -8.1e-9,
                "af0": (prn - 15) * 2.1e-5,
                "af1": (prn % 5 - 2) * 1.0e-12,
            }))
    return sats


def broadcast_state(el, t):
    """ECEF position (m) and clock (s, with the relativistic term) at GPS second of week t."""
    a = el["sqrt_a"] ** 2
    tk = t - TOE_SOW
    m = el["m0"] + math.sqrt(MU / a**3) * tk
    e = el["e"]
    ecc = m
    for _ in range(30):
        ecc = m + e * math.sin(ecc)
    nu = math.atan2(math.sqrt(1 - e * e) * math.sin(ecc), math.cos(ecc) - e)
    u = nu + el["omega"]
    r = a * (1 - e * math.cos(ecc))
    node = el["omega0"] + (el["omega_dot"] - OMEGA_E) * tk - OMEGA_E * TOE_SOW
    xp, yp = r * math.cos(u), r * math.sin(u)
    x = xp * math.cos(node) - yp * math.cos(el["i0"]) * math.sin(node)
    y = xp * math.sin(node) + yp * math.cos(el["i0"]) * math.cos(node)
    z = yp * math.sin(el["i0"])
    clock = el["af0"] + el["af1"] * tk + F_REL * e * el["sqrt_a"] * math.sin(ecc)
    return (x, y, z), clock


def elevation_deg(sat, rx):
    lat, lon = math.radians(RECEIVER_LLH[0]), math.radians(RECEIVER_LLH[1])
    d = [sat[k] - rx[k] for k in range(3)]
    up = (d[0] * math.cos(lat) * math.cos(lon) + d[1] * math.cos(lat) * math.sin(lon) + d[2] * math.sin(lat))
    return math.degrees(math.asin(up / math.sqrt(sum(v * v for v in d))))


def pseudorange(el, t_rx, rx):
    """Light time with the Earth turning during the travel, then both clocks."""
    tau = 0.075
    for _ in range(10):
        (x, y, z), clock = broadcast_state(el, t_rx - tau)
        th = OMEGA_E * tau
        xs, ys = x * math.cos(th) + y * math.sin(th), y * math.cos(th) - x * math.sin(th)
        rho = math.sqrt((xs - rx[0]) ** 2 + (ys - rx[1]) ** 2 + (z - rx[2]) ** 2)
        tau = rho / C
    return rho + C * (RECEIVER_CLOCK_S - clock)


def d19(v):
    """A RINEX D19.12 field."""
    text = f"{v:19.12E}"
    mantissa, exponent = text.split("E")
    return f"{mantissa}D{int(exponent):+03d}"


def write_sample_rinex():
    y, m, d = START
    yy = y % 100
    rx = receiver_ecef()
    sats = [(prn, el) for prn, el in constellation()
            if elevation_deg(broadcast_state(el, TOE_SOW)[0], rx) > 15.0]

    nav = [
        f"{2.11:9.2f}{'':11s}{'N: GPS NAV DATA':20s}{'':20s}RINEX VERSION / TYPE",
        f"{'make_sample_sp3':20s}{'veldrian':20s}{'20240310 000000 UTC':20s}PGM / RUN BY / DATE",
        f"{'synthetic broadcast elements for the example pair':60s}COMMENT",
        f"{'':60s}END OF HEADER",
    ]
    for prn, el in sats:
        rows = [
            [el["af0"], el["af1"], 0.0],
            [1.0, 0.0, 0.0, el["m0"]],
            [0.0, el["e"], 0.0, el["sqrt_a"]],
            [TOE_SOW, 0.0, el["omega0"], 0.0],
            [el["i0"], 0.0, el["omega"], el["omega_dot"]],
            [0.0, 1.0, float(GPS_WEEK), 0.0],
            [2.0, 0.0, 0.0, 1.0],
            [TOE_SOW - 3600.0, 4.0],
        ]
        nav.append(f"{prn:2d} {yy:02d}{m:3d}{d:3d}{2:3d}{0:3d}{0.0:5.1f}" + "".join(d19(v) for v in rows[0]))
        nav.extend("   " + "".join(d19(v) for v in row) for row in rows[1:])
    (DATA / "sample.24n").write_text("\n".join(nav) + "\n")

    obs = [
        f"{2.11:9.2f}{'':11s}{'OBSERVATION DATA':20s}{'G (GPS)':20s}RINEX VERSION / TYPE",
        f"{'make_sample_sp3':20s}{'veldrian':20s}{'20240310 000000 UTC':20s}PGM / RUN BY / DATE",
        f"{'synthetic C1 pseudoranges, no atmosphere':60s}COMMENT",
        f"{'VLD1':60s}MARKER NAME",
        f"{'example':20s}{'veldrian':40s}OBSERVER / AGENCY",
        f"{'1':20s}{'SYNTHETIC':20s}{'1':20s}REC # / TYPE / VERS",
        f"{'1':20s}{'SYNTHETIC':40s}ANT # / TYPE",
        # A first guess some hundred metres off; the solve moves from here.
        f"{rx[0] + 310.0:14.4f}{rx[1] - 240.0:14.4f}{rx[2] + 180.0:14.4f}{'':18s}APPROX POSITION XYZ",
        f"{0.0:14.4f}{0.0:14.4f}{0.0:14.4f}{'':18s}ANTENNA: DELTA H/E/N",
        f"{1:6d}{1:6d}{'':48s}WAVELENGTH FACT L1/2",
        f"{1:6d}{'C1':>6s}{'':48s}# / TYPES OF OBSERV",
        f"{float(OBS_STEP_S):10.3f}{'':50s}INTERVAL",
        f"{y:6d}{m:6d}{d:6d}{2:6d}{0:6d}{0.0:13.7f}{'GPS':>8s}{'':9s}TIME OF FIRST OBS",
        f"{'':60s}END OF HEADER",
    ]
    for k in range(OBS_EPOCHS):
        sow = TOE_SOW + k * OBS_STEP_S
        hh, rest = divmod(int(sow), 3600)
        mm, ss = divmod(rest, 60)
        obs.append(f" {yy:02d}{m:3d}{d:3d}{hh:3d}{mm:3d}{float(ss):11.7f}  0{len(sats):3d}"
                   + "".join(f"G{prn:02d}" for prn, _ in sats))
        obs.extend(f"{pseudorange(el, sow, rx):14.3f}" for _, el in sats)
    (DATA / "sample.24o").write_text("\n".join(obs) + "\n")
    print(f"true receiver position {rx[0]:.3f} {rx[1]:.3f} {rx[2]:.3f} m, {len(sats)} satellites")


def main():
    write_sample_sp3()
    write_sample_rinex()


if __name__ == "__main__":
    main()
