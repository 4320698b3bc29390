"""Throughput of the OEM readers and writers.

A generated message of one segment with 100,000 states (about 16 MB of KVN,
34 MB of XML) is read by ``parse_oem_kvn`` and ``parse_oem_xml`` and written
back by ``to_kvn_string`` and ``to_xml_string``; reading the ``states`` of
the segment (100,000 objects) is timed too. Peers in the same run: the
``oem`` package (reading both forms, writing XML), ccsds-ndm (reading both
forms and writing KVN, on a 10,000-state message since it is slow),
``numpy.loadtxt`` of the KVN numbers alone and ElementTree plus ``float`` for
the XML. Goals: KVN reading and both writers at least 200 MB/s, XML reading
at least 100 MB/s, ``states`` in at most 50 ms. Best of three runs each; a
peer that does not import or fails is reported as skipped.
"""

import io
import pathlib
import random
import tempfile
import xml.etree.ElementTree as ElementTree

from timing import best_of, size

STATES = size(100_000, 500)
PEER_STATES = size(10_000, 100)
REPEATS = 3
GOAL_KVN_MB_S = 200.0
GOAL_XML_MB_S = 100.0
GOAL_WRITE_MB_S = 200.0
GOAL_STATES_S = 0.050

HEADER = """CCSDS_OEM_VERS = 2.0
CREATION_DATE = 2024-01-01T00:00:00
ORIGINATOR = BENCH

META_START
OBJECT_NAME = BENCHSAT
OBJECT_ID = 2024-001A
CENTER_NAME = EARTH
REF_FRAME = EME2000
TIME_SYSTEM = UTC
START_TIME = 2024-01-01T00:00:00.000000
STOP_TIME = 2024-03-10T10:39:59.000000
INTERPOLATION = HERMITE
INTERPOLATION_DEGREE = 7
META_STOP
"""


def _kvn(states):
    rng = random.Random(11)
    lines = [HEADER.rstrip("\n")]
    for k in range(states):
        day, rest = divmod(k * 60, 86400)
        hour, rest = divmod(rest, 3600)
        minute, second = divmod(rest, 60)
        values = " ".join(f"{rng.uniform(-9e4, 9e4):.15E}" for _ in range(3)) + " " + " ".join(
            f"{rng.uniform(-8.0, 8.0):.15E}" for _ in range(3))
        month, mday = (1, day + 1) if day < 31 else ((2, day - 30) if day < 60 else (3, day - 59))
        lines.append(f"2024-{month:02d}-{mday:02d}T{hour:02d}:{minute:02d}:{second:02d}.000000 {values}")
    return "\n".join(lines) + "\n"


def _cached(name, make):
    path = pathlib.Path(tempfile.gettempdir()) / name
    if not path.exists():
        tmp = path.with_suffix(".tmp")
        tmp.write_text(make(), encoding="utf-8", newline="")
        tmp.replace(path)
    return path


def _peer(label, make, size, ours_mb_s):
    """Times the call `make()` returns; the peer's import happens inside
    `make`, so a peer that is not installed is a skipped row."""
    try:
        seconds = best_of(make(), REPEATS)
    except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
        print(f"  {label}: skipped ({type(exc).__name__}: {exc})")
        return
    mb_s = size / seconds / 1e6
    print(f"  {label:<40}{mb_s:>10.1f} MB/s   ours {ours_mb_s / mb_s:>7.1f}x")


def _oem_package_read(path):
    from oem import OrbitEphemerisMessage

    return lambda: OrbitEphemerisMessage.open(str(path))


def _oem_package_write_xml(path):
    from oem import OrbitEphemerisMessage

    message = OrbitEphemerisMessage.open(str(path))
    out = pathlib.Path(tempfile.gettempdir()) / "veldrian_oem_out.xml"
    return lambda: message.save_as(str(out), file_format="xml")


def _ccsds_ndm_read(path):
    from ccsds_ndm.ndm_io import NdmIo

    return lambda: NdmIo().from_path(str(path))


def _ccsds_ndm_write_kvn(path):
    from ccsds_ndm.ndm_io import NdmIo, NDMFileFormats

    ndm = NdmIo().from_path(str(path))
    out = pathlib.Path(tempfile.gettempdir()) / "veldrian_oem_out.kvn"
    return lambda: NdmIo().to_file(ndm, NDMFileFormats.KVN, str(out))


