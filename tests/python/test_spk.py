import math
import struct

import numpy as np
import pytest

from spk_synthetic import (
    RECORD,
    Segment,
    big_endian_twin,
    build_kernel,
    constant_type2,
    set_summary_word,
    type2_words,
    type21_words,
)

AU_KM = 149597870.7
ET_2015_03_01 = (2457082.5 - 2451545.0) * 86400.0


@pytest.fixture(scope="module")
def de430_bytes(fixtures_dir):
    return (fixtures_dir / "spk" / "de430-2015-03-02.bsp").read_bytes()


@pytest.fixture(scope="module")
def de430(vd, de430_bytes):
    return vd.load_spk(de430_bytes)


@pytest.fixture(scope="module")
def jup310(vd, fixtures_dir):
    return vd.load_spk(fixtures_dir / "spk" / "jup310-2015-03-02.bsp")


def parse_error(vd, data):
    with pytest.raises(vd.SpkParseError) as info:
        vd.load_spk(data)
    return info.value


# ---- the real kernels ----


def test_de430_segment_table(de430):
    segments = de430.segments
    assert de430.internal_name == "NIO2SPK"
    assert [(s.target, s.center) for s in segments] == [
        (1, 0), (2, 0), (3, 0), (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0), (10, 0),
        (301, 3), (399, 3), (199, 1), (299, 2),
    ]
    assert {(s.frame, s.data_type) for s in segments} == {(1, 2)}
    first = segments[0]
    assert (first.start_address, first.end_address) == (641, 688)
    assert (first.start_et, first.stop_et) == (478267200.0, 478958400.0)
    assert first.name == "XE-0430LE-0430"
    assert segments[0] is not de430.segments[0]


def test_de430_matches_the_published_test_point(vd, de430, fixtures_dir):
    row = next(line for line in (fixtures_dir / "spk" / "testpo.430").read_text().splitlines()
               if line.startswith("430  2015.03.01") and line.split()[3:6] == ["3", "1", "1"])
    expected_au = float(row.split()[6])
    state = de430.state(399, 1, ET_2015_03_01)
    assert state.position_km[0] / AU_KM == pytest.approx(expected_au, abs=1e-12)
    assert (state.target, state.center, state.frame) == (399, 1, 1)


def test_planet_centre_wrt_its_barycentre_is_zero(de430):
    state = de430.state(199, 1, ET_2015_03_01)
    assert state.position_km.tolist() == [0.0, 0.0, 0.0]
    assert state.velocity_km_s.tolist() == [0.0, 0.0, 0.0]


def test_jupiter_satellite_type3_state(jup310):
    state = jup310.state(501, 5, 478600000.0)
    assert state.position_km.tolist() == pytest.approx(
        [240169.0255201766, 312843.2608003403, 153142.1948833087], abs=1e-8)
    assert state.velocity_km_s.tolist() == pytest.approx(
        [-14.196385217449588, 8.980308592249425, 4.042450662349816], abs=1e-12)


def test_later_kernel_wins(vd, de430, jup310):
    et = 478600000.0
    both = vd.SpkKernels([de430, jup310])
    earth = both.state(399, 0, et).position_km
    assert earth.tolist() == jup310.state(399, 0, et).position_km.tolist()
    assert 1e-7 < np.linalg.norm(earth - de430.state(399, 0, et).position_km) < 1e-5
    reversed_order = vd.SpkKernels([jup310, de430])
    assert reversed_order.state(399, 0, et).position_km.tolist() == de430.state(399, 0, et).position_km.tolist()
    # Io needs Jupiter's barycentre, which both hold: the set joins them.
    io = both.state(501, 399, et)
    assert io.position_km.tolist() == pytest.approx(
        (jup310.state(501, 0, et).position_km - both.state(399, 0, et).position_km).tolist(), abs=1e-6)


def test_big_endian_twin_gives_identical_states(vd, de430, de430_bytes):
    twin = vd.load_spk(big_endian_twin(de430_bytes))
    assert [repr(s) for s in twin.segments] == [repr(s) for s in de430.segments]
    for target, center in [(399, 0), (301, 399), (5, 10), (299, 2)]:
        a = de430.state(target, center, ET_2015_03_01)
        b = twin.state(target, center, ET_2015_03_01)
        assert repr(a) == repr(b)


@pytest.mark.parametrize("length, kind, context, needed", [
    (0, "Truncated", "DAF file record", 1024),
    (1023, "Truncated", "DAF file record", 1024),
    (4095, "Truncated", "summary record", 4096),
    (5119, "Truncated", "name record", 5120),
])
def test_cut_kernel_is_refused(vd, de430_bytes, length, kind, context, needed):
    error = parse_error(vd, de430_bytes[:length])
    assert error.detail == {"family": "spk", "context": context, "needed": needed, "actual": length, "kind": kind}
    assert str(error) == f"truncated SPK/DAF input while reading {context}: need {needed} bytes, have {length}"


