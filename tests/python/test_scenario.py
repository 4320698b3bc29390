"""Scenario descriptions: reading JSON text, bytes and mappings, validation
rule by rule, and the canonical JSON written back."""

import collections.abc
import copy
import json
import math

import numpy as np
import pytest


def clock(enabled=False):
    return {"enabled": enabled, "bias_s": 0.0, "drift_s_s": 0.0, "power_law_coefficients": [0.0] * 5}


def one_satellite():
    """The one-satellite description whose canonical text is 1,188 bytes."""
    return {
        "schema_version": 1,
        "seed": 1,
        "epochs": {"start_j2000_s": 672908400.0, "count": 10, "cadence_s": 30.0},
        "receiver": {
            "kind": "static_geodetic",
            "position": {"lat_rad": 0.6530414, "lon_rad": -2.1328665, "height_m": 64.2},
        },
        "constellation": {
            "kind": "synthetic_keplerian",
            "satellites": [
                {
                    "satellite_id": {"system": "Gps", "prn": 7},
                    "semi_major_axis_m": 26560000.0,
                    "eccentricity": 0.0,
                    "inclination_rad": 0.9,
                    "raan_rad": 1.0,
                    "arg_perigee_rad": 0.5,
                    "mean_anomaly_rad": 0.2,
                    "epoch_j2000_s": 0.0,
                    "clock_bias_s": 0.0,
                    "clock_drift_s_s": 0.0,
                }
            ],
        },
        "signals": [
            {
                "system": "Gps",
                "code_observable": "C1C",
                "phase_observable": "L1C",
                "doppler_observable": "D1C",
                "carrier_hz": 1575420000.0,
                "carrier_phase_bias_cycles": 0.0,
            }
        ],
        "error_budget": {
            "receiver_clock": clock(),
            "satellite_clock": clock(),
            "ionosphere": {"kind": "off"},
            "troposphere": {"kind": "off"},
            "thermal_noise": {
                "enabled": True,
                "pseudorange_sigma_m": 0.3,
                "carrier_phase_sigma_m": 0.003,
                "doppler_sigma_hz": 0.05,
            },
            "multipath": {"enabled": True, "amplitude_m": 0.3, "reflector_height_m": 1.5, "phase_rad": 0.0},
            "elevation_mask_deg": 10.0,
        },
    }


@pytest.fixture(scope="module")
def canonical(vd):
    return vd.scenario_to_json(one_satellite())


def edited(change):
    s = one_satellite()
    change(s)
    return s


def refusal(vd, scenario, exception=ValueError):
    with pytest.raises(exception) as raised:
        vd.scenario_to_json(scenario)
    return raised.value


def product(kind="sp3", product_id="igs", digest="d1"):
    return {"kind": kind, "product_id": product_id, "content_digest": digest}


def external(source=None, satellites=None):
    return {
        "kind": "external_products",
        "source": source or product(),
        "satellites": [{"system": "Gps", "prn": 7}] if satellites is None else satellites,
    }


def waypoint(offset_s, velocity=None, **position):
    point = {"lat_rad": 0.1, "lon_rad": 0.2, "height_m": 3.0}
    point.update(position)
    w = {"offset_s": offset_s, "position": point}
    if velocity is not None:
        w["velocity_ecef_m_s"] = velocity
    return w


def kinematic(*waypoints):
    return {"kind": "kinematic_waypoints", "waypoints": list(waypoints)}


# ------------------------------------------------------------------ module facts


def test_versions_are_fixed(vd):
    assert vd.scenario_schema_version() == 1
    assert vd.scenario_engine_version() == "3.0.3:scenario-observables-v1"
    with pytest.raises(TypeError):
        vd.scenario_schema_version(1)


def test_canonical_text_of_the_one_satellite_example(canonical):
    assert len(canonical.encode()) == 1188
    assert canonical.startswith('{"schema_version":1,"seed":1,"epochs":{"start_j2000_s":672908400.0,"count":10,')
    assert '"ionosphere":{"kind":"off"},"troposphere":{"kind":"off"}' in canonical
    assert " " not in canonical
    assert json.loads(canonical) == one_satellite()


class Text(str):
    pass


class Blob(bytes):
    pass


class FrozenMapping(collections.abc.Mapping):
    def __init__(self, data):
        self._data = data

    def __getitem__(self, key):
        return self._data[key]

    def __iter__(self):
        return iter(self._data)

    def __len__(self):
        return len(self._data)


@pytest.mark.parametrize(
    "form",
    [
        lambda t: t,
        lambda t: t.encode(),
        lambda t: bytearray(t.encode()),
        lambda t: Text(t),
        lambda t: Blob(t.encode()),
        lambda t: json.loads(t),
        lambda t: FrozenMapping(json.loads(t)),
        lambda t: json.dumps(json.loads(t), indent=2),
    ],
    ids=["str", "bytes", "bytearray", "str-subclass", "bytes-subclass", "dict", "mapping", "indented"],
)
def test_every_form_writes_the_same_canonical_text(vd, canonical, form):
    assert vd.scenario_to_json(form(canonical)) == canonical


def test_keys_in_any_order_with_extra_keys_read_alike(vd, canonical):
    def reorder(value):
        if isinstance(value, dict):
            out = {"zz_extra": {"deep": [1, {"x": None}]}}
            for key in reversed(list(value)):
                out[key] = reorder(value[key])
            return out
        if isinstance(value, list):
            return [reorder(v) for v in value]
        return value

    shuffled = reorder(json.loads(canonical))
    assert vd.scenario_to_json(json.dumps(shuffled)) == canonical
    assert vd.scenario_to_json(shuffled) == canonical


