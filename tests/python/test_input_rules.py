"""Inputs judged one way by every call that takes them: civil dates and times
of day, geodetic latitudes in radians, and the paths the loaders read."""

import math

import numpy as np
import pytest

STATION = np.array([-3947762.0, 3364399.0, 3699428.0])
SUN = np.array([1.4e11, 0.0, 0.0])
MOON = np.array([3.8e8, 0.0, 0.0])
ALPHA = [1.1e-8, 0.0, -6.0e-8, 0.0]
BETA = [9.0e4, 0.0, -2.0e5, 0.0]
AI = (80.0, 0.0, 0.0)
L1 = 1575.42e6
CIVIL = "civil datetime is not a valid civil date: {:04}-{:02}-{:02}"

# Every call that takes a civil date, as (name, call of (year, month, day),
# the text its refusal starts with). The calls of the shared rule name it
# in the words of CIVIL; the others keep their own words for the same rule.
DATE_CALLS = [
    ("leap_seconds", lambda vd, y, m, d: vd.leap_seconds(y, m, d), CIVIL),
    ("leap_seconds_batch", lambda vd, y, m, d: vd.leap_seconds_batch(np.array([[2020, 1, 1], [y, m, d]])),
     "dates[1]: " + CIVIL),
    ("split_julian_date", lambda vd, y, m, d: vd.split_julian_date(y, m, d, 0, 0, 0.0), CIVIL),
    ("j2000_seconds", lambda vd, y, m, d: vd.j2000_seconds(y, m, d, 0, 0, 0.0), CIVIL),
    ("day_of_year", lambda vd, y, m, d: vd.day_of_year(y, m, d, 0, 0, 0.0), CIVIL),
    ("ionosphere_delay_klobuchar",
     lambda vd, y, m, d: vd.ionosphere_delay_klobuchar(ALPHA, BETA, 40.0, 10.0, 0.0, 45.0, y, m, d, 0, 0, 0.0, L1),
     CIVIL),
    ("ionosphere_delay_nequick",
     lambda vd, y, m, d: vd.ionosphere_delay_nequick(*AI, 40.0, 10.0, 0.0, 45.0, y, m, d, 0, 0, 0.0, L1), CIVIL),
    ("Instant.from_utc", lambda vd, y, m, d: vd.Instant.from_utc(y, m, d), "UTC calendar field out of range"),
    ("ExactEpoch.from_civil", lambda vd, y, m, d: vd.ExactEpoch.from_civil(y, m, d),
     "civil fields do not name a representable epoch"),
    ("ClockInstant.from_civil", lambda vd, y, m, d: vd.ClockInstant.from_civil(vd.TimeScale.GPST, y, m, d, 0, 0, 0.0),
     "invalid civil clock epoch fields"),
    ("ClockEpoch", lambda vd, y, m, d: vd.ClockEpoch(y, m, d, 0, 0, 0.0), "invalid civil clock epoch fields"),
    ("AntexDateTime", lambda vd, y, m, d: vd.AntexDateTime(y, m, d), "invalid ANTEX datetime"),
    ("solid_earth_tide", lambda vd, y, m, d: vd.solid_earth_tide(STATION, y, m, d, 0.0, SUN, MOON),
     "invalid solid-earth tide input civil datetime: invalid civil date"),
    ("solid_earth_pole_tide", lambda vd, y, m, d: vd.solid_earth_pole_tide(STATION, y, m, d, 0.0, 0.1, 0.3),
     "invalid solid-earth tide input civil datetime: invalid civil date"),
    ("station_displacement_ecef_m", lambda vd, y, m, d: vd.station_displacement_ecef_m(STATION, y, m, d, 0, 0, 0.0),
     "invalid solid-earth tide input civil datetime: invalid civil date"),
    ("data_gps_week", lambda vd, y, m, d: vd.data_gps_week(y, m, d), "invalid product date {:04}-{:02}-{:02}"),
    ("data_canonical_filename", lambda vd, y, m, d: vd.data_canonical_filename("igs", "sp3", y, m, d, None, None),
     "invalid product date {:04}-{:02}-{:02}"),
    # Value classes holding a date judge it when built, not when solved.
    ("PppCivilDateTime", lambda vd, y, m, d: vd.PppCivilDateTime(y, m, d, 0, 0, 0.0), CIVIL),
    ("PppCorrectionEpoch", lambda vd, y, m, d: vd.PppCorrectionEpoch(y, m, d, 0, 0, 0.0, 0.0, []), CIVIL),
    ("CalendarEpoch", lambda vd, y, m, d: vd.CalendarEpoch(y, m, d, 0, 0, 0.0), CIVIL),
]

