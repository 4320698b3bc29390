"""RTK sessions longer than any fixture pair holds, simulated: a base and a
rover seen by the 24 satellites of the standard GPS almanac
(almanac/almmops.txt) as two-body orbits, GPS L1 and L2 with white noise,
receiver clocks, the broadcast ionosphere model and the troposphere, each
receiver with integers of its own on every satellite and frequency. The
rover is static at a distance from the base, or a vehicle driving a square
circuit. A session leaves as RINEX 2.11 text (observations of both
receivers and a navigation file whose records give the same orbits), so
that the one calls and rnx2rtkp read the same bytes, with the truth of
every epoch. `scripts/rtk_session_compare.py` runs the sessions beside the
peer; the tests run short ones."""

import datetime
import functools
import math

import rtk_rows
from helpers import FIXTURES
from rtk_rows import _elevation_deg as elevation_deg  # noqa: F401 (the tests' too)

C = 299792458.0
L1_HZ, L2_HZ = 1575.42e6, 1227.6e6
# 2010-03-18 00:00 GPST, in GPS seconds since J2000 (the day of the 51 km pair).
DAY_START = (datetime.datetime(2010, 3, 18) - datetime.datetime(2000, 1, 1, 12)).total_seconds()
_GPS_EPOCH = datetime.datetime(1980, 1, 6)
_J2000 = datetime.datetime(2000, 1, 1, 12)
GM_GPS = 3.986005e14
GM_SIMULATED = 3.986004418e14
EARTH_RATE = 7.2921151467e-5
BASE = {"lat_rad": math.radians(41.5), "lon_rad": math.radians(2.0), "height_m": 300.0}
KLOBUCHAR = {"alpha": [1.2e-8, 1e-8, -6e-8, -6e-8], "beta": [9e4, 4.9e4, -6.5e4, -3.3e5]}
MASK_DEG = 10.0


@functools.cache
def _almanac():
    """(prn, sqrt A, inclination, right ascension at TOA, mean anomaly) of the almanac."""
    out = []
    for block in (FIXTURES / "almanac" / "almmops.txt").read_text().split("********")[2::2]:
        fields = dict((k.strip(), v.strip()) for k, v in (line.split(":", 1) for line in block.splitlines() if ":" in line))
        out.append((int(fields["ID"]), float(fields["SQRT(A)  (m 1/2)"]), float(fields["Orbital Inclination(rad)"]),
                    float(fields["Right Ascen at TOA(rad)"]), float(fields["Mean Anom(rad)"])))
    return out


def orbits(epoch_s):
    """The almanac's circular orbits with their elements at `epoch_s`, each
    satellite a clock offset of its own."""
    return [{"satellite_id": {"system": "Gps", "prn": prn}, "semi_major_axis_m": root_a ** 2, "eccentricity": 0.0,
             "inclination_rad": inclination, "raan_rad": node, "arg_perigee_rad": 0.0, "mean_anomaly_rad": anomaly,
             "epoch_j2000_s": epoch_s, "clock_bias_s": 1e-6 * (prn - 12), "clock_drift_s_s": 0.0}
            for prn, root_a, inclination, node, anomaly in _almanac()]


def offset(position, north_m, east_m, up_m=0.0):
    """A geodetic position moved on the sphere by metres north and east."""
    lat = position["lat_rad"] + north_m / 6378137.0
    return {"lat_rad": lat, "lon_rad": position["lon_rad"] + east_m / (6378137.0 * math.cos(lat)),
            "height_m": position["height_m"] + up_m}


def circuit(start, side_m, speed_m_s, duration_s):
    """Waypoints of a vehicle driving a square of `side_m` from `start`
    (north, east, south, west) at `speed_m_s` for `duration_s`."""
    corners = [(0.0, 0.0), (side_m, 0.0), (side_m, side_m), (0.0, side_m)]
    leg_s, out, k = side_m / speed_m_s, [], 0
    while True:
        north, east = corners[k % 4]
        out.append({"offset_s": k * leg_s, "position": offset(start, north, east)})
        if k * leg_s >= duration_s:
            return out
        k += 1


