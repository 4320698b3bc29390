import inspect

REGISTRATION_ORDER = """
CarrierBand CarrierPair PseudorangeDropReason PseudorangeVarianceModel PseudorangeVarianceOptions WeightEntry
RaimWeights SlipReason ArcEpoch CycleSlipOptions SlipResult SmoothCodeResult IonoFreeSmoothResult VelocityObservable
VelocityObservation VelocitySolveOptions VelocitySolution SppDopplerSolution ReplicaOptions CorrelateOptions
CorrelationResult AcquisitionOptions AcquisitionGrid AcquisitionResult carrier_frequency_hz wavelength_m
rinex_band_frequency_hz rinex_band_wavelength_m rinex_observation_frequency_hz rinex_observation_wavelength_m
default_pair gamma noise_amplification ionosphere_free ionosphere_free_phase_m ionosphere_free_phase_cycles
ionosphere_free_pseudoranges pseudorange_variance sigmas weight_vector phase_meters code_minus_carrier geometry_free
wide_lane_wavelength narrow_lane_code melbourne_wubbena wide_lane_cycles detect_cycle_slips smooth_code
smooth_iono_free_code doppler_to_range_rate range_rate_to_doppler solve_velocity solve_velocity_broadcast
solve_spp_with_doppler_velocity PredictedObservables observe observe_broadcast observe_batch RangePredictionRequest
RangePrediction predict_ranges ca_code ca_chip autocorrelation cross_correlation correlation_at correlate_against
replica correlate acquire coherent_loss coherent_loss_db snr_post_db
""".split()

NOT_YET: set[str] = set()


def test_names_are_registered_together_in_order(vd):
    assert len(REGISTRATION_ORDER) == 74
    present = [n for n in REGISTRATION_ORDER if n not in NOT_YET]
    at = [vd.__all__.index(n) for n in present]
    assert at == list(range(at[0], at[0] + len(present)))
    assert vd.gamma.__text_signature__ == "(f1_hz, f2_hz)"
    params = inspect.signature(vd.sigmas).parameters
    assert list(params) == ["entries", "options"] and params["options"].default is None
    assert vd.smooth_code.__text_signature__ == "(arc, options=None, hatch_window_cap=...)"
    assert vd.observe_broadcast.__text_signature__ == (
        "(broadcast, satellite_id, receiver_ecef_m, t_rx_j2000_s, carrier_hz, light_time=False, sagnac=True)"
    )
    assert vd.solve_velocity_broadcast.__text_signature__ == (
        "(broadcast, observations, receiver_ecef_m, t_rx_j2000_s, options=None)"
    )
