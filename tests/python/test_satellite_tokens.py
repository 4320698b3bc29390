"""Satellite tokens judged one way by every call that takes them: "G6" and
"G06" name one satellite, so a list or table that takes each satellite once
refuses the two together as it refuses one spelling twice, and a token that
names no satellite ("GXX", "7", a lower-case "g06") is refused naming it.
Before, DGNSS passed such tokens over without a word, the PPP tables kept
whichever spelling sorted last, the RTK solves took "G6" and "G06" for two
satellites, and the RINEX clock queries answered None for "G6"."""

import pathlib

import pytest

import rtk_synthetic as syn

REPO = pathlib.Path(__file__).resolve().parents[2]
BASE_XYZ = [4179880.0, 859231.0, 4725169.0]
T_RX = 7.5e8
PAIR = ("G06", "G6")
UNREADABLE = ("GXX", "7", "g06")


@pytest.fixture(scope="module")
def env(vd, fixtures_dir):
    positions = syn.positions(fixtures_dir, 1)[0]
    return {
        "sp3": vd.load_sp3(REPO / "examples" / "data" / "sample_orbits.sp3"),
        "p1c1": vd.load_code_dcb(pathlib.Path(fixtures_dir) / "dcb" / "P1C1_ALL.DCB",
                                 vd.CodeDcbOptions("P1", "C1", 2010, 7)),
        "positions": positions,
    }


def codes(tokens):
    return [(t, 2.2e7 + 10.0 * k) for k, t in enumerate(tokens)]


def spp_config(vd):
    return vd.SppConfig([], T_RX, 43200.0, 200, [0.0, 0.0, 0.0, 0.0])


def rtk_row(vd, env, token):
    """One satellite's exact rows under `token`, at the position of the
    satellite it names (G24's where it names none)."""
    named = "G%02d" % int(token[1:]) if token[:1] == "G" and token[1:].strip().isdigit() else "G24"
    m = syn.measurement(vd, named, env["positions"][named])
    return vd.RtkSatMeasurement(token, token, m.base_code_m, m.base_phase_m, m.rover_code_m, m.rover_phase_m,
                                m.base_tx_pos, m.rover_tx_pos, m.pos)


def rtk_epoch(vd, env, nonref, references=(syn.REFERENCE,)):
    return vd.RtkEpoch([rtk_row(vd, env, t) for t in references], [rtk_row(vd, env, t) for t in nonref], 30.0,
                       troposphere_removed=True)


def rtk_float(vd, env, tokens):
    sats = ["G03", "G13", "G14", *tokens]
    return vd.solve_rtk_float(vd.RtkFloatConfig([rtk_epoch(vd, env, sats)], syn.BASE, sats,
                                                 vd.RtkMeasurementModel(0.3, 0.003, sagnac=False)))


def rtk_reference_and_nonref(vd, env, tokens):
    """The first token the reference, the second among the others."""
    first, *rest = tokens
    sats = ["G03", "G13", "G14", *rest]
    return vd.solve_rtk_float(vd.RtkFloatConfig([rtk_epoch(vd, env, sats, references=(first,))], syn.BASE, sats,
                                                 vd.RtkMeasurementModel(0.3, 0.003, sagnac=False)))


def lookup(field, key):
    def call(vd, env, tokens):
        value = (0.0, 0.0, 0.1) if field == "sat_pco_ecef" else 0.1
        return vd.PppCorrectionLookup(**{field: {key(t): value for t in tokens}})
    return call


