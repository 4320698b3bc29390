"""Single-point positions from RINEX observation and navigation files.

Real data: GSI stations 0759 and 3040 (2005-04-02, GPS, 120 epochs with
event records) with their broadcast files, and SLAC (2021-04-28, mixed,
241 epochs) with the IGS merged broadcast file and the CODE MGEX final
orbit. The reference figures are those of rnx2rtkp (L1, Klobuchar,
Saastamoinen, 10 degree mask) about each header's APPROX POSITION.
"""

import datetime
import math
import re

import numpy as np
import pytest

OBS = "rinex-obs"
NAV = "rinex-nav"


@pytest.fixture(scope="module")
def gsi(vd, fixtures_dir):
    return {
        name: (vd.load_rinex_nav(fixtures_dir / NAV / f"{name}0920.05n"),
               vd.load_rinex_obs(fixtures_dir / OBS / f"{name}0920.05o"))
        for name in ("0759", "3040")
    }


@pytest.fixture(scope="module")
def slac(vd, fixtures_dir):
    return vd.load_rinex_nav(fixtures_dir / NAV / "brdc1180.21n"), vd.load_rinex_obs(fixtures_dir / OBS / "slac1180.21o")


@pytest.fixture(scope="module")
def slac_text(fixtures_dir):
    return (fixtures_dir / OBS / "slac1180.21o").read_text()


@pytest.fixture(scope="module")
def cod(vd, fixtures_dir):
    return vd.load_sp3(fixtures_dir / "sp3" / "COD0MGXFIN_20211180000_01D_05M_ORB.SP3")


def enu(vd, ref, points):
    lat, lon, _ = vd.ecef_to_geodetic(np.array([ref]) / 1000.0)[0]
    la, lo = math.radians(lat), math.radians(lon)
    rot = np.array([
        [-math.sin(lo), math.cos(lo), 0.0],
        [-math.sin(la) * math.cos(lo), -math.sin(la) * math.sin(lo), math.cos(la)],
        [math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la)],
    ])
    return (np.asarray(points) - np.asarray(ref)) @ rot.T


def positions(solutions):
    return np.array([[s.solution.x_m, s.solution.y_m, s.solution.z_m] for s in solutions])


def config_of(vd, epoch, **kw):
    return vd.SppConfig(epoch.observations, epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s, epoch.day_of_year,
                        epoch.initial_guess, corrections=vd.SppCorrections(True, True), **kw)


# ---------------------------------------------------------------- accuracy


@pytest.mark.parametrize(
    "station, mean, scatter, worst",
    [
        ("0759", (-0.08, -0.24, -0.59), (0.37, 0.27, 0.91), 6.0),
        ("3040", (-0.12, -0.40, -0.96), (0.39, 0.30, 0.94), 6.0),
    ],
)
def test_gsi_stations_agree_with_the_reference(vd, gsi, station, mean, scatter, worst):
    nav, obs = gsi[station]
    solutions = vd.solve_spp_from_rinex_obs(nav, obs)
    assert len(solutions) == 120 and all(s.solved for s in solutions)
    e = enu(vd, obs.header.approx_position_m, positions(solutions))
    np.testing.assert_allclose(e.mean(axis=0), mean, atol=0.5)
    assert (e.std(axis=0) <= 1.5 * np.array(scatter)).all()
    assert np.linalg.norm(e, axis=1).max() < worst


def test_event_records_count_in_the_epoch_index(vd, gsi):
    nav, obs = gsi["0759"]
    indices = [s.epoch_index for s in vd.solve_spp_from_rinex_obs(nav, obs)]
    assert indices[95:97] == [95, 97] and indices[-1] == 121


def test_slac_mixed_file(vd, slac):
    nav, obs = slac
    solutions = vd.solve_spp_from_rinex_obs(nav, obs)
    assert len(solutions) == 241 and all(s.solved for s in solutions)
    e = enu(vd, obs.header.approx_position_m, positions(solutions))
    np.testing.assert_allclose(e.mean(axis=0), (-1.53, 1.36, -3.44), atol=0.5)


# ---------------------------------------------------------------- epoch time scales


