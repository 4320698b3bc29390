"""Small objects shared by several test modules."""

import os
import pathlib

# The real sample products: VELDRIAN_FIXTURES when set, else the shared
# folder beside the checkout. conftest.py stops the run when it is missing.
FIXTURES = pathlib.Path(
    os.environ.get("VELDRIAN_FIXTURES") or pathlib.Path(__file__).resolve().parents[3] / "shared" / "fixtures"
)


class Index:
    """An object with an integer index but no other numeric behaviour."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def tle_lines(file, catalog):
    """The two 69-column lines of the first element set of `catalog` in a
    TLE fixture file."""
    lines = (FIXTURES / "tle" / file).read_text().splitlines()
    i = next(k for k, line in enumerate(lines) if line.startswith("1 " + catalog))
    return lines[i][:69], lines[i + 1][:69]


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


def origin_field(value, positive, negative):
    return f"{abs(value):03d}0000{positive if value >= 0 else negative}"


def word(value):
    if value is None:
        return 0xFFFF
    return value if value >= 0 else 0x8000 | -value


def dted_bytes(lat, lon, postings, *, datum="WGS84", origin=None):
    """A tile whose postings[i][j] is the posting of longitude line i,
    latitude index j (None for a null posting)."""
    lon_count, lat_count = len(postings), len(postings[0])
    lat_origin, lon_origin = origin or (lat, lon)
    uhl = ("UHL1" + origin_field(lon_origin, "E", "W") + origin_field(lat_origin, "N", "S") + " " * 8 + " " * 19
           + f"{lon_count:04d}{lat_count:04d}").ljust(80)
    dsi = list(" " * 648)
    dsi[144:149] = datum.ljust(5)
    out = bytearray((uhl + "".join(dsi)).encode().ljust(3428, b" "))
    for i, line in enumerate(postings):
        record = bytearray([0xAA, 0, 0, 0, i >> 8, i & 0xFF, 0, 0])
        for value in line:
            record += word(value).to_bytes(2, "big")
        record += (sum(record) & 0xFFFFFFFF).to_bytes(4, "big")
        out += record
    return bytes(out)


def name(lat, lon):
    return f"{'n' if lat >= 0 else 's'}{abs(lat):02d}_{'e' if lon >= 0 else 'w'}{abs(lon):03d}_1arc_v3.dt2"


def grid(n, base=100, nulls=()):
    return [[None if (i, j) in nulls else base + 10 * i + j for j in range(n)] for i in range(n)]
