"""Omm.to_satellite: the OMM's SGP4 element set checked, converted and
initialised into a propagating OmmSatellite."""

import numpy as np
import pytest

ST_KVN = "ccsds/omm1_st.kvn"
# EPOCH 2020-12-29T03:57:59.406624 of omm1_st, exactly 25931.16527091 days.
ST_EPOCH_US = 1609214279406624
DAY_US = 86_400_000_000


@pytest.fixture(scope="module")
def st_message(vd, fixtures_dir):
    return vd.parse_omm_kvn((fixtures_dir / ST_KVN).read_text())


@pytest.fixture
def make(vd):
    """The elements of omm1_st built by the constructor."""

    def build(epoch=(2020, 12, 29, 3, 57, 59, 406624), **kwargs):
        args = dict(epoch=vd.OmmEpoch(*epoch), mean_motion=15.27989249, eccentricity=0.0013356,
                    inclination_deg=97.297, ra_of_asc_node_deg=66.4161, arg_of_pericenter_deg=110.6345,
                    mean_anomaly_deg=334.7107, norad_cat_id=45018, center_name="EARTH", ref_frame="TEME",
                    time_system="UTC", mean_element_theory="SGP4", bstar=8.4553e-5,
                    mean_motion_dot=2.241e-5, mean_motion_ddot=0.0)
        args.update(kwargs)
        return vd.Omm(**args)

    return build


def positions(satellite, epochs_us):
    return np.asarray(satellite.propagate(np.asarray(epochs_us, dtype=np.int64)).position_km)


def refusal(vd, message):
    with pytest.raises(Exception) as info:
        message.to_satellite()
    assert type(info.value) is vd.OmmParseError, info.value
    assert not isinstance(info.value, vd.TleParseError)
    return info.value


# ---------------------------------------------------------------- real data


def test_space_track_message_propagates_like_sgp4(vd, st_message):
    satellite = st_message.to_satellite()
    assert type(satellite) is vd.OmmSatellite and repr(satellite) == "OmmSatellite()"
    got = positions(satellite, [ST_EPOCH_US, ST_EPOCH_US + DAY_US])
    # Reference: the sgp4 package, WGS-72, improved mode.
    np.testing.assert_allclose(got[0], [1020.309864, 170.317864, 6765.631318], rtol=0, atol=1e-6)
    np.testing.assert_allclose(got[1], [-2673.863511, -6309.663955, -337.087745], rtol=0, atol=1e-6)


def test_plain_epoch_of_a_read_message_keeps_bstar(st_message, make):
    # Read from text or built, a plain epoch never rounds B* (8.4553e-5 fits
    # the two-line field exactly; 1.23456789e-4 does not).
    epochs = [ST_EPOCH_US + k * DAY_US for k in (0, 3, 10)]
    assert np.array_equal(positions(st_message.to_satellite(), epochs), positions(make().to_satellite(), epochs))
    unrounded = positions(make(bstar=1.23456789e-4).to_satellite(), epochs)
    rounded = positions(make(bstar=1.2346e-4).to_satellite(), epochs)
    assert np.linalg.norm(unrounded[2] - rounded[2]) > 1e-3


def test_a_femtosecond_on_the_epoch_rounds_bstar_to_the_tle_field(make):
    epochs = [ST_EPOCH_US + 10 * DAY_US]
    femto = positions(make(epoch=(2020, 12, 29, 3, 57, 59, 406624, 1), bstar=1.23456789e-4).to_satellite(), epochs)
    rounded = positions(make(bstar=1.2346e-4).to_satellite(), epochs)
    unrounded = positions(make(bstar=1.23456789e-4).to_satellite(), epochs)
    np.testing.assert_allclose(femto, rounded, rtol=0, atol=1e-6)
    assert np.linalg.norm(femto - unrounded) > 1e-3


@pytest.mark.parametrize("date", [(2024, 7, 4), (2100, 3, 1), (1899, 12, 31), (1800, 1, 1)])
def test_an_epoch_off_the_day_count_starts_from_the_same_day(make, date):
    # A femtosecond takes the epoch off the exact day count; it must still
    # land on the Gregorian day across century boundaries.
    plain = make(epoch=(*date, 6, 0, 0, 0))
    femto = make(epoch=(*date, 6, 0, 0, 0, 1))
    epoch_us = int(np.datetime64(f"{date[0]:04d}-{date[1]:02d}-{date[2]:02d}T06:00", "us").astype(np.int64))
    epochs = [epoch_us, epoch_us + DAY_US]
    np.testing.assert_allclose(positions(femto.to_satellite(), epochs), positions(plain.to_satellite(), epochs),
                               rtol=0, atol=1e-6)


def test_every_readable_record_of_a_combined_document_initialises(vd, fixtures_dir):
    array = vd.parse_omm_xml_all((fixtures_dir / "ccsds/omm_combined.xml").read_text())
    assert len(array.omms) == 19
    for message in array.omms:
        state = positions(message.to_satellite(), [ST_EPOCH_US])
        assert np.all(np.isfinite(state))