def _loadtxt(text):
    import numpy as np

    body = text.split("META_STOP\n", 1)[1]
    return lambda: np.loadtxt(io.StringIO(body), usecols=range(1, 7))


def _etree(text):
    def run():
        root = ElementTree.fromstring(text)
        values = []
        for state in root.iter("stateVector"):
            for child in state:
                if child.tag != "EPOCH":
                    values.append(float(child.text))
        return values

    return run


def main():
    from veldrian import _veldrian as vd

    kvn_path = _cached(f"veldrian_bench_oem_{STATES}.kvn", lambda: _kvn(STATES))
    kvn_text = kvn_path.read_text(encoding="utf-8")
    message = vd.parse_oem_kvn(kvn_text)
    xml_text = message.to_xml_string()
    xml_path = _cached(f"veldrian_bench_oem_{STATES}.xml", lambda: xml_text)
    peer_kvn = _cached(f"veldrian_bench_oem_{PEER_STATES}.kvn", lambda: _kvn(PEER_STATES))
    peer_xml = _cached(f"veldrian_bench_oem_{PEER_STATES}.xml",
                       lambda: vd.parse_oem_kvn(peer_kvn.read_text()).to_xml_string())
    kvn_size = len(kvn_text.encode())
    xml_size = len(xml_text.encode())
    peer_kvn_size = peer_kvn.stat().st_size
    peer_xml_size = peer_xml.stat().st_size
    segment = message.segments[0]

    read_kvn = kvn_size / best_of(lambda: vd.parse_oem_kvn(kvn_text), REPEATS) / 1e6
    read_xml = xml_size / best_of(lambda: vd.parse_oem_xml(xml_text), REPEATS) / 1e6
    kvn_out_size = len(message.to_kvn_string().encode())
    write_kvn = kvn_out_size / best_of(message.to_kvn_string, REPEATS) / 1e6
    write_xml = xml_size / best_of(message.to_xml_string, REPEATS) / 1e6
    states_s = best_of(lambda: segment.states, REPEATS)

    print(f"OEM, {STATES} states: KVN {kvn_size / 1e6:.1f} MB, XML {xml_size / 1e6:.1f} MB")
    print(f"parse_oem_kvn   {read_kvn:>8.1f} MB/s   (goal >= {GOAL_KVN_MB_S:.0f})")
    _peer("oem package, KVN", lambda: _oem_package_read(kvn_path), kvn_size, read_kvn)
    _peer(f"ccsds-ndm, KVN ({PEER_STATES} states)", lambda: _ccsds_ndm_read(peer_kvn), peer_kvn_size, read_kvn)
    _peer("numpy.loadtxt of the numbers", lambda: _loadtxt(kvn_text), kvn_size, read_kvn)
    print(f"parse_oem_xml   {read_xml:>8.1f} MB/s   (goal >= {GOAL_XML_MB_S:.0f})")
    _peer("oem package, XML", lambda: _oem_package_read(xml_path), xml_size, read_xml)
    _peer(f"ccsds-ndm, XML ({PEER_STATES} states)", lambda: _ccsds_ndm_read(peer_xml), peer_xml_size, read_xml)
    _peer("ElementTree + float", lambda: _etree(xml_text), xml_size, read_xml)
    print(f"to_kvn_string   {write_kvn:>8.1f} MB/s   (goal >= {GOAL_WRITE_MB_S:.0f})")
    peer_out_size = len(vd.parse_oem_kvn(peer_kvn.read_text()).to_kvn_string().encode())
    _peer(f"ccsds-ndm, KVN out ({PEER_STATES} states)", lambda: _ccsds_ndm_write_kvn(peer_kvn), peer_out_size, write_kvn)
    print(f"to_xml_string   {write_xml:>8.1f} MB/s   (goal >= {GOAL_WRITE_MB_S:.0f})")
    _peer("oem package, XML out", lambda: _oem_package_write_xml(kvn_path), xml_size, write_xml)
    print(f"segment.states  {states_s * 1e3:>8.1f} ms     (goal <= {GOAL_STATES_S * 1e3:.0f})")


if __name__ == "__main__":
    main()
