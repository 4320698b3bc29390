"""Whole-output digests of the text readers over every sample file of their format.

Each reader's output (every property reachable from the product, plus the
queries that read derived tables) is serialised with floats in hex and hashed;
the digests in reader_digests.json were taken from the readers before they
were reworked for speed, so any change of a value, text, refusal or order
shows here. Regenerate only for a deliberate change of output:
``python3 tests/python/test_reader_outputs.py > tests/python/reader_digests.json``
with the build's stage on PYTHONPATH.
"""

import enum
import functools
import gzip
import hashlib
import json
import pathlib
import random
import re

import numpy as np
import pytest
from helpers import FIXTURES

DIGESTS = pathlib.Path(__file__).with_name("reader_digests.json")


@functools.cache
def _properties(kind):
    return [name for name in dir(kind) if not name.startswith("_") and isinstance(getattr(kind, name, None), property)]


def _dump(obj, out, depth=0, seen=()):
    if obj is None or isinstance(obj, (bool, int, str)):
        out.append(repr(obj))
    elif isinstance(obj, float):
        out.append(obj.hex())
    elif isinstance(obj, bytes):
        out.append(obj.hex())
    elif isinstance(obj, np.ndarray):
        out.append(f"nd{obj.dtype}{obj.shape}{hashlib.sha256(np.ascontiguousarray(obj).tobytes()).hexdigest()}")
    elif isinstance(obj, (list, tuple)):
        out.append(f"[{len(obj)}")
        for item in obj:
            _dump(item, out, depth + 1, seen)
        out.append("]")
    elif isinstance(obj, dict):
        out.append(f"{{{len(obj)}")
        for key, value in obj.items():
            _dump(key, out, depth + 1, seen)
            _dump(value, out, depth + 1, seen)
        out.append("}")
    elif depth > 8 or id(obj) in seen:
        out.append("...")
    else:
        kind = type(obj)
        # A class without its own repr shows only an address.
        out.append(f"{kind.__name__}({re.sub(' at 0x[0-9a-f]+', '', repr(obj))}")
        if not (isinstance(obj, enum.Enum) or hasattr(kind, "__members__")):
            for name in _properties(kind):
                out.append(name + "=")
                _call(lambda: getattr(obj, name), out, depth + 1, seen + (id(obj),))
        out.append(")")


def _call(produce, out, depth=0, seen=()):
    """The value `produce` returns, or the refusal it raises, with its detail."""
    try:
        value = produce()
    except Exception as exc:  # noqa: BLE001 - the refusal is part of the output
        out.append(f"!{type(exc).__name__}:{exc}")
        _dump(getattr(exc, "detail", None), out, depth, seen)
        return None
    _dump(value, out, depth, seen)
    return value


def _text(path):
    data = path.read_bytes()
    return gzip.decompress(data) if path.suffix == ".gz" else data


def _antex(vd, data, out):
    product = _call(lambda: vd.load_antex(data), out)
    if product is None:
        return
    _call(product.to_antex_string, out)
    for antenna_id in product.antenna_ids:
        _call(lambda: product.antenna(antenna_id), out)
    for block in product.antenna_blocks:
        for code in block.frequencies:
            for zenith in (0.0, 3.7, 17.5, 45.0, 90.0, 95.0):
                for azimuth in (None, 0.0, 33.3, 359.9):
                    _call(lambda: block.pcv(code, zenith, azimuth), out)


def _clock(vd, data, out):
    product = _call(lambda: vd.load_rinex_clock(data), out)
    _call(lambda: vd.load_rinex_clock_lossy(data), out)
    if product is not None:
        _call(product.to_rinex_string, out)


def _sp3(vd, data, out):
    product = _call(lambda: vd.load_sp3(data), out)
    if product is None:
        return
    _call(product.to_sp3_string, out)
    _call(product.precise_ephemeris_samples, out)
    _call(product.precise_ephemeris_accuracy_samples, out)


def _blq(vd, data, out):
    _call(lambda: vd.parse_ocean_loading_blq_blocks(data.decode("utf-8", "replace")), out)


def _bias(vd, data, out):
    _call(lambda: vd.parse_bias_sinex(data), out)
    _call(lambda: vd.parse_bias_sinex_lossy(data), out)