# ---------------------------------------------------------------- refusals


@pytest.mark.parametrize(
    ("kwargs", "message", "detail"),
    [
        (dict(time_system=" TAI"), None, {"field": "TIME_SYSTEM", "value": " TAI", "kind": "IncompatibleMetadata"}),
        (dict(ref_frame="GCRF"), None, {"field": "REF_FRAME", "value": "GCRF", "kind": "IncompatibleMetadata"}),
        (dict(center_name="MOON"), None, {"field": "CENTER_NAME", "value": "MOON", "kind": "IncompatibleMetadata"}),
        (dict(mean_element_theory="SGP4-XP"), None,
         {"field": "MEAN_ELEMENT_THEORY", "value": "SGP4-XP", "kind": "IncompatibleMetadata"}),
        # Metadata is checked before the required values.
        (dict(ref_frame="GCRF", mean_motion=None), None,
         {"field": "REF_FRAME", "value": "GCRF", "kind": "IncompatibleMetadata"}),
        (dict(mean_motion=None, semi_major_axis_km=6860.0), "OMM missing required field MEAN_MOTION",
         {"field": "MEAN_MOTION", "kind": "MissingField"}),
        (dict(mean_motion=None, bstar=None), "OMM missing required field MEAN_MOTION",
         {"field": "MEAN_MOTION", "kind": "MissingField"}),
        (dict(bstar=None), "OMM missing required field BSTAR", {"field": "BSTAR", "kind": "MissingField"}),
        # The epoch is checked before the values.
        (dict(epoch=(2017, 1, 1, 12, 0, 60, 0), mean_motion=0.0), None,
         {"field": "epoch", "validation_kind": "InvalidCivilTime", "kind": "InvalidField"}),
        (dict(epoch=(2017, 1, 1, 12, 0, 60, 0)), None,
         {"field": "epoch", "validation_kind": "InvalidCivilTime", "kind": "InvalidField"}),
        (dict(mean_motion=0.0), None, {"field": "mean_motion", "validation_kind": "NotPositive", "kind": "InvalidField"}),
        (dict(mean_motion=-15.0, eccentricity=2.0), None,
         {"field": "mean_motion", "validation_kind": "NotPositive", "kind": "InvalidField"}),
        (dict(eccentricity=1.0), None, {"field": "eccentricity", "validation_kind": "OutOfRange", "kind": "InvalidField"}),
        (dict(eccentricity=-0.1), None,
         {"field": "eccentricity", "validation_kind": "OutOfRange", "kind": "InvalidField"}),
    ],
)
def test_messages_that_are_not_sgp4_mean_elements_raise_omm_errors(vd, make, kwargs, message, detail):
    epoch = kwargs.pop("epoch", None)
    built = make(**kwargs) if epoch is None else make(epoch=epoch, **kwargs)
    error = refusal(vd, built)
    assert error.detail == {"family": "omm", **detail}
    if message is not None:
        assert str(error) == message


def test_a_time_system_of_tai_refuses_even_a_utc_leap_second(vd, make):
    # The epoch is judged as UTC whatever TIME_SYSTEM says, but the metadata
    # check comes first.
    error = refusal(vd, make(epoch=(2016, 12, 31, 23, 59, 60, 0), time_system="TAI"))
    assert error.detail["field"] == "TIME_SYSTEM"
    assert make(epoch=(2016, 12, 31, 23, 59, 60, 0)).to_satellite() is not None


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(time_system="utc"),
        dict(time_system=" UTC "),
        dict(mean_element_theory="sgp/sgp4"),
        dict(mean_element_theory="SDP4"),
        dict(mean_element_theory=""),
        dict(ref_frame=None, center_name=None, time_system=None, mean_element_theory=None),
        dict(center_name="earth", ref_frame="teme"),
        dict(eccentricity=0.0, inclination_deg=-400.0),
    ],
)
def test_accepted_metadata_and_values(make, kwargs):
    assert make(**kwargs).to_satellite() is not None


def test_only_an_sgp4_initialisation_refusal_is_a_tle_parse_error(vd, make):
    # Year 9000 is a valid OMM epoch but beyond the propagator's epoch range.
    with pytest.raises(vd.TleParseError, match="element.epoch") as info:
        make(epoch=(9000, 1, 1, 0, 0, 0, 0)).to_satellite()
    assert not isinstance(info.value, vd.OmmParseError)
    assert not hasattr(info.value, "detail") or info.value.detail is None


def test_the_message_is_not_changed(vd, make):
    message = make(epoch=(2020, 12, 29, 3, 57, 59, 406624, 1), bstar=1.23456789e-4)
    message.to_satellite()
    assert message.bstar == 1.23456789e-4 and message.epoch.femtosecond == 1


def test_signature_and_doc(vd):
    doc = vd.Omm.to_satellite.__doc__
    assert vd.Omm.to_satellite.__text_signature__ == "($self)"
    assert "SGP4 initialization failures raise\n`TleParseError`." in doc
