"""Throughput of the OMM XML and GP CSV readers and the GP JSON and CSV writers.

The 30,000-record feed of ``bench_omm_json`` is read once and written as an
NDM combined XML document and as GP CSV. Each is read whole by
``parse_omm_xml_all`` / ``parse_omm_csv_array`` and by the routes the
``sgp4`` package offers (``omm.parse_xml`` / ``omm.parse_csv``) followed by
the typed conversion a caller needs (floats and ints of the numbers,
``datetime.fromisoformat`` of EPOCH). The list writers are timed against
``json.dumps`` and ``csv.DictWriter`` of the same records as dictionaries.
Per message, ``to_xml_string`` and ``parse_omm_xml`` are timed on one record.
Goals: XML >= 6x and CSV >= 4x the sgp4 routes, JSON writer >= 4x
``json.dumps``, CSV writer >= 5x ``csv.DictWriter``, ``to_xml_string`` <= 5 us
and ``parse_omm_xml`` <= 15 us per message. Best of five runs each.
"""

import csv
import io
import json
import time
from datetime import datetime

from bench_omm_json import RECORDS, _feed
from timing import size

REPEATS = size(5, 1)
INTS = {"EPHEMERIS_TYPE", "NORAD_CAT_ID", "ELEMENT_SET_NO", "REV_AT_EPOCH"}
TEXTS = {"OBJECT_NAME", "OBJECT_ID", "CLASSIFICATION_TYPE", "CENTER_NAME", "REF_FRAME", "TIME_SYSTEM",
         "MEAN_ELEMENT_THEORY", "CCSDS_OMM_VERS", "CREATION_DATE", "ORIGINATOR"}


def _best(f, repeats=REPEATS):
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        f()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def _typed(fields):
    out = {}
    for key, value in fields.items():
        if value is None or value == "" or key in TEXTS:
            out[key] = value
        elif key == "EPOCH":
            out[key] = datetime.fromisoformat(value)
        elif key in INTS:
            out[key] = int(value)
        else:
            out[key] = float(value)
    return out


def _xml_document(omms):
    bodies = []
    for m in omms:
        lines = m.to_xml_string().split("\n")
        bodies.append("\n".join(lines[2:-2]))
    return '<?xml version="1.0" encoding="UTF-8"?>\n<ndm>\n' + "\n".join(bodies) + "\n</ndm>\n"


def _row(name, ours, peer, goal):
    print(f"{name:<34}{ours * 1e3:>10.1f}{peer * 1e3:>10.1f}{peer / ours:>8.1f}  (goal >= {goal:.0f}x)")


def main():
    from veldrian import _veldrian as vd

    try:
        from sgp4 import omm as sgp4_omm
    except ImportError:
        sgp4_omm = None
    omms = vd.parse_omm_json_array(_feed(None)).omms
    dicts = json.loads(vd.encode_omm_json_array(omms))
    xml_text = _xml_document(omms)
    csv_text = vd.encode_omm_csv(omms)
    if len(vd.parse_omm_xml_all(xml_text)) != RECORDS or len(vd.parse_omm_csv_array(csv_text)) != RECORDS:
        raise RuntimeError("a feed did not read back whole")
    print(f"OMM codecs, {RECORDS} records: XML {len(xml_text.encode()) / 1e6:.1f} MB, "
          f"CSV {len(csv_text.encode()) / 1e6:.1f} MB")
    print(f"{'':<34}{'ours ms':>10}{'peer ms':>10}{'ratio':>8}")

    if sgp4_omm is not None:
        xml_bytes = xml_text.encode()
        peer = _best(lambda: [_typed(f) for f in sgp4_omm.parse_xml(io.BytesIO(xml_bytes))], 3)
        _row("parse_omm_xml_all vs sgp4", _best(lambda: vd.parse_omm_xml_all(xml_text)), peer, 6)
        peer = _best(lambda: [_typed(f) for f in sgp4_omm.parse_csv(io.StringIO(csv_text))], 3)
        _row("parse_omm_csv_array vs sgp4", _best(lambda: vd.parse_omm_csv_array(csv_text)), peer, 4)
    else:
        print("sgp4 not installed: reader comparisons skipped")

    peer = _best(lambda: json.dumps(dicts, separators=(",", ":")))
    _row("encode_omm_json_array vs dumps", _best(lambda: vd.encode_omm_json_array(omms)), peer, 4)

    def dict_writer():
        out = io.StringIO()
        writer = csv.DictWriter(out, fieldnames=list(dicts[0]), lineterminator="\n")
        writer.writeheader()
        writer.writerows(dicts)
        return out.getvalue()

    peer = _best(dict_writer)
    _row("encode_omm_csv vs DictWriter", _best(lambda: vd.encode_omm_csv(omms)), peer, 5)

    one = omms[0]
    one_xml = one.to_xml_string()
    loops = 20_000
    write_us = _best(lambda: [one.to_xml_string() for _ in range(loops)]) / loops * 1e6
    read_us = _best(lambda: [vd.parse_omm_xml(one_xml) for _ in range(loops)]) / loops * 1e6
    print(f"per message: to_xml_string {write_us:.2f} us (goal <= 5), parse_omm_xml {read_us:.2f} us (goal <= 15)")


if __name__ == "__main__":
    main()
