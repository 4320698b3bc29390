"""Scenario descriptions: reading, validating and writing canonical JSON.

1. ``scenario_to_json`` of the one-satellite text (1,188 bytes) against
   ``json.loads`` + ``json.dumps`` and orjson's loads + dumps of the same
   text. Goal: at most 6 us per call.
2. The same on a 300 KB description (2,000 waypoints, 100 orbits).
   Goal: at least 150 MB/s.
3. ``scenario_to_json`` of the one-satellite description as a ``dict``
   against ``json.dumps`` of it alone. Goal: at most 10 us per call.
4. ``scenario_to_json`` of a ``dict`` holding a 10,000-waypoint receiver
   against pydantic's ``validate_python`` of an equivalent model (and
   ``json.loads`` of the description's JSON). Goal: no slower than pydantic.
"""

import json
import math
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from timing import best_of, size  # noqa: E402

REPEATS = 7


def _clock():
    return {"enabled": False, "bias_s": 0.0, "drift_s_s": 0.0, "power_law_coefficients": [0.0] * 5}


def _orbit(i):
    # A constellation names each satellite once: past GPS's 32 the orbits
    # go on as Galileo's.
    system, prn = ("Gps", i + 1) if i < 32 else ("Galileo", i - 31)
    return {
        "satellite_id": {"system": system, "prn": prn},
        "semi_major_axis_m": 26560000.0 + 1234.5 * i,
        "eccentricity": 0.001 * (i % 10),
        "inclination_rad": 0.9599310885968813,
        "raan_rad": 0.1 * i % (2 * math.pi),
        "arg_perigee_rad": 0.5,
        "mean_anomaly_rad": 0.0625 * i,
        "epoch_j2000_s": 672908400.0,
        "clock_bias_s": 1.25e-5 * (i % 7),
        "clock_drift_s_s": 1e-12,
    }


def one_satellite():
    orbit = _orbit(6)
    orbit.update(eccentricity=0.0, inclination_rad=0.9, raan_rad=1.0, mean_anomaly_rad=0.2, epoch_j2000_s=0.0,
                 clock_bias_s=0.0, clock_drift_s_s=0.0, semi_major_axis_m=26560000.0)
    return {
        "schema_version": 1,
        "seed": 1,
        "epochs": {"start_j2000_s": 672908400.0, "count": 10, "cadence_s": 30.0},
        "receiver": {
            "kind": "static_geodetic",
            "position": {"lat_rad": 0.6530414, "lon_rad": -2.1328665, "height_m": 64.2},
        },
        "constellation": {"kind": "synthetic_keplerian", "satellites": [orbit]},
        "signals": [
            {"system": "Gps", "code_observable": "C1C", "phase_observable": "L1C", "doppler_observable": "D1C",
             "carrier_hz": 1575420000.0, "carrier_phase_bias_cycles": 0.0}
        ],
        "error_budget": {
            "receiver_clock": _clock(),
            "satellite_clock": _clock(),
            "ionosphere": {"kind": "off"},
            "troposphere": {"kind": "off"},
            "thermal_noise": {"enabled": True, "pseudorange_sigma_m": 0.3, "carrier_phase_sigma_m": 0.003,
                              "doppler_sigma_hz": 0.05},
            "multipath": {"enabled": True, "amplitude_m": 0.3, "reflector_height_m": 1.5, "phase_rad": 0.0},
            "elevation_mask_deg": 10.0,
        },
    }


def large():
    s = one_satellite()
    s["receiver"] = {
        "kind": "kinematic_waypoints",
        "waypoints": [
            {
                "offset_s": 1.5 * i,
                "position": {"lat_rad": 0.6530414 + 1e-7 * i, "lon_rad": -2.1328665 - 3e-8 * i, "height_m": 64.2 + 0.01 * i},
                "velocity_ecef_m_s": [0.125 * (i % 9), -0.5, 0.0625] if i % 2 else None,
            }
            for i in range(2000)
        ],
    }
    s["constellation"]["satellites"] = [_orbit(i) for i in range(100)]
    return s


def waypoints(count):
    s = one_satellite()
    s["receiver"] = {
        "kind": "kinematic_waypoints",
        "waypoints": [
            {
                "offset_s": 1.5 * i,
                "position": {"lat_rad": 0.6530414 + 1e-7 * i, "lon_rad": -2.1328665 - 3e-8 * i,
                             "height_m": 64.2 + 0.01 * i},
                "velocity_ecef_m_s": [0.125 * (i % 9), -0.5, 0.0625] if i % 2 else None,
            }
            for i in range(count)
        ],
    }
    return s


