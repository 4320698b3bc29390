"""NMEA reading, streaming and GGA writing against pynmeagps.

The log is pygpsdata-nmea2.log and pixel6.nmea (without its "NMEA," prefix
and millisecond suffix) repeated 200 times: 22,600 lines, 1.6 MB.

1. ``parse_nmea`` plus one read of ``sentences`` against pynmeagps'
   ``NMEAReader`` over the same bytes. Goal: at least 60x per line.
2. The core reader alone (bench/cpp). Goal: at most 0.4 us per line.
3. ``NmeaAccumulator.push_bytes`` in 64 KiB chunks, then
   ``finish_with_output``. Goal: within 1.5x of ``parse_nmea``.
4. ``write_gga`` against pynmeagps building and serializing a GGA
   message. Goal: at least 50x.
"""

import io
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of, native_program  # noqa: E402

COPIES = 200
REPEATS = 5
NATIVE_REPEATS = 40
CHUNK = 64 * 1024


def _log_bytes():
    nmea = FIXTURES_DIR / "nmea"
    u_blox = (nmea / "pygpsdata-nmea2.log").read_bytes()
    pixel = []
    for line in (nmea / "pixel6.nmea").read_bytes().splitlines():
        body = line.removeprefix(b"NMEA,")
        pixel.append(body.rsplit(b",", 1)[0])
    one = u_blox + b"\r\n".join(pixel) + b"\r\n"
    return one * COPIES


def _read(vd, data):
    return vd.parse_nmea(data).sentences


def _stream(vd, data):
    acc = vd.NmeaAccumulator()
    outputs = [acc.push_bytes(data[i : i + CHUNK]) for i in range(0, len(data), CHUNK)]
    outputs.append(acc.finish_with_output())
    return outputs


def _peer_read(data):
    from pynmeagps import NMEAReader

    reader = NMEAReader(io.BytesIO(data), quitonerror=0)
    return sum(1 for _ in reader)


def _native(data, lines):
    program = native_program("nmea")
    if not program.exists():
        print(f"bench_nmea: {program} not built, core figure skipped")
        return
    with tempfile.NamedTemporaryFile(suffix=".nmea") as f:
        f.write(data)
        f.flush()
        done = subprocess.run([str(program), f.name, str(NATIVE_REPEATS)], check=True, capture_output=True, text=True)
    ours = dict(pair.split("=", 1) for pair in done.stdout.split())
    print(f"core parse_nmea: {float(ours['ns_per_line']) / 1000:.3f} us per line "
          f"({ours['sentences']} sentences, {ours['skipped']} skipped) (goal <= 0.4 us)")


def _gga(vd):
    n = 20000
    ours = best_of(lambda: [vd.write_gga(48.1173, 11.516666666666667, 545.4, 45319.0) for _ in range(n)], REPEATS) / n
    try:
        from pynmeagps import GET, NMEAMessage
    except ImportError:
        print(f"write_gga: {ours * 1e6:.2f} us (pynmeagps not installed)")
        return

    def peer():
        msg = NMEAMessage("GP", "GGA", GET, time="12:35:19", lat=48.1173, NS="N", lon=11.516666666666667, EW="E",
                          quality=1, numSV=10, HDOP=1.0, alt=545.4, altUnit="M", sep=0.0, sepUnit="M")
        return msg.serialize()

    m = 2000
    theirs = best_of(lambda: [peer() for _ in range(m)], REPEATS) / m
    print(f"write_gga: {ours * 1e6:.2f} us, pynmeagps build+serialize: {theirs * 1e6:.1f} us, "
          f"ratio {theirs / ours:.0f}x (goal >= 50x)")


def main():
    from veldrian import _veldrian as vd

    data = _log_bytes()
    lines = data.count(b"\n")
    print(f"log: {len(data) / 1e6:.2f} MB, {lines} lines")
    read_s = best_of(lambda: _read(vd, data), REPEATS)
    stream_s = best_of(lambda: _stream(vd, data), REPEATS)
    print(f"parse_nmea + sentences: {read_s / lines * 1e6:.3f} us per line, {len(data) / read_s / 1e6:.1f} MB/s")
    print(f"push_bytes (64 KiB chunks): {stream_s / lines * 1e6:.3f} us per line, "
          f"ratio to parse_nmea {stream_s / read_s:.2f} (goal <= 1.5)")
    try:
        import pynmeagps  # noqa: F401
    except ImportError:
        print("pynmeagps not installed: reader ratio skipped")
    else:
        peer_s = best_of(lambda: _peer_read(data), 1)
        print(f"pynmeagps NMEAReader: {peer_s / lines * 1e6:.1f} us per line, "
              f"ratio {peer_s / read_s:.0f}x (goal >= 60x)")
    _native(data, lines)
    _gga(vd)


if __name__ == "__main__":
    main()
