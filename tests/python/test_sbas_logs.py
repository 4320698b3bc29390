"""SBAS logs from Python: the EMS and RTKLIB readers over the GEO 131
fixture, the receiver records with their checksums and 10-bit weeks, the
log classes and the readers' typed refusals."""

import datetime
import zlib

import pytest

GPS_EPOCH = datetime.datetime(1980, 1, 6)


@pytest.fixture(scope="module")
def rows(fixtures_dir):
    path = fixtures_dir / "sbas" / "geo131_2086_2_23_55_4200.txt"
    return [line.split() for line in path.read_text().splitlines() if line.strip()]


def message_type(hex_text):
    return int(hex_text[2:4], 16) >> 2


def rtklib_text(rows):
    lines = ["% week tow prn type: message"]
    lines += [f"{w} {t} 131 {message_type(h)}: {h}" for w, t, h in rows]
    return "\n".join(lines) + "\n"


def ems_text(rows):
    lines = ["# prn yy mm dd hh mm ss type message", ""]
    for w, t, h in rows:
        when = GPS_EPOCH + datetime.timedelta(weeks=int(w), seconds=int(t))
        lines.append(f"131 {when:%y %m %d %H %M %S} {message_type(h)} {h}")
    return "\r\n".join(lines)


def test_fixture_as_rtklib_and_ems_logs(vd, rows):
    expected = [(int(w), float(t), bytes.fromhex(h)) for w, t, h in rows]
    for log, skipped in (
        (vd.parse_sbas_rtklib_log(rtklib_text(rows)), [(1, "comment")]),
        (vd.parse_sbas_ems_log(ems_text(rows)), [(1, "comment"), (2, "blank")]),
    ):
        blocks = log.blocks
        assert len(blocks) == 4200
        assert [(b.week, b.tow_s, b.bytes) for b in blocks] == expected
        assert {b.satellite_id for b in blocks} == {"S31"}
        assert all(b.declared_message_type == b.message_type for b in blocks)
        assert log.skipped_lines == skipped
        assert log.refused_lines == [] and log.departures == []
    assert len(vd.parse_sbas_rtklib_lines(rtklib_text(rows[:10]))) == 10
    assert len(vd.parse_sbas_ems_lines(ems_text(rows[:10]))) == 10


def test_log_classes(vd, rows):
    w, t, h = rows[0]
    log = vd.parse_sbas_rtklib_log(f"{w} {t}.25 131 {message_type(h)}: {h}")
    block = log.blocks[0]
    assert repr(block) == f'SbasLogBlock(satellite_id="S31", week={w}, tow_s={t}.250, form=framed250)'
    assert block.form == vd.SbasWireForm.FRAMED250
    assert repr(log) == "SbasLog(blocks=1, skipped_lines=0, refused_lines=0, departures=0, l5_messages=0)"
    assert repr(vd.parse_sbas_ems_log("")) == (
        "SbasLog(blocks=0, skipped_lines=0, refused_lines=0, departures=0, l5_messages=0)")
    first, second = log.blocks, log.blocks
    assert first is not second and first[0] is not second[0]
    first.clear()
    assert len(log.blocks) == 1
    decoded = block.decode()
    assert decoded.message_type == message_type(h) and decoded.encode() == bytes.fromhex(h)
    body = vd.parse_sbas_rtklib_lines(f"{w} {t} 131 {message_type(h)}: {h[:58]}")[0]
    assert body.form == vd.SbasWireForm.BODY226
    assert body.decode(vd.SbasPolicy.LENIENT).form == vd.SbasWireForm.BODY226
    with pytest.raises(TypeError, match="policy"):
        body.decode(1)
    # A framed block whose CRC no longer matches is refused by the codec.
    bad = h[:-4] + ("0000" if h[-4:] != "0000" else "1100")
    with pytest.raises(vd.RtcmParseError):
        vd.parse_sbas_rtklib_lines(f"{w} {t} 131 {message_type(h)}: {bad}")[0].decode()
    for name in ("SbasLogBlock", "SbasLog", "SbasRefusedLine"):
        with pytest.raises(TypeError, match="No constructor defined"):
            getattr(vd, name)()


def test_comma_lines_and_declared_types(vd, rows):
    _, _, h = rows[0]
    carried = message_type(h)
    eight = vd.parse_sbas_ems_lines(f"131,20,1,1,0,0,0,{h}")[0]
    assert eight.declared_message_type is None and eight.message_type == carried
    nine = vd.parse_sbas_ems_lines(f"131,20,1,1,0,0,0,{carried},{h},")[0]
    assert nine.declared_message_type == carried
    line = f"131 20 1 1 0 0 0 {carried + 1} {h}"
    with pytest.raises(vd.RtcmParseError) as info:
        vd.parse_sbas_ems_log("\n" + line)
    assert str(info.value) == (
        f"parse error: SBAS log line 2: record declares SBAS message type {carried + 1} but its message "
        f"carries type {carried}: {line}")
    lenient = vd.parse_sbas_ems_log("\n" + line, policy=vd.SbasPolicy.LENIENT)
    (departure,) = lenient.departures
    assert (departure.line, departure.kind, departure.declared, departure.carried) == (
        2, "declared_message_type", carried + 1, carried)
    assert lenient.blocks[0].message_type == carried


