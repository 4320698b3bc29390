"""Legacy CODE DCB reading against RTKLIB, and the per-call cost of bias lookups.

- From Python: ``parse_code_dcb`` of dcb/P1P2_ALL.DCB (GPS and GLONASS
  satellites and receivers; every source line kept and the key index built)
  against RTKLIB's ``readdcb`` through ``pyrtklib`` on the same file in the
  same run, with a station table so that it reads the receiver rows too. Our
  parse starts from the file's bytes, read once outside the timing; readdcb
  opens and reads the file itself. The ratio is readdcb's time over ours
  (target: at least 1).
- In C++: ``veldrian_bench_bias_lookup`` (bench/cpp/bench_bias_lookup.cpp)
  times ``code_osb_seconds`` (goal: at most 1 us per call) and
  ``code_bias_model_m`` by the OSB route (goal: at most 3 us per call) on the
  published absolute Bias-SINEX example.

A peer that does not import is reported as skipped. The fixtures are looked
up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import subprocess

from timing import FIXTURES_DIR, best_of, native_program

DCB = "dcb/P1P2_ALL.DCB"
SINEX = "bias-sinex/example-1a.bia"


def _python_side(vd, path):
    content = path.read_bytes()
    options = vd.CodeDcbOptions("P1", "P2", 2010, 7)
    assert vd.parse_code_dcb(content, options).record_count > 0
    ours_s = best_of(lambda: vd.parse_code_dcb(content, options), 50)
    print(f"{'CODE DCB read':<28}{'ours (us)':>10}{'readdcb (us)':>14}{'ratio':>8}{'target':>8}")
    try:
        import pyrtklib
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        print(f"{'parse_code_dcb':<28}{ours_s * 1e6:>10.1f}{'skipped':>14}   ({type(exc).__name__}: {exc})")
        return
    sta = pyrtklib.sta_t()
    navs = [pyrtklib.nav_t() for _ in range(50)]
    name = str(path)
    assert pyrtklib.readdcb(name, navs[0], sta) == 1

    def theirs():
        pyrtklib.readdcb(name, navs.pop(), sta)

    theirs_s = best_of(theirs, 49)
    ratio = theirs_s / ours_s
    verdict = "ok" if ratio >= 1.0 else "BELOW TARGET"
    print(f"{'parse_code_dcb':<28}{ours_s * 1e6:>10.1f}{theirs_s * 1e6:>14.1f}{ratio:>8.2f}{'1':>8}  {verdict}")


def _cpp_side(path):
    program = native_program("bias_lookup")
    if not program.exists():
        print(f"bench_code_dcb: {program} not built, C++ rates skipped")
        return
    out = subprocess.run([str(program), str(path)], check=True, capture_output=True, text=True).stdout
    rates = dict(item.split("=") for item in out.split())
    for key, label, goal in (("osb_ns", "code_osb_seconds", 1000.0), ("model_ns", "code_bias_model_m (OSB)", 3000.0)):
        ns = float(rates[key])
        verdict = "ok" if ns <= goal else "ABOVE GOAL"
        print(f"C++ {label:<26}{ns:>8.1f} ns/call  (goal <= {goal:.0f} ns: {verdict})")


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    _python_side(vd, root / DCB)
    _cpp_side(root / SINEX)


if __name__ == "__main__":
    main()
