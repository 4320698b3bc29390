"""Small objects shared by several test modules."""


class Index:
    """An object with an integer index but no other numeric behaviour."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def tcppver_states(fixtures_dir):
    """Every (t, r, v) row of the SGP4 reference output, as float lists."""
    rows = []
    for line in (fixtures_dir / "tle" / "tcppver.out").read_text().splitlines():
        fields = line.split()
        if len(fields) >= 7 and fields[1] != "xx":
            values = [float(x) for x in fields[:7]]
            rows.append((values[1:4], values[4:7]))
    return rows


def chunked(data, size):
    """`data` in chunked transfer coding, chunks of `size` bytes, no trailers."""
    out = b""
    for i in range(0, len(data), size):
        piece = data[i : i + size]
        out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"
