"""NMEA reading, epoch grouping and GGA writing from Python."""

import collections
import math

import pytest


def sentence(body):
    checksum = 0
    for c in body.encode():
        checksum ^= c
    return f"${body}*{checksum:02X}\r\n"


GGA = "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"


@pytest.fixture(scope="module")
def nmea_dir(fixtures_dir):
    return fixtures_dir / "nmea"


def labels(entries):
    return collections.Counter(e.kind.label if hasattr(e, "kind") else e.reason.kind.label for e in entries)


# ------------------------------------------------------------------ real logs


@pytest.mark.parametrize(
    "name, sentences, skips, warnings, epochs",
    [
        ("nmea_w_correct_checksum.nmea", 4, 0, {}, 2),
        ("nmea_no_checksum.nmea", 4, 0, {"missing_metadata": 4}, 2),
        ("pygpsdata-nmeabadck.log", 1, 2, {}, 1),
        ("pixel6.nmea", 96, 0, {"mismatch": 192}, 48),
        ("pygpsdata-nmea2.log", 10, 7, {}, 2),
        ("pygpsdata-nmea4.log", 20, 37, {"degraded": 2}, 1),
        ("septentriox5_nmea.log", 0, None, {}, 0),
        ("trimble_nmea.log", 0, None, {}, 0),
        ("pygpsdata-mixed.log", 13, 12, None, None),
    ],
)
def test_logs_read_with_line_numbered_diagnostics(vd, nmea_dir, name, sentences, skips, warnings, epochs):
    log = vd.parse_nmea((nmea_dir / name).read_bytes())
    assert len(log.sentences) == sentences
    assert repr(log) == f"NmeaLog(sentences={sentences})"
    diagnostics = log.diagnostics
    if skips is not None:
        assert diagnostics.skip_count == skips
    if warnings is not None:
        assert labels(diagnostics.warnings) == warnings
    assert all(entry.at.line is not None for entry in diagnostics.skips + diagnostics.warnings)
    if epochs is not None:
        assert len(log.group_epochs()) == epochs


def test_first_gga_keeps_written_precision(vd, nmea_dir):
    log = vd.parse_nmea((nmea_dir / "nmea_w_correct_checksum.nmea").read_bytes())
    first = log.sentences[0]
    assert (first.talker, first.kind) == ("GP", "GGA")
    gga = first.gga
    assert gga.time == (22, 1, 34, 0, 2)
    assert gga.lat_deg == 37 + 25.4168121 / 60
    assert gga.lon_deg == -(122 + 5.6498009 / 60)
    assert (gga.quality, gga.satellites_used, gga.hdop) == (1, 14, 1.0)
    assert (gga.altitude_msl_m, gga.geoid_separation_m) == (2.7, -32.64)
    assert gga.differential_age_s is None and gga.differential_station_id is None
    assert log.sentences[1].gga is None


def test_bad_checksums_are_skipped_at_their_lines(vd, nmea_dir):
    log = vd.parse_nmea((nmea_dir / "pygpsdata-nmeabadck.log").read_bytes())
    assert [s.at.line for s in log.diagnostics.skips] == [1, 3]
    assert {s.reason.detail for s in log.diagnostics.skips} == {"checksum mismatch"}
    with pytest.raises(ValueError, match="checksum mismatch: computed 7B, stated 7A"):
        vd.parse_nmea_sentence((nmea_dir / "pygpsdata-nmeabadck.log").read_text().splitlines()[0])


