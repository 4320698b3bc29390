"""Small objects shared by several test modules."""

import importlib.util
import os
import pathlib
import re
import socket
import stat

import pytest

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


def dted_header(lon_count, lat_count, lat, lon, *, datum="WGS84"):
    """The header records (UHL, DSI, ACC) of a tile with its origin at
    (lat, lon) and lon_count longitude lines of lat_count postings."""
    uhl = ("UHL1" + origin_field(lon, "E", "W") + origin_field(lat, "N", "S") + " " * 8 + " " * 19
           + f"{lon_count:04d}{lat_count:04d}").ljust(80)
    dsi = list(" " * 648)
    dsi[144:149] = datum.ljust(5)
    return (uhl + "".join(dsi)).encode().ljust(3428, b" ")


def dted_bytes(lat, lon, postings, *, datum="WGS84", origin=None):
    """A tile whose postings[i][j] is the posting of longitude line i,
    latitude index j (None for a null posting)."""
    out = bytearray(dted_header(len(postings), len(postings[0]), *(origin or (lat, lon)), datum=datum))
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


# What a writer may find at the path it was given. A write must refuse the
# first group and leave it as it was; it must follow the links of the
# second and replace their final target, which each maker returns.
REFUSED_OUTPUTS = ["fifo", "unix socket", "directory", "character device", "link to a fifo", "link loop"]
FOLLOWED_OUTPUTS = ["link to a file", "dangling link", "chain of relative links"]


def put_output(kind, path):
    """Puts `kind` at `path` (whose folder exists) and returns the file a
    followed write lands on; skips the test where the host cannot make it."""
    path = pathlib.Path(path)
    elsewhere = path.parent.parent / "elsewhere"
    elsewhere.mkdir(exist_ok=True)
    target = elsewhere / "target"
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "unix socket":
        with socket.socket(socket.AF_UNIX) as s:
            try:
                s.bind(str(path))
            except OSError as e:
                pytest.skip(f"cannot bind a socket here: {e}")
    elif kind == "directory":
        path.mkdir()
        (path / "kept").write_bytes(b"kept")
    elif kind == "character device":
        try:
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        except PermissionError:
            pytest.skip("making a device node needs root")
    elif kind == "link to a fifo":
        os.mkfifo(target)
        path.symlink_to(target)
    elif kind == "link loop":
        path.symlink_to(path.name)
    elif kind == "link to a file":
        target.write_bytes(b"old")
        path.symlink_to(target)
    elif kind == "dangling link":
        path.symlink_to(target)
    elif kind == "chain of relative links":
        target.write_bytes(b"old")
        (path.parent / "hop").symlink_to(os.path.join("..", "elsewhere", "target"))
        path.symlink_to("hop")
    else:
        raise ValueError(kind)
    return target


def path_state(path, hops=4):
    """The chain of links from `path` and what it ends in: kind, inode,
    device number and a directory's listing (a FIFO is never opened), or
    None when nothing is there."""
    path = str(path)
    state = []
    for _ in range(hops):
        if not os.path.lexists(path):
            return state + [None]
        st = os.lstat(path)
        if not stat.S_ISLNK(st.st_mode):
            listing = sorted(os.listdir(path)) if stat.S_ISDIR(st.st_mode) else None
            return state + [(stat.S_IFMT(st.st_mode), st.st_ino, st.st_rdev, listing)]
        state.append(os.readlink(path))
        path = os.path.join(os.path.dirname(path), state[-1])
    return state


def folder_listings(*folders):
    return {str(f): sorted(os.listdir(f)) for f in folders}


def unscaled_ambiguities(solved, free):
    """The ambiguities an arc solve carried, the references' aside, that the
    ionosphere-free arc `free` gives no wavelength for, looked up as the
    solvers look one up: under the id itself or qualified by a reference,
    a piece the epoch screen found slipped ("~cs1") under the id it slipped
    from."""
    ids = {re.sub(r"~cs\d+$", "", i) for e in solved for i, _ in e.sd_ambiguities_m
           if not i.startswith(tuple(free.references.values()))}
    table = free.wavelengths_m
    return sorted(i for i in ids if i not in table and not any(k.startswith(i + "|ref=") for k in table))


def sept_1hz_files(vd):
    """The 1 Hz pair's navigation file, base (3034) and rover (SEPT)."""
    return (vd.load_rinex_nav(FIXTURES / "rinex-nav" / "SEPT2650.21P"),
            vd.load_rinex_obs(FIXTURES / "rinex-obs" / "3034265G.21O"),
            vd.load_rinex_obs(FIXTURES / "rinex-obs" / "SEPT265G.21O"))


def glued(text, line):
    """The text with line `line` (from 1) glued onto the line before it."""
    lines = text.split("\n")
    lines[line - 2] = lines[line - 2].rstrip() + lines.pop(line - 1).strip()
    return "\n".join(lines)


REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


def load_module(relative):
    """A script of the repository (``scripts/rtk_sweep.py``) loaded as a module, without putting its folder on the path."""
    path = REPOSITORY / relative
    spec = importlib.util.spec_from_file_location(path.stem, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