def test_kernel_cut_inside_the_last_segment_loads_and_fails_there(vd, de430_bytes):
    kernel = vd.load_spk(de430_bytes[:9375])
    assert kernel.state(399, 0, ET_2015_03_01).frame == 1
    with pytest.raises(vd.SolveError) as info:
        kernel.state(299, 2, ET_2015_03_01)
    assert info.value.detail == {"family": "spk", "context": "type-2 N", "needed": 9376, "actual": 9375,
                                 "kind": "Truncated"}


# ---- the container ----


def one_segment(**kwargs):
    return build_kernel([Segment(10, 0, constant_type2([1.0, 2.0, 3.0]))], **kwargs)


@pytest.mark.parametrize("kwargs, detail", [
    ({"id_word": b"DAF/PCK "}, {"kind": "UnsupportedDafId", "id_word": "DAF/PCK"}),
    ({"id_word": b"NAIF/DAF"}, {"kind": "UnsupportedDafId", "id_word": "NAIF/DAF"}),
    ({"binary_format": b"VAX-GFLT"}, {"kind": "UnsupportedBinaryFormat", "binary_format": "VAX-GFLT"}),
    ({"binary_format": b"LTL-IEE"}, {"kind": "UnsupportedBinaryFormat", "binary_format": "LTL-IEE"}),
    ({"nd": 3}, {"kind": "UnsupportedSummaryShape", "nd": 3, "ni": 6}),
    ({"ni": 5}, {"kind": "UnsupportedSummaryShape", "nd": 2, "ni": 5}),
    ({"fward": -1}, {"kind": "InvalidField", "field": "FWARD", "value": -1}),
    ({"bward": -2}, {"kind": "InvalidField", "field": "BWARD", "value": -2}),
    ({"fward": -1, "nd": 3}, {"kind": "InvalidField", "field": "FWARD", "value": -1}),
    ({"fward": 2147483647}, {"kind": "InvalidField", "field": "FWARD", "value": 2147483647}),
    ({"next_record": 2.0}, {"kind": "InvalidField", "field": "summary record chain", "value": 2}),
    ({"next_record": 2.5}, {"kind": "InvalidField", "field": "next summary record", "value": 0}),
    ({"next_record": 2147483648.0}, {"kind": "InvalidField", "field": "next summary record", "value": 0}),
    ({"next_record": float("nan")}, {"kind": "InvalidField", "field": "next summary record", "value": 0}),
    ({"next_record": 2147483647.0}, {"kind": "InvalidField", "field": "next summary record", "value": 2147483647}),
    ({"next_record": -3.0}, {"kind": "InvalidField", "field": "summary record", "value": -3}),
    ({"next_record": 9.0}, {"kind": "Truncated", "context": "summary record", "needed": 9216}),
    ({"nsum": -1}, {"kind": "InvalidField", "field": "summary count", "value": -1}),
    ({"nsum": 26}, {"kind": "Truncated", "context": "summary record entries", "needed": 1024 + 24 + 40 * 26,
                    "actual": 2048}),
])
def test_container_faults(vd, kwargs, detail):
    error = parse_error(vd, one_segment(**kwargs))
    assert error.detail["family"] == "spk"
    assert {k: v for k, v in error.detail.items() if k in detail} == detail
    assert list(error.detail)[-1] == "kind"


def test_container_fault_messages(vd):
    assert str(parse_error(vd, one_segment(id_word=b'DAF/"X"'))) == \
        'unsupported DAF identification word "DAF/\\"X\\""'
    assert str(parse_error(vd, one_segment(nd=3))) == "unsupported SPK summary shape ND=3, NI=6"
    assert str(parse_error(vd, one_segment(fward=-1))) == "invalid SPK/DAF field FWARD: -1"


@pytest.mark.parametrize("id_word", [b"DAF/SPK\0", b"DAF/SPK ", b" DAF/SPK"])
def test_identification_word_padding_is_accepted(vd, id_word):
    assert len(vd.load_spk(one_segment(id_word=id_word)).segments) == 1


def test_no_summaries(vd):
    kernel = vd.load_spk(build_kernel([], fward=0)[:RECORD])
    assert kernel.segments == []
    assert repr(kernel) == 'Spk(internal_name="SYNTHETIC", segments=0)'


def test_full_summary_record_is_accepted(vd):
    segments = [Segment(100 + i, 0, constant_type2([float(i), 0.0, 0.0])) for i in range(25)]
    kernel = vd.load_spk(build_kernel(segments))
    assert [s.target for s in kernel.segments] == list(range(100, 125))
    assert kernel.state(124, 0, 0.0).position_km.tolist() == [24.0, 0.0, 0.0]


def test_summary_chain_runs_forward_through_empty_records(vd):
    # Record 2 holds no summaries and links to record 4, whose names are in record 5.
    base = build_kernel([Segment(10, 0, constant_type2([1.0, 2.0, 3.0]), name="SUN")], summary_records=2)
    data = bytearray(set_summary_word(base, 2, 0, 4.0))
    data[RECORD + 16:RECORD + 24] = struct.pack("<d", 0.0)
    data[3 * RECORD:3 * RECORD + 64] = bytes(data[RECORD:RECORD + 64])
    data[3 * RECORD:3 * RECORD + 24] = struct.pack("<3d", 0.0, 2.0, 1.0)
    data[4 * RECORD:4 * RECORD + 40] = b"SUN".ljust(40)
    kernel = vd.load_spk(bytes(data))
    assert [(s.name, s.target) for s in kernel.segments] == [("SUN", 10)]
    # Ending the chain on the last record of the file leaves its names missing.
    error = parse_error(vd, bytes(data[:4 * RECORD]))
    assert (error.detail["context"], error.detail["needed"]) == ("name record", 5 * RECORD)