def test_u_blox_epoch_has_position_dilutions_and_satellites(vd, nmea_dir):
    acc = vd.NmeaAccumulator()
    out = acc.push_bytes((nmea_dir / "pygpsdata-nmea2.log").read_bytes())
    assert len(out.sentences) == 10
    assert out.diagnostics.skip_count == 7
    assert {s.reason.record_type for s in out.diagnostics.skips} == {"unsupported sentence type"}
    (epoch,) = out.snapshots
    assert epoch.sentence_count == 9
    assert epoch.time == (10, 29, 29, 0, 2)
    assert epoch.date == (2021, 3, 7)
    assert epoch.satellites_in_view == 15
    assert (epoch.pdop, epoch.hdop, epoch.vdop) == (2.36, 1.16, 2.05)
    lat, lon, height = epoch.position_geodetic
    assert lat == pytest.approx(53 + 27.04024 / 60, abs=1e-12)
    assert lon == pytest.approx(-(2 + 14.41560 / 60), abs=1e-12)
    assert height == 36.3 + 48.5
    assert epoch.gga.satellites_used == 8
    assert epoch.diagnostics.is_empty()
    last = acc.finish()
    assert last.time == (10, 29, 30, 0, 2)
    assert last.gga is None
    assert last.position_geodetic[2] == 0.0


def test_nmea4_epoch_reports_sequence_breaks(vd, nmea_dir):
    log = vd.parse_nmea((nmea_dir / "pygpsdata-nmea4.log").read_bytes())
    assert [w.at.line for w in log.diagnostics.warnings] == [16, 48]
    (epoch,) = log.group_epochs()
    assert epoch.sentence_count == 20
    assert epoch.satellites_in_view == 21
    assert labels(epoch.diagnostics.warnings) == {"mismatch": 4}
    assert epoch.diagnostics.skip_count == 0


def test_chunked_bytes_match_whole_text(vd, nmea_dir):
    data = (nmea_dir / "pixel6.nmea").read_bytes() + (nmea_dir / "pygpsdata-mixed.log").read_bytes()
    whole = vd.parse_nmea(data)
    for size in (1, 7, 64, 65536):
        acc = vd.NmeaAccumulator()
        outputs = [acc.push_bytes(data[i : i + size]) for i in range(0, len(data), size)]
        outputs.append(acc.finish_with_output())
        sentences = [s for o in outputs for s in o.sentences]
        assert [repr(s) for s in sentences] == [repr(s) for s in whole.sentences]
        assert [s.gga.time for s in sentences if s.kind == "GGA"] == [
            s.gga.time for s in whole.sentences if s.kind == "GGA"
        ]
        assert sum(len(o.snapshots) for o in outputs) == len(whole.group_epochs())
        assert sum(o.diagnostics.warning_count for o in outputs) == whole.diagnostics.warning_count


# ------------------------------------------------------------------ single sentences


def test_parse_sentence_reads_gga_and_rmc(vd):
    s = vd.parse_nmea_sentence(sentence(GGA))
    assert repr(s) == 'NmeaSentence(talker="GP", kind="GGA")'
    assert s.gga.lat_deg == 48.1173
    assert repr(s.gga) == "NmeaGga(lat_deg=Some(48.1173), lon_deg=Some(11.516666666666667), quality=Some(1))"
    rmc = vd.parse_nmea_sentence(sentence("BDRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"))
    assert (rmc.talker, rmc.kind, rmc.gga) == ("GB", "RMC", None)
    bare = vd.parse_nmea_sentence("$GPGGA,123519.123,,,,,,,,,,,,,\n")
    assert bare.gga.time == (12, 35, 19, 123000000, 3)
    assert repr(bare.gga) == "NmeaGga(lat_deg=None, lon_deg=None, quality=None)"
    assert vd.parse_nmea_sentence(sentence("QZGSV,1,1,00")).talker == "GQ"
    assert vd.parse_nmea_sentence(sentence("XYGLL,,,,,,,")).talker == "XY"


