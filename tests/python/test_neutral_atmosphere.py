import csv
import math

import pytest

from helpers import FIXTURES

# The shared reference tables sit beside the fixtures folder.
DATA = FIXTURES.parent / "data" / "nrlmsise00"


def reference_cases():
    with open(DATA / "reference_cases.csv", newline="") as handle:
        return [row for row in csv.DictReader(handle) if row["ap_mode"] == "daily"]


@pytest.mark.parametrize("case", reference_cases(), ids=lambda c: c["case"])
def test_reference_driver_cases(vd, case):
    g = {k: float(case[k]) for k in ("He_cm3", "O_cm3", "N2_cm3", "O2_cm3", "Ar_cm3", "H_cm3", "N_cm3",
                                     "anomO_cm3", "Tg_K")}
    got = vd.atmosphere_density(float(case["g_lat_deg"]), float(case["g_long_deg"]), float(case["alt_km"]), 2002,
                                int(case["doy"]), float(case["sec"]), float(case["f107"]), float(case["f107a"]),
                                float(case["ap"]), lst=float(case["lst_h"]))
    rho = 1.66e-24 * (4 * g["He_cm3"] + 16 * g["O_cm3"] + 28 * g["N2_cm3"] + 32 * g["O2_cm3"] + 40 * g["Ar_cm3"]
                      + g["H_cm3"] + 14 * g["N_cm3"] + 16 * g["anomO_cm3"]) * 1000.0
    assert got.density_kg_m3 == pytest.approx(rho, rel=2e-6)
    assert got.temperature_k == pytest.approx(g["Tg_K"], rel=1e-6)


def quiet(vd, **overrides):
    args = dict(g_lat_deg=0.0, g_long_deg=0.0, alt_km=400.0, year=2024, doy=1, sec=0.0, f107=150.0, f107a=150.0,
                ap=4.0)
    args.update(overrides)
    return vd.atmosphere_density(**args)


def test_first_case_value_and_repr(vd):
    got = vd.atmosphere_density(60.0, -70.0, 400.0, 2002, 172, 29000.0, 150.0, 150.0, 4.0, 16.0)
    assert got.density_kg_m3 == pytest.approx(4.0754219605e-12, rel=1e-9)
    assert repr(got) == f"NeutralDensity(density_kg_m3=4.075422e-12, temperature_k={got.temperature_k:.3f})"
    assert type(got).__module__ == "veldrian._veldrian"
    assert type(got).__doc__ == "One NRLMSISE-00 neutral-atmosphere evaluation."
    with pytest.raises(TypeError, match="No constructor defined for NeutralDensity"):
        vd.NeutralDensity()


def test_local_solar_time_and_year(vd):
    assert quiet(vd).density_kg_m3 == quiet(vd, lst=None).density_kg_m3
    assert quiet(vd).density_kg_m3 == quiet(vd, lst=0.0).density_kg_m3
    assert quiet(vd, lst=12.0).density_kg_m3 != quiet(vd).density_kg_m3
    assert quiet(vd, year=1990).density_kg_m3 == quiet(vd).density_kg_m3
    assert quiet(vd, alt_km=1000.0).density_kg_m3 > 0.0
    assert quiet(vd, alt_km=0.0).density_kg_m3 == pytest.approx(1.2, rel=0.1)


@pytest.mark.parametrize("overrides, message", [
    ({"alt_km": 1000.5}, "input out of domain: alt"),
    ({"alt_km": -0.5}, "input out of domain: alt"),
    ({"g_lat_deg": math.nan}, "non-finite input: g_lat"),
    ({"g_long_deg": math.nan}, "non-finite input: g_long"),
    ({"lst": math.inf}, "non-finite input: lst"),
    ({"f107": -1.0}, "input out of domain: f107"),
    ({"ap": -0.5}, "input out of domain: ap"),
])
def test_model_refusals(vd, overrides, message):
    with pytest.raises(vd.SolveError, match=f"^{message}$"):
        quiet(vd, **overrides)
    assert quiet(vd, ap=-0.0, f107=0.0).density_kg_m3 > 0.0


def test_argument_errors(vd):
    with pytest.raises(TypeError, match="argument 'doy'"):
        quiet(vd, doy=1.5)
    with pytest.raises(OverflowError):
        quiet(vd, year=2**31)
    with pytest.raises(TypeError, match="argument 'sec'"):
        quiet(vd, sec="0")
    assert vd.atmosphere_density.__text_signature__ == (
        "(g_lat_deg, g_long_deg, alt_km, year, doy, sec, f107, f107a, ap, lst=None)")
