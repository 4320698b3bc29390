"""Static PPP on SLAC (slac1180.21o, 2021-04-28 19:00-21:00 GPST) with the
corrections a real day needs: estimated zenith delay, receiver and satellite
antenna offsets and variations from igs05.atx, solid-earth, pole and ocean
tides, phase wind-up. Orbits and clocks are the GRG final SP3 (5-min
clocks): the fixtures' grg21553.clk holds only 18:00-18:10 and 19:55-20:06,
too little to cover the arc.

The rows are weighted by inverse sigmas: 0.3 m and 3 mm for one signal's code
and phase, three times that in the ionosphere-free combination, and on the
phase the error the SP3's 5-minute clocks carry interpolated to the 30-s
epochs (CLOCK_INTERPOLATION_M, which clock_interpolation_rms_m measures
against CODE's 30-s clocks of 19:30-20:30).

PEER is rnx2rtkp's PPP-static position at the last epoch on the same
files and corrections (scripts/ppp_day_compare.py makes it)."""

import datetime
import math

import numpy as np

import ppp_slac as S

F1, F2 = S.F1, S.F2
RECEIVER_ANTENNA = "TRM59800.80     NONE"
# IERS finals2000A (eop/finals2000A.all), 2021-04-28.
POLE_ARCSEC = (0.094032, 0.452652)
GPS_MINUS_UTC_S = 18.0
GPS_SECONDS_AT_J2000 = 630763200.0
PEER = (-2703116.3132, -4291766.7535, 3854248.0684)
IF_CODE_SIGMA_M = 3 * 0.3
IF_PHASE_SIGMA_M = 3 * 0.003
CLOCK_INTERPOLATION_M = 0.026
CORRECTIONS = ("troposphere", "receiver_antenna", "satellite_antenna", "solid_earth_tide", "pole_tide",
               "ocean_loading", "phase_windup")


def weights(vd, clock_m=CLOCK_INTERPOLATION_M):
    return vd.PppMeasurementWeights(code=1 / IF_CODE_SIGMA_M, phase=1 / math.hypot(IF_PHASE_SIGMA_M, clock_m),
                                    elevation_weighting=True)


def clock_interpolation_rms_m(vd, fixtures_dir):
    """RMS (m) of the SP3's clocks interpolated to the 30-s epochs of CODE's
    clock file minus those clocks, less each epoch's mean over the satellites
    (the two products' clock datums) and each satellite's mean (a constant
    that an ambiguity takes)."""
    sp3 = vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")
    clk = vd.load_rinex_clock(fixtures_dir / "clock" / "COD0MGXFIN_20211180000_01D_30S_CLK.CLK")
    rows = []
    for sat in sorted(s for s in sp3.satellites if str(s).startswith("G")):
        series = clk.series_for(str(sat))
        if series is None:
            continue
        gps = np.asarray(series.gps_seconds)
        ours = np.asarray(sp3.interpolate(str(sat), np.ascontiguousarray(gps - GPS_SECONDS_AT_J2000)).clock_s)
        rows.append((ours - np.asarray(series.bias_s)) * S.C)
    d = np.array(rows)
    d -= d.mean(axis=0)
    d -= d.mean(axis=1, keepdims=True)
    return float(np.sqrt((d * d).mean()))


def files(vd, fixtures_dir):
    sp3 = vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")
    antex = vd.load_antex(fixtures_dir / "antex" / "igs05.atx")
    text = (fixtures_dir / "blq" / "oceanload").read_text()
    blq = next(b for b in vd.parse_ocean_loading_blq_blocks(text) if b.station.strip().upper() == "SLAC")
    return sp3, antex, blq.coefficients


def _noazi(frequency):
    return [(s.zenith_deg, s.value_m) for s in frequency.pcv_samples if s.azimuth_deg is None]


def receiver_antenna(vd, antex):
    block = antex.antenna(RECEIVER_ANTENNA)
    freqs = [vd.PppReceiverAntennaFrequency(label, list(block.pco(label)),
                                            [vd.PppPcvSample(z, v) for z, v in _noazi(block.frequency(label))])
             for label in ("G01", "G02")]
    return vd.PppReceiverAntennaOptions("G01", F1, "G02", F2, freqs)


def satellite_antennas(vd, antex, sats, when):
    antennas = []
    for sat in sats:
        block = antex.satellite_antenna(sat, when)
        freqs = [vd.SatelliteAntennaFrequency(label, list(block.pco(label)), _noazi(block.frequency(label)))
                 for label in ("G01", "G02")]
        antennas.append(vd.SatelliteAntenna(sat, freqs))
    return vd.SatelliteAntennaOptions("G01", F1, "G02", F2, antennas)


def correction_options(vd, antex, blq, sats, leave_out=()):
    on = set(CORRECTIONS) - set(leave_out)
    when = vd.AntexDateTime(2021, 4, 28, 19)
    return vd.PppCorrectionsOptions(
        solid_earth_tide="solid_earth_tide" in on, phase_windup="phase_windup" in on,
        satellite_antenna=satellite_antennas(vd, antex, sats, when) if "satellite_antenna" in on else None,
        pole_tide=vd.PoleTideOptions(*POLE_ARCSEC) if "pole_tide" in on else None,
        ocean_loading=blq if "ocean_loading" in on else None)


def _utc(civil):
    t = datetime.datetime(*civil[:5]) + datetime.timedelta(seconds=civil[5] - GPS_MINUS_UTC_S)
    return (t.year, t.month, t.day, t.hour, t.minute, t.second + t.microsecond * 1e-6)


def lookup(vd, sp3, rows, options):
    epochs = [vd.PppCorrectionEpoch(*_utc(civil), t_rx, [vd.PppCorrectionObservation(s, F1, F2, None)
                                                         for s, *_ in items])
              for civil, t_rx, items in rows]
    o = options
    tables = vd.ppp_corrections(sp3, epochs, list(S.APPROX), solid_earth_tide=o.solid_earth_tide,
                                phase_windup=o.phase_windup, satellite_antenna=o.satellite_antenna,
                                pole_tide=o.pole_tide, ocean_loading=o.ocean_loading)
    return vd.PppCorrectionLookup.from_corrections(tables, o)


def solve(vd, fixtures_dir, leave_out=(), rows=None, day=None, clock_m=CLOCK_INTERPOLATION_M):
    """The float solution with every correction of CORRECTIONS but those in
    `leave_out`, the phase weighted for a clock error of `clock_m`."""
    sp3, antex, blq = day or files(vd, fixtures_dir)
    rows = rows if rows is not None else S.slac_rows(vd, fixtures_dir)
    sats = sorted({s for *_, items in rows for s, *_ in items})
    options = correction_options(vd, antex, blq, sats, leave_out)
    corrections = vd.PppRangeCorrections(
        receiver_antenna=receiver_antenna(vd, antex) if "receiver_antenna" not in leave_out else None,
        sat_clock_relativity=True, ppp=lookup(vd, sp3, rows, options))
    on = "troposphere" not in leave_out
    config = vd.PppFloatConfig(weights=weights(vd, clock_m),
                               tropo=vd.PppTroposphereOptions(enabled=on, estimate_ztd=on),
                               elevation_cutoff_deg=10.0, corrections=corrections)
    epochs = S.ppp_epochs(vd, rows)
    return vd.solve_ppp_float(sp3, epochs, S.approx_state(vd, epochs), config)