def rewritten(text, system, offset_s):
    """The file with every epoch line `offset_s` seconds earlier and the time system renamed."""
    epoch = re.compile(r"^ (\d\d) ([ \d]\d) ([ \d]\d) ([ \d]\d) ([ \d]\d) ([ \d]\d\.\d{7})(  \d.*)$")
    out = []
    for line in text.splitlines():
        if line[60:].startswith("TIME OF FIRST OBS") or line[60:].startswith("TIME OF LAST OBS"):
            line = line[:48] + f"{system:>3s}" + line[51:]
        m = epoch.match(line)
        if m:
            yy, mo, dd, hh, mi = (int(m.group(k)) for k in range(1, 6))
            sec = float(m.group(6))
            t = datetime.datetime(2000 + yy, mo, dd, hh, mi, int(sec)) - datetime.timedelta(seconds=offset_s)
            line = (f" {t.year % 100:02d}{t.month:3d}{t.day:3d}{t.hour:3d}{t.minute:3d}"
                    f"{t.second + (sec - int(sec)):11.7f}{m.group(7)}")
        out.append(line)
    return "\n".join(out) + "\n"


@pytest.mark.parametrize("system, offset_s", [("GLO", 18), ("BDT", 14)])
def test_epochs_of_other_time_systems_give_the_same_fixes(vd, slac, slac_text, system, offset_s):
    nav, obs = slac
    shifted = vd.parse_rinex_obs(rewritten(slac_text, system, offset_s))
    first = shifted.epochs[0].epoch
    assert (first.hour, first.minute, first.second) == (18, 59, 60.0 - offset_s)
    expected = vd.solve_spp_from_rinex_obs(nav, obs)[:20]
    got = vd.solve_spp_from_rinex_obs(nav, shifted)[:20]
    assert [g.epoch_index for g in got] == [e.epoch_index for e in expected]
    np.testing.assert_array_equal(positions(got), positions(expected))
    inputs = vd.spp_inputs_from_rinex_obs(nav, shifted)[0]
    assert inputs.t_rx_j2000_s == vd.spp_inputs_from_rinex_obs(nav, obs)[0].t_rx_j2000_s
    assert inputs.epoch.second == 60.0 - offset_s  # the epoch as the file states it


def test_utc_leap_second_epoch_keeps_the_offset_before_the_leap(vd, slac, slac_text):
    # GPS - UTC is 17 s up to the end of 2016 and 18 s after it; the
    # inserted second 23:59:60 is still under the old offset.
    nav, _ = slac
    lines = slac_text.splitlines()
    end = next(i for i, line in enumerate(lines) if line[60:].startswith("END OF HEADER"))
    header = [line for line in lines[:end + 1] if not line[60:].startswith("TIME OF LAST OBS")]
    header = [line[:48] + "GLO" + line[51:] if line[60:].startswith("TIME OF FIRST OBS") else line
              for line in header]
    satellite = lines[end + 4:end + 8]  # G15's four observation lines
    body = []
    for stamp in ("16 12 31 23 59 59.0000000", "16 12 31 23 59 60.0000000", "17  1  1  0  0  0.0000000"):
        body += [f" {stamp}  0  1G15", *satellite]
    obs = vd.parse_rinex_obs("\n".join(header + body) + "\n")
    inputs = vd.spp_inputs_from_rinex_obs(nav, obs, vd.RinexSppOptions(obs, initial_guess=[0.0] * 4))
    midnight = (datetime.datetime(2017, 1, 1) - datetime.datetime(2000, 1, 1, 12)).total_seconds()
    assert [e.t_rx_j2000_s - midnight for e in inputs] == [16.0, 17.0, 18.0]
    assert [e.t_rx_second_of_day_s for e in inputs] == [16.0, 17.0, 18.0]
    assert [e.exact_receive_epoch.j2000_seconds() for e in inputs] == [e.t_rx_j2000_s for e in inputs]


def test_time_system_without_a_gps_relation_is_refused(vd, slac, slac_text):
    nav, _ = slac
    with pytest.raises(ValueError, match="^RINEX SPP observation assembly failed: ") as info:
        vd.spp_inputs_from_rinex_obs(nav, vd.parse_rinex_obs(rewritten(slac_text, "TAI", -19)))
    assert info.value.detail["kind"] == "observation"
    assert info.value.detail["cause"]["family"] == "CoreError"


