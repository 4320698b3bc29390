"""The NTRIP client machine against a caster on a local socket: the request
head is checked byte for byte, the answers arrive in small pieces."""

import shutil
import socket
import socketserver
import subprocess
import threading
import time

import pytest
from helpers import chunked

SOURCETABLE = (
    b"CAS;caster.example;2101;EX;Operator;0;DEU;50.1;8.6;;0;\r\n"
    b"STR;MP;Id;RTCM 3.3;4076(1);2;GPS;NET;DEU;48.10;11.58;1;0;sNTRIP;none;B;N;9600;\r\n"
)
CHUNKED_HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\nTransfer-Encoding: chunked\r\n\r\n"


def answers(payload):
    """Mountpoint -> (revision, bytes the caster sends after the head)."""
    return {
        "ICY": ("rev1", b"ICY 200 OK\r\n\r\n" + payload),
        "CHUNKED": ("rev2", CHUNKED_HEAD + chunked(payload, 333)),
        "": ("rev1", b"SOURCETABLE 200 OK\r\nServer: test\r\nContent-Type: text/plain\r\n\r\n"
             + SOURCETABLE + b"ENDSOURCETABLE\r\n"),
        "TABLE10": ("rev1", b"HTTP/1.0 200 OK\r\nContent-Type: gnss/sourcetable\r\n\r\n" + SOURCETABLE),
        "DIGEST": ("rev2", b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n"),
        "MISSING": ("rev2", b"HTTP/1.1 404 Not Found\r\n\r\n"),
        "PASSWORD": ("rev1", b"ERROR - Bad Password\r\n"),
        "HALF": ("rev2", b"HTTP/1.1 200 OK\r\nContent-Ty"),
        # 65537 header bytes, one over the limit.
        "HUGE": ("rev2", b"HTTP/1.1 200 OK\r\n" + (b"X: " + b"y" * 1021 + b"\r\n") * 64 + b"Z\r\n\r\n"),
    }


def request_head(mountpoint, version, credentials=None):
    line = f"GET /{mountpoint} HTTP/1.{1 if version == 'rev2' else 0}\r\n"
    head = [line]
    if version == "rev2":
        head += ["Host: 127.0.0.1:{port}\r\n", "Ntrip-Version: Ntrip/2.0\r\n"]
    head.append("User-Agent: NTRIP veldrian/3.0.3\r\n")
    if credentials:
        head.append(f"Authorization: Basic {credentials}\r\n")
    if version == "rev2":
        head.append("Connection: close\r\n")
    return "".join(head) + "\r\n"


@pytest.fixture(scope="module")
def caster(vd, fixtures_dir):
    payload = (fixtures_dir / "rtcm3" / "pygpsdata-NTRIP-4076.log").read_bytes()
    table = answers(payload)
    seen = {"ggas": [], "errors": []}

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            data = b""
            while b"\r\n\r\n" not in data:
                block = self.request.recv(4096)
                if not block:
                    return
                data += block
            head = data[: data.index(b"\r\n\r\n") + 4].decode()
            mountpoint = head.split(" ")[1][1:]
            version, reply = table[mountpoint]
            expected = request_head(mountpoint, version, "dTpw" if mountpoint == "ICY" else None)
            if head != expected.replace("{port}", str(self.server.server_address[1])):
                seen["errors"].append(head)
                return
            for i in range(0, len(reply), 500):
                self.request.sendall(reply[i : i + 500])
            if mountpoint == "ICY":
                # The client's GGA report arrives on the open stream.
                self.request.settimeout(5)
                rest = data[len(head) :]
                while b"\r\n" not in rest:
                    rest += self.request.recv(4096)
                seen["ggas"].append(vd.parse_nmea_sentence(rest.decode().strip()))

    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield server.server_address[1], payload, seen
    server.shutdown()
    server.server_close()


def run_client(vd, port, mountpoint, version, **kwargs):
    config = vd.NtripConfig("127.0.0.1", port, mountpoint, version=version, **kwargs)
    machine = vd.NtripClientMachine(config)
    position = vd.GgaPosition(48.1, 11.58, 520.0)
    events = []
    with socket.create_connection(("127.0.0.1", port), timeout=5) as sock:
        sock.sendall(machine.connection_request())
        now = 0.0
        while True:
            block = sock.recv(700)
            if not block:
                break
            events += machine.push(block)
            gga = machine.gga_message(now, position, 45296.5)
            if gga is not None:
                sock.sendall(gga)
            now += 1.0
            if machine.state == "closed":
                break
        events += machine.finish()
    return machine, events


def test_icy_stream_with_gga_report(vd, caster):
    port, payload, seen = caster
    machine, events = run_client(vd, port, "ICY", "rev1", username="u", password="p", gga_interval_s=30.0)
    assert events[0].kind == "connected" and events[0].handshake.version == "rev1"
    assert b"".join(e.payload for e in events if e.kind == "payload") == payload
    assert machine.state == "streaming"
    gga = seen["ggas"][-1].gga
    assert (round(gga.lat_deg, 6), round(gga.lon_deg, 6), gga.time[:3]) == (48.1, 11.58, (12, 34, 56))
    assert seen["errors"] == []


def test_chunked_stream_ends(vd, caster):
    port, payload, seen = caster
    machine, events = run_client(vd, port, "CHUNKED", "rev2")
    assert [events[0].kind, events[-1].kind] == ["connected", "stream_ended"]
    assert events[0].handshake.chunked
    assert b"".join(e.payload for e in events if e.kind == "payload") == payload
    assert seen["errors"] == []


@pytest.mark.parametrize("mountpoint, version", [("", "rev1"), ("TABLE10", "rev1")])
def test_sourcetables(vd, caster, mountpoint, version):
    port, _, seen = caster
    _, events = run_client(vd, port, mountpoint, version)
    assert [e.kind for e in events] == ["sourcetable"]
    table = events[0].sourcetable
    assert [r.kind for r in table.records] == ["CAS", "STR"]
    (stream,) = table.streams()
    assert (stream.mountpoint, stream.lat_deg, stream.authentication) == ("MP", 48.1, "basic")
    assert seen["errors"] == []


@pytest.mark.parametrize(
    "mountpoint, version, kind",
    [("DIGEST", "rev2", "digest_required"), ("MISSING", "rev2", "mountpoint_not_found"),
     ("PASSWORD", "rev1", "unauthorized"), ("HUGE", "rev2", "malformed_handshake")],
)
def test_refusals(vd, caster, mountpoint, version, kind):
    port, _, seen = caster
    machine, events = run_client(vd, port, mountpoint, version)
    assert [e.kind for e in events] == ["rejected"] and events[0].rejection.kind == kind
    assert machine.state == "closed" and seen["errors"] == []


def test_close_mid_headers_yields_nothing(vd, caster):
    port, _, _ = caster
    machine, events = run_client(vd, port, "HALF", "rev2")
    assert events == [] and machine.state == "awaiting_headers"


@pytest.fixture(scope="module")
def pygnssutils_caster(fixtures_dir):
    """pygnssutils' caster (gnssserver in NTRIP mode) fed by a local socket
    that serves the fixture; skipped when it is not installed."""
    program = shutil.which("gnssserver")
    if program is None:
        pytest.skip("gnssserver (pygnssutils) not installed")
    payload = (fixtures_dir / "rtcm3" / "pygpsdata-NTRIP-4076.log").read_bytes()

    class Feed(socketserver.BaseRequestHandler):
        def handle(self):
            try:
                for _ in range(100):
                    self.request.sendall(payload)
                    time.sleep(0.2)
            except OSError:
                pass

    feed = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Feed)
    feed.daemon_threads = True
    threading.Thread(target=feed.serve_forever, daemon=True).start()
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    process = subprocess.Popen(
        [program, "-S", f"127.0.0.1:{feed.server_address[1]}", "-O", str(port), "-N", "1", "-H", "127.0.0.1",
         "--ntripuser", "u", "--ntrippassword", "p"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        yield port
    finally:
        process.terminate()
        process.wait(timeout=10)
        feed.shutdown()
        feed.server_close()


def run_until(vd, port, mountpoint, version, enough):
    config = vd.NtripConfig("127.0.0.1", port, mountpoint, version=version, username="u", password="p")
    machine = vd.NtripClientMachine(config)
    events = []
    with socket.create_connection(("127.0.0.1", port), timeout=5) as sock:
        sock.sendall(machine.connection_request())
        while machine.state != "closed" and not enough(events):
            block = sock.recv(4096)
            if not block:
                break
            events += machine.push(block)
    return events + machine.finish()


@pytest.mark.parametrize("version", ["rev1", "rev2"])
def test_pygnssutils_caster_sourcetable(vd, pygnssutils_caster, version):
    events = run_until(vd, pygnssutils_caster, "", version, lambda events: False)
    assert [e.kind for e in events] == ["sourcetable"]
    table = events[0].sourcetable
    assert [r.kind for r in table.records] == ["CAS", "NET", "STR"]
    assert table.streams()[0].lat_deg is None


@pytest.mark.parametrize("version", ["rev1", "rev2"])
def test_pygnssutils_caster_stream(vd, pygnssutils_caster, version):
    def enough(events):
        return sum(len(e.payload) for e in events if e.kind == "payload") >= 4000

    events = run_until(vd, pygnssutils_caster, "pygnssutils", version, enough)
    assert events[0].kind == "connected"
    data = b"".join(e.payload for e in events if e.kind == "payload")
    assert len(vd.SsrStreamAssembler().push_lossy(data)) > 0