def scenario(receiver, start_s, count, cadence_s, seed, clock_bias_s):
    return {
        "schema_version": 1,
        "seed": seed,
        "epochs": {"start_j2000_s": start_s, "count": count, "cadence_s": cadence_s},
        "receiver": receiver,
        "constellation": {"kind": "synthetic_keplerian", "satellites": orbits(start_s)},
        "signals": [{"system": "Gps", "code_observable": code, "phase_observable": phase, "doppler_observable": doppler,
                     "carrier_hz": hz, "carrier_phase_bias_cycles": 0.0}
                    for code, phase, doppler, hz in (("C1C", "L1C", "D1C", L1_HZ), ("C2W", "L2W", "D2W", L2_HZ))],
        "error_budget": {
            "receiver_clock": {"enabled": True, "bias_s": clock_bias_s, "drift_s_s": 1e-10,
                               "power_law_coefficients": [0.0] * 5},
            "satellite_clock": {"enabled": False, "bias_s": 0.0, "drift_s_s": 0.0, "power_law_coefficients": [0.0] * 5},
            "ionosphere": {"kind": "klobuchar", **KLOBUCHAR},
            "troposphere": {"kind": "saastamoinen_niell", "pressure_hpa": 1013.25, "temperature_k": 288.15,
                            "relative_humidity": 0.5},
            "thermal_noise": {"enabled": True, "pseudorange_sigma_m": 0.3, "carrier_phase_sigma_m": 0.002,
                              "doppler_sigma_hz": 0.05},
            "multipath": {"enabled": False, "amplitude_m": 0.0, "reflector_height_m": 0.0, "phase_rad": 0.0},
            "elevation_mask_deg": MASK_DEG,
        },
    }


def integers(prn, station):
    """Each receiver's own whole cycles on a satellite's L1 and L2 phase."""
    return (prn * 37 + station * 101) % 401 - 200, (prn * 53 + station * 71) % 397 - 150


def _calendar(t):
    whole = datetime.timedelta(seconds=math.floor(t))
    return _J2000 + whole, t - math.floor(t)


def _epoch_line(t, sats):
    tag, fraction = _calendar(t)
    head = (f" {tag.year % 100:02d} {tag.month:2d} {tag.day:2d} {tag.hour:2d} {tag.minute:2d}"
            f"{tag.second + fraction:11.7f}  0{len(sats):3d}")
    lines = [head + "".join(sats[:12])]
    for k in range(12, len(sats), 12):
        lines.append(" " * 32 + "".join(sats[k:k + 12]))
    return lines


def _header(marker, approx_m, first_s, cadence_s):
    tag, _ = _calendar(first_s)

    def line(text, label):
        return f"{text:<60}{label}"

    return [line("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE"),
            line("simulated_sessions  veldrian", "PGM / RUN BY / DATE"),
            line(marker, "MARKER NAME"),
            line("veldrian", "OBSERVER / AGENCY"),
            line(f"{marker:<20}SIMULATED", "REC # / TYPE / VERS"),
            line(f"{marker:<20}SIMULATED", "ANT # / TYPE"),
            line("".join(f"{v:14.4f}" for v in approx_m), "APPROX POSITION XYZ"),
            line("".join(f"{v:14.4f}" for v in (0.0, 0.0, 0.0)), "ANTENNA: DELTA H/E/N"),
            line("     1     1", "WAVELENGTH FACT L1/2"),
            line("     4    C1    L1    P2    L2", "# / TYPES OF OBSERV"),
            line(f"{cadence_s:10.3f}", "INTERVAL"),
            line(f"  {tag.year:4d}{tag.month:6d}{tag.day:6d}{tag.hour:6d}{tag.minute:6d}{tag.second:13.7f}     GPS",
                 "TIME OF FIRST OBS"),
            line("", "END OF HEADER")]


def observation_text(out, marker, station):
    """The simulated set as RINEX 2.11 text, the receiver's integers on its phases."""
    obs = out.observations
    # Each column is a copy on every read: read each once.
    columns = zip(obs.satellite_id, obs.epoch_index, obs.code_observable, obs.pseudorange_m, obs.carrier_phase_cycles)
    by_epoch = {}
    for sat, k, code, code_m, cycles in columns:
        row = by_epoch.setdefault(int(k), {}).setdefault(sat, {})
        n1, n2 = integers(int(sat[1:]), station)
        if code == "C1C":
            row["C1"], row["L1"] = code_m, cycles + n1
        else:
            row["P2"], row["L2"] = code_m, cycles + n2
    times = out.receiver_t_rx_j2000_s
    cadence = times[1] - times[0] if len(times) > 1 else 30.0
    lines = _header(marker, out.receiver_position_ecef_m[0], times[0], cadence)
    for k, t in enumerate(times):
        sats = sorted(s for s, row in by_epoch.get(k, {}).items() if len(row) == 4)
        if not sats:
            continue
        lines += _epoch_line(t, sats)
        for sat in sats:
            row = by_epoch[k][sat]
            lines.append("".join(f"{row[name]:14.3f}  " for name in ("C1", "L1", "P2", "L2")).rstrip())
    return "\n".join(lines) + "\n"


