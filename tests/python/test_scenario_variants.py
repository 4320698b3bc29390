"""The choices of a scenario description (receiver, constellation,
ionosphere, troposphere) and their records in every form the readers take,
in JSON text and as Python mappings, with their exact refusals; and the
external-source functions over an SBAS-corrected ephemeris."""

import copy
import json
import re

import pytest

from test_sbas_corrected import EPOCH_TOW, axis, fixture_store, rinex2_nav_text
from test_scenario import one_satellite

AT = re.compile(r" at line \d+ column \d+$")


def reading(vd, scenario):
    """The canonical text, or the refusal's message (without position)."""
    try:
        return vd.scenario_to_json(scenario)
    except ValueError as error:
        assert not hasattr(error, "detail")
        return "error: " + str(error)


def both(vd, scenario):
    """The same description read as a mapping and as JSON text: the two
    outcomes, JSON positions checked and stripped."""
    mapped = reading(vd, scenario)
    text = reading(vd, json.dumps(scenario))
    if text.startswith("error: "):
        assert AT.search(text), text
        text = AT.sub("", text)
    return mapped, text


def with_(change):
    s = one_satellite()
    change(s)
    return s


def product(kind="sp3"):
    return {"kind": kind, "product_id": "igs", "content_digest": "d1"}


def external(kind="sp3", satellites=None):
    return {"kind": "external_products", "source": product(kind),
            "satellites": satellites if satellites is not None else [{"system": "Gps", "prn": 7}]}


def position_of(s):
    return s["receiver"]["position"]


def canonical(vd, scenario):
    return json.loads(vd.scenario_to_json(scenario))


# ------------------------------------------------------------------ both forms


def test_integer_height_reads_as_a_number(vd):
    s = with_(lambda s: position_of(s).update(height_m=100))
    mapped, text = both(vd, s)
    assert mapped == text and json.loads(mapped)["receiver"]["position"]["height_m"] == 100.0
    assert '"height_m":100.0' in mapped


ORBIT_FIELDS = ["satellite_id", "semi_major_axis_m", "eccentricity", "inclination_rad", "raan_rad",
                "arg_perigee_rad", "mean_anomaly_rad", "epoch_j2000_s", "clock_bias_s", "clock_drift_s_s"]


def drop(*keys):
    def change(s):
        for key in keys:
            del s["constellation"]["satellites"][0][key]
    return change


def set_iono(value):
    return lambda s: s["error_budget"].__setitem__("ionosphere", value)


def set_tropo(value):
    return lambda s: s["error_budget"].__setitem__("troposphere", value)


def set_receiver(value):
    return lambda s: s.__setitem__("receiver", value)


WAYPOINT = {"offset_s": 0.0, "position": {"lat_rad": 0.653, "lon_rad": -2.133, "height_m": 64.0}}


@pytest.mark.parametrize(
    "change, message",
    [
        (drop("raan_rad", "eccentricity"), "missing field `eccentricity`"),
        (set_iono({"kind": "klobuchar", "alpha": [1.0, 2.0, 3.0], "beta": [1.0] * 4}),
         "invalid length 3, expected an array of length 4"),
        (set_iono({"kind": "klobuchar", "alpha": [1.0] * 5, "beta": [1.0] * 4}),
         "invalid length 5, expected 4 elements in sequence"),
        # `Off` has no fields, so its sequence form ends at the tag.
        (set_iono(["off", 1]), "invalid length 1, expected 0 elements in sequence"),
        (set_tropo(["off", 1]), "invalid length 1, expected 0 elements in sequence"),
        (set_tropo(["off", {"pressure_hpa": 1013.0}, 2]), "invalid length 2, expected 0 elements in sequence"),
        (set_receiver({"kind": "kinematic_waypoints", "waypoints": [[0.0, WAYPOINT["position"]]]}),
         "invalid length 2, expected struct ScenarioReceiverWaypoint with 3 elements"),
        (set_receiver({"position": WAYPOINT["position"]}), "missing field `kind`"),
        (set_receiver({"kind": "static_geodetic"}), "missing field `position`"),
        (set_receiver("static_geodetic"),
         'invalid type: string "static_geodetic", expected internally tagged enum ScenarioReceiver'),
        (set_receiver({"kind": "Static_Geodetic"}),
         "unknown variant `Static_Geodetic`, expected `static_geodetic` or `kinematic_waypoints`"),
        (set_receiver(["static_geodetic"]),
         "invalid length 0, expected struct variant ScenarioReceiver::StaticGeodetic with 1 element"),
        (lambda s: s.__setitem__("constellation", external(satellites=[{"system": "Gps", "prn": 7}, ["Gps"]])),
         "invalid length 1, expected struct GnssSatelliteId with 2 elements"),
        (lambda s: s.__setitem__("constellation", dict(external(), source=dict(product(), product_id=5))),
         "invalid type: integer `5`, expected a string"),
        (lambda s: s.__setitem__("constellation", dict(external(), source=dict(product(), kind="SP3"))),
         "unknown variant `SP3`, expected one of `sp3`, `broadcast`, `tle`, `ionex`"),
        (lambda s: s.__setitem__("constellation", dict(external(), source=dict(product(), kind=3))),
         "invalid type: integer `3`, expected string or map"),
        (lambda s: s.__setitem__("constellation", dict(external(), source=dict(product(), kind={"sp3": 1}))),
         "invalid type: integer `1`, expected unit"),
        (lambda s: s.__setitem__("constellation", dict(external(), source=dict(product(), kind={}))),
         "invalid value: map, expected map with a single key"),
        (lambda s: s.__setitem__("constellation",
                                 dict(external(), source=dict(product(), kind={"sp3": None, "tle": None}))),
         "invalid value: map, expected map with a single key"),
    ],
)
def test_refusals_alike_in_both_forms(vd, change, message):
    mapped, text = both(vd, with_(change))
    assert mapped == text == "error: " + message


