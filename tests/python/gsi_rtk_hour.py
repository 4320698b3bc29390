"""RTK epochs of the GSI hour: rover 0759 (07590920.05o) against base 3040
(30400920.05o), GPS C1 and L1 with the broadcast orbits of 30400920.05n.

Every function takes the extension module `vd` so that the embedded C++
tests can use it too. Epochs pair within 25 ms (the receivers steer their
clocks, so the tags drift apart by a few ms), each receiver's satellites
sit at that receiver's transmission time (tag - code/c), satellites below
15 degrees at the base are dropped, and a loss-of-lock flag on L1 starts a
new ambiguity ("G01", then "G01#1", ...). One reference, the satellite of
highest mean elevation among those seen throughout without a flag, serves
the whole hour.
"""

import datetime
import math
import pathlib

C = 299792458.0
L1_WAVELENGTH_M = C / 1575.42e6
BASE_APPROX_M = (-3978242.4348, 3382841.1715, 3649902.7667)
# The peer's static L1 solution, rover minus base, metres.
PEER_BASELINE_M = (2022.7704, -468.6284, 2610.2915)
PEER_LENGTH_M = 3335.3912
MASK_DEG = 15.0
J2000 = datetime.datetime(2000, 1, 1, 12, 0, 0)


def _j2000_seconds(tag):
    whole = datetime.datetime(tag.year, tag.month, tag.day, tag.hour, tag.minute)
    return (whole - J2000).total_seconds() + tag.second


def _up(position):
    # Geodetic normal on WGS 84 by a few fixed-point steps.
    a, f = 6378137.0, 1.0 / 298.257223563
    e2 = f * (2.0 - f)
    x, y, z = position
    p = math.hypot(x, y)
    lat = math.atan2(z, p * (1.0 - e2))
    for _ in range(5):
        n = a / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(z, p * (1.0 - e2 * n / (n + h)))
    lon = math.atan2(y, x)
    return (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))


def _elevation_deg(sat, receiver, up):
    d = [s - r for s, r in zip(sat, receiver)]
    return math.degrees(math.asin(sum(a * b for a, b in zip(d, up)) / math.sqrt(sum(a * a for a in d))))


def _l1_c1(obs, index):
    """(tag, {sat: (L1 cycles, C1 m, L1 loss-of-lock)}) of one epoch, None for
    an event record."""
    epoch = obs.epoch(index)
    if epoch.epoch is None or epoch.flag > 1:
        return None
    out = {}
    for sat, values in epoch.sats.items():
        l1, c1 = values[0], values[1]
        if l1.value is None or c1.value is None:
            continue
        out[sat] = (l1.value, c1.value, bool(l1.lli and l1.lli & 1))
    return _j2000_seconds(epoch.epoch), out


def _position(vd, nav, sat, t_rx, code_m):
    t_tx = t_rx - code_m / C
    q = vd.ExactEpochQuery.from_binary_j2000_seconds(t_tx)
    return tuple(float(v) for v in nav.selected_state_at_epoch_query(sat, q, q).position_ecef_m)