def test_array_forms_read_like_objects(vd, canonical):
    d = json.loads(canonical)
    d["receiver"] = ["static_geodetic", d["receiver"]["position"]]
    d["epochs"] = [672908400, 10, 30]
    whole = [d[k] for k in d]
    assert vd.scenario_to_json(json.dumps(whole)) == canonical
    with pytest.raises(ValueError, match=r"^invalid length 6, expected struct Scenario with 7 elements at line 1 "):
        vd.scenario_to_json(json.dumps(whole[:6]))


# ------------------------------------------------------------------ canonical writing


@pytest.mark.parametrize(
    "value, text",
    [
        (30, "30.0"),
        (300.0, "300.0"),
        (1e15, "1000000000000000.0"),
        (1e16, "1e+16"),
        (1e21, "1e+21"),
        (0.00001, "0.00001"),
        (0.000001, "1e-6"),
        (2.5e-7, "2.5e-7"),
        (-0.0, "-0.0"),
        (0.0, "0.0"),
        (123.456, "123.456"),
        (-1.5e300, "-1.5e+300"),
        (5e-324, "5e-324"),
        (0.1 + 0.2, "0.30000000000000004"),
    ],
)
def test_doubles_are_written_in_shortest_form(vd, value, text):
    s = edited(lambda s: s["error_budget"]["multipath"].__setitem__("phase_rad", value))
    written = vd.scenario_to_json(s)
    assert f'"phase_rad":{text}}}' in written
    assert math.copysign(1.0, json.loads(written)["error_budget"]["multipath"]["phase_rad"]) == math.copysign(1.0, value)
    assert vd.scenario_to_json(written) == written


def test_largest_seed_round_trips(vd):
    written = vd.scenario_to_json(edited(lambda s: s.__setitem__("seed", 2**64 - 1)))
    assert '"seed":18446744073709551615,' in written
    assert vd.scenario_to_json(written.encode()) == written


def test_strings_are_escaped_and_read_back(vd):
    s = edited(lambda s: s.__setitem__("constellation", external(product(product_id='a"b\\c\td\x01e/\x7f'))))
    written = vd.scenario_to_json(s)
    assert '"product_id":"a\\"b\\\\c\\td\\u0001e/\x7f"' in written
    assert vd.scenario_to_json(written) == written
    assert json.loads(written)["constellation"]["source"]["product_id"] == 'a"b\\c\td\x01e/\x7f'


def test_waypoint_velocity_is_always_written(vd):
    s = edited(lambda s: s.__setitem__("receiver", kinematic(waypoint(0.0), waypoint(10.0, [1.0, -2.0, 0.5]))))
    written = vd.scenario_to_json(s)
    assert '"velocity_ecef_m_s":null}' in written
    assert '"velocity_ecef_m_s":[1.0,-2.0,0.5]}' in written
    nulled = json.loads(written)
    assert vd.scenario_to_json(json.dumps(nulled)) == written


def test_off_variants_drop_their_extra_members(vd, canonical):
    d = json.loads(canonical)
    d["error_budget"]["ionosphere"] = {"alpha": [1, 2, 3, 4], "kind": "off", "source": None}
    d["error_budget"]["troposphere"] = ["off"]
    assert vd.scenario_to_json(json.dumps(d)) == canonical
    assert vd.scenario_to_json(d) == canonical


def test_variants_with_members_round_trip(vd):
    s = one_satellite()
    s["receiver"] = kinematic(waypoint(0.0), waypoint(5.0, [0.0, 0.0, 1.0]))
    s["constellation"] = external(satellites=[{"system": "Galileo", "prn": 0}, {"system": "Sbas", "prn": 255}])
    s["error_budget"]["ionosphere"] = {"kind": "supplied_ionex", "source": product("ionex", "CKMG", "x")}
    s["error_budget"]["troposphere"] = {
        "kind": "saastamoinen_niell",
        "pressure_hpa": 1013.25,
        "temperature_k": 288.15,
        "relative_humidity": 0.5,
    }
    written = vd.scenario_to_json(s)
    assert json.loads(written) == s | {"receiver": json.loads(written)["receiver"]}
    assert vd.scenario_to_json(written) == written
    s["error_budget"]["ionosphere"] = {"kind": "klobuchar", "alpha": [1e-8, 0, -6e-8, 0], "beta": [9e4, 0, -2e5, 0]}
    written = vd.scenario_to_json(s)
    assert '"ionosphere":{"kind":"klobuchar","alpha":[1e-8,0.0,-6e-8,0.0],"beta":[90000.0,0.0,-200000.0,0.0]}' in written


# ------------------------------------------------------------------ validation


def set_in(path, value):
    def change(s):
        target = s
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value

    return change


NAN = float("nan")
INF = float("inf")
ORBIT = ("constellation", "satellites", 0)
SIGNAL = ("signals", 0)
BUDGET = ("error_budget",)


