#!/usr/bin/env python3
"""Static PPP on a real day beside rnx2rtkp: SLAC (rinex-obs/slac1180.21o,
2021-04-28 19:00-21:00) with the GRG final orbits and their 5-min clocks
(sp3/grg21553.sp3), igs05.atx for both antennas, the BLQ table for ocean
loading and the IERS polar motion of the day. Both sides solve GPS
ionosphere-free code and phase above 10 degrees with an estimated zenith
delay, solid-earth, pole and ocean tides and phase wind-up; rnx2rtkp runs
PPP-static forward and its last epoch is taken. Prints both positions, their
3-D and east/north/up difference, the difference with our phase weighted as
for 30-s clocks (its own 9 mm alone), how far the SP3's 5-min clocks are off
at the 30-s epochs (against CODE's 30-s clocks of 19:30-20:30, the error our
phase weight admits), and how far our position moves when each correction is
left out (--leave-out). The guide's PPP page and
tests/python/test_ppp_real_day.py hold the peer's position printed here.

    PYTHONPATH=build/dev/stage python3 scripts/ppp_day_compare.py [--leave-out]
"""

import argparse
import math
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))
import ppp_day  # noqa: E402
import ppp_slac  # noqa: E402
from helpers import FIXTURES  # noqa: E402

CONFIG = """\
pos1-posmode       =ppp-static
pos1-soltype       =forward
pos1-elmask        =10
pos1-dynamics      =off
pos1-tidecorr      =otl
pos1-ionoopt       =dual-freq
pos1-tropopt       =est-ztd
pos1-sateph        =precise
pos1-posopt1       =on
pos1-posopt2       =on
pos1-posopt3       =on
pos1-posopt4       =off
pos1-posopt5       =off
pos1-navsys        =1
pos2-armode        =off
out-solformat      =xyz
ant1-postype       =llh
ant1-anttype       =*
ant1-antdele       =0
ant1-antdeln       =0
ant1-antdelu       =0
file-satantfile    ={atx}
file-rcvantfile    ={atx}
file-blqfile       ={blq}
file-eopfile       ={erp}
"""


def erp_text(mjds):
    """IGS ERP (version 2) rows of finals2000A for the MJDs: rnx2rtkp reads
    polar motion for the pole tide from no other format."""
    rows = []
    for line in (FIXTURES / "eop" / "finals2000A.all").read_text().splitlines():
        mjd = float(line[7:15])
        if mjd in mjds:
            xp, yp, dut1 = float(line[18:27]), float(line[37:46]), float(line[58:68])
            rows.append(f"{mjd:8.2f} {round(xp * 1e6):8d} {round(yp * 1e6):8d} {round(dut1 * 1e7):9d}"
                        " 0 0 0 0 0 0 0 0 0 0\n")
    return "version 2\n" + "".join(rows)


def peer(program):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        (tmp / "day.erp").write_text(erp_text({59331.0, 59332.0, 59333.0}))
        (tmp / "ppp.conf").write_text(CONFIG.format(atx=FIXTURES / "antex" / "igs05.atx",
                                                    blq=FIXTURES / "blq" / "oceanload", erp=tmp / "day.erp"))
        out = tmp / "slac.pos"
        subprocess.run([program, "-k", str(tmp / "ppp.conf"), "-o", str(out),
                        str(FIXTURES / "rinex-obs" / "slac1180.21o"), str(FIXTURES / "rinex-nav" / "brdc1180.21n"),
                        str(FIXTURES / "sp3" / "grg21553.sp3")], check=True, capture_output=True)
        rows = [line.split() for line in out.read_text().splitlines() if line[:1].isdigit()]
    last = rows[-1]
    return [float(v) for v in last[2:5]], [float(v) for v in last[7:10]]


def enu(delta, at):
    lat = math.atan2(at[2], math.hypot(at[0], at[1]))
    lon = math.atan2(at[1], at[0])
    sl, cl, sp, cp = math.sin(lon), math.cos(lon), math.sin(lat), math.cos(lat)
    return (-sl * delta[0] + cl * delta[1],
            -sp * cl * delta[0] - sp * sl * delta[1] + cp * delta[2],
            cp * cl * delta[0] + cp * sl * delta[1] + sp * delta[2])


def line(name, a, b):
    d = [x - y for x, y in zip(a, b)]
    e, n, u = enu(d, b)
    return f"  {name:<26} 3-D {math.dist(a, b):7.3f} m   east {e:+7.3f}  north {n:+7.3f}  up {u:+7.3f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--leave-out", action="store_true", help="also solve with each correction left out")
    parser.add_argument("--rnx2rtkp", default=shutil.which("rnx2rtkp"), help="the peer program")
    args = parser.parse_args()
    from veldrian import _veldrian as vd

    day = ppp_day.files(vd, FIXTURES)
    rows = ppp_slac.slac_rows(vd, FIXTURES)
    ours = ppp_day.solve(vd, FIXTURES, rows=rows, day=day)
    position = list(ours.position_m)
    print(f"ours      {position[0]:.4f} {position[1]:.4f} {position[2]:.4f}  converged {ours.converged}"
          f" after {ours.iterations} iterations")
    if args.rnx2rtkp:
        theirs, sd = peer(args.rnx2rtkp)
        print(f"rnx2rtkp  {theirs[0]:.4f} {theirs[1]:.4f} {theirs[2]:.4f}  last-epoch sd"
              f" {sd[0]:.3f} {sd[1]:.3f} {sd[2]:.3f} m")
        print(line("ours - rnx2rtkp", position, theirs))
    else:
        print("rnx2rtkp not found (scripts/setup --bench installs it); the recorded position:")
        theirs = list(ppp_day.PEER)
        print(line("ours - recorded peer", position, theirs))
    print(line("recorded peer", list(ppp_day.PEER), theirs))
    as_for_30s = ppp_day.solve(vd, FIXTURES, rows=rows, day=day, clock_m=0.0)
    print(line("phase at 9 mm - rnx2rtkp", list(as_for_30s.position_m), theirs))
    print(f"SP3 clocks at the 30-s epochs against CODE's 30-s clocks: {ppp_day.clock_interpolation_rms_m(vd, FIXTURES):.4f}"
          f" m RMS (the phase weight takes {ppp_day.CLOCK_INTERPOLATION_M} m)")
    if args.leave_out:
        print("our position with one correction left out, against the full configuration:")
        for name in ppp_day.CORRECTIONS:
            moved = ppp_day.solve(vd, FIXTURES, leave_out=(name,), rows=rows, day=day)
            print(line(f"without {name}", list(moved.position_m), position))


if __name__ == "__main__":
    main()
