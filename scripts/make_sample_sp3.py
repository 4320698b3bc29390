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

sample_base.24o and sample_rover.24o: a base and a rover 1.4 km apart,
seen through the same broadcast elements, with C1 and P2 codes and L1 and L2
carrier phases (integer ambiguities of our choosing, no atmosphere, no
noise), for the RTK baseline and static PPP examples.

sample_orbits.sp3 and sample.clk: a precise-product pair for those
satellites, positions every 15 minutes over five hours and clocks every 30 seconds
over the hour around the observations. The
clocks leave out the periodic relativistic term, as precise products do, so
a PPP solve applies it.

sample.rtcm3: three RTCM 3 frames, a 1005 station position of the base,
a 1029 text message and a 1006 station position with antenna height.

sample.tle: one element set of a made-up low orbit, with its checksums.

sample.opm: a CCSDS orbit parameter message in KVN for that satellite.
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


def _epoch_line(yy, m, d, sow, sats):
    """A RINEX 2 observation epoch line: time of day from seconds of week, the satellites."""
    hh, rest = divmod(int(sow), 3600)
    mm, ss = divmod(rest, 60)
    return (f" {yy:02d}{m:3d}{d:3d}{hh:3d}{mm:3d}{float(ss):11.7f}  0{len(sats):3d}"
            + "".join(f"G{prn:02d}" for prn, _ in sats))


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
    rho, clock = geometry(el, t_rx, rx)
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
        obs.append(_epoch_line(yy, m, d, sow, sats))
        obs.extend(f"{pseudorange(el, sow, rx):14.3f}" for _, el in sats)
    (DATA / "sample.24o").write_text("\n".join(obs) + "\n")
    print(f"true receiver position {rx[0]:.3f} {rx[1]:.3f} {rx[2]:.3f} m, {len(sats)} satellites")


# ------------------------------------------------- base, rover, PPP products

F1, F2 = 1575.42e6, 1227.60e6
# The rover stands 1.2 km east, 0.7 km north and 8 m up from the base.
ROVER_ENU = (1200.0, 700.0, 8.0)
ROVER_CLOCK_S = -2.5e-7
PAIR_EPOCHS = 20


def rover_ecef():
    lat, lon = math.radians(RECEIVER_LLH[0]), math.radians(RECEIVER_LLH[1])
    e, n, u = ROVER_ENU
    base = receiver_ecef()
    dx = -math.sin(lon) * e - math.sin(lat) * math.cos(lon) * n + math.cos(lat) * math.cos(lon) * u
    dy = math.cos(lon) * e - math.sin(lat) * math.sin(lon) * n + math.cos(lat) * math.sin(lon) * u
    dz = math.cos(lat) * n + math.sin(lat) * u
    return base[0] + dx, base[1] + dy, base[2] + dz


def geometry(el, t_rx, rx):
    """Geometric range with light time and Earth rotation, and the satellite clock."""
    tau = 0.075
    for _ in range(10):
        (x, y, z), clock = broadcast_state(el, t_rx - tau)
        th = OMEGA_E * tau
        xs, ys = x * math.cos(th) + y * math.sin(th), y * math.cos(th) - x * math.sin(th)
        rho = math.sqrt((xs - rx[0]) ** 2 + (ys - rx[1]) ** 2 + (z - rx[2]) ** 2)
        tau = rho / C
    return rho, clock


def write_pair_file(name, marker, rx, rx_clock_s, sats):
    y, m, d = START
    yy = y % 100
    types = ("C1", "L1", "L2", "P2")
    obs = [
        f"{2.11:9.2f}{'':11s}{'OBSERVATION DATA':20s}{'G (GPS)':20s}RINEX VERSION / TYPE",
        f"{'make_sample_sp3':20s}{'veldrian':20s}{'20240310 000000 UTC':20s}PGM / RUN BY / DATE",
        f"{'synthetic codes and phases, no atmosphere':60s}COMMENT",
        f"{marker:60s}MARKER NAME",
        f"{'example':20s}{'veldrian':40s}OBSERVER / AGENCY",
        f"{'1':20s}{'SYNTHETIC':20s}{'1':20s}REC # / TYPE / VERS",
        f"{'1':20s}{'SYNTHETIC':40s}ANT # / TYPE",
        f"{rx[0]:14.4f}{rx[1]:14.4f}{rx[2]:14.4f}{'':18s}APPROX POSITION XYZ",
        f"{0.0:14.4f}{0.0:14.4f}{0.0:14.4f}{'':18s}ANTENNA: DELTA H/E/N",
        f"{1:6d}{1:6d}{'':48s}WAVELENGTH FACT L1/2",
        f"{len(types):6d}" + "".join(f"{t:>6s}" for t in types) + f"{'':{54 - 6 * len(types)}s}# / TYPES OF OBSERV",
        f"{float(OBS_STEP_S):10.3f}{'':50s}INTERVAL",
        f"{y:6d}{m:6d}{d:6d}{2:6d}{0:6d}{0.0:13.7f}{'GPS':>8s}{'':9s}TIME OF FIRST OBS",
        f"{'':60s}END OF HEADER",
    ]
    for k in range(PAIR_EPOCHS):
        sow = TOE_SOW + k * OBS_STEP_S
        obs.append(_epoch_line(yy, m, d, sow, sats))
        for prn, el in sats:
            rho, sat_clock = geometry(el, sow, rx)
            r = rho + C * (rx_clock_s - sat_clock)
            l1 = r / (C / F1) + 1000 * prn + 17
            l2 = r / (C / F2) + 700 * prn - 3
            obs.append(f"{r:14.3f}  {l1:14.3f}  {l2:14.3f}  {r:14.3f}  ")
    (DATA / name).write_text("\n".join(obs) + "\n")


