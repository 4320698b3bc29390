"""RTCM 3 stream decoding against pyrtcm and RTKLIB.

- Buffer: the five station frames of the USCL00CHL0 capture (1005, 1006,
  1007, 1008, 1033) repeated 5,000 times (25,000 messages).
- From Python: ``decode_rtcm`` over the buffer (goal: at most 10 ms), against
  pyrtcm 1.2.1's ``RTCMReader`` over the same bytes and RTKLIB's
  ``input_rtcm3`` fed byte by byte from a small C harness (built here when
  librtklib-dev is installed; the row is skipped otherwise).
- From Python: ``decode_rtcm_stream`` over 1 MiB of 0xD3 bytes, every one a
  candidate frame that fails its CRC (goal: at most 20 ms, with 1,048,576
  resync bytes and 1,047,592 CRC failures).
- In C++: ``veldrian_bench_rtcm`` (bench/cpp/bench_rtcm.cpp) decodes the same
  buffer with the core stream decoder (goal: at most 5 ms).

A peer that does not import or build is reported as skipped. The fixtures are
looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import io
import pathlib
import shutil
import subprocess
import tempfile

from timing import FIXTURES_DIR, best_of, native_program

CAPTURE = "rtcm3/pygpsdata-NTRIP-USCL00CHL0.log"
STATION_NUMBERS = (1005, 1006, 1007, 1008, 1033)
REPEATS = 5000

# Feeds a file to RTKLIB's RTCM 3 decoder one byte at a time and counts the
# messages it completes. The Debian package ships the library without its
# header, so the three calls are declared here and the decoder state lives
# in a generously sized zeroed block.
RTKLIB_HARNESS = r"""
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
typedef struct rtcm_state rtcm_t;
int init_rtcm(rtcm_t *rtcm);
void free_rtcm(rtcm_t *rtcm);
int input_rtcm3(rtcm_t *rtcm, unsigned char data);
/* The library leaves its progress callbacks to the application. */
int showmsg(const char *format, ...) { return 0; }
void settime(void *time) {}
void settspan(void *start, void *end) {}
int main(int argc, char **argv) {
    FILE *f = fopen(argv[1], "rb");
    fseek(f, 0, SEEK_END); long n = ftell(f); fseek(f, 0, SEEK_SET);
    unsigned char *buf = malloc(n); fread(buf, 1, n, f); fclose(f);
    int repeats = atoi(argv[2]); double best = 1e300; long count = 0;
    for (int r = 0; r < repeats; r++) {
        rtcm_t *rtcm = calloc(1, 64 << 20); init_rtcm(rtcm);
        struct timespec t0, t1; clock_gettime(CLOCK_MONOTONIC, &t0);
        count = 0;
        for (long i = 0; i < n; i++) if (input_rtcm3(rtcm, buf[i]) > 0) count++;
        clock_gettime(CLOCK_MONOTONIC, &t1);
        double s = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9;
        if (s < best) best = s;
        free_rtcm(rtcm); free(rtcm);
    }
    printf("messages=%ld ms=%.3f\n", count, best * 1e3);
    return 0;
}
"""


def _fixtures():
    return FIXTURES_DIR


def _station_buffer(vd, capture):
    frames = [m.to_frame() for m in vd.decode_rtcm(capture) if m.message_number in STATION_NUMBERS]
    return b"".join(frames) * REPEATS


def _pyrtcm_ms(buffer):
    try:
        from pyrtcm import RTCMReader
    except Exception as exc:  # noqa: BLE001 - any import failure means skip
        return None, f"{type(exc).__name__}: {exc}"

    def run():
        for _raw, _parsed in RTCMReader(io.BytesIO(buffer)):
            pass

    return best_of(run, 1) * 1e3, None


def _rtklib_ms(buffer):
    compiler = shutil.which("cc")
    if compiler is None or not pathlib.Path("/usr/lib/libRTKLib.so").exists():
        return None, "librtklib-dev not installed"
    with tempfile.TemporaryDirectory() as tmp:
        source = pathlib.Path(tmp) / "harness.c"
        source.write_text(RTKLIB_HARNESS)
        program = pathlib.Path(tmp) / "harness"
        data = pathlib.Path(tmp) / "buffer.rtcm3"
        data.write_bytes(buffer)
        built = subprocess.run([compiler, "-O2", "-o", str(program), str(source), "-lRTKLib", "-lm"],
                               capture_output=True, text=True)
        if built.returncode != 0:
            return None, "harness did not build: " + built.stderr.strip().splitlines()[-1]
        out = subprocess.run([str(program), str(data), "5"], check=True, capture_output=True, text=True).stdout
    fields = dict(item.split("=") for item in out.split())
    return float(fields["ms"]), None


def verdict(value, goal, unit="ms"):
    return f"goal <= {goal} {unit}: {'ok' if value <= goal else 'ABOVE GOAL'}"


def report_decode(vd, buffer, one, copies, peer_copies, goal_ms, width, messages, repeats):
    """Times `decode_rtcm` over `buffer` (`copies` of `one`) and prints it beside
    RTKLIB's and pyrtcm's figures; returns the per-message time in us."""
    decode_ms = best_of(lambda: vd.decode_rtcm(buffer), repeats) * 1e3
    per_message_us = decode_ms * 1e3 / len(messages)
    print(f"{'decode_rtcm (ours)':<{width}}{decode_ms:>10.2f} ms {per_message_us:>8.3f} us/message  "
          f"{verdict(decode_ms, goal_ms)}")
    rtklib_ms, reason = _rtklib_ms(buffer)
    if rtklib_ms is None:
        print(f"{'RTKLIB input_rtcm3':<{width}}{'skipped':>10}  ({reason})")
    else:
        print(f"{'RTKLIB input_rtcm3':<{width}}{rtklib_ms:>10.2f} ms  ours {rtklib_ms / decode_ms:.1f}x faster")
    peer_ms, reason = _pyrtcm_ms(one * peer_copies)
    if peer_ms is None:
        print(f"{'pyrtcm':<{width}}{'skipped':>10}  ({reason})")
    else:
        peer_us = peer_ms * 1e3 / (len(messages) // copies * peer_copies)
        print(f"{'pyrtcm':<{width}}{peer_us:>10.1f} us/message  ours {peer_us / per_message_us:.0f}x faster")
    return per_message_us


def main():
    from veldrian import _veldrian as vd

    capture = (_fixtures() / CAPTURE).read_bytes()
    buffer = _station_buffer(vd, capture)
    messages = len(vd.decode_rtcm(buffer))
    ours_ms = best_of(lambda: vd.decode_rtcm(buffer), 20) * 1e3
    print(f"RTCM station frames: {len(buffer)} bytes, {messages} messages")
    print(f"{'decode':<24}{'ms':>10}{'per message (us)':>18}{'ours faster':>13}")
    print(f"{'decode_rtcm (ours)':<24}{ours_ms:>10.2f}{ours_ms * 1e3 / messages:>18.3f}"
          f"{'':>13}  goal <= 10 ms: {'ok' if ours_ms <= 10.0 else 'ABOVE GOAL'}")
    for name, measure in (("pyrtcm 1.2.1", _pyrtcm_ms), ("RTKLIB input_rtcm3", _rtklib_ms)):
        ms, reason = measure(buffer)
        if ms is None:
            print(f"{name:<24}{'skipped':>10}  ({reason})")
        else:
            print(f"{name:<24}{ms:>10.2f}{ms * 1e3 / messages:>18.3f}{ms / ours_ms:>12.1f}x")

    preambles = b"\xd3" * (1 << 20)
    stream = vd.decode_rtcm_stream(preambles)
    counts_ok = (stream.diagnostics.resync_bytes, stream.diagnostics.crc_failures) == (1_048_576, 1_047_592)
    ms = best_of(lambda: vd.decode_rtcm_stream(preambles), 10) * 1e3
    print(f"{'1 MiB of 0xD3':<24}{ms:>10.2f}  goal <= 20 ms: {'ok' if ms <= 20.0 else 'ABOVE GOAL'}, "
          f"counts {'exact' if counts_ok else 'WRONG'}")

    program = native_program("rtcm")
    if not program.exists():
        print(f"bench_rtcm: {program} not built, C++ rates skipped")
        return
    out = subprocess.run([str(program), str(_fixtures() / CAPTURE), "20"], check=True, capture_output=True,
                         text=True).stdout
    rates = dict(item.split("=") for item in out.split())
    stream_ms = float(rates["stream_ms"])
    print(f"C++ stream decode {stream_ms:>8.2f} ms for {rates['messages']} messages "
          f"(goal <= 5 ms: {'ok' if stream_ms <= 5.0 else 'ABOVE GOAL'}); "
          f"1 MiB of 0xD3 {float(rates['preamble_ms']):.2f} ms")


if __name__ == "__main__":
    main()
