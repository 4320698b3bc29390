// The PPP measurement model of one ionosphere-free observation at the
// current state: modelled range and code, code and phase prefit residuals,
// their weights and the partials of position, zenith delay and gradients.
// Built from the transmit geometry, the receiver and satellite clocks, the
// troposphere, the receiver antenna and the correction tables, in a fixed
// order of floating-point operations.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "astro/frames/frame.hpp"
#include "observables/ephemeris_source.hpp"
#include "observables/placed_geometry.hpp"
#include "observables/predict.hpp"
#include "ppp/types.hpp"
#include "tropo/tropo.hpp"

namespace veldrian_core::ppp {

// What a solve learns once about each observation and each receiver
// position: the transmit epoch and the satellite's state there do not depend
// on the solve state, and every observation of an iteration shares one
// receiver position.
class ModelCache {
public:
    struct Transmit {
        std::expected<double, FloatSolveError> t_tx{0.0};
        std::optional<std::expected<observables::ObservableStateGroupDelayRemark, observables::ObservablesError>>
            state;
        std::optional<std::expected<Vec3, observables::ObservablesError>> velocity;
    };
    struct Receiver {
        Vec3 position_m{};
        std::expected<observables::ReceiverFrame, observables::ObservablesError> frame{
            std::unexpected(observables::ObservablesError{observables::observables_error::NoEphemeris{}})};
        std::optional<frame::Wgs84Geodetic> geodetic;
    };

    Transmit& transmit(const FloatObservation& observation, double t_rx_j2000_s, bool& fresh);
    const Receiver& receiver(const Vec3& position_m);

private:
    struct Key {
        std::uint64_t t_rx_bits = 0;
        std::uint64_t code_bits = 0;
        GnssSatelliteId satellite{id::GnssSystem::Gps, 1};
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    std::unordered_map<Key, Transmit, KeyHash> transmits_;
    std::optional<Receiver> receiver_;
};

// Everything the model reads besides the epoch, the observation and the
// state. Read-only during a solve but for its cache.
struct ModelContext {
    const observables::ObservableEphemerisSource* source = nullptr;
    const TroposphereOptions* tropo = nullptr;
    const MeasurementWeights* weights = nullptr;
    const RangeCorrections* corrections = nullptr;
    bool estimate_residual_ionosphere = false;
    // Input epoch index of each solved epoch position; empty: the position.
    std::span<const std::uint64_t> epoch_index_map;
    ModelCache* cache = nullptr;

    std::uint64_t input_epoch_index(std::size_t position) const {
        return position < epoch_index_map.size() ? epoch_index_map[position] : position;
    }
};

struct ModelRecord {
    double gradient_north_mapping = 0.0;
    double gradient_east_mapping = 0.0;
    double code_prefit_m = 0.0;
    double phase_prefit_m = 0.0;
    double code_weight = 0.0;
    double phase_weight = 0.0;
    Vec3 los_base{};  // -u
    double ztd_mapping = 0.0;
    double residual_ionosphere_m = 0.0;
};

std::expected<ModelRecord, FloatSolveError> undifferenced_model(const ModelContext& context, const FloatEpoch& epoch,
                                                                std::size_t epoch_position,
                                                                const FloatObservation& observation,
                                                                const FloatState& state, double ambiguity_m);

std::expected<void, FloatSolveError> validate_undifferenced_model(const ModelRecord& record);

struct TroposphereTerms {
    double gradient_north_mapping = 0.0;
    double gradient_east_mapping = 0.0;
    double slant_m = 0.0;
    double wet_mapping = 0.0;
};

std::expected<TroposphereTerms, FloatSolveError> model_troposphere(
    const observables::PseudorangeTransmitGeometry& geometry, const Vec3& receiver_position_m,
    const FloatEpoch& epoch, const TroposphereOptions& tropo, const frame::Wgs84Geodetic* geodetic = nullptr);

// The receiver's geodetic position as the troposphere model takes it.
std::optional<frame::Wgs84Geodetic> tropo_geodetic(const Vec3& receiver_position_m);

std::expected<double, FloatSolveError> satellite_clock_m(const observables::PseudorangeTransmitGeometry& geometry,
                                                         const FloatObservation& observation,
                                                         const SatelliteClockCorrections* satellite_clock);

// What `range_corrections_m` reads besides the state and the corrections.
struct RangeTerms {
    std::optional<Vec3> satellite_velocity_m_s;  // present when relativity applies
    const observables::PseudorangeTransmitGeometry* geometry = nullptr;
    const FloatObservation* observation = nullptr;
    Vec3 receiver_position_m{};
    std::uint64_t epoch_index = 0;
};

std::expected<double, FloatSolveError> range_corrections_m(const RangeTerms& terms, const TroposphereTerms& tropo,
                                                           const FloatState& state,
                                                           const RangeCorrections& corrections);

std::expected<double, MissingCorrection> single_freq_receiver_antenna_m(
    const observables::PseudorangeTransmitGeometry& geometry, const Vec3& receiver_position_m,
    std::span<const ReceiverAntennaFrequency> frequencies, std::string_view label);

// Phase-centre variation at a zenith angle: zenith-only samples, or the
// azimuth rows when any sample has an azimuth.
std::optional<double> pcv(std::span<const PcvSample> samples, double zenith_deg, double azimuth_deg);
std::optional<double> interpolate_azimuth(std::span<const PcvSample> samples, double zenith_deg, double azimuth_deg);
// Clamped linear interpolation over (x, y) pairs in any order.
std::optional<double> interpolate_samples(std::vector<std::pair<double, double>> pairs, double x);

std::expected<double, MissingCorrection> phase_windup_m(const FloatObservation& observation,
                                                        std::uint64_t epoch_index, const PppCorrectionLookup& lookup);
std::expected<double, MissingCorrection> ssr_code_bias_m(const FloatObservation& observation,
                                                         std::uint64_t epoch_index, const PppCorrectionLookup& lookup);
std::expected<double, MissingCorrection> phase_bias_m(const FloatObservation& observation, std::uint64_t epoch_index,
                                                      const PppCorrectionLookup& lookup);

// Nothing when the SSR bias records behind the lookup's biases hold at the
// transmit epoch; otherwise why they do not.
std::expected<std::optional<SsrTransmitTimeFailure>, FloatSolveError> ssr_bias_records_hold(
    const observables::ObservableEphemerisSource& source, const FloatObservation& observation,
    std::uint64_t epoch_index, const PppCorrectionLookup& lookup, bool transmit_time_usable, double t_tx);

MissingCorrection failed_ssr_bias(const SsrTransmitTimeFailure& failure, const FloatObservation& observation,
                                  std::uint64_t epoch_index, const PppCorrectionLookup& lookup);

}  // namespace veldrian_core::ppp