@pytest.mark.parametrize(
    "change, field, reason",
    [
        (set_in(("schema_version",), 2), "schema_version", "unsupported schema version"),
        (set_in(("epochs", "start_j2000_s"), NAN), "epochs.start_j2000_s", "not finite"),
        (set_in(("epochs", "count"), 0), "epochs.count", "must be positive"),
        (set_in(("epochs", "cadence_s"), NAN), "epochs.cadence_s", "not finite"),
        (set_in(("epochs", "cadence_s"), -1.0), "epochs.cadence_s", "not positive"),
        (set_in(("receiver",), kinematic(waypoint(0.0))), "receiver.waypoints", "must contain at least two"),
        (
            set_in(("receiver",), kinematic(waypoint(0.0), waypoint(INF))),
            "receiver.waypoint.offset_s",
            "not finite",
        ),
        (
            set_in(("receiver",), kinematic(waypoint(0.0, [0.0, NAN, 0.0]), waypoint(1.0))),
            "receiver.waypoint.velocity_ecef_m_s",
            "not finite",
        ),
        (
            set_in(("receiver",), kinematic(waypoint(0.0), waypoint(0.0))),
            "receiver.waypoints.offset_s",
            "must increase strictly",
        ),
        (set_in(("constellation",), external(product(product_id=""))), "constellation.source", "product_id must not be empty"),
        (
            set_in(("constellation",), external(product(product_id="é", digest=""))),
            "constellation.source",
            "content_digest must not be empty",
        ),
        (
            set_in(("constellation",), external(product(product_id="igsé"))),
            "constellation.source",
            "identity fields must be ASCII",
        ),
        (
            set_in(("constellation",), external(product(kind="ionex"))),
            "constellation.source.kind",
            "must be sp3, broadcast, or tle",
        ),
        (set_in(("constellation",), external(satellites=[])), "constellation.satellites", "must not be empty"),
        (set_in(("constellation", "satellites"), []), "constellation.satellites", "must not be empty"),
        (set_in(ORBIT + ("semi_major_axis_m",), INF), "orbit.semi_major_axis_m", "not finite"),
        (set_in(ORBIT + ("semi_major_axis_m",), 0.0), "orbit.semi_major_axis_m", "not positive"),
        (set_in(ORBIT + ("eccentricity",), NAN), "orbit.eccentricity", "not finite"),
        (set_in(ORBIT + ("eccentricity",), 1.0), "orbit.eccentricity", "must be in [0, 1)"),
        (set_in(ORBIT + ("eccentricity",), -0.1), "orbit.eccentricity", "must be in [0, 1)"),
        (set_in(ORBIT + ("inclination_rad",), NAN), "orbit.inclination_rad", "not finite"),
        (set_in(ORBIT + ("clock_drift_s_s",), INF), "orbit.clock_drift_s_s", "not finite"),
        (set_in(("signals",), []), "signals", "must not be empty"),
        (set_in(SIGNAL + ("code_observable",), "c1C"), "signal.code_observable", "must be a three-character RINEX observable"),
        (set_in(SIGNAL + ("code_observable",), "C1-"), "signal.code_observable", "must be ASCII alphanumeric"),
        (set_in(SIGNAL + ("code_observable",), "C1"), "signal.code_observable", "must be a three-character RINEX observable"),
        (set_in(SIGNAL + ("code_observable",), "C1CX"), "signal.code_observable", "must be a three-character RINEX observable"),
        (set_in(SIGNAL + ("phase_observable",), "C1C"), "signal.phase_observable", "must be a three-character RINEX observable"),
        (set_in(SIGNAL + ("doppler_observable",), "D1é"), "signal.doppler_observable", "must be a three-character RINEX observable"),
        (set_in(SIGNAL + ("doppler_observable",), "D1_"), "signal.doppler_observable", "must be ASCII alphanumeric"),
        (set_in(SIGNAL + ("carrier_hz",), 0.0), "signal.carrier_hz", "not positive"),
        (set_in(SIGNAL + ("carrier_hz",), INF), "signal.carrier_hz", "not finite"),
        (set_in(SIGNAL + ("carrier_phase_bias_cycles",), NAN), "signal.carrier_phase_bias_cycles", "not finite"),
        (set_in(BUDGET + ("receiver_clock", "bias_s"), NAN), "error_budget.receiver_clock", "not finite"),
        (
            set_in(BUDGET + ("receiver_clock", "power_law_coefficients"), [0.0, 0.0, -1e-20, 0.0, 0.0]),
            "error_budget.receiver_clock",
            "power-law coefficients must be non-negative",
        ),
        (
            set_in(BUDGET + ("satellite_clock", "power_law_coefficients"), [0.0, 0.0, 0.0, 0.0, INF]),
            "error_budget.satellite_clock",
            "not finite",
        ),
        (
            set_in(BUDGET + ("ionosphere",), {"kind": "klobuchar", "alpha": [0, 0, NAN, 0], "beta": [0] * 4}),
            "error_budget.ionosphere.alpha",
            "not finite",
        ),
        (
            set_in(BUDGET + ("ionosphere",), {"kind": "klobuchar", "alpha": [0] * 4, "beta": [INF, 0, 0, 0]}),
            "error_budget.ionosphere.beta",
            "not finite",
        ),
        (
            set_in(BUDGET + ("ionosphere",), {"kind": "supplied_ionex", "source": product("ionex", "", "x")}),
            "error_budget.ionosphere.source",
            "product_id must not be empty",
        ),
        (
            set_in(BUDGET + ("ionosphere",), {"kind": "supplied_ionex", "source": product("sp3")}),
            "error_budget.ionosphere.source.kind",
            "must be ionex",
        ),
        (
            set_in(BUDGET + ("troposphere",), ["saastamoinen_niell", 0.0, 288.0, 0.5]),
            "error_budget.troposphere.pressure_hpa",
            "not positive",
        ),
        (
            set_in(BUDGET + ("troposphere",), ["saastamoinen_niell", 1013.0, NAN, 0.5]),
            "error_budget.troposphere.temperature_k",
            "not finite",
        ),
        (
            set_in(BUDGET + ("troposphere",), ["saastamoinen_niell", 1013.0, 288.0, 1.5]),
            "error_budget.troposphere.relative_humidity",
            "must be in [0, 1]",
        ),
        (
            set_in(BUDGET + ("troposphere",), ["saastamoinen_niell", 1013.0, 288.0, NAN]),
            "error_budget.troposphere.relative_humidity",
            "not finite",
        ),
        (
            set_in(BUDGET + ("thermal_noise", "carrier_phase_sigma_m"), -1.0),
            "error_budget.thermal_noise.carrier_phase_sigma_m",
            "must be non-negative",
        ),
        (
            set_in(BUDGET + ("thermal_noise", "doppler_sigma_hz"), INF),
            "error_budget.thermal_noise.doppler_sigma_hz",
            "not finite",
        ),
        (set_in(BUDGET + ("multipath", "phase_rad"), NAN), "error_budget.multipath.phase_rad", "not finite"),
        (
            set_in(BUDGET + ("multipath", "reflector_height_m"), -1.0),
            "error_budget.multipath",
            "amplitude and reflector height must be non-negative",
        ),
        (set_in(BUDGET + ("elevation_mask_deg",), 90.5), "error_budget.elevation_mask_deg", "must be in [-90, 90]"),
        (set_in(BUDGET + ("elevation_mask_deg",), NAN), "error_budget.elevation_mask_deg", "not finite"),
    ],
)
def test_validation_reports_field_and_reason(vd, change, field, reason):
    error = refusal(vd, edited(change), vd.ScenarioError)
    assert str(error) == f"invalid scenario {field}: {reason}"
    detail = error.detail
    assert isinstance(detail, vd.ScenarioErrorDetail)
    assert (detail.kind, detail.field, detail.reason) == ("invalid_input", field, reason)
    for name in ("expected", "actual", "satellite", "ut1_reason", "nested_kind", "nested_field", "nested_reason",
                 "nested_observable_error", "nested_detail"):
        assert getattr(detail, name) is None


