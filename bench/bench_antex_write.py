"""Throughput of the ANTEX writer against gnsstoolbox's WriteAntex.

The IGS absolute antenna file igs05.atx (2.7 MB, 323 blocks, about 270,000
PCV values) is loaded once by each library; then ``Antex.to_antex_string``
(ours, every exactness check included) and ``gnsstoolbox``'s
``antex.WriteAntex`` (to a temporary file, its progress line silenced) write
the same product in the same run, each as the best of a few runs. Target: at
least 20 times faster than gnsstoolbox. The time of reading the file with
``load_antex`` is reported beside it as a ratio. A peer that does not import
or fails is reported as skipped.

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import contextlib
import io
import pathlib
import tempfile
import time

from timing import FIXTURES_DIR

FIXTURE = "antex/igs05.atx"
REPEATS = 7


def _best_time(run, repeats=REPEATS):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def _gnsstoolbox_write(path, out_dir):
    import gnsstoolbox.antex as gantex

    with contextlib.redirect_stdout(io.StringIO()):
        product = gantex.antex(str(path))
    target = str(pathlib.Path(out_dir) / "peer.atx")

    def write():
        with contextlib.redirect_stdout(io.StringIO()):
            product.WriteAntex(filename=target)

    return write


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / FIXTURE
    if not path.exists():
        print(f"bench_antex_write: {path} not found, skipped")
        return
    product = vd.load_antex(path)
    ours_s = _best_time(product.to_antex_string)
    read_s = _best_time(lambda: vd.load_antex(path))
    print(f"{'ANTEX write (igs05.atx)':<30}{'best s':>10}{'peer/ours':>16}{'target':>12}")
    print(f"{'veldrian to_antex_string':<30}{ours_s:>10.4f}{'':>16}{'':>12}")
    print(f"{'veldrian load_antex (read)':<30}{read_s:>10.4f}{f'{read_s / ours_s:.2f}x':>16}{'report':>12}")
    with tempfile.TemporaryDirectory() as out_dir:
        try:
            write = _gnsstoolbox_write(path, out_dir)
            peer_s = _best_time(write, repeats=3)
        except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
            print(f"  gnsstoolbox WriteAntex: skipped ({type(exc).__name__}: {exc})")
            return
    print(f"{'gnsstoolbox WriteAntex':<30}{peer_s:>10.4f}{f'{peer_s / ours_s:.2f}x':>16}{'>=20x':>12}")


if __name__ == "__main__":
    main()
