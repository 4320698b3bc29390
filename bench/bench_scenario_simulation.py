"""Scenario simulation throughput.

1. Eight synthetic satellites, one signal, every term on (both clocks,
   Klobuchar, Saastamoinen-Niell, thermal noise, multipath): rows per
   second on one core, against gnss-lib-py's ``simulate_measures`` (which
   models range, Doppler and white noise only) for the same eight
   satellites. Goal: at least 50,000 rows/s.
2. The same receiver against sp3/grg21553.sp3 through the source
   transcript (every answer fingerprinted). Goal: at least 20,000 rows/s.
3. 1,000 rows over the supplied grid ionex/igrg3380.10i against the same
   run with the ionosphere off plus one write of the grid as IONEX text.
   Goal: a ratio of at most 1.5.
"""

import calendar
import copy
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of  # noqa: E402

REPEATS = 5
J2000_UNIX = calendar.timegm((2000, 1, 1, 12, 0, 0))


def _clock(enabled):
    return {"enabled": enabled, "bias_s": 1e-6, "drift_s_s": 1e-10,
            "power_law_coefficients": [1e-20, 1e-21, 1e-22, 1e-24, 0.0]}


def _orbit(prn, angle, raan, epoch):
    return {
        "satellite_id": {"system": "Gps", "prn": prn}, "semi_major_axis_m": 26560000.0, "eccentricity": 0.0,
        "inclination_rad": 1.5707963267948966, "raan_rad": raan, "arg_perigee_rad": 0.0, "mean_anomaly_rad": angle,
        "epoch_j2000_s": epoch, "clock_bias_s": 1e-5, "clock_drift_s_s": 1e-11,
    }