@pytest.mark.parametrize(
    "position, text",
    [
        ({"lat_rad": NAN}, "invalid frame value lat_rad: must be finite"),
        ({"lon_rad": INF}, "invalid frame value lon_rad: must be finite"),
        ({"height_m": NAN, "lat_rad": 5.0}, "invalid frame value height_m: must be finite"),
        ({"lat_rad": 1.5708}, "invalid frame value lat_rad: must be in [-pi/2, pi/2]"),
        ({"lon_rad": -3.1416}, "invalid frame value lon_rad: must be in [-pi, pi]"),
    ],
)
def test_receiver_positions_fail_as_frame_conversions(vd, position, text):
    s = one_satellite()
    s["receiver"]["position"].update(position)
    error = refusal(vd, s, vd.ScenarioError)
    assert str(error) == "frame conversion failed: " + text
    assert (error.detail.kind, error.detail.nested_detail, error.detail.field) == ("frame", text, None)
    # A waypoint's position goes through the same conversion.
    s["receiver"] = kinematic(waypoint(0.0, **position), waypoint(1.0))
    assert str(refusal(vd, s, vd.ScenarioError)) == "frame conversion failed: " + text


def test_validation_edges_that_pass(vd):
    s = one_satellite()
    s["receiver"]["position"].update(lat_rad=math.pi / 2, lon_rad=-math.pi)
    s["error_budget"]["elevation_mask_deg"] = -90.0
    s["constellation"]["satellites"][0]["eccentricity"] = 0.0
    s["signals"].append(dict(s["signals"][0], system="Galileo"))
    vd.scenario_to_json(s)


def test_validation_reports_the_first_failure_in_order(vd):
    s = one_satellite()
    s["schema_version"] = 2
    s["epochs"]["count"] = 0
    assert refusal(vd, s, vd.ScenarioError).detail.field == "schema_version"
    s = one_satellite()
    s["error_budget"]["receiver_clock"] = {"enabled": False, "bias_s": 0.0, "drift_s_s": 0.0,
                                           "power_law_coefficients": [0, -1, 0, 0, 0]}
    s["error_budget"]["elevation_mask_deg"] = 100.0
    assert refusal(vd, s, vd.ScenarioError).detail.reason == "power-law coefficients must be non-negative"


# ------------------------------------------------------------------ JSON reading errors


def replace(canonical, old, new, count=1):
    assert old in canonical
    return canonical.replace(old, new, count)


