"""Product names and the SRTM1 to DTED conversion against their peers.

- `data_canonical_filename` (which validates the whole request against the
  catalogue) per name against gnssanalysis's `generate_IGS_long_filename`,
  which only formats; goal: ratio (theirs / ours) of at least 1.
- `data_hgt_to_dted` on one tile against a vectorised NumPy conversion
  written here; goals: at most 40 ms per tile and faster than NumPy.
"""

import datetime

import numpy as np

from timing import best_of, size

SIDE = 3601
HEADER = 3428
RECORD = 7214


def numpy_hgt_to_dted(lat, lon, hgt):
    """The same DTED bytes, built with whole-array NumPy operations."""
    samples = np.frombuffer(hgt, dtype=">i2").reshape(SIDE, SIDE)
    columns = samples[::-1, :].T.astype(np.int32)  # record i, south to north
    magnitude = np.where(columns < 0, 0x8000 | np.minimum(-columns, 0x7FFF), columns)
    magnitude = np.ascontiguousarray(np.where(columns == -32768, 0xFFFF, magnitude).astype(">u2"))
    records = np.empty((SIDE, RECORD), dtype=np.uint8)
    index = np.arange(SIDE)
    records[:, 0] = 0xAA
    records[:, 1] = 0
    records[:, 2] = index >> 8
    records[:, 3] = index & 0xFF
    records[:, 4] = index >> 8
    records[:, 5] = index & 0xFF
    records[:, 6:8] = 0
    records[:, 8 : RECORD - 4] = magnitude.view(np.uint8).reshape(SIDE, 2 * SIDE)
    checksum = records[:, : RECORD - 4].sum(axis=1, dtype=np.uint32).astype(">u4")
    records[:, RECORD - 4 :] = checksum.view(np.uint8).reshape(SIDE, 4)
    header = bytearray(b" " * HEADER)
    header[0:4] = b"UHL1"
    header[4:12] = f"{abs(lon):03d}0000{'E' if lon >= 0 else 'W'}".encode()
    header[12:20] = f"{abs(lat):03d}0000{'N' if lat >= 0 else 'S'}".encode()
    header[47:55] = b"36013601"
    return bytes(header) + records.tobytes()


def bench_names(vd):
    try:
        from gnssanalysis.filenames import generate_IGS_long_filename
    except ImportError:
        print("bench_data_catalog: gnssanalysis not installed, names skipped")
        return
    start = datetime.datetime(2024, 1, 1)
    expected = vd.data_canonical_filename("esa_ult", "sp3", 2024, 1, 1, None, "0600")
    theirs_name = generate_IGS_long_filename(
        "ESA", "ORB", "SP3", start.replace(hour=6), timespan="02D", solution_type="ULT", sampling_rate="15M",
        project="OPS",
    )
    assert theirs_name == expected, (theirs_name, expected)
    n = size(2000, 20)

    def ours():
        for _ in range(n):
            vd.data_canonical_filename("esa_ult", "sp3", 2024, 1, 1, None, "0600")

    def theirs():
        for _ in range(n):
            generate_IGS_long_filename(
                "ESA", "ORB", "SP3", start, timespan="02D", solution_type="ULT", sampling_rate="15M", project="OPS"
            )

    a = best_of(ours, 7) / n
    b = best_of(theirs, 7) / n
    print(f"{'canonical name':<28}{a * 1e6:>10.2f} us{b * 1e6:>12.2f} us (gnssanalysis){b / a:>8.1f}x")


def bench_dted(vd):
    rng = np.random.default_rng(3)
    heights = rng.integers(-500, 9000, size=(SIDE, SIDE), dtype=np.int16)
    heights[rng.random((SIDE, SIDE)) < 0.01] = -32768
    hgt = heights.astype(">i2").tobytes()
    ours_out = vd.data_hgt_to_dted(45, -122, hgt)
    assert ours_out == numpy_hgt_to_dted(45, -122, hgt)
    a = best_of(lambda: vd.data_hgt_to_dted(45, -122, hgt), 7)
    b = best_of(lambda: numpy_hgt_to_dted(45, -122, hgt), 5)
    print(f"{'hgt_to_dted per tile':<28}{a * 1e3:>10.2f} ms{b * 1e3:>12.2f} ms (NumPy){b / a:>14.1f}x")


def main():
    from veldrian import _veldrian as vd

    print(f"{'bench_data_catalog':<28}{'ours':>13}{'peer':>27}{'ratio':>8}")
    bench_names(vd)
    bench_dted(vd)


if __name__ == "__main__":
    main()