def synthetic(count, start=1000.0, terms=True):
    s = {
        "schema_version": 1,
        "seed": 5,
        "epochs": {"start_j2000_s": start, "count": count, "cadence_s": 1.0},
        "receiver": {"kind": "static_geodetic", "position": {"lat_rad": 0.0, "lon_rad": 0.0, "height_m": 0.0}},
        "constellation": {"kind": "synthetic_keplerian",
                          "satellites": [_orbit(k + 1, 0.1 * (k % 4), 0.15 * (k // 4), start) for k in range(8)]},
        "signals": [{"system": "Gps", "code_observable": "C1C", "phase_observable": "L1C",
                     "doppler_observable": "D1C", "carrier_hz": 1575420000.0, "carrier_phase_bias_cycles": 0.0}],
        "error_budget": {
            "receiver_clock": _clock(terms),
            "satellite_clock": _clock(terms),
            "ionosphere": {"kind": "klobuchar", "alpha": [1.2e-8, 1e-8, -6e-8, -6e-8],
                           "beta": [9e4, 4.9e4, -6.5e4, -3.3e5]} if terms else {"kind": "off"},
            "troposphere": {"kind": "saastamoinen_niell", "pressure_hpa": 1010.0, "temperature_k": 291.0,
                            "relative_humidity": 0.6} if terms else {"kind": "off"},
            "thermal_noise": {"enabled": terms, "pseudorange_sigma_m": 0.3, "carrier_phase_sigma_m": 0.003,
                              "doppler_sigma_hz": 0.05},
            "multipath": {"enabled": terms, "amplitude_m": 0.3, "reflector_height_m": 1.5, "phase_rad": 0.0},
            "elevation_mask_deg": 0.0,
        },
    }
    return s


def peer_rows_per_second():
    try:
        import numpy as np
        from gnss_lib_py.navdata.navdata import NavData
        from gnss_lib_py.utils.gnss_models import simulate_measures
    except ImportError as e:
        print(f"  gnss-lib-py unavailable ({e}); peer skipped")
        return None
    state = NavData()
    for name in ("x_rx_m", "y_rx_m", "z_rx_m", "vx_rx_mps", "vy_rx_mps", "vz_rx_mps", "b_rx_m", "b_dot_rx_mps"):
        state[name] = np.array([6378137.0 if name == "x_rx_m" else 0.0])
    sv = NavData()
    angles = np.array([0.1 * (k % 4) for k in range(8)])
    sv["gnss_id"] = np.array(["gps"] * 8)
    sv["sv_id"] = np.arange(1, 9)
    sv["x_sv_m"] = 26560000.0 * np.cos(angles)
    sv["y_sv_m"] = np.zeros(8)
    sv["z_sv_m"] = 26560000.0 * np.sin(angles)
    sv["vx_sv_mps"] = -3874.0 * np.sin(angles)
    sv["vy_sv_mps"] = np.zeros(8)
    sv["vz_sv_mps"] = 3874.0 * np.cos(angles)
    sv["b_sv_m"] = np.zeros(8)
    rng = np.random.default_rng(1)
    calls = 100
    elapsed = best_of(lambda: [simulate_measures(1000, state, sv_posvel=sv, rng=rng, el_mask=0.0)
                               for _ in range(calls)], REPEATS)
    return 8 * calls / elapsed


def main():
    import veldrian._veldrian as vd

    # 1. synthetic, all terms on
    s = synthetic(1000)
    rows = len(vd.simulate_scenario(s))
    rate = rows / best_of(lambda: vd.simulate_scenario(s), REPEATS)
    peer = peer_rows_per_second()
    line = f"synthetic, all terms: {rate:,.0f} rows/s (goal >= 50,000)"
    if peer:
        line += f"; gnss-lib-py simulate_measures {peer:,.0f} rows/s ({rate / peer:.1f}x)"
    print(line)

    # 2. SP3 through the transcript
    sp3 = vd.load_sp3(FIXTURES_DIR / "sp3" / "grg21553.sp3")
    e = copy.deepcopy(s)
    e["epochs"] = {"start_j2000_s": 672908400.0, "count": 250, "cadence_s": 30.0}
    e["receiver"]["position"] = {"lat_rad": 0.6530414, "lon_rad": -2.1328665, "height_m": 64.2}
    e["constellation"] = {"kind": "external_products",
                          "source": {"kind": "sp3", "product_id": "grg21553", "content_digest": "placeholder"},
                          "satellites": [{"system": "Gps", "prn": p} for p in (2, 5, 6, 12, 17, 19, 24, 25)]}
    ident = vd.ScenarioExternalProduct("sp3", "grg21553", "placeholder")
    label = vd.scenario_source_transcript_fingerprint(e, sp3, ident)
    e["constellation"]["source"]["content_digest"] = label
    ident = vd.ScenarioExternalProduct("sp3", "grg21553", label)
    rows = len(vd.simulate_scenario_with_source(e, sp3, ident))
    rate = rows / best_of(lambda: vd.simulate_scenario_with_source(e, sp3, ident), REPEATS)
    print(f"SP3 through the transcript: {rows} rows, {rate:,.0f} rows/s (goal >= 20,000)")

    # 3. the supplied grid, 1,000 rows
    ionex = vd.load_ionex(FIXTURES_DIR / "ionex" / "igrg3380.10i")
    start = calendar.timegm((2010, 12, 4, 6, 0, 0)) - J2000_UNIX
    off = synthetic(125, start=float(start), terms=False)
    grid = copy.deepcopy(off)
    digest = vd.ionex_content_fingerprint(ionex)
    grid["error_budget"]["ionosphere"] = {"kind": "supplied_ionex", "source": {
        "kind": "ionex", "product_id": "igrg3380", "content_digest": digest}}
    media = vd.ScenarioExternalProduct("ionex", "igrg3380", digest)
    assert len(vd.simulate_scenario_with_media(grid, ionex, media)) == 1000
    t_grid = best_of(lambda: vd.simulate_scenario_with_media(grid, ionex, media), REPEATS)
    t_off = best_of(lambda: vd.simulate_scenario(off), REPEATS)
    t_write = best_of(ionex.to_ionex_string, REPEATS)
    print(f"supplied grid, 1,000 rows: {t_grid * 1e3:.2f} ms against off {t_off * 1e3:.2f} ms + one write "
          f"{t_write * 1e3:.2f} ms: ratio {t_grid / (t_off + t_write):.2f} (goal <= 1.5)")


if __name__ == "__main__":
    main()
