"""SBAS blocks from Python: decoding both wire forms, the payload fields
against an independent reading of the bits, encoding back, and the typed
refusals."""

import pytest


@pytest.fixture(scope="module")
def blocks(fixtures_dir):
    path = fixtures_dir / "sbas" / "geo131_2086_2_23_55_4200.txt"
    return [bytes.fromhex(line.split()[2]) for line in path.read_text().splitlines() if line.strip()]


def data_bits(block):
    """The 212-bit data field as a string of '0'/'1'."""
    bits = "".join(f"{b:08b}" for b in block)
    return bits[14:226]


def field(bits, start, width, signed=False):
    value = int(bits[start:start + width], 2)
    if signed and value >= 1 << (width - 1):
        value -= 1 << width
    return value


def first_of_type(blocks, message_type):
    return next(b for b in blocks if b[1] >> 2 == message_type)


def body_form(framed, pad=0):
    body = bytearray(framed[:29])
    body[28] = (body[28] & 0xC0) | pad
    return bytes(body)


def test_fixture_decodes_and_encodes_back_in_both_forms(vd, blocks):
    kinds = {}
    for raw in blocks:
        block = vd.decode_sbas_block(raw, vd.SbasWireForm.FRAMED250)
        kinds[block.kind_label] = kinds.get(block.kind_label, 0) + 1
        assert block.message_type == raw[1] >> 2
        assert block.encode() == raw
        body = body_form(raw, 0x3F)
        from_body = vd.decode_sbas_block(body, vd.SbasWireForm.BODY226)
        assert from_body.pad_bits == 0x3F
        assert from_body.encode() == body
    assert kinds == {
        "prn_mask": 39, "fast_corrections": 351, "integrity": 700, "fast_degradation": 39,
        "geo_nav": 39, "geo_almanac": 39, "igp_mask": 77, "long_term_corrections": 353,
        "iono_delays": 357, "unsupported": 2206,
    }


def test_prn_mask_and_integrity_fields(vd, blocks):
    raw = first_of_type(blocks, 1)
    bits = data_bits(raw)
    message = vd.decode_sbas_block(raw, vd.SbasWireForm.FRAMED250).message
    mask = message.prn_mask
    assert mask.mask == [c == "1" for c in bits[:210]]
    assert sum(mask.mask) > 0
    assert mask.iodp == field(bits, 210, 2)
    assert mask.reserved == []
    assert mask.preamble == raw[0]
    others = [name for name in ("do_not_use", "fast_corrections", "integrity", "fast_degradation", "geo_nav",
                                "network_time", "geo_almanac", "igp_mask", "mixed_corrections",
                                "long_term_corrections", "iono_delays", "unsupported")
              if getattr(message, name) is not None]
    assert others == []
    # The returned list is a copy.
    mask.mask.clear()
    assert len(message.prn_mask.mask) == 210

    raw = first_of_type(blocks, 6)
    bits = data_bits(raw)
    integrity = vd.decode_sbas_block(raw, vd.SbasWireForm.FRAMED250).message.integrity
    assert integrity.iodf == [field(bits, 2 * j, 2) for j in range(4)]
    assert integrity.udrei == [field(bits, 8 + 4 * i, 4) for i in range(51)]


def test_geo_nav_fields(vd, blocks):
    raw = first_of_type(blocks, 9)
    bits = data_bits(raw)
    nav = vd.decode_sbas_block(raw, vd.SbasWireForm.FRAMED250).message.geo_nav
    expected = [
        ("time_of_day_s", 8, 13, False), ("ura", 21, 4, False), ("x_m", 25, 30, True), ("y_m", 55, 30, True),
        ("z_m", 85, 25, True), ("x_rate_m_s", 110, 17, True), ("y_rate_m_s", 127, 17, True),
        ("z_rate_m_s", 144, 18, True), ("x_accel_m_s2", 162, 10, True), ("y_accel_m_s2", 172, 10, True),
        ("z_accel_m_s2", 182, 10, True), ("a_gf0_s", 192, 12, True), ("a_gf1_s_s", 204, 8, True),
    ]
    for name, start, width, signed in expected:
        assert getattr(nav, name) == field(bits, start, width, signed), name
    assert nav.reserved == [(field(bits, 0, 8), 8)]
    assert abs(nav.x_m) > 1000  # a raw count of 0.08 m units, not metres


