"""RINEX clock reading and writing from Python, and the clock foundations in C++.

Reading (best of several runs, the read alone: the file's bytes are read
once beforehand): ``load_rinex_clock`` of COD0MGXFIN_20211180000_01D_30S_CLK.CLK
(RINEX clock 3.04, 1.5 MB, 15,899 records) against
``gnss_lib_py.parsers.clk.Clk`` and ``gnssanalysis.gn_io.clk.read_clk`` of the
same file in the same run (one run each). The ratio is the peer's time over
ours; the target is at least 10x each, and at least 75 MB/s of text. A peer
that is not installed, fails to import (say, a dependency built for another
NumPy) or fails on the file is reported with the reason and skipped. The
unedited ``to_rinex_string()`` restates the source ranges: goal at least
500 MB/s.

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).

Clock queries from Python: ``RinexClock.clock_s_at_gps_seconds`` on a product
built from a day of 30-s GPS-seconds rows for 32 satellites (2,880 samples
each), at random seconds inside the day: goal at least 500,000 queries/s.

The C++ part needs no peer (no installable package does these steps).

``veldrian_bench_rinex_clock`` (bench/cpp/bench_rinex_clock.cpp) measures, on
one core (the thread's own CPU time, best of a few passes):

- ``format_e19_12`` on canonical clock values (12 significant digits):
  goal at least 10 million values per second;
- civil fields to a split Julian date and back, exactly: goal at least
  5 million per second;
- linear interpolation of one satellite's clock over a day of 30-s samples
  (2880 points, bracket found by bisection): goal at most 1 us per query,
  for samples read from civil epochs and for samples built from GPS seconds;
- ``RinexClock::clock_s_at_gps_seconds`` on the built product of the Python
  query rate above and on that product read back from its text: goal under
  200 ns per query.
"""

import random
import subprocess
import sys
import time

from timing import FIXTURES_DIR, native_program

REPEATS = 7
CLOCK_FILE = "COD0MGXFIN_20211180000_01D_30S_CLK.CLK"


def _fixtures():
    return FIXTURES_DIR


