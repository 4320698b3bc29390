"""Per-call cost of the OPM readers, writers and hash.

The published example message (EUTELSAT W4, 51 KVN lines) is read by
``parse_opm_kvn`` and ``parse_opm_xml`` (the XML our writer produces),
written by ``to_kvn_string`` and ``to_xml_string`` and hashed; ccsds-ndm in
the same run reads the KVN, reads its own XML output and writes both forms.
A message with 100,000 repeated USER_DEFINED lines is read too, to show
that repeats cost linear time. Goals: parse KVN <= 15 us, parse XML <= 30 us,
to_kvn_string <= 8 us, to_xml_string <= 10 us, hash <= 2 us. Best of five
runs each; a peer that does not import or fails is reported as skipped.
The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import tempfile

from timing import FIXTURES_DIR, best_of

FIXTURE = "ccsds/502x0b2c1e2_fig3_2_opm.kvn"
REPEATS = 5
LOOPS = 2000
PEER_LOOPS = 20
GOALS_US = {"parse_opm_kvn": 15.0, "parse_opm_xml": 30.0, "to_kvn_string": 8.0, "to_xml_string": 10.0,
            "hash": 2.0}


def _per_call(call, loops):
    def run():
        for _ in range(loops):
            call()

    return best_of(run, REPEATS) / loops


def _ccsds_ndm(kvn_path):
    from ccsds_ndm.ndm_io import NDMFileFormats, NdmIo

    tmp = pathlib.Path(tempfile.gettempdir())
    ndm = NdmIo().from_path(str(kvn_path))
    xml_out = tmp / "veldrian_opm_peer.xml"
    NdmIo().to_file(ndm, NDMFileFormats.XML, str(xml_out))
    return {
        "parse_opm_kvn": lambda: NdmIo().from_path(str(kvn_path)),
        "parse_opm_xml": lambda: NdmIo().from_path(str(xml_out)),
        "to_kvn_string": lambda: NdmIo().to_file(ndm, NDMFileFormats.KVN, str(tmp / "veldrian_opm_peer.kvn")),
        "to_xml_string": lambda: NdmIo().to_file(ndm, NDMFileFormats.XML, str(xml_out)),
    }


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / FIXTURE
    kvn_text = path.read_text()
    opm = vd.parse_opm_kvn(kvn_text)
    xml_text = opm.to_xml_string()
    ours = {
        "parse_opm_kvn": _per_call(lambda: vd.parse_opm_kvn(kvn_text), LOOPS),
        "parse_opm_xml": _per_call(lambda: vd.parse_opm_xml(xml_text), LOOPS),
        "to_kvn_string": _per_call(opm.to_kvn_string, LOOPS),
        "to_xml_string": _per_call(opm.to_xml_string, LOOPS),
        "hash": _per_call(lambda: hash(opm), LOOPS),
    }
    try:
        peer = {name: _per_call(call, PEER_LOOPS) for name, call in _ccsds_ndm(path).items()}
    except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
        print(f"  ccsds-ndm: skipped ({type(exc).__name__}: {exc})")
        peer = {}
    print("OPM, published example message (per call)")
    for name, seconds in ours.items():
        line = f"{name:<15}{seconds * 1e6:>9.2f} us   (goal <= {GOALS_US[name]:.0f})"
        if name in peer:
            line += f"   ccsds-ndm {peer[name] * 1e3:>7.2f} ms, ours {peer[name] / seconds:>8.0f}x"
        print(line)

    repeats = kvn_text + "\nUSER_DEFINED_A = 1" * 100_000
    many = best_of(lambda: vd.parse_opm_kvn(repeats), 3)
    half = best_of(lambda: vd.parse_opm_kvn(kvn_text + "\nUSER_DEFINED_A = 1" * 50_000), 3)
    print(f"100,000 USER_DEFINED lines {many * 1e3:>7.1f} ms (50,000: {half * 1e3:.1f} ms; linear ~ 2x)")


if __name__ == "__main__":
    main()