def test_names_are_trimmed_and_decoded(vd):
    segments = [Segment(10, 0, constant_type2([0.0] * 3), name="  MIXED name\t"),
                Segment(11, 0, constant_type2([0.0] * 3), name="x")]
    data = bytearray(build_kernel(segments, internal_name="ÿ"))
    data[2 * RECORD + 40:2 * RECORD + 44] = b"a\xffb\0"
    kernel = vd.load_spk(bytes(data))
    assert [s.name for s in kernel.segments] == ["MIXED name", "a\ufffdb"]
    assert kernel.internal_name == "ÿ"


# ---- segment evaluation ----


def chebyshev_segment(coefficients, *, mid=100.0, radius=50.0, velocity=None, **kwargs):
    series = [coefficients] * 3 if velocity is None else [coefficients] * 3 + [velocity] * 3
    words = type2_words([(mid, radius, series)], init=mid - radius, intlen=2 * radius,
                        components=3 if velocity is None else 6)
    return Segment(599, 5, words, data_type=2 if velocity is None else 3, start_et=mid - radius,
                   stop_et=mid + radius, **kwargs)


@pytest.mark.parametrize("et", [50.0, 80.0, 100.0, 137.5, 150.0])
def test_type2_series_and_its_derivative(vd, et):
    c = [3.0, -2.0, 0.5, 0.25]
    kernel = vd.load_spk(build_kernel([chebyshev_segment(c)]))
    s = (et - 100.0) / 50.0
    value = c[0] + c[1] * s + c[2] * (2 * s * s - 1) + c[3] * (4 * s ** 3 - 3 * s)
    slope = (c[1] + 4 * c[2] * s + c[3] * (12 * s * s - 3)) / 50.0
    state = kernel.state(599, 5, et)
    assert state.position_km.tolist() == pytest.approx([value] * 3, abs=1e-14)
    assert state.velocity_km_s.tolist() == pytest.approx([slope] * 3, abs=1e-14)


def test_type3_takes_velocity_from_its_own_series(vd):
    kernel = vd.load_spk(build_kernel([chebyshev_segment([1.0, 2.0], velocity=[7.0, 0.5])]))
    state = kernel.state(599, 5, 125.0)
    assert state.position_km.tolist() == [2.0, 2.0, 2.0]
    assert state.velocity_km_s.tolist() == [7.25, 7.25, 7.25]


def test_type2_single_coefficient_is_constant(vd):
    kernel = vd.load_spk(build_kernel([Segment(10, 0, constant_type2([-0.0, 5.0, 6.0]))]))
    state = kernel.state(10, 0, 12345.0)
    assert state.position_km.tolist() == [-0.0, 5.0, 6.0]
    assert math.copysign(1.0, state.position_km[0]) == -1.0
    assert state.velocity_km_s.tolist() == [0.0, 0.0, 0.0]


def constant_records(values, *, init=0.0, intlen=10.0):
    records = [(init + intlen * (k + 0.5), intlen / 2, [[v], [0.0], [0.0]]) for k, v in enumerate(values)]
    return type2_words(records, init=init, intlen=intlen)


@pytest.mark.parametrize("et, expected", [(0.0, 1.0), (9.999, 1.0), (10.0, 2.0), (20.0, 3.0), (30.0, 3.0),
                                          (35.0, 3.0)])
def test_type2_record_selection(vd, et, expected):
    segment = Segment(10, 0, constant_records([1.0, 2.0, 3.0]), start_et=0.0, stop_et=35.0)
    assert vd.load_spk(build_kernel([segment])).state(10, 0, et).position_km[0] == expected


def test_boundary_between_real_records_takes_the_later(vd, de430_bytes):
    # Spoil the radius of the Earth segment's first 4-day record: only an
    # epoch that selects that record can notice.
    earth = vd.load_spk(de430_bytes).segments[11]
    assert (earth.target, earth.center) == (399, 3)
    data = bytearray(de430_bytes)
    struct.pack_into("<d", data, earth.start_address * 8, -1.0)
    kernel = vd.load_spk(bytes(data))
    boundary = 478612800.0
    assert kernel.state(399, 3, boundary).frame == 1
    with pytest.raises(vd.SolveError) as info:
        kernel.state(399, 3, math.nextafter(boundary, -math.inf))
    assert info.value.detail["field"] == "type-2 record radius"


def layout_error(vd, segment, et=100.0, cls=None):
    kernel = vd.load_spk(build_kernel([segment]))
    with pytest.raises(cls or vd.SolveError) as info:
        kernel.state(segment.target, segment.center, et)
    return info.value


