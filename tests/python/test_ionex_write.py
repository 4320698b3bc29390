import gzip
import math

import numpy as np
import pytest

LATS = np.array([87.5, 85.0, 82.5])
LONS = np.array([-180.0, -175.0, -170.0, -165.0])


def grid(vd, tec, exponent=-1, lats=LATS, lons=LONS, dlat=-2.5, dlon=5.0, header=None, epochs=None, **kw):
    tec = np.asarray(tec, dtype=np.float64)
    if tec.ndim == 2:
        tec = tec[np.newaxis]
    if epochs is None:
        epochs = np.arange(tec.shape[0], dtype=np.int64) * 7200 + 86400 * 8000
    return vd.TecGridSamples(epochs, np.asarray(lats, float), np.asarray(lons, float), dlat, dlon, 450.0, 6371.0,
                             exponent, tec, header=header, **kw)


def product(vd, tec, **kw):
    return vd.Ionex.from_samples(grid(vd, tec, **kw))


def lines_of(text, label):
    return [line for line in text.split("\n") if line[60:] == label]


def value_lines(text):
    return [line for line in text.split("\n") if line.strip() and set(line) <= set(" -0123456789")]


def i5_fields(line):
    return [int(line[i:i + 5]) for i in range(0, len(line), 5)]


def assert_same(a, b):
    np.testing.assert_array_equal(a.tec_maps, b.tec_maps)
    np.testing.assert_array_equal(a.tec_mask, b.tec_mask)
    np.testing.assert_array_equal(a.rms_maps, b.rms_maps)
    np.testing.assert_array_equal(a.height_maps, b.height_maps)
    np.testing.assert_array_equal(a.lat_nodes_deg, b.lat_nodes_deg)
    np.testing.assert_array_equal(a.lon_nodes_deg, b.lon_nodes_deg)
    np.testing.assert_array_equal(a.map_epochs_j2000_s, b.map_epochs_j2000_s)
    assert (a.dlat_deg, a.dlon_deg, a.shell_height_km, a.base_radius_km) == (
        b.dlat_deg, b.dlon_deg, b.shell_height_km, b.base_radius_km)
    assert a.header == b.header


# Which source lines the canonical layout changes, and why: EXPONENT -1 is
# the default and is not restated, COMMENT records move after the axes, the
# DCB auxiliary blocks are not part of the product and are dropped, and END
# OF FILE is added where the source lacks it.
ROUND_TRIPS = {
    "igrg3380.10i": ("EXPONENT", "COMMENT", "aux"),
    "igrg2680.20i": ("EXPONENT", "COMMENT", "aux"),
    "CKMG0080.09I.gz": ("EXPONENT", "COMMENT", "aux"),
    "CKMG0020.22I.gz": ("EXPONENT", "COMMENT", "aux"),
}


@pytest.mark.parametrize("name", sorted(ROUND_TRIPS))
def test_fixture_round_trip(vd, fixtures_dir, name):
    raw = (fixtures_dir / "ionex" / name).read_bytes()
    if name.endswith(".gz"):
        raw = gzip.decompress(raw)
    source = raw.decode("ascii")
    ion = vd.load_ionex(raw)
    text = ion.to_ionex_string()
    again = vd.load_ionex_with_warnings(text.encode())
    assert again.warnings == []
    back = again.ionex
    assert_same(ion, back)
    assert back.exponent == ion.exponent and back.skipped_records == 0
    assert text.endswith("END OF FILE\n") and "\r" not in text
    # Every written line is a line of the source (trailing blanks aside),
    # except END OF FILE when the source ends without one.
    src_lines = {line.rstrip() for line in source.splitlines()}
    extra = [line for line in text.split("\n")[:-1] if line.rstrip() not in src_lines]
    assert all(line[60:] == "END OF FILE" for line in extra), extra[:3]
    # Source lines the writer leaves out: only the restated default exponent
    # and auxiliary blocks.
    written = set(line.rstrip() for line in text.split("\n"))
    dropped = [line for line in source.splitlines() if line.rstrip() not in written]
    in_aux = False
    for line in dropped:
        label = line[60:].strip()
        if label == "START OF AUX DATA":
            in_aux = True
        if in_aux:
            assert "aux" in ROUND_TRIPS[name]
        else:
            assert label == "EXPONENT" and line[:6].strip() == "-1", line
        if label == "END OF AUX DATA":
            in_aux = False
    # COMMENT records come after the axes, before END OF HEADER.
    header_labels = [line[60:] for line in text.split("END OF HEADER")[0].split("\n")]
    assert max(i for i, l in enumerate(header_labels) if l == "LON1 / LON2 / DLON") < min(
        i for i, l in enumerate(header_labels) if l == "COMMENT")
    # The whole grid goes back through the sample form unchanged.
    rebuilt = vd.Ionex.from_samples(ion.tec_grid_samples())
    assert_same(ion, rebuilt)
    assert rebuilt.exponent == ion.exponent and rebuilt.skipped_records == 0


