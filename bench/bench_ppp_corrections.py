"""PPP correction tables against cssrlib.

One day of 30 s epochs (2,880) over ../shared/fixtures/sp3/igs15904.sp3 (under
VELDRIAN_FIXTURES, default ../shared/fixtures) for every satellite of the
product at the station ALGO, with the solid-earth tide, pole tide, ocean
loading (ALGO's BLQ block), phase wind-up and satellite antenna corrections
on, through one ``ppp_corrections`` call, against cssrlib's ``tidedisp`` once
per epoch and ``windupcorr`` once per epoch and satellite. The peer's
satellite states come from our own prediction and are computed before its
clock starts, so only its correction calls are timed. Goal: at least 20
times faster.

The ratio is their time over ours.
"""


from timing import FIXTURES_DIR, best_of

ALGO = [918129.4, -4346071.2, 4561977.8]
T_MIDNIGHT = 331214400.0 + 15.0  # 2010-07-01 00:00:00 UTC in GPST seconds since J2000
F1, F2 = 1575.42e6, 1227.6e6
EPOCHS = 2880


def _algo_blq(vd, fixtures):
    text = (fixtures / "blq" / "oceanload").read_text()
    start = text.index("  algo\n")
    end = text.index("$$\n", text.index("$$ ALGO,", start) + 1)
    return vd.OceanLoadingBlq.from_blq_block(text[start:end]).coefficients


def main():
    try:
        import numpy as np
        from cssrlib.gnss import epoch2time, gpst2utc, timeadd
        from cssrlib.ppp import tidedisp, windupcorr
        from veldrian import _veldrian as vd
    except ImportError as exc:
        print(f"bench_ppp_corrections: skipped ({exc})")
        return

    fixtures = FIXTURES_DIR
    sp3 = vd.load_sp3(fixtures / "sp3" / "igs15904.sp3")
    sats = list(sp3.satellites)
    epochs = []
    for k in range(EPOCHS):
        h, rest = divmod(30 * k, 3600)
        m, s = divmod(rest, 60)
        rows = [vd.PppCorrectionObservation(sat, F1, F2) for sat in sats]
        epochs.append(vd.PppCorrectionEpoch(2010, 7, 1, h, m, float(s), T_MIDNIGHT + 30.0 * k, rows))
    block = [vd.SatelliteAntennaFrequency(label, [0.279, 0.0, 2.3], [(0.0, 0.0), (7.0, 0.004), (14.0, -0.002)])
             for label in ("G01", "G02")]
    antennas = vd.SatelliteAntennaOptions("G01", F1, "G02", F2, [vd.SatelliteAntenna(s, block) for s in sats])
    kwargs = dict(solid_earth_tide=True, phase_windup=True, satellite_antenna=antennas,
                  pole_tide=vd.PoleTideOptions(0.21, 0.43), ocean_loading=_algo_blq(vd, fixtures))

    result = vd.ppp_corrections(sp3, epochs, ALGO, **kwargs)
    ours = best_of(lambda: vd.ppp_corrections(sp3, epochs, ALGO, **kwargs), 3)

    # The peer's inputs, untimed: our predicted states for every row.
    rr = np.array(ALGO)
    states = []
    for k in range(EPOCHS):
        row = []
        for sat in sats:
            p = vd.observe(sp3, sat, rr, T_MIDNIGHT + 30.0 * k, F1, light_time=True)
            row.append((np.array(p.sat_pos_ecef_m), np.array(p.sat_velocity_m_s)))
        states.append(row)
    start = epoch2time([2010, 7, 1, 0, 0, 15])
    times = [timeadd(start, 30.0 * k) for k in range(EPOCHS)]

    def peer():
        phw = [0.0] * len(sats)
        for k in range(EPOCHS):
            tidedisp(gpst2utc(times[k]), rr)
            for j, (rs, vs) in enumerate(states[k]):
                phw[j] = windupcorr(times[k], rs, vs, rr, phw[j])

    theirs = best_of(peer, 1)
    ratio = theirs / ours
    verdict = "ok" if ratio >= 20 else "BELOW GOAL"
    print("ppp corrections (seconds per day)   veldrian        cssrlib    ratio")
    print(f"{'tables, 2880 epochs x ' + str(len(sats)) + ' sats':<34}{ours:>11.3f}{theirs:>15.3f}{ratio:>9.1f}"
          f"  (goal >= 20: {verdict})")
    print(f"  rows: tide {len(result.tide)}, wind-up {len(result.windup_m)}, antenna {len(result.sat_pcv_m)}")


if __name__ == "__main__":
    main()