IMPOSSIBLE_DATES = [(2020, 13, 1), (2020, 2, 30), (2020, 0, 0), (2019, 2, 29), (1900, 2, 29), (10000, 1, 1)]


def _date_cases():
    for name, call, text in DATE_CALLS:
        for date in IMPOSSIBLE_DATES:
            # A uniform count of days has no last year.
            if name == "ExactEpoch.from_civil" and date[0] == 10000:
                continue
            yield pytest.param(call, text, date, id=f"{name}-{'-'.join(map(str, date))}")


@pytest.mark.parametrize("call, text, date", list(_date_cases()))
def test_an_impossible_date_is_refused_by_every_call(vd, call, text, date):
    call(vd, 2020, 2, 29)  # the same call on a date that exists
    with pytest.raises(ValueError) as refused:
        call(vd, *date)
    assert str(refused.value).startswith(text.format(*date))


@pytest.mark.parametrize("date", [(2021, 2, 30), (2019, 2, 29), (2100, 2, 29)])
def test_an_omm_epoch_of_no_date_is_refused(vd, date):
    # Months and days out of any month's range keep the class's own words.
    with pytest.raises(ValueError, match="^" + CIVIL.format(*date) + "$"):
        vd.OmmEpoch(*date, 0, 0, 0, 0)


@pytest.mark.parametrize(
    "call, where",
    [(lambda vd, y, m, d: vd.leap_seconds(y, m, d), ""),
     (lambda vd, y, m, d: vd.leap_seconds_batch(np.array([[1961, 1, 1], [y, m, d]])), "dates[1]: ")],
    ids=["leap_seconds", "leap_seconds_batch"])
@pytest.mark.parametrize("date", [(1800, 1, 1), (1950, 1, 1), (1960, 12, 31)])
def test_no_tai_minus_utc_before_utc_begins(vd, call, where, date):
    with pytest.raises(ValueError) as refused:
        call(vd, *date)
    assert str(refused.value) == (f"{where}civil date precedes UTC, which begins on 1961-01-01: "
                                  f"{date[0]:04}-{date[1]:02}-{date[2]:02}")
    assert vd.leap_seconds(1961, 1, 1) == 1.422818


TIME_CALLS = [
    ("split_julian_date", lambda vd, *f: vd.split_julian_date(*f)),
    ("j2000_seconds", lambda vd, *f: vd.j2000_seconds(*f)),
    ("day_of_year", lambda vd, *f: vd.day_of_year(*f)),
    ("ionosphere_delay_klobuchar",
     lambda vd, *f: vd.ionosphere_delay_klobuchar(ALPHA, BETA, 40.0, 10.0, 0.0, 45.0, *f, L1)),
    ("ionosphere_delay_nequick", lambda vd, *f: vd.ionosphere_delay_nequick(*AI, 40.0, 10.0, 0.0, 45.0, *f, L1)),
]