def test_igp_mask_and_iono_delay_fields(vd, blocks):
    raw = first_of_type(blocks, 18)
    bits = data_bits(raw)
    igp = vd.decode_sbas_block(raw, vd.SbasWireForm.FRAMED250).message.igp_mask
    assert igp.band_number == field(bits, 4, 4)
    assert igp.iodi == field(bits, 8, 2)
    assert igp.mask == [c == "1" for c in bits[10:211]]
    assert igp.reserved == [(field(bits, 0, 4), 4), (field(bits, 211, 1), 1)]

    raw = first_of_type(blocks, 26)
    bits = data_bits(raw)
    iono = vd.decode_sbas_block(raw, vd.SbasWireForm.FRAMED250).message.iono_delays
    assert (iono.band_number, iono.block_id) == (field(bits, 0, 4), field(bits, 4, 4))
    entries = iono.entries
    assert len(entries) == 15
    assert [(e.vertical_delay, e.givei) for e in entries] == [
        (field(bits, 8 + 13 * j, 9), field(bits, 17 + 13 * j, 4)) for j in range(15)]
    assert iono.iodi == field(bits, 203, 2)
    assert iono.reserved == [(field(bits, 205, 7), 7)]


def long_half_expected(bits, h):
    if bits[h] == "0":
        records = []
        for r in range(2):
            o = h + 1 + 51 * r
            records.append((field(bits, o, 6), field(bits, o + 6, 8), field(bits, o + 14, 9, True),
                            field(bits, o + 23, 9, True), field(bits, o + 32, 9, True),
                            field(bits, o + 41, 10, True), 0, 0, 0, 0, None))
        return False, records, field(bits, h + 103, 2), [(field(bits, h + 105, 1), 1)]
    o = h + 1
    rec = (field(bits, o, 6), field(bits, o + 6, 8), *(field(bits, o + 14 + 11 * k, 11, True) for k in range(3)),
           field(bits, o + 47, 11, True), *(field(bits, o + 58 + 8 * k, 8, True) for k in range(3)),
           field(bits, o + 82, 8, True), field(bits, o + 90, 13))
    return True, [rec], field(bits, h + 104, 2), []


def half_actual(half):
    return (half.velocity_code,
            [(r.monitored_index, r.iode, r.delta_x, r.delta_y, r.delta_z, r.delta_a_f0, r.delta_x_rate,
              r.delta_y_rate, r.delta_z_rate, r.delta_a_f1, r.time_of_day_s) for r in half.records],
            half.iodp, half.reserved)


def test_long_term_fields(vd, blocks):
    seen_codes = set()
    for raw in (b for b in blocks if b[1] >> 2 == 25):
        bits = data_bits(raw)
        lt = vd.decode_sbas_block(raw, vd.SbasWireForm.FRAMED250).message.long_term_corrections
        halves = lt.halves
        assert len(halves) == 2
        for k, half in enumerate(halves):
            assert half_actual(half) == long_half_expected(bits, 106 * k)
            seen_codes.add(half.velocity_code)
    assert seen_codes  # the fixture holds type 25 halves


def set_bits(bits, start, width, value):
    value &= (1 << width) - 1
    return bits[:start] + format(value, f"0{width}b") + bits[start + width:]


def make_body(preamble, message_type, bits, pad=0):
    """A 29-byte body block from a 212-bit data field."""
    all_bits = format(preamble, "08b") + format(message_type, "06b") + bits + format(pad, "06b")
    return int(all_bits, 2).to_bytes(29, "big")


