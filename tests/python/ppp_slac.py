"""Ionosphere-free PPP epochs from SLAC (rinex-obs/slac1180.21o, two hours at
30 s from 2021-04-28 19:00 GPST): C1 and P2 codes, L1 and L2 phases of the GPS
satellites, a new ambiguity id wherever a loss of lock is flagged."""

F1, F2 = 1575.42e6, 1227.60e6
C = 299792458.0
A1, A2 = F1 * F1 / (F1 * F1 - F2 * F2), F2 * F2 / (F1 * F1 - F2 * F2)
NARROW_LANE_M = C / (F1 + F2)
# 2021-04-28 19:00:00 GPST in seconds since J2000; Julian date of that midnight.
T0_J2000_S = 672908400.0
JD_MIDNIGHT = 2459332.5
APPROX = (-2703115.2660, -4291768.3440, 3854247.9550)
REFERENCE = (-2703116.3085, -4291766.7848, 3854248.0988)


def _lost_lock(value):
    return value.lli is not None and value.lli & 1


def slac_rows(vd, fixtures_dir, lost=None):
    """[(civil tuple, t_rx_j2000_s, [(sat, ambiguity id, code_if_m, phase_if_m)])] per epoch; the
    (epoch, satellite) pairs flagged for a loss of lock go to `lost` when given."""
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    codes = obs.obs_codes(vd.GnssSystem.GPS)
    at = {c: codes.index(c) for c in ("C1C", "C2W", "L1C", "L2W")}
    arcs = {}
    pending = set()  # lost lock where the epoch had no usable pair
    rows = []
    for k, epoch in enumerate(obs.epochs):
        t = epoch.epoch
        civil = (t.year, t.month, t.day, t.hour, t.minute, t.second)
        seconds = (t.hour - 19) * 3600.0 + t.minute * 60.0 + t.second
        items = []
        for sat in sorted(s for s in epoch.sats if s.startswith("G")):
            values = epoch.sats[sat]
            c1, p2, l1, l2 = (values[at[c]] for c in ("C1C", "C2W", "L1C", "L2W"))
            if _lost_lock(l1) or _lost_lock(l2):
                pending.add(sat)
                if lost is not None:
                    lost.add((k, sat))
            if None in (c1.value, p2.value, l1.value, l2.value):
                continue
            if sat not in arcs or sat in pending:
                arcs[sat] = arcs.get(sat, -1) + 1
                pending.discard(sat)
            code = A1 * c1.value - A2 * p2.value
            phase = A1 * l1.value * C / F1 - A2 * l2.value * C / F2
            items.append((sat, f"{sat}_{arcs[sat]}", code, phase))
        rows.append((civil, T0_J2000_S + seconds, items))
    return rows


def ppp_epochs(vd, rows):
    out = []
    for civil, t_rx, items in rows:
        seconds = civil[3] * 3600.0 + civil[4] * 60.0 + civil[5]
        observations = [vd.PppObservation(s, a, c, p, F1, F2) for s, a, c, p in items]
        out.append(vd.PppEpoch(vd.PppCivilDateTime(*civil), JD_MIDNIGHT, seconds / 86400.0, t_rx, observations))
    return out


def correction_lookup(vd, sp3, rows):
    epochs = [vd.PppCorrectionEpoch(*civil, t_rx, [vd.PppCorrectionObservation(s, F1, F2, None) for s, *_ in items])
              for civil, t_rx, items in rows]
    corrections = vd.ppp_corrections(sp3, epochs, list(APPROX), solid_earth_tide=True, phase_windup=True)
    options = vd.PppCorrectionsOptions(solid_earth_tide=True, phase_windup=True)
    return vd.PppCorrectionLookup.from_corrections(corrections, options)


def float_config(vd, lookup, **kw):
    corrections = vd.PppRangeCorrections(sat_clock_relativity=True, ppp=lookup)
    tropo = vd.PppTroposphereOptions(enabled=True, estimate_ztd=True)
    return vd.PppFloatConfig(tropo=tropo, elevation_cutoff_deg=10.0, corrections=corrections, **kw)


def approx_state(vd, epochs):
    return vd.PppFloatState(list(APPROX), [0.0] * len(epochs), {})