@pytest.mark.parametrize(
    "change",
    [
        # `kind` after the fields it selects.
        set_receiver({"position": {"lat_rad": 0.6530414, "lon_rad": -2.1328665, "height_m": 64.2},
                      "kind": "static_geodetic"}),
        # The array forms of a body and of a record.
        set_receiver(["static_geodetic", [0.6530414, -2.1328665, 64.2]]),
        # Keys naming no field are ignored, in a body and in a record.
        set_receiver({"kind": "static_geodetic", "note": [1, {"x": None}],
                      "position": {"lat_rad": 0.6530414, "lon_rad": -2.1328665, "height_m": 64.2, "datum": "WGS84"}}),
    ],
)
def test_receiver_forms_read_the_same(vd, change):
    mapped, text = both(vd, with_(change))
    assert mapped == text == vd.scenario_to_json(one_satellite())


@pytest.mark.parametrize("off", [{"kind": "off", "alpha": [1.0, 2.0]}, {"alpha": 1, "kind": "off"}, ["off"]])
def test_off_ignores_other_keys(vd, off):
    mapped, text = both(vd, with_(set_iono(off)))
    assert mapped == text and json.loads(mapped)["error_budget"]["ionosphere"] == {"kind": "off"}


@pytest.mark.parametrize("kind", ["sp3", {"sp3": None}, {"sp3": {}}])
def test_product_kind_forms(vd, kind):
    s = with_(lambda s: s.__setitem__("constellation", dict(external(), source=dict(product(), kind=kind))))
    mapped, text = both(vd, s)
    assert mapped == text and json.loads(mapped)["constellation"]["source"]["kind"] == "sp3"


@pytest.mark.parametrize("satellite", [{"system": "Gps", "prn": 7}, {"system": {"Gps": None}, "prn": 7}, ["Gps", 7],
                                       {"prn": 7, "system": {"Gps": {}}}])
def test_satellite_id_forms(vd, satellite):
    s = with_(lambda s: s.__setitem__("constellation", external(satellites=[satellite])))
    mapped, text = both(vd, s)
    assert mapped == text and json.loads(mapped)["constellation"]["satellites"] == [{"system": "Gps", "prn": 7}]


def test_null_and_none_are_named_apart(vd):
    mapped, text = both(vd, with_(lambda s: position_of(s).update(height_m=None)))
    assert mapped == "error: invalid type: unit value, expected f64"
    assert text == "error: invalid type: null, expected f64"


def test_a_tag_that_is_not_text(vd):
    mapped, text = both(vd, with_(set_receiver({"kind": 1, "position": WAYPOINT["position"]})))
    assert mapped == "error: dict keys must have type str"
    assert text == "error: invalid type: integer `1`, expected variant identifier"


# ------------------------------------------------------------------ the mapping form only


def with_position(position):
    return with_(set_receiver({"kind": "static_geodetic", "position": position}))


