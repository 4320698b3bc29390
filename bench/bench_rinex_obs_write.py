"""Throughput of the RINEX observation writer and of the RINEX 2 downgrade.

None of the bench peers writes observation text, so the rates are absolute:

- ``to_rinex_string`` (read-back proof included), best of several runs, on
  slac1180.21o (RINEX 2.11) and ccj22100.21o (RINEX 3.04): MB/s of output on
  one core (target at least 20) and the ratio to ``parse_rinex_obs`` of the
  same file in the same run (target at most 3).
- ``downgrade_to_rinex2(2.11)`` of ccj22100.21o, which takes the column
  layout and order-search path: seconds (target under 0.5), and, through
  ``veldrian_bench_rinex_obs_downgrade`` (beside the staged package, or
  VELDRIAN_BENCH_RINEX_OBS_DOWNGRADE), the order search's share of that time,
  timed alone on the layout the downgrade hands it, and the peak resident
  size of a downgrade of the same file with its lists restated in 100 events.

Fixtures are looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from timing import FIXTURES_DIR, best_of, native_program  # noqa: E402

REPEATS = 7


def _fixtures():
    return FIXTURES_DIR


def _core_figures(path, *args):
    program = native_program("rinex_obs_downgrade")
    if not program.exists():
        return None
    done = subprocess.run([str(program), str(path), *args], check=True, capture_output=True, text=True)
    return dict(pair.split("=", 1) for pair in done.stdout.split())


def main():
    from veldrian import _veldrian as vd

    print("RINEX observation writer")
    for name in ("slac1180.21o", "ccj22100.21o"):
        text = (_fixtures() / "rinex-obs" / name).read_text(encoding="latin-1")
        obs = vd.parse_rinex_obs(text)
        out = obs.to_rinex_string()
        write = best_of(obs.to_rinex_string, REPEATS)
        parse = best_of(lambda: vd.parse_rinex_obs(text), REPEATS)
        print(f"  {name}: to_rinex_string {write * 1e3:.2f} ms, {len(out) / 1e6 / write:.1f} MB/s of output "
              f"(target >= 20), {write / parse:.2f}x the parse time {parse * 1e3:.2f} ms (target <= 3)")
    text = (_fixtures() / "rinex-obs" / "ccj22100.21o").read_text(encoding="latin-1")
    obs = vd.parse_rinex_obs(text)
    seconds = best_of(lambda: obs.downgrade_to_rinex2(2.11), 3)
    _, changes = obs.downgrade_to_rinex2(2.11)
    print(f"  ccj22100.21o: downgrade_to_rinex2(2.11) {seconds:.3f} s with {len(changes)} changes (target < 0.5 s)")
    path = _fixtures() / "rinex-obs" / "ccj22100.21o"
    core = _core_figures(path, "5")
    if core is None:
        print("  order search share: veldrian_bench_rinex_obs_downgrade not built")
        return
    downgrade, search = float(core["downgrade_s"]), float(core["search_s"])
    print(f"  core: downgrade {downgrade * 1e3:.1f} ms, order search alone {search * 1e3:.2f} ms over "
          f"{core['columns']} columns = {100 * search / downgrade:.1f}% of the downgrade")
    many = _core_figures(path, "1", "100")
    print(f"  core: peak resident {int(core['peak_kib']) / 1024:.1f} MiB for the plain downgrade; with "
          f"{many['events']} list events {int(many['peak_after_kib']) / 1024:.1f} MiB "
          f"({int(many['peak_before_kib']) / 1024:.1f} before the call), {float(many['many_s']):.2f} s")

if __name__ == "__main__":
    main()