# ---------------------------------------------------------------- sources and options


def test_sp3_source_with_broadcast_context(vd, slac, cod):
    nav, obs = slac
    with_context = vd.solve_spp_from_rinex_obs(cod, obs, broadcast_context=nav)[:10]
    assert all(s.solved for s in with_context)
    # Without the broadcast side information the GPS ionosphere set is empty.
    inputs = vd.spp_inputs_from_rinex_obs(cod, obs)[0]
    assert inputs.observation_count == vd.spp_inputs_from_rinex_obs(cod, obs, broadcast_context=nav)[0].observation_count
    # A broadcast source ignores the context.
    plain = vd.solve_spp_from_rinex_obs(nav, obs)[:5]
    ignored = vd.solve_spp_from_rinex_obs(nav, obs, broadcast_context=nav)[:5]
    np.testing.assert_array_equal(positions(plain), positions(ignored))


def test_source_and_policy_refusals(vd, slac):
    nav, obs = slac
    with pytest.raises(ValueError, match="^source must be a Sp3 or BroadcastEphemeris$"):
        vd.solve_spp_from_rinex_obs(object(), obs)
    with pytest.raises(ValueError, match="^max_pdop must be a positive finite number, got 0$"):
        vd.solve_spp_from_rinex_obs(object(), obs, max_pdop=0.0)
    with pytest.raises(TypeError, match="argument 'obs'"):
        vd.spp_inputs_from_rinex_obs(nav, nav)


def test_missing_approx_position(vd, gsi, fixtures_dir):
    nav, _ = gsi["0759"]
    text = (fixtures_dir / OBS / "07590920.05o").read_text()
    text = "\n".join(line for line in text.splitlines() if "APPROX POSITION XYZ" not in line) + "\n"
    with pytest.raises(ValueError) as info:
        vd.spp_inputs_from_rinex_obs(nav, vd.parse_rinex_obs(text))
    assert info.value.detail == {
        "family": "RinexSppError",
        "message": "RINEX SPP assembly needs APPROX POSITION XYZ or an initial guess",
        "kind": "missing_approx_position",
    }
    # An initial guess in the options takes its place.
    obs = vd.parse_rinex_obs(text)
    options = vd.RinexSppOptions(obs, initial_guess=[-3976219.5, 3382372.6, 3652513.0, 0.0])
    assert len(vd.spp_inputs_from_rinex_obs(nav, obs, options)) == 120


def test_options(vd, slac):
    _, obs = slac
    assert repr(vd.RinexSppOptions(obs)) == "RinexSppOptions(satellites=0, qzss_clock=Gps, troposphere_model=Rtklib)"
    options = vd.RinexSppOptions(obs, satellites=["G05", "G05", "E11"],
                                 troposphere_model=vd.TroposphereModel.SAASTAMOINEN_NIELL)
    assert repr(options) == "RinexSppOptions(satellites=2, qzss_clock=Gps, troposphere_model=SaastamoinenNiell)"
    assert options.troposphere_model == vd.TroposphereModel.SAASTAMOINEN_NIELL
    with pytest.raises(ValueError, match="^invalid satellite token: X01$"):
        vd.RinexSppOptions(obs, satellites=["G05", "X01", "Y"])
    with pytest.raises(TypeError, match="argument 'satellites'"):
        vd.RinexSppOptions(obs, satellites="G05")
    with pytest.raises(ValueError, match=r"^expected a sequence of length 4 \(got 3\)$"):
        vd.RinexSppOptions(obs, initial_guess=[1.0, 2.0, 3.0])
    # An empty restriction keeps nothing.
    assert vd.spp_inputs_from_rinex_obs(slac[0], obs, vd.RinexSppOptions(obs, satellites=[])) == []