@pytest.mark.parametrize("call", [c for _, c in TIME_CALLS], ids=[n for n, _ in TIME_CALLS])
@pytest.mark.parametrize(
    "fields, message",
    [
        ((2020, 3, 1, 24, 0, 0.0), "civil datetime is not a valid civil time: 24:00:0"),
        ((2020, 3, 1, 0, 60, 0.0), "civil datetime is not a valid civil time: 00:60:0"),
        ((2020, 3, 1, 0, 0, -1.0), "civil datetime is not a valid civil time: 00:00:-1"),
        # 60 exists only where a leap second ends the UTC day.
        ((2017, 12, 31, 23, 59, 60.0), "civil datetime is not a valid civil time: 23:59:60"),
        ((2016, 12, 31, 23, 58, 60.0), "civil datetime is not a valid civil time: 23:58:60"),
        ((2020, 3, 1, 0, 0, math.nan), "civil datetime is not a finite number"),
        ((2020, 3, 1, 0, 0, math.inf), "civil datetime is not a finite number"),
    ],
)
def test_an_impossible_time_of_day_is_refused(vd, call, fields, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        call(vd, *fields)


@pytest.mark.parametrize("call", [c for _, c in TIME_CALLS], ids=[n for n, _ in TIME_CALLS])
def test_a_real_leap_second_is_a_reading(vd, call):
    call(vd, 2016, 12, 31, 23, 59, 60.0)
    call(vd, 1972, 6, 30, 23, 59, 60.0)


# ------------------------------------------------------------------ latitudes


def _grid(vd):
    return vd.GeoidGrid(-90, 0, 90, 180, 3, 3, [1.0] * 9)


# Every call that takes a geodetic latitude in radians, as (name, call of
# the latitude, the text of its refusal of 48.1). The new rule's calls give
# the value; the frame checks' calls name the same reason in their words.
LATITUDE_CALLS = [
    ("egm96_undulation", lambda vd, lat: vd.egm96_undulation(lat, 0.1), "lat_rad must be in [-pi/2, pi/2]: 48.1"),
    ("geoid_undulation", lambda vd, lat: vd.geoid_undulation(lat, 0.1), "lat_rad must be in [-pi/2, pi/2]: 48.1"),
    ("orthometric_height_m", lambda vd, lat: vd.orthometric_height_m(0.0, lat, 0.1),
     "lat_rad must be in [-pi/2, pi/2]: 48.1"),
    ("ellipsoidal_height_m", lambda vd, lat: vd.ellipsoidal_height_m(0.0, lat, 0.1),
     "lat_rad must be in [-pi/2, pi/2]: 48.1"),
    ("egm96_orthometric_height_m", lambda vd, lat: vd.egm96_orthometric_height_m(0.0, lat, 0.1),
     "lat_rad must be in [-pi/2, pi/2]: 48.1"),
    ("egm96_ellipsoidal_height_m", lambda vd, lat: vd.egm96_ellipsoidal_height_m(0.0, lat, 0.1),
     "lat_rad must be in [-pi/2, pi/2]: 48.1"),
    ("egm96_undulations_rad", lambda vd, lat: vd.egm96_undulations_rad(np.array([[0.1, 0.1], [lat, 0.1]])),
     "points_rad[1] latitude must be in [-pi/2, pi/2]: 48.1"),
    ("geoid_undulations_rad", lambda vd, lat: vd.geoid_undulations_rad(np.array([[lat, 0.1]])),
     "points_rad[0] latitude must be in [-pi/2, pi/2]: 48.1"),
    ("GeoidGrid.undulation_rad", lambda vd, lat: _grid(vd).undulation_rad(lat, 0.1),
     "lat_rad must be in [-pi/2, pi/2]: 48.1"),
    ("GeoidGrid.undulations_rad", lambda vd, lat: _grid(vd).undulations_rad(np.array([[lat, 0.1]])[::-1]),
     "points_rad[0] latitude must be in [-pi/2, pi/2]: 48.1"),
    ("GeoidGrid.orthometric_height_rad", lambda vd, lat: _grid(vd).orthometric_height_rad(0.0, lat, 0.1),
     "lat_rad must be in [-pi/2, pi/2]: 48.1"),
    ("GeoidGrid.ellipsoidal_height_rad", lambda vd, lat: _grid(vd).ellipsoidal_height_rad(0.0, lat, 0.1),
     "lat_rad must be in [-pi/2, pi/2]: 48.1"),
    ("OrthometricHeightM.to_ellipsoidal_height_rad",
     lambda vd, lat: vd.OrthometricHeightM(10.0).to_ellipsoidal_height_rad(lat, 0.1,
                                                                           vd.TerrainGeoidModel.egm96_one_degree()),
     "latitude_rad must be in [-pi/2, pi/2]: 48.1"),
    ("Wgs84Geodetic", lambda vd, lat: vd.Wgs84Geodetic(lat, 0.1), "lat_rad must be in [-pi/2, pi/2]"),
    ("StationDisplacementPosition.from_geodetic",
     lambda vd, lat: vd.StationDisplacementPosition.from_geodetic(lat, 0.1, 0.0),
     "invalid frame value lat_rad: must be in [-pi/2, pi/2]"),
    ("tropo_zenith_delay", lambda vd, lat: vd.tropo_zenith_delay(lat, 100.0, 1013.0, 288.0, 0.5),
     "invalid frame value lat_rad: must be in [-pi/2, pi/2]"),
    ("tropo_mapping_factors", lambda vd, lat: vd.tropo_mapping_factors(0.5, lat, 100.0, 1_600_000_000_000_000),
     "invalid frame value lat_rad: must be in [-pi/2, pi/2]"),
    ("tropo_slant_delay",
     lambda vd, lat: vd.tropo_slant_delay(0.5, lat, 0.1, 100.0, 1013.0, 288.0, 0.5, 1_600_000_000_000_000),
     "invalid frame value lat_rad: must be in [-pi/2, pi/2]"),
    ("normal_gravity_mps2", lambda vd, lat: vd.normal_gravity_mps2(lat, 0.0),
     "invalid inertial input lat_rad: must be in [-pi/2, pi/2]"),
]


@pytest.mark.parametrize("call, text", [c[1:] for c in LATITUDE_CALLS], ids=[c[0] for c in LATITUDE_CALLS])
def test_a_latitude_beyond_a_pole_is_refused_by_every_call(vd, call, text):
    # The poles themselves are positions.
    for pole in (math.pi / 2, -math.pi / 2):
        call(vd, pole)
    with pytest.raises(ValueError) as refused:
        call(vd, 48.1)
    assert str(refused.value) == text
    for beyond in (math.nextafter(math.pi / 2, 2.0), -1.6):
        with pytest.raises(ValueError, match=r"must be in \[-pi/2, pi/2\]"):
            call(vd, beyond)


# Every value class that holds a geodetic latitude in degrees, as (name,
# the class built at a latitude, the text of its refusal of 148.1).
DEGREE_LATITUDE_CLASSES = [
    ("GroundStation", lambda vd, lat: vd.GroundStation(lat, 0.1), "latitude_deg must be in [-90, 90]: 148.1"),
    ("SurfacePoint", lambda vd, lat: vd.SurfacePoint(lat, 0.1), "latitude_deg must be in [-90, 90]: 148.1"),
    ("GgaPosition", lambda vd, lat: vd.GgaPosition(lat, 0.1, 10.0), "lat_deg must be in [-90, 90]: 148.1"),
    ("TecSample", lambda vd, lat: vd.TecSample(0, lat, 0.1), "lat_deg must be in [-90, 90]: 148.1"),
    ("IonexSlantRequest", lambda vd, lat: vd.IonexSlantRequest(lat, 0.1, 0.0, 45.0, 0, L1),
     "lat_deg must be in [-90, 90]: 148.1"),
    ("IonexSlantRequest.lat_deg", lambda vd, lat: setattr(vd.IonexSlantRequest(0.0, 0.1, 0.0, 45.0, 0, L1),
                                                            "lat_deg", lat),
     "lat_deg must be in [-90, 90]: 148.1"),
    ("IonexInstantSlantRequest",
     lambda vd, lat: vd.IonexInstantSlantRequest(lat, 0.1, 0.0, 45.0, vd.ClockInstant.from_civil(
         vd.TimeScale.GPST, 2020, 1, 1, 0, 0, 0.0), L1),
     "lat_deg must be in [-90, 90]: 148.1"),
]


@pytest.mark.parametrize("build, text", [c[1:] for c in DEGREE_LATITUDE_CLASSES],
                         ids=[c[0] for c in DEGREE_LATITUDE_CLASSES])
def test_a_value_class_refuses_a_latitude_beyond_a_pole_when_built(vd, build, text):
    for pole in (90.0, -90.0):
        build(vd, pole)
    with pytest.raises(ValueError) as refused:
        build(vd, 148.1)
    assert str(refused.value) == text
    for beyond in (math.nextafter(90.0, 91.0), -90.5):
        with pytest.raises(ValueError, match=r"must be in \[-(90, 90|pi/2, pi/2)\]"):
            build(vd, beyond)


def test_the_proj_lookup_keeps_its_typed_refusal(vd):
    with pytest.raises(vd.ProjVgridshiftCoordinateOutsideGridError):
        vd.GeoidGrid(-90, 0, 90, 180, 3, 3, [1.0] * 9).undulation_proj_rad(
            48.1, 0.1, vd.ProjVgridshiftArithmetic.SEPARATE_MULTIPLY_ADD)


# ------------------------------------------------------------------ loaders


def _dcb_options(vd):
    return vd.CodeDcbOptions("P1", "C1", 2010, 7)


def _path_only(name):
    return name, lambda vd, p: getattr(vd, name)(p)


LOADERS = [
    *map(_path_only, ["load_sp3", "load_sp3_lossy", "load_antex", "load_spk", "load_ionex", "load_ionex_with_warnings",
                      "load_rinex_nav", "load_rinex_obs", "load_rinex_obs_lossy", "load_crinex", "load_crinex_lossy",
                      "load_rinex_clock",
                      "load_rinex_clock_lossy", "load_space_weather", "load_bias_sinex", "load_bias_sinex_lossy"]),
    ("load_code_dcb", lambda vd, p: vd.load_code_dcb(p, _dcb_options(vd))),
    ("load_code_dcb_lossy", lambda vd, p: vd.load_code_dcb_lossy(p, _dcb_options(vd))),
    ("PreciseInterpolantArtifact.from_path", lambda vd, p: vd.PreciseInterpolantArtifact.from_path(p)),
    ("PreciseInterpolantArtifact.from_path_attested",
     lambda vd, p: vd.PreciseInterpolantArtifact.from_path_attested(p, 0)),
]


def _open_error(path):
    try:
        open(path, "rb")
    except OSError as error:
        return error
    raise AssertionError(f"{path} opened")


@pytest.mark.parametrize("load", [c for _, c in LOADERS], ids=[n for n, _ in LOADERS])
@pytest.mark.parametrize("kind", ["missing", "missing.gz", "directory", "under a file", "name too long"])
@pytest.mark.parametrize("as_text", [True, False], ids=["str", "path"])
def test_a_file_that_cannot_be_read_is_named_as_the_interpreter_names_it(vd, tmp_path, load, kind, as_text):
    (tmp_path / "plain").write_bytes(b"")
    path = {"missing": tmp_path / "product.dat", "missing.gz": tmp_path / "product.dat.gz",
            "directory": tmp_path, "under a file": tmp_path / "plain" / "product.dat",
            "name too long": tmp_path / ("p" * 300)}[kind]
    expected = _open_error(path)
    with pytest.raises(OSError) as raised:
        load(vd, str(path) if as_text else path)
    error = raised.value
    assert type(error) is type(expected)
    assert (error.errno, error.filename, str(error)) == (expected.errno, expected.filename, str(expected))