def _once(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def _best(call, repeats=REPEATS):
    return min(_once(call) for _ in range(repeats))


def _verdict(ok):
    return "ok" if ok else "BELOW GOAL"


def _peer_import(package, load):
    """The peer's entry point, or None after saying why it is unavailable:
    not installed, or installed but failing to import (a peer's dependency
    built for another NumPy fails with an AttributeError or ImportError
    deep inside its import)."""
    import contextlib
    import io

    noise = io.StringIO()
    try:
        # NumPy's own warning about extensions built for NumPy 1.x goes to
        # stderr before the exception; the one-line report below says it.
        with contextlib.redirect_stderr(noise):
            return load()
    except ModuleNotFoundError as exc:
        if exc.name is not None and exc.name.split(".")[0] == package:
            print(f"{package} not installed, comparison skipped")
            return None
        reason = f"{type(exc).__name__}: {exc}"
    except Exception as exc:  # noqa: BLE001 - any failure inside the peer's import is reported
        reason = f"{type(exc).__name__}: {exc}"
    hint = ""
    if "NumPy 1.x" in noise.getvalue() or "_ARRAY_API" in reason:
        import numpy
        import re

        # The package of the innermost frame of the traceback NumPy printed.
        built = re.findall(r"site-packages/([A-Za-z0-9_]+)/", noise.getvalue())
        culprit = built[-1] if built else "a module it imports"
        hint = (f" ({culprit} was built for NumPy 1.x and this is NumPy {numpy.__version__}: "
                f"the peer needs a {culprit} release built for NumPy 2, or NumPy < 2)")
    print(f"{package} installed but failed to import, comparison skipped: {reason}{hint}")
    return None


def python_rates():
    from veldrian import _veldrian as vd

    path = _fixtures() / "clock" / CLOCK_FILE
    if not path.exists():
        print(f"bench_rinex_clock: {path} missing, reading skipped")
        return
    data = path.read_bytes()
    megabytes = len(data) / 1e6
    ours = _best(lambda: vd.load_rinex_clock(data))
    product = vd.load_rinex_clock(data)
    assert product.to_rinex_string().encode() == data
    write = _best(product.to_rinex_string, 21)
    print(f"load_rinex_clock (strict)         {ours * 1e3:>8.2f} ms  {megabytes / ours:>8.1f} MB/s "
          f"(goal >= 75: {_verdict(megabytes / ours >= 75)})")
    print(f"to_rinex_string (unedited)        {write * 1e3:>8.3f} ms  {megabytes / write:>8.1f} MB/s "
          f"(goal >= 500: {_verdict(megabytes / write >= 500)})")
    peers = []
    gnss_lib_py = _peer_import("gnss_lib_py", lambda: __import__("gnss_lib_py.parsers.clk", fromlist=["Clk"]).Clk)
    if gnss_lib_py is not None:
        peers.append(("gnss_lib_py.parsers.clk.Clk", lambda: gnss_lib_py(str(path))))
    read_clk = _peer_import("gnssanalysis", lambda: __import__("gnssanalysis.gn_io.clk", fromlist=["read_clk"]).read_clk)
    if read_clk is not None:
        peers.append(("gnssanalysis.gn_io.clk.read_clk", lambda: read_clk(str(path))))
    for name, call in peers:
        try:
            theirs = _once(call)
        except Exception as exc:  # noqa: BLE001 - a failing peer is reported, not fatal
            print(f"  vs {name}: failed ({type(exc).__name__}: {exc}), comparison skipped")
            continue
        ratio = theirs / ours
        print(f"  vs {name:<32} {theirs * 1e3:>8.2f} ms  ratio {ratio:>6.1f}x (goal >= 10: {_verdict(ratio >= 10)})")
    sys.stdout.flush()


def python_queries():
    from veldrian import _veldrian as vd

    day = 1261872000.0  # 2020-01-01 00:00:00 GPST
    rows = [
        (f"G{sat:02d}", [(day + 30.0 * k, float(f"{1e-4 * sat + 1e-9 * k:.11e}")) for k in range(2880)])
        for sat in range(1, 33)
    ]
    product = vd.RinexClock.from_series_rows(rows)
    rng = random.Random(5)
    queries = [day + rng.uniform(0.0, 86370.0) for _ in range(100_000)]
    query = product.clock_s_at_gps_seconds

    def run():
        for q in queries:
            query("G17", q)

    rate = len(queries) / _best(run, 5)
    print(f"clock_s_at_gps_seconds (Python)   {rate / 1e3:>8.0f} k queries/s "
          f"(goal >= 500: {_verdict(rate >= 500_000)})")
    sys.stdout.flush()


def main():
    python_rates()
    python_queries()
    program = native_program("rinex_clock")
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
    query_built = float(rates["query_built_ns"])
    query_read = float(rates["query_read_ns"])
    print(f"C++ format_e19_12 (canonical)     {e19 / 1e6:>8.2f} M values/s  (goal >= 10: {verdict(e19 >= 10e6)})")
    print(f"C++ civil -> split -> civil       {civil / 1e6:>8.2f} M/s         (goal >= 5: {verdict(civil >= 5e6)})")
    print(f"C++ interpolate, civil samples    {interp:>8.3f} us/query    (goal <= 1: {verdict(interp <= 1.0)})")
    print(f"C++ interpolate, GPS-second rows  {interp_gps:>8.3f} us/query    (goal <= 1: {verdict(interp_gps <= 1.0)})")
    print(f"C++ clock_s_at_gps_seconds, built {query_built:>8.1f} ns/query    (goal < 200: {verdict(query_built < 200)})")
    print(f"C++ clock_s_at_gps_seconds, read  {query_read:>8.1f} ns/query    (goal < 200: {verdict(query_read < 200)})")


if __name__ == "__main__":
    main()