def pydantic_model():
    """The description as pydantic models, the choices as unions tagged by
    `kind`; None when pydantic is not installed."""
    try:
        from typing import Annotated, List, Literal, Optional, Tuple, Union

        from pydantic import BaseModel, Field
    except ImportError:
        return None

    class Position(BaseModel):
        lat_rad: float
        lon_rad: float
        height_m: float

    class Waypoint(BaseModel):
        offset_s: float
        position: Position
        velocity_ecef_m_s: Optional[Tuple[float, float, float]] = None

    class Static(BaseModel):
        kind: Literal["static_geodetic"]
        position: Position

    class Kinematic(BaseModel):
        kind: Literal["kinematic_waypoints"]
        waypoints: List[Waypoint]

    class SatelliteId(BaseModel):
        system: str
        prn: int

    class Orbit(BaseModel):
        satellite_id: SatelliteId
        semi_major_axis_m: float
        eccentricity: float
        inclination_rad: float
        raan_rad: float
        arg_perigee_rad: float
        mean_anomaly_rad: float
        epoch_j2000_s: float
        clock_bias_s: float
        clock_drift_s_s: float

    class Keplerian(BaseModel):
        kind: Literal["synthetic_keplerian"]
        satellites: List[Orbit]

    class Epochs(BaseModel):
        start_j2000_s: float
        count: int
        cadence_s: float

    class Signal(BaseModel):
        system: str
        code_observable: str
        phase_observable: str
        doppler_observable: str
        carrier_hz: float
        carrier_phase_bias_cycles: float

    class Clock(BaseModel):
        enabled: bool
        bias_s: float
        drift_s_s: float
        power_law_coefficients: Tuple[float, float, float, float, float]

    class Off(BaseModel):
        kind: Literal["off"]

    class Noise(BaseModel):
        enabled: bool
        pseudorange_sigma_m: float
        carrier_phase_sigma_m: float
        doppler_sigma_hz: float

    class Multipath(BaseModel):
        enabled: bool
        amplitude_m: float
        reflector_height_m: float
        phase_rad: float

    class Budget(BaseModel):
        receiver_clock: Clock
        satellite_clock: Clock
        ionosphere: Off
        troposphere: Off
        thermal_noise: Noise
        multipath: Multipath
        elevation_mask_deg: float

    class Scenario(BaseModel):
        schema_version: int
        seed: int
        epochs: Epochs
        receiver: Annotated[Union[Static, Kinematic], Field(discriminator="kind")]
        constellation: Keplerian
        signals: List[Signal]
        error_budget: Budget

    return Scenario


def _per_call(call, n):
    return best_of(lambda: [call() for _ in range(n)], REPEATS) / n


def main():
    from veldrian import _veldrian as vd

    try:
        import orjson
    except ImportError:
        orjson = None

    small = vd.scenario_to_json(one_satellite())
    print(f"one-satellite text: {len(small)} bytes")
    n = size(20000, 8)
    ours = _per_call(lambda: vd.scenario_to_json(small), n)
    stdlib = _per_call(lambda: json.dumps(json.loads(small), separators=(",", ":")), n // 4)
    line = f"scenario_to_json(text): {ours * 1e6:.2f} us (goal <= 6 us), json loads+dumps {stdlib * 1e6:.1f} us"
    if orjson:
        peer = _per_call(lambda: orjson.dumps(orjson.loads(small)), n)
        line += f", orjson {peer * 1e6:.2f} us"
    print(line)

    big = vd.scenario_to_json(large())
    m = size(50, 1)
    ours = best_of(lambda: [vd.scenario_to_json(big) for _ in range(m)], REPEATS) / m
    stdlib = best_of(lambda: json.dumps(json.loads(big), separators=(",", ":")), REPEATS)
    line = (f"scenario_to_json({len(big) / 1e3:.0f} KB text): {len(big) / ours / 1e6:.0f} MB/s (goal >= 150 MB/s), "
            f"json {len(big) / stdlib / 1e6:.0f} MB/s")
    if orjson:
        peer = best_of(lambda: [orjson.dumps(orjson.loads(big)) for _ in range(m)], REPEATS) / m
        line += f", orjson {len(big) / peer / 1e6:.0f} MB/s"
    print(line)

    as_dict = one_satellite()
    ours = _per_call(lambda: vd.scenario_to_json(as_dict), n)
    dumps = _per_call(lambda: json.dumps(as_dict), n // 4)
    print(f"scenario_to_json(dict): {ours * 1e6:.2f} us (goal <= 10 us), json.dumps alone {dumps * 1e6:.1f} us")

    track = waypoints(size(10000, 100))
    text = json.dumps(track)
    ours = best_of(lambda: vd.scenario_to_json(track), REPEATS)
    loads = best_of(lambda: json.loads(text), REPEATS)
    line = (f"scenario_to_json(dict, {len(track):,} waypoints): {ours * 1e3:.1f} ms; json.loads of its "
            f"{len(text) / 1e6:.2f} MB JSON {loads * 1e3:.1f} ms")
    model = pydantic_model()
    if model:
        model.model_validate(track)
        peer = best_of(lambda: model.model_validate(track), REPEATS)
        line += f", pydantic validate_python {peer * 1e3:.1f} ms ({peer / ours:.2f}x; goal >= 1)"
    print(line)


if __name__ == "__main__":
    main()
