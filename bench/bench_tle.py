"""SGP4 propagation and element-set file reading against the ``sgp4``
package, which runs the same reference code in C++.

``Tle.propagate`` over 10,000 one-minute epochs given as Unix microseconds
(their conversion to Julian dates and the record copy included) against
``Satrec.sgp4_array`` over the same epochs as Julian-date pairs, for the
near-Earth 06251 and the deep-space 23599 of the verification file.
``parse_tle_file`` over tle_nav.txt against a ``Satrec.twoline2rv`` loop over
the same line pairs, alone and with every satellite's ``Tle`` read (the
result's objects are made on first read). Goals: per epoch at least as fast
as ``sgp4_array`` for both sets, and the file read at least twice as fast as
the loop. The native
program ``veldrian_bench_tle`` prints one core propagation and the ten-day
GPS average. Best of five runs each.

The fixtures are looked up under VELDRIAN_FIXTURES (default
../shared/fixtures).
"""

import subprocess

import numpy as np

from timing import FIXTURES_DIR, best_of, native_program

EPOCHS = 10_000
REPEATS = 5
SETS = {
    "06251": (
        "1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  3985",
        "2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  6774",
    ),
    "23599": (
        "1 23599U 95029B   06171.76535463  .00085586  12891-6  12956-2 0  2905",
        "2 23599   6.9327   0.2849 5782022 274.4436  25.2425  4.47796565123555",
    ),
}


def _fixtures():
    return FIXTURES_DIR


def _propagation(vd, Satrec):
    print(f"{'propagate 10^4 epochs':<24}{'ours ns':>10}{'sgp4 ns':>10}{'ratio':>8}")
    for catalog, (line1, line2) in SETS.items():
        tle = vd.Tle(line1, line2, "improved")
        sat = Satrec.twoline2rv(line1, line2)
        start_jd = sat.jdsatepoch + sat.jdsatepochF
        minutes = np.arange(EPOCHS, dtype=np.float64)
        jd = np.full(EPOCHS, sat.jdsatepoch)
        fr = sat.jdsatepochF + minutes / 1440.0
        epoch_us = round((start_jd - 2440587.5) * 86400e6)
        stamps = epoch_us + np.arange(EPOCHS, dtype=np.int64) * 60_000_000
        ours = best_of(lambda: tle.propagate(stamps), REPEATS) / EPOCHS * 1e9
        theirs = best_of(lambda: sat.sgp4_array(jd, fr), REPEATS) / EPOCHS * 1e9
        print(f"{catalog:<24}{ours:>10.0f}{theirs:>10.0f}{theirs / ours:>8.2f}")


def _file(vd, Satrec):
    path = _fixtures() / "tle" / "tle_nav.txt"
    text = path.read_text()
    lines = [line.strip() for line in text.splitlines()]
    pairs = [(a, b) for a, b in zip(lines, lines[1:]) if a.startswith("1 ") and b.startswith("2 ")]
    # The read makes its Python objects on first use; the second and third
    # rows add reading the satellite list and every satellite's `Tle`, the
    # state a Satrec loop ends in.
    ours = best_of(lambda: vd.parse_tle_file(text), REPEATS)
    listed = best_of(lambda: vd.parse_tle_file(text).satellites, REPEATS)
    every = best_of(lambda: [n.tle for n in vd.parse_tle_file(text).satellites], REPEATS)
    theirs = best_of(lambda: [Satrec.twoline2rv(a, b) for a, b in pairs], REPEATS)
    n = len(pairs)
    print(f"{'parse tle_nav.txt':<24}{'ours us/set':>12}{'sgp4 us/set':>12}{'ratio':>8}")
    for label, seconds in ((f"{n} sets", ours), ("  + satellites", listed), ("  + every .tle", every)):
        print(f"{label:<24}{seconds / n * 1e6:>12.2f}{theirs / n * 1e6:>12.2f}{theirs / seconds:>8.2f}")


def _native():
    program = native_program("tle")
    if not program.exists():
        print(f"bench_tle: {program} not built, skipped")
        return
    done = subprocess.run([str(program), str(_fixtures() / "tle" / "tle_nav.txt"), str(REPEATS)], check=True,
                          capture_output=True, text=True)
    print("core:", done.stdout.strip())


def main():
    from veldrian import _veldrian as vd

    try:
        from sgp4.api import Satrec
    except ImportError:
        print("bench_tle: the sgp4 package is not installed, skipped")
        return
    _propagation(vd, Satrec)
    _file(vd, Satrec)
    _native()
    print("goals: propagation ratios >= 1 and file ratios >= 2 (sgp4 time / ours)")


if __name__ == "__main__":
    main()