def with_words(words, **changes):
    words = list(words)
    for index, value in changes.items():
        words[int(index[1:])] = value
    return words


BASE = type2_words([(100.0, 50.0, [[1.0, 2.0]] * 3)], init=50.0, intlen=100.0)  # 8 data words + 4


@pytest.mark.parametrize("words, data_type, detail", [
    (with_words(BASE, w10=6.0), 2, {"kind": "InvalidSegmentLayout",
                                   "context": "type-2 RSIZE does not match three position components"}),
    (with_words(BASE, w10=11.0), 3, {"kind": "InvalidSegmentLayout",
                                    "context": "type-3 RSIZE does not match six state components"}),
    (with_words(BASE, w10=8.5), 2, {"kind": "InvalidDoubleField", "field": "type-2 RSIZE", "value": 8.5}),
    (with_words(BASE, w11=0.0), 2, {"kind": "InvalidSegmentLayout", "context": "type-2 segment has zero records"}),
    (with_words(BASE, w11=2.0), 2, {"kind": "InvalidSegmentLayout",
                                   "context": "type-2 records exceed segment address range"}),
    (with_words(BASE, w11=2.0 ** 63), 2, {"kind": "InvalidSegmentLayout",
                                         "context": "type-2 segment word count overflow"}),
    (with_words(BASE, w11=-1.0), 2, {"kind": "InvalidDoubleField", "field": "type-2 N", "value": -1.0}),
    (with_words(BASE, w9=0.0), 2, {"kind": "InvalidDoubleField", "field": "type-2 INTLEN", "value": 0.0}),
    (with_words(BASE, w8=math.inf), 2, {"kind": "InvalidDoubleField", "field": "type-2 INIT", "value": math.inf}),
    (with_words(BASE, w1=0.0), 2, {"kind": "InvalidDoubleField", "field": "type-2 record radius", "value": 0.0}),
    (with_words(BASE, w1=-5.0), 2, {"kind": "InvalidDoubleField", "field": "type-2 record radius", "value": -5.0}),
    (with_words(BASE, w8=250.0), 2, {"kind": "OutOfCoverage", "et": 100.0, "start_et": 250.0, "stop_et": 350.0}),
    (BASE, 5, {"kind": "UnsupportedStateSegmentType", "data_type": 5}),
    (BASE[:3], 2, {"kind": "InvalidSegmentLayout", "context": "segment is shorter than the type-2 directory"}),
    (BASE[:3], 21, {"kind": "InvalidSegmentLayout", "context": "type-21 difference table dimension is out of range"}),
    (BASE[:1], 21, {"kind": "InvalidSegmentLayout", "context": "segment is shorter than the type-21 trailer"}),
])
def test_segment_layout_faults(vd, words, data_type, detail):
    segment = Segment(599, 5, words, data_type=data_type, start_et=0.0, stop_et=200.0)
    error = layout_error(vd, segment)
    assert {k: v for k, v in error.detail.items() if k in detail} == detail
    if "value" in detail:
        assert error.detail["value_bits_hex"] == struct.pack(">d", detail["value"]).hex()


def test_out_of_coverage_message_and_bits(vd):
    segment = Segment(599, 5, with_words(BASE, w8=250.0), start_et=0.0, stop_et=200.0)
    error = layout_error(vd, segment)
    assert str(error) == "ET 100 is outside SPK segment coverage [250, 350]"
    assert [k for k in error.detail] == ["family", "et", "et_bits_hex", "start_et", "start_et_bits_hex", "stop_et",
                                         "stop_et_bits_hex", "kind"]
    assert error.detail["et_bits_hex"] == "4059000000000000"


@pytest.mark.parametrize("start, end, detail", [
    (0, 12, {"kind": "InvalidField", "field": "segment start address", "value": 0}),
    (5, -1, {"kind": "InvalidField", "field": "segment end address", "value": -1}),
    (20, 12, {"kind": "InvalidSegmentLayout", "context": "segment end address precedes start address"}),
    (1000, 1011, {"kind": "Truncated", "context": "type-2 INIT", "needed": 1008 * 8}),
])
def test_segment_address_faults(vd, start, end, detail):
    data = bytearray(build_kernel([Segment(599, 5, BASE, start_et=0.0, stop_et=200.0)]))
    struct.pack_into("<2i", data, RECORD + 24 + 32, start, end)
    kernel = vd.load_spk(bytes(data))
    with pytest.raises(vd.SolveError) as info:
        kernel.state(599, 5, 100.0)
    assert {k: v for k, v in info.value.detail.items() if k in detail} == detail


# ---- type 21 ----


def mda_record(t0, *, p=(1.0, 2.0, 3.0), v=(0.5, -0.25, 0.0), d=((0.0,) * 3,) * 3, h=(0.0, 0.0, 0.0), kqmax1=1,
               kq=(0, 0, 0)):
    return {"t0": t0, "h": list(h), "p": list(p), "v": list(v), "d": [list(c) for c in d], "kqmax1": kqmax1,
            "kq": list(kq)}


