"""NTRIP client against pygnssutils, http.client and pynmeagps.

1. End to end: pygpsdata-NTRIP-4076.log x200 (962 KB) from a local caster
   through a socket, ``NtripClientMachine.push`` and
   ``SsrStreamAssembler.push_lossy``, against pygnssutils'
   ``GNSSNTRIPClient`` on the same caster. Goal: at least 100x.
2. ``parse_sourcetable`` of 8,000 STR lines (1.40 MB) against pygnssutils'
   ``_parse_sourcetable`` (which only splits the STR lines). Goal: 8x.
3. ``ChunkedDecoder.push`` of 20 MB in 16 KiB chunks against http.client's
   chunked reader. Goal: at least half its rate.
4. ``format_gga`` against pynmeagps building and serializing a GGA.
   Goal: at least 50x.
"""

import http.client
import io
import pathlib
import queue
import socket
import socketserver
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import FIXTURES_DIR, best_of  # noqa: E402

COPIES = 200
REPEATS = 5


def _caster(stream):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            data = b""
            while b"\r\n\r\n" not in data:
                block = self.request.recv(4096)
                if not block:
                    return
                data += block
            self.request.sendall(b"ICY 200 OK\r\n\r\n")
            for i in range(0, len(stream), 16384):
                self.request.sendall(stream[i : i + 16384])

    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def _ours(vd, port):
    machine = vd.NtripClientMachine(vd.NtripConfig("127.0.0.1", port, "MP", version="rev1"))
    assembler = vd.SsrStreamAssembler()
    messages = 0
    with socket.create_connection(("127.0.0.1", port)) as sock:
        sock.sendall(machine.connection_request())
        while block := sock.recv(65536):
            for event in machine.push(block):
                if event.kind == "payload":
                    messages += len(assembler.push_lossy(event.payload))
        machine.finish()
    return messages


def _peer(port, expected):
    from pygnssutils import GNSSNTRIPClient

    out = queue.Queue()
    client = GNSSNTRIPClient(retries=0, timeout=5)
    start = time.perf_counter()
    client.run(server="127.0.0.1", port=port, mountpoint="MP", version="1.0", output=out)
    received = 0
    while received < expected:
        out.get(timeout=30)
        received += 1
    elapsed = time.perf_counter() - start
    client.stop()
    return elapsed


def _sourcetable_text():
    line = "STR;MP{0:05d};Frankfurt;RTCM 3.3;1004(1),1005(10),1077(1),1087(1),1097(1);2;GPS+GLO+GAL;EUREF;DEU;50.09;8.66;0;0;sNTRIP;none;B;N;9600;misc text here\r\n"
    return "".join(line.format(i) for i in range(8000)) + "ENDSOURCETABLE\r\n"


class _PeerTableSelf:
    import logging

    logger = logging.getLogger("bench")


def _chunked_body(total, size):
    piece = b"%x\r\n" % size + bytes(range(256)) * (size // 256) + b"\r\n"
    return piece * (total // size) + b"0\r\n\r\n"


def _ours_chunked(vd, body, block):
    decoder = vd.ChunkedDecoder()
    for i in range(0, len(body), block):
        decoder.push(body[i : i + block])
    assert decoder.finished()


def _peer_chunked(body):
    class Sock:
        def makefile(self, *_):
            return io.BytesIO(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + body)

    response = http.client.HTTPResponse(Sock())
    response.begin()
    return len(response.read())


def main():
    from veldrian import _veldrian as vd

    stream = (FIXTURES_DIR / "rtcm3" / "pygpsdata-NTRIP-4076.log").read_bytes() * COPIES
    server = _caster(stream)
    port = server.server_address[1]
    expected = _ours(vd, port)
    ours = best_of(lambda: _ours(vd, port), REPEATS)
    try:
        peer = min(_peer(port, expected) for _ in range(2))
        print(f"end to end, {len(stream)} bytes, {expected} messages: ours {ours * 1e3:.2f} ms, "
              f"pygnssutils {peer * 1e3:.0f} ms, ratio {peer / ours:.0f}x (goal 100x)")
    except ImportError:
        print(f"end to end: ours {ours * 1e3:.2f} ms; pygnssutils not installed")
    server.shutdown()

    text = _sourcetable_text()
    ours = best_of(lambda: vd.parse_sourcetable(text), REPEATS)
    try:
        from pygnssutils.gnssntripclient import GNSSNTRIPClient

        peer = best_of(lambda: GNSSNTRIPClient._parse_sourcetable(_PeerTableSelf(), text), REPEATS)
        print(f"parse_sourcetable, {len(text) / 1e6:.2f} MB: ours {ours * 1e3:.2f} ms, "
              f"pygnssutils {peer * 1e3:.2f} ms, ratio {peer / ours:.1f}x (goal 8x)")
    except ImportError:
        print(f"parse_sourcetable: ours {ours * 1e3:.2f} ms")

    body = _chunked_body(20 * 1024 * 1024, 16384)
    ours = best_of(lambda: _ours_chunked(vd, body, 16384), REPEATS)
    peer = best_of(lambda: _peer_chunked(body), REPEATS)
    print(f"ChunkedDecoder, 20 MiB in 16 KiB chunks: ours {len(body) / ours / 1e9:.2f} GB/s, "
          f"http.client {len(body) / peer / 1e9:.2f} GB/s, ratio {peer / ours:.2f} (goal >= 0.5)")

    position = vd.GgaPosition(48.1173, 11.5167, 545.4, 1, 8, 0.9)
    n = 20000
    ours = best_of(lambda: [vd.format_gga(position, 45296.5) for _ in range(n)], REPEATS) / n
    try:
        from pynmeagps import GET, NMEAMessage

        def peer_once():
            NMEAMessage("GP", "GGA", GET, lat=48.1173, lon=11.5167, quality=1, numSV=8, HDOP=0.9, alt=545.4,
                        altUnit="M", sep=0.0, sepUnit="M").serialize()

        m = 2000
        peer = best_of(lambda: [peer_once() for _ in range(m)], REPEATS) / m
        print(f"format_gga: ours {ours * 1e6:.2f} us, pynmeagps {peer * 1e6:.1f} us, ratio {peer / ours:.0f}x (goal 50x)")
    except ImportError:
        print(f"format_gga: ours {ours * 1e6:.2f} us")


if __name__ == "__main__":
    main()
