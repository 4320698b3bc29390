"""NTRIP client from Python: requests, HTTP classification, chunked bodies,
GGA reports, sourcetables and the client machine's events."""

import base64
import math

import pytest
from helpers import chunked

MOUNT_REV2 = (
    b"GET /MOUNT HTTP/1.1\r\nHost: CASTER:2101\r\nNtrip-Version: Ntrip/2.0\r\n"
    b"User-Agent: NTRIP veldrian/3.0.3\r\nConnection: close\r\n\r\n"
)


def kinds(events):
    return [e.kind for e in events]


def payload_of(events):
    return b"".join(e.payload for e in events if e.kind == "payload")


# ------------------------------------------------------------------ configuration


def test_requests_of_both_revisions_byte_for_byte(vd):
    assert vd.NtripConfig("CASTER", mountpoint="MOUNT").request_bytes() == MOUNT_REV2
    rev1 = vd.NtripConfig("CASTER", mountpoint="MOUNT", version="rev1", username="u", password="p")
    assert rev1.request_bytes() == (
        b"GET /MOUNT HTTP/1.0\r\nUser-Agent: NTRIP veldrian/3.0.3\r\nAuthorization: Basic "
        + base64.b64encode(b"u:p")
        + b"\r\n\r\n"
    )
    assert vd.NtripConfig("h", 80).request_bytes().startswith(b"GET / HTTP/1.1\r\nHost: h:80\r\n")


@pytest.mark.parametrize(
    "user, password",
    [("user", ""), ("", "secret"), ("äbc", "pässwörd"), ("ab", "cdefg")],
)
def test_basic_credentials_are_padded_base64_of_utf8(vd, user, password):
    config = vd.NtripConfig("h", 2101, "MP", username=user, password=password)
    path, headers = config.request_headers()
    assert path == "/MP"
    assert [name for name, _ in headers] == ["Host", "Ntrip-Version", "User-Agent", "Authorization", "Connection"]
    expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
    assert dict(headers)["Authorization"] == expected
    # Credentials never read back.
    assert password not in repr(config) or password == ""
    assert not hasattr(config, "password") and not hasattr(config, "username")


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"host": "a\r\nb"}, "NTRIP host must not contain CR or LF"),
        ({"mountpoint": "a/b"}, "NTRIP mountpoint contains a forbidden byte"),
        ({"mountpoint": "a?b"}, "NTRIP mountpoint contains a forbidden byte"),
        ({"mountpoint": "a b"}, "NTRIP mountpoint contains a forbidden byte"),
        ({"user_agent_product": "veldrian"}, "user_agent_product must be name/version with no whitespace"),
        ({"user_agent_product": "a/b/c"}, "user_agent_product must be name/version with no whitespace"),
        ({"user_agent_product": "a b/1"}, "user_agent_product must be name/version with no whitespace"),
        ({"username": "a:b", "password": "x\n"}, "NTRIP username must not contain ':'"),
        ({"username": "a", "password": "x\r"}, "NTRIP credentials must not contain CR or LF"),
        ({"gga_interval_s": 0.0}, "gga_interval_s must be finite and positive"),
        ({"gga_interval_s": -1.0}, "gga_interval_s must be finite and positive"),
        ({"gga_interval_s": math.inf}, "gga_interval_s must be finite and positive"),
    ],
)
def test_configuration_is_checked_when_the_request_is_built(vd, kwargs, message):
    kwargs = {"host": "h", **kwargs}
    config = vd.NtripConfig(**kwargs)  # held without complaint
    for call in (config.request_bytes, config.request_headers, vd.NtripClientMachine(config).connection_request):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == "invalid input: " + message
        assert "x\r" not in str(raised.value) and "x\n" not in str(raised.value)


@pytest.mark.parametrize("kwargs", [{"mountpoint": "Mü"}, {"user_agent_product": "a/"}, {"gga_interval_s": 0.5}])
def test_accepted_configurations(vd, kwargs):
    assert vd.NtripConfig("h", **kwargs).request_bytes().endswith(b"\r\n\r\n")