def mda_segment(records, final_epochs, *, maxdim=3, start_et=-100.0, stop_et=100.0, words=None):
    words = words if words is not None else type21_words(records, final_epochs, maxdim=maxdim)
    return Segment(-10, 399, words, data_type=21, start_et=start_et, stop_et=stop_et)


def mda_state(vd, segment, et):
    return vd.load_spk(build_kernel([segment])).state(-10, 399, et)


@pytest.mark.parametrize("et", [-40.0, 0.0, 25.0])
def test_type21_without_differences_is_linear_motion(vd, et):
    state = mda_state(vd, mda_segment([mda_record(10.0)], [100.0]), et)
    dt = et - 10.0
    assert state.position_km.tolist() == [1.0 + 0.5 * dt, 2.0 - 0.25 * dt, 3.0]
    assert state.velocity_km_s.tolist() == [0.5, -0.25, 0.0]


@pytest.mark.parametrize("et", [-30.0, 5.0, 60.0])
def test_type21_differences_give_acceleration_and_jerk(vd, et):
    # Column x holds an acceleration of 0.2 and, through a step of 4 s, a
    # jerk of 0.03; y only the acceleration; z nothing (KQ 0).
    h1 = 4.0
    record = mda_record(0.0, d=((0.2, 0.03 * h1, 0.0), (0.2, 0.0, 0.0), (9.0, 9.0, 9.0)), h=(h1, 0.0, 0.0),
                        kqmax1=3, kq=(2, 1, 0))
    state = mda_state(vd, mda_segment([record], [100.0]), et)
    dt = et
    assert state.position_km.tolist() == pytest.approx(
        [1.0 + 0.5 * dt + 0.1 * dt ** 2 + 0.005 * dt ** 3, 2.0 - 0.25 * dt + 0.1 * dt ** 2, 3.0], rel=1e-14)
    assert state.velocity_km_s.tolist() == pytest.approx(
        [0.5 + 0.2 * dt + 0.015 * dt ** 2, -0.25 + 0.2 * dt, 0.0], rel=1e-14, abs=1e-15)


@pytest.mark.parametrize("et, expected_x", [(-100.0, 1.0), (0.0, 1.0), (0.5, 2.0), (50.0, 2.0), (60.0, 3.0),
                                            (100.0, 3.0)])
def test_type21_record_selection_by_final_epochs(vd, et, expected_x):
    records = [mda_record(et, p=(x, 0.0, 0.0), v=(0.0, 0.0, 0.0)) for x in (1.0, 2.0, 3.0)]
    assert mda_state(vd, mda_segment(records, [0.0, 50.0, 55.0]), et).position_km[0] == expected_x


def test_type21_large_record_count_keeps_its_directory(vd):
    records = [mda_record(0.0, p=(float(k), 0.0, 0.0)) for k in range(205)]
    epochs = [float(k) for k in range(205)]
    state = mda_state(vd, mda_segment(records, epochs, start_et=0.0, stop_et=300.0), 150.0)
    assert state.position_km[0] == 150.0 + 0.5 * 150.0


@pytest.mark.parametrize("change, detail", [
    ({"kqmax1": 5}, {"kind": "InvalidSegmentLayout", "context": "type-21 KQMAX1 is out of range"}),
    ({"kqmax1": 0}, {"kind": "InvalidSegmentLayout", "context": "type-21 KQMAX1 is out of range"}),
    ({"kqmax1": 1.5}, {"kind": "InvalidDoubleField", "field": "type-21 KQMAX1", "value": 1.5}),
    ({"kqmax1": 2, "kq": [0, 2, 0]}, {"kind": "InvalidSegmentLayout", "context": "type-21 KQ order exceeds KQMAX1"}),
    ({"kq": [0, 0, -1]}, {"kind": "InvalidDoubleField", "field": "type-21 KQ(3)", "value": -1.0}),
    ({"kqmax1": 3, "h": [0.0, 1.0, 1.0]}, {"kind": "InvalidDoubleField", "field": "type-21 stepsize vector",
                                           "value": 0.0}),
])
def test_type21_record_faults(vd, change, detail):
    record = mda_record(0.0)
    record.update(change)
    with pytest.raises(vd.SolveError) as info:
        mda_state(vd, mda_segment([record], [100.0]), 0.0)
    assert {k: v for k, v in info.value.detail.items() if k in detail} == detail


def test_type21_unused_zero_step_is_never_read(vd):
    record = mda_record(0.0, h=(2.0, 0.0, 0.0), d=((0.0, 0.0, 0.0),) * 3, kqmax1=3, kq=(2, 2, 2))
    assert mda_state(vd, mda_segment([record], [100.0]), 3.0).position_km.tolist() == [2.5, 1.25, 3.0]


