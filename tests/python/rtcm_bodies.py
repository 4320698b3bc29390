"""Bit-level helpers of the RTCM tests: a frame's body in a capture and
bodies packed field by field."""


def body_at(data, offset):
    length = ((data[offset + 1] & 0x03) << 8) | data[offset + 2]
    return data[offset + 3:offset + 3 + length]


def bits_of(value, width):
    return [(value >> (width - 1 - k)) & 1 for k in range(width)]


def pack(fields):
    """A body from (value, width) fields, zero-padded to a byte."""
    bits = [b for value, width in fields for b in bits_of(value, width)]
    bits += [0] * (-len(bits) % 8)
    return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
