/*
 * Turns a parsed RINEX observation file into single-point solve inputs, then solves them one after
 * another. Assembly first builds one set of broadcast corrections per header segment, then walks
 * the epochs, choosing a guess, pseudoranges and a GPS receive time for each usable one. The
 * ionosphere coefficients are looked up afresh at each receive time, while the GLONASS channels
 * come from the segment's set. Skipped epochs leave no entry, so every entry carries its index in
 * the file. An assembly failure ends the run, but a solve failure stays in the result of its own
 * epoch.
 */
#include "positioning/rinex_spp.hpp"

#include "positioning/rinex_gps_time.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "astro/time/civil.hpp"
#include "astro/time/exact_epoch.hpp"
#include "astro/time/scales.hpp"
#include "interrupt/interrupt.hpp"
#include "spp/coverage.hpp"
#include "spp/policy_solve.hpp"

namespace veldrian_core::positioning {

namespace {

namespace civil = astro::time::civil;
using astro::time::TimeScale;
using rinex_obs::ObsEpochTime;

std::unexpected<RinexSppError> assembly_failure(error::Error e) {
    return std::unexpected(RinexSppError{rinex_spp_error::Observation{std::move(e)}});
}

// Channels in the observation header win over those of the broadcast product for the same slot;
// slots known only to the product stay.
RinexSppBroadcastCorrections merged(const rinex_obs::ObsHeader& header, const RinexSppBroadcastCorrections& base) {
    RinexSppBroadcastCorrections out = base;
    for (const auto& [slot, channel] : header.glonass_slots) out.glonass_frequency_channels[slot] = channel;
    return out;
}

// The flat array holds the four alphas first, then the four betas, the order in which
// `RinexSppIonosphere` documents its GPS coefficients.
std::array<double, 8> klobuchar8(const rinex_nav::KlobucharAlphaBeta& k) {
    return {k.alpha[0], k.alpha[1], k.alpha[2], k.alpha[3], k.beta[0], k.beta[1], k.beta[2], k.beta[3]};
}

}  // namespace

std::string RinexSppError::display() const {
    if (std::holds_alternative<rinex_spp_error::MissingInitialGuess>(value)) {
        return "RINEX SPP assembly needs APPROX POSITION XYZ or an initial guess";
    }
    if (const auto* n = std::get_if<rinex_spp_error::NotCovered>(&value)) {
        return spp::coverage::not_covered_text(n->ephemeris, n->observations);
    }
    // The other two alternatives have returned by now, so `std::get` finds an `Observation`. A new
    // alternative in the variant needs its own branch above, or this line throws.
    return "RINEX SPP observation assembly failed: " + std::get<rinex_spp_error::Observation>(value).error.display();
}

std::expected<RinexSppOptions, RinexSppError> default_options_for(const rinex_obs::RinexObs& obs) {
    auto policy = rinex_obs::SignalPolicy::default_for(obs.header.version);
    if (!policy) return assembly_failure(std::move(policy.error()));
    RinexSppOptions options;
    options.signal_policy = std::move(*policy);
    return options;
}

// Replaces an earlier selection rather than adding to it. An empty set is not the same as no set:
// it filters out all observations, so assembly yields no epochs.
RinexSppOptions with_satellites(RinexSppOptions options, std::set<id::GnssSatelliteId> satellites) {
    options.satellites = std::move(satellites);
    return options;
}

// The broadcast store is optional. Without one the answer has zero GPS coefficients and no BeiDou
// or Galileo ones.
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
    // Merged once per header segment, since the result depends on the header and not on the epoch.
    // The vector is indexed by segment number below.
    std::vector<RinexSppBroadcastCorrections> per_segment;
    per_segment.reserve(timeline->segment_count());
    for (std::size_t k = 0; k < timeline->segment_count(); ++k) {
        per_segment.push_back(merged(*timeline->segment(k).second, base));
    }