def test_epoch_inputs_and_solutions(vd, slac):
    nav, obs = slac
    first = vd.spp_inputs_from_rinex_obs(nav, obs)[0]
    assert repr(first) == f"RinexSppEpochInputs(epoch_index=0, observations={first.observation_count})"
    assert len(first.satellites) == len(first.observations) == first.observation_count
    assert [o.satellite_id for o in first.observations] == first.satellites
    assert first.satellites[0] == "G01"
    assert (first.epoch.hour, first.epoch.minute) == (19, 0)
    assert first.t_rx_second_of_day_s == 68400.0 and first.day_of_year == 118 + 68400.0 / 86400.0
    assert first.exact_receive_epoch is not None
    assert first.initial_guess[:3] == list(obs.header.approx_position_m)

    # Three satellites cannot fix a position: the epoch keeps its error.
    options = vd.RinexSppOptions(obs, satellites=["G15", "G19", "G01"])
    failed = vd.solve_spp_from_rinex_obs(nav, obs, options)[3]
    assert not failed.solved and failed.solution is None
    assert "only 3 usable satellites" in failed.error
    assert failed.error_detail["epoch_index"] == 3 and failed.error_detail["kind"] == "solve"
    assert repr(failed) == "RinexSppEpochSolution(epoch_index=3, solved=false)"
    solved = vd.solve_spp_from_rinex_obs(nav, obs)[0]
    assert solved.error is None and solved.error_detail is None and solved.solution is not solved.solution
    for cls in (vd.RinexSppEpochInputs, vd.RinexSppEpochSolution):
        with pytest.raises(TypeError, match="No constructor defined for"):
            cls()


# ---------------------------------------------------------------- batches


def test_batch_parallel_equals_serial(vd, slac, cod):
    nav, obs = slac
    configs = [config_of(vd, e) for e in vd.spp_inputs_from_rinex_obs(nav, obs)[:60]]
    serial = vd.solve_spp_batch(cod, configs, parallel=False)
    parallel = vd.solve_spp_batch(cod, configs)
    assert len(serial) == 60
    assert [(s.x_m, s.y_m, s.z_m, s.rx_clock_s) for s in serial] == [(p.x_m, p.y_m, p.z_m, p.rx_clock_s)
                                                                    for p in parallel]
    assert vd.solve_spp_batch(cod, []) == [] and vd.solve_spp_batch_exact(cod, [], []) == []


def test_batch_failures_name_the_epoch(vd, slac, cod):
    nav, obs = slac
    epochs = vd.spp_inputs_from_rinex_obs(nav, obs)[:6]
    configs = [config_of(vd, e) for e in epochs]
    # Epochs 2 and 5 with three satellites each cannot fix a position.
    for k in (2, 5):
        e = epochs[k]
        configs[k] = vd.SppConfig(e.observations[:3], e.t_rx_j2000_s, e.t_rx_second_of_day_s, e.day_of_year,
                                  e.initial_guess)
    for parallel in (True, False):
        with pytest.raises(vd.SolveError, match="^epoch 2: ") as info:
            vd.solve_spp_batch(cod, configs, parallel=parallel)
        assert info.value.detail["epoch_index"] == 2
        assert info.value.detail["message"].startswith("epoch 2: ")
    with pytest.raises(ValueError, match="^configs and receive_epochs must have equal lengths$"):
        vd.solve_spp_batch_exact(cod, configs[:2], [vd.ExactEpoch.new(0, 0)] * 3, max_pdop=-1.0)
    exact = [e.exact_receive_epoch for e in epochs[:2]]
    solved = vd.solve_spp_batch_exact(cod, [config_of(vd, e) for e in epochs[:2]], exact)
    assert len(solved) == 2


# ---------------------------------------------------------------- fallback


@pytest.fixture(scope="module")
def slac_config(vd, slac):
    nav, obs = slac
    return config_of(vd, vd.spp_inputs_from_rinex_obs(nav, obs)[0])


def test_fallback_exact_precise_fix(vd, slac, cod, slac_config):
    nav, _ = slac
    fix = vd.solve_with_fallback([cod], nav, slac_config)
    assert fix.is_precise and fix.is_precise_exact and not fix.is_broadcast
    assert fix.source == vd.FixSource.PRECISE and fix.broadcast_reason is None
    assert fix.broadcast_reason_detail is None and fix.selection_error is None
    assert fix.staleness.kind == vd.DegradationKind.EXACT
    assert repr(fix) == "SourcedSolution(source=FixSource.PRECISE, is_precise_exact=true)"


