"""Arcs built from the fixture pairs' RTK rows (rtk-rows/*.json.gz, and
the 51 km pair's windows read from their RINEX files): GPS L1 code, phase
and loss-of-lock flag of both receivers per epoch, with the satellite
positions each saw, so that a flag, a slip or a false code can be
put on any satellite at any epoch as plain numbers. Also a rover simulated
on the same satellites: noiseless, or with white noise, at any speed and
rate. `scripts/rtk_sweep.py` runs the whole sweeps; the tests run parts."""

import datetime
import functools
import gzip
import json
import math
import random

from helpers import FIXTURES

C = 299792458.0
L1_M = C / 1575.42e6
EARTH_RATE = 7.2921151467e-5
_J2000 = datetime.datetime(2000, 1, 1, 12, 0, 0)
_ROWS = FIXTURES / "rtk-rows"
_GALWAY = FIXTURES / "reference" / "rtk_galway_m8p_2018_277" / "truth.json"
_NAGOYA = FIXTURES / "reference" / "rtk_nagoya_2024_176" / "truth.json"
_GARR_MATA = _ROWS / "truth_garr_mata.json"
# The 51 km pair's windows of 2010-03-18, read from RINEX (no rows file):
# GARR the base, MATA the rover.
GARR_MATA = ("garr0448", "garr0900", "garr1300", "garr1600")
_cache = {}


def rows(pair):
    """The pair's rows in time order. The "upc" pair keeps three windows of
    its hour: its list is indexed by the row's second of the hour, with None
    between the windows, so a slice names rows as the hour counts them."""
    if pair not in _cache:
        if pair in GARR_MATA:
            _cache[pair] = _rinex_rows(pair[4:])
        elif pair == "upc":
            hour = _upc()
            out = [None] * max(w["first_row"] + len(w["rows"]) for w in hour["windows"])
            for w in hour["windows"]:
                out[w["first_row"]:w["first_row"] + len(w["rows"])] = w["rows"]
            _cache[pair] = out
        else:
            _cache[pair] = json.loads(gzip.decompress((_ROWS / f"{pair}.json.gz").read_bytes()))
    return _cache[pair]


@functools.cache
def _upc():
    return json.loads(gzip.decompress((_ROWS / "upc-windows.json.gz").read_bytes()))


def windows(pair):
    """(first, stop) row ranges that hold data: the whole list but for "upc"."""
    if pair == "upc":
        return [(w["first_row"], w["first_row"] + len(w["rows"])) for w in _upc()["windows"]]
    return [(0, len(rows(pair)))]


@functools.cache
def base(pair):
    """The base's ECEF position (m)."""
    galway, nagoya = json.loads(_GALWAY.read_text()), json.loads(_NAGOYA.read_text())
    return {
        "gsi": (-3978242.4348, 3382841.1715, 3649902.7667),
        "1hz": (-3959400.6303, 3385704.5092, 3667523.1085),
        "glw": (3774050.9626, -601852.6734, 5089350.3688),
        "m8p": tuple(galway["m8pA1236"]),
        "nagoya": tuple(nagoya["base_xyz"]),
        "upc": tuple(_upc()["base_xyz"]),
        "sept078": tuple(json.loads((_ROWS / "truth_sept078.json").read_text())["base_xyz"]),
        **dict.fromkeys(GARR_MATA, tuple(json.loads(_GARR_MATA.read_text())["base_GARR_arp_xyz"])),
    }[pair]


# The 1 Hz truth is the median of the peer's runs epoch by epoch, and at one
# epoch it leaves the rover's path by 8 cm and rejoins it a second later,
# where the two epochs either side, carried on forward and back, meet within
# millimetres (the rover standing) and a solution on six held phases moves
# by two: the runs' median was pulled there, not the rover. Such an epoch
# has no truth.
_JUMP_M, _PATH_AGREES_M = 0.05, 0.02