def test_constructor_refusals_properties_and_repr(vd):
    with pytest.raises(ValueError, match="^username and password must be supplied together$"):
        vd.NtripConfig("h", username="u")
    with pytest.raises(ValueError) as raised:
        vd.NtripConfig("h", version="REV2")
    assert str(raised.value) == 'unknown NTRIP version "REV2"; expected "rev1" or "rev2"'
    config = vd.NtripConfig("h", username=None, password=None)
    assert b"Authorization" not in config.request_bytes()
    assert repr(config) == 'NtripConfig(host="h", port=2101, mountpoint="", version="rev2")'
    assert (config.host, config.port, config.mountpoint, config.version, config.gga_interval_s) == (
        "h", 2101, "", "rev2", None)
    with pytest.raises(ValueError, match="^invalid input: request_headers is only defined for NTRIP rev2$"):
        vd.NtripConfig("h", version="rev1").request_headers()


# ------------------------------------------------------------------ HTTP classification


@pytest.mark.parametrize(
    "status, headers, kind, chunked, rejection",
    [
        (200, [], "stream", False, None),
        (200, [("content-type", "GNSS/Data; charset=x"), ("Transfer-Encoding", "gzip, Chunked")], "stream", True, None),
        (200, [("Content-Type", " gnss/sourcetable ")], "sourcetable", False, None),
        (200, [("Content-Type", "text/html"), ("Content-Type", "gnss/data")], "rejection", None,
         "unexpected_content_type"),
        (404, [], "rejection", None, "mountpoint_not_found"),
        (401, [("WWW-Authenticate", "Digest realm=r, nonce=n")], "rejection", None, "digest_required"),
        (401, [("WWW-Authenticate", "Basic realm=r")], "rejection", None, "unauthorized"),
        (401, [("WWW-Authenticate", "Digest realm=r"), ("www-authenticate", "Basic")], "rejection", None,
         "unauthorized"),
        (401, [], "rejection", None, "unauthorized"),
        (403, [], "rejection", None, "http_error"),
    ],
)
def test_classify_http_response(vd, status, headers, kind, chunked, rejection):
    result = vd.classify_http_response(status, "Forbidden", headers)
    assert (result.kind, result.chunked) == (kind, chunked)
    assert repr(result) == f'HttpClassification(kind="{kind}")'
    if rejection is None:
        assert result.rejection is None
        return
    r = result.rejection
    assert r.kind == rejection
    assert r.status == (403 if rejection == "http_error" else None)
    assert r.reason == ("Forbidden" if rejection == "http_error" else None)
    assert r.content_type == ("text/html" if rejection == "unexpected_content_type" else None)
    assert r.prefix is None


def test_classify_refuses_a_text_for_headers(vd):
    with pytest.raises(TypeError):
        vd.classify_http_response(200, "", "Content-Type: x")


# ------------------------------------------------------------------ chunked decoding

BODY = b"4\r\nabcd\r\n3\r\nefg\r\n0\r\n\r\n"


@pytest.mark.parametrize("body", [BODY, BODY.replace(b"\r\n", b"\n"), b"7;name=value\r\nabcdefg\r\n0\r\nX-T: 1\r\n\r\n"])
def test_chunked_body_in_one_block_or_byte_by_byte(vd, body):
    whole = vd.ChunkedDecoder()
    assert whole.push(body) == b"abcdefg" and whole.finished()
    split = vd.ChunkedDecoder()
    pieces = []
    for i in range(len(body)):
        assert not split.finished()
        pieces.append(split.push(body[i : i + 1]))
    assert b"".join(pieces) == b"abcdefg" and split.finished()
    assert split.push(b"5\r\nmore!\r\n") == b""
    assert repr(split) == "ChunkedDecoder(finished=true)"


@pytest.mark.parametrize(
    "body, message",
    [
        (b"1000001\r\n", "chunk size exceeds limit"),
        (b"000000001\r\n", "chunk size has too many hex digits"),
        (b"g\r\n", "invalid chunk size digit"),
        (b"\r\n", "empty chunk size"),
        (b"1\r\naX", "malformed chunk data terminator"),
        (b"1" * 8193, "chunk line too long"),
        (b"0\r\n" + b"X" * 8193 + b"\r\n", "chunk trailer section too long"),
    ],
)
def test_chunked_decoder_poisons(vd, body, message):
    decoder = vd.ChunkedDecoder()
    for _ in range(2):
        with pytest.raises(ValueError) as raised:
            decoder.push(body)
        assert str(raised.value) == "parse error: " + message
        body = BODY
    decoder.reset()
    assert decoder.push(BODY) == b"abcdefg"