@pytest.mark.parametrize(
    "values, header_exponent, written",
    [
        # Every value reads back at -1: no EXPONENT record at all.
        ([12.3, 0.0], None, [123, 0]),
        # 0.25 and 0.75 read back at -4..-2, never at -1: -2 is nearest.
        ([0.25, 0.75], -2, [25, 75]),
        # The reader's 0.1 * 17 is not 1.7, but 10^-2 * 170 is.
        ([1.7], -2, [170]),
        # No exponent reads 0.7 back exactly; the decimal test keeps -1.
        ([0.7], None, [7]),
        # At -1, 999.9 would be the missing-value mark 9999.
        ([12.3, 999.9], -2, [1230, 99990]),
    ],
)
def test_exponent_choice(vd, values, header_exponent, written):
    tec = np.zeros((3, 4))
    tec.flat[: len(values)] = values
    ion = product(vd, tec)
    text = ion.to_ionex_string()
    exps = lines_of(text, "EXPONENT")
    if header_exponent is None:
        assert exps == []
    else:
        assert [int(line[:6]) for line in exps] == [header_exponent]
    first = i5_fields(value_lines(text)[0])
    assert first[: len(written)] == written
    back = vd.load_ionex(text.encode())
    assert back.tec_maps.flat[: len(values)].tolist() == pytest.approx(values, rel=0, abs=1e-15)
    assert len(lines_of(text, "LAT/LON1/LON2/DLON/H")) == 3


def test_block_layout_exponent_records(vd):
    # 0.1 and 54321 share no exponent (54321 needs 0, 0.1 at most -1), so
    # rows switch exponents; map 2 is entered with 0 in force.
    tec = np.zeros((2, 3, 4))
    tec[0, 0, 0] = 0.1
    tec[0, 1, 0] = 54321.0
    tec[0, 2, 0] = 0.1
    tec[1, 0, 0] = 54321.0
    ion = product(vd, tec)
    text = ion.to_ionex_string()
    again = vd.load_ionex_with_warnings(text.encode())
    assert again.warnings == []
    np.testing.assert_array_equal(again.ionex.tec_maps, ion.tec_maps)
    header, body = text.split("END OF HEADER\n")
    assert lines_of(header, "EXPONENT") == []  # the product's own exponent -1
    assert [int(line[:6]) for line in lines_of(body, "EXPONENT")] == [0, -1, 0]
    # Map 2 restates the exponent in force before its first band record.
    map2 = body.split("START OF TEC MAP")[2].split("\n")
    assert map2[2][60:] == "EXPONENT" and map2[3][60:] == "LAT/LON1/LON2/DLON/H"


def test_value_no_exponent_can_write(vd):
    tec = np.zeros((3, 4))
    tec[1, 2] = 1234.56
    with pytest.raises(vd.IonexWriteError) as info:
        product(vd, tec).to_ionex_string()
    msg = ("invalid input: IONEX TEC map 1 value 1234.56 at latitude 85 longitude -170 is not, for any EXPONENT k, "
           "a whole number of 10^k units within I5 other than 9999")
    assert str(info.value) == msg and info.value.detail == msg
    assert isinstance(info.value, vd.IonexParseError) and isinstance(info.value, ValueError)


def test_rows_of_sixteen_and_missing_mark(vd):
    lons = np.arange(-180.0, 180.1, 5.0)
    tec = np.full((2, 73), 1.5)
    mask = np.ones((1, 2, 73), dtype=bool)
    mask[0, 0, 3] = False
    ion = product(vd, tec, lats=[87.5, 85.0], lons=lons, tec_mask=mask)
    text = ion.to_ionex_string()
    rows = value_lines(text)
    assert [len(i5_fields(r)) for r in rows[:5]] == [16, 16, 16, 16, 9]
    assert rows[0][15:20] == " 9999"
    assert np.isnan(vd.load_ionex(text.encode()).tec_maps[0, 0, 3])