# A receiver's L5 (DFMC) message as logged: 4-bit preamble 1010, type 0.
L5_TYPE_0 = "A03D5555BD957D57D7FFFFFFFFFFFFFFFFFFFFFFFC0000000000000312"


def crc24q(bits):
    r = 0
    for bit in bits:
        t = r ^ (bit << 23)
        r = (t << 1) & 0xFFFFFF
        if t & 0x800000:
            r ^= 0x864CFB
    return r


def l5_message(preamble, message_type, framed):
    """An L5 message with its data bits set alternately, framed with its CRC."""
    bits = [(preamble >> (3 - k)) & 1 for k in range(4)] + [(message_type >> (5 - k)) & 1 for k in range(6)]
    bits += [k & 1 for k in range(216)]
    if framed:
        crc = crc24q(bits)
        bits += [(crc >> (23 - k)) & 1 for k in range(24)]
    bits += [0] * (-len(bits) % 8)
    return bytes(int("".join(map(str, bits[k:k + 8])), 2) for k in range(0, len(bits), 8)).hex().upper()


def test_log_of_l1_and_l5_messages_reads_by_default(vd, rows):
    records = [(122, 0, L5_TYPE_0)] + [(131, message_type(h), h) for _, _, h in rows[:3]]
    records += [(122, 31, l5_message(0b0101, 31, framed=True)), (122, 35, l5_message(0b1100, 35, framed=False))]
    rtklib = "\n".join(f"2353 {579600 + k} {prn}  {mt} : {h}" for k, (prn, mt, h) in enumerate(records))
    ems = "\n".join(f"{prn} 25 2 16 0 0 {k} {mt} {h}" for k, (prn, mt, h) in enumerate(records))
    for text, reader in ((rtklib, vd.parse_sbas_rtklib_log), (ems, vd.parse_sbas_ems_log)):
        log = reader(text)
        assert log.l5_messages == [(1, 0), (5, 31), (6, 35)]
        assert log.departures == [] and len(log.blocks) == 6
        assert [b.layout for b in log.blocks] == ["l5", "l1", "l1", "l1", "l5", "l5"]
        assert [b.message_type for b in log.blocks] == [b.declared_message_type for b in log.blocks]
        for block in log.blocks[1:4]:
            assert block.decode().message_type == block.message_type
        for block, mt in ((log.blocks[0], 0), (log.blocks[4], 31)):
            with pytest.raises(vd.RtcmParseError, match=f"SBAS L5 message of type {mt} is not decoded"):
                block.decode()
    assert [b.layout for b in vd.parse_sbas_rtklib_lines(rtklib)] == ["l5", "l1", "l1", "l1", "l5", "l5"]


@pytest.mark.parametrize("declared, first_bytes, layout, departure", [
    # 0x53 with type 12 reads 12 in both layouts: the L1 preamble decides.
    (12, "5330", "l1", None),
    # The L5 reading agrees only under an L5 preamble nibble.
    (0, "A03D", "l5", None),
    (0, "B03D", "l1", (0, 15)),
    # Neither layout gives the declared type: the L1 reading's departure.
    (7, "A03D", "l1", (7, 15)),
])
def test_layout_from_the_declared_type(vd, declared, first_bytes, layout, departure):
    line = f"2353 579600 122 {declared}: {first_bytes}{L5_TYPE_0[4:]}"
    log = vd.parse_sbas_rtklib_log(line, policy=vd.SbasPolicy.LENIENT)
    assert log.blocks[0].layout == layout
    assert [(d.declared, d.carried) for d in log.departures] == ([departure] if departure else [])
    if departure:
        with pytest.raises(vd.RtcmParseError, match="record declares SBAS message type"):
            vd.parse_sbas_rtklib_log(line)


def novatel_raw(h, week=2086, seconds="258905.000", prn=131, message_id=None):
    mid = message_type(h) if message_id is None else message_id
    body = f"RAWWAASFRAMEA,COM1,0,77.5,FINESTEERING,{week},{seconds},00000000,58e4,1984;6,{prn},{mid},{h}"
    return body, zlib.crc32(body.encode(), 0xFFFFFFFF) ^ 0xFFFFFFFF


def frma(h, week):
    body = f"FRMA,{week},258905.00,131,0,0,{h}"
    x = 0
    for c in body.encode():
        x ^= c
    return body, x