def test_chunk_of_exactly_sixteen_mebibytes_and_lone_cr_waits(vd):
    decoder = vd.ChunkedDecoder()
    assert decoder.push(b"1000000\r\n" + b"x" * 10) == b"x" * 10
    decoder = vd.ChunkedDecoder()
    assert decoder.push(b"1\r\na\r") == b"a"
    assert decoder.push(b"\n0\r\n\r\n") == b"" and decoder.finished()
    with pytest.raises(TypeError):
        vd.ChunkedDecoder().push(bytearray(b"0\r\n\r\n"))


# ------------------------------------------------------------------ GGA


@pytest.mark.parametrize(
    "position, seconds, body",
    [
        ((48.1, 11.0, 520.25), 3599.999, "005959.99,4806.0000000,N,01100.0000000,E,1,10,1.00,520.2,M,0.0,M,,"),
        ((90.0, -180.0, 0.0, 4, 5, 0.0), 86399.999, "235959.99,9000.0000000,N,18000.0000000,W,4,05,0.00,0.0,M,0.0,M,,"),
        ((-0.0, 0.0, 1.0, 12), -0.0, "000000.00,0000.0000000,S,00000.0000000,E,12,10,1.00,1.0,M,0.0,M,,"),
        ((47.99999999999, 0.0, 0.0), 0.0, "000000.00,4800.0000000,N,00000.0000000,E,1,10,1.00,0.0,M,0.0,M,,"),
    ],
)
def test_format_gga(vd, position, seconds, body):
    sentence = vd.format_gga(vd.GgaPosition(*position), seconds)
    gp = "GPGGA," + body
    checksum = 0
    for c in gp.encode():
        checksum ^= c
    assert sentence == f"${gp}*{checksum:02X}\r\n".encode()


@pytest.mark.parametrize(
    "position, seconds, message",
    [
        ((0.0, 180.0000001, 0.0), 0.0, "GGA longitude outside [-180, 180]"),
        ((0.0, 0.0, 0.0, 1, 10, -0.1), 0.0, "GGA HDOP must be non-negative"),
        ((0.0, 0.0, 0.0), 86400.0, "GGA time must be in [0, 86400)"),
        ((0.0, 181.0, math.nan), 0.0, "GGA inputs must be finite"),
        ((math.nan, 0.0, 0.0), 0.0, "GGA inputs must be finite"),
    ],
)
def test_format_gga_refusals(vd, position, seconds, message):
    with pytest.raises(ValueError) as raised:
        vd.format_gga(vd.GgaPosition(*position), seconds)
    assert str(raised.value) == "invalid input: " + message


@pytest.mark.parametrize("lat, text", [(91.0, "91"), (90.0000001, "90.0000001"), (-90.0000001, "-90.0000001")])
def test_gga_position_beyond_a_pole_is_refused_when_built(vd, lat, text):
    with pytest.raises(ValueError) as raised:
        vd.GgaPosition(lat, 0.0, 0.0)
    assert str(raised.value) == f"lat_deg must be in [-90, 90]: {text}"


def test_gga_position_repr_and_argument_ranges(vd):
    p = vd.GgaPosition(48.1, 11, 520.25)
    assert repr(p) == "GgaPosition(lat_deg=48.1, lon_deg=11, height_m=520.25)"
    assert (p.fix_quality, p.num_satellites, p.hdop) == (1, 10, 1.0)
    assert repr(vd.GgaPosition(math.nan, math.inf, -math.inf)) == "GgaPosition(lat_deg=NaN, lon_deg=inf, height_m=-inf)"
    with pytest.raises((TypeError, OverflowError)):
        vd.GgaPosition(0, 0, 0, fix_quality=256)


# ------------------------------------------------------------------ sourcetable

STR_LINE = "STR;MP;Id;RTCM 3.3;1004(1);2;GPS;NET;DEU;48.1;11.58;1;0;sNTRIP;none;B;N;9600;a;b;c"


