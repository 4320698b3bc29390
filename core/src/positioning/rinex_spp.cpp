#include "positioning/rinex_spp.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "astro/time/civil.hpp"
#include "astro/time/exact_epoch.hpp"
#include "astro/time/scales.hpp"
#include "spp/policy_solve.hpp"

namespace veldrian_core::positioning {

namespace {

namespace civil = astro::time::civil;
using astro::time::TimeScale;
using rinex_obs::ObsEpochTime;

std::unexpected<RinexSppError> assembly_failure(error::Error e) {
    return std::unexpected(RinexSppError{rinex_spp_error::Observation{std::move(e)}});
}

// GPS time minus the file's time, in whole seconds. The sources answer in
// GPS time, so an epoch line of another scale must be moved before it
// becomes a receive time.
std::expected<std::int64_t, error::Error> seconds_to_gps(TimeScale scale, const ObsEpochTime& t) {
    switch (scale) {
        case TimeScale::Gpst:
        case TimeScale::Gst:
        case TimeScale::Qzsst:
            return 0;
        case TimeScale::Bdt:
            return 14;
        case TimeScale::Utc:
        case TimeScale::Glonasst: {
            // RINEX GLONASS time tags are UTC. The offset is taken at the
            // start of the minute: a leap second ends the last minute of a
            // day, so its 23:59:60 is still under the offset before it.
            const auto split = civil::split_julian_date(t.year, t.month, t.day, t.hour, t.minute, 0.0);
            const double offset = astro::time::scales::gps_utc_offset_s(split.jd_whole + split.fraction);
            if (!std::isfinite(offset) || offset != std::floor(offset)) break;
            return static_cast<std::int64_t>(offset);
        }
        default:
            break;
    }
    return std::unexpected(error::Error::invalid_input("RINEX OBS time system " +
                                                       std::string(astro::time::time_scale_name(scale)) +
                                                       " cannot be converted to GPS time"));
}

// The civil time `offset` seconds later, carried through the calendar; the
// fraction of the second is kept as read.
ObsEpochTime shifted(const ObsEpochTime& t, std::int64_t offset) {
    if (offset == 0 || !std::isfinite(t.second)) return t;
    const double whole = std::floor(t.second);
    const double fraction = t.second - whole;
    const std::int64_t day = civil::day_number(t.year, t.month, t.day);
    std::int64_t total = ((day * 24 + t.hour) * 60 + t.minute) * 60 + static_cast<std::int64_t>(whole) + offset;
    std::int64_t days = total / 86400;
    std::int64_t rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const auto date = civil::civil_date_from_day_number(days);
    ObsEpochTime out;
    out.year = static_cast<std::int32_t>(date.year);
    out.month = static_cast<std::uint8_t>(date.month);
    out.day = static_cast<std::uint8_t>(date.day);
    out.hour = static_cast<std::uint8_t>(rest / 3600);
    out.minute = static_cast<std::uint8_t>(rest % 3600 / 60);
    out.second = static_cast<double>(rest % 60) + fraction;
    return out;
}

TimeScale file_scale(const rinex_obs::ObsHeader& header) {
    return header.time_of_first_obs ? header.time_of_first_obs->second : TimeScale::Gpst;
}

RinexSppBroadcastCorrections merged(const rinex_obs::ObsHeader& header, const RinexSppBroadcastCorrections& base) {
    RinexSppBroadcastCorrections out = base;
    for (const auto& [slot, channel] : header.glonass_slots) out.glonass_frequency_channels[slot] = channel;
    return out;
}

std::array<double, 8> klobuchar8(const rinex_nav::KlobucharAlphaBeta& k) {
    return {k.alpha[0], k.alpha[1], k.alpha[2], k.alpha[3], k.beta[0], k.beta[1], k.beta[2], k.beta[3]};
}

}  // namespace

std::string RinexSppError::display() const {
    if (std::holds_alternative<rinex_spp_error::MissingInitialGuess>(value)) {
        return "RINEX SPP assembly needs APPROX POSITION XYZ or an initial guess";
    }
    return "RINEX SPP observation assembly failed: " + std::get<rinex_spp_error::Observation>(value).error.display();
}

std::expected<RinexSppOptions, RinexSppError> default_options_for(const rinex_obs::RinexObs& obs) {
    auto policy = rinex_obs::SignalPolicy::default_for(obs.header.version);
    if (!policy) return assembly_failure(std::move(policy.error()));
    RinexSppOptions options;
    options.signal_policy = std::move(*policy);
    return options;
}

RinexSppOptions with_satellites(RinexSppOptions options, std::set<id::GnssSatelliteId> satellites) {
    options.satellites = std::move(satellites);
    return options;
}

RinexSppIonosphere RinexSppSource::rinex_spp_ionosphere_at(double t) const {
    return broadcast_ != nullptr ? broadcast_->rinex_spp_ionosphere_at(t) : RinexSppIonosphere{};
}

RinexSppBroadcastCorrections RinexSppSource::rinex_spp_broadcast_corrections() const {
    return broadcast_ != nullptr ? broadcast_->rinex_spp_broadcast_corrections() : RinexSppBroadcastCorrections{};
}

std::expected<std::vector<RinexSppEpochInputs>, RinexSppError> spp_inputs_from_rinex_obs(
    const rinex_obs::RinexObs& obs, const RinexSppAssemblySource& source, const RinexSppOptions& options) {
    auto timeline = obs.header_timeline();
    if (!timeline) return assembly_failure(std::move(timeline.error()));
    const RinexSppBroadcastCorrections base = source.rinex_spp_broadcast_corrections();
    std::vector<RinexSppBroadcastCorrections> per_segment;
    per_segment.reserve(timeline->segment_count());
    for (std::size_t k = 0; k < timeline->segment_count(); ++k) {
        per_segment.push_back(merged(*timeline->segment(k).second, base));
    }

    std::vector<RinexSppEpochInputs> out;
    for (std::size_t index = 0; index < obs.epochs.size(); ++index) {
        const rinex_obs::ObsEpoch& record = obs.epochs[index];
        if (record.flag > 1 || !record.epoch) continue;
        const rinex_obs::ObsHeader& header = timeline->at(index);

        std::array<double, 4> guess{};
        if (options.initial_guess) {
            guess = *options.initial_guess;
        } else if (header.approx_position_m) {
            guess = {(*header.approx_position_m)[0], (*header.approx_position_m)[1], (*header.approx_position_m)[2],
                     0.0};
        } else {
            return std::unexpected(RinexSppError{rinex_spp_error::MissingInitialGuess{}});
        }

        auto pairs = rinex_obs::pseudoranges(header, record, options.signal_policy);
        if (!pairs) return assembly_failure(std::move(pairs.error()));
        std::vector<spp::Observation> observations;
        observations.reserve(pairs->size());
        for (const auto& [satellite, range] : *pairs) {
            if (options.satellites && !options.satellites->contains(satellite)) continue;
            observations.push_back({satellite, range});
        }
        if (observations.empty()) continue;

        const ObsEpochTime& t = *record.epoch;
        auto to_gps = seconds_to_gps(file_scale(header), t);
        if (!to_gps) return assembly_failure(std::move(to_gps.error()));
        const ObsEpochTime g = shifted(t, *to_gps);

        const std::size_t segment = timeline->segment_index(index);
        if (segment >= per_segment.size()) continue;
        RinexSppBroadcastCorrections side = per_segment[segment];

        spp::SolveInputs inputs;
        inputs.observations = std::move(observations);
        inputs.t_rx_j2000_s = civil::j2000_seconds(g.year, g.month, g.day, g.hour, g.minute, g.second);
        inputs.t_rx_second_of_day_s = g.second + static_cast<double>(g.hour * 3600 + g.minute * 60);
        inputs.day_of_year = civil::day_of_year(g.year, g.month, g.day, g.hour, g.minute, g.second);
        const RinexSppIonosphere iono = source.rinex_spp_ionosphere_at(inputs.t_rx_j2000_s);
        side.gps_klobuchar = iono.gps_klobuchar;
        side.beidou_klobuchar = iono.beidou_klobuchar;
        side.nequick_g = iono.nequick_g;
        inputs.initial_guess = guess;
        inputs.klobuchar = side.gps_klobuchar;
        if (side.beidou_klobuchar) inputs.beidou_klobuchar = klobuchar8(*side.beidou_klobuchar);
        inputs.galileo_nequick = side.nequick_g;
        inputs.glonass_channels = std::move(side.glonass_frequency_channels);
        inputs.met = options.met;
        inputs.robust = options.robust;
        inputs.corrections = options.corrections;
        inputs.qzss_clock = options.qzss_clock;
        inputs.troposphere_model = options.troposphere_model;
        inputs.pseudorange_code = spp::PseudorangeCode::SingleFrequency;
        out.push_back(RinexSppEpochInputs{std::move(inputs), index, t, g});
    }
    return out;
}

std::optional<spp::ExactSolveInputs> exact_solve_inputs(const RinexSppEpochInputs& epoch) {
    const ObsEpochTime& g = epoch.gps_epoch;
    const auto exact = astro::time::exact::ExactEpoch::from_civil(g.year, g.month, g.day, g.hour, g.minute, g.second);
    if (!exact) return std::nullopt;
    spp::ExactSolveInputs out{epoch.inputs, *exact};
    out.inputs.t_rx_j2000_s = exact->seconds_since(astro::time::exact::ExactEpoch::j2000());
    return out;
}

std::expected<std::vector<RinexSppEpochSolution>, RinexSppError> solve_spp_from_rinex_obs_exact_with_policy(
    const spp::source::EphemerisSource& ephemeris, const RinexSppAssemblySource& assembly,
    const rinex_obs::RinexObs& obs, const RinexSppOptions& options, bool with_geodetic,
    const spp::SolvePolicy& policy) {
    auto epochs = spp_inputs_from_rinex_obs(obs, assembly, options);
    if (!epochs) return std::unexpected(std::move(epochs.error()));
    std::vector<RinexSppEpochSolution> out;
    out.reserve(epochs->size());
    for (const RinexSppEpochInputs& e : *epochs) {
        const auto exact = exact_solve_inputs(e);
        if (!exact) {
            out.push_back({std::unexpected(spp::SolvePolicyError{spp::solve_policy_error::Solve{
                               spp::SppError::invalid("receive_epoch", spp::SppInputErrorKind::InvalidCivilTime)}}),
                           e.epoch_index, e.epoch});
            continue;
        }
        out.push_back({spp::solve_with_exact_epoch_and_policy(ephemeris, *exact, with_geodetic, policy), e.epoch_index,
                       e.epoch});
    }
    return out;
}

}  // namespace veldrian_core::positioning