def _lone_jumps(table):
    """Epochs 1 s apart whose truth lies off the path both neighbours agree on."""
    out = []
    for t in table:
        near = [table.get(t + d) for d in (-2.0, -1.0, 1.0, 2.0)]
        if any(p is None for p in near):
            continue
        forward = [2.0 * b - a for a, b in zip(near[0], near[1])]
        back = [2.0 * b - a for a, b in zip(near[3], near[2])]
        if (math.dist(forward, back) <= _PATH_AGREES_M and math.dist(table[t], forward) > _JUMP_M
                and math.dist(table[t], back) > _JUMP_M):
            out.append(t)
    return out


@functools.cache
def truth(pair):
    """t -> the rover's ECEF truth (m), None where there is none."""
    if pair == "gsi":
        at = json.loads((_ROWS / "truth_gsi.json").read_text())
        return lambda t: at
    if pair == "1hz":
        table = {float(k): v for k, v in json.loads((_ROWS / "truth_1hz.json").read_text()).items()}
        for t in _lone_jumps(table):
            del table[t]
        return table.get
    if pair in ("glw", "m8p"):
        at = json.loads(_GALWAY.read_text())["m8pB1237"]
        return lambda t: at
    if pair == "upc":
        at = _upc()["truth_xyz"]
        return lambda t: at
    if pair in GARR_MATA:
        at = json.loads(_GARR_MATA.read_text())["rover_MATA_xyz"]
        return lambda t: at
    if pair == "sept078":
        at = json.loads((_ROWS / "truth_sept078.json").read_text())["rover_xyz"]
        return lambda t: at
    at = json.loads(_NAGOYA.read_text())["rover_xyz"]
    return lambda t: at


def garr_mata(vd, window):
    """The navigation, GARR (base) and MATA (rover) observations of one
    GARR -> MATA window (its start "0448", "0900", "1300" or "1600")."""
    return (vd.load_rinex_nav(FIXTURES / "rinex-nav" / "brdc0770.10n"),
            *(vd.load_rinex_obs(FIXTURES / "rinex-obs" / f"{station}0770_{window}.10o") for station in ("GARR", "MATA")))


def _rinex_rows(window):
    """Rows of one GARR -> MATA window (its start "0448", "0900", "1300" or "1600")."""
    from veldrian import _veldrian as vd

    return rinex_rows(vd, *garr_mata(vd, window))


def l1_columns(vd, header):
    """Where a GPS satellite's L1 code and phase stand among its values:
    RINEX 2's C1 and L1, or in RINEX 3 the first tracking (C/A first) of
    which the header lists both the code and the phase."""
    types = list(header.rinex2_types)
    if types:
        return types.index("C1"), types.index("L1")
    codes = list(header.obs_codes(vd.GnssSystem.GPS))
    for tracking in "CSLXPWYMN":
        if f"C1{tracking}" in codes and f"L1{tracking}" in codes:
            return codes.index(f"C1{tracking}"), codes.index(f"L1{tracking}")
    raise ValueError(f"no GPS L1 code and phase of one tracking among {codes}")


def rinex_rows(vd, nav, base_obs, rover_obs):
    """Rows of two RINEX 2 or 3 observation sets: the L1 code and phase of
    both receivers at their common tags, each receiver's satellites at its
    own transmit time from `nav`."""
    def read(obs):
        code, phase = l1_columns(vd, obs.header)
        out = {}
        for i in range(obs.epoch_count):
            epoch = obs.epoch(i)
            if epoch.epoch is None or epoch.flag > 1:
                continue
            tag = epoch.epoch
            t = (datetime.datetime(tag.year, tag.month, tag.day, tag.hour, tag.minute) - _J2000).total_seconds()
            sats = {}
            for sat, values in epoch.sats.items():
                if sat.startswith("G") and values[code].value is not None and values[phase].value is not None:
                    sats[sat] = [values[code].value, values[phase].value * L1_M, values[phase].lli]
            out[t + tag.second] = sats
        return out

    def position(sat, t, code_m):
        q = vd.ExactEpochQuery.from_binary_j2000_seconds(t - code_m / C)
        state = nav.selected_state_at_epoch_query(sat, q, q)
        return None if state is None else [float(v) for v in state.position_ecef_m]

    base_side, rover_side = read(base_obs), read(rover_obs)
    out = []
    for t in sorted(set(base_side) & set(rover_side)):
        # A satellite the navigation file holds no ephemeris for at this
        # instant has no place, so no row.
        sats = [s for s in sorted(set(base_side[t]) & set(rover_side[t]))
                if position(s, t, base_side[t][s][0]) is not None and position(s, t, rover_side[t][s][0]) is not None]
        out.append({"t": t, "base": {s: base_side[t][s] for s in sats}, "rover": {s: rover_side[t][s] for s in sats},
                    "pos": {s: position(s, t, base_side[t][s][0]) for s in sats},
                    "rpos": {s: position(s, t, rover_side[t][s][0]) for s in sats}})
    return out