AXIS = "cannot be written exactly in 2X,3F6.1"


@pytest.mark.parametrize(
    "lats, dlat, lons, dlon, message",
    [
        ([80.0, 75.0, 65.0], -5.0, LONS, 5.0, "IONEX LAT1 / LAT2 / DLAT nodes 80 to 65 by -5 " + AXIS),
        ([1.0, 1.05], 0.05, LONS, 5.0, "IONEX LAT1 / LAT2 / DLAT nodes 1 to 1.05 by 0.05 " + AXIS),
        (LATS, -2.5, [0.0, 1000.0 / 3], 1000.0 / 3,
         "IONEX LON1 / LON2 / DLON nodes 0 to 333.3333333333333 by 333.3333333333333 " + AXIS),
    ],
)
def test_axes_that_cannot_be_stated(vd, lats, dlat, lons, dlon, message):
    ion = product(vd, np.zeros((len(lats), len(lons))), lats=lats, dlat=dlat, lons=lons, dlon=dlon)
    with pytest.raises(vd.IonexWriteError) as info:
        ion.to_ionex_string()
    assert str(info.value) == "invalid input: " + message


def test_standard_global_axes_accepted(vd):
    lats = np.arange(87.5, -87.6, -2.5)
    lons = np.arange(-180.0, 180.1, 5.0)
    ion = product(vd, np.zeros((lats.size, lons.size)), lats=lats, lons=lons)
    text = ion.to_ionex_string()
    assert lines_of(text, "LAT1 / LAT2 / DLAT") == ["    87.5 -87.5  -2.5".ljust(60) + "LAT1 / LAT2 / DLAT"]


TEXT = "cannot be written: the field holds {} bytes, without control characters or blanks the reader trims"


@pytest.mark.parametrize(
    "field, value, message",
    [
        ("comments", ["ends with a blank "], 'IONEX COMMENT text "ends with a blank " ' + TEXT.format(60)),
        ("descriptions", ["x" * 61], 'IONEX DESCRIPTION text "' + "x" * 61 + '" ' + TEXT.format(60)),
        ("program", " prog", 'IONEX PGM / RUN BY / DATE text " prog" ' + TEXT.format(20)),
        ("observables_used", "tab\there", 'IONEX OBSERVABLES USED text "tab\\there" ' + TEXT.format(60)),
        ("version", 1.05, "IONEX IONEX VERSION / TYPE value 1.05 cannot be written exactly in F8.1"),
        ("interval_s", 1000000, "IONEX INTERVAL value 1000000 does not fit I6"),
    ],
)
def test_header_field_refusals(vd, field, value, message):
    h = vd.IonexHeader()
    setattr(h, field, value)
    ion = product(vd, np.zeros((3, 4)), header=h)
    with pytest.raises(vd.IonexWriteError) as info:
        ion.to_ionex_string()
    assert str(info.value) == "invalid input: " + message


def test_header_fields_written(vd):
    h = vd.IonexHeader(comments=["   leading blanks kept"], maps_in_file=5, program="prog")
    h.mapping_function = "ABC"
    ion = product(vd, np.zeros((3, 4)), header=h)
    text = ion.to_ionex_string()
    assert lines_of(text, "COMMENT") == ["   leading blanks kept".ljust(60) + "COMMENT"]
    assert lines_of(text, "MAPPING FUNCTION") == ["  ABC".ljust(60) + "MAPPING FUNCTION"]
    assert lines_of(text, "# OF MAPS IN FILE") == ["     5".ljust(60) + "# OF MAPS IN FILE"]
    back = vd.load_ionex(text.encode())
    assert back.header == ion.header


@pytest.mark.parametrize("code", ["A B", "LONGER", "cosz "])
def test_mapping_codes_refused(vd, code):
    h = vd.IonexHeader()
    h.mapping_function = code
    ion = product(vd, np.zeros((3, 4)), header=h)
    with pytest.raises(vd.IonexWriteError) as info:
        ion.to_ionex_string()
    shown = '"' + code + '"'
    assert str(info.value) == ("invalid input: IONEX MAPPING FUNCTION code " + shown + " cannot be written: the field "
                               "holds a code of at most four characters other than a blank or a code the IONEX format names")
