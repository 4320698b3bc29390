"""Per-call cost of the CDM readers, writers and covariance expansion.

The CCSDS 508.0-B-1 section 4 example (two objects with 6x6 covariances,
about 190 KVN lines) is read by ``parse_cdm_kvn`` and by ``parse_cdm_xml``
(its published XML twin), written by ``to_kvn_string`` and
``to_xml_string``, and its second object's covariance is expanded by
``to_covariance_rtn``. For scale the same run times a Python line split of
the KVN with no checks, ``xml.etree.ElementTree.fromstring`` of the XML, a
NumPy expansion of the 21 values followed by ``eigvalsh``, and ccsds-ndm
reading both files and writing both forms. Goals: parse KVN <= 15 us, parse
XML <= 30 us, to_kvn_string <= 10 us, to_xml_string <= 15 us,
to_covariance_rtn <= 3 us. Best of five runs each; a peer that does not
import or fails is reported as skipped. The fixture is looked up under
VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import tempfile
import xml.etree.ElementTree as ElementTree

import numpy as np

from timing import FIXTURES_DIR, best_of, size

FIXTURE_KVN = "ccsds/cdm_example_section4.kvn"
FIXTURE_XML = "ccsds/cdm_example_section4.xml"
REPEATS = 5
LOOPS = size(2000, 20)
PEER_LOOPS = 20
GOALS_US = {"parse_cdm_kvn": 15.0, "parse_cdm_xml": 30.0, "to_kvn_string": 10.0, "to_xml_string": 15.0,
            "to_covariance_rtn": 3.0}


def _per_call(call, loops):
    def run():
        for _ in range(loops):
            call()

    return best_of(run, REPEATS) / loops


def _line_split(text):
    out = {}
    for line in text.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            out[key.strip()] = value.strip()
    return out


def _numpy_expansion(lower_triangle):
    rows, cols = np.tril_indices(6)

    def expand():
        matrix = np.zeros((6, 6))
        matrix[rows, cols] = lower_triangle
        matrix[cols, rows] = lower_triangle
        return np.linalg.eigvalsh(matrix)

    return expand


def _ccsds_ndm(kvn_path, xml_path):
    from ccsds_ndm.ndm_io import NDMFileFormats, NdmIo

    tmp = pathlib.Path(tempfile.gettempdir())
    ndm = NdmIo().from_path(str(kvn_path))
    return {
        "parse_cdm_kvn": lambda: NdmIo().from_path(str(kvn_path)),
        "parse_cdm_xml": lambda: NdmIo().from_path(str(xml_path)),
        "to_kvn_string": lambda: NdmIo().to_file(ndm, NDMFileFormats.KVN, str(tmp / "veldrian_cdm_peer.kvn")),
        "to_xml_string": lambda: NdmIo().to_file(ndm, NDMFileFormats.XML, str(tmp / "veldrian_cdm_peer.xml")),
    }


def main():
    from veldrian import _veldrian as vd

    root = FIXTURES_DIR
    kvn_path, xml_path = root / FIXTURE_KVN, root / FIXTURE_XML
    kvn_text, xml_text = kvn_path.read_text(), xml_path.read_text()
    cdm = vd.parse_cdm_kvn(kvn_text)
    two = cdm.object2
    lower = np.concatenate([two.covariance_rtn, two.velocity_covariance_rtn])
    ours = {
        "parse_cdm_kvn": _per_call(lambda: vd.parse_cdm_kvn(kvn_text), LOOPS),
        "parse_cdm_xml": _per_call(lambda: vd.parse_cdm_xml(xml_text), LOOPS),
        "to_kvn_string": _per_call(cdm.to_kvn_string, LOOPS),
        "to_xml_string": _per_call(cdm.to_xml_string, LOOPS),
        "to_covariance_rtn": _per_call(two.to_covariance_rtn, LOOPS),
    }
    plain = {
        "parse_cdm_kvn": ("Python line split", _per_call(lambda: _line_split(kvn_text), LOOPS)),
        "parse_cdm_xml": ("ElementTree.fromstring", _per_call(lambda: ElementTree.fromstring(xml_text), LOOPS)),
        "to_covariance_rtn": ("NumPy expansion + eigvalsh", _per_call(_numpy_expansion(lower), LOOPS)),
    }
    try:
        peer = {name: _per_call(call, PEER_LOOPS) for name, call in _ccsds_ndm(kvn_path, xml_path).items()}
    except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
        print(f"  ccsds-ndm: skipped ({type(exc).__name__}: {exc})")
        peer = {}
    print("CDM, section 4 example message (per call)")
    for name, seconds in ours.items():
        line = f"{name:<18}{seconds * 1e6:>9.2f} us   (goal <= {GOALS_US[name]:.0f})"
        if name in plain:
            label, baseline = plain[name]
            line += f"   {label} {baseline * 1e6:.1f} us"
        if name in peer:
            line += f"   ccsds-ndm {peer[name] * 1e3:>7.2f} ms, ours {peer[name] / seconds:>8.0f}x"
        print(line)


if __name__ == "__main__":
    main()
