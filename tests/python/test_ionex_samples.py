import random

import numpy as np
import pytest

LATS = np.array([87.5, 85.0, 82.5, 80.0])
LONS = np.array([-180.0, -175.0, -170.0, -165.0, -160.0, -155.0])
EPOCHS = np.array([0, 7200], dtype=np.int64)


def cube(seed=1):
    rng = np.random.default_rng(seed)
    return np.round(rng.uniform(0, 50, (2, 4, 6)), 1)


def samples(vd, tec=None, **kw):
    args = dict(map_epochs_j2000_s=EPOCHS, lat_nodes_deg=LATS, lon_nodes_deg=LONS, dlat_deg=-2.5, dlon_deg=5.0,
                shell_height_km=450.0, base_radius_km=6371.0, exponent=-1, tec_maps=cube() if tec is None else tec)
    args.update(kw)
    return vd.TecGridSamples(**args)


def test_transposed_and_reversed_cubes_read_through_strides(vd):
    tec = cube()
    expected = vd.Ionex.from_samples(samples(vd, tec)).tec_maps
    fortran = np.asfortranarray(tec)
    transposed = np.ascontiguousarray(tec.transpose(2, 1, 0)).transpose(2, 1, 0)
    reversed_ = np.ascontiguousarray(tec[:, ::-1, :])[:, ::-1, :]
    for variant in (fortran, transposed, reversed_):
        np.testing.assert_array_equal(vd.Ionex.from_samples(samples(vd, variant)).tec_maps, expected)


def test_nan_needs_a_mask(vd):
    tec = cube()
    tec[0, 3, 5] = np.nan
    with pytest.raises(ValueError) as info:
        samples(vd, tec)
    assert str(info.value) == ("sample value at [0, 3, 5] is not finite (NaN); supply an explicit mask to indicate "
                               "missing nodes")
    valid = np.ones(tec.shape, dtype=bool)
    valid[0, 3, 5] = False
    ion = vd.Ionex.from_samples(samples(vd, tec, tec_valid=valid))
    assert not ion.tec_mask[0, 3, 5] and np.isnan(ion.tec_maps[0, 3, 5])
    mask = np.ones(tec.shape, dtype=bool)
    tec[1, 0, 0] = np.inf
    mask[0, 3, 5] = False
    with pytest.raises(ValueError, match=r"^sample value at \[1, 0, 0\] with true validity mask must be finite, got inf$"):
        samples(vd, tec, tec_mask=mask)


@pytest.mark.parametrize(
    "kw, message",
    [
        (dict(rms_mask="both", rms_valid="both", rms_maps=np.zeros((1, 1, 1))),
         "cannot supply both rms_mask and rms_valid; choose one"),
        (dict(tec_maps=np.zeros((2, 0, 6))), "tec_maps dimensions must be non-zero along all axes"),
        (dict(tec_maps=np.zeros((2, 4, 5))), "tec_maps shape (2, 4, 5) does not match grid dimensions (2, 4, 6)"),
        (dict(rms_mask=np.ones((2, 4, 6), bool)), "cannot supply rms_mask or rms_valid when rms_maps is absent"),
        (dict(rms_maps=np.zeros((0, 0, 0)), rms_mask=np.ones((1, 1, 1), bool)),
         "rms_mask shape (1, 1, 1) does not match rms_maps shape (0, 0, 0)"),
        (dict(height_maps=np.zeros((2, 0, 0))),
         "height_maps shape (2, 0, 0) has partial empty dimensions; only canonical (0, 0, 0) represents an absent map"),
        (dict(rms_maps=np.zeros((1, 4, 6))), "rms_maps shape (1, 4, 6) does not match tec_maps shape (2, 4, 6)"),
        (dict(tec_mask=np.ones((2, 4, 5), bool)), "mask shape (2, 4, 5) does not match values shape (2, 4, 6)"),
        (dict(map_epochs_j2000_s=np.array([0, 1, 7200, 3], dtype=np.int64)[::2]), "The given array is not contiguous"),
    ],
)
def test_grid_sample_refusals(vd, kw, message):
    if isinstance(kw.get("rms_mask"), str):
        kw["rms_mask"] = kw["rms_valid"] = np.ones((1, 1, 1), bool)
        kw["tec_maps"] = np.full((2, 4, 6), np.nan)  # the aliases are judged before any cube
    with pytest.raises(ValueError) as info:
        samples(vd, **kw)
    assert str(info.value) == message