def arc(vd, pair, window=slice(None), flags=(), slips=(), codes=(), troposphere_removed=False):
    """RtkArcEpochs of `rows(pair)[window]`, with loss-of-lock flags
    ((k, sat)), slips ((k, sat, cycles) from window epoch k on) and code
    errors ((k, sat, metres) at epoch k), each saying `troposphere_removed`;
    and the wavelength and offset maps."""
    out, ids = [], set()
    for k, epoch in enumerate(rows(pair)[window]):
        base_side, rover_side = [], []
        for sat in sorted(epoch["base"]):
            base_code, base_phase, base_lli = epoch["base"][sat]
            code, phase, lli = epoch["rover"][sat]
            phase += L1_M * sum(c for at, s, c in slips if s == sat and k >= at)
            code += sum(m for at, s, m in codes if s == sat and k == at)
            if (k, sat) in flags:
                lli = (lli or 0) | 1
            ids.add(sat)
            base_side.append(vd.RtkArcObservation(sat, sat, base_code, base_phase, base_lli))
            rover_side.append(vd.RtkArcObservation(sat, sat, code, phase, lli))
        out.append(vd.RtkArcEpoch(base_side, rover_side, epoch["pos"], base_satellite_positions_m=epoch["pos"],
                                  rover_satellite_positions_m=epoch["rpos"], prediction_time_s=epoch["t"],
                                  troposphere_removed=troposphere_removed))
    return out, {s: L1_M for s in ids}, {s: 0.0 for s in ids}


def rtk_epoch(vd, epoch, reference, satellites, dt_s, codes, phases=None):
    """RtkEpoch of one row: `satellites` against `reference`, `codes` and
    `phases` (sat: metres) added to the rover's code and phase."""
    phases = phases or {}

    def measurement(sat):
        base_code, base_phase, _ = epoch["base"][sat]
        code, phase, _ = epoch["rover"][sat]
        return vd.RtkSatMeasurement(sat, sat, base_code, base_phase, code + codes.get(sat, 0.0),
                                    phase + phases.get(sat, 0.0), epoch["pos"][sat], epoch["rpos"][sat],
                                    epoch["pos"][sat])

    return vd.RtkEpoch([measurement(reference)], [measurement(s) for s in satellites if s != reference], dt_s)


def above(pair, epoch, mask_deg):
    """The row's satellites at or above the mask seen from the base, sorted."""
    return [s for s in sorted(epoch["base"]) if _elevation_deg(epoch["pos"][s], base(pair)) >= mask_deg]


def fixed_config(vd, pair, window, model, mask_deg=0.0, codes=(), slips=(), **options):
    """RtkFixedConfig of `rows(pair)[window]`: the satellites above the mask,
    against the one every epoch sees highest on average; an ambiguity per
    satellite; code errors ((k, sat, metres) on the rover's code at window
    epoch k) and slips ((k, sat, cycles) on the rover's phase from window
    epoch k on)."""
    epochs = rows(pair)[window]
    seen = [above(pair, e, mask_deg) for e in epochs]
    common = sorted(set(seen[0]).intersection(*seen))
    reference = max(common, key=lambda s: sum(_elevation_deg(e["pos"][s], base(pair)) for e in epochs))
    out, ids = [], []
    for k, (epoch, satellites) in enumerate(zip(epochs, seen)):
        errors = {s: m for at, s, m in codes if at == k}
        jumps = {s: L1_M * sum(c for at, t, c in slips if t == s and k >= at) for s in satellites}
        out.append(rtk_epoch(vd, epoch, reference, satellites, epoch["t"] - epochs[k - 1]["t"] if k else 0.0, errors,
                             jumps))
        ids += [s for s in satellites if s != reference and s not in ids]
    return vd.RtkFixedConfig(out, base(pair), ids, {s: s for s in ids}, dict.fromkeys(ids, L1_M),
                             dict.fromkeys(ids, 0.0), model, **options)