    std::vector<RinexSppEpochInputs> out;
    for (std::size_t index = 0; index < obs.epochs.size(); ++index) {
        interrupt::poll();
        const rinex_obs::ObsEpoch& record = obs.epochs[index];
        // Flags 0 and 1 mark observation epochs; higher RINEX flags mark event records, which
        // carry no pseudoranges to solve. A record without a time cannot be placed either.
        if (record.flag > 1 || !record.epoch) continue;
        const rinex_obs::ObsHeader& header = timeline->at(index);

        std::array<double, 4> guess{};
        // The caller's guess comes before the header position, which has no clock term and so gets
        // 0 as its fourth element. With neither, the whole run fails, even if the filter below
        // would have dropped this epoch. A file without usable epochs never gets here and returns
        // an empty list.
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
        // Nothing is left after the signal policy and the satellite filter, so the epoch is
        // dropped without an error.
        if (observations.empty()) continue;

        const ObsEpochTime& t = *record.epoch;
        // The shift must come before any time field is formed, since it can cross midnight. A
        // BeiDou time epoch at 23:59:50 moves by 14 s to 00:00:04 of the next day, which changes
        // the second of day and the day of year too.
        auto to_gps = seconds_to_gps(file_scale(header), t);
        if (!to_gps) return assembly_failure(std::move(to_gps.error()));
        const ObsEpochTime g = shifted(t, *to_gps);

        const std::size_t segment = timeline->segment_index(index);
        if (segment >= per_segment.size()) continue;
        // A copy, because its channel map is moved out below and later epochs of the same segment
        // still need theirs.
        RinexSppBroadcastCorrections side = per_segment[segment];

        spp::SolveInputs inputs;
        inputs.observations = std::move(observations);
        inputs.t_rx_j2000_s = civil::j2000_seconds(g.year, g.month, g.day, g.hour, g.minute, g.second);
        // For 01:02:03.5 this gives 3.5 + 3600 + 120 = 3723.5.
        inputs.t_rx_second_of_day_s = g.second + static_cast<double>(g.hour * 3600 + g.minute * 60);
        inputs.day_of_year = civil::day_of_year(g.year, g.month, g.day, g.hour, g.minute, g.second);
        // The coefficients in effect at the GPS receive time replace all three that the segment's
        // set brought along, even when the lookup has none to give.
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
        // Keeps both times: `t` as the file states it for reporting, `g` for forming the exact
        // epoch later.
        out.push_back(RinexSppEpochInputs{std::move(inputs), index, t, g});
    }
    return out;
}

std::optional<spp::ExactSolveInputs> exact_solve_inputs(const RinexSppEpochInputs& epoch) {
    const ObsEpochTime& g = epoch.gps_epoch;
    const auto exact = astro::time::exact::ExactEpoch::from_civil(g.year, g.month, g.day, g.hour, g.minute, g.second);
    if (!exact) return std::nullopt;
    spp::ExactSolveInputs out{epoch.inputs, *exact};
    // The floating-point receive time is formed again from the exact epoch, so that both members
    // of the result describe the same instant.
    out.inputs.t_rx_j2000_s = exact->seconds_since(astro::time::exact::ExactEpoch::j2000());
    return out;
}

std::expected<std::vector<RinexSppEpochSolution>, RinexSppError> solve_spp_from_rinex_obs_exact_with_policy(
    const spp::source::EphemerisSource& ephemeris, const RinexSppAssemblySource& assembly,
    const rinex_obs::RinexObs& obs, const RinexSppOptions& options, bool with_geodetic,
    const spp::SolvePolicy& policy) {
    // Any assembly error is passed on unchanged, before the ephemeris is asked for anything.
    auto epochs = spp_inputs_from_rinex_obs(obs, assembly, options);
    if (!epochs) return std::unexpected(std::move(epochs.error()));
    std::vector<double> times;
    times.reserve(epochs->size());
    for (const RinexSppEpochInputs& e : *epochs) times.push_back(e.inputs.t_rx_j2000_s);
    const auto covered = ephemeris.coverage_j2000_s();
    // A source that states no span skips this check and the one per epoch. The test for an empty
    // list comes first because `span_of` is dereferenced below and needs at least one time; an
    // empty list simply gives an empty result.
    if (covered && !times.empty() && spp::coverage::whole_run_uncovered(ephemeris, times)) {
        return std::unexpected(
            RinexSppError{rinex_spp_error::NotCovered{*covered, *spp::coverage::span_of(times)}});
    }
    std::vector<RinexSppEpochSolution> out;
    out.reserve(epochs->size());
    for (const RinexSppEpochInputs& e : *epochs) {
        // Reached when at least part of the run can be covered. The epoch still gets an entry, so
        // the output matches the assembled epochs one to one and in order.
        if (covered && !covered->contains(e.inputs.t_rx_j2000_s)) {
            out.push_back({std::unexpected(spp::SolvePolicyError{spp::solve_policy_error::Solve{
                               spp::spp_error::NotCovered{e.inputs.t_rx_j2000_s, covered->first_j2000_s,
                                                          covered->last_j2000_s}}}),
                           e.epoch_index, e.epoch});
            continue;
        }
        const auto exact = exact_solve_inputs(e);
        // A civil time that forms no exact epoch fails this epoch alone, and the loop goes on.
        if (!exact) {
            out.push_back({std::unexpected(spp::SolvePolicyError{spp::solve_policy_error::Solve{
                               spp::SppError::invalid("receive_epoch", spp::SppInputErrorKind::InvalidCivilTime)}}),
                           e.epoch_index, e.epoch});
            continue;
        }
        // The solver's outcome is stored as it comes, solution or error.
        out.push_back({spp::solve_with_exact_epoch_and_policy(ephemeris, *exact, with_geodetic, policy), e.epoch_index,
                       e.epoch});
    }
    return out;
}

}  // namespace veldrian_core::positioning