@pytest.mark.parametrize(
    "edit, message",
    [
        (lambda t: "", "EOF while parsing a value at line 1 column 0"),
        (lambda t: "{}", "missing field `schema_version` at line 1 column 2"),
        (lambda t: replace(t, '"seed":1', '"seed":3.0'), "invalid type: floating point `3.0`, expected u64 at line 1 column 30"),
        (
            lambda t: replace(t, '"static_geodetic"', '"static"'),
            "unknown variant `static`, expected `static_geodetic` or `kinematic_waypoints` at line 1 column 123",
        ),
        (lambda t: t + "x", "trailing characters at line 1 column 1189"),
        (lambda t: replace(t, '"seed":1', '"seed":-1'), "invalid value: integer `-1`, expected u64 at line 1 column 29"),
        (lambda t: replace(t, '"seed":1', '"seed":-0'), "invalid type: floating point `-0.0`, expected u64 at line 1 column 29"),
        (
            lambda t: replace(t, '"seed":1', '"seed":18446744073709551616'),
            "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 47",
        ),
        (
            lambda t: replace(t, '"schema_version":1', '"schema_version":4294967296'),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 28",
        ),
        (lambda t: replace(t, '"count":10', '"count":10.5'), "invalid type: floating point `10.5`, expected usize at line 1 column 79"),
        (lambda t: replace(t, '"count":10', '"count":true'), "invalid type: boolean `true`, expected usize at line 1 column 79"),
        (lambda t: replace(t, '"cadence_s":30.0', '"cadence_s":"30"'), 'invalid type: string "30", expected f64 at line 1 column 94'),
        (lambda t: replace(t, '"cadence_s":30.0', '"cadence_s":null'), "invalid type: null, expected f64 at line 1 column 94"),
        (lambda t: replace(t, '"cadence_s":30.0', '"cadence_s":[30]'), "invalid type: sequence, expected f64 at line 1 column 90"),
        (lambda t: replace(t, '"cadence_s":30.0', '"cadence_s":1e400'), "number out of range at line 1 column 91"),
        (lambda t: replace(t, '"epochs":{', '"epochs":{"count":1,'), "duplicate field `count` at line 1 column 84"),
        (lambda t: replace(t, '"epochs":{', '"epochs":5,"x":{'), "invalid type: integer `5`, expected struct ScenarioEpochRange at line 1 column 39"),
        (lambda t: replace(t, '"count":10,', ""), "missing field `count` at line 1 column 84"),
        (
            lambda t: replace(t, '"receiver":{"kind":"static_geodetic",', '"receiver":{'),
            "missing field `kind` at line 1 column 178",
        ),
        (
            lambda t: replace(t, '"kind":"static_geodetic"', '"kind":0'),
            "invalid type: integer `0`, expected variant identifier at line 1 column 116",
        ),
        (
            lambda t: replace(t, '"kind":"static_geodetic"', '"kind":"static_geodetic","kind":"static_geodetic"'),
            "duplicate field `kind` at line 1 column 139",
        ),
        (
            lambda t: replace(t, '"receiver":{', '"receiver":"static_geodetic","r":{'),
            'invalid type: string "static_geodetic", expected internally tagged enum ScenarioReceiver at line 1 column 124',
        ),
        (
            lambda t: replace(t, '"position":{"lat_rad"', '"position":{"lat":0,"lat_rad"').replace(',"height_m":64.2', ""),
            "missing field `height_m` at line 1 column 195",
        ),
        (
            lambda t: replace(t, '"system":"Gps","code', '"system":"GPS","code'),
            "unknown variant `GPS`, expected one of `Gps`, `Glonass`, `Galileo`, `BeiDou`, `Qzss`, `Navic`, `Sbas` at line 1 column 527",
        ),
        (lambda t: replace(t, '"system":"Gps","code', '"system":7,"code'), "expected value at line 1 column 523"),
        (lambda t: replace(t, '"system":"Gps","code', '"system":{"Gps":1},"code'), "invalid type: integer `1`, expected unit at line 1 column 530"),
        (
            lambda t: replace(t, '"power_law_coefficients":[0.0,0.0,0.0,0.0,0.0]', '"power_law_coefficients":[0.0,0.0,0.0,0.0,0.0,0.0]'),
            "trailing characters at line 1 column 790",
        ),
        (
            lambda t: replace(t, '"power_law_coefficients":[0.0,0.0,0.0,0.0,0.0]', '"power_law_coefficients":[0.0,0.0]'),
            "invalid length 2, expected an array of length 5 at line 1 column 777",
        ),
        (
            lambda t: replace(t, '"power_law_coefficients":[0.0,0.0,0.0,0.0,0.0]', '"power_law_coefficients":{}'),
            "invalid type: map, expected an array of length 5 at line 1 column 768",
        ),
        (lambda t: replace(t, '"enabled":false', '"enabled":"false"'), 'invalid type: string "false", expected a boolean at line 1 column 715'),
        (lambda t: replace(t, '"code_observable":"C1C"', '"code_observable":1'), "invalid type: integer `1`, expected a string at line 1 column 547"),
        (lambda t: replace(t, '"signals":[', '"signals":{"a":1},"x":['), "invalid type: map, expected a sequence at line 1 column 511"),
        (
            lambda t: replace(t, '"satellite_id":{"system":"Gps","prn":7}', '"satellite_id":{"system":"Gps","prn":256}'),
            "invalid value: integer `256`, expected u8 at line 1 column 502",
        ),
        (
            lambda t: replace(t, '"satellite_id":{"system":"Gps","prn":7}', '"satellite_id":{"system":"Gps","prn":-1}'),
            "invalid value: integer `-1`, expected u8 at line 1 column 501",
        ),
        (
            lambda t: replace(t, '"satellite_id":{"system":"Gps","prn":7}', '"satellite_id":{"system":["Gps"],"prn":7}'),
            "invalid type: sequence, expected string or map at line 1 column 502",
        ),
        (
            lambda t: replace(t, '"satellite_id":{"system":"Gps","prn":7}', '"satellite_id":{"system":{},"prn":7}'),
            "invalid value: map, expected map with a single key at line 1 column 497",
        ),
        (
            lambda t: replace(t, '"satellite_id":{"system":"Gps","prn":7}', '"satellite_id":["Gps"]'),
            "invalid length 1, expected struct GnssSatelliteId with 2 elements at line 1 column 483",
        ),
        (
            lambda t: replace(t, '"satellite_id":{"system":"Gps","prn":7}', '"satellite_id":["Gps",7,8]'),
            "invalid length 3, expected 2 elements in sequence at line 1 column 487",
        ),
        (
            lambda t: replace(t, '"receiver":{"kind":"static_geodetic","position":', '"receiver":["static_geodetic"],"p":'),
            "invalid length 0, expected struct variant ScenarioReceiver::StaticGeodetic with 1 element at line 1 column 126",
        ),
        (
            lambda t: replace(t, '"receiver":{"kind":"static_geodetic","position":{', '"receiver":["static_geodetic",[1,2,3],{}],"p":{'),
            "invalid length 2, expected 1 element in sequence at line 1 column 137",
        ),
        (
            lambda t: replace(t, '"position":{"lat_rad":0.6530414,"lon_rad":-2.1328665,"height_m":64.2}', '"position":[0.6530414,-2.1328665,64.2,1]'),
            "invalid length 4, expected 3 elements in sequence at line 1 column 174",
        ),
        (
            lambda t: replace(t, '"position":{"lat_rad":0.6530414', '"position":{"lat_rad":true'),
            "invalid type: boolean `true`, expected f64 at line 1 column 198",
        ),
        (
            lambda t: replace(t, '"ionosphere":{"kind":"off"}', '"ionosphere":{"kind":"klobuchar","alpha":[1,2,3,4,5],"beta":[1,2,3,4]}'),
            "invalid length 5, expected 4 elements in sequence at line 1 column 973",
        ),
        (
            lambda t: replace(t, '"ionosphere":{"kind":"off"}', '"ionosphere":{"kind":"klobuchar","alpha":[1,2,3],"beta":[1,2,3,4]}'),
            "invalid length 3, expected an array of length 4 at line 1 column 969",
        ),
        (
            lambda t: replace(t, '"ionosphere":{"kind":"off"}', '"ionosphere":{"kind":"supplied_ionex","source":{"kind":"SP3","product_id":"a","content_digest":"b"}}'),
            "unknown variant `SP3`, expected one of `sp3`, `broadcast`, `tle`, `ionex` at line 1 column 1003",
        ),
        (
            lambda t: replace(t, '"ionosphere":{"kind":"off"}', '"ionosphere":{"kind":"supplied_ionex","source":{"kind":3,"product_id":"a","content_digest":"b"}}'),
            "invalid type: integer `3`, expected string or map at line 1 column 999",
        ),
        (
            lambda t: replace(t, '"troposphere":{"kind":"off"}', '"troposphere":{"kind":"static"}'),
            "unknown variant `static`, expected `off` or `saastamoinen_niell` at line 1 column 961",
        ),
        (
            lambda t: replace(t, '"ionosphere":{"kind":"off"}', '"ionosphere":{"kind":"on"}'),
            "unknown variant `on`, expected one of `off`, `klobuchar`, `supplied_ionex` at line 1 column 928",
        ),
        (lambda t: replace(t, '"receiver":{"kind":"static_geodetic"', '"receiver":{"kind":"static_geodetic"}'), "missing field `position` at line 1 column 133"),
    ],
)
def test_json_reading_errors_name_message_and_position(vd, canonical, edit, message):
    text = edit(canonical)
    for form in (text, text.encode()):
        error = refusal(vd, form)
        assert type(error) is ValueError
        assert str(error) == message
        assert not hasattr(error, "detail")