SLAC = (0.6530414, -2.1328665, 64.2)


@pytest.mark.parametrize(
    "position",
    [
        {0: SLAC[0], 1: SLAC[1], 2: SLAC[2]},
        {2: SLAC[2], b"lon_rad": SLAC[1], "lat_rad": SLAC[0], 3: "past the last field", 255: None},
        {b"lat_rad": SLAC[0], b"lon_rad": SLAC[1], b"height_m": SLAC[2], b"extra": {"any": [None]}},
        (SLAC[0], SLAC[1], SLAC[2]),
    ],
)
def test_integer_and_bytes_keys(vd, position):
    assert reading(vd, with_position(position)) == vd.scenario_to_json(one_satellite())


@pytest.mark.parametrize(
    "key, named",
    [(True, "boolean `true`"), (1.5, "floating point `1.5`"), ((1, 2), "sequence"), (None, "unit value"),
     (-1, "integer `-1`")],
)
def test_other_keys_are_no_field_identifier(vd, key, named):
    position = {"lat_rad": SLAC[0], key: 0.0, "lon_rad": SLAC[1], "height_m": SLAC[2]}
    assert reading(vd, with_position(position)) == f"error: invalid type: {named}, expected field identifier"


def test_bytes_values_read_as_text_when_utf8(vd):
    def source(**fields):
        return with_(lambda s: s.__setitem__("constellation", dict(external(), source=dict(product(), **fields))))

    assert canonical(vd, source(product_id=b"igs", content_digest=bytearray(b"d1")))["constellation"]["source"] == {
        "kind": "sp3", "product_id": "igs", "content_digest": "d1"}
    assert reading(vd, source(product_id=b"\xffigs")) == "error: invalid value: byte array, expected a string"


@pytest.mark.parametrize(
    "kind, outcome",
    [
        ({0: None}, "sp3"),
        ({2: {}}, "tle"),
        ({b"tle": None}, "tle"),
        ({4: None}, "error: invalid value: integer `4`, expected variant index 0 <= i < 4"),
        ({255: None}, "error: invalid value: integer `255`, expected variant index 0 <= i < 4"),
        ({1.5: None}, "error: invalid type: floating point `1.5`, expected variant identifier"),
        ({True: None}, "error: invalid type: boolean `true`, expected variant identifier"),
        (b"sp3", "error: invalid type: byte array, expected string or map"),
    ],
)
def test_product_kind_in_the_mapping_form(vd, kind, outcome):
    s = with_(lambda s: s.__setitem__("constellation", dict(external(), source=dict(product(), kind=kind))))
    result = reading(vd, s)
    if outcome.startswith("error: "):
        assert result == outcome
    else:
        assert json.loads(result)["constellation"]["source"]["kind"] == outcome


def test_tuples_and_sets_read_as_sequences(vd):
    s = with_(set_iono({"kind": "klobuchar", "alpha": (1e-8, 2e-8, 3e-8, 4e-8), "beta": [9e4] * 4}))
    s["receiver"] = ("static_geodetic", {"lat_rad": SLAC[0], "lon_rad": SLAC[1], "height_m": SLAC[2]})
    doc = canonical(vd, s)
    assert doc["error_budget"]["ionosphere"]["alpha"] == [1e-8, 2e-8, 3e-8, 4e-8]
    assert doc["receiver"]["kind"] == "static_geodetic"
    one = with_(set_iono({"kind": "klobuchar", "alpha": {1e-8}, "beta": frozenset([9e4])}))
    assert reading(vd, one) == "error: invalid length 1, expected an array of length 4"


@pytest.mark.parametrize("big", [2**64, -(2**63) - 1, 2**200])
def test_integers_past_64_bits_are_refused(vd, big):
    assert reading(vd, with_(lambda s: position_of(s).update(height_m=big))).startswith("error: ")
    # At the edge they still read.
    edge = canonical(vd, with_(lambda s: position_of(s).update(height_m=2**64 - 1)))
    assert edge["receiver"]["position"]["height_m"] == float(2**64 - 1)


def test_unsupported_objects_inside_a_choice(vd):
    assert reading(vd, with_(lambda s: position_of(s).update(height_m=object()))) == "error: unsupported type object"


# ------------------------------------------------------------------ an SBAS-corrected source


