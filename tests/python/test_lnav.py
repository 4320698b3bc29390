"""GPS LNAV subframes 1-3 from Python: encoding with parity, decoding back,
the word tools and every refusal."""

import numpy as np
import pytest

PARAMS = {
    "week_number": 520, "l2_code": 1, "l2_p_data_flag": 0, "ura_index": 2, "sv_health": 0, "iodc": 297,
    "tgd": -1.0710209608078e-08, "toc": 7208, "af0": 2.5 * 2.0**-31, "af1": -3.069544618484e-12, "af2": 0.0,
    "iode": 41, "crs": 10.01, "delta_n": 4.150530029093e-09 / np.pi, "m0": 0.8278257, "cuc": -6.720423698425e-06,
    "eccentricity": 8.921553497203e-03, "cus": 6.552785634995e-06, "sqrt_a": 5153.658721924, "toe": 424800,
    "fit_interval_flag": 0, "aodo": 27, "cic": -1.285225152969e-07, "omega0": -0.98860, "cis": -1.434236764908e-07,
    "i0": 0.3107, "crc": 261.53125, "omega": 0.22638, "omega_dot": -2.48e-09, "idot": -5.07e-11,
}


def encode(vd, tow=100, **changes):
    return vd.lnav_encode({**PARAMS, **changes}, tow=tow)


def test_constants_and_field_list(vd):
    assert (vd.lnav_word_length(), vd.lnav_subframe_length(), vd.lnav_preamble()) == (30, 300, 139)
    fields = vd.lnav_param_fields()
    assert fields[:3] == ["week_number", "l2_code", "l2_p_data_flag"] and fields[-1] == "idot"
    assert len(fields) == 30 and set(fields) == set(PARAMS)
    fields.clear()
    assert len(vd.lnav_param_fields()) == 30
    assert vd.lnav_decode.__text_signature__ == "(sf1, sf2, sf3)"


def test_round_trip_returns_quantised_values(vd):
    sfs = encode(vd)
    assert isinstance(sfs, tuple) and [type(s) for s in sfs] == [bytes] * 3
    assert all(len(s) == 300 and set(s) <= {0, 1} for s in sfs)
    d = vd.lnav_decode(*sfs)
    assert d.crs == 10.0  # 320 LSBs of 2^-5
    assert d.toc == 7216  # 450.5 rounds away from zero to 451
    assert d.af0 == 3 * 2.0**-31
    for name in ("week_number", "l2_code", "ura_index", "sv_health", "iodc", "iode", "toe", "fit_interval_flag", "aodo"):
        assert getattr(d, name) == PARAMS[name], name
    scaled = {"tgd": 2.0**-31, "af1": 2.0**-43, "m0": 2.0**-31, "eccentricity": 2.0**-33, "sqrt_a": 2.0**-19,
              "cic": 2.0**-29, "omega0": 2.0**-31, "i0": 2.0**-31, "crc": 2.0**-5, "omega": 2.0**-31,
              "omega_dot": 2.0**-43, "idot": 2.0**-43, "cuc": 2.0**-29, "cus": 2.0**-29, "delta_n": 2.0**-43}
    for name, lsb in scaled.items():
        assert getattr(d, name) == pytest.approx(PARAMS[name], abs=lsb / 2 * 1.000001), name
    positional = np.format_float_positional
    assert repr(d) == (f"LnavDecoded(week_number=520, iode=41, toe=424800, sqrt_a={positional(d.sqrt_a)}, "
                       f"eccentricity={positional(d.eccentricity)})")
    assert d.af0 == -vd.lnav_decode(*encode(vd, af0=-2.5 * 2.0**-31)).af0


def test_subframe_structure(vd):
    sfs = encode(vd, tow=131071)
    for k, sf in enumerate(sfs, start=1):
        assert list(sf[:8]) == [1, 0, 0, 0, 1, 0, 1, 1]
        assert sf[58:60] == b"\x00\x00" and sf[298:300] == b"\x00\x00"
        d29 = d30 = 0
        for w in range(10):
            word = sf[30 * w : 30 * w + 30]
            assert vd.lnav_parity_valid(word, d29, d30), (k, w)
            d29, d30 = word[28], word[29]
        assert vd.lnav_tow(sf) == 131071 and vd.lnav_subframe_id(sf) == k
        assert vd.lnav_tow(sf[30:60]) == 131071 and vd.lnav_subframe_id(list(sf[30:60])) == k