@pytest.mark.parametrize(
    "text, message",
    [
        ("[1", "EOF while parsing a list at line 1 column 2"),
        ('{"seed":1', "EOF while parsing an object at line 1 column 9"),
        ('{"se', "EOF while parsing a string at line 1 column 4"),
        ('{"seed":', "EOF while parsing a value at line 1 column 8"),
        ('{"seed" 1}', "expected `:` at line 1 column 9"),
        ("[1 2]", "expected `,` or `]` at line 1 column 4"),
        ('{"seed":1 "x":2}', "expected `,` or `}` at line 1 column 11"),
        ('{"seed":tru}', "expected ident at line 1 column 12"),
        ('{"seed":x}', "expected value at line 1 column 9"),
        ('{"s\\q":1}', "invalid escape at line 1 column 5"),
        ('{"seed":01}', "invalid number at line 1 column 10"),
        ('{"seed":-}', "invalid number at line 1 column 10"),
        ('{"seed":1.}', "invalid number at line 1 column 11"),
        ('{"seed":1e}', "invalid number at line 1 column 11"),
        ('{"seed":1e999}', "number out of range at line 1 column 9"),
        ('{"x":1e999}', "missing field `schema_version` at line 1 column 11"),
        ('{"s\x01":1}', "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"),
        ("{1:2}", "key must be a string at line 1 column 2"),
        ('{"\\udc00":1}', "lone leading surrogate in hex escape at line 1 column 8"),
        ('{"\\ud800\\u0041":1}', "lone leading surrogate in hex escape at line 1 column 14"),
        ('{"\\ud800":1}', "unexpected end of hex escape at line 1 column 8"),
        ('{"seed":1,}', "trailing comma at line 1 column 11"),
        ("[1,]", "trailing comma at line 1 column 4"),
        ('{"x":[1,]}', "trailing comma at line 1 column 9"),
        ('{"x":{"a" 1}}', "expected `:` at line 1 column 11"),
        ('\n {"x":\n  [1 2]}', "expected `,` or `]` at line 3 column 6"),
        ('{"schema_version":1}\r\n', "missing field `seed` at line 1 column 20"),
    ],
)
def test_json_syntax_errors(vd, text, message):
    for form in (text, text.encode()):
        assert str(refusal(vd, form)) == message


def test_bytes_reader_needs_utf8_strings(vd, canonical):
    bad = canonical.encode().replace(b'"C1C"', b'"C1\xff"')
    assert str(refusal(vd, bad)) == "invalid unicode code point at line 1 column 551"
    key = canonical.encode().replace(b'{"schema_version"', b'{"\xc3":0,"schema_version"')
    assert str(refusal(vd, key)) == "invalid unicode code point at line 1 column 4"
    # Strings of skipped values are only scanned.
    skipped = canonical.encode().replace(b'{"schema_version"', b'{"x":"\xff","schema_version"')
    assert vd.scenario_to_json(skipped) == canonical


def test_first_error_in_document_order(vd, canonical):
    # A syntax error inside a tagged object comes before its members' errors.
    text = replace(canonical, '"position":{"lat_rad":0.6530414', '"position":{"lat_rad":true,"x":[1 2]')
    assert str(refusal(vd, text)).startswith("expected `,` or `]`")
    # The tag's error comes before a later syntax error in the same object.
    text = replace(canonical, '"kind":"static_geodetic","position":{', '"kind":"moving","position":{"x":[1 2],')
    assert str(refusal(vd, text)).startswith("unknown variant `moving`")
    # A type error before a later syntax error.
    text = replace(canonical, '"seed":1', '"seed":"a"').replace('"count":10', '"count":1 0')
    assert str(refusal(vd, text)).startswith('invalid type: string "a", expected u64')