@pytest.mark.parametrize("tail, detail", [
    ([26.0, 1.0], {"kind": "InvalidSegmentLayout", "context": "type-21 difference table dimension is out of range"}),
    ([3.0, 0.0], {"kind": "InvalidSegmentLayout", "context": "type-21 segment has zero records"}),
    ([3.0, 2.0], {"kind": "InvalidSegmentLayout", "context": "type-21 records exceed segment address range"}),
    ([3.0, 2.0 ** 62], {"kind": "InvalidSegmentLayout", "context": "type-21 segment word count overflow"}),
    ([3.5, 1.0], {"kind": "InvalidDoubleField", "field": "type-21 MAXDIM", "value": 3.5}),
    ([3.0, math.nan], {"kind": "InvalidDoubleField", "field": "type-21 record count"}),
])
def test_type21_trailer_faults(vd, tail, detail):
    words = type21_words([mda_record(0.0)], [100.0], maxdim=3)[:-2] + tail
    with pytest.raises(vd.SolveError) as info:
        mda_state(vd, mda_segment(None, None, words=words), 0.0)
    assert {k: v for k, v in info.value.detail.items() if k in detail} == detail


# ---- resolution across segments, kernels and frames ----

EMB = Segment(3, 0, constant_type2([100.0, 0.0, 0.0]), name="EMB")
EARTH = Segment(399, 3, constant_type2([-1.0, 0.0, 0.0]), name="EARTH")
MOON = Segment(301, 3, constant_type2([80.0, 0.0, 0.0]), name="MOON")


def kernel_of(vd, *segments):
    return vd.load_spk(build_kernel(list(segments)))


@pytest.mark.parametrize("target, center, expected", [
    (399, 301, [-81.0, 0.0, 0.0]),
    (301, 399, [81.0, 0.0, 0.0]),
    (399, 0, [99.0, 0.0, 0.0]),
    (0, 301, [-180.0, 0.0, 0.0]),
    (3, 399, [1.0, 0.0, 0.0]),
])
def test_chains_meet_at_a_common_body(vd, target, center, expected):
    state = kernel_of(vd, EMB, EARTH, MOON).state(target, center, 0.0)
    assert state.position_km.tolist() == expected
    assert (state.target, state.center, state.frame) == (target, center, 1)


def test_precedence_of_segments_and_kernels(vd):
    early = Segment(10, 0, constant_type2([1.0, 0.0, 0.0]))
    late = Segment(10, 0, constant_type2([2.0, 0.0, 0.0]), start_et=-10.0, stop_et=10.0)
    both = kernel_of(vd, early, late)
    assert both.state(10, 0, 10.0).position_km[0] == 2.0
    assert both.state(10, 0, math.nextafter(10.0, math.inf)).position_km[0] == 1.0
    third = kernel_of(vd, Segment(10, 0, constant_type2([3.0, 0.0, 0.0])))
    kernels = vd.SpkKernels()
    kernels.push(both)
    kernels.push(third)
    assert kernels.state(10, 0, 0.0).position_km[0] == 3.0
    assert vd.SpkKernels([third, both]).state(10, 0, 0.0).position_km[0] == 2.0


def test_legs_in_other_frames_are_rotated(vd):
    body = Segment(-5, 3, constant_type2([0.0, 10.0, 0.0]), frame=17)
    kernel = kernel_of(vd, EMB, body)
    natural = kernel.state(-5, 0, 0.0)
    assert natural.frame == 17
    m = vd.spk_inertial_frame_rotation(1, 17)
    assert natural.position_km.tolist() == pytest.approx((m @ [100.0, 0.0, 0.0] + [0.0, 10.0, 0.0]).tolist(),
                                                         abs=1e-12)
    in_j2000 = kernel.state_in_frame(-5, 0, 0.0, 1)
    assert in_j2000.frame == 1
    assert in_j2000.position_km.tolist() == pytest.approx((m.T @ natural.position_km).tolist(), abs=1e-12)


def test_non_inertial_frames_combine_only_among_themselves(vd):
    a = Segment(-7, -70, constant_type2([1.0, 0.0, 0.0]), frame=10013)
    b = Segment(-70, 0, constant_type2([2.0, 0.0, 0.0]), frame=10013)
    kernel = kernel_of(vd, a, b)
    state = kernel.state(-7, 0, 0.0)
    assert (state.position_km[0], state.frame) == (3.0, 10013)
    with pytest.raises(vd.SolveError) as info:
        kernel.state_in_frame(-7, 0, 0.0, 1)
    assert info.value.detail == {"family": "spk", "from": 10013, "to": 1, "kind": "NonInertialFrameRotation"}
    assert str(info.value) == ("no constant rotation from SPK frame 10013 to frame 1: "
                               "only NAIF inertial frames 1-21 are rotated")


@pytest.mark.parametrize("frame", [None, 17, 0])
def test_same_body_is_zero_without_any_kernel(vd, frame):
    kernels = vd.SpkKernels()
    state = kernels.state(399, 399, 0.0) if frame is None else kernels.state_in_frame(399, 399, 0.0, frame)
    assert state.position_km.tolist() == [0.0] * 3 and state.velocity_km_s.tolist() == [0.0] * 3
    assert (state.target, state.center, state.frame) == (399, 399, frame or 0)


