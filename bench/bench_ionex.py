"""Throughput of the IONEX reader against gnssanalysis, and the cost of IONEX
slant delays.

One IGS rapid global ionosphere map product (igrg3380.10i: 13 TEC and 13 RMS
maps of 71 x 73 nodes, 0.88 MB) is read from the same bytes by ``load_ionex``
(ours) and by ``gnssanalysis.gn_io.ionex.read_ionex`` (the peer) in the same
run, each as the best of a few runs. The rate is MB/s of IONEX text on one
core; the ratio is peer time over our time (how many times faster ours is).
A peer that does not import is reported as skipped.

No PyPI package evaluates slant delays from an IONEX product, so the slant
figures are absolute: the core query on one core over 10,000 random queries
(``veldrian_bench_ionex_slant``, bench/cpp/bench_ionex_slant.cpp, next to the
staged package; target under 1 us) and ``ionex_slant_delay_results`` over
10,000 requests from Python (best of seven; target under 15 ms).

No PyPI package writes IONEX either, so the writing figures are absolute too:
``Ionex.to_ionex_string`` on the same product (every field read back and
compared inside the call) as MB/s of output on one core (target at least 50),
printed beside the reading rate, and ``Ionex.from_samples(ion.tec_grid_samples())``
(target under 10 ms), each the best of seven.

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import random
import subprocess
import time

from timing import FIXTURES_DIR

FIXTURE = "ionex/igrg3380.10i"
REPEATS = 7


def _best_time(load, data):
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        load(data)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


SLANT_QUERIES = 10000


def _slant(vd, path):
    ion = vd.load_ionex(path)
    epochs = [int(s) for s in ion.map_epochs_j2000_s]
    rng = random.Random(20101204)
    requests = [
        vd.IonexSlantRequest(rng.uniform(-80.0, 80.0), rng.uniform(-180.0, 180.0), rng.uniform(0.0, 360.0),
                             rng.uniform(5.0, 90.0), rng.randint(epochs[0], epochs[-1]), 1575420000.0)
        for _ in range(SLANT_QUERIES)
    ]
    best = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        vd.ionex_slant_delay_results(ion, requests)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"{'IONEX slant delay':<40}{'measured':>12}{'target':>12}")
    print(f"{'ionex_slant_delay_results, 10k':<40}{best * 1e3:>10.2f}ms{'<15ms':>12}")
    import veldrian

    program = pathlib.Path(veldrian.__file__).resolve().parents[2] / "veldrian_bench_ionex_slant"
    if not program.exists():
        print(f"  core query: skipped ({program} not built)")
        return
    out = subprocess.run([str(program), str(path), str(SLANT_QUERIES)], check=True, capture_output=True,
                         text=True).stdout
    fields = dict(item.split("=") for item in out.split())
    print(f"{'core query (one by one)':<40}{float(fields['single_ns']):>10.0f}ns{'<1000ns':>12}")
    print(f"{'core query (batch)':<40}{float(fields['batch_ns']):>10.0f}ns{'<1000ns':>12}")


def _write(vd, data):
    ion = vd.load_ionex(data)
    out_size = len(ion.to_ionex_string())
    write_s = _best_time(lambda p: p.to_ionex_string(), ion)
    print(f"{'veldrian to_ionex_string':<24}{write_s:>10.4f}{out_size / write_s / 1e6:>9.1f}{'':>13}{'>=50MB/s':>11}")
    samples_s = _best_time(lambda p: vd.Ionex.from_samples(p.tec_grid_samples()), ion)
    print(f"{'from_samples(grid)':<24}{samples_s:>10.4f}{'':>9}{'':>13}{'<10ms':>11}")


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / FIXTURE
    if not path.exists():
        print(f"bench_ionex: {path} not found, skipped")
        return
    _slant(vd, path)
    data = path.read_bytes()
    size = len(data)
    ours_s = _best_time(vd.load_ionex, data)
    print(f"{'IONEX read (igrg3380)':<24}{'best s':>10}{'MB/s':>9}{'ours faster':>13}{'target':>11}")
    print(f"{'veldrian load_ionex':<24}{ours_s:>10.4f}{size / ours_s / 1e6:>9.1f}{'':>13}{'>=100MB/s':>11}")
    _write(vd, data)
    try:
        from gnssanalysis.gn_io.ionex import read_ionex
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        print(f"  gnssanalysis: skipped (import failed: {type(exc).__name__}: {exc})")
        return
    try:
        peer_s = _best_time(read_ionex, data)
    except Exception as exc:  # noqa: BLE001 - a failing peer is reported, not fatal
        print(f"  gnssanalysis: skipped (read failed: {type(exc).__name__}: {exc})")
        return
    label = f"{peer_s / ours_s:.1f}x"
    print(f"{'gnssanalysis read_ionex':<24}{peer_s:>10.4f}{size / peer_s / 1e6:>9.1f}{label:>13}{'>=5x':>11}")


if __name__ == "__main__":
    main()
