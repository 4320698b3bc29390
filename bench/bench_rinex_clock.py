"""RINEX clock foundations, in C++ (no installable peer does these steps).

``veldrian_bench_rinex_clock`` (bench/cpp/bench_rinex_clock.cpp) measures, on
one core (the thread's own CPU time, best of a few passes):

- ``format_e19_12`` on canonical clock values (12 significant digits):
  goal at least 10 million values per second;
- civil fields to a split Julian date and back, exactly: goal at least
  5 million per second;
- linear interpolation of one satellite's clock over a day of 30-s samples
  (2880 points, bracket found by bisection): goal at most 1 us per query,
  for samples read from civil epochs and for samples built from GPS seconds.
"""

import os
import pathlib
import subprocess


def _find_program():
    explicit = os.environ.get("VELDRIAN_BENCH_RINEX_CLOCK")
    if explicit:
        return pathlib.Path(explicit)
    import veldrian

    return pathlib.Path(veldrian.__file__).resolve().parents[2] / "veldrian_bench_rinex_clock"


def main():
    program = _find_program()
    if not program.exists():
        print(f"bench_rinex_clock: {program} not built, C++ rates skipped")
        return
    out = subprocess.run([str(program), "7"], check=True, capture_output=True, text=True).stdout
    rates = dict(item.split("=") for item in out.split())

    def verdict(ok):
        return "ok" if ok else "BELOW GOAL"

    e19 = float(rates["e19_per_s"])
    civil = float(rates["civil_per_s"])
    interp = float(rates["interp_us"])
    interp_gps = float(rates["interp_gps_us"])
    print(f"C++ format_e19_12 (canonical)     {e19 / 1e6:>8.2f} M values/s  (goal >= 10: {verdict(e19 >= 10e6)})")
    print(f"C++ civil -> split -> civil       {civil / 1e6:>8.2f} M/s         (goal >= 5: {verdict(civil >= 5e6)})")
    print(f"C++ interpolate, civil samples    {interp:>8.3f} us/query    (goal <= 1: {verdict(interp <= 1.0)})")
    print(f"C++ interpolate, GPS-second rows  {interp_gps:>8.3f} us/query    (goal <= 1: {verdict(interp_gps <= 1.0)})")


if __name__ == "__main__":
    main()