def test_nesting_limit(vd, canonical):
    deep = "[" * 127 + "]" * 127
    assert vd.scenario_to_json(replace(canonical, '{"schema_version"', '{"x":' + deep + ',"schema_version"')) == canonical
    huge = "[" * 100000 + "]" * 100000
    assert vd.scenario_to_json(replace(canonical, '{"schema_version"', '{"x":' + huge + ',"schema_version"')) == canonical
    inside_tag = replace(canonical, '"kind":"static_geodetic"', '"kind":"static_geodetic","x":' + deep)
    error = str(refusal(vd, inside_tag))
    assert error.startswith("recursion limit exceeded at line 1 column ")
    fits = replace(canonical, '"kind":"static_geodetic"', '"kind":"static_geodetic","x":' + "[" * 125 + "]" * 125)
    assert vd.scenario_to_json(fits) == canonical
    broken = replace(canonical, '{"schema_version"', '{"x":' + "[" * 200 + "]" * 199 + ',"schema_version"')
    assert str(refusal(vd, broken)).startswith("expected `,` or `]`")


@pytest.mark.parametrize(
    "literal, value",
    [("30", 30.0), ("1e-400", 0.0), ("-1e-400", -0.0), ("-9223372036854775808", -9223372036854775808.0),
     ("123456789012345678901234567890", 1.2345678901234568e29), ("0.1e1", 1.0)],
)
def test_numbers_read_to_the_nearest_double(vd, canonical, literal, value):
    written = vd.scenario_to_json(replace(canonical, '"phase_rad":0.0', '"phase_rad":' + literal))
    read = json.loads(written)["error_budget"]["multipath"]["phase_rad"]
    assert read == value and math.copysign(1, read) == math.copysign(1, value)


def test_velocity_forms(vd):
    s = one_satellite()
    s["receiver"] = kinematic(waypoint(0.0, [1.0, 2.0]), waypoint(1.0))
    assert str(refusal(vd, json.dumps(s))).startswith("invalid length 2, expected an array of length 3 at line 1 ")
    s["receiver"] = kinematic(waypoint(0.0, [1.0, 2.0, 3.0, 4.0]), waypoint(1.0))
    assert str(refusal(vd, json.dumps(s))).startswith("invalid length 4, expected 3 elements in sequence at line 1 ")
    s["receiver"] = kinematic(waypoint(0.0, None), [1.0, {"lat_rad": 0, "lon_rad": 0, "height_m": 0}, None])
    s["receiver"]["waypoints"][0]["velocity_ecef_m_s"] = None
    written = vd.scenario_to_json(json.dumps(s))
    assert written.count('"velocity_ecef_m_s":null') == 2
    s["receiver"]["waypoints"][1] = [1.0, {"lat_rad": 0, "lon_rad": 0, "height_m": 0}]
    assert "with 3 elements" in str(refusal(vd, json.dumps(s)))


def test_product_kind_as_single_key_map(vd):
    s = one_satellite()
    s["constellation"] = external(product({"sp3": None}))
    assert '"kind":"sp3"' in vd.scenario_to_json(json.dumps(s))
    assert '"kind":"sp3"' in vd.scenario_to_json(s)


# ------------------------------------------------------------------ the mapping reader


@pytest.mark.parametrize(
    "change, message",
    [
        (set_in(("seed",), 1.0), "'float' object cannot be interpreted as an integer"),
        (set_in(("seed",), -1), "can't convert negative int to unsigned"),
        (set_in(("seed",), 2**64), "int too big to convert"),
        (set_in(("schema_version",), 2**32), "Python int too large to convert to C unsigned int"),
        (set_in(("epochs", "count"), "10"), "'str' object cannot be interpreted as an integer"),
        (set_in(("epochs", "cadence_s"), "30"), "must be real number, not str"),
        (set_in(("epochs",), [1.0, 2, 3.0]), "invalid type: sequence, expected struct ScenarioEpochRange"),
        (set_in(("signals",), {"a": 1}), "invalid type: map, expected a sequence"),
        (set_in(SIGNAL + ("code_observable",), b"C1C"), "invalid type: byte array, expected a string"),
        (set_in(SIGNAL + ("system",), "GPS"), "unknown variant `GPS`, expected one of `Gps`, `Glonass`, `Galileo`, `BeiDou`, `Qzss`, `Navic`, `Sbas`"),
        (set_in(BUDGET + ("receiver_clock", "enabled"), "false"), 'invalid type: string "false", expected a boolean'),
        (set_in(BUDGET + ("receiver_clock", "power_law_coefficients"), [0.0] * 4), "invalid length 4, expected an array of length 5"),
        (set_in(BUDGET + ("receiver_clock", "power_law_coefficients"), [0.0] * 6), "invalid length 6, expected 5 elements in sequence"),
        (set_in(BUDGET + ("receiver_clock", "power_law_coefficients"), "abcde"), 'invalid type: string "abcde", expected an array of length 5'),
        (set_in(("receiver", "kind"), "static"), "unknown variant `static`, expected `static_geodetic` or `kinematic_waypoints`"),
        (set_in(("receiver", "extra"), object()), "unsupported type object"),
        (set_in(("receiver", "position", "height_m"), True), "invalid type: boolean `true`, expected f64"),
        (set_in(("receiver", "position", "height_m"), None), "invalid type: unit value, expected f64"),
        (set_in(("receiver", "position"), (1.0, 2.0)), "invalid length 2, expected struct ScenarioGeodeticPosition with 3 elements"),
        (set_in(ORBIT + ("satellite_id", "prn"), 7.0), "invalid type: floating point `7.0`, expected u8"),
        (set_in(("receiver",), "static_geodetic"), 'invalid type: string "static_geodetic", expected internally tagged enum ScenarioReceiver'),
        (set_in(("receiver",), {"position": {}}), "missing field `kind`"),
        (set_in(("constellation", "satellites"), {1: 2}), "invalid type: map, expected a sequence"),
        (lambda s: s.pop("error_budget"), "missing field `error_budget`"),
        (set_in((1,), 2), "dict keys must have type str"),
    ],
)
def test_mapping_reader_refusals(vd, change, message):
    error = refusal(vd, edited(change))
    assert type(error) is ValueError
    assert str(error) == message