def test_fallback_to_broadcast(vd, slac, slac_config, fixtures_dir):
    nav, _ = slac
    empty = vd.solve_with_fallback([], nav, slac_config)
    assert empty.is_broadcast and empty.broadcast_reason == vd.BroadcastReason.PRECISE_UNAVAILABLE
    assert empty.selection_error == "product set is empty"
    assert empty.broadcast_reason_detail["selection_error"]["kind"] == "empty_product_set"
    assert empty.staleness is None and empty.attempted_staleness is None
    # The broadcast fix is the broadcast-only solve.
    alone = vd.solve_broadcast(nav, slac_config)
    assert (alone.x_m, alone.y_m, alone.z_m) == (empty.solution.x_m, empty.solution.y_m, empty.solution.z_m)

    # An orbit of 2010: too stale by default, unusable under a loose cap.
    old = vd.load_sp3(fixtures_dir / "sp3" / "igs15904.sp3")
    stale = vd.solve_with_fallback([old], nav, slac_config)
    assert stale.broadcast_reason == vd.BroadcastReason.PRECISE_UNAVAILABLE
    assert stale.broadcast_reason_detail["selection_error"]["kind"] == "beyond_staleness_cap"
    loose = vd.solve_with_fallback([old], nav, slac_config, vd.StalenessPolicy.days(10000))
    assert loose.broadcast_reason == vd.BroadcastReason.PRECISE_DEGRADED_UNUSABLE
    assert loose.attempted_staleness.kind == vd.DegradationKind.NEAREST_PRIOR
    detail = loose.broadcast_reason_detail
    assert list(detail) == ["family", "kind", "message", "staleness", "error"]
    assert detail["error"]["family"] == "SppError" and detail["staleness"]["kind"] == "nearest_prior"
    assert vd.FixSource.BROADCAST == 1
    with pytest.raises(TypeError):
        vd.BroadcastReason.PRECISE_UNAVAILABLE < 1


def test_fallback_errors(vd, slac, fixtures_dir):
    nav, obs = slac
    epoch = vd.spp_inputs_from_rinex_obs(nav, obs)[0]
    galileo = [o for o in epoch.observations if o.satellite_id.startswith("E")]
    config = vd.SppConfig(galileo, epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s, epoch.day_of_year,
                          epoch.initial_guess)
    # A GPS and GLONASS product covers the epoch but holds none of these satellites.
    grg = vd.load_sp3(fixtures_dir / "sp3" / "grg21553.sp3")
    with pytest.raises(vd.FallbackError, match="^precise SPP solve failed: ") as info:
        vd.solve_with_fallback([grg], nav, config)
    assert info.value.detail["kind"] == "precise" and info.value.detail["cause"]["family"] == "SppError"
    few = vd.SppConfig(epoch.observations[:2], epoch.t_rx_j2000_s, epoch.t_rx_second_of_day_s, epoch.day_of_year,
                       epoch.initial_guess)
    with pytest.raises(vd.FallbackError, match="^broadcast-fallback SPP solve failed: ") as info:
        vd.solve_with_fallback([], nav, few)
    assert info.value.detail["kind"] == "broadcast"
    with pytest.raises(vd.SolveError):
        vd.solve_broadcast(nav, few)
    with pytest.raises(TypeError, match="argument 'precise'"):
        vd.solve_with_fallback("x", nav, config)


def test_registration_order(vd):
    names = ["SppSolution", "PseudorangeCode", "QzssClock", "TroposphereModel", "RinexSppOptions",
             "RinexSppEpochInputs", "RinexSppEpochSolution", "spp_residual_rms_m", "solve_spp", "solve_spp_exact",
             "solve_spp_batch", "solve_spp_batch_exact", "spp_inputs_from_rinex_obs", "solve_spp_from_rinex_obs",
             "SppObservation"]
    positions_ = [vd.__all__.index(n) for n in names]
    assert positions_ == list(range(positions_[0], positions_[0] + len(names)))
    i = vd.__all__.index("FixSource")
    assert vd.__all__[i : i + 5] == ["FixSource", "BroadcastReason", "SourcedSolution", "solve_broadcast",
                                     "solve_with_fallback"]
