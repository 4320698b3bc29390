"""Observation quality control (no PyPI peer computes these reports;
georinex only reads).

``observation_qc`` of an already parsed slac1180.21o (RINEX 2.11, 241
epochs, GPS and Galileo on two frequencies: pairing, slips and multipath all
run) is timed best of several runs against RTKLIB's ``readrnx`` of the same
file in the same run (``pyrtklib``, fresh buffers each run). The target is at
most the peer's time (21.7 ms when it was measured for the issue).

The three writers of that report are timed alone: ``to_json`` (target at
most 1 ms), ``render_text`` and ``render_html`` (at most 0.5 ms each).

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of  # noqa: E402

REPEATS = 15


def _rtklib(path):
    import pyrtklib

    def load():
        obs, nav, sta = pyrtklib.obs_t(), pyrtklib.nav_t(), pyrtklib.sta_t()
        if pyrtklib.readrnx(str(path), 1, "", obs, nav, sta) <= 0:
            raise RuntimeError("readrnx refused the file")
        pyrtklib.freeobs(obs)
        pyrtklib.freenav(nav, 0xFF)

    return load


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / "rinex-obs" / "slac1180.21o"
    if not path.exists():
        print(f"bench_observation_qc: {path} not found, skipped")
        return
    obs = vd.load_rinex_obs(path)
    report = vd.observation_qc(obs)
    qc_s = best_of(lambda: vd.observation_qc(obs), REPEATS)
    print("Observation QC (slac1180.21o)")
    print(f"  observation_qc {qc_s * 1e3:.2f} ms (target <= RTKLIB readrnx of the file)")
    try:
        peer_s = best_of(_rtklib(path), 5)
        print(f"  RTKLIB readrnx (pyrtklib) {peer_s * 1e3:.2f} ms: observation_qc is {qc_s / peer_s:.2f}x of it")
    except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
        print(f"  RTKLIB readrnx: skipped ({type(exc).__name__}: {exc})")
    for name, target in (("to_json", 1.0), ("render_text", 0.5), ("render_html", 0.5)):
        method = getattr(report, name)
        t = best_of(method, REPEATS)
        print(f"  {name} {t * 1e3:.3f} ms (target <= {target} ms)")


if __name__ == "__main__":
    main()