def _d(v):
    """A RINEX 2 navigation number (D19.12)."""
    return f"{v:19.12E}".replace("E", "D")


def navigation_text(start_s, hours, step_s=7200.0):
    """RINEX 2.11 navigation records of the simulated orbits every `step_s`
    over the session: the same circle in the broadcast elements (zero
    eccentricity and perturbations; the right ascension at the week's start
    and the mean motion corrected to the simulator's gravity parameter)."""
    lines = [f"{'     2.11           N: GPS NAV DATA':<60}RINEX VERSION / TYPE",
             f"{'simulated_sessions  veldrian':<60}PGM / RUN BY / DATE",
             f"{'':<60}END OF HEADER"]
    for issue, toe in enumerate(start_s + k * step_s for k in range(int(hours * 3600.0 // step_s) + 2)):
        tag, _ = _calendar(toe)
        gps = (tag - _GPS_EPOCH).total_seconds()
        week, sow = int(gps // 604800), gps % 604800
        for o in orbits(start_s):
            a = o["semi_major_axis_m"]
            n_sim = math.sqrt(GM_SIMULATED / a ** 3)
            delta_n = n_sim - math.sqrt(GM_GPS / a ** 3)
            anomaly = math.remainder(o["mean_anomaly_rad"] + n_sim * (toe - start_s), 2 * math.pi)
            # The simulator turns the Earth from the orbit's epoch; the
            # broadcast elements from the week's start.
            start_sow = sow - (toe - start_s)
            node = math.remainder(o["raan_rad"] + EARTH_RATE * start_sow, 2 * math.pi)
            prn = o["satellite_id"]["prn"]
            head = (f"{prn:2d} {tag.year % 100:02d} {tag.month:2d} {tag.day:2d} {tag.hour:2d} {tag.minute:2d}"
                    f"{tag.second:5.1f}")
            values = [o["clock_bias_s"], 0.0, 0.0,
                      float(issue % 256), 0.0, delta_n, anomaly,
                      0.0, 0.0, 0.0, math.sqrt(a),
                      sow, 0.0, node, 0.0,
                      o["inclination_rad"], 0.0, 0.0, 0.0,
                      0.0, 1.0, float(week), 0.0,
                      2.0, 0.0, 0.0, float(issue % 256),
                      sow - 30.0, 4.0]
            lines.append(head + "".join(_d(v) for v in values[:3]))
            for k in range(3, len(values), 4):
                lines.append("   " + "".join(_d(v) for v in values[k:k + 4]))
    return "\n".join(lines) + "\n"


class Session:
    """A simulated pair: RINEX texts of base, rover and navigation, the base's
    position and the rover's truth at each receive time."""

    def __init__(self, base_text, rover_text, nav_text, base_m, truth_by_t):
        self.base_text, self.rover_text, self.nav_text = base_text, rover_text, nav_text
        self.base_m, self.truth_by_t = base_m, truth_by_t

    def truth(self, t):
        return self.truth_by_t.get(round(t, 3))


def session(vd, hours, cadence_s=30.0, distance_m=10000.0, speed_m_s=0.0, start_s=DAY_START, seeds=(21, 22),
            rover_lag_s=0.0):
    """A session of `hours` at `cadence_s`: the rover `distance_m` north-east
    of the base, 40 m above it, static, or from there a vehicle at
    `speed_m_s` round a square of 2 km. The rover observes `rover_lag_s`
    after each of the base's epochs and tags its own epochs so, as
    receivers of two makers do."""
    count = int(round(hours * 3600.0 / cadence_s))
    rover_at = offset(BASE, distance_m / math.sqrt(2.0), distance_m / math.sqrt(2.0), 40.0)
    base_receiver = {"kind": "static_geodetic", "position": BASE}
    rover_receiver = ({"kind": "kinematic_waypoints", "waypoints": circuit(rover_at, 2000.0, speed_m_s, hours * 3600.0)}
                      if speed_m_s else {"kind": "static_geodetic", "position": rover_at})
    base = vd.simulate_scenario(scenario(base_receiver, start_s, count, cadence_s, seeds[0], 2e-7))
    lagged = scenario(rover_receiver, start_s + rover_lag_s, count, cadence_s, seeds[1], -3e-7)
    lagged["constellation"]["satellites"] = orbits(start_s)  # the same orbits, seen later
    rover = vd.simulate_scenario(lagged)
    truth = {round(t, 3): tuple(p) for t, p in zip(rover.receiver_t_rx_j2000_s, rover.receiver_position_ecef_m)}
    return Session(observation_text(base, "SIMB", 1), observation_text(rover, "SIMR", 2),
                   navigation_text(start_s, hours), tuple(base.receiver_position_ecef_m[0]), truth)


def rows(vd, nav, base_obs, rover_obs):
    """RTK rows (as rtk-rows/README.md describes them) of a session's RINEX."""
    return rtk_rows.rinex_rows(vd, nav, base_obs, rover_obs)


def scheduled_epochs(vd, epochs, base_m, mask_deg=15.0, name_spans=False):
    """RtkEpochs (with their ambiguity ids and each id's satellite) of rows
    no one satellite need span, as a caller builds
    it: each epoch against the reference of the moment, kept while it stays
    above the mask and otherwise the satellite then highest. A satellite
    back after epochs without it, or flagged lost, is a new ambiguity
    ("G07~1"), and so is every satellite after a gap of the data longer
    than five minutes, over which receivers restart their phase counts
    unflagged. Each satellite's pieces are named as they are, whatever the
    reference: the solver tells the differences against a later reference
    apart itself, and keeps one ambiguity where the later reference was
    observed throughout the earlier one's epochs. With `name_spans` the
    caller names them apart instead, each against a later reference one of
    its own ("G07@ref120|ref=G10", from the epoch that reference serves
    from)."""
    def measurement(epoch, sat, ambiguity):
        base_code, base_phase, _ = epoch["base"][sat]
        code, phase, _ = epoch["rover"][sat]
        return vd.RtkSatMeasurement(sat, ambiguity, base_code, base_phase, code, phase, epoch["pos"][sat],
                                    epoch["rpos"][sat], epoch["pos"][sat])

    out, ids, satellite_of, reference, span = [], [], {}, None, ""
    last_seen, pieces, pieces_of_reference = {}, {}, 0
    for k, epoch in enumerate(epochs):
        seen = {s: elevation_deg(epoch["pos"][s], base_m) for s in epoch["base"]}
        seen = {s: e for s, e in seen.items() if e >= mask_deg}
        gap = k > 0 and epoch["t"] - epochs[k - 1]["t"] > 300.0
        for sat in seen:
            lost = any((side[sat][2] or 0) & 1 for side in (epoch["base"], epoch["rover"]))
            if sat in last_seen and (last_seen[sat] != k - 1 or lost or gap):
                pieces[sat] = pieces.get(sat, 0) + 1
            last_seen[sat] = k
        if reference not in seen or pieces.get(reference, 0) != pieces_of_reference:
            reference = max(seen, key=seen.get)
            pieces_of_reference = pieces.get(reference, 0)
            span = f"@ref{k}" if k and name_spans else ""
        sd = {s: s + (f"~{pieces[s]}" if pieces.get(s) else "") for s in seen}
        others = []
        for sat in sorted(seen):
            if sat == reference:
                continue
            # A double difference is named by its single differences, as
            # the solver names it: plainly where both are plain satellites.
            mine, theirs = sd[sat] + span, sd[reference]
            ambiguity = mine if (mine, theirs) == (sat, reference) else f"{mine}|ref={theirs}"
            if ambiguity not in satellite_of:
                ids.append(ambiguity)
                satellite_of[ambiguity] = sat
            others.append(measurement(epoch, sat, mine))
        dt = epoch["t"] - epochs[k - 1]["t"] if k else 0.0
        out.append(vd.RtkEpoch([measurement(epoch, reference, sd[reference])], others, dt))
    return out, ids, satellite_of


def scheduled_fixed_config(vd, epochs, base_m, model, mask_deg=15.0, name_spans=False, **options):
    """RtkFixedConfig of the scheduled epochs (scheduled_epochs)."""
    out, ids, satellite_of = scheduled_epochs(vd, epochs, base_m, mask_deg, name_spans)
    wavelength = C / L1_HZ
    return vd.RtkFixedConfig(out, base_m, ids, satellite_of, dict.fromkeys(ids, wavelength), dict.fromkeys(ids, 0.0),
                             model, **options)