@pytest.mark.parametrize(
    "line, message",
    [
        ("GPGGA,1", "not an NMEA sentence: no NMEA start delimiter"),
        ("$GPGGA,1*1", "not an NMEA sentence: malformed checksum"),
        ("$GPGGA,é*00", "not an NMEA sentence: non-ASCII byte"),
        ("$GPGGA*00", "checksum mismatch: computed 56, stated 00"),
        # A line end lost between two sentences: the first one's checksum
        # would be read off the second one's text, or fail, as it happened.
        (sentence("GPGGA,1").rstrip() + sentence("GPRMC,1"),
         "not an NMEA sentence: a second start delimiter inside the sentence: two sentences run together"),
        ("$GPGGA,1" + "!" + sentence("AIVDM,1")[1:],
         "not an NMEA sentence: a second start delimiter inside the sentence: two sentences run together"),
        (sentence("PUBX,00"), "proprietary sentence PUBX"),
        (sentence("GPTXT,01"), "unsupported sentence type GPTXT"),
        ("!" + sentence("AIVDM,1")[1:], "unsupported sentence type encapsulated sentence"),
        (sentence("GPGGA,123519,4807.038,,,"), "malformed field: latitude pair is missing"),
        (sentence("GPGGA,,,,,,,100"), "malformed field: satellites used is out of range"),
        (sentence("GPGGA,246000"), "malformed field: nmea time is not a valid civil time: 24:60:0"),
    ],
)
def test_parse_sentence_refusals(vd, line, message):
    with pytest.raises(ValueError) as info:
        vd.parse_nmea_sentence(line)
    assert str(info.value) == message


def test_classes_have_no_constructor_and_report_the_module(vd):
    for name in ("NmeaGga", "NmeaSentence", "NmeaEpochSnapshot", "NmeaLog", "NmeaChunkOutput"):
        cls = getattr(vd, name)
        with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
            cls()
        assert cls.__module__ == "veldrian._veldrian"
    assert vd.NmeaAccumulator.__module__ == "veldrian._veldrian"


def test_registration_order_and_signatures(vd):
    names = [
        "NmeaGga",
        "NmeaSentence",
        "NmeaEpochSnapshot",
        "NmeaLog",
        "NmeaChunkOutput",
        "NmeaAccumulator",
        "parse_nmea_sentence",
        "parse_nmea",
        "write_gga",
    ]
    public = list(vd.__all__)
    start = public.index(names[0])
    assert public[start : start + len(names)] == names
    assert vd.parse_nmea.__text_signature__ == "(data)"
    assert vd.parse_nmea_sentence.__text_signature__ == "(line)"
    assert vd.write_gga.__text_signature__ == (
        '(lat_deg, lon_deg, height_m, utc_seconds_of_day, *, fix_quality=1, num_satellites=10, hdop=1.0, talker="GP")'
    )
    assert vd.NmeaAccumulator.__text_signature__ == "(max_sentences_per_epoch=None)"
    assert vd.NmeaLog.group_epochs.__text_signature__ == "($self)"
    assert "preserves all results" in vd.NmeaAccumulator.finish_with_output.__doc__


@pytest.mark.parametrize("data", ["$GPGGA,,*56", bytearray(b""), None, memoryview(b"")])
def test_parse_nmea_takes_bytes_only(vd, data):
    with pytest.raises(TypeError, match="data"):
        vd.parse_nmea(data)


def test_parse_nmea_of_nothing_and_bytes_subclass(vd):
    empty = vd.parse_nmea(b"")
    assert empty.sentences == [] and empty.diagnostics.is_empty() and empty.group_epochs() == []

    class Raw(bytes):
        pass

    assert len(vd.parse_nmea(Raw(sentence(GGA).encode())).sentences) == 1


# ------------------------------------------------------------------ GGA writer