def test_sourcetable_records_and_round_trip(vd):
    table = vd.parse_sourcetable("CAS;h;x;;;;;;;;;\r\n" + STR_LINE + "\r\nNET;N;Op;D;Y;w;;;\r\n  FOO ;x\r\n")
    assert repr(table) == "Sourcetable(records=4)"
    assert [r.kind for r in table.records] == ["CAS", "STR", "NET", "OTHER"]
    assert table.records[0].str_record is None
    cas = table.records[0].cas_record
    assert (cas.host, cas.port) == ("h", None) and repr(cas) == 'CasRecord(host="h", port=None)'
    (s,) = table.streams()
    assert (s.mountpoint, s.carrier, s.lat_deg, s.lon_deg, s.nmea_required, s.network_solution) == (
        "MP", 2, 48.1, 11.58, True, False)
    assert (s.authentication, s.fee, s.bitrate, s.misc, s.raw_nmea_required) == ("basic", False, 9600, "a;b;c", None)
    net = table.records[2].net_record
    assert (net.identifier, net.authentication, net.fee) == ("N", "digest", True)
    other = table.records[3].other_record
    assert (other.type_tag, other.fields) == ("  FOO ", ["x"])
    assert table.to_text() == (
        "CAS;h;x;;;;;;;;;\r\n" + STR_LINE + "\r\nNET;N;Op;D;Y;w;;;\r\n  FOO ;x\r\nENDSOURCETABLE\r\n")
    assert vd.parse_sourcetable(table.to_text()).to_text() == table.to_text()


@pytest.mark.parametrize(
    "line, written",
    [
        ("str;MP", "STR;MP" + ";" * 17),
        ("  STR ;x;;;;256;;;;nan;NaN;2;;;;n;;+02101", "STR;x;;;;256;;;;NaN;NaN;2;;;;n;;2101;"),
        ("STR;x;;;;+;;;;1e1;48.10;;;;;;;-1", "STR;x;;;;+;;;;10;48.1;;;;;;;-1;"),
        ("STR;x;;;;;;;;nan(1);1e400;;;;;;; 9600", "STR;x;;;;;;;;nan(1);inf;;;;;;; 9600;"),
        ("Content-Type: gnss/sourcetable", "Content-Type: gnss/sourcetable"),
        ("CAS;h;02101", "CAS;h;2101" + ";" * 9),
    ],
)
def test_sourcetable_lines_restated(vd, line, written):
    table = vd.parse_sourcetable(line + "\r\n\r\r\n\r\n")
    assert table.to_text() == written + "\r\nENDSOURCETABLE\r\n"


def test_sourcetable_raw_and_missing_values(vd):
    s = vd.parse_sourcetable("STR;MP;;;;256;;;;x;nan;2;;;;n\n").streams()[0]
    assert (s.carrier, s.lat_deg, s.nmea_required, s.raw_nmea_required, s.authentication) == (None, None, None, "2", "n")
    assert math.isnan(s.lon_deg)
    assert vd.parse_sourcetable("STR;MP").streams()[0].authentication == ""
    assert repr(vd.parse_sourcetable('STR;a"b').streams()[0]) == 'StrRecord(mountpoint="a\\"b")'


def test_sourcetable_end_line_and_empty_table(vd):
    table = vd.parse_sourcetable("STR;a\nendsourcetable;x\nSTR;b\n")
    assert [s.mountpoint for s in table.streams()] == ["a"]
    empty = vd.parse_sourcetable("")
    assert (empty.records, empty.streams(), empty.to_text()) == ([], [], "ENDSOURCETABLE\r\n")
    with pytest.raises(TypeError):
        vd.parse_sourcetable(b"STR;a")


@pytest.mark.parametrize(
    "text, message",
    [
        ("STR;a\rb;c\n", "sourcetable STR mountpoint contains a line break"),
        # The mark's bytes past a blank line are data, but written first they
        # would read back as the text's own mark.
        (
            "\r\n\ufeffX;1\n",
            "sourcetable other type tag of the first record begins with a UTF-8 byte-order mark, "
            "which a reader takes for the text's own",
        ),
    ],
)
def test_sourcetable_writer_refuses_what_would_not_read_back(vd, text, message):
    table = vd.parse_sourcetable(text)
    with pytest.raises(ValueError) as raised:
        table.to_text()
    assert str(raised.value) == "invalid input: " + message