# Each call with the tokens placed where it takes satellites; the refusal of
# two spellings of one satellite; the refusal of a token that names none.
SOLVE_ERROR = "SolveError"
SP3_WORDING = '^invalid satellite token "{}": invalid GNSS satellite token$'
PPP_WORDING = "^invalid satellite token: {}$"
RTK_WORDING = "^impossible RTK input at epoch 0, satellite {}, nonref: names no satellite$"
CALLS = {
    "dgnss_pseudorange_corrections base": (
        lambda vd, env, tokens: vd.dgnss_pseudorange_corrections(env["sp3"], BASE_XYZ, codes(tokens), T_RX),
        SOLVE_ERROR, "^base satellite G06 observed more than once$", ValueError, SP3_WORDING),
    "dgnss_apply_corrections rover": (
        lambda vd, env, tokens: vd.dgnss_apply_corrections(codes(tokens), {"G06": 1.0}),
        SOLVE_ERROR, "^satellite G06 observed more than once$", ValueError, SP3_WORDING),
    "dgnss_apply_corrections keys": (
        lambda vd, env, tokens: vd.dgnss_apply_corrections([("G06", 2.2e7)], {t: 1.0 for t in tokens}),
        SOLVE_ERROR, "^base satellite G06 observed more than once$", ValueError, SP3_WORDING),
    "dgnss_solve base": (
        lambda vd, env, tokens: vd.dgnss_solve(env["sp3"], BASE_XYZ, codes(tokens), [], spp_config(vd)),
        SOLVE_ERROR, "^base satellite G06 observed more than once$", ValueError, SP3_WORDING),
    "dgnss_solve rover": (
        lambda vd, env, tokens: vd.dgnss_solve(env["sp3"], BASE_XYZ, [], codes(tokens), spp_config(vd)),
        SOLVE_ERROR, "^satellite G06 observed more than once$", ValueError, SP3_WORDING),
    "PppSatelliteClockCorrections": (
        lambda vd, env, tokens: vd.PppSatelliteClockCorrections({t: [(0.0, 1e-4)] for t in tokens}),
        ValueError, '^series: "G06" and "G6" name one satellite, G06$', ValueError, PPP_WORDING),
    "PppCorrectionLookup windup_m": (
        lookup("windup_m", lambda t: (t, 0)),
        ValueError, '^windup_m: "G06" and "G6" name one satellite, G06, epoch 0$', ValueError, PPP_WORDING),
    "PppCorrectionLookup sat_pco_ecef": (
        lookup("sat_pco_ecef", lambda t: (t, 0)),
        ValueError, '^sat_pco_ecef: "G06" and "G6" name one satellite, G06, epoch 0$', ValueError, PPP_WORDING),
    "PppCorrectionLookup phase_bias_m": (
        lookup("phase_bias_m", lambda t: (t, 0, "N1")),
        ValueError, '^phase_bias_m: "G06" and "G6" name one satellite, G06, epoch 0, ambiguity "N1"$', ValueError,
        PPP_WORDING),
    "PppCodeBiasOptions used_observables_per_sat": (
        lambda vd, env, tokens: vd.PppCodeBiasOptions(env["p1c1"], [],
                                                      used_observables_per_sat=[(t, "C1C", "C2W") for t in tokens]),
        ValueError, '^used_observables_per_sat: "G06" and "G6" name one satellite, G06$', ValueError, PPP_WORDING),
    "solve_rtk_float nonref": (
        rtk_float, SOLVE_ERROR, "^impossible RTK input at epoch 0, satellite G6, nonref: repeated$", SOLVE_ERROR,
        RTK_WORDING),
    # A reference of no token is the reference row of the case above.
    "solve_rtk_float reference and nonref": (
        rtk_reference_and_nonref, SOLVE_ERROR, "^impossible RTK input at epoch 0, satellite G6, nonref: repeated$",
        None, None),
}


def raised(vd, kind):
    return getattr(vd, kind) if isinstance(kind, str) else kind


@pytest.mark.parametrize("name, case", [(name, case) for name, row in CALLS.items()
                                        for case in ("two spellings", *(UNREADABLE if row[3] else ()))])
def test_every_call_judges_tokens_one_way(vd, env, name, case):
    call, twice_error, twice_message, bad_error, bad_message = CALLS[name]
    if case == "two spellings":
        error, message, tokens = twice_error, twice_message, list(PAIR)
    else:
        error, message, tokens = bad_error, bad_message.format(case), ["G28", case]
    with pytest.raises(raised(vd, error), match=message) as info:
        call(vd, env, tokens)
    assert type(info.value) is raised(vd, error)


@pytest.mark.parametrize("name", ["dgnss_apply_corrections rover", "PppSatelliteClockCorrections",
                                  "PppCorrectionLookup windup_m", "PppCodeBiasOptions used_observables_per_sat"])
def test_other_systems_of_one_number_are_other_satellites(vd, env, name):
    """R06, E06, J06 and C06 stand beside G06 in any call."""
    CALLS[name][0](vd, env, ["G06", "R06", "E06", "J06", "C06"])


@pytest.fixture(scope="module")
def clock(vd):
    return vd.load_rinex_clock(REPO / "examples" / "data" / "sample.clk")


G06_EPOCH = (2024, 3, 10, 1, 46, 0.0)
CLOCK_QUERIES = {
    "clock_s_at_gps_seconds": lambda vd, p, t: p.clock_s_at_gps_seconds(t, vd.ClockEpoch(*G06_EPOCH).gps_seconds),
    "clock_s_at_instant": lambda vd, p, t: p.clock_s_at_instant(
        t, vd.ClockInstant.from_civil(vd.TimeScale.GPST, *G06_EPOCH)),
    "clock_s": lambda vd, p, t: p.clock_s(t, vd.ClockEpoch(*G06_EPOCH)),
    "series_for": lambda vd, p, t: p.series_for(t),
}


@pytest.mark.parametrize("query", CLOCK_QUERIES)
def test_clock_queries_take_the_sp3_rule(vd, clock, query):
    """ "G6" finds G06's series as SP3 and SSR queries find its states; a
    token that names no satellite is refused rather than answered None."""
    ask = CLOCK_QUERIES[query]
    canonical = ask(vd, clock, "G06")
    assert canonical is not None
    for spelling in ("G6", " G06 ", "G 6"):
        assert repr(ask(vd, clock, spelling)) == repr(canonical)
    assert ask(vd, clock, "R06") is None
    for token in UNREADABLE:
        with pytest.raises(ValueError, match=SP3_WORDING.format(token)):
            ask(vd, clock, token)
