"""The RTK sweep's faults written into RINEX text (scripts/rtk_sweep.py, the
one calls' sweeps): a fault that lands on another field, another band or
another epoch than named, or on none, would leave those sweeps counting
clean runs. The sweeps themselves are run by hand."""


import pytest

from helpers import FIXTURES, load_module



@pytest.fixture(scope="module")
def sweep():
    return load_module("scripts/rtk_sweep.py")


def observations(vd, text):
    """{(epoch index, GPS satellite, type): (value, lli)} of the observation epochs."""
    obs = vd.parse_rinex_obs(text)
    names = obs.obs_codes(vd.GnssSystem.GPS)
    out = {}
    for k, epoch in enumerate(e for e in obs.epochs if e.flag in (0, 1)):
        for sat, values in epoch.sats.items():
            if sat.startswith("G"):
                out.update({(k, sat, name): (value.value, value.lli) for name, value in zip(names, values)})
    return out


# Version 2 with one line per satellite (GSI, L2 flagged 4 throughout),
# version 2 with two lines per satellite (MATA, eight types), version 3
# with two band-2 phases (SEPT, L2W and L2L); the reader names version 2
# types as version 3 does.
CASES = [("07590920.05o", 1, {"L1C"}, {"C1C"}), ("07590920.05o", 2, {"L2W"}, {"C2W"}),
         ("MATA0770_1300.10o", 2, {"L2W"}, {"C2W"}), ("MATA0770_1300.10o", 1, {"L1C"}, {"C1C"}),
         ("SEPT078M1.21O", 1, {"L1C"}, {"C1C", "C1W"}), ("SEPT078M1.21O", 2, {"L2W", "L2L"}, {"C2W", "C2L"})]


@pytest.mark.parametrize("name,band,phases,codes", CASES)
def test_faults_land_on_the_named_band_satellite_and_epochs(vd, sweep, name, band, phases, codes):
    text = (FIXTURES / "rinex-obs" / name).read_text(encoding="latin-1")
    clean = observations(vd, text)
    epochs = sorted({k for k, _, _ in clean})
    k = epochs[len(epochs) // 2]
    # A satellite seen in the last epochs too, the slip's reach.
    sat = sorted({s for e, s, _ in clean if e == k and s.startswith("G")} & {s for e, s, _ in clean if e == epochs[-1]})[0]
    faulted = observations(vd, sweep.faulted_rinex(text, band, flags=((k, sat),), slips=((k + 1, sat, 0.5),),
                                                   codes=((k, sat, 5.0),)))
    assert faulted.keys() == clean.keys()
    changed = {key for key in clean if clean[key] != faulted[key]}
    present = {key for key in clean if clean[key][0] is not None}
    expected = {(e, sat, t) for e, s, t in present if s == sat and
                ((t in phases and e >= k) or (t in codes and e == k))}
    assert changed == expected
    for e, s, t in changed:
        (before, lli), (after, lli_after) = clean[(e, s, t)], faulted[(e, s, t)]
        if t in codes:
            assert after - before == pytest.approx(5.0, abs=1e-6) and lli_after == lli
        elif e == k:
            assert after == before and lli_after == (lli or 0) | 1
        else:
            assert after - before == pytest.approx(0.5, abs=1e-6) and lli_after == lli
