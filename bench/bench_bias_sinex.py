"""Throughput of the Bias-SINEX reader and restating writer.

A Bias-SINEX file of 20,000 solution rows is generated from the rows of the
published absolute example (bias-sinex/example-1a.bia, with its BIAS field
moved into columns 2 to 5): the example's 50 rows are repeated, one pass per
day of validity, so every row is a distinct record without overlaps,
and the header states the true estimate count. The file is written once to a
temporary path.

Measured in one run, each as the best of a few repeats:
- ours: ``load_bias_sinex(path)`` (read and parse, STRICT) and
  ``write_bias_sinex_bytes`` of the set (restating it);
- the peer: ``gnssanalysis.gn_io.bia.read_bia(path)`` on the same file.

Reported, in wall time and in process CPU time: MB/s of file text for our read
and our restate, the restate-over-read ratio, and the peer's time over ours
(how many times faster ours is). A peer
that does not import is reported as skipped. Targets: at least 10 times the
peer, at least 50 MB/s, and restating at least as fast as reading.

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import tempfile
import time

from timing import FIXTURES_DIR

FIXTURE = "bias-sinex/example-1a.bia"
ROWS = 20000
REPEATS = 10


def _fixture_rows(text):
    rows = []
    for line in text.split(b"\n"):
        if line[:4] == b"OSB ":
            rows.append(b" " + line[:3] + line[4:])
    return rows


def generate(text):
    """The example's header and description around ROWS generated rows."""
    template = _fixture_rows(text)
    lines = text.split(b"\n")
    head = lines[0][:-8] + b"%08d" % ROWS
    start = lines.index(b"+BIAS/SOLUTION")
    out = [head, *lines[1 : start + 2]]
    produced = 0
    block = 0
    while produced < ROWS:
        for row in template:
            if produced == ROWS:
                break
            # One day per pass over the example's rows, so that the rows of
            # one satellite and observable follow one another without overlap.
            year = 2000 + block // 365
            day = 1 + block % 365
            epoch = b"%04d:%03d:00000" % (year, day)
            end = b"%04d:%03d:86399" % (year, day)
            row = row[:35] + epoch + b" " + end + row[64:]
            out.append(row)
            produced += 1
        block += 1
    out.append(b"-BIAS/SOLUTION")
    out.append(b"%=ENDBIA")
    return b"\n".join(out) + b"\n"


def _best(fn, clock):
    best = None
    for _ in range(REPEATS):
        start = clock()
        fn()
        elapsed = clock() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    text = generate((root / FIXTURE).read_bytes())
    megabytes = len(text) / 1e6
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "generated.bia"
        path.write_bytes(text)

        bias_set = vd.load_bias_sinex(path)
        assert bias_set.record_count == ROWS, bias_set
        assert vd.write_bias_sinex_bytes(bias_set) == text

        print(f"bias-sinex: {ROWS} rows, {megabytes:.2f} MB")
        peer = None
        try:
            from gnssanalysis.gn_io import bia

            assert len(bia.read_bia(str(path))) == ROWS
            peer = bia.read_bia
        except Exception as exc:  # the peer is optional
            print(f"  gnssanalysis.gn_io.bia.read_bia: skipped ({type(exc).__name__}: {exc})")
        # Wall time and process CPU time: on a shared machine the CPU figure
        # is the one other processes do not inflate.
        for label, clock in (("wall", time.perf_counter), ("cpu", time.process_time)):
            read_s = _best(lambda: vd.load_bias_sinex(path), clock)
            write_s = _best(lambda: vd.write_bias_sinex_bytes(bias_set), clock)
            line = (f"  [{label}] read {read_s * 1e3:7.2f} ms {megabytes / read_s:7.1f} MB/s; "
                    f"restate {write_s * 1e3:6.2f} ms {megabytes / write_s:7.1f} MB/s "
                    f"(restate/read speed {read_s / write_s:.1f}x)")
            if peer is not None:
                peer_s = _best(lambda: peer(str(path)), clock)
                line += f"; read_bia {peer_s * 1e3:7.2f} ms, ours {peer_s / read_s:.1f}x faster"
            print(line)


if __name__ == "__main__":
    main()