@pytest.mark.parametrize(
    "changes, message",
    [
        (dict(tow=131072), "lnav field tow out of range: 131072"),
        (dict(week_number=1024), "lnav field week_number out of range: 1024"),
        (dict(week_number=5.0), "lnav field week_number out of range: 5"),
        (dict(toc=1048568), "lnav field toc out of range: 1048568"),
        (dict(af0=2097152 * 2.0**-31), "lnav field af0 out of range: 0.0009765625"),
        (dict(eccentricity=-0.1), "lnav field eccentricity out of range: -0.1"),
        (dict(sqrt_a=float("nan")), "lnav field sqrt_a out of range: NaN"),
        (dict(m0=float("inf")), "lnav field m0 out of range: inf"),
        (dict(tow=131072, week_number=1024), "lnav field tow out of range: 131072"),
        (dict(af2=1.0, af0=1.0), "lnav field af2 out of range: 1"),
        (dict(aodo=32, cic=1.0), "lnav field aodo out of range: 32"),
    ],
)
def test_encode_refusals_name_the_first_bad_field(vd, changes, message):
    tow = changes.pop("tow", 100)
    with pytest.raises(ValueError) as info:
        encode(vd, tow=tow, **changes)
    assert str(info.value) == message


def test_range_edges_accepted(vd):
    d = vd.lnav_decode(*encode(vd, tow=131071, week_number=1023, toc=1048560, af0=-2097152 * 2.0**-31))
    assert (d.week_number, d.toc, d.af0) == (1023, 1048560, -2097152 * 2.0**-31)


def test_decode_refusals(vd):
    sf1, sf2, sf3 = encode(vd)
    with pytest.raises(ValueError, match="^lnav subframe 1 is not exactly 300 bits$"):
        vd.lnav_decode(sf1[:299], sf2, sf3[:10])
    bad = bytearray(sf2)
    bad[4 * 30 + 7] ^= 1
    with pytest.raises(ValueError, match="^lnav parity failed at subframe 2, word 5$"):
        vd.lnav_decode(sf1, bytes(bad), sf3)
    with pytest.raises(TypeError, match="sf2"):
        vd.lnav_decode(sf1, "0" * 300, sf3)
    with pytest.raises(OverflowError):
        vd.lnav_decode(sf1, [256] * 300, sf3)


def test_parity_tools(vd):
    assert vd.lnav_parity([0] * 24, 0, 0) == bytes(6)
    with pytest.raises(ValueError, match="^lnav parity source word has 23 bits, expected 24$"):
        vd.lnav_parity([0] * 23, 0, 0)
    assert vd.lnav_parity_valid([0] * 29, 0, 0) is False
    assert vd.lnav_tow([0] * 29) is None and vd.lnav_subframe_id([0] * 301) is None
    # The parity of a word with D30* set complements its data first.
    word = bytes([1] * 24) + vd.lnav_parity([0] * 24, 0, 1)
    assert vd.lnav_parity_valid(word, 0, 1)


def test_encode_argument_handling(vd):
    with pytest.raises(TypeError):
        vd.lnav_encode(PARAMS, 100)
    with pytest.raises(TypeError):
        vd.lnav_encode(PARAMS)
    with pytest.raises(TypeError, match="params"):
        vd.lnav_encode(list(PARAMS.items()), tow=1)
    missing = {k: v for k, v in PARAMS.items() if k != "tgd"}
    missing["week_number"] = 5000
    with pytest.raises(KeyError, match='missing LNAV parameter "tgd"'):
        vd.lnav_encode(missing, tow=1)
    with pytest.raises(TypeError, match="^LNAV parameter values must be int or float$"):
        vd.lnav_encode({**PARAMS, "iode": np.int64(41)}, tow=1)
    with pytest.raises(TypeError, match="^LNAV parameter values must be int or float$"):
        vd.lnav_encode({**PARAMS, "crs": "1"}, tow=1)
    with pytest.raises(OverflowError):
        vd.lnav_encode({**PARAMS, "iode": 2**64}, tow=1)
    d = vd.lnav_decode(*vd.lnav_encode({**PARAMS, "crs": np.float64(10.01), "l2_p_data_flag": True}, tow=1))
    assert d.crs == 10.0

    class Defaults(dict):
        def __missing__(self, key):
            return 0

    with pytest.raises(KeyError):
        vd.lnav_encode(Defaults(), tow=1)
    with pytest.raises(TypeError, match="No constructor defined for LnavDecoded"):
        vd.LnavDecoded()