def test_sourcetable_mark_past_the_first_record_is_written_as_data(vd):
    table = vd.parse_sourcetable("\ufeff\ufeffSTR;a\n\ufeffX;1\n")
    assert table.to_text() == "STR;a" + ";" * 17 + "\r\n\ufeffX;1\r\nENDSOURCETABLE\r\n"
    again = vd.parse_sourcetable(table.to_text())
    assert again.records[1].other_record.type_tag == "\ufeffX"
    assert again.to_text() == table.to_text()


# ------------------------------------------------------------------ machine


@pytest.fixture
def machine(vd):
    return vd.NtripClientMachine(vd.NtripConfig("CASTER", mountpoint="MOUNT", gga_interval_s=10))


def test_icy_stream_drops_one_empty_line(vd, machine):
    events = machine.push(b"ICY 200 OK\r\n\r\nDATA")
    assert kinds(events) == ["connected", "payload"]
    hs = events[0].handshake
    assert (hs.headers, hs.version, hs.chunked) == ([], "rev1", False)
    assert repr(hs) == 'NtripHandshake(version="rev1", chunked=false)'
    assert events[1].payload == b"DATA"
    assert machine.finish() == [] and machine.state == "streaming"
    other = vd.NtripClientMachine(vd.NtripConfig("h"))
    assert payload_of(other.push(b"ICY 200 OK\r\n\r") + other.push(b"x")) == b"\rx"


@pytest.mark.parametrize(
    "reply, kind, detail",
    [
        (b"ERROR - Bad Password\r\n", "unauthorized", {}),
        (b"ERROR - Mount Point Taken\r\n", "caster_error", {"reason": "Mount Point Taken"}),
        (b"ICY 401 Unauthorized\r\n", "http_error", {"status": 401, "reason": "Unauthorized"}),
        (b"ICY 99999\r\n", "malformed_handshake", {"prefix": b"ICY 99999"}),
        (b"HTTP/1.1  200 OK\r\nrest", "malformed_handshake", {"prefix": b"HTTP/1.1  200 OKrest"}),
        (b"icy 200 OK\r\n", "malformed_handshake", {"prefix": b"icy 200 OK"}),
        (b"HTTP/1.1 404 Not Found\r\n\r\n", "mountpoint_not_found", {}),
        (b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n", "unexpected_content_type",
         {"content_type": "text/html"}),
    ],
)
def test_refusals_are_events(machine, reply, kind, detail):
    events = machine.push(reply)
    assert kinds(events) == ["rejected"] and machine.state == "closed"
    rejection = events[0].rejection
    assert rejection.kind == kind
    for name, value in detail.items():
        assert getattr(rejection, name) == value
    assert machine.push(b"ICY 200 OK\r\n\r\n") == [] and machine.finish() == []


def test_chunked_rev2_stream_ends(machine):
    data = bytes(range(256)) * 3
    head = b"HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\nTransfer-Encoding: chunked\r\n\r\n"
    events = []
    wire = head + chunked(data, 100)
    for i in range(0, len(wire), 7):
        events += machine.push(wire[i : i + 7])
    assert kinds(events)[0] == "connected" and kinds(events)[-1] == "stream_ended"
    assert events[0].handshake.version == "rev2" and events[0].handshake.chunked
    assert ("Content-Type", "gnss/data") in events[0].handshake.headers
    assert payload_of(events) == data and machine.state == "closed"