def moving(vd, pair, window, reference, mask_deg=0.0, codes=()):
    """MovingBaselineEpochs of `rows(pair)[window]` against `reference` (None:
    each epoch's highest satellite), the satellites above the mask, with code
    errors ((k, sat, metres) on the rover's code at window epoch k)."""
    return [moving_epoch(vd, pair, epoch, reference, mask_deg, {s: m for at, s, m in codes if at == k})
            for k, epoch in enumerate(rows(pair)[window])]


def moving_epoch(vd, pair, epoch, reference, mask_deg=0.0, errors=None, keep=None):
    """One row as a MovingBaselineEpoch; `errors` (sat: metres) on the
    rover's codes."""
    satellites = [s for s in above(pair, epoch, mask_deg) if keep is None or s in keep]
    if reference is None:
        reference = highest(pair, epoch, satellites)
    ids = [s for s in satellites if s != reference]
    return vd.MovingBaselineEpoch(base(pair), rtk_epoch(vd, epoch, reference, satellites, 1.0, errors or {}), ids,
                                  {s: s for s in ids}, dict.fromkeys(ids, L1_M), dict.fromkeys(ids, 0.0))


def highest_first(pair, epoch, satellites):
    """`satellites` from the one the base sees highest in the row down."""
    height = {s: _elevation_deg(epoch["pos"][s], base(pair)) for s in satellites}
    return sorted(satellites, key=height.get, reverse=True)


def highest(pair, epoch, satellites):
    """Of `satellites`, the one the base sees highest in the row."""
    return highest_first(pair, epoch, satellites)[0]


def config(vd, base_m, wavelengths, offsets, code_m=0.3, phase_m=0.003, noise_m=30.0, mask_deg=None,
           ratio=None, stochastic="simple", apply_troposphere=False):
    update = {"process_noise_baseline_sigma_m": noise_m}
    if ratio is not None:
        update["ratio_threshold"] = ratio
    preprocessing = vd.RtkArcPreprocessing(elevation_mask_deg=mask_deg) if mask_deg is not None else None
    return vd.RtkArcConfig(base_m, vd.RtkMeasurementModel(code_m, phase_m, stochastic=stochastic), wavelengths,
                           offsets, 30.0, 30.0, update_options=vd.RtkArcUpdateOptions(**update),
                           preprocessing=preprocessing, apply_troposphere=apply_troposphere)


def solve(vd, pair, window=slice(None), flags=(), slips=(), codes=(), **settings):
    epochs, wavelengths, offsets = arc(vd, pair, window, flags, slips, codes)
    return vd.solve_rtk_arc(epochs, config(vd, base(pair), wavelengths, offsets, **settings)).epochs


def fixes(pair, window, solved, limit=0.10):
    """(right, wrong) FIXED epoch indices against the pair's truth."""
    origin, at = base(pair), truth(pair)
    right, wrong = [], []
    for k, (epoch, e) in enumerate(zip(rows(pair)[window], solved)):
        where = at(epoch["t"])
        if not e.integer_fixed or where is None:
            continue
        off = math.dist([b + x for b, x in zip(origin, e.reported_baseline_m)], where)
        (right if off <= limit else wrong).append(k)
    return right, wrong


def worst_off_m(pair, window, solved):
    """The farthest any epoch's reported baseline lies from the truth (m)."""
    origin, at = base(pair), truth(pair)
    return max(math.dist([b + x for b, x in zip(origin, e.reported_baseline_m)], at(epoch["t"]))
               for epoch, e in zip(rows(pair)[window], solved))


