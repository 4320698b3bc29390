"""Throughput of the SP3 reader and canonical writer.

One daily multi-GNSS SP3-d product (the COD0MGX final orbit of 2023 day 50,
five-minute epochs) is decompressed once with Python's gzip, then read with
``load_sp3`` from bytes and written back with ``Sp3.to_sp3_string``, one run
each. Rates are MB/s of SP3 text: the file's text for the read, the written
text for the write; the ratio is write over read.

The fixture is looked up under VELDRIAN_FIXTURES (default /work/shared/fixtures).
"""

import gzip
import os
import pathlib
import time

FIXTURE = "sp3/COD0MGXFIN_20230500000_01D_05M_ORB.SP3.gz"


def _fixture():
    root = pathlib.Path(os.environ.get("VELDRIAN_FIXTURES", "/work/shared/fixtures"))
    return root / FIXTURE


def main():
    from veldrian import _veldrian as vd

    path = _fixture()
    if not path.exists():
        print(f"bench_sp3: {path} not found, skipped")
        return
    text = gzip.decompress(path.read_bytes())

    start = time.perf_counter()
    product = vd.load_sp3(text)
    read_s = time.perf_counter() - start

    start = time.perf_counter()
    written = product.to_sp3_string()
    write_s = time.perf_counter() - start

    read_mb_s = len(text) / read_s / 1e6
    write_mb_s = len(written) / write_s / 1e6
    print(f"{'SP3 (COD0MGX daily)':<22}{'epochs':>8}{'sats':>6}{'in (MB)':>9}{'out (MB)':>10}"
          f"{'read MB/s':>11}{'write MB/s':>12}{'w/r':>7}")
    print(
        f"{'load_sp3/to_sp3_string':<22}{product.epoch_count:>8}{len(product.satellites):>6}"
        f"{len(text) / 1e6:>9.2f}{len(written) / 1e6:>10.2f}{read_mb_s:>11.1f}{write_mb_s:>12.1f}"
        f"{write_mb_s / read_mb_s:>7.2f}"
    )


if __name__ == "__main__":
    main()