def test_state_query_errors(vd):
    kernel = kernel_of(vd, EMB, EARTH, Segment(301, 3, constant_type2([1.0, 0.0, 0.0]), start_et=50.0,
                                                stop_et=60.0), Segment(-1, -2, constant_type2([0.0] * 3)))
    with pytest.raises(ValueError) as info:
        kernel.state(12345, 399, 0.0)
    assert str(info.value) == "body 12345 is not present in any kernel segment"
    assert info.value.detail == {"family": "spk", "body": 12345, "kind": "UnknownBody"}
    with pytest.raises(ValueError) as info:
        kernel.state(399, 777, 0.0)
    assert info.value.detail["body"] == 777
    with pytest.raises(ValueError) as info:
        kernel.state(-1, 399, 0.0)
    assert type(info.value) is ValueError
    assert str(info.value) == "no SPK segment path connects target -1 to center 399"
    assert info.value.detail == {"family": "spk", "target": -1, "center": 399, "kind": "NoSegmentPath"}
    with pytest.raises(vd.SolveError) as info:
        kernel.state(301, 399, 0.0)
    assert str(info.value) == "no SPK segment path from target 301 to center 399 covers ET 0"
    assert info.value.detail == {"family": "spk", "target": 301, "center": 399, "et": 0.0,
                                 "et_bits_hex": "0000000000000000", "kind": "CoverageGap"}
    with pytest.raises(vd.SolveError) as info:
        kernel.state(399, 0, math.nan)
    assert info.value.detail["kind"] == "InvalidDoubleField" and info.value.detail["field"] == "ET"


def test_segment_centred_on_itself_ends_in_the_diagnosis(vd):
    kernel = kernel_of(vd, EMB, Segment(-3, -3, constant_type2([1.0, 0.0, 0.0])))
    with pytest.raises(ValueError) as info:
        kernel.state(-3, 0, 0.0)
    assert info.value.detail["kind"] == "NoSegmentPath"


def test_cycles_end_in_the_diagnosis(vd):
    kernel = kernel_of(vd, Segment(-1, -2, constant_type2([1.0, 0.0, 0.0])),
                       Segment(-2, -1, constant_type2([1.0, 0.0, 0.0])), EMB)
    with pytest.raises(ValueError) as info:
        kernel.state(-1, 3, 0.0)
    assert info.value.detail["kind"] == "NoSegmentPath"
    with pytest.raises(ValueError) as info:
        kernel.state(3, -1, 0.0)
    assert info.value.detail["kind"] == "NoSegmentPath"


@pytest.mark.parametrize("depth", [5, 19, 20, 21, 25])
def test_long_chains_are_summed(vd, depth):
    # body -k is 1 km along x from body -(k+1); the last one is 1 km from 0.
    segments = [Segment(-k, -(k + 1) if k < depth else 0, constant_type2([1.0, float(k), 0.0]),
                        frame=1 if k % 2 else 17) for k in range(1, depth + 1)]
    kernel = kernel_of(vd, *segments)
    state = kernel.state_in_frame(-1, 0, 0.0, 1)
    expected = np.zeros(3)
    m = vd.spk_inertial_frame_rotation(17, 1)
    for k in range(1, depth + 1):
        leg = np.array([1.0, float(k), 0.0])
        expected += leg if k % 2 else m @ leg
    assert state.position_km.tolist() == pytest.approx(expected.tolist(), abs=1e-9)
    centre = kernel.state_in_frame(0, -1, 0.0, 1)
    assert centre.position_km.tolist() == pytest.approx((-expected).tolist(), abs=1e-9)


# ---- inertial frames ----


@pytest.mark.parametrize("frame, name", [(0, None), (1, "J2000"), (2, "B1950"), (13, "GALACTIC"),
                                         (17, "ECLIPJ2000"), (21, "DE-143"), (22, None), (-1, None)])
def test_inertial_frame_names(vd, frame, name):
    assert vd.spk_inertial_frame_name(frame) == name


def test_inertial_frame_rotations(vd):
    identity = vd.spk_inertial_frame_rotation(1, 1)
    assert identity.tolist() == np.eye(3).tolist()
    assert math.copysign(1.0, identity[2, 1]) == -1.0
    for a in range(1, 22):
        for b in range(1, 22):
            m = vd.spk_inertial_frame_rotation(a, b)
            assert np.array_equal(m, vd.spk_inertial_frame_rotation(b, a).T)
            assert np.abs(m @ m.T - np.eye(3)).max() < 1e-15
    obliquity = math.radians(84381.448 / 3600.0)
    c, s = math.cos(obliquity), math.sin(obliquity)
    assert vd.spk_inertial_frame_rotation(1, 17).ravel().tolist() == pytest.approx(
        [1, 0, 0, 0, c, s, 0, -s, c], abs=1e-16)
    # Frame 14 is J2000 turned by a zero angle; frame 3 is B1950 turned 0.525" about z.
    assert np.abs(vd.spk_inertial_frame_rotation(1, 14) - np.eye(3)).max() == 0.0
    fk4 = vd.spk_inertial_frame_rotation(2, 3)
    angle = math.radians(0.525 / 3600.0)
    assert fk4[0, 1] == pytest.approx(math.sin(angle), rel=1e-12)