def test_synthesised_types_with_non_zero_fields(vd):
    # Type 24: six fast corrections and a long-term half with velocity code 0 carrying data.
    bits = "0" * 212
    prc = [-2048, 2047, -1, 1, 100, -100]
    for i, v in enumerate(prc):
        bits = set_bits(bits, 12 * i, 12, v)
    for i in range(6):
        bits = set_bits(bits, 72 + 4 * i, 4, 15 - i)
    bits = set_bits(bits, 96, 2, 3)
    bits = set_bits(bits, 98, 2, 2)
    bits = set_bits(bits, 100, 2, 1)
    bits = set_bits(bits, 102, 4, 9)
    h = 106
    bits = set_bits(bits, h + 1, 6, 17)
    bits = set_bits(bits, h + 7, 8, 200)
    bits = set_bits(bits, h + 15, 9, -256)
    bits = set_bits(bits, h + 42, 10, 511)
    bits = set_bits(bits, h + 84, 9, -7)  # record 1 delta_z
    bits = set_bits(bits, h + 103, 2, 2)
    bits = set_bits(bits, h + 105, 1, 1)
    raw = make_body(0x9A, 24, bits, pad=5)
    block = vd.decode_sbas_block(raw, vd.SbasWireForm.BODY226)
    mixed = block.message.mixed_corrections
    fast = mixed.fast
    assert (fast.prc, fast.udrei, fast.iodp, fast.block_id, fast.iodf, fast.reserved) == (
        prc, [15, 14, 13, 12, 11, 10], 3, 2, 1, [(9, 4)])
    assert not hasattr(fast, "preamble")
    assert half_actual(mixed.long_term) == long_half_expected(bits, 106)
    assert mixed.long_term.records[0].delta_x == -256
    assert mixed.long_term.records[1].delta_z == -7
    assert block.encode() == raw

    # Type 5 fast corrections, type 0 and type 12 raw fields, an unsupported type 63.
    fast_bits = set_bits(set_bits("0" * 212, 4 + 12 * 12, 12, -5), 160, 4, 9)
    for preamble, message_type, field_name in [(0x53, 5, "fast_corrections"), (0xC6, 0, "do_not_use"),
                                               (0x9A, 12, "network_time"), (0x53, 63, "unsupported")]:
        raw = make_body(preamble, message_type, fast_bits)
        block = vd.decode_sbas_block(raw, vd.SbasWireForm.BODY226)
        payload = getattr(block.message, field_name)
        assert payload.preamble == preamble
        assert block.message_type == block.message.message_type == message_type
        if message_type == 5:
            assert block.kind == vd.SbasMessageKind.FAST_CORRECTIONS
            assert payload.message_type == 5
            assert payload.prc[12] == -5 and payload.udrei[0] == 9
        else:
            assert payload.data == int(fast_bits + "0000", 2).to_bytes(27, "big")
        if message_type == 63:
            assert block.kind == vd.SbasMessageKind.UNSUPPORTED
            assert payload.message_type == 63
        assert block.encode() == raw


@pytest.mark.parametrize("size, form, text", [
    (29, "FRAMED250", "parse error: SBAS framed block must be 32 bytes"),
    (0, "FRAMED250", "parse error: SBAS framed block must be 32 bytes"),
    (32, "BODY226", "parse error: SBAS body block must be 29 bytes"),
    (0, "BODY226", "parse error: SBAS body block must be 29 bytes"),
])
def test_length_refusals(vd, size, form, text):
    with pytest.raises(vd.RtcmParseError) as info:
        vd.decode_sbas_block(bytes([0x53]) * size, getattr(vd.SbasWireForm, form))
    assert str(info.value) == text