def test_corrupted_chunked_stream(machine):
    events = machine.push(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
    assert kinds(events) == ["connected", "stream_corrupted"]
    assert events[1].detail == "parse error: invalid chunk size digit"


@pytest.mark.parametrize(
    "head",
    [
        b"SOURCETABLE 200 OK\r\nServer: X\r\nContent-Type: text/plain\r\n\r\n",
        b"HTTP/1.0 200 OK\r\nContent-Type: gnss/sourcetable\r\n\r\n",
    ],
)
def test_sourcetable_responses(vd, machine, head):
    events = machine.push(head + b"STR;A\r\nSTR;B\r\nENDSOURCETABLE\r\nSTR;C\r\n")
    assert kinds(events) == ["sourcetable"] and machine.state == "closed"
    assert [s.mountpoint for s in events[0].sourcetable.streams()] == ["A", "B"]
    machine.reset()
    assert machine.push(head + b"STR;A\r\nSTR;B") == []
    (event,) = machine.finish()
    assert [s.mountpoint for s in event.sourcetable.streams()] == ["A", "B"]


def test_chunked_sourcetable(machine):
    head = b"HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\nTransfer-Encoding: chunked\r\n\r\n"
    events = machine.push(head + chunked(b"STR;A\r\nSTR;B", 5))
    assert kinds(events) == ["sourcetable"]
    assert [s.mountpoint for s in events[0].sourcetable.streams()] == ["A", "B"]


def test_size_limits(vd):
    def fresh():
        return vd.NtripClientMachine(vd.NtripConfig("h"))

    m = fresh()
    assert m.push(b"x" * 8192) == []
    (event,) = m.push(b"x")
    assert event.rejection.kind == "malformed_handshake" and event.rejection.prefix == b"x" * 256
    header = b"X: " + b"y" * 8000
    exact = [header] * 8 + [b"Z" * (65536 - 8 * len(header))]
    for extra, expected in ((b"", ["connected"]), (b"z", ["rejected"])):
        m = fresh()
        lines = exact[:-1] + [exact[-1] + extra]
        events = m.push(b"HTTP/1.1 200 OK\r\n" + b"\r\n".join(lines) + b"\r\n\r\n")
        assert kinds(events) == expected


def test_machine_lifecycle(vd, machine):
    assert machine.state == "idle" and repr(machine) == 'NtripClientMachine(state="idle")'
    assert machine.push(b"") == [] and machine.state == "awaiting_status"
    assert machine.push(b"ERROR - x\r\n")[0].rejection.kind == "caster_error"
    # A new request leaves the closed machine's buffers alone; reset clears.
    assert machine.connection_request() == MOUNT_REV2 and machine.state == "awaiting_status"
    machine.reset()
    assert machine.state == "idle"
    bad = vd.NtripClientMachine(vd.NtripConfig("a\nb"))
    with pytest.raises(ValueError):
        bad.connection_request()
    assert bad.state == "idle"
    with pytest.raises(TypeError):
        machine.push("ICY 200 OK\r\n")


def test_gga_reports_are_due_by_interval(vd, machine):
    position = vd.GgaPosition(48.1, 11.0, 500.0)
    assert machine.gga_message(0.0, position, 0.0) is None  # not streaming yet
    machine.push(b"ICY 200 OK\r\n\r\n")
    due = [machine.gga_message(t, position, 3600.0) is not None for t in (0.0, 5.0, 10.0, 15.0)]
    assert due == [True, False, True, False]
    assert machine.gga_message(9.0, position, 3600.0) is None  # a clock stepped back waits
    assert machine.gga_message(math.nan, position, 3600.0) is None
    assert machine.gga_message(100.0, vd.GgaPosition(math.nan, 0, 0), 0.0) is None  # no report, no error
    assert machine.gga_message(100.0, position, 0.0).startswith(b"$GPGGA,000000.00,4806.")
    no_interval = vd.NtripClientMachine(vd.NtripConfig("h"))
    no_interval.push(b"ICY 200 OK\r\n\r\n")
    assert no_interval.gga_message(0.0, position, 0.0) is None


NTRIP_NAMES = [
    "GgaPosition", "NtripConfig", "ChunkedDecoder", "Sourcetable", "SourcetableRecord", "StrRecord", "CasRecord",
    "NetRecord", "OtherRecord", "NtripHandshake", "NtripRejection", "NtripEvent", "HttpClassification",
    "NtripClientMachine", "SsrStreamAssembler", "parse_sourcetable", "format_gga", "classify_http_response",
]


def test_module_registers_the_ntrip_names_last_and_in_order(vd):
    assert vd.__all__[-len(NTRIP_NAMES):] == NTRIP_NAMES
    for name in NTRIP_NAMES[3:15]:
        if name not in ("NtripClientMachine", "SsrStreamAssembler"):
            with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
                getattr(vd, name)()
        assert getattr(vd, name).__module__ == "veldrian._veldrian"
