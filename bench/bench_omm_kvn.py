"""Per-call cost of the OMM keyword-value reader and writer.

The Space-Track example message (38 KVN lines, 12 user-defined parameters)
is read by ``parse_omm_kvn`` and written by ``Omm.to_kvn_string``. Beside
them: a Python line split into a dict with no checks at all (the floor of
any reader written in Python), and ccsds-ndm reading and writing the same
file. Goals: parse <= 5 us, to_kvn_string <= 3 us. Best of five runs each;
a peer that does not import or fails is reported as skipped. The fixture is
looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import pathlib
import tempfile

from timing import FIXTURES_DIR, best_of

FIXTURE = "ccsds/omm1_st.kvn"
REPEATS = 5
LOOPS = 5000
PEER_LOOPS = 20
GOALS_US = {"parse_omm_kvn": 5.0, "to_kvn_string": 3.0}


def _per_call(call, loops):
    def run():
        for _ in range(loops):
            call()

    return best_of(run, REPEATS) / loops


def _line_split(text):
    out = {}
    for line in text.splitlines():
        key, _, value = line.partition("=")
        out[key.strip()] = value.strip()
    return out


def _ccsds_ndm(kvn_path):
    from ccsds_ndm.ndm_io import NDMFileFormats, NdmIo

    out = pathlib.Path(tempfile.gettempdir()) / "veldrian_omm_peer.kvn"
    ndm = NdmIo().from_path(str(kvn_path))
    return {
        "parse_omm_kvn": lambda: NdmIo().from_path(str(kvn_path)),
        "to_kvn_string": lambda: NdmIo().to_file(ndm, NDMFileFormats.KVN, str(out)),
    }


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / FIXTURE
    text = path.read_text()
    omm = vd.parse_omm_kvn(text)
    ours = {
        "parse_omm_kvn": _per_call(lambda: vd.parse_omm_kvn(text), LOOPS),
        "to_kvn_string": _per_call(omm.to_kvn_string, LOOPS),
    }
    split = _per_call(lambda: _line_split(text), LOOPS)
    try:
        peer = {name: _per_call(call, PEER_LOOPS) for name, call in _ccsds_ndm(path).items()}
    except Exception as exc:  # noqa: BLE001 - a missing or failing peer is reported, not fatal
        print(f"  ccsds-ndm: skipped ({type(exc).__name__}: {exc})")
        peer = {}
    print("OMM KVN, Space-Track example message (per call)")
    for name, seconds in ours.items():
        line = f"{name:<15}{seconds * 1e6:>8.2f} us   (goal <= {GOALS_US[name]:.0f})"
        if name in peer:
            line += f"   ccsds-ndm {peer[name] * 1e3:>7.2f} ms, ours {peer[name] / seconds:>7.0f}x"
        print(line)
    print(f"{'python split':<15}{split * 1e6:>8.2f} us   (no checks), ours {split / ours['parse_omm_kvn']:.1f}x")


if __name__ == "__main__":
    main()