def _enu(origin):
    x, y, z = origin
    lon, lat = math.atan2(y, x), math.atan2(z, math.hypot(x, y))
    return ((-math.sin(lon), math.cos(lon), 0.0),
            (-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat)),
            (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat)))


def _elevation_deg(sat, receiver):
    los = [s - r for s, r in zip(sat, receiver)]
    return math.degrees(math.asin(sum(x * u for x, u in zip(los, _enu(receiver)[2])) / math.hypot(*los)))


def _range(sat, receiver):
    # As the rows model it: geometry plus the Earth's rotation in flight.
    return math.dist(sat, receiver) + (sat[0] * receiver[1] - receiver[0] * sat[1]) * EARTH_RATE / C


def vehicle(count, rate_hz, top_m_s, accel_m_s2=2.0, seed=3):
    """East-north offsets (m) of a vehicle that speeds up to `top_m_s`,
    turns as it goes, brakes to a stop, waits ten seconds and goes again."""
    pick = random.Random(seed)
    dt, x, y, v, heading, stage, wait, out = 1.0 / rate_hz, 0.0, 0.0, 0.0, 0.0, "go", 0, []
    for k in range(count):
        out.append((x, y))
        if stage == "go":
            v = min(top_m_s, v + accel_m_s2 * dt)
            stage = "brake" if v >= top_m_s and pick.random() < 0.02 * dt else stage
        elif stage == "brake":
            v = max(0.0, v - accel_m_s2 * dt)
            stage, wait = ("wait", round(10 * rate_hz)) if v == 0.0 else (stage, wait)
        else:
            wait -= 1
            stage = "go" if wait <= 0 else stage
        heading += 0.05 * dt * math.sin(k * dt / 20.0) if v > 0 else 0.0
        x, y = x + v * dt * math.cos(heading), y + v * dt * math.sin(heading)
    return out


def simulated(vd, path, rate_hz, mask_deg=10.0, code_m=0.0, phase_m=0.0, seed=1, troposphere=None):
    """A rover on `path` (east-north offsets from the 1 Hz pair's base) seen
    from the satellites of that pair, positions interpolated to `rate_hz`;
    the epochs, the wavelength and offset maps, and the true baselines.
    `troposphere` gives the delay (m) at an elevation (degrees), each
    receiver seeing the satellite at its own elevation."""
    source, origin = rows("1hz"), base("1hz")
    east, north, _ = _enu(origin)
    noise = random.Random(seed)
    cycles = {}
    epochs, ids, baselines = [], set(), []
    for k, (de, dn) in enumerate(path):
        i, f = divmod(k / rate_hz, 1.0)
        a, b = source[int(i)], source[int(i) + 1]
        positions = {s: tuple(p + f * (q - p) for p, q in zip(a["pos"][s], b["pos"][s])) for s in a["pos"]
                     if s in b["pos"]}
        rover = tuple(o + de * e + dn * n for o, e, n in zip(origin, east, north))
        baselines.append(tuple(r - o for r, o in zip(rover, origin)))
        base_side, rover_side = [], []
        for sat, p in sorted(positions.items()):
            if _elevation_deg(p, origin) < mask_deg:
                continue
            base_n, rover_n = cycles.setdefault(sat, (noise.randint(-10**6, 10**6), noise.randint(-10**6, 10**6)))
            ids.add(sat)
            for side, where, n in ((base_side, origin, base_n), (rover_side, rover, rover_n)):
                rho = _range(p, where) + (troposphere(_elevation_deg(p, where)) if troposphere else 0.0)
                side.append(vd.RtkArcObservation(sat, sat, rho + noise.gauss(0.0, code_m) if code_m else rho,
                                                 rho + n * L1_M + (noise.gauss(0.0, phase_m) if phase_m else 0.0)))
        epochs.append(vd.RtkArcEpoch(base_side, rover_side, positions, base_satellite_positions_m=positions,
                                     rover_satellite_positions_m=positions, prediction_time_s=a["t"] + f))
    return epochs, {s: L1_M for s in ids}, {s: 0.0 for s in ids}, baselines