def test_absent_companions(vd):
    g = samples(vd, rms_maps=np.zeros((0, 0, 0)))
    assert not g.has_rms and g.rms_maps.shape == (0, 0, 0) and g.rms_mask.shape == (0, 0, 0)
    assert repr(g) == "TecGridSamples(epochs=2, lat_nodes=4, lon_nodes=6, height_maps=0)"


def test_from_samples_refusals_are_value_errors(vd):
    with pytest.raises(ValueError, match="^IONEX map epochs must be strictly increasing$"):
        vd.Ionex.from_samples(samples(vd, map_epochs_j2000_s=np.array([7200, 0], dtype=np.int64)))
    with pytest.raises(ValueError, match=r"^IONEX axis value 400 is outside \[-360, 360\] degrees$"):
        vd.Ionex.from_samples(samples(vd, lon_nodes_deg=np.array([-180.0, -175, -170, -165, -160, 400])))
    with pytest.raises(ValueError, match="^IONEX grid step is zero$"):
        vd.Ionex.from_samples(samples(vd, dlon_deg=0.0))


def test_tec_sample_repr(vd):
    s = vd.TecSample(0, 87.5, -180.0)
    assert repr(s) == ("TecSample(epoch_j2000_s=0, lat_deg=87.5, lon_deg=-180, vtec_tecu=None, rms_tecu=None, "
                       "height_offset_km=None)")
    assert "vtec_tecu=Some(12.0)" in repr(vd.TecSample(0, 87.5, -180.0, 12.0))


def test_node_samples_round_trip_in_any_order(vd):
    tec = cube()
    valid = np.ones(tec.shape, bool)
    valid[1, 2, 3] = False
    ion = vd.Ionex.from_samples(samples(vd, tec, tec_mask=valid))
    records = ion.tec_samples()
    assert len(records) == 2 * 4 * 6 and records[1 * 24 + 2 * 6 + 3].vtec_tecu is None
    random.Random(4).shuffle(records)
    back = vd.Ionex.from_node_samples(records, ion.shell_height_km, ion.base_radius_km, ion.exponent, ion.header)
    np.testing.assert_array_equal(back.tec_maps, ion.tec_maps)
    np.testing.assert_array_equal(back.lat_nodes_deg, LATS)
    np.testing.assert_array_equal(back.map_epochs_j2000_s, EPOCHS)
    assert back.dlat_deg == -2.5 and back.dlon_deg == 5.0 and not back.has_rms


@pytest.mark.parametrize(
    "edit, message",
    [
        (lambda r: [], "no IONEX TEC samples supplied"),
        (lambda r: r + r[:1], "IONEX TEC grid dimensions do not match the axes"),
        (lambda r: r[1:], "IONEX TEC grid dimensions do not match the axes"),
        (lambda r: r[:-1] + r[:1], "IONEX TEC grid dimensions do not match the axes"),
        (lambda r: r + [TS(0, 87.5, 400.0)], "IONEX axis value 400 is outside [-360, 360] degrees"),
        (lambda r: [x for x in r if x.lat_deg == 87.5], "IONEX grid axis has 1 nodes; need at least two"),
        # Two records at nodes far apart would need a vast cube.
        (lambda r: [TS(0, 80.0, -180.0, 1.0), TS(10**12, -80.0, 180.0, 1.0)],
         "IONEX TEC grid dimensions do not match the axes"),
    ],
)
def test_node_sample_refusals(vd, edit, message):
    global TS
    TS = vd.TecSample
    records = vd.Ionex.from_samples(samples(vd)).tec_samples()
    with pytest.raises(ValueError) as info:
        vd.Ionex.from_node_samples(edit(records), 450.0, 6371.0, -1)
    assert str(info.value) == message


def test_uneven_latitudes_build_but_do_not_write(vd):
    recs = [vd.TecSample(0, lat, lon, 1.0) for lat in (80.0, 75.0, 65.0) for lon in (0.0, 5.0)]
    ion = vd.Ionex.from_node_samples(recs, 450.0, 6371.0, -1)
    assert ion.dlat_deg == -5.0 and ion.lat_nodes_deg.tolist() == [80.0, 75.0, 65.0]
    with pytest.raises(vd.IonexWriteError):
        ion.to_ionex_string()
    # Longitude 360 passes the sample checks.
    vd.Ionex.from_node_samples([vd.TecSample(0, lat, lon, 1.0) for lat in (0.0, 5.0) for lon in (355.0, 360.0)],
                               450.0, 6371.0, -1)
