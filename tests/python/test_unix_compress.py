"""Structural validation of Unix `compress` (.Z) products."""

import random

import pytest

MESSAGE = "invalid or truncated Unix-compress product"


class _Bits:
    """LSB-first code packer that skips to the next group of eight codes the
    way `compress` does when the width changes or after a CLEAR code."""

    def __init__(self):
        self.bits = []
        self.group_start = 0

    def put(self, code, width):
        self.bits.extend((code >> k) & 1 for k in range(width))

    def skip_group(self, width):
        into = (len(self.bits) - self.group_start) % (8 * width)
        if into:
            self.bits.extend([0] * (8 * width - into))
        self.group_start = len(self.bits)

    def to_bytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(bits[i + k] << k for k in range(8)) for i in range(0, len(bits), 8))


def header(max_bits=16, block=True):
    return bytes([0x1F, 0x9D, max_bits | (0x80 if block else 0)])


def lzw(data, max_bits=16, block=True, clear_after=None):
    """A `compress`-compatible encoder; `clear_after` emits a CLEAR code after
    that many codes (block mode only)."""
    out = _Bits()
    if not data:
        return header(max_bits, block)
    width, max_code, table_size = 9, 511, 1 << max_bits
    free = 257 if block else 256
    table = {}
    emitted = 0

    def emit(code, clear=False):
        nonlocal width, max_code
        out.put(code, width)
        if clear or free > max_code:
            out.skip_group(width)
            if clear:
                width, max_code = 9, 511
            else:
                width += 1
                max_code = table_size if width == max_bits else (1 << width) - 1

    ent = data[0]
    for c in data[1:]:
        if (ent, c) in table:
            ent = table[(ent, c)]
            continue
        emit(ent)
        emitted += 1
        if free < table_size:
            table[(ent, c)] = free
            free += 1
        ent = c
        if clear_after is not None and emitted == clear_after:
            free = 257
            table.clear()
            emit(256, clear=True)
    emit(ent)
    return header(max_bits, block) + out.to_bytes()


def raw_codes(codes, max_bits=16, block=True):
    """Header plus the given (code, width) pairs; "skip" skips to the next
    group of the given width."""
    out = _Bits()
    for code, width in codes:
        if code == "skip":
            out.skip_group(width)
        else:
            out.put(code, width)
    return header(max_bits, block) + out.to_bytes()


def _text(n, seed=5):
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(600)]
    return b" ".join(rng.choice(words) for _ in range(n))


SAMPLE = b"G01 2024 01 01 00 00 00.0 -1.234567890123E-04 " * 40

NON_BLOCK_WIDENING = [(97, 9)] + [(98, 9)] * 256

VALID = {
    # Both encodings of empty content; the first was once refused.
    "empty": b"",
    "header only": header(),
    "literal and seven zero bits": raw_codes([(65, 9)]),
    "code equal to the next free code": raw_codes([(97, 9), (257, 9)]),
    "non-block code 256 is an ordinary code": raw_codes([(97, 9), (256, 9)], block=False),
    "width change skip kept": raw_codes(NON_BLOCK_WIDENING + [("skip", 9)], block=False),
    "clear then literal": raw_codes([(97, 9), (256, 9), ("skip", 9), (98, 9)]),
    "short text": lzw(SAMPLE),
    "several width changes": lzw(_text(6000)),
    "ten-bit dictionary fills up": lzw(_text(3000), max_bits=10),
    "non-block mode": lzw(_text(3000), block=False),
    "clear code mid-stream": lzw(_text(2000), clear_after=700),
    "clear code after a width change": lzw(_text(2000), clear_after=300),
}

INVALID = {
    "magic only": b"\x1f\x9d",
    "bad magic": b"\x1f\x8b\x90" + bytes(4),
    "one payload byte": header() + b"\x41",
    "maximum width 8": bytes([0x1F, 0x9D, 0x88]) + raw_codes([(65, 9)])[3:],
    "maximum width 17": bytes([0x1F, 0x9D, 0x91]) + raw_codes([(65, 9)])[3:],
    "first code not a literal": raw_codes([(300, 9)]),
    "code above the next free code": raw_codes([(97, 9), (258, 9)]),
    "clear at the end of the stream": raw_codes([(97, 9), (256, 9), ("skip", 9)]),
    "clear followed by a non-literal": raw_codes([(97, 9), (256, 9), ("skip", 9), (300, 9)]),
    # Eight 9-bit codes fill nine bytes exactly; a tenth byte is too short for
    # another code and too long for fill.
    "eight unread bits": raw_codes([(c, 9) for c in b"abcdefgh"]) + b"\x00",
    # Without block mode the width grows after code 256, mid-group: the
    # stream must carry the skipped rest of that group.
    "width change skip runs past the end": raw_codes(NON_BLOCK_WIDENING, block=False),
}


@pytest.mark.parametrize("archive", VALID.values(), ids=VALID.keys())
def test_well_formed_streams_pass(vd, archive):
    assert vd._validate_unix_compress(archive) is None


@pytest.mark.parametrize("archive", INVALID.values(), ids=INVALID.keys())
def test_malformed_streams_are_refused(vd, archive):
    with pytest.raises(ValueError) as info:
        vd._validate_unix_compress(archive)
    assert str(info.value) == MESSAGE


@pytest.mark.parametrize("bit", range(7))
def test_fill_bits_must_be_zero(vd, bit):
    archive = bytearray(raw_codes([(65, 9)]))
    archive[-1] |= 1 << (bit + 1)
    with pytest.raises(ValueError, match=MESSAGE):
        vd._validate_unix_compress(bytes(archive))


@pytest.mark.parametrize("value", [bytearray(header()), memoryview(header()), "\x1f\x9d\x90", None])
def test_archive_must_be_bytes(vd, value):
    with pytest.raises(TypeError, match=r"^argument 'archive': "):
        vd._validate_unix_compress(value)


def test_signature_and_keyword(vd):
    assert vd._validate_unix_compress.__text_signature__ == "(archive)"
    assert vd._validate_unix_compress(archive=header()) is None
    assert "_validate_unix_compress" in vd.__all__
