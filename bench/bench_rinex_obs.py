"""Throughput of the RINEX observation reader.

``parse_rinex_obs`` is timed (best of several runs, the parse alone: the text
is read once beforehand and no accessor copies anything out) on two files:

- ccj22100.21o (RINEX 3.04, G/R/E/J, 120 epochs), against ``georinex.load``
  of the same file in the same run (one run: it takes seconds). The ratio is
  the peer's time over ours; the target is at least 300.
- slac1180.21o (RINEX 2.11, 20 types, 241 epochs): MB/s of text on one core;
  the target is at least 60.

From file to pseudoranges: ``load_rinex_obs`` of ccj22100.21o plus
``pseudoranges(i)`` over every epoch (default policy), best of several runs,
against ``gnss_lib_py.parsers.rinex_obs.RinexObs`` of the same file in the
same run (one run). The target is at least 20x.

The memory the parsed product keeps is estimated in a child process from the
growth of the resident set (/proc/self/statm) while the product is alive,
relative to the file size.

Lint (no PyPI peer): ``lint_rinex_obs`` against ``parse_rinex_obs`` of the
same text on slac1180.21o and ccj22100.21o (target: within 1.3x of the parse
and at least 45 MB/s), and ``lint_rinex_nav`` against ``parse_rinex_nav_records`` on
BRDM00DLR_S_20230730000_01D_MN.rnx (target: within 1.3x), best of several
runs each. Repair (no PyPI peer): ``repair_rinex_obs`` of slac1180.21o (with
drop_unsupported, which the file's unretained header record needs) against
``lint_rinex_obs`` of the same text (target: within 2x).

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import os
import pathlib
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, size  # noqa: E402

REPEATS = size(7, 1)

_FOOTPRINT_CHILD = r"""
import os, sys
from veldrian import _veldrian as vd
page = os.sysconf("SC_PAGE_SIZE")
def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * page
with open(sys.argv[1]) as f:
    text = f.read()
# Warm the reader's code with a first product that stays alive, so the
# measured one cannot reuse pages the allocator kept from a freed one.
warm = vd.parse_rinex_obs(text)
before = rss()
product = vd.parse_rinex_obs(text)
print(rss() - before)
"""


def _fixtures():
    return FIXTURES_DIR


def _best(fn, text):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn(text)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def _lint_section(vd, fixtures):
    print("RINEX lint")
    for name in ("slac1180.21o", "ccj22100.21o"):
        text = (fixtures / "rinex-obs" / name).read_text()
        parse = _best(vd.parse_rinex_obs, text)
        lint = _best(vd.lint_rinex_obs, text)
        print(f"  {name}: lint_rinex_obs {lint * 1e3:.2f} ms ({len(text) / lint / 1e6:.0f} MB/s, target >= 45), "
              f"parse_rinex_obs {parse * 1e3:.2f} ms: {lint / parse:.2f}x the parse (target <= 1.3x)")
    text = (fixtures / "rinex-nav" / "BRDM00DLR_S_20230730000_01D_MN.rnx").read_text()
    parse = _best(vd.parse_rinex_nav_records, text)
    lint = _best(vd.lint_rinex_nav, text)
    slac = (fixtures / "rinex-obs" / "slac1180.21o").read_text()
    options = vd.RinexRepairOptions(drop_unsupported=True)
    repair = _best(lambda t: vd.repair_rinex_obs(t, options), slac)
    lint_slac = _best(vd.lint_rinex_obs, slac)
    print(f"  slac1180.21o: repair_rinex_obs {repair * 1e3:.2f} ms, {repair / lint_slac:.2f}x the lint "
          f"(target <= 2x)")
    print(f"  BRDM00DLR_S_20230730000_01D_MN.rnx: lint_rinex_nav {lint * 1e3:.2f} ms, parse_rinex_nav_records "
          f"{parse * 1e3:.2f} ms: {lint / parse:.2f}x the reader (target <= 1.3x)")


def _best_parse(vd, text):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        vd.parse_rinex_obs(text)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def _best_pseudoranges(vd, path):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        obs = vd.load_rinex_obs(path)
        for i in range(obs.epoch_count):
            obs.pseudoranges(i)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def _pseudorange_section(vd, path):
    ours = _best_pseudoranges(vd, path)
    rows = 0
    obs = vd.load_rinex_obs(path)
    for i in range(obs.epoch_count):
        rows += len(obs.pseudoranges(i))
    print(f"  {path.name}: load_rinex_obs + pseudoranges over {obs.epoch_count} epochs ({rows} ranges) "
          f"{ours * 1e3:.2f} ms")
    try:
        import warnings

        from gnss_lib_py.parsers.rinex_obs import RinexObs

        warnings.simplefilter("ignore")
        start = time.perf_counter()
        RinexObs(str(path))
        peer = time.perf_counter() - start
        print(f"  gnss_lib_py RinexObs {peer:.2f} s: ours is {peer / ours:.0f}x faster (target >= 20x)")
    except Exception as exc:  # a peer that does not import or load is reported, not fatal
        print(f"  gnss_lib_py skipped: {type(exc).__name__}: {exc}")


def _footprint(path):
    if not pathlib.Path("/proc/self/statm").exists():
        return None
    out = subprocess.run([sys.executable, "-c", _FOOTPRINT_CHILD, str(path)], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return int(out.stdout.split()[0])


def main():
    from veldrian import _veldrian as vd

    root = _fixtures() / "rinex-obs"
    print("RINEX observation reader")
    ccj = root / "ccj22100.21o"
    text = ccj.read_text()
    ours = _best_parse(vd, text)
    print(f"  ccj22100.21o ({len(text) / 1e6:.2f} MB, RINEX 3.04): parse_rinex_obs {ours * 1e3:.2f} ms "
          f"({len(text) / ours / 1e6:.0f} MB/s)")
    try:
        import warnings

        import georinex

        warnings.simplefilter("ignore")
        start = time.perf_counter()
        georinex.load(str(ccj))
        peer = time.perf_counter() - start
        print(f"  georinex.load {peer:.2f} s: ours is {peer / ours:.0f}x faster (target >= 300x)")
    except Exception as exc:  # a peer that does not import or load is reported, not fatal
        print(f"  georinex skipped: {type(exc).__name__}: {exc}")
    _pseudorange_section(vd, ccj)
    slac = root / "slac1180.21o"
    text2 = slac.read_text()
    t2 = _best_parse(vd, text2)
    print(f"  slac1180.21o ({len(text2) / 1e6:.2f} MB, RINEX 2.11): {t2 * 1e3:.2f} ms, "
          f"{len(text2) / t2 / 1e6:.0f} MB/s (target >= 60 MB/s)")
    for path in (ccj, slac):
        kept = _footprint(path)
        if kept is not None:
            size = path.stat().st_size
            print(f"  product of {path.name}: about {kept / 1e6:.2f} MB kept, {kept / size:.2f}x the file size")
    _lint_section(vd, _fixtures())


if __name__ == "__main__":
    main()
