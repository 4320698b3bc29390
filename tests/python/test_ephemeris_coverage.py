"""Products of another day: every one call that solves observations against
an ephemeris says, naming both spans, that the ephemeris does not cover the
observations when not one epoch lies within it, and an epoch outside a
product that covers only part of the run says that no ephemeris covers it.

Real data: GSI 0759 and 3040 (2005-04-02) and SLAC (2021-04-28 19:00 to
21:00 GPST) with the broadcast files and SP3 orbits of other days, and the
CODE orbit of SLAC's day cut after 20:00."""

import re

import pytest

import ppp_slac as S

GSI_BASE = (-3978242.4348, 3382841.1715, 3649902.7667)
SLAC_APPROX = (-2703115.2660, -4291768.3440, 3854247.9550)
NOT_COVERED = ("the ephemeris does not cover the observations: the ephemeris spans {} to {}, "
               "the observations {} to {}")


@pytest.fixture(scope="module")
def gsi(vd, fixtures_dir):
    return (vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "30400920.05o"),
            vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "07590920.05o"))


@pytest.fixture(scope="module")
def nav_2021(vd, fixtures_dir):
    return vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n")


@pytest.fixture(scope="module")
def sp3_2020(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "GFZ0MGXRAP_20201380000_01D_05M_ORB.SP3")


def spans(message):
    return re.findall(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d", message)


@pytest.mark.parametrize("source", ["nav_2021", "sp3_2020"])
def test_spp_of_another_day_names_both_spans(vd, gsi, source, request):
    ephemeris = request.getfixturevalue(source)
    with pytest.raises(ValueError) as refused:
        vd.solve_spp_from_rinex_obs(ephemeris, gsi[1])
    message = str(refused.value)
    assert message.startswith("the ephemeris does not cover the observations: the ephemeris spans 202")
    first, last, obs_first, obs_last = spans(message)
    assert first < last and (obs_first, obs_last) == ("2005-04-02 00:00:00", "2005-04-02 00:59:30")
    detail = refused.value.detail
    assert detail["kind"] == "not_covered" and detail["message"] == message
    assert detail["observations_j2000_s"][0] < detail["ephemeris_j2000_s"][0]


def test_spp_epochs_past_a_product_say_no_ephemeris_covers_them(vd, fixtures_dir, tmp_path):
    text = (fixtures_dir / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3").read_text()
    cut = text.index("*  2021  4 28 20  5  0.00000000")
    # Its header declares the epochs it keeps.
    kept = text[:cut].replace("     289 d+D", "     241 d+D", 1) + "EOF\n"
    (tmp_path / "cut.sp3").write_text(kept)
    sp3 = vd.load_sp3(tmp_path / "cut.sp3")
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    solutions = vd.solve_spp_from_rinex_obs(sp3, obs)
    assert len(solutions) == 241
    at = {(s.epoch.hour, s.epoch.minute, s.epoch.second): s for s in solutions}
    assert all(at[(19, m, 0.0)].solved for m in range(0, 50, 10))
    late = [s for s in solutions if (s.epoch.hour, s.epoch.minute) >= (20, 1)]
    assert late and not any(s.solved for s in late)
    for s in late:
        e = s.epoch
        assert s.error == (f"SPP solve failed: no ephemeris covers the epoch 2021-04-28 "
                           f"{e.hour:02}:{e.minute:02}:{int(e.second):02}: the ephemeris spans "
                           f"2021-04-28 18:00:00 to 2021-04-28 20:00:00")


@pytest.mark.parametrize("call", [
    lambda vd, nav, base, rover: vd.solve_static_rinex_rtk_baseline(nav, base, rover, GSI_BASE),
    lambda vd, nav, base, rover: vd.build_rinex_rtk_arc(nav, base, rover),
], ids=["solve_static_rinex_rtk_baseline", "build_rinex_rtk_arc"])
def test_rtk_of_another_day_names_both_spans(vd, gsi, nav_2021, call):
    with pytest.raises(vd.SolveError) as refused:
        call(vd, nav_2021, *gsi)
    message = str(refused.value)
    assert "produced no usable epochs: the ephemeris does not cover the observations: the ephemeris spans" in message
    # The span of the epochs that paired across the two files (their tags
    # stand milliseconds apart, within the default tolerance).
    assert spans(message)[2:] == ["2005-04-02 00:00:00", "2005-04-02 00:59:29"]


@pytest.fixture(scope="module")
def slac_epochs(vd, fixtures_dir):
    return S.ppp_epochs(vd, S.slac_rows(vd, fixtures_dir))


@pytest.mark.parametrize("call", [
    lambda vd, sp3, epochs, config: vd.solve_ppp_float(sp3, epochs, S.approx_state(vd, epochs), config),
    lambda vd, sp3, epochs, config: vd.solve_ppp_auto_init_float(sp3, epochs, config),
], ids=["solve_ppp_float", "solve_ppp_auto_init_float"])
def test_ppp_of_another_day_names_both_spans(vd, sp3_2020, slac_epochs, call):
    config = vd.PppFloatConfig(corrections=vd.PppRangeCorrections(sat_clock_relativity=True))
    with pytest.raises(vd.SolveError) as refused:
        call(vd, sp3_2020, slac_epochs, config)
    assert str(refused.value).endswith(NOT_COVERED.format("2020-05-17 00:00:00", "2020-05-17 00:10:00",
                                                          "2021-04-28 19:00:00", "2021-04-28 21:00:00"))
    assert refused.value.detail["kind"] in ("not_covered", "float")


@pytest.fixture(scope="module")
def slac_first_epoch(vd, fixtures_dir):
    nav = vd.load_rinex_nav(fixtures_dir / "rinex-nav" / "brdc1180.21n")
    obs = vd.load_rinex_obs(fixtures_dir / "rinex-obs" / "slac1180.21o")
    return vd.spp_inputs_from_rinex_obs(nav, obs)[0]


@pytest.mark.parametrize("call", [
    lambda vd, sp3, epoch, pairs: vd.dgnss_solve(
        sp3, SLAC_APPROX, pairs, pairs,
        vd.SppConfig([], epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s, epoch.day_of_year, epoch.initial_guess)),
    lambda vd, sp3, epoch, pairs: vd.dgnss_pseudorange_corrections(sp3, SLAC_APPROX, pairs, epoch.t_rx_j2000_s),
], ids=["dgnss_solve", "dgnss_pseudorange_corrections"])
def test_dgnss_of_another_day_names_both_spans(vd, sp3_2020, slac_first_epoch, call):
    pairs = [(o.satellite_id, o.pseudorange_m) for o in slac_first_epoch.observations]
    with pytest.raises(vd.SolveError) as refused:
        call(vd, sp3_2020, slac_first_epoch, pairs)
    message = str(refused.value)
    assert message == NOT_COVERED.format("2020-05-17 00:00:00", "2020-05-17 00:10:00",
                                         "2021-04-28 19:00:00", "2021-04-28 19:00:00")
    detail = refused.value.detail
    assert (detail["family"], detail["kind"], detail["message"]) == ("DgnssError", "not_covered", message)
    assert detail["observations_j2000_s"] == (slac_first_epoch.t_rx_j2000_s,) * 2