@pytest.mark.parametrize("a, b", [(1, 22), (0, 1), (-5, 3)])
def test_rotation_outside_the_inertial_frames(vd, a, b):
    with pytest.raises(ValueError) as info:
        vd.spk_inertial_frame_rotation(a, b)
    assert type(info.value) is ValueError
    assert str(info.value) == (f"no constant rotation from SPK frame {a} to frame {b}: "
                               "only NAIF inertial frames 1-21 are rotated")
    assert not hasattr(info.value, "detail")


# ---- the Python surface ----


def test_registration_order(vd):
    names = ["Spk", "SpkKernels", "spk_inertial_frame_name", "spk_inertial_frame_rotation", "SpkState",
             "SpkSegment", "load_spk"]
    positions = [vd.__all__.index(n) for n in names]
    assert positions == sorted(positions)
    assert positions[-1] - positions[0] == len(names) - 1


def test_text_signatures(vd):
    assert vd.load_spk.__text_signature__ == "(source)"
    assert vd.spk_inertial_frame_name.__text_signature__ == "(frame)"
    assert vd.spk_inertial_frame_rotation.__text_signature__ == "(from_frame, to_frame)"
    assert vd.SpkKernels.__text_signature__ == "(kernels=...)"
    for cls in (vd.Spk, vd.SpkKernels):
        assert cls.state.__text_signature__ == "($self, target, center, et)"
        assert cls.state_in_frame.__text_signature__ == "($self, target, center, et, frame)"
    assert vd.SpkKernels.push.__text_signature__ == "($self, kernel)"
    for cls in (vd.Spk, vd.SpkKernels, vd.SpkState, vd.SpkSegment):
        assert cls.__module__ == "veldrian._veldrian"


def test_representations(vd, de430):
    assert repr(de430) == 'Spk(internal_name="NIO2SPK", segments=14)'
    assert repr(de430.segments[12]) == ("SpkSegment(target=199, center=1, frame=1, data_type=2, "
                                        "start_et=-14200747200, stop_et=20514081600)")
    state = kernel_of(vd, Segment(10, 0, constant_type2([0.5, -2.0, 1e-7]))).state(10, 0, 0.0)
    assert repr(state) == ("SpkState(target=10, center=0, position_km=[0.5, -2, 0.0000001], "
                           "velocity_km_s=[0, 0, 0], frame=1)")
    assert repr(vd.SpkKernels()) == "SpkKernels(kernels=0)"


def test_kernel_sets_hold_copies(vd, de430, jup310):
    kernels = vd.SpkKernels([de430])
    kernels.push(jup310)
    assert len(kernels) == 2
    held = kernels.kernels
    assert [repr(k) for k in held] == [repr(de430), repr(jup310)]
    assert held[0] is not de430 and kernels.kernels[0] is not held[0]
    assert len(vd.SpkKernels()) == 0


@pytest.mark.parametrize("source", ["bytes", "bytearray", "str", "pathlike"])
def test_load_sources(vd, fixtures_dir, de430_bytes, source):
    path = fixtures_dir / "spk" / "de430-2015-03-02.bsp"
    value = {"bytes": de430_bytes, "bytearray": bytearray(de430_bytes), "str": str(path), "pathlike": path}[source]
    assert len(vd.load_spk(value).segments) == 14


def test_load_refusals(vd, tmp_path):
    with pytest.raises(ValueError, match=r"^load_spk expects bytes, bytearray, or a path \(str/os.PathLike\)$"):
        vd.load_spk(42)
    with pytest.raises(OSError):
        vd.load_spk(tmp_path / "missing.bsp")
    with pytest.raises(TypeError, match="source"):
        vd.load_spk()
    assert vd.SpkParseError().detail is None
    assert issubclass(vd.SpkParseError, vd.ParseError)


@pytest.mark.parametrize("call, error, name", [
    (lambda vd, k: k.state("399", 0, 0.0), TypeError, "target"),
    (lambda vd, k: k.state(399, 2 ** 31, 0.0), OverflowError, None),
    (lambda vd, k: k.state(399, 0, "now"), TypeError, "et"),
    (lambda vd, k: k.state_in_frame(399, 0, 0.0, None), TypeError, "frame"),
    (lambda vd, k: vd.SpkKernels("abc"), TypeError, "kernels"),
    (lambda vd, k: vd.SpkKernels(None), TypeError, "kernels"),
    (lambda vd, k: vd.SpkKernels([k, 3]), TypeError, "kernels"),
    (lambda vd, k: vd.SpkKernels().push(3), TypeError, "kernel"),
    (lambda vd, k: vd.Spk(), TypeError, "No constructor defined for Spk"),
    (lambda vd, k: vd.SpkState(), TypeError, "No constructor defined for SpkState"),
    (lambda vd, k: vd.SpkSegment(), TypeError, "No constructor defined for SpkSegment"),
])
def test_argument_refusals(vd, de430, call, error, name):
    with pytest.raises(error) as info:
        call(vd, de430)
    if name:
        assert name in str(info.value)


def test_arguments_by_keyword(vd, de430):
    a = de430.state_in_frame(target=399, center=0, et=ET_2015_03_01, frame=17)
    assert a.frame == 17
    assert vd.spk_inertial_frame_rotation(from_frame=1, to_frame=17).shape == (3, 3)