def _dcb(vd, data, out):
    options = vd.CodeDcbOptions("P1", "C1", 2016, 2)
    _call(lambda: vd.parse_code_dcb(data, options), out)
    _call(lambda: vd.parse_code_dcb_lossy(data, options), out)


def _gp_json(vd, data, out):
    text = data.decode("utf-8")
    _call(lambda: vd.parse_omm_json_array(text), out)
    _call(lambda: vd.parse_omm_json_array(text).omms, out)
    _call(lambda: vd.parse_omm_json(text), out)


def _gp_feeds():
    """GP JSON arrays with the number forms a feed carries: integers, fractions, exponents, signs,
    numbers given as strings, nulls and values out of range."""
    rng = random.Random(65)
    numbers = [0, -0.0, 1, 15.5, 1e-5, -1.5e-3, 2.5E+2, "1.25", " 3", "8.4553e-5", None, True, 1e400,
               12345678901234567890, 0.1, -7, "", "nan", 180.0, 1e-320]
    fields = ["MEAN_MOTION", "ECCENTRICITY", "INCLINATION", "RA_OF_ASC_NODE", "ARG_OF_PERICENTER",
              "MEAN_ANOMALY", "BSTAR", "MEAN_MOTION_DOT", "MEAN_MOTION_DDOT", "NORAD_CAT_ID", "ELEMENT_SET_NO",
              "REV_AT_EPOCH", "EPHEMERIS_TYPE"]
    base = {"OBJECT_NAME": "VANGUARD 1", "OBJECT_ID": "1958-002B", "EPOCH": "2020-10-13T04:12:14.453472",
            "MEAN_MOTION": 10.84869164, "ECCENTRICITY": 0.1845686, "INCLINATION": 34.2442,
            "RA_OF_ASC_NODE": 50.8085, "ARG_OF_PERICENTER": 74.8742, "MEAN_ANOMALY": 306.9806,
            "EPHEMERIS_TYPE": 0, "CLASSIFICATION_TYPE": "U", "NORAD_CAT_ID": 5, "ELEMENT_SET_NO": 999,
            "REV_AT_EPOCH": 26115, "BSTAR": -1.3e-5, "MEAN_MOTION_DOT": -1.1e-7, "MEAN_MOTION_DDOT": 0}
    feeds = {}
    for n in range(40):
        record = dict(base)
        record[rng.choice(fields)] = rng.choice(numbers)
        feeds[f"gp-{n}"] = json.dumps([record], indent=rng.choice([None, 2])).encode()
    rows = []
    for n in range(300):
        record = dict(base)
        for field in fields:
            record[field] = round(rng.uniform(0.0, 20.0), rng.randint(0, 12)) if field not in (
                "NORAD_CAT_ID", "ELEMENT_SET_NO", "REV_AT_EPOCH", "EPHEMERIS_TYPE") else rng.randint(0, 9999)
        record["NORAD_CAT_ID"] = n + 1
        rows.append(record)
    feeds["gp-feed"] = json.dumps(rows).encode()
    return feeds


def _fixture_files(folder, pattern="*"):
    return {f"{folder}/{p.name}": p for p in sorted((FIXTURES / folder).glob(pattern)) if p.is_file()}


# Every sample file of each folder (matching the pattern), with its reader.
READERS = [("antex", "*", _antex), ("clock", "*", _clock), ("sp3", "*", _sp3), ("blq", "*", _blq),
           ("bias-sinex", "*", _bias), ("dcb", "*", _dcb), ("ccsds", "*.json", _gp_json)]


def _cases():
    cases = {}
    for folder, pattern, read in READERS:
        for name, path in _fixture_files(folder, pattern).items():
            cases[name] = (read, path)
    for name, data in _gp_feeds().items():
        cases[name] = (_gp_json, data)
    return cases


def _digest(vd, case):
    read, source = _cases()[case]
    data = source if isinstance(source, bytes) else _text(source)
    out = []
    read(vd, data, out)
    return hashlib.sha256("\n".join(out).encode()).hexdigest()


@pytest.mark.parametrize("case", sorted(_cases()))
def test_reader_output_is_unchanged(vd, case):
    assert _digest(vd, case) == json.loads(DIGESTS.read_text()).get(case)


if __name__ == "__main__":
    from veldrian import _veldrian

    print(json.dumps({case: _digest(_veldrian, case) for case in sorted(_cases())}, indent=1))