def test_receiver_records(vd, rows):
    _, _, h = rows[0]
    body, crc = novatel_raw(h)
    good = vd.parse_sbas_ems_log(f"#{body}*{crc:08x}")
    assert len(good.blocks) == 1 and good.blocks[0].week == 2086 and good.blocks[0].satellite_id == "S31"
    wrong = f"{crc ^ 1:08X}"
    refused = vd.parse_sbas_rtklib_log(f"% x\n#{body}*{wrong}")
    (line,) = refused.refused_lines
    assert (line.line, line.reason, line.written, line.computed, line.week) == (
        2, "checksum_mismatch", crc ^ 1, crc, None)
    assert repr(line) == 'SbasRefusedLine(line=2, reason="checksum_mismatch")'
    assert refused.skipped_lines == [(1, "comment")]
    unreadable = vd.parse_sbas_ems_log(f"#{body}*xyz").refused_lines[0]
    assert unreadable.written is None and unreadable.computed == crc

    frma_body, x = frma(h, 38)
    ambiguous = vd.parse_sbas_ems_log(f"${frma_body}*{x:02X}").refused_lines[0]
    assert (ambiguous.reason, ambiguous.week, ambiguous.written, ambiguous.computed) == (
        "ambiguous_week", 38, None, None)
    with pytest.raises(vd.RtcmParseError, match=r"^parse error: SBAS log line 1 left unread: AmbiguousWeek \{ week: 38 \}$"):
        vd.parse_sbas_ems_lines(f"${frma_body}*{x:02X}")
    resolved = vd.parse_sbas_rtklib_log(f"${frma_body}*{x:02X}", reference_week=2100).blocks[0]
    assert resolved.week == 2086 and resolved.declared_message_type is None
    full_body, fx = frma(h, 1500)
    assert vd.parse_sbas_ems_log(f"${full_body}*{fx:02x}", reference_week=2300).blocks[0].week == 1500


@pytest.mark.parametrize("call", [
    lambda vd: vd.parse_sbas_ems_log("", vd.SbasPolicy.STRICT),
    lambda vd: vd.parse_sbas_ems_log(b""),
    lambda vd: vd.parse_sbas_rtklib_lines(b""),
    lambda vd: vd.parse_sbas_rtklib_log("", policy=1),
    lambda vd: vd.parse_sbas_ems_log("", reference_week="1"),
])
def test_argument_type_errors(vd, call):
    with pytest.raises(TypeError):
        call(vd)


@pytest.mark.parametrize("week", [-1, 1 << 32])
def test_reference_week_range(vd, week):
    with pytest.raises(OverflowError):
        vd.parse_sbas_ems_log("", reference_week=week)


def test_truncated_and_flipped_lines_raise_only_parse_errors(vd, rows):
    w, t, h = rows[5]
    body, crc = novatel_raw(h)
    frma_body, x = frma(h, 38)
    lines = [
        f"{w} {t} 131 {message_type(h)}: {h}",
        f"131 20 1 1 23 55 5 {message_type(h)} {h}",
        f"131,20,1,1,23,55,5,{message_type(h)},{h}",
        f"#{body}*{crc:08x}",
        f"${frma_body}*{x:02x}",
    ]
    for line in lines:
        variants = [line[:n] for n in range(len(line))]
        variants += [line[:k] + chr(ord(line[k]) ^ 0x01) + line[k + 1:] for k in range(len(line))]
        for text in variants:
            for reader in (vd.parse_sbas_ems_log, vd.parse_sbas_rtklib_log):
                try:
                    reader(text, policy=vd.SbasPolicy.LENIENT, reference_week=2086)
                except vd.RtcmParseError:
                    pass


def test_registration_order(vd):
    every = list(vd.__all__)
    module = every[every.index("SbasWireForm"):every.index("SbasUnavailableIgp") + 1]
    names = [n for n in module if n.startswith("Sbas") or "sbas" in n]
    assert names == [
        "SbasWireForm", "SbasSolveMode", "SbasMessageKind", "SbasMessage", "SbasDoNotUse", "SbasPrnMask", "SbasFastCorrections",
        "SbasIntegrity", "SbasFastDegradation", "SbasGeoNav", "SbasNetworkTime", "SbasGeoAlmanac",
        "SbasMixedCorrections", "SbasMixedFastCorrections", "SbasLongTermCorrections", "SbasLongTermHalf",
        "SbasLongTermRecord", "SbasIgpMask", "SbasIonoDelays", "SbasIgpDelay", "SbasUnsupported", "SbasBlock",
        "SbasLogBlock", "SbasFastCorrection", "SbasLongTermCorrection", "SbasIgp", "SbasIonoGrid", "SbasGeoState",
        "SbasCorrectionStore", "SbasCorrectedEphemeris",
        "decode_sbas_block", "decode_sbas_message", "parse_sbas_ems_lines", "parse_sbas_rtklib_lines",
        "sbas_prn_to_satellite_id", "satellite_id_to_sbas_prn", "decode_sbas_block_with_policy",
        "parse_sbas_ems_log", "parse_sbas_rtklib_log",
        "SbasPolicy", "SbasDeparture", "SbasRefusedLine", "SbasLog", "SbasUnavailableIgp",
    ]
    assert vd.parse_sbas_ems_log.__text_signature__ == "(text, *, policy=..., reference_week=None)"
    assert vd.parse_sbas_rtklib_lines.__text_signature__ == "(text)"
    assert vd.SbasLogBlock.decode.__text_signature__ == "($self, policy=...)"