@pytest.mark.parametrize(
    "args, kwargs, text",
    [
        ((0, 0, 0, 0), {}, "$GPGGA,000000.00,0000.0000000,N,00000.0000000,E,1,10,1.00,0.0,M,0.0,M,,*6C\r\n"),
        (
            (48.1173, 11.516666666666667, 545.4, 45319.0),
            {},
            "$GPGGA,123519.00,4807.0380000,N,01131.0000000,E,1,10,1.00,545.4,M,0.0,M,,*63\r\n",
        ),
        (
            (90, -180, 0, 86399.999),
            {},
            "$GPGGA,235959.99,9000.0000000,N,18000.0000000,W,1,10,1.00,0.0,M,0.0,M,,*7F\r\n",
        ),
        ((0, 0, 0, 0), {"talker": "GN"}, "$GNGGA,"),
        ((0, 0, 0, 0), {"talker": "BD"}, "$GBGGA,"),
        ((0, 0, 0, 0), {"talker": "QZ"}, "$GQGGA,"),
        ((0, 0, 0, 0), {"talker": "GPS"}, "$??GGA,"),
        ((0, 0, 0, 0), {"talker": ""}, "$??GGA,"),
        ((0, 0, 0, 0), {"talker": "XY"}, "$XYGGA,"),
        ((0, 0, 0, 0), {"fix_quality": 12, "num_satellites": 5, "hdop": 0.5}, ",E,12,05,0.50,0.0,M"),
        ((0, 0, 0, 0), {"num_satellites": 255}, ",E,1,255,1.00,"),
    ],
)
def test_write_gga(vd, args, kwargs, text):
    written = vd.write_gga(*args, **kwargs)
    assert text in written
    assert written.endswith("\r\n")
    body, checksum = written[1:-2].split("*")
    computed = 0
    for c in body.encode():
        computed ^= c
    assert checksum == f"{computed:02X}"


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((math.nan, 0, 0, 0), {}, "invalid frame value lat_rad: must be finite"),
        ((0, math.inf, 0, 0), {}, "invalid frame value lon_rad: must be finite"),
        ((0, 0, math.nan, 0), {}, "invalid frame value height_m: must be finite"),
        ((90.0000001, 0, 0, 0), {}, "invalid frame value lat_rad: must be in [-pi/2, pi/2]"),
        ((0, 180.0000001, 0, 0), {}, "invalid frame value lon_rad: must be in [-pi, pi]"),
        # The frame values come before the time, the time before hdop.
        ((91, 0, 0, 86400), {"hdop": -1}, "invalid frame value lat_rad: must be in [-pi/2, pi/2]"),
        ((0, 0, 0, 86400), {"hdop": -1}, "invalid input time: must be finite and in [0, 86400)"),
        ((0, 0, 0, -0.5), {}, "invalid input time: must be finite and in [0, 86400)"),
        ((0, 0, 0, 0), {"hdop": -1, "talker": "é"}, "invalid input hdop: must be finite and non-negative"),
        ((0, 0, 0, 0), {"hdop": math.nan}, "invalid input hdop: must be finite and non-negative"),
        ((0, 0, 0, 0), {"talker": "é"}, "invalid input talker: must be ASCII"),
    ],
)
def test_write_gga_refusals(vd, args, kwargs, message):
    with pytest.raises(ValueError) as info:
        vd.write_gga(*args, **kwargs)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"fix_quality": 256}, OverflowError),
        ({"num_satellites": -1}, OverflowError),
        ({"fix_quality": None}, TypeError),
        ({"talker": b"GP"}, TypeError),
        ({"hdop": "1"}, TypeError),
    ],
)
def test_write_gga_argument_types(vd, kwargs, error):
    with pytest.raises(error):
        vd.write_gga(0, 0, 0, 0, **kwargs)
    with pytest.raises(TypeError):
        vd.write_gga(0, 0, 0, 0, 1)


# ------------------------------------------------------------------ accumulator


def untimed(n):
    return sentence("GPVTG,,T,,M,0.1,N,0.2,K,A").encode() * n


@pytest.mark.parametrize("args, cap", [((), 256), ((None,), 256), ((1,), 16), ((1000,), 1000), ((16,), 16)])
def test_accumulator_cap(vd, args, cap):
    acc = vd.NmeaAccumulator(*args)
    out = acc.push_bytes(untimed(cap + 1))
    (full,) = out.snapshots
    assert full.sentence_count == cap
    assert repr(full) == f"NmeaEpochSnapshot(sentence_count={cap})"
    assert acc.finish().sentence_count == 1


