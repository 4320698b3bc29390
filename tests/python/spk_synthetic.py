"""Small SPK kernels built in memory, and a byte-order twin of a real one."""

import struct

RECORD = 1024
# Data words start after the file, summary and name records.
FIRST_DATA_ADDRESS = 3 * RECORD // 8 + 1


class Segment:
    """One segment: its descriptor fields and its data words."""

    def __init__(self, target, center, words, *, data_type=2, frame=1, start_et=-1e9, stop_et=1e9, name="SEG"):
        self.target = target
        self.center = center
        self.words = list(words)
        self.data_type = data_type
        self.frame = frame
        self.start_et = start_et
        self.stop_et = stop_et
        self.name = name


def type2_words(records, *, init, intlen, components=3):
    """Records of (mid, radius, [coefficients of each component]) followed by the directory."""
    rsize = 2 + components * len(records[0][2][0])
    words = []
    for mid, radius, series in records:
        words += [mid, radius]
        for coefficients in series:
            words += coefficients
    return words + [init, intlen, float(rsize), float(len(records))]


def constant_type2(position, *, init=-1e9, intlen=2e9):
    """A one-record type-2 segment whose position is constant (RSIZE 5)."""
    return type2_words([(init + intlen / 2, intlen / 2, [[p] for p in position])], init=init, intlen=intlen)


def type21_words(records, final_epochs, *, maxdim):
    """Records given as dicts t0, h (MAXDIM steps), p, v (3 each), d (3 columns of MAXDIM), kqmax1, kq."""
    words = []
    for r in records:
        words.append(r["t0"])
        words += r["h"]
        for i in range(3):
            words += [r["p"][i], r["v"][i]]
        for column in r["d"]:
            words += column
        words.append(float(r["kqmax1"]))
        words += [float(k) for k in r["kq"]]
    n = len(records)
    words += list(final_epochs)
    words += [0.0] * (n // 100)
    return words + [float(maxdim), float(n)]


def build_kernel(segments, *, big=False, internal_name="SYNTHETIC", id_word=b"DAF/SPK ", binary_format=None,
                 nd=2, ni=6, fward=2, bward=2, next_record=0.0, nsum=None, summary_records=1):
    """A DAF/SPK file: file record, one summary record (2), its name record (3), then the data."""
    order = ">" if big else "<"
    fmt = binary_format if binary_format is not None else (b"BIG-IEEE" if big else b"LTL-IEEE")
    data = bytearray()
    summaries = []
    address = FIRST_DATA_ADDRESS + (summary_records - 1) * 2 * RECORD // 8
    for s in segments:
        start = address
        data += struct.pack(order + "%dd" % len(s.words), *s.words)
        address += len(s.words)
        summaries.append(struct.pack(order + "2d6i", s.start_et, s.stop_et, s.target, s.center, s.frame,
                                     s.data_type, start, address - 1))
    head = bytearray(RECORD)
    head[0:8] = id_word.ljust(8)[:8]
    struct.pack_into(order + "2i", head, 8, nd, ni)
    head[16:76] = internal_name.encode().ljust(60)
    struct.pack_into(order + "3i", head, 76, fward, bward, address)
    head[88:96] = fmt.ljust(8)[:8]
    summary = bytearray(RECORD)
    count = len(segments) if nsum is None else nsum
    struct.pack_into(order + "3d", summary, 0, next_record, 0.0, float(count))
    names = bytearray(RECORD)
    for i, packed in enumerate(summaries):
        summary[24 + 40 * i:64 + 40 * i] = packed
        names[40 * i:40 * i + 40] = segments[i].name.encode().ljust(40)
    extra = bytearray(2 * RECORD * (summary_records - 1))
    return bytes(head + summary + names + extra + data)


def set_summary_word(kernel, record, offset, value, *, big=False):
    """A copy of `kernel` with the double at `offset` of summary record `record` replaced."""
    out = bytearray(kernel)
    struct.pack_into((">" if big else "<") + "d", out, (record - 1) * RECORD + offset, value)
    return bytes(out)


def big_endian_twin(kernel):
    """The same little-endian kernel written big-endian: every number swapped, texts kept."""
    out = bytearray(kernel)
    nd, ni = struct.unpack_from("<2i", kernel, 8)
    fward, bward, free = struct.unpack_from("<3i", kernel, 76)
    struct.pack_into(">2i", out, 8, nd, ni)
    struct.pack_into(">3i", out, 76, fward, bward, free)
    out[88:96] = b"BIG-IEEE"
    text_records = {1}
    record = fward
    while record:
        base = (record - 1) * RECORD
        nxt, prev, nsum = struct.unpack_from("<3d", kernel, base)
        struct.pack_into(">3d", out, base, nxt, prev, nsum)
        for i in range(int(nsum)):
            at = base + 24 + 40 * i
            struct.pack_into(">2d6i", out, at, *struct.unpack_from("<2d6i", kernel, at))
        text_records |= {record, record + 1}
        record = int(nxt)
    for record in range(1, -(-len(kernel) // RECORD) + 1):
        if record in text_records:
            continue
        base = (record - 1) * RECORD
        for at in range(base, min(base + RECORD, len(kernel) - 7), 8):
            struct.pack_into(">d", out, at, struct.unpack_from("<d", kernel, at)[0])
    return bytes(out)