def test_mapping_reader_conversions(vd, canonical):
    s = one_satellite()
    s["seed"] = True
    s["epochs"]["count"] = np.uint16(10)
    s["epochs"]["cadence_s"] = np.float32(30.0)
    s["epochs"]["start_j2000_s"] = 672908400
    s["signals"] = tuple(s["signals"])
    s["error_budget"]["receiver_clock"]["power_law_coefficients"] = (0, 0.0, np.float64(0), False, 0)
    s["error_budget"]["thermal_noise"]["enabled"] = [0]
    s["error_budget"]["multipath"]["enabled"] = 2
    s["signals"][0]["system"] = {"Gps": None}
    s["extra"] = object()  # an unlisted key's value is never looked at
    assert vd.scenario_to_json(s) == canonical
    s["error_budget"]["receiver_clock"]["enabled"] = None
    s["error_budget"]["satellite_clock"]["enabled"] = []
    assert vd.scenario_to_json(s) == canonical


def test_mapping_reader_truth_values_switch_models(vd):
    s = one_satellite()
    s["error_budget"]["receiver_clock"]["enabled"] = 1
    s["error_budget"]["thermal_noise"]["enabled"] = 0.0
    written = json.loads(vd.scenario_to_json(s))["error_budget"]
    assert written["receiver_clock"]["enabled"] is True
    assert written["thermal_noise"]["enabled"] is False


def test_mapping_reader_stops_at_deep_or_cyclic_sections(vd):
    cyclic = []
    cyclic.append(cyclic)
    s = one_satellite()
    s["receiver"]["extra"] = cyclic
    assert str(refusal(vd, s)) == "recursion limit exceeded"
    deep = []
    for _ in range(125):
        deep = [deep]
    s["receiver"]["extra"] = deep
    vd.scenario_to_json(s)


def test_a_lone_surrogate_text_goes_to_the_mapping_reader(vd, canonical):
    error = refusal(vd, canonical + "\ud800")
    assert type(error) is ValueError
    assert "expected struct Scenario" in str(error)


@pytest.mark.parametrize("value", [None, 5, 2.5, [1], b"{}"])
def test_top_level_non_mappings_are_refused(vd, value):
    if isinstance(value, bytes):
        assert str(refusal(vd, value)) == "missing field `schema_version` at line 1 column 2"
        return
    assert "expected struct Scenario" in str(refusal(vd, value))


def test_mapping_tagged_sections_read_like_json(vd, canonical):
    s = one_satellite()
    s["receiver"] = ["static_geodetic", (0.6530414, -2.1328665, 64.2)]
    s["constellation"]["satellites"][0]["satellite_id"] = ("Gps", 7)
    assert vd.scenario_to_json(s) == canonical


def test_read_errors_leave_no_partial_state(vd, canonical):
    bad = replace(canonical, '"elevation_mask_deg":10.0', '"elevation_mask_deg":"x"')
    for _ in range(3):
        refusal(vd, bad)
    assert vd.scenario_to_json(canonical) == canonical


# ------------------------------------------------------------------ classes


def test_external_product_declaration(vd):
    p = vd.ScenarioExternalProduct("sp3", "", "")
    assert (p.kind, p.product_id, p.content_digest) == ("sp3", "", "")
    p = vd.ScenarioExternalProduct(kind="ionex", product_id="CKMG", content_digest="é")
    assert (p.kind, p.product_id, p.content_digest) == ("ionex", "CKMG", "é")
    with pytest.raises(ValueError, match="^unknown external product kind$"):
        vd.ScenarioExternalProduct("SP3", "a", "b")
    with pytest.raises(ValueError, match="^unknown external product kind$"):
        vd.ScenarioExternalProduct(" sp3", "a", "b")
    with pytest.raises(TypeError, match="product_id"):
        vd.ScenarioExternalProduct("nope", 1, "b")
    with pytest.raises(TypeError, match="kind"):
        vd.ScenarioExternalProduct(None, "a", "b")
    with pytest.raises(TypeError, match="content_digest"):
        vd.ScenarioExternalProduct("tle", "a", b"b")
    with pytest.raises(AttributeError):
        p.kind = "sp3"


def test_error_detail_has_no_constructor(vd):
    with pytest.raises(TypeError, match="No constructor defined for ScenarioErrorDetail"):
        vd.ScenarioErrorDetail()
    assert vd.ScenarioErrorDetail.__doc__ == "Structured payload preserving a core `ScenarioError` variant."
    assert issubclass(vd.ScenarioError, ValueError)


def test_signatures(vd):
    import inspect

    assert str(inspect.signature(vd.scenario_to_json)) == "(scenario)"
    assert str(inspect.signature(vd.scenario_schema_version)) == "()"
    assert str(inspect.signature(vd.ScenarioExternalProduct)) == "(kind, product_id, content_digest)"
    assert vd.scenario_to_json.__doc__.endswith("Validate and canonicalize a scenario mapping or JSON document to JSON text.")