def test_truncated_and_flipped_blocks_raise_only_parse_errors(vd, blocks):
    raw = first_of_type(blocks, 9)
    for cut in range(32):
        with pytest.raises(vd.RtcmParseError):
            vd.decode_sbas_block(raw[:cut], vd.SbasWireForm.FRAMED250)
    for bit in range(250):
        flipped = bytearray(raw)
        flipped[bit // 8] ^= 0x80 >> (bit % 8)
        with pytest.raises(vd.RtcmParseError, match=r"^parse error: SBAS CRC mismatch: block carries 0x[0-9A-F]{6}, "
                                                       r"body gives 0x[0-9A-F]{6}$"):
            vd.decode_sbas_block(bytes(flipped), vd.SbasWireForm.FRAMED250, vd.SbasPolicy.LENIENT)


def test_preamble_policies(vd, blocks):
    body = bytearray(body_form(first_of_type(blocks, 9)))
    body[0] = 0x00
    body = bytes(body)
    with pytest.raises(vd.RtcmParseError, match=r"^parse error: SBAS preamble 0x00 not recognized$"):
        vd.decode_sbas_block_with_policy(body, vd.SbasWireForm.BODY226, vd.SbasPolicy.STRICT)
    block, departures = vd.decode_sbas_block_with_policy(body, vd.SbasWireForm.BODY226, vd.SbasPolicy.LENIENT)
    assert len(departures) == 1
    d = departures[0]
    assert (d.kind, d.preamble, d.declared, d.carried, d.line) == ("unrecognized_preamble", 0, None, None, None)
    assert d.message == "SBAS preamble 0x00 is not 0x53, 0x9A or 0xC6"
    assert repr(d) == 'SbasDeparture(kind="unrecognized_preamble", message="SBAS preamble 0x00 is not 0x53, 0x9A or 0xC6")'

    with pytest.raises(vd.RtcmEncodeError) as info:
        block.encode()
    err = info.value
    assert isinstance(err, vd.RtcmParseError) and isinstance(err, ValueError)
    assert str(err) == "SBAS preamble 0x00 is not 0x53, 0x9A or 0xC6"
    assert err.kind == "sbas_unrecognized_preamble"
    assert err.details == {"preamble": 0}
    assert block.encode(vd.SbasPolicy.LENIENT) == body
    data, written = block.encode_with_policy(policy=vd.SbasPolicy.LENIENT)
    assert data == body
    assert [w.message for w in written] == [d.message]

    good = vd.decode_sbas_block(first_of_type(blocks, 9), vd.SbasWireForm.FRAMED250)
    assert good.encode_with_policy(vd.SbasPolicy.STRICT) == (good.encode(), [])


def test_argument_types(vd, blocks):
    raw = first_of_type(blocks, 1)
    form = vd.SbasWireForm.FRAMED250
    for args, name in [((bytearray(raw), form), "bytes"), ((raw, 0), "form"), ((raw, form, 1), "policy"),
                       ((raw, form, None), "policy")]:
        with pytest.raises(TypeError, match=name):
            vd.decode_sbas_block(*args)
    block = vd.decode_sbas_block(raw, form)
    with pytest.raises(TypeError, match="policy"):
        block.encode(None)
    with pytest.raises(TypeError):
        block.encode_with_policy()
    assert vd.decode_sbas_message(raw, form).encode() == raw


def test_enumerations(vd, blocks):
    K, F, P = vd.SbasMessageKind, vd.SbasWireForm, vd.SbasPolicy
    assert K.GEO_NAV is K.GEO_NAV
    assert K.GEO_NAV == 5 and K.GEO_NAV != "geo_nav"
    assert int(K.UNSUPPORTED) == 12 and repr(K.UNSUPPORTED) == "SbasMessageKind.UNSUPPORTED"
    assert [K.__dict__[n].label for n in ("DO_NOT_USE", "IONO_DELAYS")] == ["do_not_use", "iono_delays"]
    assert F.BODY226 == 1 and F.BODY226 != F.FRAMED250 and F.BODY226.label == "body226"
    assert repr(F.FRAMED250) == "SbasWireForm.FRAMED250"
    assert int(P.LENIENT) == 1 and repr(P.STRICT) == "SbasPolicy.STRICT"
    assert not hasattr(P.STRICT, "label")
    for a, b in [(K.GEO_NAV, K.IGP_MASK), (P.STRICT, P.LENIENT)]:
        with pytest.raises(TypeError):
            a < b
        with pytest.raises(TypeError):
            hash(a)
    block = vd.decode_sbas_block(first_of_type(blocks, 9), F.FRAMED250)
    assert block.kind == K.GEO_NAV and block.kind is not K.GEO_NAV
    assert block.message.kind == K.GEO_NAV
    assert block.form == F.FRAMED250 and block.form is not F.FRAMED250
    assert repr(block) == "SbasBlock(form=framed250, message_type=9, kind=geo_nav)"
    assert repr(block.message) == "SbasMessage(message_type=9, kind=geo_nav)"
    body = vd.decode_sbas_block(body_form(first_of_type(blocks, 9)), F.BODY226)
    assert repr(body) == "SbasBlock(form=body226, message_type=9, kind=geo_nav)"
    halves = vd.decode_sbas_block(first_of_type(blocks, 25), F.FRAMED250).message.long_term_corrections
    first, second = halves.halves, halves.halves
    assert first is not second and first[0] is not second[0]


@pytest.mark.parametrize("name", ["SbasBlock", "SbasMessage", "SbasPrnMask", "SbasLongTermRecord",
                                  "SbasDeparture", "SbasMessageKind", "SbasPolicy"])
def test_no_constructor(vd, name):
    with pytest.raises(TypeError, match=f"No constructor defined for {name}"):
        getattr(vd, name)()


def test_prn_helpers(vd):
    assert [vd.sbas_prn_to_satellite_id(p) for p in (120, 158, 0, 119, 159)] == ["S20", "S58", None, None, None]
    with pytest.raises(OverflowError):
        vd.sbas_prn_to_satellite_id(-1)
    with pytest.raises(TypeError, match="prn"):
        vd.sbas_prn_to_satellite_id("120")
    assert vd.satellite_id_to_sbas_prn("S20") == 120
    assert vd.satellite_id_to_sbas_prn("  S33 ") == 133
    assert vd.satellite_id_to_sbas_prn("S19") is None
    assert vd.satellite_id_to_sbas_prn("G05") is None
    with pytest.raises(ValueError):
        vd.satellite_id_to_sbas_prn("s33")
    with pytest.raises(ValueError) as info:
        vd.satellite_id_to_sbas_prn("X1")
    assert str(info.value) == 'invalid satellite_id "X1": invalid GNSS satellite token'


def test_signatures_and_module(vd):
    assert vd.decode_sbas_block.__text_signature__ == "(bytes, form, policy=...)"
    assert vd.SbasBlock.encode.__text_signature__ == "($self, policy=...)"
    assert vd.SbasGeoNav.__module__ == "veldrian._veldrian"