def build(vd, fixtures):
    """The hour as plain data: a list of epochs, each a dict with "t" (rover
    tag, J2000 s) and "rows" {sat: dict(ambiguity, base/rover code and phase
    in metres, base/rover transmit positions)}, plus the reference."""
    fixtures = pathlib.Path(fixtures)
    rover = vd.load_rinex_obs(fixtures / "rinex-obs" / "07590920.05o")
    base = vd.load_rinex_obs(fixtures / "rinex-obs" / "30400920.05o")
    nav = vd.load_rinex_nav(fixtures / "rinex-nav" / "30400920.05n")
    up = _up(BASE_APPROX_M)
    base_epochs = [e for e in (_l1_c1(base, i) for i in range(base.epoch_count)) if e is not None]
    arcs = {}
    epochs = []
    j = 0
    for i in range(rover.epoch_count):
        read = _l1_c1(rover, i)
        if read is None:
            continue
        t_rover, rover_sats = read
        while j < len(base_epochs) and base_epochs[j][0] < t_rover - 0.025:
            j += 1
        if j == len(base_epochs) or abs(base_epochs[j][0] - t_rover) > 0.025:
            continue
        t_base, base_sats = base_epochs[j]
        rows = {}
        for sat in sorted(set(rover_sats) & set(base_sats)):
            b_l1, b_c1, b_lli = base_sats[sat]
            r_l1, r_c1, r_lli = rover_sats[sat]
            base_pos = _position(vd, nav, sat, t_base, b_c1)
            if _elevation_deg(base_pos, BASE_APPROX_M, up) < MASK_DEG:
                continue
            count = arcs.get(sat)
            if count is None or b_lli or r_lli:
                count = 0 if count is None else count + 1
                arcs[sat] = count
            rows[sat] = {
                "ambiguity": sat if count == 0 else f"{sat}#{count}",
                "base_code_m": b_c1,
                "base_phase_m": b_l1 * L1_WAVELENGTH_M,
                "rover_code_m": r_c1,
                "rover_phase_m": r_l1 * L1_WAVELENGTH_M,
                "base_tx_pos": base_pos,
                "rover_tx_pos": _position(vd, nav, sat, t_rover, r_c1),
                "elevation_deg": _elevation_deg(base_pos, BASE_APPROX_M, up),
            }
        epochs.append({"t": t_rover, "rows": rows})
    steady = set.intersection(*(set(e["rows"]) for e in epochs))
    steady = {s for s in steady if all(e["rows"][s]["ambiguity"] == s for e in epochs)}
    reference = max(sorted(steady), key=lambda s: sum(e["rows"][s]["elevation_deg"] for e in epochs))
    return epochs, reference


def repeated_arc(vd, epochs, copies, step=1):
    """The hour's epochs (every `step`-th) `copies` times as RtkArcEpochs,
    each copy 4,000 s after the one before and with ambiguities of its own,
    as satellites bring new ones over days; and the ambiguity ids."""
    out, ids = [], set()
    for copy in range(copies):
        for epoch in epochs[::step]:
            base, rover, positions, rover_positions = [], [], {}, {}
            for sat, row in epoch["rows"].items():
                piece = f"{row['ambiguity']}#c{copy}"
                ids.add(piece)
                base.append(vd.RtkArcObservation(sat, piece, row["base_code_m"], row["base_phase_m"]))
                rover.append(vd.RtkArcObservation(sat, piece, row["rover_code_m"], row["rover_phase_m"]))
                positions[sat], rover_positions[sat] = row["base_tx_pos"], row["rover_tx_pos"]
            out.append(vd.RtkArcEpoch(base, rover, positions, positions, rover_positions,
                                      prediction_time_s=epoch["t"] + 4000.0 * copy))
    return out, ids


def rtk_epoch(vd, epoch, reference, dt_s=0.0):
    def meas(sat, row):
        return vd.RtkSatMeasurement(sat, row["ambiguity"], row["base_code_m"], row["base_phase_m"],
                                    row["rover_code_m"], row["rover_phase_m"], row["base_tx_pos"],
                                    row["rover_tx_pos"], row["base_tx_pos"])

    rows = epoch["rows"]
    nonref = [meas(s, r) for s, r in rows.items() if s != reference]
    return vd.RtkEpoch([meas(reference, rows[reference])], nonref, dt_s)


def ambiguity_set(epochs, reference):
    """Ambiguity ids (first-seen order, reference excluded) and their satellites."""
    ids, satellites = [], {}
    for e in epochs:
        for sat, row in e["rows"].items():
            if sat != reference and row["ambiguity"] not in satellites:
                ids.append(row["ambiguity"])
                satellites[row["ambiguity"]] = sat
    return ids, satellites