@pytest.fixture(scope="module")
def sbas_source(vd, fixtures_dir):
    nav = vd.parse_rinex_nav(rinex2_nav_text(fixtures_dir / "rinex-nav" / "sugl0010.20n"))
    return vd.SbasCorrectedEphemeris(nav, fixture_store(vd, fixtures_dir), "S31", vd.SbasSolveMode.SBAS_ONLY)


# Covered by the store at that time; G10 is below the horizon at SLAC.
SBAS_SATELLITES = [1, 5, 10]


def sbas_scenario(digest="placeholder", satellites=SBAS_SATELLITES):
    s = one_satellite()
    s["epochs"] = {"start_j2000_s": axis(EPOCH_TOW), "count": 3, "cadence_s": 1.0}
    s["receiver"]["position"] = {"lat_rad": 0.653, "lon_rad": -2.133, "height_m": 64.0}
    s["constellation"] = {"kind": "external_products",
                          "source": {"kind": "broadcast", "product_id": "sugl0010+geo131", "content_digest": digest},
                          "satellites": [{"system": "Gps", "prn": p} for p in satellites]}
    s["error_budget"]["elevation_mask_deg"] = 0.0
    return s


def sbas_identity(vd, digest="placeholder"):
    return vd.ScenarioExternalProduct("broadcast", "sugl0010+geo131", digest)


def test_sbas_source_fingerprint_and_simulation(vd, sbas_source):
    assert axis(EPOCH_TOW) == 631112695.0
    label = vd.scenario_source_transcript_fingerprint(sbas_scenario(), sbas_source, sbas_identity(vd))
    assert re.fullmatch(r"veldrian-fnv64:[0-9a-f]{16}", label)
    out = vd.simulate_scenario_with_source(sbas_scenario(label), sbas_source, sbas_identity(vd, label))
    assert out.observations.satellite_id == ["G01", "G05"] * 3
    again = vd.simulate_scenario_with_source_and_media(sbas_scenario(label), sbas_source, sbas_identity(vd, label))
    assert again.as_json_bytes() == out.as_json_bytes()


def core_refusal(call, *args):
    with pytest.raises(ValueError) as raised:
        call(*args)
    assert type(raised.value).__name__ == "ScenarioError"
    return raised.value.detail


@pytest.mark.parametrize("name", ["simulate_scenario_with_source", "simulate_scenario_with_source_and_media"])
def test_sbas_source_digest_checks(vd, sbas_source, name):
    call = getattr(vd, name)
    detail = core_refusal(call, sbas_scenario(), sbas_source, sbas_identity(vd))
    assert (detail.kind, detail.field, detail.expected) == (
        "external_source_mismatch", "constellation.source.content_digest", "placeholder")
    # Another declared digest is refused before anything is simulated (the
    # uncovered G99 would otherwise fail the run).
    detail = core_refusal(call, sbas_scenario(satellites=[99]), sbas_source, sbas_identity(vd, "other"))
    assert (detail.field, detail.expected, detail.actual) == (
        "constellation.source", "Broadcast:sugl0010+geo131:placeholder", "Broadcast:sugl0010+geo131:other")


@pytest.mark.parametrize("name", ["scenario_source_transcript_fingerprint", "simulate_scenario_with_source",
                                  "simulate_scenario_with_source_and_media"])
def test_sbas_source_refuses_synthetic_constellations_and_bad_text(vd, sbas_source, name):
    call = getattr(vd, name)
    detail = core_refusal(call, one_satellite(), sbas_source, sbas_identity(vd))
    assert (detail.kind, detail.field) == ("invalid_input", "constellation.kind")
    with pytest.raises(ValueError) as raised:
        call('{"schema_version": 1,', sbas_source, sbas_identity(vd))
    assert type(raised.value) is ValueError and not hasattr(raised.value, "detail")
    assert AT.search(str(raised.value))


@pytest.mark.parametrize(
    "name, doc",
    [
        ("SyntheticObservationSet", "Complete synthetic observation output."),
        ("ScenarioErrorDetail", "Structured payload preserving a core `ScenarioError` variant."),
        ("SyntheticTermArrays", "Per-observation ground-truth term arrays."),
        ("ScenarioExternalProduct", "Caller-declared identity for an external scenario product."),
        ("SyntheticObservableArrays", "Contiguous synthetic observable arrays."),
    ],
)
def test_class_docs(vd, name, doc):
    assert getattr(vd, name).__doc__.endswith(doc)


def test_external_product_signature(vd):
    assert vd.ScenarioExternalProduct.__text_signature__ == "(kind, product_id, content_digest)"
