"""Throughput of the ANTEX reader against RTKLIB's readpcv and gnsstoolbox.

The IGS absolute antenna file igs05.atx (2.7 MB, 323 blocks, about 270,000
PCV values) is read by ``load_antex`` (ours, from the file path), by
``pyrtklib.readpcv`` (RTKLIB's reader, from the same path; it keeps the
NOAZI rows only, about 4% of the values we read, and converts no azimuth
row) and by
``gnsstoolbox.antex.antex(path)`` in the same run, each as the best of
a few runs. Targets: at least as fast as RTKLIB's readpcv, at least 30 times
faster than gnsstoolbox. Beside the ratio it prints each reader's time per
value it converts, the whole read's time over that count. A peer that does not import or fails is reported as skipped.

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import time

from timing import FIXTURES_DIR

FIXTURE = "antex/igs05.atx"
REPEATS = 7


def _best_time(load, repeats=REPEATS):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        load()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def _peer(label, make_load, ours_s, target, repeats=REPEATS):
    try:
        load = make_load()
        peer_s = _best_time(load, repeats)
    except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
        print(f"  {label}: skipped ({type(exc).__name__}: {exc})")
        return None
    print(f"{label:<28}{peer_s:>10.4f}{f'{peer_s / ours_s:.2f}x':>16}{target:>12}")
    return peer_s


def _rtklib(path):
    import pyrtklib

    def load():
        pcvs = pyrtklib.pcvs_t()
        if not pyrtklib.readpcv(str(path), pcvs):
            raise RuntimeError("readpcv refused the file")

    return load


def _value_counts(path):
    """Values in NOAZI rows and in azimuth rows of the file's PCV sections."""
    noazi = azimuth = 0
    inside = False
    for line in pathlib.Path(path).read_text().splitlines():
        label = line[60:].strip()
        if label in ("START OF FREQUENCY", "START OF FREQ RMS"):
            inside = True
        elif label in ("END OF FREQUENCY", "END OF FREQ RMS"):
            inside = False
        elif inside and not label[:1].isalpha():
            count = sum(1 for k in range(8, len(line), 8) if line[k:k + 8].strip())
            if line[:8].strip() == "NOAZI":
                noazi += count
            elif line[:8].strip():
                azimuth += count
    return noazi, azimuth


def _gnsstoolbox(path):
    import gnsstoolbox.antex as gantex

    def load():
        gantex.antex(str(path))

    return load


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / FIXTURE
    if not path.exists():
        print(f"bench_antex: {path} not found, skipped")
        return
    ours_s = _best_time(lambda: vd.load_antex(path))
    print(f"{'ANTEX read (igs05.atx)':<28}{'best s':>10}{'peer/ours':>16}{'target':>12}")
    print(f"{'veldrian load_antex':<28}{ours_s:>10.4f}{'':>16}{'':>12}")
    rtklib_s = _peer("RTKLIB readpcv (pyrtklib)", lambda: _rtklib(path), ours_s, ">=1x")
    noazi, azimuth = _value_counts(path)
    print(f"  (readpcv reads the {noazi:,} NOAZI values only, {100 * noazi / (noazi + azimuth):.0f}% of the "
          f"{noazi + azimuth:,} load_antex reads)")
    if rtklib_s is not None:
        # The whole read's time over the values each converts: the work the
        # two readers do differs by that count, not by the file.
        print(f"  (time per value converted: load_antex {ours_s / (noazi + azimuth) * 1e9:.1f} ns, "
              f"readpcv {rtklib_s / noazi * 1e9:.1f} ns)")
    _peer("gnsstoolbox loadAntex", lambda: _gnsstoolbox(path), ours_s, ">=30x", repeats=2)


if __name__ == "__main__":
    main()