@pytest.mark.parametrize(
    "value, error, match",
    [(-1, OverflowError, "negative"), ("4", TypeError, "max_sentences_per_epoch"), (2.0, TypeError, "max_sentences")],
)
def test_accumulator_refuses_bad_cap(vd, value, error, match):
    with pytest.raises(error, match=match):
        vd.NmeaAccumulator(value)


@pytest.mark.parametrize("chunk", [bytearray(b"$"), "$GPGGA", None])
def test_push_bytes_takes_bytes_only(vd, chunk):
    with pytest.raises(TypeError, match="chunk"):
        vd.NmeaAccumulator().push_bytes(chunk)


def test_accumulator_retains_unterminated_lines(vd):
    acc = vd.NmeaAccumulator()
    assert acc.finish() is None
    assert repr(acc.push_bytes(b"")) == "NmeaChunkOutput(sentences=0, snapshots=0)"
    text = sentence(GGA).encode()
    acc.push_bytes(text[:-2])
    assert acc.retained_len() == len(text) - 2
    assert repr(acc) == f"NmeaAccumulator(retained_len={len(text) - 2})"
    epoch = acc.finish()
    assert acc.retained_len() == 0
    lat, lon, height = epoch.position_geodetic
    assert lat == pytest.approx(48.1173, abs=1e-12)
    assert lon == pytest.approx(11.516667, abs=1e-6)
    assert height == 545.4 + 46.9
    assert epoch.gga.time == epoch.time == (12, 35, 19, 0, 0)
    assert epoch.date is None and epoch.pdop is None and epoch.satellites_in_view == 0


def test_over_long_fragment_is_one_skip(vd):
    acc = vd.NmeaAccumulator()
    assert acc.push_bytes(b"x" * 1024).diagnostics.is_empty()
    out = acc.push_bytes(b"x")
    (skip,) = out.diagnostics.skips
    assert (skip.at.line, skip.reason.detail) == (1, "sentence over length cap")
    assert acc.retained_len() == 0
    assert acc.finish_with_output().diagnostics.is_empty()


def test_finish_with_output_keeps_what_finish_drops(vd):
    first = sentence(GGA).encode()
    second = sentence(GGA.replace("123519", "123520")).encode()[:-2]
    keep, drop = vd.NmeaAccumulator(), vd.NmeaAccumulator()
    keep.push_bytes(first + second)
    drop.push_bytes(first + second)
    out = keep.finish_with_output()
    assert [s.time for s in out.snapshots] == [(12, 35, 19, 0, 0), (12, 35, 20, 0, 0)]
    assert len(out.sentences) == 1
    assert drop.finish().time == (12, 35, 20, 0, 0)


def test_midnight_and_backward_steps(vd):
    data = (
        sentence("GPRMC,235959,A,4807.038,N,01131.000,E,0.0,0.0,311223,,")
        + sentence(GGA.replace("123519", "000000"))
        + sentence(GGA.replace("123519", "000001"))
        + sentence(GGA.replace("123519", "000000.5"))
    ).encode()
    acc = vd.NmeaAccumulator()
    snapshots = acc.push_bytes(data).snapshots + acc.finish_with_output().snapshots
    assert [s.date for s in snapshots] == [(2023, 12, 31), (2024, 1, 1), (2024, 1, 1), (2024, 1, 1)]
    assert [s.diagnostics.warning_count for s in snapshots] == [0, 0, 0, 1]


def test_snapshot_lists_are_copies(vd):
    acc = vd.NmeaAccumulator()
    out = acc.push_bytes((sentence(GGA) + sentence(GGA.replace("123519", "123520"))).encode())
    snapshots = out.snapshots
    snapshots.clear()
    assert len(out.snapshots) == 1
    sentences = out.sentences
    sentences.pop()
    assert len(out.sentences) == 2
    assert out.sentences[0] is not out.sentences[0]
