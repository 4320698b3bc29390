"""Cost of turning an OMM into a propagating SGP4 satellite.

``Omm.to_satellite`` on the Space-Track message omm1_st (checks, epoch
conversion, SGP4 initialisation and the ``OmmSatellite`` object), against
the ``sgp4`` package in the same run: ``omm.initialize(Satrec(), fields)``
on the message's keyword dictionary, and ``Satrec.sgp4init`` alone with the
elements already converted. Goal: ``to_satellite`` at most 3 us. Best of
seven runs of 20,000 calls each.

The fixture is looked up under VELDRIAN_FIXTURES (default ../shared/fixtures).
"""

import math

from timing import FIXTURES_DIR, best_of

FIXTURE = "ccsds/omm1_st.kvn"
CALLS = 20_000
REPEATS = 7
GOAL_US = 3.0


def _per_call_us(call):
    def run():
        for _ in range(CALLS):
            call()

    return best_of(run, REPEATS) / CALLS * 1e6


def _sgp4_routes(text):
    try:
        from sgp4 import omm
        from sgp4.api import WGS72, Satrec
    except ImportError:
        return None, None
    fields = {}
    for line in text.splitlines():
        key, _, value = line.partition("=")
        fields[key.strip()] = value.strip()
    initialize_us = _per_call_us(lambda: omm.initialize(Satrec(), fields))
    probe = Satrec()
    omm.initialize(probe, fields)
    args = (WGS72, "i", probe.satnum, probe.jdsatepoch + probe.jdsatepochF - 2433281.5, probe.bstar,
            probe.ndot, probe.nddot, probe.ecco, probe.argpo, probe.inclo, probe.mo, probe.no_kozai, probe.nodeo)
    satrec = Satrec()
    init_us = _per_call_us(lambda: satrec.sgp4init(*args))
    return initialize_us, init_us


def main():
    from veldrian import _veldrian as vd

    path = FIXTURES_DIR / FIXTURE
    if not path.exists():
        print(f"bench_omm_satellite: {path} missing, skipped")
        return
    text = path.read_text()
    message = vd.parse_omm_kvn(text)
    ours_us = _per_call_us(message.to_satellite)
    initialize_us, init_us = _sgp4_routes(text)
    nan = math.nan
    print(f"{'OMM to SGP4 satellite':<26}{'ours us':>9}{'sgp4 omm us':>13}{'sgp4init us':>13}{'vs omm':>8}")
    print(f"{'omm1_st.kvn':<26}{ours_us:>9.2f}{initialize_us or nan:>13.2f}{init_us or nan:>13.2f}"
          f"{(initialize_us or nan) / ours_us:>8.2f}")
    print(f"goal: to_satellite <= {GOAL_US:.0f} us")


if __name__ == "__main__":
    main()