def write_precise_products(sats):
    y, m, d = START
    epochs, step = 20, 900
    lines = [
        f"#dP{y:4d}{m:3d}{d:3d}{0:3d}{0:3d}{0.0:12.8f}{epochs:8d} ORBIT IGS20 FIT  VLD",
        f"## {GPS_WEEK:4d}{SOW:16.8f}{float(step):15.8f}{MJD:6d}{0.0:16.13f}",
    ]
    tokens = [f"G{prn:02d}" for prn, _ in sats]
    rows = [tokens[i : i + 17] for i in range(0, 85, 17)]
    for k, row in enumerate(rows):
        head = f"+  {len(tokens):3d}   " if k == 0 else "+        "
        lines.append(head + "".join(row) + "  0" * (17 - len(row)))
    for k in range(5):
        count = len(rows[k]) if k < len(rows) else 0
        lines.append("++       " + "  6" * count + "  0" * (17 - count))
    lines += [
        "%c G  cc GPS ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%c cc cc ccc ccc cccc cccc cccc cccc ccccc ccccc ccccc ccccc",
        "%f  1.2500000  1.025000000  0.00000000000  0.000000000000000",
        "%f  0.0000000  0.000000000  0.00000000000  0.000000000000000",
        "%i    0    0    0    0      0      0      0      0         0",
        "%i    0    0    0    0      0      0      0      0         0",
        "/* Veldrian example product for the sample base and rover:",
        "/* the broadcast elements of sample.24n sampled exactly",
        "/*",
        "/*",
    ]
    for k in range(epochs):
        t = k * step
        hh, mm = divmod(t // 60, 60)
        lines.append(f"*  {y:4d}{m:3d}{d:3d}{hh:3d}{mm:3d}{0.0:12.8f}")
        for prn, el in sats:
            (x, yy, z), _ = broadcast_state(el, float(t))
            clock = el["af0"] + el["af1"] * (t - TOE_SOW)
            lines.append(f"PG{prn:02d}{x / 1e3:14.6f}{yy / 1e3:14.6f}{z / 1e3:14.6f}{clock * 1e6:14.6f}")
    lines.append("EOF")
    (DATA / "sample_orbits.sp3").write_text("\n".join(lines) + "\n")

    clk = [
        f"{3.04:9.2f}{'':11s}{'C':20s}{'G':20s}RINEX VERSION / TYPE",
        f"{'make_sample_sp3':20s}{'VLD':20s}{'20240310 000000 UTC':20s}PGM / RUN BY / DATE",
        f"{'synthetic satellite clocks for the sample base and rover':60s}COMMENT",
        f"{'   GPS':60s}TIME SYSTEM ID",
        f"{1:6d}{'AS':>6s}{'':48s}# / TYPES OF DATA",
        f"{'VLD  veldrian example':60s}ANALYSIS CENTER",
        f"{len(sats):6d}{'':54s}# OF SOLN SATS",
    ]
    for i in range(0, len(tokens), 15):
        chunk = tokens[i : i + 15]
        clk.append("".join(f"{t:<4s}" for t in chunk) + " " * (60 - 4 * len(chunk)) + "PRN LIST")
    clk.append(f"{'':60s}END OF HEADER")
    # Half an hour around the observations keeps the file small.
    for k in range(int(TOE_SOW) // 30 - 30, int(TOE_SOW) // 30 + 31):
        t = k * 30
        hh, rest = divmod(t, 3600)
        mm, ss = divmod(rest, 60)
        for prn, el in sats:
            clock = el["af0"] + el["af1"] * (t - TOE_SOW)
            clk.append(f"AS G{prn:02d}  {y:4d} {m:02d} {d:02d} {hh:02d} {mm:02d} {float(ss):9.6f}  1   {clock:19.12E}")
    (DATA / "sample.clk").write_text("\n".join(clk) + "\n")


def write_sample_pair():
    rx = receiver_ecef()
    sats = [(prn, el) for prn, el in constellation()
            if elevation_deg(broadcast_state(el, TOE_SOW)[0], rx) > 15.0]
    write_pair_file("sample_base.24o", "VLDB", rx, RECEIVER_CLOCK_S, sats)
    write_pair_file("sample_rover.24o", "VLDR", rover_ecef(), ROVER_CLOCK_S, sats)
    write_precise_products(sats)
    b, r = rx, rover_ecef()
    print(f"base {b[0]:.4f} {b[1]:.4f} {b[2]:.4f} m; baseline {r[0] - b[0]:.4f} {r[1] - b[1]:.4f} {r[2] - b[2]:.4f} m")


# ------------------------------------------------------ RTCM, TLE, CCSDS OPM


class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, width, v):
        self.value = (self.value << width) | (v & ((1 << width) - 1))
        self.count += width
        return self

    def payload(self):
        pad = -self.count % 8
        return (self.value << pad).to_bytes((self.count + pad) // 8, "big")


def crc24q(data):
    crc = 0
    for byte in data:
        crc ^= byte << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc & 0xFFFFFF


def rtcm_frame(payload):
    head = bytes([0xD3, len(payload) >> 8, len(payload) & 0xFF]) + payload
    return head + crc24q(head).to_bytes(3, "big")


def station_message(number, station, xyz, height_m=None):
    b = Bits().put(12, number).put(12, station).put(6, 0).put(1, 1).put(1, 0).put(1, 0).put(1, 0)
    b.put(38, round(xyz[0] * 1e4)).put(1, 0).put(1, 0).put(38, round(xyz[1] * 1e4))
    b.put(2, 0).put(38, round(xyz[2] * 1e4))
    if height_m is not None:
        b.put(16, round(height_m * 1e4))
    return b.payload()


def text_message(station, mjd, second_of_day, text):
    data = text.encode()
    b = Bits().put(12, 1029).put(12, station).put(16, mjd).put(17, second_of_day)
    b.put(7, len(text)).put(8, len(data))
    for byte in data:
        b.put(8, byte)
    return b.payload()


def write_sample_rtcm():
    rx = receiver_ecef()
    frames = [
        station_message(1005, 2024, rx),
        text_message(2024, MJD, 7200, "veldrian example stream"),
        station_message(1006, 2024, rx, height_m=1.5),
    ]
    (DATA / "sample.rtcm3").write_bytes(b"".join(rtcm_frame(f) for f in frames))


def tle_checksum(line):
    return sum(int(c) if c.isdigit() else (1 if c == "-" else 0) for c in line) % 10


def write_sample_tle_and_opm():
    # Epoch 2024-03-10 12:00 UTC (day 70.5), a 51.6-degree orbit near 420 km.
    line1 = "1 99999U 24001A   24070.50000000  .00016717  00000-0  10270-3 0  999"
    line2 = "2 99999  51.6400 120.0000 0005000  90.0000 270.0000 15.50000000    1"
    lines = [line + str(tle_checksum(line)) for line in (line1, line2)]
    (DATA / "sample.tle").write_text("VELDRIAN-1\n" + "\n".join(lines) + "\n")
    opm = [
        "CCSDS_OPM_VERS = 2.0",
        "CREATION_DATE = 2024-03-10T00:00:00",
        "ORIGINATOR = VELDRIAN",
        "",
        "OBJECT_NAME = VELDRIAN-1",
        "OBJECT_ID = 2024-001A",
        "CENTER_NAME = EARTH",
        "REF_FRAME = EME2000",
        "TIME_SYSTEM = UTC",
        "",
        "COMMENT State vector of the example satellite",
        "EPOCH = 2024-03-10T12:00:00.000",
        "X = -3397.142580 [km]",
        "Y = 5883.992730 [km]",
        "Z = 0.000000 [km]",
        "X_DOT = -4.462600 [km/s]",
        "Y_DOT = -2.576500 [km/s]",
        "Z_DOT = 5.670400 [km/s]",
    ]
    (DATA / "sample.opm").write_text("\n".join(opm) + "\n")


def main():
    write_sample_sp3()
    write_sample_rinex()
    write_sample_pair()
    write_sample_rtcm()
    write_sample_tle_and_opm()


if __name__ == "__main__":
    main()
